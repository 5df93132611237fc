/*
 * Drives a real CategoriesView over a small ledger and checks its two trees, its buttons and what
 * reaches the database. The fixture fills the ledger before a test builds its page, so rows added
 * afterwards show only once the page refreshes, and several tests use that to tell a refresh from
 * none. Dialogs go through seams.run_dialog, which notes the class name and hands the dialog to
 * the test's answer; message boxes and questions are read back from boxes. An answer must
 * therefore be set before the click that opens the dialog. Expected trees are compared as the text
 * lines tree_rows makes.
 */
#include "kelvo/ui/views/categories_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialogs/dialog_fixture.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/dialogs/category_dialog.hpp"
#include "kelvo/ui/dialogs/link_categories_dialog.hpp"
#include "kelvo/ui/dialogs/merge_category_dialog.hpp"
#include "kelvo/ui/widgets/color_row.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

// One row of a tree as the user reads it: "label | count | flags", children
// indented by two blanks per level.
QStringList tree_rows(const QTreeWidget* tree) {
  QStringList rows;
  // The lambda calls itself for the children, which an auto variable could not do by name; hence
  // the std::function captured by reference.
  std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item,
                                                              int depth) {
    rows << QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QStringLiteral(" | ") +
                item->text(1) + QStringLiteral(" | ") + item->text(2);
    for (int i = 0; i < item->childCount(); ++i)
      walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    walk(tree->topLevelItem(i), 0);
  return rows;
}

// The shown label has a marker or blanks before the name, so the match is on its end: "Food" finds
// "[-] Food". The first match wins, so a name that another label also ends with would be
// ambiguous. Gives nullptr when no row matches. Look rows up again after a refresh rather than
// keep the pointer.
QTreeWidgetItem* find_row(QTreeWidget* tree, const QString& base_label) {
  const auto found = tree->findItems(base_label, Qt::MatchEndsWith | Qt::MatchRecursive, 0);
  return found.isEmpty() ? nullptr : found.front();
}

// A ledger in June 2024 (today is the 15th): Food with two subcategories,
// Salary on the income side, and one transaction of May that the month
// counts leave out.
class CategoriesViewTest : public dialog_test::DialogTest {
 protected:
  // The account and categories come before the transactions, which refer to them by id or by name.
  // In the June counts Groceries has 3 and Dining 2, so Food shows 5 with nothing of its own.
  CategoriesViewTest() {
    set_language("en");
    const std::int64_t account = ledger.account("Main", "1000");
    salary = ledger.category("Salary", "income");
    food = ledger.category("Food", "expense");
    groceries = ledger.category("Groceries", "expense", food);
    dining = ledger.category("Dining", "expense", food);
    // The last argument makes this a savings category: the tree flags it "Savings" and the record
    // holds is_savings 1.
    savings = ledger.category("Emergency", "expense", std::nullopt, true);
    // Gives the dates 2024-06-01 to 2024-06-03, one expense each.
    for (int i = 0; i < 3; ++i)
      ledger.expense(account, "10", "2024-06-0" + std::to_string(i + 1), "Groceries");
    ledger.expense(account, "10", "2024-06-10", "Dining");
    ledger.expense(account, "10", "2024-06-11", "Dining");
    // This one is booked on Food itself. If the month limit failed, Food would show 6 instead of
    // 5.
    ledger.expense(account, "10", "2024-05-31", "Food");
    ledger.income(account, "500", "2024-06-01", "Salary");
    // Takes the place of running the dialog modally, so no test blocks waiting for a user. With an
    // answer set, the result is whatever the dialog holds afterwards: a form that never got to
    // accept() still reports Rejected.
    seams.run_dialog = [this](QDialog& dialog) {
      dialogs << QString::fromLatin1(dialog.metaObject()->className());
      if (!answer)
        return static_cast<int>(QDialog::Rejected);
      answer(dialog);
      return dialog.result();
    };
  }

  // The page is sized and shown because the mouse tests need rows with real positions. It lists
  // the ledger as it is at this moment. It uses the fixture's service and database, so it must not
  // outlive the test.
  std::unique_ptr<CategoriesView> make_page() {
    auto page = std::make_unique<CategoriesView>(CategoriesViewContext{context(), service});
    page->resize(1100, 600);
    page->show();
    return page;
  }
  // Fills the category form as the user would and presses OK.
  void answer_category(std::function<void(CategoryDialog&)> fill) {
    // fill is copied into the lambda, since it runs later, when the page opens the dialog. The
    // cast to a reference throws if another kind of dialog comes up, so a wrong dialog cannot pass
    // unnoticed.
    answer = [fill](QDialog& dialog) {
      auto& form = dynamic_cast<CategoryDialog&>(dialog);
      fill(form);
      form.accept();
    };
  }
  // The point is in the viewport's coordinates, so mouse events built from it must go to
  // tree->viewport(), not to the tree. The row has to be visible: a child of a collapsed parent
  // has no rectangle.
  static QPoint row_center(QTreeWidget* tree, QTreeWidgetItem* item) {
    return tree->visualItemRect(item).center();
  }

  test::LedgerBuilder ledger{db};
  app::view_services::CategoriesViewService service{db};
  // Left empty, each dialog is rejected untouched, which is how the tests cancel. It stays set
  // until replaced, so a later dialog in the same test gets the same answer.
  std::function<void(QDialog&)> answer;
  QStringList dialogs;
  std::int64_t salary = 0, food = 0, groceries = 0, dining = 0, savings = 0;
};

TEST_F(CategoriesViewTest, TreesShowMarkersCountsSummedOverChildrenAndFlags) {
  auto page = make_page();
  // Rows come in name order at each level. A row without children has four blanks where a parent
  // has "[-] ", so Dining's six blanks are two for its depth and four for the missing marker.
  EXPECT_EQ(tree_rows(page->expense_tree()),
            (QStringList{"    Emergency | 0 | Savings", "[-] Food | 5 | Group",
                         "      Dining | 2 | ", "      Groceries | 3 | "}));
  EXPECT_EQ(tree_rows(page->income_tree()), QStringList{"    Salary | 1 | "});
  QTreeWidgetItem* header = page->expense_tree()->headerItem();
  EXPECT_EQ(header->text(0), QStringLiteral("Category"));
  EXPECT_EQ(header->text(1), QStringLiteral("Txns (month)"));
  EXPECT_EQ(header->text(2), QStringLiteral("Flags"));
  QTreeWidgetItem* food_row = find_row(page->expense_tree(), QStringLiteral("Food"));
  ASSERT_NE(food_row, nullptr);
  EXPECT_EQ(food_row->data(0, Qt::UserRole).toLongLong(), food);
  // The role keeps the bare name, without the marker that text(0) carries.
  EXPECT_EQ(food_row->data(0, CATEGORY_BASE_LABEL_ROLE).toString(), QStringLiteral("Food"));
  // A press already toggles a parent; Qt's own expanding on a double click would toggle it once
  // more.
  EXPECT_FALSE(page->expense_tree()->expandsOnDoubleClick());
  EXPECT_EQ(page->expense_tree()->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(CategoriesViewTest, AnIconLeadsTheLabelAndTheTextsFollowTheLanguageAtRefresh) {
  db.category.update({.cat_id = salary,
                      .name = "Salary",
                      .cat_type = "income",
                      .color = "#888888",
                      .icon = std::string("💼")});
  auto page = make_page();
  EXPECT_EQ(tree_rows(page->income_tree()), QStringList{"    💼 Salary | 1 | "});
  auto* income_title = page->findChild<QLabel*>(QStringLiteral("income_title"));
  auto* merge = page->findChild<QPushButton*>(QStringLiteral("expense_merge"));
  ASSERT_NE(income_title, nullptr);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(income_title->text(), QStringLiteral("Income Categories"));
  // The page was built in English and stays in use, so the Spanish texts can only come from
  // refresh() setting titles, buttons, headers and flags anew.
  set_language("es");
  page->refresh();
  EXPECT_EQ(income_title->text(), QStringLiteral("Categorías de ingreso"));
  EXPECT_EQ(merge->text(), QStringLiteral("⇄ Fusionar"));
  EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("categories_link"))->text(),
            QStringLiteral("🔗 Vincular"));
  EXPECT_EQ(page->expense_tree()->headerItem()->text(1), QStringLiteral("Movs. (mes)"));
  EXPECT_EQ(tree_rows(page->expense_tree()).front(), QStringLiteral("    Emergency | 0 | Ahorro"));
}

TEST_F(CategoriesViewTest, APressOnAParentTogglesOnlyThatParent) {
  // A second parent is needed to show that a press leaves the others alone.
  const std::int64_t housing = ledger.category("Housing", "expense");
  ledger.category("Rent", "expense", housing);
  auto page = make_page();
  CategoryTreeWidget* tree = page->expense_tree();
  QTreeWidgetItem* food_row = find_row(tree, QStringLiteral("Food"));
  QTreeWidgetItem* housing_row = find_row(tree, QStringLiteral("Housing"));
  ASSERT_TRUE(food_row && housing_row);
  // mouseClick sends a press and a release. If both toggled, the row would end up open again and
  // this check would fail.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row_center(tree, food_row));
  EXPECT_FALSE(food_row->isExpanded());
  EXPECT_EQ(food_row->text(0), QStringLiteral("[+] Food"));
  // Toggling must not swallow the selection: the pressed parent becomes the current row as well.
  EXPECT_EQ(tree->currentItem(), food_row);
  EXPECT_TRUE(housing_row->isExpanded());
  EXPECT_EQ(housing_row->text(0), QStringLiteral("[-] Housing"));
  // The second press opens it again; its release does nothing more.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row_center(tree, food_row));
  EXPECT_TRUE(food_row->isExpanded());
  EXPECT_EQ(food_row->text(0), QStringLiteral("[-] Food"));
  // A press on a row without children selects it as usual.
  QTreeWidgetItem* dining_row = find_row(tree, QStringLiteral("Dining"));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row_center(tree, dining_row));
  EXPECT_EQ(tree->currentItem(), dining_row);
  EXPECT_TRUE(food_row->isExpanded());
  // The keyboard re-marks the row too.
  food_row->setExpanded(false);
  // setExpanded() involves no mouse event, so the marker has to follow the expanded state itself
  // and not the press.
  EXPECT_EQ(food_row->text(0), QStringLiteral("[+] Food"));
}

TEST_F(CategoriesViewTest, ARightClickOnACollapsedParentOpensItAndStillOpensTheMenu) {
  auto page = make_page();
  CategoryTreeWidget* tree = page->expense_tree();
  QTreeWidgetItem* food_row = find_row(tree, QStringLiteral("Food"));
  food_row->setExpanded(false);
  QStringList entries;
  // Set before the signal is emitted, because it fires in the event loop that runs while the menu
  // is open. It reads the entries and closes the menu so that the emission can return.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      entries << action->text();
    menu->close();
  });
  // Taken while Food is collapsed and still right afterwards: its children open below it, so the
  // row itself does not move.
  const QPoint at = row_center(tree, food_row);
  QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
  EXPECT_TRUE(food_row->isExpanded());
  EXPECT_EQ(tree->currentItem(), food_row);
  // The test emits the request itself at the same point, so it does not depend on the simulated
  // press raising one. The timer above runs during this line, and entries is filled when it
  // returns.
  Q_EMIT tree->customContextMenuRequested(at);
  EXPECT_EQ(entries, (QStringList{"✏ Edit", "🗑 Delete", "⇄ Merge"}));
  EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(CategoriesViewTest, AddStoresTheCategoryOfTheTreeAndSelectsIt) {
  auto page = make_page();
  // Collapsed on purpose, so that the check at the end can see the refresh open it again.
  find_row(page->expense_tree(), QStringLiteral("Food"))->setExpanded(false);
  answer_category([this](CategoryDialog& form) {
    // The form starts on the type of the tree it was opened for, without the user choosing it.
    EXPECT_EQ(form.type_combo()->currentData().toString(), QStringLiteral("income"));
    form.name_edit()->setText(QStringLiteral("Bonus"));
    // The id is wrapped as a qlonglong explicitly so that the lookup compares like with like. An
    // id that is not offered gives index -1, which would leave the combo without a parent and fail
    // the parent_id check below.
    form.parent_combo()->setCurrentIndex(
        form.parent_combo()->findData(QVariant::fromValue<qlonglong>(salary)));
  });
  page->open_add_income_dialog();
  const auto stored = db.category.list("income");
  auto bonus = std::find_if(stored.begin(), stored.end(),
                            [](const db::CategoryRecord& c) { return c.name == "Bonus"; });
  ASSERT_NE(bonus, stored.end());
  EXPECT_EQ(bonus->parent_id, salary);
  EXPECT_EQ(bonus->is_savings, 0);
  // Gaining a child turns Salary from a plain row into a "[-]" group. Its count stays 1, its own
  // transaction plus none of Bonus.
  EXPECT_EQ(tree_rows(page->income_tree()),
            (QStringList{"[-] Salary | 1 | Group", "      Bonus | 0 | "}));
  ASSERT_NE(page->income_tree()->currentItem(), nullptr);
  EXPECT_EQ(page->income_tree()->currentItem()->data(0, Qt::UserRole).toLongLong(), bonus->id);
  // The refresh brought every parent back open.
  EXPECT_TRUE(find_row(page->expense_tree(), QStringLiteral("Food"))->isExpanded());
  EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(CategoriesViewTest, RefusedAddsAndEditsWarnAndLeaveTheTreesAsTheyWere) {
  // Both rows use a name that is taken. "Salary" belongs to an income category and is typed into
  // an expense form, so names are unique across both types.
  const struct {
    const char* name;
    bool edit;
    QString typed;
    QString message;
  } cases[] = {
      {"taken name on add", false, QStringLiteral("Salary"),
       QStringLiteral("Category already exists.")},
      {"taken name on edit", true, QStringLiteral("Food"),
       QStringLiteral("Category already exists.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded boxes belong to the fixture and outlive a case; without this the second case
    // would count the first one's warning too.
    boxes->clear();
    auto page = make_page();
    CategoryTreeWidget* tree = page->expense_tree();
    QTreeWidgetItem* food_row = find_row(tree, QStringLiteral("Food"));
    food_row->setExpanded(false);
    answer_category([&c](CategoryDialog& form) { form.name_edit()->setText(c.typed); });
    if (c.edit) {
      tree->setCurrentItem(find_row(tree, QStringLiteral("Emergency")));
      page->findChild<QPushButton*>(QStringLiteral("expense_edit"))->click();
    } else {
      page->findChild<QPushButton*>(QStringLiteral("expense_add"))->click();
    }
    ASSERT_EQ(boxes->boxes.size(), 1U);
    EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
    EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Validation"));
    EXPECT_EQ(boxes->boxes[0].text, c.message);
    // Not refreshed: the collapsed parent stays collapsed.
    EXPECT_FALSE(food_row->isExpanded());
    // Subcategories count as well: Food, Groceries, Dining and Emergency. A fifth would mean the
    // refused add was stored.
    EXPECT_EQ(db.category.list("expense").size(), 4U);
  }
}

TEST_F(CategoriesViewTest, EditingTheTypeMovesTheCategoryAndAColourEditKeepsTheSavingsFlag) {
  auto page = make_page();
  CategoryTreeWidget* expense = page->expense_tree();
  expense->setCurrentItem(find_row(expense, QStringLiteral("Food")));
  answer_category([](CategoryDialog& form) {
    form.type_combo()->setCurrentIndex(form.type_combo()->findData(QStringLiteral("income")));
  });
  page->findChild<QPushButton*>(QStringLiteral("expense_edit"))->click();
  EXPECT_EQ(db.category.get(food)->type, "income");
  // After a change of type the selection follows the category into the other tree, and the old
  // tree no longer has the row.
  ASSERT_NE(page->income_tree()->currentItem(), nullptr);
  EXPECT_EQ(page->income_tree()->currentItem()->data(0, Qt::UserRole).toLongLong(), food);
  EXPECT_EQ(find_row(expense, QStringLiteral("Food")), nullptr);

  expense->setCurrentItem(find_row(expense, QStringLiteral("Emergency")));
  answer_category(
      [](CategoryDialog& form) { form.color_row()->set_color(QStringLiteral("#123456")); });
  page->findChild<QPushButton*>(QStringLiteral("expense_edit"))->click();
  EXPECT_EQ(db.category.get(savings)->color, "#123456");
  // The form was only given a colour, so the savings flag has to survive the save without being
  // touched.
  EXPECT_EQ(db.category.get(savings)->is_savings, 1);
  EXPECT_TRUE(find_row(expense, QStringLiteral("Emergency"))->text(2).contains("Savings"));
  // Without a current row, Edit opens nothing.
  dialogs.clear();
  // The change of type above made Food current in this tree, so the current row is cleared by
  // hand.
  page->income_tree()->setCurrentItem(nullptr);
  page->findChild<QPushButton*>(QStringLiteral("income_edit"))->click();
  EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(CategoriesViewTest, DeleteAsksNamingTheCategoryAndOnlyYesRemovesIt) {
  auto page = make_page();
  CategoryTreeWidget* tree = page->expense_tree();
  auto* remove = page->findChild<QPushButton*>(QStringLiteral("expense_delete"));
  tree->setCurrentItem(find_row(tree, QStringLiteral("Dining")));
  // The answer the next question gets. It has to be in place before the click.
  boxes->answers = {false};
  remove->click();
  ASSERT_EQ(boxes->questions.size(), 1);
  EXPECT_EQ(boxes->questions[0],
            QStringLiteral("Delete Category: Delete category 'Dining'?\n\nThis action cannot be "
                           "undone."));
  EXPECT_TRUE(db.category.get(dining).has_value());
  // The refusal left Dining current, so the same button asks about it again without a new
  // selection.
  boxes->answers = {true};
  remove->click();
  EXPECT_FALSE(db.category.get(dining).has_value());
  EXPECT_EQ(find_row(tree, QStringLiteral("Dining")), nullptr);
  EXPECT_EQ(tree->currentItem(), nullptr);
}

TEST_F(CategoriesViewTest, DeletingTheCategoryOfAGoalWarnsWithTheStorageText) {
  // No category is named here, yet a row ending in "Trip" shows up in the expense tree: creating
  // the goal creates its category.
  db.savings_goal.create({.name = "Trip", .target_amount = core::MoneyLike("1000")});
  auto page = make_page();
  CategoryTreeWidget* tree = page->expense_tree();
  QTreeWidgetItem* trip = nullptr;
  for (QTreeWidgetItem* item :
       tree->findItems(QStringLiteral("Trip"), Qt::MatchEndsWith | Qt::MatchRecursive, 0))
    trip = item;
  ASSERT_NE(trip, nullptr);
  tree->setCurrentItem(trip);
  // The question is answered with yes so that the delete is really tried; the refusal then comes
  // as a warning, and only its title and that it has some text are checked.
  boxes->answers = {true};
  page->findChild<QPushButton*>(QStringLiteral("expense_delete"))->click();
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Validation"));
  EXPECT_FALSE(boxes->boxes[0].text.isEmpty());
  // Reads the id from the same row again, which relies on the refused delete leaving the tree's
  // rows in place.
  EXPECT_TRUE(db.category.get(trip->data(0, Qt::UserRole).toLongLong()).has_value());
}

TEST_F(CategoriesViewTest, MergeNeedsTwoCategoriesOfTheTypeThenSelectsTheTarget) {
  auto page = make_page();
  // Salary is the only income category, so there is nothing to merge it with and the page informs
  // instead of opening the dialog.
  page->findChild<QPushButton*>(QStringLiteral("income_merge"))->click();
  EXPECT_TRUE(dialogs.isEmpty());
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Info);
  EXPECT_EQ(boxes->shown(), QStringList{"Merge Categories: You need at least two categories to "
                                        "merge."});
  answer = [this](QDialog& dialog) {
    auto& merge = dynamic_cast<MergeCategoryDialog&>(dialog);
    // Source and target are set by id through the item data, so the test does not depend on the
    // order of the lists.
    merge.source_combo()->setCurrentIndex(
        merge.source_combo()->findData(QVariant::fromValue<qlonglong>(dining)));
    merge.target_combo()->setCurrentIndex(
        merge.target_combo()->findData(QVariant::fromValue<qlonglong>(groceries)));
    merge.accept();
  };
  page->findChild<QPushButton*>(QStringLiteral("expense_merge"))->click();
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvo::ui::MergeCategoryDialog")});
  EXPECT_FALSE(db.category.get(dining).has_value());
  // Dining's 2 transactions moved to Groceries, 3 + 2 = 5, while Food's sum stays 5 because both
  // were its children.
  EXPECT_EQ(tree_rows(page->expense_tree()),
            (QStringList{"    Emergency | 0 | Savings", "[-] Food | 5 | Group",
                         "      Groceries | 5 | "}));
  ASSERT_NE(page->expense_tree()->currentItem(), nullptr);
  EXPECT_EQ(page->expense_tree()->currentItem()->data(0, Qt::UserRole).toLongLong(), groceries);
}

TEST_F(CategoriesViewTest, ClosingTheLinkDialogAlwaysRefreshes) {
  auto page = make_page();
  // Added behind the page's back, so it can appear in the tree only if closing the dialog
  // refreshes, even after a rejection.
  ledger.category("Freelance", "income");
  answer = nullptr;  // closed without doing anything
  page->findChild<QPushButton*>(QStringLiteral("categories_link"))->click();
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvo::ui::LinkCategoriesDialog")});
  EXPECT_EQ(tree_rows(page->income_tree()),
            (QStringList{"    Freelance | 0 | ", "    Salary | 1 | "}));
}

TEST_F(CategoriesViewTest, ACancelledFormChangesAndRefreshesNothing) {
  // Freelance is stored after the page is built, so its absence from the tree at the end proves
  // that neither cancelled form refreshed.
  auto page = make_page();
  ledger.category("Freelance", "income");
  answer = nullptr;
  page->open_add_income_dialog();
  // Edit needs a current row; without one no form would open and only one dialog would be
  // recorded.
  page->income_tree()->setCurrentItem(page->income_tree()->topLevelItem(0));
  page->findChild<QPushButton*>(QStringLiteral("income_edit"))->click();
  EXPECT_EQ(dialogs.size(), 2);
  EXPECT_EQ(tree_rows(page->income_tree()), QStringList{"    Salary | 1 | "});
}

}  // namespace
}  // namespace kelvo::ui

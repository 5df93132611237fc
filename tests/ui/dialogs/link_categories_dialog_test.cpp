/*
 * Tests the dialog that links income categories to expense categories, against a real service and
 * database so that stored links can be checked beside the table. The fixture takes over the
 * running of inner dialogs: when Add opens its form, a function set by the test fills it in,
 * clicks a button and returns the result. Questions and messages go to recording boxes. A test
 * thus sets its answers first, clicks in the dialog, then compares table, storage and boxes.
 */
#include "kelvo/ui/dialogs/link_categories_dialog.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include "kelvo/ui/dialogs/add_relation_dialog.hpp"
#include "record_dialog_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

using test_support::item_texts;
using test_support::shown_texts;

// Turns each row into "income -> expense", so order and content are compared at once. Both cells
// must hold an item, because item() gives null for an empty cell.
QStringList link_rows(const QTableWidget* table) {
  QStringList rows;
  for (int row = 0; row < table->rowCount(); ++row)
    rows << table->item(row, 0)->text() + QStringLiteral(" -> ") + table->item(row, 1)->text();
  return rows;
}

// Two top-level income and two top-level expense categories, with one
// subcategory of each type.
class LinkCategoriesDialogTest : public test_support::RecordDialogTest {
 protected:
  LinkCategoriesDialogTest() {
    salary = ledger.category("Salary", "income");
    bonus = ledger.category("Bonus", "income");
    // The ids of the two subcategories are not kept: they exist so that a form offering lower
    // levels would show names the tests do not expect.
    ledger.category("Overtime", "income", salary);
    food = ledger.category("Food", "expense");
    rent = ledger.category("Rent", "expense");
    ledger.category("Groceries", "expense", food);
    // The inner form is answered by `answer_form`; Cancel without one.
    seams.run_dialog = [this](QDialog& dialog) {
      // Only the relation form is answered. Any other dialog is rejected and not counted, so it
      // cannot block the test by waiting for input.
      auto* form = qobject_cast<AddRelationDialog*>(&dialog);
      if (form == nullptr)
        return static_cast<int>(QDialog::Rejected);
      // Counted before the answer, so a form that is cancelled still counts as opened.
      ++forms_opened;
      return answer_form ? answer_form(*form) : static_cast<int>(QDialog::Rejected);
    };
  }
  std::unique_ptr<LinkCategoriesDialog> open() {
    return std::make_unique<LinkCategoriesDialog>(context(), service, QStringLiteral("en"));
  }
  // The database comes from the base class, which is built first, so these members can use it in
  // their initializers.
  test::LedgerBuilder ledger{db};
  app::view_services::CategoriesViewService service{db};
  // Read when a form opens, so a test can replace it between two clicks on Add.
  std::function<int(AddRelationDialog&)> answer_form;
  int forms_opened = 0;
  std::int64_t salary = 0, bonus = 0, food = 0, rent = 0;
};

TEST_F(LinkCategoriesDialogTest, ListsTheLinksWithTheirIds) {
  // This link is made first but listed second, after the Bonus one. Row 1 must therefore carry the
  // first id, which shows that ids travel with their rows and do not follow the order of creation.
  const std::int64_t first = service.create_relation(salary, rent).id;
  service.create_relation(bonus, food);
  auto dialog = open();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Link Categories"));
  EXPECT_GE(dialog->minimumWidth(), 560);
  EXPECT_GE(dialog->minimumHeight(), 400);
  QTableWidget* table = dialog->table();
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Income Category"));
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Expense Category"));
  EXPECT_EQ(link_rows(table), (QStringList{"Bonus -> Food", "Salary -> Rent"}));
  EXPECT_EQ(table->item(1, 0)->data(Qt::UserRole).toLongLong(), first);
  EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(LinkCategoriesDialogTest, AddOffersTopLevelCategoriesAndDropsLinkedExpenses) {
  auto dialog = open();
  QStringList offered_income;
  QStringList offered_expense;
  // Captures the local lists by reference, so they must still exist whenever the form opens; here
  // every click happens inside the test.
  answer_form = [&](AddRelationDialog& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Add Relation"));
    offered_income = item_texts(form.income_combo());
    offered_expense = item_texts(form.expense_combo());
    EXPECT_EQ(form.income_combo()->currentIndex(), 0);
    EXPECT_EQ(form.expense_combo()->currentIndex(), 0);
    // Saves with the first entry chosen on both sides, which links Bonus to Food.
    form.save_button()->click();
    return form.result();
  };
  dialog->add_button()->click();
  EXPECT_EQ(offered_income, (QStringList{"Bonus", "Salary"}));
  EXPECT_EQ(offered_expense, (QStringList{"Food", "Rent"}));
  EXPECT_EQ(link_rows(dialog->table()), QStringList{"Bonus -> Food"});
  ASSERT_EQ(service.list_relations().size(), 1u);

  // The linked expense category is no longer offered; a cancelled form
  // stores nothing.
  answer_form = [&](AddRelationDialog& form) {
    offered_expense = item_texts(form.expense_combo());
    form.cancel_button()->click();
    return form.result();
  };
  dialog->add_button()->click();
  EXPECT_EQ(offered_expense, QStringList{"Rent"});
  EXPECT_EQ(service.list_relations().size(), 1u);

  // Once its link is gone it comes back.
  boxes->answer_yes = true;
  dialog->table()->selectRow(0);
  dialog->delete_button()->click();
  // The cancelling answer is still set, so this click only refreshes the recorded list, where Food
  // is back beside Rent.
  dialog->add_button()->click();
  EXPECT_EQ(offered_expense, (QStringList{"Food", "Rent"}));
  EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(LinkCategoriesDialogTest, AddWithoutChoicesInformsAndOpensNoForm) {
  struct Case {
    const char* name;
    const char* delete_sql;
    QString message;
  };
  // The order matters: both cases share one database, and the first needs the income categories
  // that the second removes.
  const Case cases[] = {
      {"every expense linked", "", "Link Categories: No level-1 expense categories available."},
      {"no income", "DELETE FROM categories WHERE type = 'income'",
       "Link Categories: No level-1 income categories available."},
  };
  // Two links use up both top-level expense categories.
  service.create_relation(salary, food);
  service.create_relation(bonus, rent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.delete_sql != '\0') {
      sql().exec_script(c.delete_sql);
    }
    // Messages and the form count would otherwise carry over from the case before.
    boxes->shown.clear();
    forms_opened = 0;
    auto dialog = open();
    dialog->add_button()->click();
    EXPECT_EQ(forms_opened, 0);
    EXPECT_EQ(shown_texts(*boxes), QStringList{c.message});
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].level, MessageLevel::Info);
  }
}

TEST_F(LinkCategoriesDialogTest, DeleteAsksFirstAndNeedsASelectedRow) {
  service.create_relation(salary, rent);
  auto dialog = open();
  // With no row selected there is nothing to name in a question, so the dialog only informs.
  dialog->delete_button()->click();
  EXPECT_EQ(shown_texts(*boxes), QStringList{"Link Categories: Please select a relation first."});
  EXPECT_TRUE(boxes->questions.isEmpty());

  dialog->table()->selectRow(0);
  // The boxes answer no until told otherwise: the question is asked and the link stays, both in
  // storage and in the table.
  dialog->delete_button()->click();
  EXPECT_EQ(boxes->questions,
            QStringList{"Delete Relation: Delete relation between 'Salary' and 'Rent'?"});
  EXPECT_EQ(service.list_relations().size(), 1u);
  EXPECT_EQ(dialog->table()->rowCount(), 1);

  boxes->answer_yes = true;
  // The row is not selected again, so a refused question must leave the selection in place.
  dialog->delete_button()->click();
  EXPECT_TRUE(service.list_relations().empty());
  EXPECT_EQ(dialog->table()->rowCount(), 0);
}

TEST_F(LinkCategoriesDialogTest, SpanishQuestionNamesBothCategoriesAsWritten) {
  // Braces in a name are shown as they are, never read as a field.
  db.category.update({.cat_id = rent, .name = "Rent {expense}", .cat_type = "expense"});
  service.create_relation(salary, rent);
  LinkCategoriesDialog dialog(context(), service, QStringLiteral("es"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vincular categorías"));
  dialog.table()->selectRow(0);
  // The answer is still no; only the wording matters here, and the link is not removed.
  dialog.delete_button()->click();
  EXPECT_EQ(boxes->questions,
            QStringList{"Eliminar relación: ¿Eliminar la relación entre 'Salary' y "
                        "'Rent {expense}'?"});
}

TEST_F(LinkCategoriesDialogTest, StorageRefusalShowsItsMessageAndLeavesTheTable) {
  auto dialog = open();
  // The expense category gets linked elsewhere while the form is open.
  answer_form = [this](AddRelationDialog& form) {
    // The entries are picked by name, since position 0 would be Bonus and not Salary.
    form.income_combo()->setCurrentIndex(form.income_combo()->findText("Salary"));
    form.expense_combo()->setCurrentIndex(form.expense_combo()->findText("Food"));
    // Made after the choice and before the save: Food was free when the form listed it and is
    // taken by the time the link is stored.
    service.create_relation(bonus, food);
    form.save_button()->click();
    return form.result();
  };
  dialog->add_button()->click();
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown[0].level, MessageLevel::Warning);
  EXPECT_EQ(boxes->shown[0].title, QStringLiteral("Link Categories"));
  // The storage's own message reaches the person, with the id of Food filled in.
  EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Expense category %1 is already linked to an "
                                                 "income category")
                                      .arg(food));
  // The table still shows no rows although storage now has the other link: a refused add does not
  // reload it.
  EXPECT_EQ(dialog->table()->rowCount(), 0);
  ASSERT_EQ(service.list_relations().size(), 1u);
  EXPECT_EQ(service.list_relations()[0].income_category_id, bonus);
}

}  // namespace
}  // namespace kelvo::ui

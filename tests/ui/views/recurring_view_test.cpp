/*
 * Drives the recurring rules page from stored rule to recorded transaction. Rules enter through
 * the database or the page's own form, the page lists them after a refresh, and applying a month
 * turns them into transactions that the tests count with SQL. Dialogs are answered by on_dialog,
 * which must be set before the call that opens one, while message boxes are collected in boxes and
 * compared as text. Pages come out of make_page without a refresh, so a test that needs rows asks
 * for one itself.
 */
#include "kelvo/ui/views/recurring_view.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "kelvo/ui/dialogs/recurring_dialog.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "page_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

class RecurringViewTest : public page_test::PageTest {
 protected:
  std::unique_ptr<RecurringView> make_page() {
    auto page = std::make_unique<RecurringView>(RecurringViewContext{context(), service});
    page->resize(1100, 500);
    page->show();
    return page;
  }
  // Stores a rule directly in the database, without the page's form. A page that already exists
  // doesn't show it until its next refresh. An empty account or category is stored as absent.
  std::int64_t rule(std::optional<std::int64_t> account, const std::string& type,
                    const std::string& amount, const std::string& description, int day,
                    std::optional<std::int64_t> category = std::nullopt,
                    std::vector<std::int64_t> tags = {}, std::optional<std::string> note = {}) {
    db::NewRecurring input;
    input.account_id = account;
    input.tx_type = type;
    input.amount = amount;
    input.description = description;
    input.category_id = category;
    input.tag_ids = std::move(tags);
    input.note = std::move(note);
    input.day_of_month = day;
    return db.recurring.create(input).id;
  }
  // Sets both the current cell and the whole row selection, so the row counts as chosen whichever
  // of the two is asked for.
  static void select(RecurringView& page, int row) {
    page.table()->setCurrentCell(row, 0);
    page.table()->selectRow(row);
  }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }
  // Answers the month dialog with the period, or cancels it.
  std::function<int(QDialog&)> month(int year, int month_number) {
    // The period is captured by value because the function runs later, when the dialog opens and
    // the arguments are gone. The cast is to a reference, so any other kind of dialog throws
    // std::bad_cast instead of being filled.
    return [=](QDialog& dialog) {
      auto& form = dynamic_cast<RecurringApplyDialog&>(dialog);
      form.year_spin()->setValue(year);
      form.month_spin()->setValue(month_number);
      return press_ok(dialog);
    };
  }

  app::view_services::RecurringViewService service{db};
  test::LedgerBuilder ledger{db};
};

TEST_F(RecurringViewTest, RowsShowTheStoredRuleAndTheTypeStaysInEnglish) {
  const std::int64_t bank = ledger.account("Bank", "100");
  const std::int64_t rent = ledger.category("Rent");
  const std::int64_t home = db.tag.create({.name = "Home"}).id;
  const std::int64_t fixed = db.tag.create({.name = "Fixed"}).id;
  rule(bank, "expense", "1234.5", "Flat", 3, rent, {home, fixed}, std::string("monthly"));
  // The account exists while the rule is made and is removed afterwards, which leaves a rule whose
  // account cell is blank.
  const std::int64_t gone = ledger.account("Old", "0");
  rule(gone, "income", "10", "", 28);
  db.account.remove(gone);
  // With these separators the stored 1234.5 must read 1.234,50, always with two decimals.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");

  const auto page = make_page();
  EXPECT_EQ(page->table()->rowCount(), 0);  // nothing before the first refresh
  // The expected rows are the same in both rounds, which is what pins the type to its stored word.
  // The tags were given as Home, Fixed and are shown as Fixed, Home.
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    page->refresh();
    EXPECT_EQ(rows(page->table()),
              (QStringList{"Bank | expense | 1.234,50 | Flat | Rent | Fixed, Home | monthly | 3",
                           " | income | 10,00 |  |  |  |  | 28"}));
  }
  // The loop ended on Spanish, so these are the Spanish headings.
  EXPECT_EQ(headers(page->table()), (QStringList{"Cuenta", "Tipo", "Monto", "Descripción",
                                                 "Categoría", "Etiquetas", "Nota", "Día"}));
  EXPECT_EQ(page->table()->item(0, 2)->textAlignment(),
            static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(RecurringViewTest, AddAndEditGoThroughTheRuleFormAndStoreItsRecord) {
  const std::int64_t bank = ledger.account("Bank", "100");
  // A new rule opens on the default account.
  db.account.set_default(bank);
  const auto page = make_page();
  page->refresh();
  // Only amount, description and day are filled in. The other cells of the expected row, income
  // and Bank among them, are therefore the form's defaults.
  on_dialog = [](QDialog& dialog) {
    EXPECT_FALSE(dynamic_cast<RecurringDialog&>(dialog).is_edit_mode());
    dialog.findChild<NumberMaskedSpinBox*>(QStringLiteral("amount_spin"))->setValue(45);
    dialog.findChild<QLineEdit*>(QStringLiteral("description_edit"))->setText("Gym");
    dialog.findChild<QSpinBox*>(QStringLiteral("day_spin"))->setValue(12);
    return press_ok(dialog);
  };
  page->open_add_dialog();
  ASSERT_EQ(page->table()->rowCount(), 1);
  EXPECT_EQ(rows(page->table()), QStringList{"Bank | income | 45.00 | Gym |  |  |  | 12"});

  select(*page, 0);
  on_dialog = [](QDialog& dialog) {
    EXPECT_TRUE(dynamic_cast<RecurringDialog&>(dialog).is_edit_mode());
    dialog.findChild<QSpinBox*>(QStringLiteral("day_spin"))->setValue(20);
    return press_ok(dialog);
  };
  // Item views take mouse input on their viewport, and cell_point gives viewport coordinates, so
  // the events go there and not to the table itself.
  QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, cell_point(page->table(), 0));
  QTest::mouseDClick(page->table()->viewport(), Qt::LeftButton, {}, cell_point(page->table(), 0));
  const auto stored = db.recurring.list();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].day_of_month, 20);
  EXPECT_EQ(stored[0].account_id, std::optional<std::int64_t>(bank));
  // One entry for the add and one for the edit: the double click opened the form exactly once, and
  // the single click before it opened none.
  EXPECT_EQ(dialogs, (QStringList{"kelvo::ui::RecurringDialog", "kelvo::ui::RecurringDialog"}));

  // A cancelled form changes nothing.
  on_dialog = nullptr;
  // With no on_dialog set, the fixture's dialog runner gives Rejected.
  page->open_edit_dialog();
  EXPECT_EQ(db.recurring.list()[0].day_of_month, 20);
}

TEST_F(RecurringViewTest, WithoutASelectionEditAsksForOneAndDeleteDoesNothing) {
  rule(std::nullopt, "expense", "5", "Coffee", 1);
  const auto page = make_page();
  page->refresh();
  // Takes away the current cell, so that no row is left over from the refresh.
  page->table()->setCurrentCell(-1, -1);
  page->open_edit_dialog();
  page->delete_selected();
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_TRUE(boxes->questions.isEmpty());
  // The single message comes from the edit; the delete neither asks nor tells.
  EXPECT_EQ(boxes->shown(), QStringList{"Edit Recurring: Select a recurring transaction first."});
}

TEST_F(RecurringViewTest, DeleteAsksWithTheDescriptionAndAmount) {
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  rule(std::nullopt, "expense", "1500", "Rent", 1);
  const auto page = make_page();
  page->refresh();
  select(*page, 0);
  // One answer for each delete below: the first is refused and must keep the rule, the second is
  // accepted.
  boxes->answers = {false, true};
  page->delete_selected();
  EXPECT_EQ(db.recurring.list().size(), 1u);
  // The page isn't refreshed between the two deletes, yet the second question has to come in
  // Spanish.
  set_language("es");
  page->delete_selected();
  EXPECT_EQ(boxes->questions,
            (QStringList{"Delete Recurring: Delete recurring transaction 'Rent' (1.500,00)?\n\n"
                         "This action cannot be undone.",
                         "Eliminar transacción recurrente: ¿Eliminar la transacción recurrente "
                         "'Rent' (1.500,00)?\n\nEsta acción no se puede revertir."}));
  EXPECT_TRUE(db.recurring.list().empty());
  EXPECT_EQ(page->table()->rowCount(), 0);
}

TEST_F(RecurringViewTest, ApplyingAMonthTwiceReportsTheCountThenThatItWasDone) {
  const std::int64_t bank = ledger.account("Bank", "1000");
  rule(bank, "expense", "100", "Rent", 28);
  rule(bank, "income", "900", "Salary", 1);
  const auto page = make_page();
  on_dialog = month(2025, 3);
  // The page was never refreshed: Apply loads the rules itself.
  page->apply_this_month();
  EXPECT_EQ(transactions(), 2);
  // The same month again: the dialog still opens, but the count stays at 2 because both rules
  // already have their transaction for 2025-03.
  page->apply_this_month();
  EXPECT_EQ(transactions(), 2);
  EXPECT_EQ(boxes->shown(),
            (QStringList{"Applied: Created 2 recurring transaction(s) for 2025-03.",
                         "Already Applied: Recurring transactions have already been applied for "
                         "2025-03."}));
  EXPECT_EQ(dialogs, QStringList(2, "kelvo::ui::RecurringApplyDialog"));
  const auto rows = db.transaction.list({.limit = 10});
  QStringList dates;
  for (const auto& row : rows)
    dates.push_back(QString::fromStdString(row.date));
  // Sorted so that the check doesn't depend on the order in which the database lists transactions.
  dates.sort();
  EXPECT_EQ(dates, (QStringList{"2025-03-01", "2025-03-28"}));

  // A cancelled month dialog applies nothing.
  boxes->clear();
  on_dialog = nullptr;
  page->apply_this_month();
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(transactions(), 2);
}

TEST_F(RecurringViewTest, ApplyWithoutRulesWarnsAndRulesWithoutAnAccountRecordNothing) {
  const auto page = make_page();
  // With no rules the warning comes before any month is asked for, so no dialog is recorded.
  page->apply_this_month();
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_EQ(boxes->shown(),
            QStringList{"Apply recurring transactions: Create recurring transactions before "
                        "trying to apply them for a month."});
  // Stops the test here if the count is wrong, since the next line indexes the list.
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);

  // A rule whose account was deleted records nothing; the month reads as
  // already applied.
  boxes->clear();
  const std::int64_t gone = ledger.account("Old");
  rule(gone, "expense", "10", "Club", 5);
  db.account.remove(gone);
  on_dialog = month(2024, 6);
  page->apply_this_month();
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(boxes->shown(),
            QStringList{"Already Applied: Recurring transactions have already been applied for "
                        "2024-06."});
}

TEST_F(RecurringViewTest, TheMonthDialogStartsTodayAndKeepsToItsRanges) {
  set_language("es");
  RecurringApplyDialog dialog("es", QDate(2024, 6, 15));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Aplicar transacciones recurrentes"));
  EXPECT_EQ(dialog.get_period(), std::make_pair(2024, 6));
  const struct {
    QSpinBox* spin;
    int low;
    int high;
  } cases[] = {{dialog.month_spin(), 1, 12}, {dialog.year_spin(), 1900, 9999}};
  // One step outside each end must be pulled back to the limit: month 0 becomes 1 and 13 becomes
  // 12, year 1899 becomes 1900 and 10000 becomes 9999.
  for (const auto& c : cases) {
    c.spin->setValue(c.low - 1);
    EXPECT_EQ(c.spin->value(), c.low);
    c.spin->setValue(c.high + 1);
    EXPECT_EQ(c.spin->value(), c.high);
  }
  // Labels in the dialog's language.
  QStringList labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>())
    labels.push_back(label->text());
  EXPECT_TRUE(labels.contains(QStringLiteral("Mes (1-12)")));
  EXPECT_TRUE(labels.contains(QStringLiteral("Año")));
}

TEST_F(RecurringViewTest, TheContextMenuHasASeparatorBeforeApply) {
  const std::int64_t bank = ledger.account("Bank", "1000");
  rule(bank, "expense", "100", "Rent", 1);
  const auto page = make_page();
  page->refresh();
  QStringList seen;
  // Takes the place of showing the menu: it notes the entries and returns the apply action, found
  // by object name, as the one chosen.
  page->set_context_menu_runner([&seen](QMenu& menu, const QPoint&) {
    seen = entries(menu);
    return menu.findChild<QAction*>(QStringLiteral("recurring_menu_apply"));
  });
  // The chosen action opens the month dialog, so its answer must be ready before the menu is
  // opened.
  on_dialog = month(2024, 7);
  page->open_context_menu(cell_point(page->table(), 0));
  EXPECT_EQ(seen, (QStringList{"✏ Edit", "🗑 Delete", "-", "Apply recurring…"}));
  // One rule applied for one month gives one transaction.
  EXPECT_EQ(transactions(), 1);
}

}  // namespace
}  // namespace kelvo::ui

// The budget workspace's comparison and tracking modes, driven through the
// page's own widgets on a real database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "kelvo/db/backup.hpp"
#include "kelvo/io/xlsx_reader.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"
#include "views/budget/budget_page_fixture.hpp"

namespace kelvo::ui {
namespace {

// Answers every save dialog with the chosen path and remembers what it was
// asked.
class SavePicker final : public FilePicker {
 public:
  // An empty path is what a dismissed dialog gives, and no test here opens a file through the
  // picker.
  QString open_file(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  // Each call appends three entries to asked and returns path as it stands, leaving the last
  // argument untouched. The list grows from call to call, so a test that compares it whole has to
  // do so after the first dialog.
  QString save_file(QWidget*, const QString& title, const QString& proposed, const QString& filters,
                    QString*) override {
    asked << title << proposed << filters;
    return path;
  }
  // Empty until a test sets it, and an empty answer counts as a cancelled dialog.
  QString path;
  QStringList asked;
};

// Gives the mode tests a database with one income category, three expense categories, a USD
// account and an empty 2025 plan. The plan has no amounts, so each test adds just the figures it
// checks. The tracking tests derive from this fixture and add a month of data.
class BudgetViewModesTest : public budget_test::BudgetPageTest {
 protected:
  // The base set-up comes first because the lines after it work on the inherited db, ledger and
  // seams. The picker and the date are in the seams before a test calls make_page().
  void SetUp() override {
    BudgetPageTest::SetUp();
    seams.file_picker = picker;
    // The fixed date puts a new page in June 2025 whatever day the tests run. The test that
    // switches budgets in tracking mode relies on June being the month without picking it.
    seams.today = [] { return QDate(2025, 6, 15); };
    // Labels, headers and messages are compared as literal English text, so the language is
    // pinned.
    db.setting.set("language", "en");
    salary = ledger.category("Salary", "income");
    food = ledger.category("Food");
    rent = ledger.category("Rent");
    travel = ledger.category("Travel");
    usd = ledger.account("Checking", "0", "bank", "USD");
    // The space in the name matters to the export test, where the proposed file name has an
    // underscore in its place.
    plan_id = db.budget.create("Casa 2025", 2025, "USD").id;
  }
  QStringList headers(QTableWidget* t) {
    QStringList out;
    for (int column = 0; column < t->columnCount(); ++column)
      out << t->horizontalHeaderItem(column)->text();
    return out;
  }
  // A missing name is recorded as a failure, yet row 0 is returned in place of -1, so the caller
  // reads a real cell and the test can go on to its other checks. This needs a table with at least
  // one row.
  int row_of(QTableWidget* t, const QString& name) {
    const int row = budget_test::find_row(t, name);
    if (row < 0)
      ADD_FAILURE() << "no row " << name.toStdString();
    return std::max(row, 0);
  }
  QStringList entries(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
      out << combo->itemText(i);
    return out;
  }
  // Reads the amount from the database and not from a widget, so a test can tell what was saved
  // from what is displayed. The result is text with two decimals, such as "200.00".
  std::string stored(std::int64_t category_id, int month) {
    return budget_test::stored_amount(db, plan_id, category_id, month);
  }
  // Flattens the message boxes into "title: text" strings, for example "Budgets: Enter a valid
  // amount.", so one list comparison checks both the wording and the number of boxes.
  QStringList shown() {
    QStringList out;
    for (const fakes::ShownBox& box : boxes->boxes)
      out << box.title + QStringLiteral(": ") + box.text;
    return out;
  }

  // The seams hold this same object, so a path set after the page is built still answers the next
  // dialog.
  std::shared_ptr<SavePicker> picker = std::make_shared<SavePicker>();
  std::int64_t salary = 0;
  std::int64_t food = 0;
  std::int64_t rent = 0;
  std::int64_t travel = 0;
  std::int64_t usd = 0;
  std::int64_t plan_id = 0;
};

// ------------------------------------------------------------ comparison

TEST_F(BudgetViewModesTest, EachGranularityShowsItsColumnsAndTheVariancesTheirSigns) {
  // The figures give variances of both signs. Salary is 1200 - 1000 = 200, Food the same, and Rent
  // 250 - 300 = -50. The expense subtotal is 1450 - 1300 = 150. The balance was planned at 1000 -
  // 1300 = -300 and came to 1200 - 1450 = -250, a variance of 50.
  db.budget.upsert_amount(plan_id, salary, 2025, 1, "1000");
  db.budget.upsert_amount(plan_id, food, 2025, 1, "1000");
  db.budget.upsert_amount(plan_id, rent, 2025, 2, "300");
  ledger.income(usd, "1200", "2025-01-10", "Salary");
  ledger.expense(usd, "1200", "2025-01-11", "Food");
  ledger.expense(usd, "250", "2025-02-11", "Rent");
  auto page = make_page();
  find<QPushButton>(*page, "budget_compare")->click();
  EXPECT_EQ(find<QStackedWidget>(*page, "budget_content_stack")->currentWidget()->objectName(),
            QStringLiteral("budget_comparison_panel"));
  EXPECT_EQ(find<QLabel>(*page, "budget_status")->text(),
            QStringLiteral("Comparison loaded for the selected budget."));

  // The column count is one for the category, three for each period and three for the year: four
  // quarters give 1 + 12 + 3 = 16, and twelve months give 1 + 36 + 3 = 40. The index is the
  // position in the granularity combo.
  struct Case {
    int index;
    int columns;
    const char* first_period;
    const char* last_period;
    const char* view;
  };
  // Monthly has to stay last, since the checks after the loop read January's columns from the
  // table as the loop leaves it.
  const Case cases[] = {
      {0, 16, "Q1 Actual", "Q4 Var", "Quarterly"},
      {1, 7, "Annual Actual", "Annual Var", "Annual"},
      {2, 10, "H1 Actual", "H2 Var", "Semiannual"},
      {3, 40, "Jan Actual", "Dec Var", "Monthly"},
  };
  QTableWidget* comparison = table(*page, "budget_comparison_table");
  auto* granularity = find<QComboBox>(*page, "budget_granularity");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    // Start elsewhere so that every row is a change of the combo.
    granularity->setCurrentIndex(c.index == 0 ? 3 : 0);
    granularity->setCurrentIndex(c.index);
    const QStringList shown_headers = headers(comparison);
    // A wrong count ends the test here, because the checks below index the list by positions
    // worked out from the expected count.
    ASSERT_EQ(shown_headers.size(), c.columns);
    EXPECT_EQ(shown_headers[0], QStringLiteral("Category"));
    EXPECT_EQ(shown_headers[1], QLatin1String(c.first_period));
    // The last three columns belong to the year, so the final period's variance sits just before
    // them: column 12 of 16 in the quarterly view.
    EXPECT_EQ(shown_headers[c.columns - 4], QLatin1String(c.last_period));
    EXPECT_EQ(shown_headers.mid(c.columns - 3),
              (QStringList{QStringLiteral("Year Actual"), QStringLiteral("Year Budget"),
                           QStringLiteral("Year Var")}));
    EXPECT_EQ(find<QLabel>(*page, "budget_comparison_hint")->text(),
              QStringLiteral("Variance = Actual - Budget for income and expenses. Current view: ") +
                  QLatin1String(c.view) + QLatin1Char('.'));

    // The year's variances: a signal and DemiBold only there.
    const int year_variance = c.columns - 1;
    struct Sign {
      const char* row;
      const char* variance;
      const char* signal;
    };
    // The signal depends on the kind of row as well as the sign. The same 200.00 is positive for
    // Salary and negative for Food, and Rent's -50.00 is positive because less was spent than
    // planned. A zero variance is neutral.
    const Sign signs[] = {
        {"Salary", "200.00", "positive"}, {"Food", "200.00", "negative"},
        {"Rent", "-50.00", "positive"},   {"Travel", "0.00", "neutral"},
        {"Balance", "50.00", "positive"}, {"Expense subtotal", "150.00", "negative"},
    };
    for (const Sign& sign : signs) {
      SCOPED_TRACE(sign.row);
      const int row = row_of(comparison, QLatin1String(sign.row));
      QTableWidgetItem* variance = comparison->item(row, year_variance);
      EXPECT_EQ(variance->text(), QLatin1String(sign.variance));
      EXPECT_EQ(variance->data(SIGNAL_CELL_ROLE).toString(), QLatin1String(sign.signal));
      EXPECT_EQ(variance->font().weight(), QFont::DemiBold);
      // The two columns to the left are the year's budget and actual, which must carry no signal.
      EXPECT_FALSE(comparison->item(row, year_variance - 1)->data(SIGNAL_CELL_ROLE).isValid());
      EXPECT_FALSE(comparison->item(row, year_variance - 2)->data(SIGNAL_CELL_ROLE).isValid());
    }
  }
  // The rows in their sections, with the section, subtotal and balance
  // backgrounds.
  QStringList first_column;
  QStringList backgrounds;
  for (int row = 0; row < comparison->rowCount(); ++row) {
    first_column << comparison->item(row, 0)->text();
    // Column 1 is read, so section rows need an item there too, although their title is in column
    // 0.
    const QBrush brush = comparison->item(row, 1)->background();
    // A brush that was never set still reports black as its colour, so the style is tested first
    // and an unset background becomes an empty string.
    backgrounds << (brush.style() == Qt::NoBrush ? QString() : brush.color().name().toUpper());
  }
  EXPECT_EQ(first_column, (QStringList{"Income", "Salary", "Income subtotal", "Expenses", "Food",
                                       "Rent", "Travel", "Expense subtotal", "Balance"}));
  // The entries pair up with the row names above: the two section titles share one colour, the
  // subtotals and the balance have their own, and category rows have none.
  EXPECT_EQ(backgrounds,
            (QStringList{"#263140", "", "#21332E", "#263140", "", "", "", "#352826", "#223042"}));
  // Monthly: January's own columns.
  const int food_row = row_of(comparison, QStringLiteral("Food"));
  // Columns 1 and 2 are "Jan Actual" and "Jan Budget".
  EXPECT_EQ(comparison->item(food_row, 1)->text(), QStringLiteral("1,200.00"));
  EXPECT_EQ(comparison->item(food_row, 2)->text(), QStringLiteral("1,000.00"));
}

TEST_F(BudgetViewModesTest, EveryAmountColumnIsWideEnoughForItsWidestCellAsTheTableDrawsIt) {
  // A plan amount wider than its header in a column of narrow values, as a
  // formula cell of 1500.50 next to quarters without a plan gives.
  db.budget.upsert_amount(plan_id, salary, 2025, 1, "1500.50");
  ledger.income(usd, "337065.48", "2025-01-10", "Salary");
  ledger.expense(usd, "12.25", "2025-02-11", "Food");
  auto page = make_page();
  // The widths depend on the style and layout in force, so the page is shown and its pending
  // events are handled before anything is measured.
  page->show();
  find<QPushButton>(*page, "budget_compare")->click();
  QApplication::processEvents();
  QTableWidget* comparison = table(*page, "budget_comparison_table");
  // With a single column the loop below would check nothing and the test would still pass.
  ASSERT_GT(comparison->columnCount(), 1);
  QHeaderView* header = comparison->horizontalHeader();
  for (int column = 1; column < comparison->columnCount(); ++column) {
    SCOPED_TRACE(comparison->horizontalHeaderItem(column)->text().toStdString());
    // The table's own fit to its contents measures each cell through its
    // delegate and the table's style sheet: the page's width is no less.
    const int given = header->sectionSize(column);
    // This call overwrites the section's width, which is why the width the page chose is read
    // before it.
    comparison->resizeColumnToContents(column);
    EXPECT_GE(given, header->sectionSize(column));
  }
}

// Each mode is turned on with the first plan, where Food has no amount, and then the combo is
// moved to the second plan. The table has to follow without another click on the mode button.
TEST_F(BudgetViewModesTest, PickingAnotherBudgetReadsThatOneInTheModeThatIsOn) {
  const std::int64_t other = db.budget.create("Otro", 2025, "USD").id;
  db.budget.upsert_amount(other, food, 2025, 6, "75");
  // Spending in June gives Food a row in the tracking table even under the plan that assigns it
  // nothing, so the 0.00 can be read before the switch.
  ledger.expense(usd, "5", "2025-06-02", "Food");
  struct Case {
    const char* button;
    const char* table;
    int amount_column;
  };
  // The comparison opens with the 16 quarterly columns, in which 13 to 15 are the year's actual,
  // budget and variance.
  const Case cases[] = {
      {"budget_compare", "budget_comparison_table", 14},  // the year's plan
      {"budget_tracking", "budget_tracking_table", 1},    // June's assignment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // A new page for each case starts again on the first plan, with no mode left on from the
    // previous case.
    auto page = make_page();
    find<QPushButton>(*page, c.button)->click();
    QTableWidget* shown_table = table(*page, c.table);
    // Reading 0.00 first shows that the 75.00 below comes from the switch.
    EXPECT_EQ(
        shown_table->item(row_of(shown_table, QStringLiteral("Food")), c.amount_column)->text(),
        QStringLiteral("0.00"));
    auto* picker_combo = find<QComboBox>(*page, "budget_picker");
    picker_combo->setCurrentIndex(picker_combo->findData(QVariant::fromValue(other)));
    EXPECT_EQ(page->state().current_budget_id, other);
    EXPECT_EQ(
        shown_table->item(row_of(shown_table, QStringLiteral("Food")), c.amount_column)->text(),
        QStringLiteral("75.00"));
  }
}

TEST_F(BudgetViewModesTest, AComparisonOfABudgetDeletedMeanwhileIsReportedNotThrown) {
  auto page = make_page();
  // The plan is removed after the page is built, so the page still has it selected when the
  // comparison asks for it.
  db.budget.remove(plan_id);
  find<QPushButton>(*page, "budget_compare")->click();
  // The storage layer's own refusal, as every page presents it.
  ASSERT_EQ(boxes->boxes.size(), 1U) << shown().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_FALSE(boxes->boxes[0].text.isEmpty());
  EXPECT_EQ(table(*page, "budget_comparison_table")->rowCount(), 0);
}

TEST_F(BudgetViewModesTest, TheExportWritesTheChosenFileOrSaysWhyNot) {
  db.budget.upsert_amount(plan_id, food, 2025, 1, "100");
  auto page = make_page();
  find<QPushButton>(*page, "budget_compare")->click();
  // The view in use goes into the proposed file name, hence "monthly" in it below.
  find<QComboBox>(*page, "budget_granularity")->setCurrentIndex(3);
  auto* export_button = find<QPushButton>(*page, "budget_export");
  // The page is never shown in this test, so isVisible() would be false for any of its widgets.
  // isHidden() tells whether the button itself was hidden.
  ASSERT_FALSE(export_button->isHidden());
  ASSERT_TRUE(export_button->isEnabled());

  // Cancelled: nothing written, nothing said.
  export_button->click();
  // The proposed name is made of the budget's name, its year and the view.
  EXPECT_EQ(picker->asked,
            (QStringList{QStringLiteral("Export comparison to Excel"),
                         QStringLiteral("actual-vs-budget-Casa_2025-2025-monthly.xlsx"),
                         QStringLiteral("Excel Files (*.xlsx);;All Files (*)")}));
  EXPECT_TRUE(boxes->boxes.empty());

  // The path as chosen, without an added extension.
  const std::filesystem::path chosen = dir / "comparison";
  picker->path = QString::fromStdString(chosen.string());
  export_button->click();
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Info);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Export completed"));
  // The number of rows is left open, and the rest of the text must end with the exact path that
  // was chosen.
  EXPECT_TRUE(boxes->boxes[0].text.endsWith(
      QStringLiteral(" comparison row(s) were exported to:\n") + picker->path))
      << boxes->boxes[0].text.toStdString();
  // Reading the file back proves that it is a real workbook, even though its name has no
  // extension.
  io::XlsxWorkbook workbook(chosen);
  io::XlsxSheet sheet = workbook.sheet(workbook.active_sheet_index());
  bool food_listed = false;
  while (auto row = sheet.next_row())
    for (const io::XlsxCell& cell : *row)
      food_listed = food_listed || cell.text == "Food";
  EXPECT_TRUE(food_listed);

  // A folder that cannot be made: the error, in the system's words.
  std::ofstream(dir / "taken") << "x";
  // "taken" is an ordinary file, closed at the end of the statement that made it, so it cannot
  // serve as the parent folder of out.xlsx.
  picker->path = QString::fromStdString((dir / "taken" / "out.xlsx").string());
  export_button->click();
  // The boxes were not cleared, so the error is the second one, after the report of the successful
  // export.
  ASSERT_EQ(boxes->boxes.size(), 2U);
  EXPECT_EQ(boxes->boxes[1].level, MessageLevel::Error);
  EXPECT_EQ(boxes->boxes[1].title, QStringLiteral("Export error"));
  EXPECT_TRUE(
      boxes->boxes[1].text.startsWith(QStringLiteral("Could not export the Excel file:\n")));
  // The fixed opening is 33 characters long with its line break, so a size above 34 means that a
  // reason follows it.
  EXPECT_GT(boxes->boxes[1].text.size(), 34);
}

// -------------------------------------------------------------- tracking

// March: Food overdrawn, Rent spent exactly, Travel half spent.
class BudgetTrackingPageTest : public BudgetViewModesTest {
 protected:
  // The three categories give the three statuses: 100 - 120 = -20, 50 - 50 = 0 and 200 - 100 =
  // 100. Together that is 350 assigned, 270 spent and 80 available.
  void SetUp() override {
    BudgetViewModesTest::SetUp();
    db.budget.upsert_amount(plan_id, food, 2025, 3, "100");
    db.budget.upsert_amount(plan_id, rent, 2025, 3, "50");
    db.budget.upsert_amount(plan_id, travel, 2025, 3, "200");
    ledger.expense(usd, "120", "2025-03-04", "Food");
    ledger.expense(usd, "50", "2025-03-05", "Rent");
    ledger.expense(usd, "100", "2025-03-06", "Travel");
  }
  // The page in the tracking mode on March.
  std::unique_ptr<BudgetView> tracking_page() {
    auto page = make_page();
    // The program's dark themes, on which the status colours are drawn.
    QTableWidget* t = table(*page, "budget_tracking_table");
    // The palette is set before the mode is turned on because the status colours are chosen when
    // the month is run, and a later change needs another run.
    QPalette dark = t->palette();
    dark.setColor(QPalette::Base, QColor(QStringLiteral("#1E1E1E")));
    dark.setColor(QPalette::Text, QColor(QStringLiteral("#EEEEEE")));
    t->setPalette(dark);
    // The index counts from zero, so 2 is March.
    find<QComboBox>(*page, "budget_tracking_month")->setCurrentIndex(2);
    // A year that is plainly wrong is entered on purpose. Turning the mode on must replace it with
    // the budget's own year, or no month would load.
    find<QSpinBox>(*page, "budget_tracking_year")->setValue(1999);
    find<QPushButton>(*page, "budget_tracking")->click();
    return page;
  }
  QStringList row_texts(BudgetView& page, int row) {
    QTableWidget* t = table(page, "budget_tracking_table");
    QStringList out;
    for (int column = 0; column < t->columnCount(); ++column)
      out << t->item(row, column)->text();
    return out;
  }
};

TEST_F(BudgetTrackingPageTest, TurningTheModeOnRunsTheMonthOfTheBudgetsYear) {
  auto page = tracking_page();
  EXPECT_EQ(find<QSpinBox>(*page, "budget_tracking_year")->value(), 2025);
  EXPECT_EQ(find<QLabel>(*page, "budget_status")->text(),
            QStringLiteral("Monthly tracking loaded for the selected budget."));
  QTableWidget* t = table(*page, "budget_tracking_table");
  EXPECT_EQ(headers(t), (QStringList{"Category", "Total assigned", "Total spent", "Total available",
                                     "Status"}));
  // The lines below read rows 0 to 2 by position, so a wrong count stops the test.
  ASSERT_EQ(t->rowCount(), 3);
  EXPECT_EQ(row_texts(*page, 0), (QStringList{"Food", "100.00", "120.00", "-20.00", "Overspent"}));
  EXPECT_EQ(row_texts(*page, 1), (QStringList{"Rent", "50.00", "50.00", "0.00", "Spent exactly"}));
  EXPECT_EQ(row_texts(*page, 2),
            (QStringList{"Travel", "200.00", "100.00", "100.00", "Balance available"}));
  EXPECT_EQ(t->item(0, 4)->foreground().color().name().toUpper(), QStringLiteral("#E06C75"));
  EXPECT_EQ(t->item(1, 4)->foreground().color().name().toUpper(), QStringLiteral("#D6DEE8"));
  EXPECT_EQ(t->item(2, 4)->foreground().color().name().toUpper(), QStringLiteral("#4EC9B0"));
  EXPECT_EQ(t->item(2, 3)->font().weight(), QFont::DemiBold);
  // On a light table the pale status reads in the table's own text colour.
  QPalette light = t->palette();
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Qt::black);
  t->setPalette(light);
  // The cells keep their old colours until the month is run again.
  find<QPushButton>(*page, "budget_tracking_run")->click();
  EXPECT_EQ(t->item(1, 4)->foreground().color(), QColor(Qt::black));
  EXPECT_EQ(t->item(0, 4)->foreground().color().name().toUpper(), QStringLiteral("#E06C75"));
  // The cards total the rows, and Food's overdraft counts against the rest: -20 + 0 + 100 = 80.
  EXPECT_EQ(card(*page, "budget_tracking_assigned_card"), QStringLiteral("USD 350.00"));
  EXPECT_EQ(card(*page, "budget_tracking_executed_card"), QStringLiteral("USD 270.00"));
  EXPECT_EQ(card(*page, "budget_tracking_available_card"), QStringLiteral("USD 80.00"));
  // A category can give money when it has some left, which rules out Food at -20.00 and Rent at
  // 0.00. It can receive money whatever its balance, so the target list has all three.
  EXPECT_EQ(entries(find<QComboBox>(*page, "budget_reassign_source")), QStringList{"Travel"});
  EXPECT_EQ(entries(find<QComboBox>(*page, "budget_reassign_target")),
            (QStringList{"Food", "Rent", "Travel"}));
  EXPECT_EQ(find<QLabel>(*page, "budget_reassign_available")->text(),
            QStringLiteral("Available: USD 100.00"));
  EXPECT_TRUE(find<QPushButton>(*page, "budget_reassign_apply")->isEnabled());
}

// The month has already loaded for 2025, so this also checks that a run for another year clears
// the old rows, cards, combos and state. The reason goes into the hint and no box appears.
TEST_F(BudgetTrackingPageTest, AnotherYearEmptiesThePanelAndSaysWhyInTheHint) {
  auto page = tracking_page();
  find<QSpinBox>(*page, "budget_tracking_year")->setValue(2024);
  find<QPushButton>(*page, "budget_tracking_run")->click();
  EXPECT_EQ(find<QLabel>(*page, "budget_tracking_hint")->text(),
            QStringLiteral("Monthly budget tracking is only available for budget year 2025."));
  EXPECT_EQ(table(*page, "budget_tracking_table")->rowCount(), 0);
  EXPECT_EQ(find<QComboBox>(*page, "budget_reassign_source")->count(), 0);
  EXPECT_EQ(find<QComboBox>(*page, "budget_reassign_target")->count(), 0);
  for (const char* name : {"budget_tracking_assigned_card", "budget_tracking_executed_card",
                           "budget_tracking_available_card"})
    EXPECT_EQ(card(*page, name), budget::NO_FIGURE) << name;
  // Without a tracking result there is no month to move money in, and the apply button is off
  // accordingly.
  EXPECT_FALSE(page->state().current_monthly_tracking);
  EXPECT_FALSE(find<QPushButton>(*page, "budget_reassign_apply")->isEnabled());
  EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(BudgetTrackingPageTest, AReassignmentIsStoredReloadsThePlanAndRunsTheMonthAgain) {
  auto page = tracking_page();
  auto* amount = find<QLineEdit>(*page, "budget_reassign_amount");
  auto* target = find<QComboBox>(*page, "budget_reassign_target");
  auto* apply = find<QPushButton>(*page, "budget_reassign_apply");

  struct Refusal {
    const char* target;
    const char* amount;
    const char* warning;
  };
  // Travel is the sole source, with 100.00 available, so 150 is too much and Travel as target is
  // the source itself. Text that is no number and an empty field get the same warning.
  const Refusal refusals[] = {
      {"Food", "150", "Reassignment amount cannot exceed source available amount."},
      {"Travel", "10", "Source and target categories must be different."},
      {"Food", "abc", "Enter a valid amount."},
      {"Food", "", "Enter a valid amount."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.amount);
    // Clearing the boxes first makes the comparison below show that this attempt raised exactly
    // one.
    boxes->boxes.clear();
    target->setCurrentIndex(target->findText(QLatin1String(r.target)));
    amount->setText(QLatin1String(r.amount));
    apply->click();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Budgets: ") + QString::fromUtf8(r.warning)});
    EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
    // A refusal must leave both sides of the move as they were.
    EXPECT_EQ(stored(travel, 3), "200.00");
    EXPECT_EQ(stored(food, 3), "100.00");
  }

  boxes->boxes.clear();
  target->setCurrentIndex(target->findText(QStringLiteral("Food")));
  // The move is taken from the assignment: Travel goes from 200 to 140 and Food from 100 to 160.
  // The spending does not change, so both end with 40.00 available.
  amount->setText(QStringLiteral("60"));
  apply->click();
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(stored(travel, 3), "140.00");
  EXPECT_EQ(stored(food, 3), "160.00");
  // The field is emptied after a move that succeeds, so a second click cannot repeat it.
  EXPECT_TRUE(amount->text().isEmpty());
  // The month read again.
  EXPECT_EQ(row_texts(*page, 0),
            (QStringList{"Food", "160.00", "120.00", "40.00", "Balance available"}));
  EXPECT_EQ(row_texts(*page, 2),
            (QStringList{"Travel", "140.00", "100.00", "40.00", "Balance available"}));
  // Food now has 40.00 left and joins the sources.
  EXPECT_EQ(entries(find<QComboBox>(*page, "budget_reassign_source")),
            (QStringList{"Food", "Travel"}));
  // The plan loaded, showing the moved month cells.
  EXPECT_EQ(page->state().loaded_budget_id, plan_id);
  QTableWidget* grid = table(*page, "budget_plan_table");
  // Column 0 holds the names, so a month's number is also its column, and March is 3.
  EXPECT_EQ(grid->item(row_of(grid, QStringLiteral("Food")), 3)->text(), QStringLiteral("160.00"));
  EXPECT_EQ(grid->item(row_of(grid, QStringLiteral("Travel")), 3)->text(),
            QStringLiteral("140.00"));
  // Loading the plan must not take the user out of tracking mode.
  EXPECT_EQ(find<QStackedWidget>(*page, "budget_content_stack")->currentWidget()->objectName(),
            QStringLiteral("budget_tracking_panel"));

  // Under decimal separator "," the amount 12,5 moves 12.50.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  // Food comes first among the sources now, so Travel has to be picked by name.
  auto* source = find<QComboBox>(*page, "budget_reassign_source");
  source->setCurrentIndex(source->findText(QStringLiteral("Travel")));
  target->setCurrentIndex(target->findText(QStringLiteral("Food")));
  amount->setText(QStringLiteral("12,5"));
  apply->click();
  EXPECT_TRUE(boxes->boxes.empty());
  // 140 - 12.50 = 127.50 and 160 + 12.50 = 172.50. The stored text keeps the point whatever
  // separator is set for input.
  EXPECT_EQ(stored(travel, 3), "127.50");
  EXPECT_EQ(stored(food, 3), "172.50");
}

TEST_F(BudgetTrackingPageTest, AMoveActsOnTheMonthTheTableShowsAndWaitsForAMonthPickedToBeRun) {
  // May gets the same assignments as March, so one pair of expected values serves for both months
  // in the loop below.
  db.budget.upsert_amount(plan_id, food, 2025, 5, "100");
  db.budget.upsert_amount(plan_id, travel, 2025, 5, "200");
  auto page = tracking_page();
  auto* month = find<QComboBox>(*page, "budget_tracking_month");
  auto* target = find<QComboBox>(*page, "budget_reassign_target");
  auto* amount = find<QLineEdit>(*page, "budget_reassign_amount");
  auto* apply = find<QPushButton>(*page, "budget_reassign_apply");
  // March on screen, May picked but not run: the table and what Travel has
  // left are March's, so nothing moves in either month.
  month->setCurrentIndex(month->findData(QVariant::fromValue<qlonglong>(5)));
  target->setCurrentIndex(target->findText(QStringLiteral("Food")));
  amount->setText(QStringLiteral("30"));
  apply->click();
  ASSERT_EQ(shown(), QStringList{QStringLiteral(
                         "Budgets: The month picked is not the month shown. Press 'Run' to "
                         "show it before reassigning.")});
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  for (const int m : {3, 5}) {
    EXPECT_EQ(stored(travel, m), "200.00") << m;
    EXPECT_EQ(stored(food, m), "100.00") << m;
  }
  EXPECT_EQ(row_texts(*page, 0), (QStringList{"Food", "100.00", "120.00", "-20.00", "Overspent"}));
  // The amount typed is kept after a refusal, so the user can press Run and try again.
  EXPECT_EQ(amount->text(), QStringLiteral("30"));

  // May run: the move is May's, and the table shows May again after it.
  boxes->boxes.clear();
  find<QPushButton>(*page, "budget_tracking_run")->click();
  auto* source = find<QComboBox>(*page, "budget_reassign_source");
  // Nothing was spent in May, so Food has money left too and Travel is not the only source.
  source->setCurrentIndex(source->findText(QStringLiteral("Travel")));
  target->setCurrentIndex(target->findText(QStringLiteral("Food")));
  amount->setText(QStringLiteral("30"));
  apply->click();
  EXPECT_TRUE(boxes->boxes.empty());
  // 200 - 30 = 170 for Travel and 100 + 30 = 130 for Food, in May alone.
  EXPECT_EQ(stored(travel, 5), "170.00");
  EXPECT_EQ(stored(food, 5), "130.00");
  EXPECT_EQ(stored(travel, 3), "200.00");
  EXPECT_EQ(stored(food, 3), "100.00");
  EXPECT_EQ(row_texts(*page, 0),
            (QStringList{"Food", "130.00", "0.00", "130.00", "Balance available"}));
  EXPECT_EQ(month->currentData().toLongLong(), 5);
}

// In April there is spending but no assignment. The rows must still appear, while the combos and
// the button leave nothing to move.
TEST_F(BudgetTrackingPageTest, SpendingWithoutAPlanOrCategoryIsShownButCannotBeMoved) {
  ledger.expense(usd, "30", "2025-04-02", "Food");
  // No category is given, and the table lists this expense as "Uncategorized".
  ledger.expense(usd, "15", "2025-04-03");
  auto page = make_page();
  // Index 3 is April. The page is built directly here because tracking_page() would load March.
  find<QComboBox>(*page, "budget_tracking_month")->setCurrentIndex(3);
  find<QPushButton>(*page, "budget_tracking")->click();
  EXPECT_EQ(find<QLabel>(*page, "budget_tracking_hint")->text(),
            QStringLiteral(
                "No monthly budget is assigned to expense categories in the selected period."));
  EXPECT_EQ(row_texts(*page, 0), (QStringList{"Food", "0.00", "30.00", "-30.00", "Overspent"}));
  EXPECT_EQ(row_texts(*page, 1),
            (QStringList{"Uncategorized", "0.00", "15.00", "-15.00", "Overspent"}));
  EXPECT_EQ(entries(find<QComboBox>(*page, "budget_reassign_source")), QStringList{});
  // Uncategorized spending has a row in the table but is no target, as there is no category to
  // assign the money to.
  EXPECT_EQ(entries(find<QComboBox>(*page, "budget_reassign_target")), QStringList{"Food"});
  EXPECT_EQ(find<QLabel>(*page, "budget_reassign_available")->text(),
            QStringLiteral("Available: 0.00"));
  EXPECT_FALSE(find<QPushButton>(*page, "budget_reassign_apply")->isEnabled());
  // The month is 0 - 45 = -45 overall, and the card must mark that shortfall with its own colour.
  // The case is ignored because the style sheet's spelling of the colour is not what is tested.
  EXPECT_EQ(find<CardWidget>(*page, "budget_tracking_available_card")
                ->value_label()
                ->styleSheet()
                .contains(QStringLiteral("#f48771"), Qt::CaseInsensitive),
            true);
}

// The page holds a month it read before the database was replaced. Applying a move must then write
// nothing and drop that month, even though the ids it holds still exist.
TEST_F(BudgetTrackingPageTest, AfterARestoreNoMoveIsWrittenThroughStaleIds) {
  auto page = tracking_page();
  const auto backup = db.backup.create(dir / "before.db");
  // This change after the backup makes the restore visible: 300 must go back to the 200.00 checked
  // below.
  db.budget.upsert_amount(plan_id, travel, 2025, 3, "300");
  db.backup.restore(backup);
  // The restored file holds the same ids; the page read them from the other.
  find<QLineEdit>(*page, "budget_reassign_amount")->setText(QStringLiteral("10"));
  find<QPushButton>(*page, "budget_reassign_apply")->click();
  // A move of 10 would have left 190.00 here.
  EXPECT_EQ(stored(travel, 3), "200.00");
  EXPECT_EQ(stored(food, 3), "100.00");
  EXPECT_FALSE(page->state().current_monthly_tracking);
}

}  // namespace
}  // namespace kelvo::ui

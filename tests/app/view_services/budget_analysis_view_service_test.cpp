/*
 * Exercises the comparison of actuals against a yearly budget and the month-by-month tracking of
 * its expense categories, down to the texts, colours and signals a user would see. The first group
 * calls free functions with hand-made values, without a database. The fixture tests seed
 * categories, one USD account and a 2025 budget, post transactions, then ask the service for a
 * view and compare it with literal strings. Tracking takes two steps: the service loads a month or
 * refuses it, and tracking_view turns the loaded month into texts using a context read from the
 * settings. Language and number settings live in the same database, so a test changes them between
 * calls and expects the next result to follow.
 */
#include "kelvo/app/view_services/budget_analysis_view_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelvo/core/money.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/io/xlsx_reader.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "support/test_values.hpp"

namespace kelvo::app::view_services {
namespace {

using core::Money;
using kelvo::test::m;

// Builds a context straight from its parts, so rules that depend only on language and number
// format can be checked without reading any settings.
PresentationContext in(const char* language, const core::NumberFormatConfig& format = {}) {
  return PresentationContext::make(language, format, "");
}

// Keeps the order of the view, so a single vector comparison checks both which lines exist and how
// they are sequenced.
std::vector<std::string> labels(const std::vector<ComparisonLine>& lines) {
  std::vector<std::string> out;
  for (const ComparisonLine& line : lines)
    out.push_back(line.label);
  return out;
}

// Returns a reference into the view, so the view has to outlive its use; a temporary view is fine
// only within the same full expression. A missing label is recorded as a failure without stopping
// the test, and the first line stands in for it, which means the view needs at least one line.
const ComparisonLine& line_named(const ComparisonView& view, const std::string& label) {
  for (const ComparisonLine& line : view.lines)
    if (line.label == label)
      return line;
  ADD_FAILURE() << "no line " << label;
  return view.lines.front();
}

// The same number reads differently by section: 200 over plan is positive for income and negative
// for expense. Balance follows the income direction.
TEST(BudgetComparisonRulesTest, TheVarianceSignalFollowsTheSectionAndIgnoresLessThanHalfACent) {
  struct Case {
    const char* section;
    const char* variance;
    const char* expected;
  };
  // The half cent is the boundary because the amount is rounded first: 0.004 becomes 0.00 and is
  // neutral, while 0.005 becomes 0.01 and takes a sign. Rounding goes away from zero on both
  // sides, so -0.005 counts as -0.01.
  const Case cases[] = {
      {"income", "200", "positive"},    {"income", "-200", "negative"},
      {"expense", "200", "negative"},   {"expense", "-200", "positive"},
      {"balance", "-50", "negative"},   {"balance", "50", "positive"},
      {"other", "50", "positive"},      {"income", "0", "neutral"},
      {"expense", "0.004", "neutral"},  {"expense", "-0.004", "neutral"},
      {"income", "0.005", "positive"},  {"expense", "0.005", "negative"},
      {"income", "-0.005", "negative"}, {"balance", "0.01", "positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.variance);
    EXPECT_EQ(comparison_signal(c.section, core::round_money(c.variance)), c.expected);
  }
}

// Matching is exact: a capital letter or a leading space is enough to miss, and the fallback is
// silent rather than an error.
TEST(BudgetComparisonRulesTest, UnknownGranularitiesAreQuarterly) {
  for (std::string_view known : BUDGET_GRANULARITIES)
    EXPECT_EQ(budget_granularity(known), known);
  for (const char* other : {"", "weekly", "Monthly", " annual"})
    EXPECT_EQ(budget_granularity(other), "quarterly") << other;
}

TEST(BudgetComparisonRulesTest, TheExportNameCarriesCodeYearAndGranularityValue) {
  db::BudgetRecord budget;
  budget.code = "Casa 2025";
  budget.year = 2025;
  struct Case {
    const char* language;
    const char* code;
    const char* granularity;
    const char* expected;
  };
  // Only the prefix is translated; the granularity stays in its English value, so the Spanish name
  // still ends in "semiannual". Spaces and both kinds of slash each become an underscore while
  // dots stay, and an empty granularity is written out as the quarterly fallback.
  const Case cases[] = {
      {"en", "Casa 2025", "monthly", "actual-vs-budget-Casa_2025-2025-monthly.xlsx"},
      {"es", "Casa 2025", "semiannual", "real-vs-ppto-Casa_2025-2025-semiannual.xlsx"},
      {"en", "plan", "", "actual-vs-budget-plan-2025-quarterly.xlsx"},
      // A code never sends the proposed file into another folder.
      {"en", "../a/b\\c", "annual", "actual-vs-budget-.._a_b_c-2025-annual.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    budget.code = c.code;
    EXPECT_EQ(comparison_export_name(in(c.language), budget, c.granularity), c.expected);
  }
}

TEST(BudgetTrackingRulesTest, TheAmountIsReadInTheUsersFormatToTheCent) {
  // The thousands separator comes first and the decimal separator second, so "1,250.5" in the
  // first format and "1.250,75" in the second are both grouped thousands.
  const core::NumberFormatConfig dot{",", "."};
  const core::NumberFormatConfig comma{".", ","};
  struct Case {
    const char* text;
    core::NumberFormatConfig format;
    std::optional<Money> expected;
  };
  // Surrounding blanks are dropped, a third decimal rounds half up (12.345 gives 12.35), and
  // trailing letters spoil the whole text instead of being cut off. A negative amount still parses
  // here, so a value coming back says nothing about whether a reassignment would accept it.
  const Case cases[] = {
      {"60", dot, m("60")},         {" 1,250.5 ", dot, m("1250.50")},
      {"12,5", comma, m("12.50")},  {"1.250,75", comma, m("1250.75")},
      {"12.345", dot, m("12.35")},  {"-5", dot, m("-5")},
      {"", dot, std::nullopt},      {"   ", dot, std::nullopt},
      {"abc", dot, std::nullopt},   {"12abc", dot, std::nullopt},
      {"1e999", dot, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_reassignment_amount(c.text, c.format), c.expected);
  }
}

// Common ground for the service tests: English texts, one income category, three plain expense
// categories and an empty USD budget for 2025. The ledger and the service are both built on the
// fixture's database, so whatever one writes the other sees.
class BudgetAnalysisViewServiceTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    db.setting.set("language", "en");
    salary = ledger.category("Salary", "income");
    food = ledger.category("Food");
    rent = ledger.category("Rent");
    travel = ledger.category("Travel");
    // Created with an extra flag set to true, unlike the other expense categories. The row test
    // expects the exact list of labels and this name is not among them, so its presence here
    // checks that it stays out.
    ledger.category("Piggy bank", "expense", std::nullopt, true);
    usd = ledger.account("Checking", "0", "bank", "USD");
    budget_id = db.budget.create("Casa 2025", 2025, "USD").id;
  }

  test::LedgerBuilder ledger{db};
  BudgetAnalysisViewService service{db};
  std::int64_t salary = 0;
  std::int64_t food = 0;
  std::int64_t rent = 0;
  std::int64_t travel = 0;
  std::int64_t usd = 0;
  std::int64_t budget_id = 0;
};

// The widths follow from one label column plus three columns for each period and three more for
// the year: monthly is 1 + 3 * 13 = 40, quarterly 1 + 3 * 5 = 16, annual 1 + 3 * 2 = 7. An unknown
// granularity gets the quarterly layout here as well.
TEST_F(BudgetAnalysisViewServiceTest, EachGranularityHasItsColumnsInBothLanguages) {
  struct Case {
    const char* language;
    const char* granularity;
    std::size_t columns;
    std::vector<std::string> first;
    std::vector<std::string> last;
  };
  const Case cases[] = {
      {"en",
       "quarterly",
       16,
       {"Category", "Q1 Actual", "Q1 Budget", "Q1 Var", "Q2 Actual"},
       {"Q4 Var", "Year Actual", "Year Budget", "Year Var"}},
      {"es",
       "quarterly",
       16,
       {"Categoría", "T1 Real", "T1 PPTO", "T1 Var"},
       {"T4 Var", "Año Real", "Año PPTO", "Año Var"}},
      {"en",
       "annual",
       7,
       {"Category", "Annual Actual", "Annual Budget", "Annual Var"},
       {"Year Var"}},
      {"es", "annual", 7, {"Categoría", "Anual Real", "Anual PPTO", "Anual Var"}, {"Año Var"}},
      {"en",
       "semiannual",
       10,
       {"Category", "H1 Actual"},
       {"H2 Var", "Year Actual", "Year Budget", "Year Var"}},
      {"es",
       "semiannual",
       10,
       {"Categoría", "S1 Real"},
       {"S2 Var", "Año Real", "Año PPTO", "Año Var"}},
      {"en",
       "monthly",
       40,
       {"Category", "Jan Actual", "Jan Budget"},
       {"Dec Var", "Year Actual", "Year Budget", "Year Var"}},
      {"es",
       "monthly",
       40,
       {"Categoría", "Ene Real"},
       {"Dic Var", "Año Real", "Año PPTO", "Año Var"}},
      {"en",
       "weekly",
       16,
       {"Category", "Q1 Actual"},
       {"Q4 Var", "Year Actual", "Year Budget", "Year Var"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.granularity);
    // The service is not rebuilt between cases, so the language has to be read again on each load.
    db.setting.set("language", c.language);
    const ComparisonView view = service.load_comparison(budget_id, c.granularity, "View");
    // Must be fatal: the iterator arithmetic below would run outside the vector if there were
    // fewer headers than expected.
    ASSERT_EQ(view.headers.size(), c.columns);
    EXPECT_EQ(
        std::vector<std::string>(view.headers.begin(), view.headers.begin() + std::ssize(c.first)),
        c.first);
    EXPECT_EQ(std::vector<std::string>(view.headers.end() - std::ssize(c.last), view.headers.end()),
              c.last);
    // Cells leave out the category label, hence one fewer than the headers. Section lines are bare
    // titles and carry no cells at all.
    for (const ComparisonLine& line : view.lines)
      EXPECT_EQ(line.cells.size(), line.kind == ComparisonLine::Kind::Section ? 0 : c.columns - 1)
          << line.label;
  }
}

TEST_F(BudgetAnalysisViewServiceTest, RowsAreSectionedAndOnlyVariancesCarryASignal) {
  // Three months of 1000 add up to the 3,000.00 plan that both categories show in the first
  // quarter.
  for (int month = 1; month <= 3; ++month) {
    db.budget.upsert_amount(budget_id, salary, 2025, month, "1000");
    db.budget.upsert_amount(budget_id, food, 2025, month, "1000");
  }
  ledger.income(usd, "1200", "2025-02-10", "Salary");
  ledger.expense(usd, "1200", "2025-02-11", "Food");
  ledger.expense(usd, "80", "2025-03-01");  // no category
  const ComparisonView view = service.load_comparison(budget_id, "quarterly", "Quarterly");

  EXPECT_EQ(
      labels(view.lines),
      (std::vector<std::string>{"Income", "Salary", "Income subtotal", "Expenses", "Food", "Rent",
                                "Travel", "Uncategorized", "Expense subtotal", "Balance"}));
  // T1 of each: actual, plan, variance.
  const auto t1 = [&](const char* label) {
    const ComparisonLine& line = line_named(view, label);
    return std::vector<std::string>{line.cells[0].text, line.cells[1].text, line.cells[2].text,
                                    line.cells[2].signal};
  };
  using Texts = std::vector<std::string>;
  // Salary and Food have identical figures, 1200 - 3000 = -1800, yet opposite signals, since
  // falling short is bad for income and good for spending.
  EXPECT_EQ(t1("Salary"), (Texts{"1,200.00", "3,000.00", "-1,800.00", "negative"}));
  EXPECT_EQ(t1("Food"), (Texts{"1,200.00", "3,000.00", "-1,800.00", "positive"}));
  // Spending without a category still counts: it gets its own line, enters the subtotal (1200 + 80
  // = 1280) and so pulls the balance to 1200 - 1280 = -80.
  EXPECT_EQ(t1("Uncategorized"), (Texts{"80.00", "0.00", "80.00", "negative"}));
  // A category with neither plan nor movement keeps its line in the comparison, and its zero
  // variance is marked "neutral" instead of being left blank.
  EXPECT_EQ(t1("Rent"), (Texts{"0.00", "0.00", "0.00", "neutral"}));
  EXPECT_EQ(t1("Expense subtotal"), (Texts{"1,280.00", "3,000.00", "-1,720.00", "positive"}));
  EXPECT_EQ(t1("Balance"), (Texts{"-80.00", "0.00", "-80.00", "negative"}));
  // Cells come in threes, so index 2, 5, 8 and so on is a variance. Each of those must have a
  // signal and the actual and budget cells must have none.
  for (const ComparisonLine& line : view.lines)
    for (std::size_t i = 0; i < line.cells.size(); ++i)
      EXPECT_EQ(line.cells[i].signal.empty(), i % 3 != 2) << line.label << " " << i;
  // The year columns repeat the whole year.
  const ComparisonLine& salary_line = line_named(view, "Salary");
  // Four quarters of three cells fill indexes 0 to 11, so 12 is the year's actual, 13 its budget
  // and 14 its variance.
  EXPECT_EQ(salary_line.cells[12].text, "1,200.00");
  EXPECT_EQ(salary_line.cells[14].text, "-1,800.00");

  db.setting.set("language", "es");
  EXPECT_EQ(
      line_named(service.load_comparison(budget_id, "quarterly", "Trimestral"), "Sin Categoria")
          .cells[0]
          .text,
      "80.00");
}

TEST_F(BudgetAnalysisViewServiceTest, TheHintNamesTheViewAndTheExcludedTransactions) {
  // The third argument appears in the hint as given, and with nothing excluded the sentence about
  // currencies is absent.
  EXPECT_EQ(service.load_comparison(budget_id, "monthly", "Monthly").hint,
            "Variance = Actual - Budget for income and expenses. Current view: Monthly.");
  const std::int64_t euros = ledger.account("Euros", "0", "bank", "EUR");
  // The dates fall in three different quarters, so a count of 3 shows that the exclusions cover
  // the whole year.
  for (const char* date : {"2025-01-05", "2025-04-05", "2025-09-05"})
    ledger.expense(euros, "10", date, "Food");
  EXPECT_EQ(service.load_comparison(budget_id, "annual", "Annual").hint,
            "Variance = Actual - Budget for income and expenses. Current view: Annual. 3 "
            "transactions were excluded because their currency does not match the budget "
            "currency.");
  db.setting.set("language", "es");
  EXPECT_EQ(service.load_comparison(budget_id, "annual", "Anual").hint,
            "Variación = Real - PPTO para ingresos y gastos. Vista actual: Anual. Se excluyeron 3 "
            "transacciones porque su moneda no coincide con la moneda del presupuesto.");
}

TEST_F(BudgetAnalysisViewServiceTest, TheExportWritesAWorkbookOrSaysWhyNot) {
  db.budget.upsert_amount(budget_id, food, 2025, 1, "100");
  const std::filesystem::path path = dir / "comparison.xlsx";
  const ExportOutcome written = service.export_comparison(path, budget_id, "monthly");
  ASSERT_TRUE(written.written) << written.message;
  EXPECT_EQ(written.title, "Export completed");
  io::XlsxWorkbook workbook(path);
  ASSERT_FALSE(workbook.sheet_names().empty());
  io::XlsxSheet sheet = workbook.sheet(workbook.active_sheet_index());
  std::size_t food_rows = 0;
  // Each matching cell adds one, so a total of exactly 1 rules out both a missing category and a
  // repeated one in the active sheet.
  while (auto row = sheet.next_row())
    for (const io::XlsxCell& cell : *row)
      food_rows += cell.kind == io::XlsxCell::Kind::Text && cell.text == "Food";
  EXPECT_EQ(food_rows, 1U);
  EXPECT_TRUE(written.message.ends_with(" comparison row(s) were exported to:\n" + path.string()))
      << written.message;

  // A folder that cannot be made: a file holds its name.
  std::ofstream(dir / "taken") << "x";
  const std::filesystem::path nowhere = dir / "taken" / "comparison.xlsx";
  const ExportOutcome failed = service.export_comparison(nowhere, budget_id, "monthly");
  EXPECT_FALSE(failed.written);
  EXPECT_EQ(failed.title, "Export error");
  EXPECT_TRUE(failed.message.starts_with("Could not export the Excel file:\n")) << failed.message;
  // The fixed prefix alone is not enough; some reason has to follow it.
  EXPECT_GT(failed.message.size(), std::string("Could not export the Excel file:\n").size());
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// A month with one category overdrawn, one spent exactly and one half spent.
class BudgetTrackingTest : public BudgetAnalysisViewServiceTest {
 protected:
  // The base set-up has to run first, because it creates the budget and category ids used here.
  // Plan less spending gives Food 100 - 120 = -20, Rent 50 - 50 = 0 and Travel 200 - 100 = 100.
  void SetUp() override {
    BudgetAnalysisViewServiceTest::SetUp();
    db.budget.upsert_amount(budget_id, food, 2025, 3, "100");
    db.budget.upsert_amount(budget_id, rent, 2025, 3, "50");
    db.budget.upsert_amount(budget_id, travel, 2025, 3, "200");
    ledger.expense(usd, "120", "2025-03-04", "Food");
    ledger.expense(usd, "50", "2025-03-05", "Rent");
    ledger.expense(usd, "100", "2025-03-06", "Travel");
  }
  // Loads the month and reads the settings afresh on every call, so a reassignment or a change of
  // language made just before is visible in the result.
  TrackingView march() {
    const TrackingLoad load = service.load_tracking(budget_id, 2025, 3);
    EXPECT_TRUE(load.tracking) << load.refusal;
    return tracking_view(*load.tracking, PresentationContext::from_db(db));
  }
  // Reads the March plan back from the database rather than from a view, so a refused reassignment
  // can be shown to have written nothing. Months are indexed from zero, hence 2 for March. The
  // text keeps a decimal point whatever separators the user has chosen, and an absent row yields a
  // word that no amount can equal.
  std::string stored(std::int64_t category_id) {
    for (const auto& row : db.budget.get_matrix(budget_id).rows)
      if (row.category_id == category_id)
        return row.months[2].to_string();
    return "missing";
  }
};

TEST_F(BudgetTrackingTest, StatusesCardsAndTheCategoriesThatMayGiveOrTake) {
  const TrackingView view = march();
  ASSERT_EQ(view.lines.size(), 3U);
  struct Expected {
    const char* name;
    const char* available;
    const char* status;
    const char* color;
  };
  const Expected expected[] = {
      {"Food", "-20.00", "Overspent", "#E06C75"},
      {"Rent", "0.00", "Spent exactly", "#D6DEE8"},
      {"Travel", "100.00", "Balance available", "#4EC9B0"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(view.lines[i].name, expected[i].name);
    EXPECT_EQ(view.lines[i].available, expected[i].available);
    EXPECT_EQ(view.lines[i].status.label, expected[i].status);
    EXPECT_EQ(view.lines[i].status.color, expected[i].color);
  }
  // Only a category with something left may give, so Travel stands alone, while any of the three
  // may receive, including the overspent one.
  EXPECT_EQ(view.sources, (std::vector<ReassignEntry>{{"Travel", travel}}));
  EXPECT_EQ(view.targets,
            (std::vector<ReassignEntry>{{"Food", food}, {"Rent", rent}, {"Travel", travel}}));
  EXPECT_TRUE(view.can_reassign);
  // The cards are sums over the three lines: 100 + 50 + 200 assigned, 120 + 50 + 100 executed, and
  // 80 as the difference.
  EXPECT_EQ(view.assigned_card, "USD 350.00");
  EXPECT_EQ(view.executed_card, "USD 270.00");
  EXPECT_EQ(view.available_card, "USD 80.00");
  EXPECT_EQ(view.available_color, "#4EC9B0");
  EXPECT_EQ(view.hint, "");

  const TrackingLoad load = service.load_tracking(budget_id, 2025, 3);
  const PresentationContext context = PresentationContext::from_db(db);
  EXPECT_EQ(reassign_available_text(context, *load.tracking, travel), "Available: USD 100.00");
  EXPECT_EQ(reassign_available_text(context, *load.tracking, food), "Available: USD -20.00");
  // Salary is an income category and has no line in the tracked month, so it reads the same as no
  // selection: a bare zero without the currency code.
  EXPECT_EQ(reassign_available_text(context, *load.tracking, salary), "Available: 0.00");
  EXPECT_EQ(reassign_available_text(context, *load.tracking, std::nullopt), "Available: 0.00");
}

TEST_F(BudgetTrackingTest, TheMonthsTextsAreInTheChosenLanguage) {
  // In Spanish, word for word the texts the page has always shown.
  struct Case {
    const char* language;
    std::vector<std::string> statuses;
    const char* available;
    const char* nothing_available;
  };
  const Case cases[] = {
      {"en",
       {"Overspent", "Spent exactly", "Balance available"},
       "Available: USD 100.00",
       "Available: 0.00"},
      {"es",
       {"Sobregiro", "Ejecutado exacto", "Saldo disponible"},
       "Disponible: USD 100.00",
       "Disponible: 0.00"},
  };
  // Loaded once, before any language is chosen. Statuses are worded only when the view is built,
  // so the same data serves both languages, and the amounts keep their format in each.
  const TrackingLoad load = service.load_tracking(budget_id, 2025, 3);
  ASSERT_TRUE(load.tracking);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    db.setting.set("language", c.language);
    const PresentationContext context = PresentationContext::from_db(db);
    std::vector<std::string> statuses;
    for (const TrackingLine& line : tracking_view(*load.tracking, context).lines)
      statuses.push_back(line.status.label);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(reassign_available_text(context, *load.tracking, travel), c.available);
    EXPECT_EQ(reassign_available_text(context, *load.tracking, std::nullopt), c.nothing_available);
  }
}

TEST_F(BudgetTrackingTest, TheHintNotesAMissingOrPartialPlanAndExcludedSpending) {
  // April: spending only, part of it without a category, one in euros.
  ledger.expense(usd, "30", "2025-04-02", "Food");
  ledger.expense(usd, "15", "2025-04-03");
  ledger.expense(ledger.account("Euros", "0", "bank", "EUR"), "9", "2025-04-04", "Food");
  TrackingLoad load = service.load_tracking(budget_id, 2025, 4);
  ASSERT_TRUE(load.tracking);
  TrackingView view = tracking_view(*load.tracking, PresentationContext::from_db(db));
  // Both notes can apply at once and are then joined, the plan first and the exclusions after it.
  // The euro expense is counted here but adds nothing to the figures.
  EXPECT_EQ(view.hint,
            "No monthly budget is assigned to expense categories in the selected period.  1 "
            "transactions were excluded because their currency does not match the budget "
            "currency.");
  ASSERT_EQ(view.lines.size(), 2U);
  EXPECT_EQ(view.lines[1].name, "Uncategorized");
  for (const TrackingLine& line : view.lines)
    EXPECT_EQ(line.status.label, "Overspent") << line.name;
  // With no plan there is nothing left to give, so reassignment is off even though Food could
  // receive. The uncategorized line is shown but is not offered as a target, unlike Food.
  EXPECT_TRUE(view.sources.empty());
  EXPECT_EQ(view.targets, (std::vector<ReassignEntry>{{"Food", food}}));
  EXPECT_FALSE(view.can_reassign);
  // Food's 30 and the uncategorized 15 against a plan of zero. The card's colour for a negative
  // total differs from the one used for an overspent line.
  EXPECT_EQ(view.available_card, "USD -45.00");
  EXPECT_EQ(view.available_color, "#F48771");

  // March plus one unplanned category: the plan is partial.
  const std::int64_t gifts = ledger.category("Gifts");
  ledger.expense(usd, "5", "2025-03-09", "Gifts");
  view = march();
  EXPECT_EQ(view.hint,
            "The monthly budget is incomplete. Categories with an assignment or spending are "
            "shown.");
  db.setting.set("language", "es");
  EXPECT_EQ(march().hint,
            "El presupuesto mensual está incompleto. Se muestran categorías con asignación y/o "
            "ejecución.");
  // An unplanned category may still receive money, which is how its gap can be covered.
  EXPECT_TRUE(std::find(view.targets.begin(), view.targets.end(), ReassignEntry{"Gifts", gifts}) !=
              view.targets.end());
}

// The month is refused by leaving the tracking empty and giving a reason, not by throwing. An
// unknown budget id also yields no tracking.
TEST_F(BudgetTrackingTest, AnotherYearIsRefusedInTheFacadesWords) {
  const TrackingLoad load = service.load_tracking(budget_id, 2024, 3);
  EXPECT_FALSE(load.tracking);
  EXPECT_EQ(load.refusal, "Monthly budget tracking is only available for budget year 2025.");
  EXPECT_FALSE(service.load_tracking(budget_id + 99, 2025, 3).tracking);
}

TEST_F(BudgetTrackingTest, AReassignmentMovesTheAmountOrLeavesStorageAlone) {
  struct Case {
    const char* name;
    std::int64_t source;
    std::int64_t target;
    const char* amount;
    const char* decimal;
    const char* warning;
  };
  // The limit is what is left, not what was planned: 150 is under Travel's plan of 200 but over
  // the 100 still available. The other amounts are chosen so that a single rule is broken, for
  // example 10 would fit if the two categories differed.
  const Case refused[] = {
      {"more than is left", travel, food, "150", ".",
       "Reassignment amount cannot exceed source available amount."},
      {"the same category", travel, travel, "10", ".",
       "Source and target categories must be different."},
      {"nothing", travel, food, "0", ".", "Reassignment amount must be greater than zero."},
      {"unreadable", travel, food, "abc", ".", "Enter a valid amount."},
      {"empty", travel, food, "", ".", "Enter a valid amount."},
      // Not a number in the user's separators: never read as 125.
      {"the other decimal separator", travel, food, "12,5", ".", "Enter a valid amount."},
      {"an exponent", travel, food, "1e1", ".", "Enter a valid amount."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    db.setting.set("number_decimal_separator", c.decimal);
    const ReassignOutcome outcome =
        service.reassign(budget_id, 2025, 3, c.source, c.target, c.amount);
    EXPECT_FALSE(outcome.applied);
    EXPECT_EQ(outcome.warning, c.warning);
    // Checked after each refusal, so a write to either side is caught at the case that caused it.
    EXPECT_EQ(stored(travel), "200.00");
    EXPECT_EQ(stored(food), "100.00");
  }

  // The plan moves and the spending stays: Travel goes 200 - 60 = 140 and Food 100 + 60 = 160.
  // Availability then becomes 140 - 100 = 40 and 160 - 120 = 40, which also lifts Food out of its
  // overspent status.
  EXPECT_TRUE(service.reassign(budget_id, 2025, 3, travel, food, "60").applied);
  EXPECT_EQ(stored(travel), "140.00");
  EXPECT_EQ(stored(food), "160.00");
  const TrackingView view = march();
  EXPECT_EQ(view.lines[0].available, "40.00");
  EXPECT_EQ(view.lines[0].status.label, "Balance available");
  EXPECT_EQ(view.lines[2].available, "40.00");

  // Both separators are swapped together so that they stay distinct. The "12,5" refused above is
  // now read as 12.50, taking Travel from 140 to 127.50 and Food from 160 to 172.50.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  EXPECT_TRUE(service.reassign(budget_id, 2025, 3, travel, food, "12,5").applied);
  EXPECT_EQ(stored(travel), "127.50");
  EXPECT_EQ(stored(food), "172.50");
}

}  // namespace
}  // namespace kelvo::app::view_services

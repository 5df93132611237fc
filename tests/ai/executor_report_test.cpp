/*
 * Checks how a report request becomes dates, filters, totals, a reply and a data payload. The
 * small tools for periods, money and filter names are tested alone first, then whole reports run
 * through the executor on ledgers built row by row, with the clock held at 15 March 2024 so that
 * relative periods have known ends. One fixture recomputes the expected payload in memory and
 * compares it with the executor's over a mixed ledger. The last test covers the replies that
 * compute no report, for unknown requests and for analysis.
 */
#include "kelvo/ai/executor_report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ai/executor_fixture.hpp"
#include "kelvo/ai/executor.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"

namespace kelvo::ai {
namespace {

using namespace std::chrono;

// Noon of 15 March 2024, so the local date is that day in any time zone
// within twelve hours of UTC.
const system_clock::time_point MID_MARCH = sys_days{2024y / March / 15} + 12h;

TEST(PeriodRange, Presets) {
  struct Case {
    Json period;
    PeriodRange expected;
  };
  const year_month_day today{2024y / March / 15};
  // A missing, empty or unknown preset becomes this_month, and the result carries that name
  // instead of the one asked. The last_2, last_3 and last_6 presets go back 60, 90 and 180 days,
  // not calendar months: 90 days before 15 March 2024 is 16 December 2023. Last month runs to 29
  // February because 2024 is a leap year. An absent date means that end is open, as at the start
  // of all_time.
  const Case cases[] = {
      {nullptr, {"2024-03-01", "2024-03-15", "this_month"}},
      {Json::object(), {"2024-03-01", "2024-03-15", "this_month"}},
      {{{"preset", ""}}, {"2024-03-01", "2024-03-15", "this_month"}},
      {{{"preset", "next_decade"}}, {"2024-03-01", "2024-03-15", "this_month"}},
      {{{"preset", "this_month"}}, {"2024-03-01", "2024-03-15", "this_month"}},
      {{{"preset", "last_month"}}, {"2024-02-01", "2024-02-29", "last_month"}},
      {{{"preset", "last_week"}}, {"2024-03-08", "2024-03-15", "last_week"}},
      {{{"preset", "last_2_months"}}, {"2024-01-15", "2024-03-15", "last_2_months"}},
      {{{"preset", "last_3_months"}}, {"2023-12-16", "2024-03-15", "last_3_months"}},
      {{{"preset", "last_6_months"}}, {"2023-09-17", "2024-03-15", "last_6_months"}},
      {{{"preset", "this_year"}}, {"2024-01-01", "2024-03-15", "this_year"}},
      {{{"preset", "all_time"}}, {std::nullopt, "2024-03-15", "all_time"}},
      {{{"preset", "custom"}, {"from", "2023-05-01"}, {"to", "2023-05-31"}},
       {"2023-05-01", "2023-05-31", "custom"}},
      {{{"preset", "custom"}, {"from", nullptr}, {"to", nullptr}},
       {std::nullopt, std::nullopt, "custom"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExecutorSummaryTools::period_range(c.period, today), c.expected) << c.period.dump();

  // January: the previous month is December of the year before.
  EXPECT_EQ(ExecutorSummaryTools::period_range({{"preset", "last_month"}}, 2025y / January / 10),
            (PeriodRange{"2024-12-01", "2024-12-31", "last_month"}));

  // Without a day the program's clock gives today.
  const core::ScopedClock clock(MID_MARCH);
  // Called through the report builder and without a day, so this also checks that it gives the
  // same result as the summary tools do.
  EXPECT_EQ(ExecutorReportBuilder::period_range(nullptr),
            (PeriodRange{"2024-03-01", "2024-03-15", "this_month"}));
}

TEST(FormatMoney, GroupsThousandsWithTwoDecimals) {
  // Amounts arrive as text, whole numbers, floating-point numbers or nothing at all. Null and
  // blank text count as zero, digits past the cents are rounded (0.005 becomes 0.01), and the sign
  // stays outside the grouping.
  const std::pair<core::MoneyLike, const char*> cases[] = {
      {"1234.5", "1,234.50"},
      {-50, "-50.00"},
      {std::nullopt, "0.00"},
      {"  ", "0.00"},
      {"999", "999.00"},
      {"1000", "1,000.00"},
      {"-1234567.891", "-1,234,567.89"},
      {0.005, "0.01"},
      {"123456789012.34", "123,456,789,012.34"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(ExecutorSummaryTools::format_money(value), expected) << expected;
}

TEST(FilterNames, ListsTextsAndNull) {
  // A filter may be null, a single text or a list, and callers get a list of texts in each case;
  // the number 5 becomes "5".
  EXPECT_EQ(filter_names(nullptr), std::vector<std::string>{});
  EXPECT_EQ(filter_names("food"), std::vector<std::string>{"food"});
  EXPECT_EQ(filter_names(Json::array({"a", 5})), (std::vector<std::string>{"a", "5"}));
}

// Runs reports on an English ledger at a fixed date. Records go through the validator first, so
// periods and filters have the shape the executor meets in use.
class ReportTest : public test::ExecutorTest {
 protected:
  void SetUp() override { seed("en"); }

  static Json report(const std::string& type, const Json& period, const Json& filters = nullptr) {
    return validated(
        {{"action", "report"}, {"report_type", type}, {"period", period}, {"filters", filters}});
  }
  static Json this_month() {
    return {{"preset", "this_month"}, {"from", nullptr}, {"to", nullptr}};
  }

  // Passes no reading of a sentence, so the filters come from the record alone; the test about a
  // typed question calls the executor itself.
  ActionResult run(const Json& record) { return Executor(db).execute(record); }

  // As a member it is in place before SetUp and lasts as long as the fixture, so "this month" is 1
  // to 15 March 2024 for the whole test.
  core::ScopedClock clock{MID_MARCH};
};

TEST_F(ReportTest, EmptyLedger) {
  const ActionResult result = run(report("summary", this_month()));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "report");
  // With nothing stored the figures are zeros rather than missing, and the accounts heading stays
  // although no line follows it.
  EXPECT_EQ(result.message,
            "Report (summary) - period: this month\n"
            "  Covers: 2024-03-01 to 2024-03-15, all accounts\n"
            "  Income: 0.00\n"
            "  Expense: 0.00\n"
            "  Savings: 0.00\n"
            "  Net: 0.00\n"
            "  Transactions matched: 0\n"
            "\n"
            "Accounts:");
  const Json& data = result.data;
  // The keys are compared as a list, so their order is part of what is checked. There is no
  // "summary_by_currency" here; that entry appears when the figures span several currencies.
  std::vector<std::string> keys;
  for (const auto& item : data.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"report_type", "period", "filters", "summary",
                                            "accounts", "recent_transactions", "transactions"}));
  // The null dates of the request come back filled in with the range that was used.
  EXPECT_EQ(data.at("period"),
            (Json{{"preset", "this_month"}, {"from", "2024-03-01"}, {"to", "2024-03-15"}}));
  // The request had null filters; the payload gives an empty object, so a reader can look up keys
  // without testing for null.
  EXPECT_EQ(data.at("filters"), Json::object());
  EXPECT_EQ(data.at("summary"),
            (Json{{"total_income", 0.0}, {"total_expenses", 0.0}, {"savings", 0.0}, {"net", 0.0}}));
  EXPECT_TRUE(data.at("accounts").empty());
  EXPECT_TRUE(data.at("transactions").empty());
}

TEST_F(ReportTest, TotalsTypesAccountsAndPeriod) {
  db.setting.set("language", "es");
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t cash = account("Cash", "cash");
  const std::int64_t card = account("Visa", "credit");
  // Amounts are given in cents, so 200000 is 2,000.00.
  db.atomic([&] {
    insert_transaction_row(main, "income", 200000, "2024-03-01", "Salary and Compensation");
    insert_transaction_row(main, "expense", 12050, "2024-03-02", "Food");
    insert_transaction_row(cash, "expense", 3000, "2024-03-10", "Food");
    insert_transaction_row(main, "expense", 50000, "2024-03-11", "Savings");  // a savings category
    insert_transaction_row(card, "expense", 999, "2024-03-12", "Food");
    insert_transaction_row(main, "expense", 7000, "2024-03-12", "", std::nullopt, 1);  // transfer
    insert_transaction_row(main, "expense", 4000, "2024-02-20", "Food");               // last month
  });
  // Inserting rows this way does not move balances, which is why Cash and Visa are listed at 0.00
  // below although they have expenses. Main's balance is set by hand to have a figure to
  // recognise.
  db.account.update_balance(main, "1234.56");

  ActionResult result = run(report("summary", this_month()));
  // Expenses are 120.50 + 30.00 + 9.99 = 160.49. The 500.00 in a savings category is shown apart
  // and is not taken from the net, which is 2,000.00 - 160.49 = 1,839.51. The transfer is left out
  // of the totals but still counts among the 6 matched rows; the February row is outside the
  // period.
  EXPECT_EQ(result.message,
            "Reporte (resumen) - periodo: este mes\n"
            "  Abarca: 2024-03-01 a 2024-03-15, todas las cuentas\n"
            "  Ingresos: 2,000.00\n"
            "  Gastos: 160.49\n"
            "  Ahorro: 500.00\n"
            "  Balance: 1,839.51\n"
            "  Transacciones encontradas: 6\n"
            "\n"
            "Cuentas:\n"
            "  Cash: 0.00\n"
            "  Main: 1,234.56\n"
            "  Visa: 0.00");

  result = run(report("expenses", this_month()));
  // Five, not four: the type filter keeps the transfer and the savings row, since both are stored
  // as expenses.
  EXPECT_EQ(result.data.at("transactions").size(), 5u);
  for (const Json& row : result.data.at("transactions"))
    EXPECT_EQ(row.at("type"), "expense");

  result =
      run(report("incomes", {{"preset", "custom"}, {"from", "2024-02-01"}, {"to", "2024-02-29"}}));
  // February holds one row, an expense, so a report on incomes is empty while the balance report
  // after it, which has no type filter, lists that row.
  EXPECT_TRUE(result.data.at("transactions").empty());
  result = run(report("balance", {{"preset", "last_month"}, {"from", nullptr}, {"to", nullptr}}));
  EXPECT_EQ(result.data.at("transactions").size(), 1u);

  // One unknown account: no account filter at all.
  result = run(report("summary", this_month(), {{"accounts", {"Nowhere"}}}));
  EXPECT_EQ(result.data.at("transactions").size(), 6u);
  // One known account: the listing's filter.
  result = run(report("summary", this_month(), {{"accounts", {"cash", "Nowhere"}}}));
  EXPECT_EQ(result.data.at("transactions").size(), 1u);
  // Two known accounts: rows of both.
  result = run(report("summary", this_month(), {{"accounts", {"Cash", "Visa", "visa"}}}));
  // "Visa" and "visa" are one account, so it is neither counted nor named twice. The expenses are
  // 30.00 + 9.99 = 39.99.
  EXPECT_EQ(result.data.at("transactions").size(), 2u);
  EXPECT_DOUBLE_EQ(result.data.at("summary").at("total_expenses").get<double>(), 39.99);
  EXPECT_NE(result.message.find("  Abarca: 2024-03-01 a 2024-03-15, cuentas Cash, Visa\n"),
            std::string::npos)
      << result.message;

  // The question as typed names the account the record does not.
  result = Executor(db).execute(report("expenses", this_month()),
                                reading_of("cuanto gasté con la visa"));
  // The record carries no filters; the reading of the question supplies the Visa account, which
  // leaves one expense.
  EXPECT_EQ(result.data.at("transactions").size(), 1u);
  EXPECT_NE(result.message.find("cuentas Visa\n"), std::string::npos) << result.message;
  result = run(report("summary", {{"preset", "all_time"}, {"from", nullptr}, {"to", nullptr}}));
  EXPECT_NE(result.message.find("  Abarca: el primer registro a 2024-03-15, todas las cuentas\n"),
            std::string::npos)
      << result.message;
}

// A book of several currencies: each figure is each currency's own, never
// their sum, and every balance carries its account's currency.
TEST_F(ReportTest, FiguresOfSeveralCurrenciesAreGivenPerCurrency) {
  const std::int64_t main = account("Main", "bank", true);
  // The lower-case currency code is reported as MXN. The opening balance of 250 is what the
  // accounts list shows, because the inserted rows leave balances alone.
  const std::int64_t pesos =
      db.account.create({.name = "Pesos", .opening_balance = "250", .currency = "mxn"}).id;
  db.atomic([&] {
    insert_transaction_row(main, "income", 309935, "2024-03-01", "Salary");
    insert_transaction_row(pesos, "income", 2141273, "2024-03-02", "Salary");
    insert_transaction_row(pesos, "expense", 4500, "2024-03-03", "Food");
    insert_transaction_row(main, "expense", 1000, "2024-02-03", "Food");  // last month
  });
  const ActionResult result = run(report("summary", this_month()));
  // Each figure lists the currencies in the same order, MXN before USD, with 0.00 for a currency
  // that has nothing to show. The peso net is 21,412.73 - 45.00 = 21,367.73. The dollar expense is
  // dated in February, so it adds neither to the figures nor to the 3 matched rows.
  EXPECT_EQ(result.message,
            "Report (summary) - period: this month\n"
            "  Covers: 2024-03-01 to 2024-03-15, all accounts\n"
            "  Income: MXN 21,412.73 \u00B7 USD 3,099.35\n"
            "  Expense: MXN 45.00 \u00B7 USD 0.00\n"
            "  Savings: MXN 0.00 \u00B7 USD 0.00\n"
            "  Net: MXN 21,367.73 \u00B7 USD 3,099.35\n"
            "  Transactions matched: 3\n"
            "\n"
            "Accounts:\n"
            "  Main: USD 0.00\n"
            "  Pesos: MXN 250.00");
  // The data gives each currency's figures beside their sum, for the pages
  // that show the summary.
  EXPECT_EQ(result.data.at("summary_by_currency"),
            Json::parse(R"([{"currency": "MXN", "total_income": 21412.73, "total_expenses": 45.0,
                             "savings": 0.0, "net": 21367.73},
                            {"currency": "USD", "total_income": 3099.35, "total_expenses": 0.0,
                             "savings": 0.0, "net": 3099.35}])"));
  // One account: one currency, as before.
  const ActionResult one = run(report("summary", this_month(), {{"accounts", {"Pesos"}}}));
  // With the filter on Pesos the dollar part disappears from the line, yet the amount keeps its
  // currency code.
  EXPECT_NE(one.message.find("  Income: MXN 21,412.73\n"), std::string::npos) << one.message;
}

// A deleted account's rows stay in its currency: the reply gives them apart
// from the dollars of the account left, as SQL sums them by the currency
// each row was entered in.
TEST_F(ReportTest, ADeletedAccountsRowsKeepTheirCurrency) {
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t pesos = db.account.create({.name = "Pesos", .currency = "MXN"}).id;
  db.atomic([&] {
    insert_transaction_row(main, "income", 309935, "2024-03-01", "Salary");
    insert_transaction_row(pesos, "income", 2141273, "2024-03-02", "Salary");
    insert_transaction_row(pesos, "expense", 4500, "2024-03-03", "Food");
  });
  // Removed after its rows are stored, so the report has to take their currency from the rows; the
  // account that held them can no longer supply it.
  db.account.remove(pesos);
  const ActionResult result = run(report("summary", this_month()));
  EXPECT_NE(result.message.find("MXN 21,412.73 \u00B7 USD 3,099.35"), std::string::npos)
      << result.message;
  EXPECT_NE(result.message.find("Expense: MXN 45.00 \u00B7 USD 0.00\n"), std::string::npos)
      << result.message;
  // The same figures as with the account still in place: deleting it must neither drop its rows
  // nor turn pesos into dollars.
  EXPECT_EQ(result.data.at("summary_by_currency"),
            Json::parse(R"([{"currency": "MXN", "total_income": 21412.73, "total_expenses": 45.0,
                             "savings": 0.0, "net": 21367.73},
                            {"currency": "USD", "total_income": 3099.35, "total_expenses": 0.0,
                             "savings": 0.0, "net": 3099.35}])"));
}

TEST_F(ReportTest, CategoryFiltersFindTheStoredCategory) {
  const std::int64_t main = account("Main", "bank", true);
  db.atomic([&] {
    insert_transaction_row(main, "expense", 1000, "2024-03-02", "Food");
    insert_transaction_row(main, "expense", 2000, "2024-03-03", "Transport");
    insert_transaction_row(main, "expense", 4000, "2024-03-04", "Health");
  });
  // The parser's "food" finds the ledger's "Food", as a recording would;
  // "fod" finds nothing.
  ActionResult result = run(report("summary", this_month(), {{"categories", {"food"}}}));
  // The three rows are 10.00, 20.00 and 40.00 in different categories, so the expense total tells
  // which of them a filter let through.
  EXPECT_EQ(result.data.at("transactions").size(), 1u);
  EXPECT_NE(result.message.find("  Expense: 10.00\n"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("\n  Categories: Food and its subcategories\n"), std::string::npos)
      << result.message;
  // A name that finds no category filters nothing, and the reply says so
  // before the figures.
  result = run(report("summary", this_month(), {{"categories", {"fod"}}}));
  // An unknown category widens the report to all three rows instead of emptying it, which is why
  // the reply has to say that the name was ignored.
  EXPECT_EQ(result.data.at("transactions").size(), 3u);
  EXPECT_NE(result.message.find("\n  I found no category \"fod\" among yours, so it filters "
                                "nothing: the figures below are for every category.\n  Covers:"),
            std::string::npos)
      << result.message;
  // No category was applied, so the line that names applied categories must be absent.
  EXPECT_EQ(result.message.find("Categories:"), std::string::npos) << result.message;

  // A bare text is accepted where a list is usual.
  result = run(report("summary", this_month(), {{"categories", "Food"}}));
  EXPECT_EQ(result.data.at("transactions").size(), 1u);
  result = run(report("summary", this_month(), {{"categories", {"Food", "Health", "food"}}}));
  // "Food" and "food" lead to the same category and its row counts once: 10.00 + 40.00 = 50.00.
  EXPECT_EQ(result.data.at("transactions").size(), 2u);
  EXPECT_NE(result.message.find("  Expense: 50.00\n"), std::string::npos);
  EXPECT_NE(result.message.find("  Transactions matched: 2\n"), std::string::npos);

  // One limit is a number and the other a text; both are understood. Of 10.00, 20.00 and 40.00,
  // the Transport row alone lies between 15 and 30.
  result = run(report("summary", this_month(), {{"min_amount", 15}, {"max_amount", "30"}}));
  EXPECT_EQ(result.data.at("transactions").size(), 1u);
  EXPECT_NE(result.message.find("\n  Amounts: from 15.00 to 30.00\n"), std::string::npos)
      << result.message;
  EXPECT_EQ(result.data.at("transactions")[0].at("category"), "Transport");
}

TEST_F(ReportTest, TotalsCoverEveryRowWhileTheListIsCapped) {
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t side = account("Side", "cash");
  // More rows than the report reads at a time, over two accounts.
  constexpr int ROWS = 12'005;
  int incomes = 0;
  int side_rows = 0;
  db.atomic([&] {
    for (int i = 0; i < ROWS; ++i) {
      // The two remainders vary independently, so both accounts hold incomes as well as expenses.
      // Counting while inserting gives the expected totals without querying the ledger.
      const bool income = i % 5 == 0;
      const bool on_side = i % 3 == 0;
      incomes += income ? 1 : 0;
      side_rows += on_side ? 1 : 0;
      insert_transaction_row(on_side ? side : main, income ? "income" : "expense",
                             income ? 300 : 100, "2024-03-0" + std::to_string(1 + i % 9), "Food");
    }
  });
  // Splits whole cents into units and two padded digits, so the expected figures involve no
  // floating-point arithmetic: 720300 becomes "7203.00" and then "7,203.00".
  const auto money = [](int cents) {
    return ExecutorSummaryTools::format_money(fmt::format("{}.{:02}", cents / 100, cents % 100));
  };
  struct Case {
    Json filters;
    int rows;
    int income_cents;
    int expense_cents;
    std::string newest;
  };
  // Rows that are both an income and on Side have an index divisible by 3 and by 5. Rounding up
  // counts index 0 as well: (12005 + 14) / 15 gives 801.
  const int side_incomes = (ROWS + 14) / 15;  // i divisible by 15
  const std::vector<Case> cases = {
      {Json::object(), ROWS, incomes * 300, (ROWS - incomes) * 100, "2024-03-09"},
      // Two known accounts: one condition on either.
      {{{"accounts", {"Main", "Side"}}}, ROWS, incomes * 300, (ROWS - incomes) * 100, "2024-03-09"},
      {{{"accounts", {"Side", "Nowhere"}}},
       side_rows,
       side_incomes * 300,
       (side_rows - side_incomes) * 100,
       "2024-03-07"},  // every third row: the 1st, 4th and 7th
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters.dump());
    const ActionResult result = run(report("summary", this_month(), c.filters));
    EXPECT_NE(result.message.find("  Income: " + money(c.income_cents) + "\n"), std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find("  Expense: " + money(c.expense_cents) + "\n"),
              std::string::npos);
    EXPECT_NE(result.message.find("  Transactions matched: " + std::to_string(c.rows) + "\n"),
              std::string::npos);
    // The list stops at 1000 rows while the totals and the matched count above cover them all;
    // taking either from the list would give figures far too small.
    EXPECT_EQ(result.data.at("transactions").size(), 1000u);
    const Json& recent = result.data.at("recent_transactions");
    // Asserted rather than expected, because the lines below index into this array.
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0], result.data.at("transactions")[0]);
    EXPECT_EQ(recent[0].at("date"), c.newest);  // newest first
  }
}

// The report against the plain reading of its rules: every matching row
// listed without a cap, the several-accounts and several-categories filters
// applied in memory, the totals of those rows, their count and the first
// rows listed. The ledger mixes what the totals leave out (transfers,
// balance adjustments), savings categories found by id and by stored name,
// rows without an account or dated after today, and more rows than the
// payload lists.
class ReportPayloadTest : public ReportTest {
 protected:
  void SetUp() override {
    // Must come first: it seeds the default categories, which the Savings lookup below needs, and
    // it clears the accounts before the three are created.
    ReportTest::SetUp();
    main_ = account("Main", "bank", true);
    side_ = account("Side", "cash");
    card_ = account("Visa", "credit");
    const std::int64_t savings_id = db.category.find_by_name("Savings", "expense")->id;
    // Picked by i % 6, like the texts. The odd spellings are deliberate: "food" in lower case and
    // " savings " with blanks around it test matching against names that are not written as the
    // ledger's category is.
    const char* categories[] = {"Food", "Transport", "Health", "food", " savings ", ""};
    const char* texts[] = {"lunch at work", "bus", "pharmacy 50%", "Lunch", "monthly", ""};
    db.atomic([&] {
      for (int i = 0; i < 1'400; ++i) {
        // 1,400 rows over 420 days puts at least three rows on each date, so the comparison also
        // depends on how rows of one date are ordered.
        const int day = i % 420;  // 2023-02-10 .. 2024-04-04: some after today
        const auto date = sys_days{2023y / February / 10} + days{day};
        std::string text = core::format_iso_date(year_month_day{date});
        if (i % 97 == 0)
          text += "T08:30:00";  // after the bare day in text order
        // One row in eleven belongs to no account; the rest rotate over the three accounts.
        const std::optional<std::int64_t> owner =
            i % 11 == 0 ? std::nullopt
                        : std::optional<std::int64_t>(i % 3 == 0   ? side_
                                                      : i % 3 == 1 ? main_
                                                                   : card_);
        const bool income = i % 6 == 0;
        const std::string category = income ? "Salary" : categories[i % 6];
        std::optional<std::int64_t> category_id;
        // Both conditions together mean i % 12 == 4. The rows with i % 12 == 10 have the same
        // category text but no id, so savings must be recognised in either way.
        if (!income && i % 6 == 4 && i % 12 < 6)
          category_id = savings_id;  // savings by id; the others by name only
        const int is_transfer = i % 29 == 0 ? 1 : 0;
        const std::string method = i % 31 == 0 ? "balance_adjustment" : "cash";
        const std::int64_t id =
            insert_transaction_row(owner, income ? "income" : "expense", 100 + (i * 37) % 9000,
                                   text, category, category_id, is_transfer, method);
        // "bus" is a whole description on some rows and part of the note on every fifth one, which
        // gives the text filters rows of both kinds.
        sql().execute(
            "UPDATE transactions SET description = ?, note = ? WHERE id = ?",
            {std::string(texts[i % 6]), i % 5 == 0 ? core::Value("bus fare") : core::Value(), id});
      }
      // A row without a date sorts after every dated one.
      insert_transaction_row(main_, "expense", 777, "", "Food");
    });
  }

  // What a report should contain. The count covers all matching rows, while the list holds those
  // the payload has room for.
  struct Expected {
    core::FinancialSummary summary;
    std::int64_t count = 0;
    Json listed = Json::array();
  };

  // Works out the expected report the slow way: resolve the names, fetch the matching rows without
  // a practical limit, drop the rest in memory, then total them. Single filters go into the query
  // and several are applied afterwards, which makes it a different route from the one under test.
  Expected expected_for(const Json& record) {
    const std::string report_type = record.at("report_type").is_null()
                                        ? "summary"
                                        : record.at("report_type").get<std::string>();
    // Uses the clock held by the fixture, so relative periods resolve to the same dates as in the
    // executor's run.
    const PeriodRange range = ExecutorSummaryTools::period_range(record.at("period"));
    const Json filters = record.at("filters").is_object() ? record.at("filters") : Json::object();
    const auto names = [&](const char* key) {
      return filters.contains(key) ? filter_names(filters.at(key)) : std::vector<std::string>{};
    };
    // A category name counts as written, as the stored category it resolves
    // to and as that category's subcategories; a name that resolves to none
    // is no filter.
    std::vector<std::string> categories;
    const ExecutorCategoryResolver resolver(db);
    for (const std::string& name : names("categories")) {
      // The kind of category depends on the report: incomes look among income categories, and the
      // other types among expense categories.
      const auto stored = resolver.resolve_category(
          Json{{"category", name}}, report_type == "incomes" ? "income" : "expense");
      if (!stored)
        continue;
      std::vector<std::string> candidates = {*stored, name};
      for (const std::string& child :
           db.category.descendant_names(db.category.find_by_name(*stored)->id))
        candidates.push_back(child);
      for (const std::string& candidate : candidates) {
        // Duplicates have to go, because the number of names decides below whether the filter is
        // part of the query or applied in memory.
        if (std::find(categories.begin(), categories.end(), candidate) == categories.end())
          categories.push_back(candidate);
      }
    }
    std::vector<std::int64_t> accounts;
    for (const std::string& name : names("accounts")) {
      // Unknown names are skipped and repeated ones are recognised by id, so "Visa" and "visa"
      // would count as one account. If no name is known the list stays empty and nothing is
      // filtered.
      if (const auto found = db.account.find_by_name(name);
          found && std::find(accounts.begin(), accounts.end(), found->id) == accounts.end())
        accounts.push_back(found->id);
    }
    // Amount limits may be numbers or texts in the filters; the query takes texts, so both are
    // brought to that form. Null counts as not given.
    const auto text = [&](const char* key) -> std::optional<std::string> {
      if (!filters.contains(key) || filters.at(key).is_null())
        return std::nullopt;
      return core::text_form(filters.at(key));
    };
    // The limit is far above the number of rows, so the listing does not cut off anything the
    // totals need.
    db::TransactionQuery query{.limit = 1'000'000'000};
    if (report_type == "expenses")
      query.tx_type = "expense";
    else if (report_type == "incomes")
      query.tx_type = "income";
    if (accounts.size() == 1)
      query.account_id = accounts.front();
    query.since_date = range.from;
    query.until_date = range.to;
    if (categories.size() == 1)
      query.category = categories.front();
    query.search = text("text");
    query.min_amount = text("min_amount");
    query.max_amount = text("max_amount");

    std::vector<db::TransactionListRecord> rows;
    for (db::TransactionListRecord& row : db.transaction.list(query)) {
      // A row without an account cannot match a choice among several accounts, so it is dropped
      // here.
      if (accounts.size() > 1 && (!row.account_id || std::find(accounts.begin(), accounts.end(),
                                                               *row.account_id) == accounts.end()))
        continue;
      if (categories.size() > 1 && (!row.category || std::find(categories.begin(), categories.end(),
                                                               *row.category) == categories.end()))
        continue;
      rows.push_back(std::move(row));
    }
    Expected out;
    // Totals and count are taken from all the rows before the list is cut; in the other order they
    // would describe the listed rows alone.
    out.summary = db.report.summarize_financials(rows);
    out.count = static_cast<std::int64_t>(rows.size());
    for (std::size_t i = 0; i < rows.size() && i < ExecutorReportBuilder::MAX_LISTED_TRANSACTIONS;
         ++i)
      out.listed.push_back(rows[i].to_json());
    return out;
  }

  std::int64_t main_ = 0;
  std::int64_t side_ = 0;
  std::int64_t card_ = 0;
};

TEST_F(ReportPayloadTest, EqualsTheTotalsAndListOfEveryMatchingRow) {
  const Json all_time = {{"preset", "all_time"}, {"from", nullptr}, {"to", nullptr}};
  // Starts before the earliest dated row, 10 February 2023, so among dated rows it is the end date
  // that cuts.
  const Json open_start = {{"preset", "custom"}, {"from", "2023-01-01"}, {"to", "2024-01-31"}};
  const Json window = {{"preset", "custom"}, {"from", "2023-06-01"}, {"to", "2023-09-30"}};
  const Json last_3 = {{"preset", "last_3_months"}, {"from", nullptr}, {"to", nullptr}};
  struct Case {
    std::string type;
    Json period;
    Json filters;
  };
  // Varies type, period and filters so that each route in expected_for is taken. Naming all three
  // accounts is not the same as naming none: it leaves out the rows that belong to no account.
  const Case cases[] = {
      {"summary", all_time, nullptr},
      {"expenses", all_time, nullptr},
      {"incomes", all_time, nullptr},
      {"balance", this_month(), nullptr},
      {"summary", open_start, nullptr},
      {"cashflow", window, nullptr},
      {"summary", last_3, nullptr},
      {"summary", all_time, {{"accounts", {"Side"}}}},
      {"summary", all_time, {{"accounts", {"Side", "visa", "Nowhere"}}}},
      {"expenses", window, {{"accounts", {"Main", "Side", "Visa"}}}},
      {"summary", all_time, {{"categories", {"Food"}}}},
      {"summary", all_time, {{"categories", {" savings ", "food", "Salary"}}}},
      {"expenses",
       all_time,
       {{"categories", {"Transport", "Health"}}, {"accounts", {"Main", "Visa"}}}},
      {"summary", all_time, {{"text", "bus"}}},
      {"summary", all_time, {{"text", "50%"}, {"min_amount", 10}, {"max_amount", "60.5"}}},
      {"incomes",
       open_start,
       {{"accounts", {"Main", "Side"}}, {"categories", {"Salary", "Food"}}, {"text", "lunch"}}},
  };
  for (const Case& c : cases) {
    const Json record = report(c.type, c.period, c.filters);
    SCOPED_TRACE(record.dump());
    const Expected expected = expected_for(record);
    // The loop goes by reference, so comparing addresses picks out the first case, the one without
    // filters. More than 1000 matches proves that the list is capped, and fewer than the 1,401
    // stored rows proves that those dated after today are excluded.
    if (&c == &cases[0]) {
      // The ledger holds what the case table is about.
      EXPECT_GT(expected.count, 1000);
      EXPECT_LT(expected.count, 1'401);
      EXPECT_GT(expected.summary.savings, core::MONEY_ZERO);
    }
    const ActionResult result = run(record);
    const Json& data = result.data;
    EXPECT_EQ(data.at("summary"), ExecutorSummaryTools::summary_json(expected.summary));
    EXPECT_EQ(data.at("transactions"), expected.listed);
    // Smaller reports have fewer than ten recent rows. The size is asserted because the loop below
    // reads the expected list at the same positions.
    ASSERT_EQ(data.at("recent_transactions").size(),
              std::min<std::size_t>(10, expected.listed.size()));
    for (std::size_t i = 0; i < data.at("recent_transactions").size(); ++i)
      EXPECT_EQ(data.at("recent_transactions")[i], expected.listed[i]);
    const auto money = [](core::Money m) { return ExecutorSummaryTools::format_money(m); };
    // Keeps the text up to the first blank line, which drops the accounts and leaves the title,
    // the figures and the notes.
    std::string head = result.message.substr(0, result.message.find("\n\n"));
    // The line saying what the figures cover is checked on its own above.
    const std::size_t coverage = head.find("\n  Covers: ");
    ASSERT_NE(coverage, std::string::npos) << head;
    // Removes from the line break before "Covers" up to, but not including, the next one, so the
    // lines on either side stay separate.
    head.erase(coverage, head.find('\n', coverage + 1) - coverage);
    // So are the notes on names that find no category of the ledger, and
    // the line naming the categories applied.
    for (const char* line :
         {"\n  I found no category", "\n  Categories: ", "\n  Text: ", "\n  Amounts: "}) {
      // Searches again from the start after each removal, since a reply may carry several notes of
      // one kind, one for each unknown name.
      for (std::size_t note = head.find(line); note != std::string::npos; note = head.find(line))
        head.erase(note, head.find('\n', note + 1) - note);
    }
    // The header names the report and the period in words.
    const std::map<std::string, std::string> labels = {{"summary", "summary"},
                                                       {"expenses", "expenses"},
                                                       {"incomes", "income"},
                                                       {"balance", "balance"},
                                                       {"cashflow", "cash flow"},
                                                       {"all_time", "all time"},
                                                       {"this_month", "this month"},
                                                       {"custom", "the dates asked"},
                                                       {"last_month", "last month"},
                                                       {"this_year", "this year"},
                                                       {"last_3_months", "the last 90 days"}};
    // A key without an entry is returned unchanged, so a new type or preset would show up as a
    // readable mismatch.
    const auto label = [&](const std::string& key) {
      const auto found = labels.find(key);
      return found == labels.end() ? key : found->second;
    };
    // The period label comes from the preset in the returned data, and the figures come from the
    // recomputed summary. The whole head is compared, so an extra or missing line fails too.
    EXPECT_EQ(
        head,
        fmt::format("Report ({}) - period: {}\n  Income: {}\n  Expense: {}\n"
                    "  Savings: {}\n  Net: {}\n  Transactions matched: {}",
                    label(c.type), label(data.at("period").at("preset").get<std::string>()),
                    money(expected.summary.income), money(expected.summary.expense),
                    money(expected.summary.savings), money(expected.summary.net), expected.count));
  }
}

// ---------------------------------------------------------------- the executor

TEST_F(ReportTest, ExecutorNoneAndAnalysisReplies) {
  // Built once and used in both languages; the Spanish reply at the end shows that it reads the
  // setting on each run.
  const Executor executor(db);
  const std::string generic =
      "Sorry, I did not understand your request. I can help you record income, expenses, or "
      "review your financial summary.";
  // No action, an unknown action, an empty message and a null message all end in the same general
  // reply. A message that has text is passed on as it is, with empty data.
  EXPECT_EQ(executor.execute(Json::object()).message, generic);
  EXPECT_EQ(executor.execute({{"action", "dance"}}).action, "none");
  EXPECT_EQ(executor.execute({{"action", "none"}, {"message", ""}}).message, generic);
  EXPECT_EQ(executor.execute({{"action", "none"}, {"message", nullptr}}).message, generic);
  const ActionResult hola = executor.execute({{"action", "none"}, {"message", "Hola"}});
  EXPECT_TRUE(hola.success);
  EXPECT_EQ(hola.action, "none");
  EXPECT_EQ(hola.message, "Hola");
  EXPECT_EQ(hola.data, Json::object());

  // Analysis is answered with a notice and the request's period and filters, with null turned into
  // an empty object; it returns no figures.
  const ActionResult analysis =
      executor.execute({{"action", "data_analysis"}, {"period", nullptr}, {"filters", nullptr}});
  EXPECT_TRUE(analysis.success);
  EXPECT_EQ(analysis.action, "data_analysis");
  EXPECT_EQ(analysis.message,
            "I will open the official KELVO report to analyze your financial data. There you will "
            "see the summary and period comparisons.");
  EXPECT_EQ(analysis.data, (Json{{"period", Json::object()}, {"filters", Json::object()}}));
  const Json period = {{"preset", "last_month"}, {"from", nullptr}, {"to", nullptr}};
  // The period is handed back as received: its dates stay null, whereas a report fills in the
  // range it used. Leaving out the filters is allowed.
  EXPECT_EQ(executor.execute({{"action", "data_analysis"}, {"period", period}}).data.at("period"),
            period);

  db.setting.set("language", "es");
  EXPECT_EQ(executor.execute(Json::object()).message,
            "Disculpa, no entendi tu solicitud. Puedo ayudarte a registrar ingresos, gastos o ver "
            "tu resumen financiero.");
}

}  // namespace
}  // namespace kelvo::ai

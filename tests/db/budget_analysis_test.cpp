/*
 * Checks four budget operations against a test database: comparing a year's plan with actuals,
 * tracking one month, proposing a plan from an earlier year, and moving money between categories.
 * Each test first creates categories and a budget, then plan cells and transactions where the case
 * needs them, and compares the returned structs, the stored cents and the JSON keys with figures
 * worked out by hand. Plan cells and most transactions go through the database API, while states
 * it would not leave behind are written with direct SQL. The fixture's account ids are shared by
 * the tests, and the reassignment fixture adds a prepared March on top of them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

using core::Money;
using core::money_to_decimal;
using core::Value;

using test::m;

// Keys come back in iteration order, so comparing the result with a vector also checks order. The
// expected lists are not alphabetical, so these checks hold only while Json iterates in insertion
// order.
std::vector<std::string> json_keys(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& item : j.items())
    keys.push_back(item.key());
  return keys;
}

// A ledger in US dollars with one euro account, and a 2025 budget in
// dollars.
class BudgetAnalysisTest : public test::DatabaseTest {
 protected:
  BudgetAnalysisTest() {
    usd = db.account.create({.name = "Bank", .currency = "USD"}).id;
    eur = db.account.create({.name = "Euro", .currency = "EUR"}).id;
  }

  // Inserts by SQL and returns the new row's id. Passing 1 for is_savings makes a category whose
  // transactions the comparison skips and the proposal does not count as activity.
  std::int64_t add_category(const std::string& name, const std::string& type, int is_savings = 0) {
    sql().execute(
        "INSERT INTO categories (name, type, color, icon, is_savings, parent_id, global_id, "
        "updated_at, "
        "sync_version, last_modified_by_device_id) VALUES (?, ?, '#888888', '', ?, NULL, NULL, "
        "NULL, 1, "
        "'desktop-local')",
        {name, type, is_savings});
    // Must directly follow the insert, since another insert on the same connection would change
    // the value.
    return sql().last_insert_rowid();
  }

  // Tests fill this struct by position, so the member order is part of its use. A transfer is
  // marked by a seventh value, and a payment method can only be given after an explicit
  // is_transfer, as in {usd, "expense", "60.00", date, food, "Food", 0, method}.
  struct Tx {
    std::optional<std::int64_t> account;
    std::string type;
    std::string amount;
    std::string date;
    std::optional<std::int64_t> category_id{};
    std::optional<std::string> category{};
    int is_transfer = 0;
    std::string payment_method = "cash";
  };
  // Recorded through the ledger; a category text without an id resolves to
  // the category of that name and type.
  std::int64_t record(const Tx& tx) {
    // Designated initializers have to follow the declaration order of the target struct, which is
    // why category_id comes last here although Tx holds it before category.
    return db.transaction
        .create({.account_id = tx.account,
                 .tx_type = tx.type,
                 .amount = tx.amount,
                 .category = tx.category,
                 .payment_method = tx.payment_method,
                 .tx_date = tx.date,
                 .is_transfer = tx.is_transfer,
                 .category_id = tx.category_id})
        .id;
  }
  // The state a deleted category leaves behind: the text stays, the id goes.
  std::int64_t record_without_category_id(const Tx& tx) {
    // The id is cleared after recording because the ledger would resolve the category text to an
    // id again if it were merely left out.
    const std::int64_t id = record(tx);
    sql().execute("UPDATE transactions SET category_id = NULL WHERE id = ?", {id});
    return id;
  }

  void plan(std::int64_t budget_id, std::int64_t category_id, std::int64_t month,
            const char* amount, std::int64_t year = 2025) {
    // The default year suits budgets of 2025; the test with a 2026 budget has to pass its year
    // explicitly.
    db.budget.upsert_amount(budget_id, category_id, year, month, amount);
  }

  std::int64_t cell_cents(std::int64_t budget_id, std::int64_t category_id, std::int64_t year,
                          std::int64_t month) {
    // Reads the stored cents rather than a report, so a test can tell whether a write took place.
    // The result is dereferenced without a check, so the cell must exist.
    return sql()
        .scalar(
            "SELECT amount_cents FROM budget_detail WHERE budget_id = ? AND category_id = ? AND "
            "year = ? "
            "AND month = ?",
            {budget_id, category_id, year, month})
        ->as_int();
  }

  // The returned reference points into c, so the comparison must be a named object that outlives
  // it. A missing category throws with its id instead of returning a placeholder.
  static const BudgetComparisonRow& row_of(const BudgetComparison& c, std::int64_t category_id) {
    for (const auto& row : c.rows) {
      if (row.category_id == category_id)
        return row;
    }
    throw std::runtime_error("no row " + std::to_string(category_id));
  }

  // The default currency is the dollar in these tests, so dollar budgets count records on the
  // first account and leave out those on the second.
  std::int64_t usd = 0;
  std::int64_t eur = 0;
};

// ---------------------------------------------------------------- comparison

TEST_F(BudgetAnalysisTest, QuarterlyComparisonOfPlanAndActuals) {
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  // Twelve cells of 100.00 give 300.00 a quarter and 1,200.00 a year. Salary is planned in January
  // alone, so its first quarter equals its annual plan.
  for (int month = 1; month <= 12; ++month)
    plan(budget.id, food, month, "100.00");
  plan(budget.id, salary, 1, "1000.00");
  record({usd, "expense", "250.00", "2025-02-10", food, "Food"});
  record({usd, "income", "1200.00", "2025-01-31", salary, "Salary"});

  // No granularity is passed, so this also pins the default.
  const BudgetComparison c = db.budget.compare(budget.id);
  EXPECT_EQ(c.granularity, "quarterly");
  EXPECT_EQ(c.budget.id, budget.id);
  // ASSERT rather than EXPECT, because the lines below index into the vector and a short one would
  // be read out of bounds.
  ASSERT_EQ(c.periods.size(), 4u);
  EXPECT_EQ(c.periods[0], (BudgetPeriod{"q1", "T1", {1, 2, 3}}));
  EXPECT_EQ(c.periods[3], (BudgetPeriod{"q4", "T4", {10, 11, 12}}));
  EXPECT_EQ(c.excluded_transactions, 0);

  // Matrix order: income first.
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0].category_id, salary);
  const BudgetComparisonRow& f = c.rows[1];
  EXPECT_EQ(f.name, "Food");
  EXPECT_EQ(f.type, "expense");
  // A cell holds label, budget, real and variance, with variance as real minus budget: 250 - 300 =
  // -50. The sign is the same for income and expense, so a negative expense variance means
  // underspending.
  EXPECT_EQ(f.periods[0], (BudgetComparisonCell{"T1", m("300"), m("250"), m("-50")}));
  EXPECT_EQ(f.periods[1], (BudgetComparisonCell{"T2", m("300"), m("0"), m("-300")}));
  EXPECT_EQ(f.annual_budget, m("1200"));
  EXPECT_EQ(f.annual_real, m("250"));
  EXPECT_EQ(f.annual_variance, m("-950"));
  EXPECT_EQ(c.rows[0].periods[0], (BudgetComparisonCell{"T1", m("1000"), m("1200"), m("200")}));

  const BudgetComparisonTotals& t = c.totals;
  EXPECT_EQ(t.income[0], (BudgetComparisonCell{"T1", m("1000"), m("1200"), m("200")}));
  EXPECT_EQ(t.expense[0], (BudgetComparisonCell{"T1", m("300"), m("250"), m("-50")}));
  // Balance is income minus expense in each column: 1000 - 300 = 700 planned and 1200 - 250 = 950
  // real. Its variance is 950 - 700 = 250.
  EXPECT_EQ(t.balance[0], (BudgetComparisonCell{"T1", m("700"), m("950"), m("250")}));
  // With no income planned for the last quarter the planned balance is 0 - 300 = -300. Nothing was
  // spent, so the variance is 0 - (-300) = 300.
  EXPECT_EQ(t.balance[3], (BudgetComparisonCell{"T4", m("-300"), m("0"), m("300")}));
  EXPECT_EQ(t.income_annual, (BudgetComparisonAnnual{m("1000"), m("1200"), m("200")}));
  EXPECT_EQ(t.expense_annual, (BudgetComparisonAnnual{m("1200"), m("250"), m("-950")}));
  // For the year 1000 - 1200 = -200 was planned and 1200 - 250 = 950 was reached, a difference of
  // 1150.
  EXPECT_EQ(t.balance_annual, (BudgetComparisonAnnual{m("-200"), m("950"), m("1150")}));

  const Json j = c.to_json();
  EXPECT_EQ(json_keys(j), (std::vector<std::string>{"budget", "granularity", "periods", "rows",
                                                    "totals", "excluded_transactions"}));
  EXPECT_EQ(json_keys(j["rows"][1]),
            (std::vector<std::string>{"category_id", "name", "type", "periods", "annual_budget",
                                      "annual_real", "annual_variance"}));
  EXPECT_EQ(json_keys(j["totals"]),
            (std::vector<std::string>{"income", "expense", "balance", "income_annual",
                                      "expense_annual", "balance_annual"}));
  // Amounts leave as JSON numbers, not as text.
  EXPECT_DOUBLE_EQ(j["rows"][1]["periods"][0]["variance"].get<double>(), -50.0);
}

TEST_F(BudgetAnalysisTest, PeriodsOfEachGranularity) {
  const std::int64_t food = add_category("Food", "expense");
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  for (int month = 1; month <= 12; ++month)
    plan(budget.id, food, month, "10.00");
  // The first day of July opens both the second half and the third quarter, so a boundary off by a
  // day would put the amount in the wrong period.
  record({usd, "expense", "7.00", "2025-07-01", food});

  struct Case {
    std::string granularity;
    std::vector<std::string> keys;
    std::vector<std::string> labels;
    std::size_t period_with_july;
  };
  // The last number is the zero-based period holding July: 0 for the whole year, 1 for halves, 6
  // for months, 2 for quarters. A weekly comparison is expected to have the four quarters as
  // periods while still reporting "weekly" as its granularity.
  const Case cases[] = {
      {"annual", {"annual"}, {"Anual"}, 0},
      {"semiannual", {"s1", "s2"}, {"S1", "S2"}, 1},
      {"monthly",
       {"m01", "m02", "m03", "m04", "m05", "m06", "m07", "m08", "m09", "m10", "m11", "m12"},
       {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"},
       6},
      {"quarterly", {"q1", "q2", "q3", "q4"}, {"T1", "T2", "T3", "T4"}, 2},
      {"weekly", {"q1", "q2", "q3", "q4"}, {"T1", "T2", "T3", "T4"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granularity);
    const BudgetComparison cmp = db.budget.compare(budget.id, c.granularity);
    EXPECT_EQ(cmp.granularity, c.granularity);
    std::vector<std::string> keys, labels;
    std::size_t months = 0;
    for (const auto& p : cmp.periods) {
      keys.push_back(p.key);
      labels.push_back(p.label);
      // The period lengths must add up to a year in each case: 1 x 12, 2 x 6, 12 x 1 or 4 x 3.
      months += p.months.size();
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(months, 12u);
    const BudgetComparisonRow& row = row_of(cmp, food);
    ASSERT_EQ(row.periods.size(), c.keys.size());
    const BudgetComparisonCell& july = row.periods[c.period_with_july];
    EXPECT_EQ(july.label, c.labels[c.period_with_july]);
    // Each month is planned at 1000 cents, so a period holds 1000 times its months: four periods
    // give 12 / 4 = 3 months and 30.00. The integer division is exact for 1, 2, 4 and 12 periods.
    EXPECT_EQ(july.budget, Money::from_cents(1000 * static_cast<int>(12 / c.keys.size())));
    EXPECT_EQ(july.real, m("7"));
    EXPECT_EQ(cmp.totals.balance.size(), c.keys.size());
  }
}

TEST_F(BudgetAnalysisTest, WhichTransactionsCountAsActuals) {
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  const std::int64_t fund = add_category("Fund", "expense", 1);
  const std::int64_t loose = db.account.create({.name = "Loose", .currency = "USD"}).id;
  // Written by SQL so that the stored currency really has the spaces and lower case, whatever the
  // account API does with its input.
  sql().execute("UPDATE accounts SET currency = ' usd ' WHERE id = ?", {loose});
  const BudgetRecord budget = db.budget.create("B", 2025, " usd ");

  // The Food row should end at 47.00: 10 here, 5 on the last day of the year, 30 without an
  // account, and two of the 1.00 rows inserted below. The first quarter holds 10 + 30 = 40.
  record({usd, "expense", "10.00", "2025-01-05", food, "Food"});
  record({loose, "expense", "5.00", "2025-12-31", food, "Food"});  // currency read trimmed, upper
  record({eur, "expense", "20.00", "2025-01-06", food, "Food"});   // other currency: excluded
  // No account: the default currency's, the budget's.
  record({std::nullopt, "expense", "30.00", "2025-01-07", food, "Food"});
  // The text still names Food, yet the comparison goes by the id, so these 40.00 land in the
  // uncategorized expense row.
  record_without_category_id({usd, "expense", "40.00", "2025-03-08", food, "Food"});  // text only
  record({usd, "expense", "50.00", "2025-01-09", food, "Food", 1});                   // transfer
  // The payment method is recognised despite its capitals and spaces. Such an adjustment is
  // neither an actual nor counted as excluded.
  record({usd, "expense", "60.00", "2025-01-10", food, "Food", 0, " Balance_Adjustment "});
  record({usd, "expense", "70.00", "2025-01-11", fund, "Fund"});  // savings category
  record({eur, "expense", "70.00", "2025-01-11", fund, "Fund"});  // savings: not even excluded
  record({usd, "expense", "80.00", "2024-12-31", food, "Food"});  // outside the year
  record({usd, "expense", "90.00", "2026-01-01", food, "Food"});
  // Uncategorized income whose year sum is zero gives no row.
  record({usd, "income", "100.00", "2025-04-01"});
  // Cancels the 100.00 above, so the sum is 0 even though two transactions exist.
  record({usd, "income", "-100.00", "2025-05-01"});

  // Rows left without their account count in the currency they keep (the
  // default one for none), also when the account id names no account.
  sql().exec_script("PRAGMA foreign_keys = OFF");
  // The first and third rows are euros and join the excluded count; the second is dollars after
  // trimming, and the last has neither a known account nor a currency and falls back to the
  // default. Two rows of 1.00 therefore count for Food.
  for (const auto& [account, kept] : {std::pair<Value, Value>{Value(), Value("EUR")},
                                      {Value(), Value(" usd")},
                                      {Value(9999), Value("eur ")},
                                      {Value(9998), Value()}}) {
    // Direct SQL is needed because record() has no way to set the currency a transaction keeps.
    // Amounts here are cents, so 100 is 1.00.
    sql().execute(
        "INSERT INTO transactions (account_id, type, amount_cents, category, category_id, "
        "payment_method, is_transfer, is_reconciled, date, created_at, sync_version, currency) "
        "VALUES (?, 'expense', 100, 'Food', ?, 'cash', 0, 0, '2025-05-02', '2025-05-02 10:00:00', "
        "1, ?)",
        {account, food, kept});
  }
  // Enforcement was off only because 9999 and 9998 name no account and the inserts would have been
  // refused. It is restored so that the calls below run under the usual constraints.
  sql().exec_script("PRAGMA foreign_keys = ON");

  const BudgetComparison c = db.budget.compare(budget.id);
  // One euro Food record plus the two euro rows kept without an account. The euro savings record
  // is dropped before currency matters.
  EXPECT_EQ(c.excluded_transactions, 3);
  // Salary has a row with neither plan nor actuals, unlike in monthly tracking, where such a
  // category is left out. Fund has none because it is a savings category.
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_EQ(c.rows[0].category_id, salary);
  EXPECT_EQ(c.rows[0].annual_real, Money());
  const BudgetComparisonRow& f = row_of(c, food);
  EXPECT_EQ(f.annual_real, m("47"));
  EXPECT_EQ(f.periods[0].real, m("40"));
  EXPECT_EQ(f.periods[3].real, m("5"));

  const BudgetComparisonRow& u = c.rows[2];
  EXPECT_EQ(u.category_id, UNCATEGORIZED_EXPENSE_CATEGORY_ID);
  EXPECT_TRUE(u.is_uncategorized);
  // The name stays empty and the JSON offers a label_key in its place, so a display must not rely
  // on the name for this row.
  EXPECT_EQ(u.name, "");
  EXPECT_EQ(u.type, "expense");
  EXPECT_EQ(u.periods[0], (BudgetComparisonCell{"T1", m("0"), m("40"), m("40")}));
  EXPECT_EQ(u.annual_budget, Money());
  EXPECT_EQ(u.annual_variance, m("40"));
  // Food's 47 plus the uncategorized 40: totals include the uncategorized row.
  EXPECT_EQ(c.totals.expense_annual.real, m("87"));
  EXPECT_EQ(c.totals.income_annual.real, Money());

  const Json row = u.to_json();
  EXPECT_EQ(row["label_key"], "budget.uncategorized");
  EXPECT_EQ(row["is_uncategorized"], true);
  EXPECT_EQ(row["category_id"], -2);

  // Positive uncategorized income appears as the -1 row, before the -2 row.
  record({usd, "income", "0.01", "2025-06-01"});
  // The earlier result is a snapshot, so the comparison is computed again. The income sum is now
  // 100.00 - 100.00 + 0.01 = 0.01, enough for a row.
  const BudgetComparison again = db.budget.compare(budget.id);
  ASSERT_EQ(again.rows.size(), 4u);
  EXPECT_EQ(again.rows[2].category_id, UNCATEGORIZED_INCOME_CATEGORY_ID);
  EXPECT_EQ(again.rows[2].type, "income");
  EXPECT_EQ(again.rows[2].annual_real, m("0.01"));
  EXPECT_EQ(again.rows[3].category_id, UNCATEGORIZED_EXPENSE_CATEGORY_ID);
  EXPECT_EQ(again.totals.income_annual.real, m("0.01"));

  test::expect_error<ValueError>([&] { db.budget.compare(999); }, "Budget 999 not found");
}

// ------------------------------------------------------------------ tracking

TEST_F(BudgetAnalysisTest, MonthlyTrackingStatusesTotalsAndValidations) {
  const std::int64_t rent = add_category("Rent", "expense");
  // Lower case on purpose: the rows are expected as Books, food, Gifts, Rent, which a byte-wise
  // sort would not give, as it puts "food" last.
  const std::int64_t food = add_category("food", "expense");
  const std::int64_t books = add_category("Books", "expense");
  const std::int64_t travel = add_category("Travel", "expense");
  const std::int64_t gifts = add_category("Gifts", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  plan(budget.id, rent, 3, "50.00");
  plan(budget.id, food, 3, "50.00");
  plan(budget.id, books, 3, "30.00");
  plan(budget.id, salary, 3, "900.00");
  plan(budget.id, travel, 4, "500.00");  // another month
  record({usd, "expense", "50.00", "2025-03-01", rent});
  record({usd, "expense", "35.00", "2025-03-02", food});
  // The last day of March belongs to the month. Food reaches 35 + 25 = 60 against a plan of 50.
  record({usd, "expense", "25.00", "2025-03-31", food});
  record({usd, "expense", "10.00", "2025-03-15", books});
  record({usd, "expense", "5.00", "2025-03-15", gifts});
  record({usd, "expense", "7.00", "2025-03-20"});  // uncategorized
  record({eur, "expense", "99.00", "2025-03-20", rent});
  record({usd, "expense", "99.00", "2025-04-01", rent});
  // Salary is both planned and received in March, but tracking covers expenses, so it must show up
  // in neither the rows nor the totals.
  record({usd, "income", "900.00", "2025-03-01", salary});

  const BudgetTracking t = db.budget.get_monthly_tracking(budget.id, 2025, 3);
  EXPECT_EQ(t.year, 2025);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.excluded_transactions, 1);
  // Available is assigned minus executed, and its sign sets the status: 20 is "available", -10 is
  // "over" and 0 is "matched". Spending without a plan counts as over, and the uncategorized row
  // comes after the named ones.
  const std::vector<BudgetTrackingRow> expected = {
      {books, "Books", m("30"), m("10"), m("20"), "available", false},
      {food, "food", m("50"), m("60"), m("-10"), "over", false},
      {gifts, "Gifts", m("0"), m("5"), m("-5"), "over", false},
      {rent, "Rent", m("50"), m("50"), m("0"), "matched", false},
      {UNCATEGORIZED_EXPENSE_CATEGORY_ID, "", m("0"), m("7"), m("-7"), "over", true},
  };
  EXPECT_EQ(t.rows, expected);
  // Assigned is 30 + 50 + 0 + 50 + 0 = 130 and executed is 10 + 60 + 5 + 50 + 7 = 132, which
  // leaves -2. The 900.00 of income is in neither.
  EXPECT_EQ(t.totals.assigned, m("130"));
  EXPECT_EQ(t.totals.executed, m("132"));
  EXPECT_EQ(t.totals.available, m("-2"));
  EXPECT_TRUE(t.validations.has_defined_budget);
  // A budget is partial when the month has a plan but some row has none, here Gifts and the
  // uncategorized one.
  EXPECT_TRUE(t.validations.is_partial_budget);

  const Json j = t.to_json();
  EXPECT_EQ(json_keys(j), (std::vector<std::string>{"budget", "year", "month", "rows", "totals",
                                                    "validations", "excluded_transactions"}));
  EXPECT_EQ(json_keys(j["rows"][4]),
            (std::vector<std::string>{"category_id", "name", "assigned", "executed", "available",
                                      "status", "label_key", "is_uncategorized"}));
  // The label_key and is_uncategorized keys are left out for ordinary rows, so a reader of the
  // JSON must treat them as optional.
  EXPECT_EQ(json_keys(j["rows"][0]).size(), 6u);

  // April: only Travel is planned, fully, and nothing is spent on it.
  const BudgetTracking april = db.budget.get_monthly_tracking(budget.id, 2025, 4);
  // Rent has a row through its 99.00 of April spending alone, and being unplanned it makes the
  // month partial.
  ASSERT_EQ(april.rows.size(), 2u);
  EXPECT_EQ(april.rows[0].category_id, rent);
  EXPECT_EQ(april.rows[1],
            (BudgetTrackingRow{travel, "Travel", m("500"), m("0"), m("500"), "available", false}));
  EXPECT_TRUE(april.validations.is_partial_budget);

  // A month without plan or spending.
  const BudgetTracking june = db.budget.get_monthly_tracking(budget.id, 2025, 6);
  EXPECT_TRUE(june.rows.empty());
  EXPECT_FALSE(june.validations.has_defined_budget);
  EXPECT_FALSE(june.validations.is_partial_budget);

  // Every row planned: not partial.
  plan(budget.id, travel, 5, "1.00");
  const BudgetTracking may = db.budget.get_monthly_tracking(budget.id, 2025, 5);
  EXPECT_TRUE(may.validations.has_defined_budget);
  EXPECT_FALSE(may.validations.is_partial_budget);
}

TEST_F(BudgetAnalysisTest, MonthlyTrackingRefusals) {
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  struct Case {
    std::int64_t budget_id;
    std::int64_t year;
    std::int64_t month;
    std::string message;
  };
  // The inputs break several rules at once to fix the order of the checks: budget first, then
  // month, then year. The first case is wrong in all three and must report just the unknown
  // budget.
  const Case cases[] = {
      {999, 2024, 13, "Budget 999 not found"},
      {budget.id, 2024, 13, "Budget month must be between 1 and 12"},
      {budget.id, 2025, 0, "Budget month must be between 1 and 12"},
      {budget.id, 2024, 3, "Monthly budget tracking is only available for budget year 2025."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::expect_error<ValueError>(
        [&] { db.budget.get_monthly_tracking(c.budget_id, c.year, c.month); }, c.message);
  }
}

// ------------------------------------------------------------------ proposal

TEST_F(BudgetAnalysisTest, ProposalTakesTheLatestYearWithThreeActiveMonths) {
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  const std::int64_t unused = add_category("Unused", "expense");
  const std::int64_t fund = add_category("Fund", "expense", 1);
  const BudgetRecord budget = db.budget.create("B2026", 2026, "USD");
  // Gives the proposal an existing cell to overwrite: Unused has no history, so its 5.00 has to
  // become zero.
  plan(budget.id, unused, 1, "5.00", 2026);

  // 2025: two active months; the savings expenses and the transfer of other
  // months do not make it three.
  record({usd, "expense", "1.00", "2025-01-10", food, "Food"});
  record({usd, "expense", "1.00", "2025-02-10", food, "Food"});
  record({usd, "expense", "1.00", "2025-03-10", fund, "Fund"});
  // The text has to resolve to the savings category after trimming; otherwise April would become
  // the third active month of 2025 and that year would be chosen.
  record_without_category_id({usd, "expense", "1.00", "2025-04-10", fund, " fund "});
  record({usd, "expense", "1.00", "2025-05-10", food, "Food", 1});
  // 2024: five active months. Food adds to 1,200.00 by text, with or without
  // an id; salary to 100.00.
  record({usd, "expense", "300.00", "2024-01-15", food, "Food"});
  record_without_category_id({usd, "expense", "300.00", "2024-02-15", food, "  FOOD "});
  record({usd, "expense", "300.00", "2024-03-15", food, "Food"});
  record({usd, "expense", "300.00", "2024-04-15", food, "Food"});
  record({usd, "income", "100.00", "2024-05-15", salary, "Salary"});
  record({eur, "expense", "999.00", "2024-06-15", food, "Food"});         // other currency
  // The proposal goes by text, so the valid id does not help here. This is the reverse of the
  // comparison, where the id decides.
  record({usd, "expense", "999.00", "2024-07-15", food, "Nowhere"});      // text names no category
  record({usd, "income", "999.00", "2024-08-15", std::nullopt, "Food"});  // type does not match

  // Asks for the source year on its own, so a wrong choice of year shows up apart from wrong
  // amounts.
  EXPECT_EQ(db.backend().budgets.find_budget_source_year(2026), 2024);
  const BudgetProposal p = db.budget.propose(budget.id);
  // 36 cells are three categories times twelve months. Unused is written too, as zeros, while the
  // savings category gets none.
  EXPECT_EQ(p, (BudgetProposal{true, std::nullopt, 2024, 36}));
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    EXPECT_EQ(cell_cents(budget.id, food, 2026, month), 10000);
    // A twelfth of the year's total, rounded to cents: 100.00 / 12 = 8.33. The remainder is not
    // spread, so the twelve cells add up to 99.96.
    EXPECT_EQ(cell_cents(budget.id, salary, 2026, month), 833);
    EXPECT_EQ(cell_cents(budget.id, unused, 2026, month), 0);
  }
  EXPECT_EQ(json_keys(p.to_json()),
            (std::vector<std::string>{"applied", "source_year", "applied_cells"}));
}

TEST_F(BudgetAnalysisTest, ProposalRefusals) {
  const std::int64_t food = add_category("Food", "expense");
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  const BudgetRecord early = db.budget.create("EARLY", 1900, "USD");
  plan(budget.id, food, 1, "5.00");
  // The whole struct is compared, so a refusal must also leave the source year and cell count
  // empty.
  const BudgetProposal refusal{false, BUDGET_PROPOSAL_REFUSAL_REASON, std::nullopt, std::nullopt};
  EXPECT_EQ(std::string(BUDGET_PROPOSAL_REFUSAL_REASON),
            "No hay información suficiente en periodos anteriores para proponer un presupuesto.");

  // No history at all.
  EXPECT_EQ(db.budget.propose(budget.id), refusal);

  // Three active months in 2024, all in another currency.
  for (const char* date : {"2024-01-01", "2024-02-01", "2024-03-01"})
    record({eur, "expense", "10", date, food, "Food"});
  EXPECT_EQ(db.budget.propose(budget.id), refusal);

  // Two months in the budget's currency are still too few.
  record({usd, "expense", "10", "2024-01-02", food, "Food"});
  record({usd, "expense", "10", "2024-02-02", food, "Food"});
  EXPECT_EQ(db.budget.propose(budget.id), refusal);
  // A refused proposal must leave the plan as it was, here the 5.00 set above.
  EXPECT_EQ(cell_cents(budget.id, food, 2025, 1), 500);

  // A budget of 1900 has no earlier year.
  record({usd, "expense", "10", "1899-01-02", food, "Food"});
  EXPECT_EQ(db.budget.propose(early.id), refusal);

  const Json j = refusal.to_json();
  EXPECT_EQ(json_keys(j), (std::vector<std::string>{"applied", "reason"}));

  // The third month in dollars makes the proposal apply: 30.00 / 12 = 2.50.
  record({usd, "expense", "10", "2024-03-02", food, "Food"});
  EXPECT_TRUE(db.budget.propose(budget.id).applied);
  // This cell held 500 through the refusals; an applied proposal replaces the existing plan
  // instead of adding to it.
  EXPECT_EQ(cell_cents(budget.id, food, 2025, 1), 250);

  test::expect_error<ValueError>([&] { db.budget.propose(999); }, "Budget 999 not found");
}

// -------------------------------------------------------------- reassignment

class ReassignmentTest : public BudgetAnalysisTest {
 protected:
  // The base constructor has already created the accounts, so records can be made here. Travel
  // gets neither plan nor spending on purpose: it exists as a category but has no row in March.
  ReassignmentTest() {
    food = add_category("Food", "expense");
    rent = add_category("Rent", "expense");
    books = add_category("Books", "expense");
    travel = add_category("Travel", "expense");
    budget = db.budget.create("B", 2025, "USD").id;
    plan(budget, food, 3, "50.00");   // available 50
    plan(budget, rent, 3, "100.00");  // available 20
    plan(budget, books, 3, "10.00");  // over by 5
    record({usd, "expense", "80.00", "2025-03-05", rent});
    record({usd, "expense", "15.00", "2025-03-05", books});
    record({usd, "expense", "7.00", "2025-03-05"});  // uncategorized
  }

  std::int64_t food = 0, rent = 0, books = 0, travel = 0, budget = 0;
};

TEST_F(ReassignmentTest, Refusals) {
  struct Case {
    std::int64_t year;
    std::int64_t source;
    std::int64_t target;
    // Takes integers, floating-point numbers and text, and the cases below use all three forms.
    core::MoneyLike amount;
    std::string message;
  };
  // Amounts are judged after rounding to cents, so "0.004" counts as zero and "20.01" is one cent
  // above Rent's 100 - 80 = 20. Books at -5 and the uncategorized row at -7 do have rows in March
  // but nothing to give, whereas Travel has no row at all.
  const Case cases[] = {
      {2025, food, food, 10, "Source and target categories must be different."},
      {2025, food, rent, 0, "Reassignment amount must be greater than zero."},
      {2025, food, rent, -5.0, "Reassignment amount must be greater than zero."},
      {2025, food, rent, "0.004", "Reassignment amount must be greater than zero."},
      {2024, food, rent, 10, "Monthly budget tracking is only available for budget year 2025."},
      {2025, travel, rent, 10, "Source category is not eligible for reassignment."},
      {2025, food, travel, 10, "Target category is not available in the monthly report."},
      {2025, books, food, 1, "Source category has no available amount."},
      {2025, UNCATEGORIZED_EXPENSE_CATEGORY_ID, food, 1,
       "Source category has no available amount."},
      {2025, rent, food, 30.0, "Reassignment amount cannot exceed source available amount."},
      {2025, rent, food, "20.01", "Reassignment amount cannot exceed source available amount."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::expect_error<ValueError>(
        [&] { db.budget.reassign_monthly(budget, c.year, 3, c.source, c.target, c.amount); },
        c.message);
  }
  // Checked after the whole loop, so a partial write by one of the refused calls would show here.
  EXPECT_EQ(cell_cents(budget, food, 2025, 3), 5000);
  EXPECT_EQ(cell_cents(budget, rent, 2025, 3), 10000);
}

TEST_F(ReassignmentTest, MovesTheAmountAndReturnsFreshTracking) {
  // 19.996 rounds to 20.00, exactly what Rent has left, so moving the full available amount is
  // allowed. Rent's plan drops from 100 to 80 and Food's rises from 50 to 70.
  const BudgetReassignment r = db.budget.reassign_monthly(budget, 2025, 3, rent, food, 19.996);
  EXPECT_EQ(r.source_category_id, rent);
  EXPECT_EQ(r.target_category_id, food);
  EXPECT_EQ(r.amount, m("20.00"));
  EXPECT_EQ(cell_cents(budget, rent, 2025, 3), 8000);
  EXPECT_EQ(cell_cents(budget, food, 2025, 3), 7000);
  // find_row gives a null pointer for a category without a row, so the test stops here before
  // dereferencing it.
  ASSERT_NE(r.tracking.find_row(rent), nullptr);
  // The tracking is taken after the move: Rent now has 80 planned and 80 spent, so nothing is
  // left.
  EXPECT_EQ(r.tracking.find_row(rent)->status, "matched");
  EXPECT_EQ(r.tracking.find_row(food)->available, m("70"));
  EXPECT_EQ(
      json_keys(r.to_json()),
      (std::vector<std::string>{"source_category_id", "target_category_id", "amount", "tracking"}));

  // The uncategorized row names no category: the write fails and neither
  // cell changes.
  EXPECT_THROW(
      db.budget.reassign_monthly(budget, 2025, 3, food, UNCATEGORIZED_EXPENSE_CATEGORY_ID, 5),
      IntegrityError);
  // Food has 70 available, so the 5 passes the amount checks and the failure comes from the write
  // itself. The unchanged 7000 shows that the source is not left reduced when the target cannot be
  // written.
  EXPECT_EQ(cell_cents(budget, food, 2025, 3), 7000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_detail WHERE category_id < 0"), 0);
}

}  // namespace
}  // namespace kelvo::db

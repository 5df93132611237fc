/*
 * Checks the month summary that build_monthly_context makes for one transaction: totals, budget
 * figures, averages and calendar fields. Categories, budgets and cells are inserted with plain
 * SQL, transactions go in through a row helper and come back as records, and the context built
 * from a record or from loose input fields is compared with hand-computed amounts. Rows are stored
 * in cents while expectations are written in whole units, so 30000 in a row is 300.00 in a check.
 * The summary reads whatever is stored at the time of the call, so the order of inserts and calls
 * matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

using core::Money;

using test::m;

class MonthlyContextTest : public test::DatabaseTest {
 protected:
  // Returns the new row's id, which budget cells and transactions then refer to. is_savings set to
  // 1 is what makes a category feed the savings figures.
  std::int64_t category(const std::string& name, const std::string& type, int is_savings = 0) {
    sql().execute(
        "INSERT INTO categories (name, type, color, icon, is_savings, sync_version) VALUES (?, ?, "
        "'#888888', '', ?, 1)",
        {name, type, is_savings});
    return sql().last_insert_rowid();
  }
  std::int64_t budget(const std::string& code, int year, bool is_default) {
    sql().execute(
        "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) "
        "VALUES (?, ?, ?, 'USD', '2024-01-01 00:00:00')",
        {code, year, is_default ? 1 : 0});
    return sql().last_insert_rowid();
  }
  // The year and month are stored in the cell itself, apart from the budget's own year, so a test
  // can place a cell in a month it expects to be ignored.
  void cell(std::int64_t budget_id, std::int64_t category_id, int year, int month,
            std::int64_t cents) {
    sql().execute(
        "INSERT INTO budget_detail (budget_id, category_id, year, month, amount_cents) VALUES (?, "
        "?, ?, ?, ?)",
        {budget_id, category_id, year, month, cents});
  }
  // A stored row read back as the ledger hands it out.
  TransactionRecord row(const std::string& type, std::int64_t cents, const std::string& date,
                        const std::string& category_name = "",
                        std::optional<std::int64_t> category_id = std::nullopt, int is_transfer = 0,
                        const std::string& payment_method = "cash") {
    // The category goes in twice, as text and as an id, and the two may differ in spelling, as the
    // padded name in the first test does.
    const std::int64_t id = insert_transaction_row(account, type, cents, date, category_name,
                                                   category_id, is_transfer, payment_method);
    // Dereferenced without a check because the row was inserted just above.
    return *db.backend().transactions.get_transaction_by_id(id);
  }
  MonthlyContext context(const TransactionRecord& tx) {
    return db.backend().monthly_context.build_monthly_context(tx);
  }
  // Takes loose fields instead of a record, so a transaction that was never stored can be
  // summarised too.
  MonthlyContext context(const MonthlyContextInput& tx) {
    return db.backend().monthly_context.build_monthly_context(tx);
  }

  // The account of every row: the budgets' currency.
  std::int64_t account = db.account.create({.name = "Cash", .currency = "USD"}).id;
};

TEST_F(MonthlyContextTest, MonthFiguresBudgetCellsAndBeforeThisTransaction) {
  const std::int64_t salary = category("Salary", "income");
  const std::int64_t food = category("Food", "expense");
  const std::int64_t savings = category("Savings", "expense", 1);

  // Only this plan's March 2024 cells may count. The later plans and the April cell are decoys: if
  // the non-default plan were added in, the Food budget would read 300.00 + 555.00 = 855.00.
  const std::int64_t plan = budget("B2024", 2024, true);
  cell(plan, salary, 2024, 3, 100000);
  cell(plan, food, 2024, 3, 30000);
  cell(plan, savings, 2024, 3, 20000);
  cell(plan, food, 2024, 4, 99900);  // another month
  const std::int64_t other = budget("ALT2024", 2024, false);
  cell(other, food, 2024, 3, 55500);  // not the default budget
  const std::int64_t old_plan = budget("B2023", 2023, true);
  cell(old_plan, food, 2023, 3, 77700);  // another year

  row("income", 10000, "2024-03-02", "Salary", salary);
  const TransactionRecord pay = row("income", 30000, "2024-03-10", "Salary", salary);
  row("expense", 5000, "2024-03-03", "Food", food);
  const TransactionRecord lunch = row("expense", 7000, "2024-03-12", " Food ", food);
  // Dated after lunch on purpose. It still counts in lunch's previous expense total, which shows
  // that the previous figures mean the month without this transaction, not the rows dated before
  // it.
  row("expense", 4000, "2024-03-31", "Savings", savings);
  // Left out of every total: a transfer, a balance adjustment, other months.
  row("expense", 50000, "2024-03-05", "Food", food, 1);
  // The spaces and capitals in the payment method must not stop the row from being recognised as
  // an adjustment; otherwise March income would read 1399.00.
  row("income", 99900, "2024-03-06", "", std::nullopt, 0, " Balance_Adjustment ");
  // This row and the next fall on the days directly outside March, so an off-by-one at either end
  // of the month would change the totals.
  row("expense", 12300, "2024-04-01", "Food", food);
  row("income", 45600, "2024-02-29", "Salary", salary);

  const MonthlyContext income = context(pay);
  EXPECT_EQ(income.period_key, "2024-03");
  EXPECT_EQ(income.year, 2024);
  EXPECT_EQ(income.month, 3);
  EXPECT_EQ(income.day_of_month, 10);
  EXPECT_EQ(income.month_days, 31);
  EXPECT_EQ(income.category_id, salary);
  EXPECT_EQ(income.category_name, "Salary");
  EXPECT_EQ(income.income_actual, m("400.00"));
  // 400.00 for the month less this transaction's own 300.00.
  EXPECT_EQ(income.income_actual_prev, m("100.00"));
  EXPECT_EQ(income.income_goal, m("1000.00"));
  // 50.00 + 70.00 + 40.00: savings rows are part of the expenses as well as of the savings figure.
  // An income has nothing of its own to take off, so the previous expense total is the same.
  EXPECT_EQ(income.expense_actual, m("160.00"));
  EXPECT_EQ(income.expense_actual_prev, m("160.00"));
  EXPECT_EQ(income.expense_budget, m("500.00"));
  EXPECT_EQ(income.savings_expected, m("200.00"));
  EXPECT_EQ(income.savings_actual, m("40.00"));
  // The budget follows the transaction's category whatever its type, here the Salary cell.
  EXPECT_EQ(income.category_budget, m("1000.00"));
  // Category spending counts expenses only.
  EXPECT_EQ(income.category_spent, m("0.00"));
  // The average leaves out this transaction in both sum and count: (400.00 - 300.00) / (2 - 1).
  EXPECT_EQ(income.income_avg_prev, m("100.00"));
  EXPECT_EQ(income.expense_category_avg_prev, std::nullopt);

  const MonthlyContext expense = context(lunch);
  EXPECT_EQ(expense.category_name, "Food");
  EXPECT_EQ(expense.income_actual_prev, m("400.00"));
  // 160.00 less lunch's own 70.00.
  EXPECT_EQ(expense.expense_actual_prev, m("90.00"));
  EXPECT_EQ(expense.category_budget, m("300.00"));
  EXPECT_EQ(expense.category_spent, m("120.00"));
  EXPECT_EQ(expense.category_spent_prev, m("50.00"));
  EXPECT_EQ(expense.expense_category_avg_prev, m("50.00"));
  // Any other type than income reads the month's income average.
  EXPECT_EQ(expense.income_avg_prev, m("200.00"));

  const Json json = expense.to_json();
  std::vector<std::string> keys;
  for (const auto& item : json.items())
    keys.push_back(item.key());
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"period_key",
                                            "year",
                                            "month",
                                            "day_of_month",
                                            "month_days",
                                            "category_id",
                                            "category_name",
                                            "income_actual",
                                            "income_actual_prev",
                                            "income_goal",
                                            "expense_actual",
                                            "expense_actual_prev",
                                            "expense_budget",
                                            "category_spent",
                                            "category_spent_prev",
                                            "category_budget",
                                            "savings_expected",
                                            "savings_actual",
                                            "income_avg_prev",
                                            "expense_category_avg_prev"}));
  EXPECT_DOUBLE_EQ(expense.to_json()["expense_category_avg_prev"].get<double>(), 50.0);
  // A missing average is written as null, so a reader can tell it from an average of zero.
  EXPECT_TRUE(income.to_json()["expense_category_avg_prev"].is_null());
}

TEST_F(MonthlyContextTest, FirstRowsAndRecordsNotYetStored) {
  const std::int64_t food = category("Food", "expense");
  // The month's first income: nothing before it, and no average.
  const MonthlyContext first = context(row("income", 10000, "2024-05-01"));
  EXPECT_EQ(first.income_actual_prev, m("0.00"));
  // With one row the count less this transaction is zero, so there is no average to give, while
  // the sums above and the budgets below fall back to 0.00.
  EXPECT_EQ(first.income_avg_prev, std::nullopt);
  EXPECT_EQ(first.expense_category_avg_prev, std::nullopt);
  EXPECT_EQ(first.category_id, std::nullopt);
  EXPECT_EQ(first.category_budget, m("0.00"));
  EXPECT_EQ(first.income_goal, m("0.00"));

  // The second income of 300.00 after one of 100.00.
  const MonthlyContext second = context(row("income", 30000, "2024-05-02"));
  // (400.00 - 300.00) / (2 - 1) = 100.00.
  EXPECT_EQ(second.income_avg_prev, m("100.00"));

  // Not stored: the month figures less the amount, never below zero.
  row("expense", 3000, "2024-05-03", "Food", food);
  const MonthlyContext pending = context(MonthlyContextInput{.date = "2024-05-20",
                                                             .type = "expense",
                                                             .amount = "80.00",
                                                             .category_id = food,
                                                             .category = "Food",
                                                             .account_id = account});
  // The pending 80.00 is not added: the actual figures hold stored rows only.
  EXPECT_EQ(pending.expense_actual, m("30.00"));
  // 30.00 - 80.00 would be -50.00, which is held at zero.
  EXPECT_EQ(pending.expense_actual_prev, m("0.00"));
  EXPECT_EQ(pending.category_spent, m("30.00"));
  EXPECT_EQ(pending.category_spent_prev, m("0.00"));
  // One other expense in the category is not "more than one".
  EXPECT_EQ(pending.expense_category_avg_prev, std::nullopt);
  const MonthlyContext pending_income = context(MonthlyContextInput{
      .date = "2024-05-20", .type = "income", .amount = "500", .account_id = account});
  EXPECT_EQ(pending_income.income_actual, m("400.00"));
  // The same floor applies to income: 400.00 - 500.00 gives 0.00.
  EXPECT_EQ(pending_income.income_actual_prev, m("0.00"));
}

TEST_F(MonthlyContextTest, AveragesRoundHalfUpToCents) {
  const std::int64_t food = category("Food", "expense");
  row("income", 1000, "2024-06-01");
  row("income", 1000, "2024-06-02");
  const TransactionRecord third = row("income", 1001, "2024-06-03");
  // (30.01 - 10.01) / 2 = 10.00; and the stored average 10.0033 for a non-income.
  EXPECT_EQ(context(third).income_avg_prev, m("10.00"));
  row("expense", 1, "2024-06-04", "Food", food);
  const TransactionRecord cent = row("expense", 2, "2024-06-05", "Food", food);
  row("expense", 1, "2024-06-06", "Food", food);
  // (0.04 - 0.02) / 2 = 0.01; the category's average 0.0133 reads as 0.01.
  EXPECT_EQ(context(cent).expense_category_avg_prev, m("0.01"));
  EXPECT_EQ(context(cent).income_avg_prev, m("10.00"));
  // Inserted only after the checks on cent. With this row present, cent's average would be (0.07 -
  // 0.02) / 3 = 0.0167 and read as 0.02.
  const TransactionRecord odd = row("expense", 3, "2024-06-07", "Food", food);
  // (0.07 - 0.03) / 3 = 0.0133; the four rows average 0.0175, which an
  // income reads rounded up to 0.02.
  EXPECT_EQ(context(odd).expense_category_avg_prev, m("0.01"));
  // An amount of zero leaves the income sum whole, yet the count still drops by one, which
  // produces the exact half cent that tests the rounding.
  const MonthlyContext income_view = context(MonthlyContextInput{.date = "2024-06-30",
                                                                 .type = "income",
                                                                 .amount = 0,
                                                                 .category_id = food,
                                                                 .account_id = account});
  EXPECT_EQ(income_view.expense_category_avg_prev, m("0.02"));
  // 1000 + 1000 + 1001 cents over three: 10.0033 -> 10.00; less 0 over two: 15.005 -> 15.01.
  EXPECT_EQ(income_view.income_avg_prev, m("15.01"));
}

TEST_F(MonthlyContextTest, DatesAndRefusals) {
  struct Case {
    std::optional<std::string> date;
    std::string period_key;
    int day;
    int month_days;
  };
  // Fixes today as 14 February 2025 before any context is built; the empty and the absent date
  // below both resolve to it.
  const core::ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 2 / 14} +
                                std::chrono::hours{12});
  // The date is taken as written, without conversion to UTC: 01:00 at +05:00 on 1 March is still
  // 29 February in UTC, yet the key stays 2024-03. Surrounding spaces and unpadded digits are
  // accepted, and February has 29 days in 2024 but 28 in 2023 and 2025.
  const Case cases[] = {
      {"2024-03-05T10:00:00Z", "2024-03", 5, 31},
      {"2024-03-01T01:00:00+05:00", "2024-03", 1, 31},
      {" 2024-3-5 ", "2024-03", 5, 31},
      {"2024-02-10", "2024-02", 10, 29},
      {"2023-02-28", "2023-02", 28, 28},
      {"2024-04-30", "2024-04", 30, 30},
      {"", "2025-02", 14, 28},
      {std::nullopt, "2025-02", 14, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.value_or("<none>"));
    const MonthlyContext ctx =
        context(MonthlyContextInput{.date = c.date, .type = "expense", .amount = "1"});
    EXPECT_EQ(ctx.period_key, c.period_key);
    EXPECT_EQ(ctx.day_of_month, c.day);
    EXPECT_EQ(ctx.month_days, c.month_days);
  }

  struct Refusal {
    // Held as a callable so that the error is raised inside expect_error and not while the table
    // is being built.
    std::function<void()> call;
    std::string message;
  };
  const Refusal refusals[] = {
      {[&] { context(MonthlyContextInput{.date = "05/03/2024", .type = "expense", .amount = 1}); },
       "Invalid transaction date: '05/03/2024'. Expected YYYY-MM-DD."},
      {[&] { context(MonthlyContextInput{.date = "2024-02-30", .type = "expense", .amount = 1}); },
       "Invalid transaction date: '2024-02-30'. Expected YYYY-MM-DD."},
      {[&] {
         // The time is checked although only the date is used: hour 25 refuses the whole value.
         context(MonthlyContextInput{.date = "2024-03-05T25:00", .type = "expense", .amount = 1});
       },
       "Invalid transaction date: '2024-03-05T25:00'. Expected YYYY-MM-DD."},
      {[&] {
         // One cent above the limit of 1e+10. The date is valid here, so the amount alone causes
         // the refusal.
         context(MonthlyContextInput{
             .date = "2024-03-05", .type = "expense", .amount = "10000000000.01"});
       },
       "Amount 10000000000.01 out of valid range [±1e+10]"},
      {[&] {
         context(MonthlyContextInput{.date = "2024-03-05", .type = "expense", .amount = "abc"});
       },
       "Invalid money value: 'abc'"},
  };
  for (const Refusal& r : refusals)
    test::expect_error<ValueError>(r.call, r.message);
}

}  // namespace
}  // namespace kelvo::db

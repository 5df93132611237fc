// A book of two currencies whose euro account is deleted with its rows in
// the ledger: every figure that adds rows counts those rows in euros, as SQL
// sums the rows by the currency they were entered in.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/app/view_services/reports_view_service.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

using core::Money;

// Income, operational expense and savings of one currency, in cents.
struct Sums {
  // Whole cents make the comparisons exact; the sources deliver Money, doubles or SQL integers,
  // and all are brought to this form first.
  std::int64_t income = 0;
  std::int64_t expense = 0;
  std::int64_t savings = 0;

  // Lets whole maps of currency to sums be compared, so a missing or extra currency fails just
  // like a wrong figure.
  friend bool operator==(const Sums&, const Sums&) = default;
};

// GoogleTest uses this to print the three figures when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Sums& s) {
  return out << "{" << s.income << ", " << s.expense << ", " << s.savings << "}";
}

std::int64_t cents(const Money& m) {
  return static_cast<std::int64_t>(m.cents());
}
// Rounds because a decimal amount is seldom exact in binary: 0.29 * 100.0 is slightly below 29,
// and truncating would lose a cent.
std::int64_t cents(double amount) {
  return std::llround(amount * 100.0);
}

Sums sums_of(const core::FinancialSummary& s) {
  return {cents(s.income), cents(s.expense), cents(s.savings)};
}

// The parameter switches the ledger caches on or off, so the same figures are demanded from both
// ways of computing them.
class RowCurrencyTest : public test::DatabaseTest, public ::testing::WithParamInterface<bool> {
 protected:
  RowCurrencyTest() {
    // Runs before the transactions are written but after the categories and accounts below, since
    // member initialisers come before the constructor body.
    db::set_ledger_caches_enabled(GetParam());
    ledger.expense(dollars, "200.00", "2024-03-05", "Food");
    ledger.income(dollars, "1000.00", "2024-03-01", "Salary");
    ledger.expense(dollars, "30.00", "2024-02-10", "Food");
    ledger.income(euros, "500.00", "2024-03-02", "Salary");
    // The id is kept because this row is read back after its account is gone.
    euro_row = ledger.expense(euros, "80.00", "2024-03-06", "Food");
    // Goes to the savings category, so March in euros has 80.00 of expense and 40.00 of savings,
    // not 120.00 of expense.
    ledger.expense(euros, "40.00", "2024-03-07", "Savings");
    ledger.expense(euros, "25.00", "2024-02-11", "Food");
    ledger.expense(cash, "7.00", "2024-03-08", "Food");
  }
  // The switch outlives the fixture, so it is set back to on for the tests that follow, whichever
  // parameter was used.
  ~RowCurrencyTest() override { db::set_ledger_caches_enabled(true); }

  // The figures per currency of the rows dated from `from` to `to`, by SQL
  // over the rows with the accounts they were entered in.
  std::map<std::string, Sums> entered(const std::string& from, const std::string& to) {
    // Call this while the accounts still exist. The inner join finds the currency through
    // account_id, so rows whose account was removed would drop out of the expected figures.
    std::map<std::string, Sums> out;
    // The left join keeps rows without a category, and COALESCE counts those as operational
    // expense. Both date limits are inclusive, and comparing them as text works because ISO dates
    // sort in calendar order.
    db::Statement s = sql().prepare(
        "SELECT a.currency, "
        "SUM(CASE WHEN t.type = 'income' THEN t.amount_cents ELSE 0 END), "
        "SUM(CASE WHEN t.type = 'expense' AND COALESCE(c.is_savings, 0) = 0 THEN t.amount_cents "
        "ELSE 0 END), "
        "SUM(CASE WHEN t.type = 'expense' AND c.is_savings = 1 THEN t.amount_cents ELSE 0 END) "
        "FROM transactions t JOIN accounts a ON a.id = t.account_id "
        "LEFT JOIN categories c ON c.id = t.category_id "
        "WHERE t.date >= ? AND t.date <= ? GROUP BY a.currency");
    s.bind_all({from, to});
    while (s.step())
      out[s.text(0)] = {s.int64(1), s.int64(2), s.int64(3)};
    return out;
  }

  // Declaration order matters: the builder must exist before the members below, whose initialisers
  // call it. Dollars and Cash share USD, so their rows add up: March expense is 200.00 + 7.00.
  test::LedgerBuilder ledger{db};
  std::int64_t food = ledger.category("Food");
  std::int64_t salary = ledger.category("Salary", "income");
  std::int64_t savings = ledger.category("Savings", "expense", std::nullopt, true);
  std::int64_t dollars = ledger.account("Dollars", "0", "bank", "USD");
  std::int64_t euros = ledger.account("Euros", "0", "bank", "EUR");
  std::int64_t cash = ledger.account("Cash", "0", "cash", "USD");
  std::int64_t euro_row = 0;
};

TEST_P(RowCurrencyTest, ADeletedAccountsRowsCountInItsCurrencyEverywhere) {
  // The expected figures are taken before the account is removed and serve as the reference for
  // everything below.
  const std::map<std::string, Sums> month = entered("2024-03-01", "2024-03-31");
  const std::map<std::string, Sums> year = entered("2024-01-01", "2024-12-31");
  ASSERT_EQ(month.size(), 2U);
  // The budget is set up in euros while the euro account is still there, so the later comparison
  // depends only on what happens to the rows.
  const db::BudgetRecord budget = db.budget.create("EUR-2024", 2024, "EUR");
  db.account.remove(euros);
  // The premise of the test: the four euro rows, one income and three expenses, remain in the
  // ledger with no account to name their currency.
  ASSERT_EQ(count("SELECT COUNT(*) FROM transactions WHERE account_id IS NULL"), 4);

  const auto by_currency = [](const std::vector<db::CurrencyFinancialSummary>& parts) {
    std::map<std::string, Sums> out;
    for (const db::CurrencyFinancialSummary& part : parts)
      out[part.currency] = sums_of(part.totals);
    return out;
  };

  // The transactions page.
  TransactionsViewService transactions(db);
  const TransactionsViewState page =
      transactions.load_state({.since_date = "2024-03-01", .until_date = "2024-03-31"});
  ASSERT_TRUE(page.totals);
  EXPECT_EQ(by_currency(page.totals->by_currency), month);

  // The dashboard's figures.
  std::map<std::string, Sums> dashboard;
  for (const db::CurrencySummaryRecord& part : db.report.summary_by_currency("2024-01-01")) {
    dashboard[part.currency] = {cents(part.summary.total_income),
                                cents(part.summary.total_expenses), cents(part.summary.savings)};
  }
  EXPECT_EQ(dashboard, year);

  // The reports page: each currency's month figures.
  ReportsViewService reports(db);
  const ReportsLoadedState report = reports.load_report_state("2024-03-01", "2024-03-31", {});
  // The loop visits only the currencies that are present, so a missing one has to be caught by
  // this count.
  ASSERT_EQ(report.by_currency.size(), 2U);
  for (const auto& [code, figures] : report.by_currency) {
    ASSERT_TRUE(month.contains(code)) << code;
    const ReportsIncomeExpense* found = figures.by_month.find("2024-03");
    // Stops before the pointer is followed when the month has no figures.
    ASSERT_NE(found, nullptr) << code;
    const ReportsIncomeExpense& march = *found;
    EXPECT_EQ(cents(march.income), month.at(code).income) << code;
    // Operational expense only: for the euro that is 80.00, without the 40.00 of savings.
    EXPECT_EQ(cents(march.expense), month.at(code).expense) << code;
  }

  // The analysis: the month's figures per currency, and its sections.
  const Json payload = KelvoAnalysisService(db).load_payload(2024, 3);
  std::map<std::string, Sums> analysis;
  for (const Json& part : payload.at(ANALYSIS_CURRENCY_TOTALS_KEY)) {
    analysis[part.at("currency").get<std::string>()] = {
        cents(part.at("income").get<double>()), cents(part.at("expense_operational").get<double>()),
        cents(part.at("savings").get<double>())};
  }
  EXPECT_EQ(analysis, month);
  // Counts the sections per currency, so a currency listed twice shows as 2, which a plain set of
  // codes would hide.
  std::map<std::string, int> sections;
  for (const Json& part : payload.at(ANALYSIS_BY_CURRENCY_KEY))
    ++sections[part.at("currency").get<std::string>()];
  EXPECT_EQ(sections, (std::map<std::string, int>{{"EUR", 1}, {"USD", 1}}));

  // The budget comparison counts the euro rows only.
  const db::BudgetComparison comparison = db.budget.compare(budget.id);
  // The comparison covers the whole year, so the February row counts too: 80.00 + 25.00 = 105.00
  // of expense.
  EXPECT_EQ(cents(comparison.totals.income_annual.real), year.at("EUR").income);
  EXPECT_EQ(cents(comparison.totals.expense_annual.real), year.at("EUR").expense);

  // The month context and the feedback of a euro row.
  const db::TransactionRecord row = *db.transaction.get(euro_row);
  // With no account left on the record, the currency of the context cannot be looked up through
  // one.
  EXPECT_FALSE(row.account_id);
  const db::MonthlyContext context = db.backend().monthly_context.build_monthly_context(row);
  EXPECT_EQ(context.currency, "EUR");
  EXPECT_EQ(cents(context.income_actual), month.at("EUR").income);
  // Unlike the figures above, the context's expense includes savings: 80.00 + 40.00 = 120.00.
  EXPECT_EQ(cents(context.expense_actual), month.at("EUR").expense + month.at("EUR").savings);
  EXPECT_EQ(cents(context.savings_actual), month.at("EUR").savings);
  // This call returns currency units rather than cents, so the expected 4000 is divided down to
  // 40.0.
  EXPECT_DOUBLE_EQ(db.backend().feedback.get_month_savings_amount(2024, 3, "EUR"),
                   static_cast<double>(month.at("EUR").savings) / 100.0);
  EXPECT_DOUBLE_EQ(db.backend().feedback.get_month_savings_amount(2024, 3, "USD"), 0.0);
}

// Names the two runs "sql" and "cached", so a failure tells which mode disagrees.
INSTANTIATE_TEST_SUITE_P(RowCurrency, RowCurrencyTest, ::testing::Bool(),
                         [](const auto& param_info) {
                           return std::string(param_info.param ? "cached" : "sql");
                         });

}  // namespace
}  // namespace kelvo::app::view_services

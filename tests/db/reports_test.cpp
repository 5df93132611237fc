/*
 * Checks the totals, per-category sums and counts that db.report returns against answers worked
 * out by hand. Tests fill the ledger through the builder, or by raw inserts where the exact stored
 * text or a missing id matters, then compare the records with literal amounts, with in-memory sums
 * of the same rows or with a second SQL query. One rule runs through the expectations: transfers,
 * adjustments and savings stay out of expenses, and net is income less expenses. Builder amounts
 * are strings in currency units, raw inserts take cents.
 */
#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

using core::Money;

using test::m;

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup when a comparison fails. That lookup
// ignores the using-directive an unnamed namespace implies, so the function has to stand between
// the two unnamed blocks, not inside one.
void PrintTo(const CategorySummaryRecord& row, std::ostream* os) {
  *os << row.to_json().dump();
}

namespace {

class ReportQueriesTest : public test::DatabaseTest {
 protected:
  // Declared before the accounts, because members are initialised in declaration order and both
  // account initialisers call it.
  test::LedgerBuilder ledger{db};
  // Opening balances are not income: the empty-ledger test expects zero totals although the
  // accounts open at 1000 and 100.
  std::int64_t bank = ledger.account("Bank", "1000");
  std::int64_t cash = ledger.account("Wallet", "100");

  // Moves that every total and count must leave out.
  void add_excluded_moves(const std::string& date) {
    db.transaction.transfer_between_accounts(
        {.from_account_id = bank, .to_account_id = cash, .amount = "40", .tx_date = date});
    db.transaction.record_balance_adjustment(
        {.account_id = bank, .signed_amount = "-15", .tx_date = date});
  }
};

// Both accounts exist but nothing has moved. Totals come back as zero records, while grouped
// results come back empty instead of holding zero groups.
TEST_F(ReportQueriesTest, EmptyLedgerGivesZeroTotals) {
  EXPECT_EQ(db.report.get_summary(), (SummaryRecord{}));
  EXPECT_EQ(db.report.summarize_financials_filtered(), (FilteredSummaryRecord{}));
  EXPECT_TRUE(db.report.category_summary().empty());
  EXPECT_TRUE(db.report.tag_transaction_counts().empty());
  EXPECT_TRUE(db.report.category_transaction_counts().empty());
  EXPECT_EQ(db.report.get_summary().to_json().dump(),
            R"({"total_income":0.0,"total_expenses":0.0,"savings":0.0,"net":0.0})");
}

TEST_F(ReportQueriesTest, SummarySplitsSavingsAndSkipsExcludedMoves) {
  ledger.category("Food");
  ledger.category("Salary", "income");
  ledger.category("Reserve", "expense", std::nullopt, true);
  ledger.income(bank, "1500.50", "2024-02-01", "Salary");
  ledger.expense(bank, "200.25", "2024-02-03", "Food");
  ledger.expense(bank, "300", "2024-02-04", "Reserve");
  ledger.expense(cash, "10", "2024-01-20", "Food");
  // A row whose text names the savings category in another case, without id.
  insert_transaction_row(bank, "expense", 5000, "2024-02-05", " reserve ");
  // A row without any category text is operational expense.
  insert_transaction_row(bank, "expense", 125, "2024-02-06");
  add_excluded_moves("2024-02-07");

  const SummaryRecord all = db.report.summary();
  EXPECT_EQ(all.total_income, m("1500.50"));
  EXPECT_EQ(all.total_expenses, m("211.50"));
  EXPECT_EQ(all.savings, m("350"));
  EXPECT_EQ(all.net, m("1289.00"));

  const SummaryRecord since = db.report.get_summary("2024-02-01");
  EXPECT_EQ(since.total_expenses, m("201.50"));
  EXPECT_EQ(since, db.report.summary("2024-02-01"));

  // The in-memory totals of the same rows agree with the SQL totals.
  const auto rows = db.transaction.list({.limit = 1000});
  const core::FinancialSummary listed = db.report.summarize_financials(rows);
  EXPECT_EQ(listed.income, all.total_income);
  EXPECT_EQ(listed.expense, all.total_expenses);
  EXPECT_EQ(listed.savings, all.savings);
  EXPECT_EQ(listed.net, all.net);
}

// The summary as one SQL aggregate that folds every expense row's text: the
// totals the summary must give, whichever way it adds them.
SummaryRecord summary_by_reference_query(Connection& c, const std::optional<std::string>& since) {
  const std::string savings_categories =
      "FROM categories WHERE type = 'expense' AND COALESCE(is_savings, 0) <> 0";
  // Either the id or the folded text is enough to make a row savings. For a row with neither, the
  // tests can give null, and NOT null is null too, so the row would miss both expense sums. The
  // outer COALESCE makes it 0, which counts it as operational.
  const std::string savings_row = "COALESCE(t.category_id IN (SELECT id " + savings_categories +
                                  ") OR kelvo_fold_name(t.category) IN (SELECT "
                                  "kelvo_fold_name(name) " +
                                  savings_categories + "), 0)";
  // Each CASE without ELSE yields null for the other rows, which SUM skips, and the COALESCE
  // around it turns a sum over no rows into 0. Types compare exactly, while the payment method is
  // trimmed and lower-cased first.
  Statement stmt = c.prepare(
      "SELECT COALESCE(SUM(CASE WHEN t.type = 'income' THEN t.amount_cents END), 0), "
      "COALESCE(SUM(CASE WHEN t.type = 'expense' AND NOT " +
      savings_row +
      " THEN t.amount_cents END), 0), COALESCE(SUM(CASE WHEN t.type = 'expense' AND " +
      savings_row +
      " THEN t.amount_cents END), 0) FROM transactions t WHERE COALESCE(t.is_transfer, 0) = 0 "
      "AND LOWER(TRIM(COALESCE(t.payment_method, ''))) != 'balance_adjustment' AND t.date >= ?");
  stmt.bind_all({since.value_or("")});
  // An aggregate without GROUP BY gives exactly one row, even when no transaction matches, so one
  // step is enough.
  stmt.step();
  SummaryRecord s{Money::from_cents(stmt.int64(0)),
                  Money::from_cents(stmt.int64(1)),
                  Money::from_cents(stmt.int64(2)),
                  {}};
  s.net = s.total_income - s.total_expenses;
  return s;
}

class SummaryTextsTest : public ReportQueriesTest {
 protected:
  std::int64_t reserve = ledger.category("Reserve", "expense", std::nullopt, true);
  std::int64_t trip = ledger.category("Ahorro Niños", "expense", std::nullopt, true);
  std::int64_t food = ledger.category("Food");
  // A savings flag on an income category does not make its name savings.
  std::int64_t piggy = ledger.category("Piggy", "income", std::nullopt, true);

  // Inserts straight into the table, past the repositories. Category text and id are separate
  // arguments because fill needs rows where the two disagree or are null.
  void row(const std::string& type, std::int64_t cents, const std::string& date,
           const core::Value& category, const core::Value& category_id, int is_transfer = 0,
           const std::string& method = "cash") {
    sql().execute(
        "INSERT INTO transactions (account_id, type, amount_cents, category, category_id, "
        "payment_method, is_transfer, is_reconciled, date, created_at, sync_version) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, '2024-01-01 00:00:00', 1)",
        {bank, type, cents, category, category_id, method, is_transfer, date});
  }

  // From 2024-02-01 on, savings are 300 + 50 + 7 + 12 + 8 + 8 + 0.90 = 385.90 and operational
  // expenses 4.50 + 1.25 + 3.33 + 2.50 = 11.58. The January row adds 100 to the all-time savings.
  // A change to a row here has to be carried into the expected amounts of the first test below.
  void fill() {
    const core::Value none;
    row("income", 150000, "2024-02-01", "Salary", none);
    row("expense", 30000, "2024-02-02", "Reserve", reserve);    // savings by id
    row("expense", 5000, "2024-02-03", " reserve ", none);      // by folded text
    row("expense", 700, "2024-02-03", "AHORRO NIÑOS\t", none);  // folded beyond ASCII
    row("expense", 1200, "2024-02-04", "Food", reserve);        // the id decides
    row("expense", 800, "2024-02-04", "Reserve", food);         // the text decides
    // The repeat must add its 8.00 again; a sum that took each distinct text once would lose it.
    row("expense", 800, "2024-02-04", "Reserve", food);         // the same text again
    row("expense", 450, "2024-02-05", "Food", food);            // operational
    row("expense", 125, "2024-02-05", none, none);              // no category
    row("expense", 333, "2024-02-05", "Piggy", piggy);          // an income category
    // An id stored as text (only a file written elsewhere holds one).
    sql().exec_script("PRAGMA foreign_keys = OFF");
    // No category has the id abc, so this insert needs the foreign keys off. Neither the id nor
    // the text names savings, which puts 2.50 under expenses.
    row("expense", 250, "2024-02-05", "Food", "abc");
    sql().exec_script("PRAGMA foreign_keys = ON");
    row("Expense", 9999, "2024-02-06", "Reserve", reserve);  // types are exact
    row(" expense", 8888, "2024-02-06", "Food", food);
    row("INCOME", 7777, "2024-02-06", "Salary", none);
    row("expense", 4000, "2024-02-07", "Reserve", reserve, 1);  // a transfer
    row("expense", 600, "2024-02-07", "Reserve", reserve, 0, " Balance_Adjustment ");
    row("expense", 10000, "2024-01-20", "Reserve", reserve);  // before the period
    // The category is stored as bytes, which SQLite does not treat as equal to the same text. The
    // 0.90 still counts as savings because folded names are compared, not the stored values.
    sql().execute(
        "INSERT INTO transactions (account_id, type, amount_cents, category, payment_method, "
        "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (?, 'expense', 90, "
        "CAST('Reserve' AS BLOB), 'cash', 0, 0, '2024-02-08', '2024-01-01 00:00:00', 1)",
        {bank});
  }
};

TEST_F(SummaryTextsTest, SavingsByIdOrFoldedTextAsTheReferenceQuery) {
  fill();
  struct Case {
    const char* name;
    std::optional<std::string> since;
    const char* income;
    const char* expense;
    const char* savings;
  };
  // The first two cases share their expenses, since the only earlier row is January's 100.00 of
  // savings: 385.90 + 100 = 485.90.
  const std::vector<Case> cases = {
      {"all time", std::nullopt, "1500", "11.58", "485.90"},
      {"since the period", "2024-02-01", "1500", "11.58", "385.90"},
      {"past every row", "2025-01-01", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SummaryRecord s = db.report.get_summary(c.since);
    EXPECT_EQ(s.total_income, m(c.income));
    EXPECT_EQ(s.total_expenses, m(c.expense));
    EXPECT_EQ(s.savings, m(c.savings));
    EXPECT_EQ(s.net, m(c.income) - m(c.expense));
    EXPECT_EQ(s, summary_by_reference_query(sql(), c.since));
  }
}

TEST_F(SummaryTextsTest, AmountsOfOtherStoredTypesAddAsSqlAddsThem) {
  fill();
  // A real amount makes SQL's sum a real one.
  sql().execute(
      "INSERT INTO transactions (account_id, type, amount_cents, category, payment_method, "
      "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (?, 'expense', 12.75, "
      "'reserve', 'cash', 0, 0, '2024-02-09', '2024-01-01 00:00:00', 1)",
      {bank});
  // SQL adds 12.75 cents to the 38590 of savings and gets 38602.75, which is then read as an
  // integer. The report must arrive at the same one.
  EXPECT_EQ(db.report.get_summary("2024-02-01"), summary_by_reference_query(sql(), "2024-02-01"));

  // A sum past 64 bits fails as SQL's sum fails.
  for (int i = 0; i < 2; ++i)
    row("income", std::int64_t{1} << 62, "2024-02-10", "Salary", core::Value());
  // Each amount of 2^62 fits in 64 bits, but two of them make 2^63, one more than the largest
  // signed value, and SUM raises an integer overflow.
  EXPECT_THROW(summary_by_reference_query(sql(), std::nullopt), kelvo::DatabaseError);
  EXPECT_THROW(db.report.get_summary(), kelvo::DatabaseError);
}

// A category list passed in replaces the stored categories as the judge of savings. Without it
// Reserve's 300 is savings; with an empty list nothing is, so expenses become 300 + 20 = 320.
TEST_F(ReportQueriesTest, GivenCategoriesDecideWhatIsSavings) {
  ledger.category("Reserve", "expense", std::nullopt, true);
  ledger.expense(bank, "300", "2024-02-04", "Reserve");
  ledger.expense(bank, "20", "2024-02-04", "Food");
  const auto rows = db.transaction.list({.limit = 10});

  const core::FinancialSummary stored = db.report.summarize_financials(rows);
  EXPECT_EQ(stored.savings, m("300"));
  EXPECT_EQ(stored.expense, m("20"));

  const core::FinancialSummary none =
      db.report.summarize_financials(rows, std::vector<CategoryRecord>{});
  EXPECT_EQ(none.savings, m("0"));
  EXPECT_EQ(none.expense, m("320"));
  EXPECT_EQ(none.net, m("-320"));

  const auto dict = db.report.summarize_financials_as_dict(rows);
  EXPECT_EQ(dict[0], (std::pair<std::string_view, Money>{"income", m("0")}));
  EXPECT_EQ(dict[1], (std::pair<std::string_view, Money>{"expense", m("20")}));
  EXPECT_EQ(dict[2], (std::pair<std::string_view, Money>{"savings", m("300")}));
  EXPECT_EQ(dict[3], (std::pair<std::string_view, Money>{"net", m("-20")}));
}

// Unfiltered expenses are 50 + 30 + 7 + 9 + 11 = 107. The 400 in Reserve is savings and shows in
// neither figure.
TEST_F(ReportQueriesTest, FilteredTotalsApplyEachFilter) {
  const std::int64_t food = ledger.category("Food");
  ledger.category("Groceries", "expense", food);
  ledger.category("Reserve", "expense", std::nullopt, true);
  ledger.category("Salary", "income");
  ledger.income(bank, "1000", "2024-03-01", "Salary");
  ledger.expense(bank, "50", "2024-03-02", "Food");
  ledger.expense(cash, "30", "2024-03-10", "Groceries");
  ledger.expense(bank, "7", "2024-03-11", "food");
  ledger.expense(bank, "400", "2024-03-12", "Reserve");
  ledger.expense(bank, "9", "2024-04-01", "Food");
  add_excluded_moves("2024-03-15");
  const std::int64_t tagged = ledger.expense(bank, "11", "2024-03-20", "Taxi");
  const TagRecord tag = db.tag.create({.name = "trip"});
  db.tag.set_for_transaction(tagged, {tag.id});

  struct Case {
    const char* name;
    FilteredSummaryQuery query;
    const char* income;
    const char* expense;
  };
  // Both ends of the date range count, so 50 + 30 + 7 = 87 takes in the rows of the 2nd and the
  // 11th. Plain category text compares exactly: Food gives 50 + 9 = 59. With children, the name is
  // looked up without regard to case, and the rows of Food and Groceries give 50 + 30 + 9 = 89,
  // still without the 7 stored as lower-case food.
  const std::vector<Case> cases = {
      {"everything", {}, "1000", "107"},
      {"income only", {.tx_type = "income"}, "1000", "0"},
      {"empty type is no filter", {.tx_type = ""}, "1000", "107"},
      {"account", {.account_id = cash}, "0", "30"},
      {"date range", {.since_date = "2024-03-02", .until_date = "2024-03-11"}, "0", "87"},
      {"exact category text", {.category = "Food"}, "0", "59"},
      {"lower-case text is another category", {.category = "food"}, "0", "7"},
      {"with children", {.category = "food", .include_children = true}, "0", "89"},
      {"children of an unknown name", {.category = "Fod", .include_children = true}, "0", "0"},
      {"savings category", {.category = "Reserve"}, "0", "0"},
      {"tag", {.tag_id = tag.id}, "0", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilteredSummaryRecord s = db.report.summarize_financials_filtered(c.query);
    EXPECT_EQ(s.income, m(c.income));
    EXPECT_EQ(s.expense, m(c.expense));
    EXPECT_EQ(s.net, s.income - s.expense);
  }
}

// The name exists twice, as an expense category that is savings and as an income category that is
// not, so the type has to take part in the match.
TEST_F(ReportQueriesTest, LegacyRowsJoinOnTrimmedLowerCaseName) {
  ledger.category("Reserve", "expense", std::nullopt, true);
  ledger.category("reserve", "income");
  // Rows written before category ids: matched by type and SQLite trim/lower.
  insert_transaction_row(bank, "expense", 10000, "2024-05-01", "  RESERVE");
  insert_transaction_row(bank, "expense", 2500, "2024-05-02", "Unknown");
  insert_transaction_row(bank, "income", 700, "2024-05-03", "reserve");
  const FilteredSummaryRecord s = db.report.summarize_financials_filtered();
  EXPECT_EQ(s.expense, m("25"));
  EXPECT_EQ(s.income, m("7"));

  const auto rows = db.report.category_summary();
  // The 100 matched to the savings category is in neither row. Larger expenses come first, so the
  // income-only row is last.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (CategorySummaryRecord{"Unknown", m("0"), m("25")}));
  EXPECT_EQ(rows[1], (CategorySummaryRecord{"reserve", m("7"), m("0")}));
}

// Food and FOOD both equal food once lower-cased, so a plain join would yield the row twice and
// report 20 instead of 10.
TEST_F(ReportQueriesTest, LegacyRowMatchingTwoNamesCountsOnce) {
  ledger.category("Food");
  ledger.category("FOOD");
  insert_transaction_row(bank, "expense", 1000, "2024-05-01", "food");
  EXPECT_EQ(db.report.summarize_financials_filtered().expense, m("10"));
  const auto rows = db.report.category_summary();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].total_expenses, m("10"));
}

// Movements of accounts in several currencies are summed per currency, with
// the same rows and savings rule as the summary, and add up to it.
TEST_F(ReportQueriesTest, SummaryByCurrencyGroupsRowsByTheirAccountsCurrency) {
  // A single-currency book gives one group, the default currency's.
  ledger.category("Reserve", "expense", std::nullopt, true);
  ledger.income(bank, "100", "2024-02-01");
  ledger.expense(cash, "30", "2024-02-02");
  EXPECT_EQ(db.report.summary_by_currency(),
            (std::vector<CurrencySummaryRecord>{{"USD", db.report.get_summary()}}));
  EXPECT_TRUE(db.report.summary_by_currency("2025-01-01").empty());

  // The code is passed in lower case with spaces around it, yet the group is expected under MXN,
  // so it is normalised on the way.
  const std::int64_t pesos = ledger.account("Pesos", "0", "bank", " mxn ");
  ledger.expense(pesos, "26450", "2024-02-03");
  ledger.expense(pesos, "500", "2024-02-04", "Reserve");
  ledger.income(pesos, "1000", "2024-01-10");
  // A row whose account is gone counts in the default currency.
  insert_transaction_row(std::nullopt, "expense", 700, "2024-02-05");
  add_excluded_moves("2024-02-06");
  // At this rate 10 leaves one account and 170 reaches the other, so a counted transfer would
  // upset both groups by different amounts.
  db.transaction.transfer_between_accounts({.from_account_id = bank,
                                            .to_account_id = pesos,
                                            .amount = "10",
                                            .tx_date = "2024-02-06",
                                            .exchange_rate = 17.0});

  const std::vector<CurrencySummaryRecord> groups = db.report.summary_by_currency();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].currency, "MXN");
  EXPECT_EQ(groups[0].summary,
            (SummaryRecord{m("1000"), m("26450"), m("500"), m("1000") - m("26450")}));
  EXPECT_EQ(groups[1].currency, "USD");
  EXPECT_EQ(groups[1].summary, (SummaryRecord{m("100"), m("37"), m("0"), m("63")}));
  // This sum mixes pesos and dollars, so it means nothing as money. It shows that the groups share
  // out the rows of get_summary without losing or repeating one.
  SummaryRecord added;
  for (const CurrencySummaryRecord& group : groups) {
    added.total_income += group.summary.total_income;
    added.total_expenses += group.summary.total_expenses;
    added.savings += group.summary.savings;
    added.net += group.summary.net;
  }
  EXPECT_EQ(added, db.report.get_summary());

  // From February the pesos' January income is out, its expenses stay.
  const auto february = db.report.summary_by_currency("2024-02-01");
  ASSERT_EQ(february.size(), 2u);
  EXPECT_EQ(february[0].summary.total_income, m("0"));
  EXPECT_EQ(february[0].summary.total_expenses, m("26450"));
}

// Food's own 10 joins its children's 40 + 25 to make 75, which ties with Rent.
TEST_F(ReportQueriesTest, CategorySummaryRollsUpToRoots) {
  const std::int64_t food = ledger.category("Food");
  ledger.category("Groceries", "expense", food);
  ledger.category("Dining", "expense", food);
  ledger.category("Rent");
  ledger.category("Salary", "income");
  ledger.category("Reserve", "expense", std::nullopt, true);
  ledger.expense(bank, "40", "2024-06-01", "Groceries");
  ledger.expense(bank, "25", "2024-06-02", "Dining");
  ledger.expense(bank, "10", "2024-06-03", "Food");
  ledger.expense(bank, "75", "2024-06-04", "Rent");
  ledger.income(bank, "900", "2024-06-05", "Salary");
  ledger.expense(bank, "500", "2024-06-06", "Reserve");
  ledger.expense(bank, "3", "2024-06-07", "Snacks");
  ledger.expense(bank, "99", "2024-07-01", "Rent");
  add_excluded_moves("2024-06-08");

  const CategorySummaryQuery june{.since_date = "2024-06-01", .until_date = "2024-06-30"};
  const auto flat = db.report.get_category_summary(june);
  // Larger expenses come first, so Salary, with income only, is last. Reserve is savings and has
  // no row, and July's 99 is out of range.
  const std::vector<CategorySummaryRecord> expected_flat = {
      {"Rent", m("0"), m("75")}, {"Groceries", m("0"), m("40")}, {"Dining", m("0"), m("25")},
      {"Food", m("0"), m("10")}, {"Snacks", m("0"), m("3")},     {"Salary", m("900"), m("0")},
  };
  EXPECT_EQ(flat, expected_flat);
  EXPECT_EQ(flat, db.report.category_summary(june));

  CategorySummaryQuery rolled = june;
  rolled.aggregate_by_parent = true;
  const std::vector<CategorySummaryRecord> expected_roots = {
      // Equal totals keep the order in which the roots first appear.
      {"Rent", m("0"), m("75")},
      {"Food", m("0"), m("75")},
      {"Snacks", m("0"), m("3")},
      {"Salary", m("900"), m("0")},
  };
  EXPECT_EQ(db.report.category_summary(rolled), expected_roots);
}

TEST_F(ReportQueriesTest, CountsKeyOnTagsAndExactCategoryText) {
  const std::int64_t a = insert_transaction_row(bank, "expense", 100, "2024-01-01", "Food");
  const std::int64_t b = insert_transaction_row(bank, "expense", 100, "2024-01-02", "Food ");
  const std::int64_t c = insert_transaction_row(bank, "income", 100, "2024-02-01");
  const std::int64_t t =
      insert_transaction_row(bank, "expense", 100, "2024-01-03", "Food", std::nullopt, 1);
  const std::int64_t adj = insert_transaction_row(bank, "expense", 100, "2024-01-03", "Food",
                                                  std::nullopt, 0, " Balance_Adjustment ");
  const TagRecord x = db.tag.create({.name = "x"});
  const TagRecord y = db.tag.create({.name = "y"});
  db.tag.create({.name = "unused"});
  for (const std::int64_t id : {a, b, c, t, adj})
    db.tag.add_to_transaction(id, x.id);
  db.tag.add_to_transaction(c, y.id);

  // A tag without counted rows has no entry at all: the unused tag is missing here, and y drops
  // out once the range ends before February.
  EXPECT_EQ(db.report.tag_transaction_counts(), (TagTransactionCounts{{x.id, 3}, {y.id, 1}}));
  EXPECT_EQ(db.report.tag_transaction_counts({.until_date = "2024-01-31"}),
            (TagTransactionCounts{{x.id, 2}}));
  // The stored text is the key, so Food with a trailing space counts apart from Food, and a row
  // without a category counts under the empty text.
  EXPECT_EQ(db.report.category_transaction_counts(),
            (CategoryTransactionCounts{{"", 1}, {"Food", 1}, {"Food ", 1}}));
  EXPECT_EQ(db.report.category_transaction_counts({.since_date = "2024-01-02"}),
            (CategoryTransactionCounts{{"", 1}, {"Food ", 1}}));
}

}  // namespace
}  // namespace kelvo::db

/*
 * Checks how stored transactions become report figures and then display text. Tests write a small
 * ledger, call load_report_state for a date range, and compare the sums per month, account,
 * category, tag and currency with totals worked out by hand; several go on to
 * ReportsViewStateBuilder and compare the rows, chart series and sentences shown. The service
 * lists transactions up to a limit and sums the remaining rows with grouped queries, so some tests
 * shrink that limit and expect the same figures. Many expected values depend on the exact rows in
 * build_ledger, so changing one row there shifts sums in several tests.
 */
#include "kelvo/app/view_services/reports_view_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kelvo/app/view_services/reports_view_state.hpp"
#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

// Returns the pairs in insertion order, so an EXPECT_EQ on the result checks the order of the keys
// as well as their values.
template <class K, class V>
std::vector<std::pair<K, V>> entries(const InsertionOrderedMap<K, V>& map) {
  return map.entries();
}

using Amounts = std::vector<std::pair<std::string, double>>;

// The entries by key, nested maps as well, for comparing sums whatever the
// key order.
template <class V>
auto sorted_value(const V& value) {
  return value;
}
// Being more specialised, this overload wins for maps, while the one above returns any other value
// unchanged. A map of maps is therefore sorted at each level by recursion.
template <class K, class V>
auto sorted_value(const InsertionOrderedMap<K, V>& map) {
  using Inner = decltype(sorted_value(std::declval<const V&>()));
  std::vector<std::pair<K, Inner>> out;
  for (const auto& [key, value] : map)
    out.emplace_back(key, sorted_value(value));
  // Comparing keys alone is enough because a key occurs once in a map; the values need no ordering
  // of their own.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}
template <class K, class V>
auto sorted(const InsertionOrderedMap<K, V>& map) {
  return sorted_value(map);
}

// The previous period has the length of the range and ends the day before it starts: 31 days from
// 2024-03-01 give 2024-01-30 to 2024-02-29. The year-ago period moves both ends back 365 days, not
// one calendar year, which is why 2024-03-01 becomes 2023-03-02 when 29 February lies between.
TEST(ReportPeriodsTest, PreviousAndYearAgoPeriods) {
  struct Case {
    const char* since;
    const char* until;
    ReportPeriods expected;
  };
  const Case cases[] = {
      // 31 days; a year ago lands one day off across 29 February.
      {"2024-03-01",
       "2024-03-31",
       {"2024-03-01", "2024-03-31", "2024-01-30", "2024-02-29", "2023-03-02", "2023-04-01"}},
      {"2025-03-01",
       "2025-03-31",
       {"2025-03-01", "2025-03-31", "2025-01-29", "2025-02-28", "2024-03-01", "2024-03-31"}},
      // One day: the day before.
      {"2024-03-10",
       "2024-03-10",
       {"2024-03-10", "2024-03-10", "2024-03-09", "2024-03-09", "2023-03-11", "2023-03-11"}},
      // An empty range still has a one-day previous period.
      {"2024-03-10",
       "2024-03-01",
       {"2024-03-10", "2024-03-01", "2024-03-09", "2024-03-09", "2023-03-11", "2023-03-02"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportsViewService::report_periods(c.since, c.until), c.expected) << c.since;
  // The first date is well formed but not in the calendar, and in the second call only the end is
  // bad, so both arguments are covered.
  EXPECT_THROW(ReportsViewService::report_periods("2024-02-30", "2024-03-01"), ValueError);
  EXPECT_THROW(ReportsViewService::report_periods("2024-03-01", "March"), ValueError);
}

// The account and transaction ids below stay 0 until build_ledger runs. Tests that need other data
// skip that call and open their own accounts, so the ids must not be used there.
class ReportsViewServiceTest : public test::DatabaseTest {
 protected:
  std::int64_t tag(const std::string& name) { return db.tag.create({.name = name}).id; }
  void tag_tx(std::int64_t tx, std::initializer_list<std::int64_t> tags) {
    for (const std::int64_t t : tags)
      db.tag.add_to_transaction(tx, t);
  }

  // Two accounts, a parent with a child category, a savings category and
  // one transaction of every kind the totals treat differently.
  void build_ledger() {
    bank = ledger.account("Bank", "1000");
    cash = ledger.account("Cash", "100", "cash");
    const std::int64_t home = ledger.category("Home");
    ledger.category("Food", "expense", home);
    ledger.category("Salary", "income");
    ledger.category("Savings", "expense", std::nullopt, true);
    const std::int64_t a = tag("A");
    const std::int64_t b = tag("B");
    const std::int64_t c = tag("C");

    market = db.transaction
                 .create({.account_id = bank,
                          .tx_type = "expense",
                          .amount = "50",
                          .category = "Food",
                          .subcategory = " Market ",
                          .tx_date = "2024-03-05"})
                 .id;
    // One expense with three tags, to show that its amount is divided between them: 10 for each.
    tag_tx(ledger.expense(cash, "30", "2024-03-06", "Home"), {a, b, c});
    tag_tx(ledger.income(bank, "100", "2024-03-07", "Salary"), {a});
    // No category named Ghost is set up here, so this row tests a name that has no parent to be
    // found.
    ledger.expense(bank, "20", "2024-03-08", "Ghost");
    // Savings was created with the savings flag, so this 40 is listed but stays out of the income
    // and expense sums.
    ledger.expense(bank, "40", "2024-03-09", "Savings");
    ledger.expense(bank, "5", "2024-03-10");
    db.transaction.transfer_between_accounts(
        {.from_account_id = bank, .to_account_id = cash, .amount = "70", .tx_date = "2024-03-11"});
    // Listed like the transfer rows, but the 9 must not appear in March's expenses.
    db.transaction.record_balance_adjustment(
        {.account_id = bank, .signed_amount = "-9", .tx_date = "2024-03-12"});
    // April holds only a transfer, May only a savings expense.
    db.transaction.transfer_between_accounts(
        {.from_account_id = bank, .to_account_id = cash, .amount = "10", .tx_date = "2024-04-02"});
    ledger.expense(bank, "15", "2024-05-02", "Savings");
    // February, for the previous period; March 2023 for the year-ago one.
    ledger.income(bank, "80", "2024-02-10", "Salary");
    ledger.expense(bank, "25", "2023-03-20", "Home");
    // The amount is in cents here, so 700 counts as 7. The row has no account and is reported
    // under "No account".
    no_account = insert_transaction_row(std::nullopt, "expense", 700, "2024-03-13", "Home");
  }

  test::LedgerBuilder ledger{db};
  ReportsViewService service{db};
  std::int64_t bank = 0;
  std::int64_t cash = 0;
  std::int64_t market = 0;
  std::int64_t no_account = 0;
};

TEST_F(ReportsViewServiceTest, AggregatesARangeByMonthAccountCategoryAndTag) {
  build_ledger();
  // The range holds 13 rows: seven from March's income and expenses, two for its transfer, one
  // adjustment, two for April's transfer and one for May. The February and 2023 rows fall outside
  // and show up only in the comparisons.
  const ReportsLoadedState s = service.load_report_state("2024-03-01", "2024-05-31");

  // Every listed row stays in the list, transfers and adjustments included.
  EXPECT_EQ(s.transactions.size(), 13U);
  EXPECT_EQ(s.tags_by_tx.size(), 13U);
  EXPECT_EQ(s.tags_by_tx.at(market).size(), 0U);

  // Newest first: May (savings only) comes before March; April has only a
  // transfer and no entry.
  using Flow = ReportsIncomeExpense;
  // March's 112 is 50 + 30 + 20 + 5 + 7. The savings 40, the transfer and the adjustment are left
  // out, while the savings row in May still opens a month with zeros.
  EXPECT_EQ(entries(s.by_month), (std::vector<std::pair<std::string, Flow>>{
                                     {"2024-05", {0, 0}}, {"2024-03", {100, 112}}}));
  EXPECT_EQ(entries(s.by_month_account),
            (std::vector<std::pair<std::pair<std::string, std::string>, Flow>>{
                {{"2024-05", "Bank"}, {0, 0}},
                {{"2024-03", "No account"}, {0, 7}},
                {{"2024-03", "Bank"}, {100, 75}},
                {{"2024-03", "Cash"}, {0, 30}}}));

  // Food sits under Home; a category that no longer exists is its own root.
  EXPECT_EQ(entries(s.category_root_data),
            (Amounts{{"Home", 87}, {"(uncategorized)", 5}, {"Ghost", 20}}));
  // Home's 87 splits into 37 booked on Home itself (30 + 7) and 50 from its child. The two parts
  // must add up to the root's figure.
  EXPECT_EQ(entries(*s.category_children_data.find("Home")),
            (Amounts{{"Home", 37}, {"Food \u203a Market", 50}}));

  // 30 over three tags is 10 each; the income adds to A like an expense.
  EXPECT_EQ(entries(s.by_tag_amount),
            (Amounts{{"(untagged)", 82}, {"A", 110}, {"B", 10}, {"C", 10}}));
  // The untagged 82 is 7 + 5 + 20 + 50, four rows; the savings, transfer and adjustment rows have
  // no tags either but are not counted. A split expense counts as one whole row for each of its
  // tags.
  EXPECT_EQ(entries(s.by_tag_count), (std::vector<std::pair<std::string, std::int64_t>>{
                                         {"(untagged)", 4}, {"A", 2}, {"B", 1}, {"C", 1}}));
  EXPECT_EQ(entries(*s.by_tag_category.find("A")), (Amounts{{"Salary", 100}, {"Home", 10}}));
  // This breakdown uses the transaction's own category, so Food appears by itself here and is
  // neither rolled up into Home nor divided by subcategory.
  EXPECT_EQ(entries(*s.by_tag_category.find("(untagged)")),
            (Amounts{{"Home", 7}, {"(uncategorized)", 5}, {"Ghost", 20}, {"Food", 50}}));
  // The set holds lower-case names, although the category was created as "Savings".
  EXPECT_EQ(s.savings_categories, (std::set<std::string>{"savings"}));

  ASSERT_TRUE(s.comparisons);
  // The third figure is income less expense: 100 - 112 = -12.
  EXPECT_EQ(s.comparisons->current, (ReportsFlow{100, 112, -12}));
  // 92 days back: 2023-12-01 to 2024-02-29, with February's salary.
  EXPECT_EQ(s.comparisons->previous, (ReportsFlow{80, 0, 80}));
  EXPECT_EQ(s.comparisons->yoy, (ReportsFlow{0, 25, -25}));
  // build_ledger creates no budget, so there is nothing to compare with.
  EXPECT_FALSE(s.budget_comparison);
  EXPECT_EQ(s.account_balance_report.rows.size(), 3U);  // with the connect-time account
}

// The loaded range through the builder, in the stored language and format.
TEST_F(ReportsViewServiceTest, TheLoadedStateBuildsEverySection) {
  build_ledger();
  db.setting.set("language", "en");
  const ReportsPresentationState s = ReportsViewStateBuilder(db).build_state(
      service.load_report_state("2024-03-01", "2024-05-31"));
  // Against February's 80, income of 100 is +25.0% and a net of -12 is (-12 - 80) / 80 = -115.0%.
  // The earlier expense is 0, and the change is then shown as +0.0% instead of being divided by
  // zero.
  EXPECT_EQ(s.comparisons.previous_text,
            "Vs the previous 3 months | Income +25.0% | Expense +0.0% | Net -115.0%");
  // The rows run from the oldest month to the newest, the reverse of by_month, so March comes
  // first and May second.
  ASSERT_EQ(s.total.rows.size(), 2U);
  EXPECT_EQ(s.total.rows[0].cells[0].text, "2024-03");
  EXPECT_EQ(s.category.rows.at(0).cells[0].text, "Home");
  // Home's share is 87 of the 112 spent, which rounds to 77.7%.
  EXPECT_EQ(s.category.rows.at(0).cells[1].text, "77.7%");
  EXPECT_EQ(s.account_trend.chart.categories,
            (std::vector<std::string>{"Bank", "Cash", "No account"}));
  // The last cell is the running net: -12 after March, and May's savings add nothing to it.
  EXPECT_EQ(s.cash_flow.rows.back().cells[4].text, "-12.00");
  // A comes before "(untagged)" here because 110 is more than 82, whereas by_tag_amount kept the
  // order in which the keys were met.
  EXPECT_EQ(s.tag.rows.at(0).cells[0].text, "A");
  EXPECT_EQ(s.tag.matrix_headers.at(1), "Salary");
  EXPECT_TRUE(s.budget.rows.empty());
  EXPECT_EQ(s.account_balance.rows.size(), 3U);
  EXPECT_EQ(s.transactions.page_text, "1/1");
  EXPECT_EQ(s.transactions.items.size(), 13U);
  EXPECT_EQ(s.transactions.items[0].row.cells[1].text, "@ savings");  // May, newest
}

TEST_F(ReportsViewServiceTest, FiltersApplyToTheListTheTotalsAndTheComparisons) {
  build_ledger();
  const ReportsLoadedState s = service.load_report_state(
      "2024-03-01", "2024-03-31",
      {.tx_type = "expense", .category = "Home", .include_children = true});
  for (const auto& tx : s.transactions)
    EXPECT_TRUE(tx.category == "Home" || tx.category == "Food") << tx.id;
  // With children included, the filter on Home also takes in Food's 50, giving 50 + 30 + 7 = 87.
  // The Ghost, uncategorized and Salary rows drop out.
  EXPECT_EQ(entries(s.category_root_data), (Amounts{{"Home", 87}}));
  EXPECT_EQ(s.comparisons->current, (ReportsFlow{0, 87, -87}));
  EXPECT_EQ(s.comparisons->yoy, (ReportsFlow{0, 25, -25}));

  // Cash also receives the 70 transfer in March. It must not create an "(untagged)" entry, so only
  // the three shares of the 30 expense remain.
  const ReportsLoadedState cash_only =
      service.load_report_state("2024-03-01", "2024-03-31", {.account_id = cash});
  EXPECT_EQ(entries(cash_only.by_tag_amount), (Amounts{{"A", 10}, {"B", 10}, {"C", 10}}));
}

TEST_F(ReportsViewServiceTest, TheDefaultBudgetOfTheFirstYearIsCompared) {
  build_ledger();
  const db::BudgetRecord budget = db.budget.create("B24", 2024);
  db.budget.upsert_amount(budget.id, db.category.find_by_name("Home")->id, 2024, 3, "100");
  db.budget.set_default_for_year(budget.id);
  // The range runs from 2024 into 2025, and the budget is looked up by the year it starts in. The
  // last check starts in 2025, which has no budget, and expects none.
  const ReportsLoadedState s = service.load_report_state("2024-03-01", "2025-01-31");
  ASSERT_TRUE(s.budget_comparison);
  EXPECT_EQ(s.budget_comparison->budget.id, budget.id);
  EXPECT_EQ(s.budget_comparison->granularity, "monthly");
  EXPECT_FALSE(service.load_report_state("2025-01-01", "2025-01-31").budget_comparison);
}

// The grouped queries and the single pass over a list give the same sums.
TEST_F(ReportsViewServiceTest, GroupedSumsMatchTheSumsOfTheListedTransactions) {
  build_ledger();
  const std::int64_t d = tag("D");
  const std::int64_t e = tag("E");
  // i % 3 picks March, April or May and i % 10 the day, so the dates run from the 10th to the
  // 19th. Every fourth row is income, and since those i are even, all of it lands on cash.
  for (int i = 0; i < 60; ++i) {
    const std::string date = "2024-0" + std::to_string(3 + i % 3) + "-1" + std::to_string(i % 10);
    const std::int64_t tx =
        i % 4 == 0
            ? ledger.income(i % 2 ? bank : cash, std::to_string(10 + i) + ".33", date, "Salary")
            : ledger.expense(i % 2 ? bank : cash, std::to_string(3 + i) + ".07", date,
                             i % 3 ? "Food" : "Home");
    // Both conditions hold for i = 16 and i = 51, so D is then added twice to one transaction. For
    // i = 2 an expense of 5.07 is shared by D and E, 2.535 each, so shares are not limited to
    // whole cents.
    if (i % 5 == 1)
      tag_tx(tx, {d});
    if (i % 7 == 2)
      tag_tx(tx, {d, e});
  }
  const ReportsLoadedState loaded = service.load_report_state("2024-03-01", "2024-05-31");
  ASSERT_GT(loaded.transactions.size(), 60U);
  // A list of five leaves nearly every row to the grouped queries; the sums
  // agree, only the order of keys seen beyond the list may differ.
  const ReportsLoadedState grouped =
      ReportsViewService(db, 5).load_report_state("2024-03-01", "2024-05-31");
  // Only the list is cut to five. The sums below are compared exactly, with no tolerance for
  // rounding, so both ways of summing have to produce equal values.
  EXPECT_EQ(grouped.transactions.size(), 5U);
  EXPECT_EQ(sorted(grouped.by_month), sorted(loaded.by_month));
  EXPECT_EQ(sorted(grouped.by_month_account), sorted(loaded.by_month_account));
  EXPECT_EQ(sorted(grouped.by_tag_amount), sorted(loaded.by_tag_amount));
  EXPECT_EQ(sorted(grouped.by_tag_count), sorted(loaded.by_tag_count));
  EXPECT_EQ(sorted(grouped.by_tag_category), sorted(loaded.by_tag_category));
  EXPECT_EQ(sorted(grouped.category_root_data), sorted(loaded.category_root_data));
  EXPECT_EQ(sorted(grouped.category_children_data), sorted(loaded.category_children_data));
  // Keys of the listed rows come first, in list order.
  EXPECT_EQ(grouped.by_month.entries().front().first, loaded.by_month.entries().front().first);

  // The report payload's records give the same state again.
  Json records = Json::array();
  // The records keep the order of the loaded list, so the rebuilt state meets the keys in the same
  // sequence and the maps are compared without sorting.
  for (const auto& tx : loaded.transactions)
    records.push_back(tx.to_json());
  const ReportsLoadedState from_payload = service.build_state_from_transactions(records, 2024);
  EXPECT_EQ(from_payload.transactions.size(), loaded.transactions.size());
  EXPECT_EQ(from_payload.by_month_account, loaded.by_month_account);
  EXPECT_EQ(from_payload.by_tag_category, loaded.by_tag_category);
  EXPECT_EQ(from_payload.category_children_data, loaded.category_children_data);
}

// The list stops at its limit; the totals go on over every matching row, and
// keys seen only beyond the list come after the others.
TEST_F(ReportsViewServiceTest, TotalsCoverRowsBeyondTheListedOnes) {
  const std::int64_t bank_id = ledger.account("Bank");
  db.atomic([&] {
    for (std::int64_t i = 0; i < ReportsViewService::TRANSACTION_LIMIT; ++i)
      insert_transaction_row(bank_id, "expense", 100, "2024-06-15", "Food");
  });
  // Dated before the other rows, so in a newest-first list that is already full this one is left
  // out and reaches the totals only through the grouped sums.
  insert_transaction_row(bank_id, "expense", 500, "2024-01-02", "Old");
  const ReportsLoadedState s = service.load_report_state("2024-01-01", "2024-12-31");
  EXPECT_EQ(s.transactions.size(), static_cast<std::size_t>(ReportsViewService::TRANSACTION_LIMIT));
  EXPECT_EQ(s.transactions.back().date, "2024-06-15");
  // Each row of 100 cents is 1.00, so Food's 20000 equals the number of listed rows. Old adds the
  // 5.00 from beyond the list and comes last.
  EXPECT_EQ(entries(s.category_root_data), (Amounts{{"Food", 20000}, {"Old", 5}}));
  EXPECT_EQ(entries(s.by_month).back().first, "2024-01");
  EXPECT_EQ(*s.by_tag_count.find("(untagged)"), ReportsViewService::TRANSACTION_LIMIT + 1);
  EXPECT_EQ(s.comparisons->current.expense, 20005);
}

// A year's range is compared with the twelve months before it and with the
// year before, each currency with its own rows; a currency whose earlier
// period has no rows says there is nothing to compare with, in either
// language, and never "+0.0%".
TEST_F(ReportsViewServiceTest, AYearIsComparedPerCurrencyNamingThePeriod) {
  const std::int64_t usd = ledger.account("Bank", "0");
  const std::int64_t eur = ledger.account("Euros", "0", "bank", "EUR");
  ledger.income(usd, "100", "2023-06-01", "Salary");
  ledger.expense(usd, "40", "2023-06-02", "Food");
  ledger.income(usd, "150", "2024-06-01", "Salary");
  ledger.expense(usd, "40", "2024-06-02", "Food");
  // The euro account has rows in 2024 only, so its previous period is empty while the dollar
  // account's holds two rows.
  ledger.income(eur, "900", "2024-07-01", "Salary");
  ledger.expense(eur, "300", "2024-07-02", "Food");
  const ReportsLoadedState loaded = service.load_report_state("2024-01-01", "2024-12-31");
  ASSERT_TRUE(loaded.comparisons);
  EXPECT_EQ(loaded.comparisons->months, 12);
  ASSERT_EQ(loaded.comparisons->by_currency.size(), 2U);
  // Comparisons list EUR before USD although the dollar account was opened first, and the
  // sentences below follow the same order.
  EXPECT_EQ(loaded.comparisons->by_currency[0].currency, "EUR");
  EXPECT_EQ(loaded.comparisons->by_currency[0].previous_rows, 0);
  EXPECT_EQ(loaded.comparisons->by_currency[1].previous_rows, 2);

  // This overload takes the language, separators and default currency from the context rather than
  // from stored settings. For USD, income goes from 100 to 150 (+50.0%) and net from 60 to 110
  // (+83.3%), with the expense unchanged at 40.
  const ReportsPresentationState en = ReportsViewStateBuilder::build_state(
      PresentationContext::make("en", {",", "."}, "USD"), loaded, {});
  EXPECT_EQ(en.comparisons.previous_text,
            "Vs the previous 12 months | EUR: nothing to compare with: no transactions in that "
            "period \u00B7 USD: Income +50.0% | Expense +0.0% | Net +83.3%");
  EXPECT_EQ(en.comparisons.yoy_text,
            "Vs the same period a year earlier | EUR: nothing to compare with: no transactions "
            "in that period \u00B7 USD: Income +50.0% | Expense +0.0% | Net +83.3%");
  // The second separator is the decimal mark, so the same figure reads +50,0% here.
  const ReportsPresentationState es = ReportsViewStateBuilder::build_state(
      PresentationContext::make("es", {".", ","}, "USD"), loaded, {});
  EXPECT_EQ(es.comparisons.previous_text,
            "Vs los 12 meses previos | EUR: nada con qu\u00E9 comparar: no hay movimientos en ese "
            "per\u00EDodo \u00B7 USD: Ingreso +50,0% | Gasto +0,0% | Balance +83,3%");

  // A range that is not whole months names its days; one currency shows no code.
  const ReportsPresentationState days = ReportsViewStateBuilder::build_state(
      PresentationContext::make("en", {",", "."}, "USD"),
      service.load_report_state("2024-06-01", "2024-06-10", {.account_id = usd}), {});
  // The ten days before 1 June 2024 are 22 to 31 May, which hold no rows.
  EXPECT_EQ(days.comparisons.previous_text,
            "Vs the previous 10 days | nothing to compare with: no transactions in that period");
}

// A book of two currencies: every report kind gives each currency's figures
// on their own, amounts with their code, and its chart draws a series per
// currency (or names each slice's) and says they are not converted. The
// rows beyond a short list are summed per currency as well.
TEST_F(ReportsViewServiceTest, EveryReportKindKeepsEachCurrencyApart) {
  const std::int64_t usd = ledger.account("Bank", "0");
  // The code is passed in lower case, yet the expected texts show it as EUR.
  const std::int64_t eur = ledger.account("Euros", "0", "bank", "eur");
  const std::int64_t a = tag("A");
  ledger.income(usd, "100", "2024-03-01", "Salary");
  tag_tx(ledger.expense(usd, "30", "2024-03-02", "Food"), {a});
  ledger.income(eur, "200", "2024-03-03", "Salary");
  tag_tx(ledger.expense(eur, "45", "2024-03-04"), {a});
  ledger.expense(usd, "20", "2024-03-05");
  const PresentationContext en = PresentationContext::make("en", {",", "."}, "USD");
  const std::string note_text = " (mixed currencies, not converted)";
  using TextRows = std::vector<std::vector<std::string>>;
  // Reduces presentation rows to their cell texts, so that a whole table can be compared with
  // literals.
  const auto rows = [](const std::vector<PresentationRow>& list) {
    TextRows out;
    for (const PresentationRow& row : list) {
      std::vector<std::string> cells;
      for (const PresentationCell& c : row.cells)
        cells.push_back(c.text);
      out.push_back(std::move(cells));
    }
    return out;
  };
  // One entry for each report kind: a name for failure messages, a function that extracts the
  // table, and its expected text. The extractors are plain function pointers, so their lambdas
  // cannot capture anything and receive the rows helper as an argument.
  struct Kind {
    const char* name;
    TextRows (*shown)(const ReportsPresentationState&, decltype(rows)&);
    TextRows expected;
  };
  // Percentages are taken within one currency: for USD, 30 and 20 of 50 give 60.0% and 40.0%,
  // while the single EUR expense is 100.0% of its own total. The untagged USD 120.00 is the income
  // of 100 plus the expense of 20.
  const Kind kinds[] = {
      {"total",
       [](const ReportsPresentationState& s, decltype(rows)& r) { return r(s.total.rows); },
       {{"2024-03", "USD 100.00", "USD 50.00", "USD 50.00", "+0.0%"},
        {"2024-03", "EUR 200.00", "EUR 45.00", "EUR 155.00", "+0.0%"}}},
      {"category",
       [](const ReportsPresentationState& s, decltype(rows)& r) { return r(s.category.rows); },
       {{"Food", "60.0%", "USD 30.00"},
        {"(uncategorized)", "40.0%", "USD 20.00"},
        {"(uncategorized)", "100.0%", "EUR 45.00"}}},
      {"account trend",
       [](const ReportsPresentationState& s, decltype(rows)& r) { return r(s.account_trend.rows); },
       {{"2024-03", "Bank", "USD 100.00", "USD 50.00", "USD 50.00"},
        {"2024-03", "Euros", "EUR 200.00", "EUR 45.00", "EUR 155.00"}}},
      {"cash flow",
       [](const ReportsPresentationState& s, decltype(rows)& r) { return r(s.cash_flow.rows); },
       {{"2024-03", "USD 100.00", "USD 50.00", "USD 50.00", "USD 50.00"},
        {"2024-03", "EUR 200.00", "EUR 45.00", "EUR 155.00", "EUR 155.00"}}},
      {"tags",
       [](const ReportsPresentationState& s, decltype(rows)& r) { return r(s.tag.rows); },
       {{"(untagged)", "USD 120.00", "2"},
        {"A", "USD 30.00", "1"},
        {"(untagged)", "EUR 200.00", "1"},
        {"A", "EUR 45.00", "1"}}},
      {"tag matrix",
       [](const ReportsPresentationState& s, decltype(rows)& r) {
         // The headers become the first row, so column order is checked along with the figures.
         // Both currencies share the columns, and a category that one of them lacks shows 0.00.
         TextRows out = r(s.tag.matrix_rows);
         out.insert(out.begin(), s.tag.matrix_headers);
         return out;
       },
       {{"Tags", "Salary", "(uncategorized)", "Food"},
        {"(untagged)", "USD 100.00", "USD 20.00", "USD 0.00"},
        {"A", "USD 0.00", "USD 0.00", "USD 30.00"},
        {"(untagged)", "EUR 200.00", "EUR 0.00", "EUR 0.00"},
        {"A", "EUR 0.00", "EUR 45.00", "EUR 0.00"}}},
      {"listed amounts",
       [](const ReportsPresentationState& s, decltype(rows)&) {
         // With a page size of two only the newest two rows are shown, so the expected result is
         // the same for the full list and for the list of two.
         TextRows out;
         for (const ReportsTransactionItem& item : s.transactions.items)
           out.push_back({item.row.cells[6].text});
         return out;
       },
       {{"USD 20.00"}, {"EUR 45.00"}}},
  };
  // The whole list, and a list of two that leaves the rest to grouped sums.
  for (const std::int64_t limit : {ReportsViewService::TRANSACTION_LIMIT, std::int64_t{2}}) {
    // With a limit of two, just the expenses of 4 and 5 March are listed. The other three rows
    // must come in through the grouped sums and still give the same tables.
    const ReportsLoadedState loaded =
        ReportsViewService(db, limit).load_report_state("2024-03-01", "2024-03-31");
    ASSERT_EQ(loaded.by_currency.size(), 2U);
    const ReportsPresentationState shown =
        ReportsViewStateBuilder::build_state(en, loaded, {.page_size = 2});
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " with a list of " + std::to_string(limit));
      EXPECT_EQ(kind.shown(shown, rows), kind.expected);
    }
    const std::string& note = note_text;
    EXPECT_EQ(shown.total.chart.title, "Total income and expenses" + note);
    // Three series for each currency, the USD ones first, so index 3 is where the EUR series
    // begin.
    ASSERT_EQ(shown.total.chart.series.size(), 6U);
    EXPECT_EQ(shown.total.chart.series[0].name, "Income \u00B7 USD");
    EXPECT_EQ(shown.total.chart.series[3].name, "Income \u00B7 EUR");
    // Each series keeps its currency, which gives it its own value axis.
    EXPECT_EQ(shown.total.chart.series[0].currency, "USD");
    EXPECT_EQ(shown.total.chart.series[3].currency, "EUR");
    EXPECT_EQ(shown.total.chart.series[3].values, (std::vector<double>{200}));
    EXPECT_NE(shown.total.chart.series[3].color_key, shown.total.chart.series[0].color_key);
    EXPECT_EQ(shown.account_trend.chart.categories, (std::vector<std::string>{"Bank", "Euros"}));
    ASSERT_EQ(shown.account_trend.chart.series.size(), 2U);
    // The values line up with the categories Bank and Euros. The EUR series therefore needs a 0
    // for the dollar account ahead of its own net of 200 - 45 = 155.
    EXPECT_EQ(shown.account_trend.chart.series[1].values, (std::vector<double>{0, 155}));
    ASSERT_EQ(shown.cash_flow.chart.line_series.size(), 2U);
    EXPECT_EQ(shown.cash_flow.chart.line_series[1].name, "Cumulative \u00B7 EUR");
    EXPECT_EQ(shown.cash_flow.chart.line_series[1].currency, "EUR");
    EXPECT_TRUE(shown.category.chart.title.ends_with(note));
    EXPECT_EQ(shown.category.chart.slices.back().label, "(uncategorized) (EUR)");
    EXPECT_TRUE(shown.tag.chart.title.ends_with(note));
    // Each currency compared on its own; nothing before March.
    EXPECT_EQ(shown.comparisons.previous_text,
              "Vs the previous month | EUR: nothing to compare with: no transactions in that "
              "period \u00B7 USD: nothing to compare with: no transactions in that period");
  }

  // One currency: no note; its code only when it is not the default one.
  ReportsPresentationState shown = ReportsViewStateBuilder::build_state(
      en, service.load_report_state("2024-03-01", "2024-03-31", {.account_id = usd}), {});
  // The filter leaves only USD, which is the context's default currency, so the amounts carry no
  // code.
  EXPECT_EQ(rows(shown.total.rows), (TextRows{{"2024-03", "100.00", "50.00", "50.00", "+0.0%"}}));
  EXPECT_EQ(shown.total.chart.title, "Total income and expenses");
  EXPECT_EQ(shown.total.chart.series[0].name, "Income");
  shown = ReportsViewStateBuilder::build_state(
      en, service.load_report_state("2024-03-01", "2024-03-31", {.account_id = eur}), {});
  // EUR is also alone here but is not the default, so the amount keeps its code.
  EXPECT_EQ(rows(shown.category.rows), (TextRows{{"(uncategorized)", "100.0%", "EUR 45.00"}}));
  EXPECT_FALSE(shown.comparisons.previous_text.ends_with(note_text));
}

TEST_F(ReportsViewServiceTest, BadDatesFailBeforeAnyQuery) {
  // Month 13 has to be rejected, and the same service must still answer the next call.
  EXPECT_THROW(service.load_report_state("2024-13-01", "2024-12-31"), ValueError);
  const ReportFilterOptions options = service.load_filter_options();
  EXPECT_EQ(options.accounts.size(), 1U);  // the connect-time account
  EXPECT_TRUE(options.tags.empty());
}

}  // namespace
}  // namespace kelvo::app::view_services

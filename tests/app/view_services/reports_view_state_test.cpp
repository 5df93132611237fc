/*
 * Checks how loaded report figures become display-ready rows, chart series and texts, using
 * hand-built records instead of a database. Fixture tests fill one loaded state, call build and
 * compare the formatted cells of a section with literal strings. The state is read afresh by each
 * build, so a test can change it and build again to see the effect. Percentages, transaction
 * badges and the account balance section are also called directly, because those cases vary inputs
 * such as the language that the fixture's context keeps fixed.
 */
#include "kelvo/app/view_services/reports_view_state.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"

namespace kelvo::app::view_services {
namespace {

// Flattens a row to its cell texts so that one comparison covers column order, cell count and
// formatting together. Signals, alignment and badge kinds are dropped here, so tests that care
// about them look at the cells themselves.
std::vector<std::string> texts(const PresentationRow& row) {
  std::vector<std::string> out;
  for (const PresentationCell& c : row.cells)
    out.push_back(c.text);
  return out;
}

// The day is derived from the id: id % 9 + 1 stays within 1 to 9, so the single "0" in the prefix
// gives a valid ISO date. Id 201 gives 201 % 9 + 1 = 4, hence 2024-03-04. Dates repeat every nine
// ids and are not in ascending order over a long list.
db::TransactionListRecord tx(std::int64_t id, std::string type, std::string amount,
                             std::optional<std::string> category = std::nullopt) {
  db::TransactionListRecord row;
  row.id = id;
  row.type = std::move(type);
  row.amount = core::money_to_decimal(amount);
  row.category = std::move(category);
  row.date = "2024-03-0" + std::to_string(id % 9 + 1);
  row.payment_method = "cash";
  return row;
}

// GoogleTest makes a new fixture object for each test, so figures put in the state by one test
// cannot reach another.
class ReportsViewStateTest : public ::testing::Test {
 protected:
  // Stays const and keeps nothing between calls: the result depends on the context, the current
  // state and the options passed. With no options the defaults apply, which means the top category
  // level and the first transaction page.
  ReportsPresentationState build(const ReportsBuildOptions& options = {}) const {
    return ReportsViewStateBuilder::build_state(context, state, options);
  }

  // Point for thousands and comma for decimals, so 1000.5 must read "1.000,50" and a formatter
  // that ignored the context would show up. The currency is lower-case on purpose of the account
  // balance check, which expects "USD".
  PresentationContext context = PresentationContext::make("en", {".", ","}, "usd");
  ReportsLoadedState state;
};

TEST(PercentTextTest, PercentChanges) {
  // A zero base has no meaningful ratio and yields 0.0 instead of a division by zero.
  EXPECT_EQ(percent_change(50, 0), 0.0);
  // A base this close to zero counts as zero too; dividing by it would report a change of
  // trillions of percent.
  EXPECT_EQ(percent_change(50, 1e-10), 0.0);
  // The difference is divided by the size of the base, not its signed value: (-50 - -100) / 100 =
  // +50%. Dividing by -100 would turn an improvement into a fall.
  EXPECT_EQ(percent_change(-50, -100), 50.0);
}

TEST_F(ReportsViewStateTest, ComparisonTextsAgainstBothPeriods) {
  // Without loaded comparisons the text is empty rather than a line of zero percentages.
  EXPECT_EQ(build().comparisons.previous_text, "");
  // Each triple is income, expense, net. Against the previous period, income has a zero base and
  // shows +0,0%, expense gives (150 - 100) / 100 = +50%, and net gives (50 - -100) / 100 = +150%.
  // Against the year before, the results are +100%, (150 - 300) / 300 = -50% and (50 - -200) / 200
  // = +125%.
  state.comparisons = ReportsComparisons{
      .current = {200, 150, 50}, .previous = {0, 100, -100}, .yoy = {100, 300, -200}};
  const ReportsComparisonState c = build().comparisons;
  EXPECT_EQ(c.previous_text, "Vs prev | Income +0,0% | Expense +50,0% | Net +150,0%");
  EXPECT_EQ(c.yoy_text, "Vs YoY | Income +100,0% | Expense -50,0% | Net +125,0%");
}

TEST_F(ReportsViewStateTest, TotalAndCashFlowSectionsRunOverTheMonthsInOrder) {
  // February goes in before January, so the order of the rows has to come from the month key and
  // not from insertion.
  state.by_month["2024-02"] = {0, 50};
  state.by_month["2024-01"] = {1000.5, 900.5};
  const ReportsPresentationState s = build();
  ASSERT_EQ(s.total.rows.size(), 2U);
  EXPECT_EQ(texts(s.total.rows[0]),
            (std::vector<std::string>{"2024-01", "1.000,50", "900,50", "100,00", "+0,0%"}));
  // The first month has no earlier net to compare with, so its change is +0,0% and its signal is
  // neutral, even though its net of 100 is positive.
  EXPECT_EQ(s.total.rows[0].cells[4].signal, "neutral");
  // The last column compares the net with the month before: (-50 - 100) / 100 = -150%.
  EXPECT_EQ(texts(s.total.rows[1])[4], "-150,0%");
  EXPECT_EQ(s.total.rows[1].cells[4].signal, "negative");
  EXPECT_EQ(s.total.chart.title, "Total income and expenses");
  EXPECT_EQ(s.total.chart.categories, (std::vector<std::string>{"2024-01", "2024-02"}));
  ASSERT_EQ(s.total.chart.series.size(), 3U);
  EXPECT_EQ(s.total.chart.series[2].color_key, "net");
  // Net is income minus expense per month: 1000.5 - 900.5 = 100, then 0 - 50 = -50.
  EXPECT_EQ(s.total.chart.series[2].values, (std::vector<double>{100, -50}));

  // The last cash flow column is a running balance, not the month's own net: January leaves 100
  // and February's -50 brings it to 50.
  EXPECT_EQ(texts(s.cash_flow.rows[1]),
            (std::vector<std::string>{"2024-02", "0,00", "50,00", "-50,00", "50,00"}));
  ASSERT_EQ(s.cash_flow.chart.line_series.size(), 1U);
  EXPECT_EQ(s.cash_flow.chart.line_series[0].color_key, "secondary");
  // Each point pairs the month's zero-based position with that running balance, so the line lies
  // over the month categories of the chart.
  EXPECT_EQ(s.cash_flow.chart.line_series[0].points,
            (std::vector<std::pair<double, double>>{{0, 100}, {1, 50}}));
}

TEST_F(ReportsViewStateTest, AccountTrendSortsPairsAndTotalsEachAccount) {
  // The pairs are inserted out of order in both month and account. Rows must come out sorted by
  // month and then by account name.
  state.by_month_account[{"2024-02", "Cash"}] = {0, 5};
  state.by_month_account[{"2024-01", "Visa"}] = {0, 20};
  state.by_month_account[{"2024-02", "Bank"}] = {100, 10};
  state.by_month_account[{"2024-01", "Bank"}] = {50, 0};
  const ReportsTableSection s = build().account_trend;
  std::vector<std::vector<std::string>> rows;
  for (const PresentationRow& row : s.rows)
    rows.push_back(texts(row));
  EXPECT_EQ(rows,
            (std::vector<std::vector<std::string>>{{"2024-01", "Bank", "50,00", "0,00", "50,00"},
                                                   {"2024-01", "Visa", "0,00", "20,00", "-20,00"},
                                                   {"2024-02", "Bank", "100,00", "10,00", "90,00"},
                                                   {"2024-02", "Cash", "0,00", "5,00", "-5,00"}}));
  EXPECT_EQ(s.chart.title, "Account trend");
  // Accounts are listed as they first appear in the sorted rows: Bank and Visa in January, then
  // Cash in February. Alphabetical order would put Cash before Visa, and insertion order would
  // start with Cash.
  EXPECT_EQ(s.chart.categories, (std::vector<std::string>{"Bank", "Visa", "Cash"}));
  ASSERT_EQ(s.chart.series.size(), 1U);
  // One value per account, summed over its months: Bank is 50 + 90 = 140, while Visa and Cash have
  // a single row each.
  EXPECT_EQ(s.chart.series[0].values, (std::vector<double>{140, -20, -5}));
  EXPECT_EQ(s.chart.series[0].color_key, "net");
}

TEST_F(ReportsViewStateTest, CategoryLevelsRankWithStableTiesAndCycleColours) {
  for (int i = 0; i < 9; ++i)
    state.category_root_data["P" + std::to_string(i)] = i == 4 ? 50.0 : 10.0;
  // A child of zero amount under an existing parent, used further down to reach a level whose
  // total is zero.
  state.category_children_data["P4"]["Food \u203a Market"] = 0.0;
  ReportsPresentationState s = build();
  EXPECT_EQ(s.category.title, "Level: Parent categories");
  EXPECT_FALSE(s.category.back_enabled);
  ASSERT_EQ(s.category.rows.size(), 9U);
  // The level sums to 50 + 8 * 10 = 130, so P4 has 50 / 130 = 38.46%, shown as 38,5%. Ranking
  // moves it ahead of P0 although it was loaded fifth.
  EXPECT_EQ(texts(s.category.rows[0]), (std::vector<std::string>{"P4", "38,5%", "50,00"}));
  // Equal amounts keep the loaded order.
  EXPECT_EQ(texts(s.category.rows[1])[0], "P0");
  EXPECT_EQ(texts(s.category.rows[8])[0], "P8");
  // The short list stops at five entries, and its columns run name, amount, share, whereas the
  // full table puts the share before the amount.
  ASSERT_EQ(s.category.top_rows.size(), 5U);
  EXPECT_EQ(texts(s.category.top_rows[0]), (std::vector<std::string>{"P4", "50,00", "38,5%"}));
  ASSERT_EQ(s.category.chart.slices.size(), 9U);
  // The ninth slice takes the first slice's colour again, so a level with more categories than
  // colours still gets one for each slice.
  EXPECT_EQ(s.category.chart.slices[8].color, s.category.chart.slices[0].color);
  EXPECT_EQ(s.category.chart.slices[1].color, "#4D96FF");

  // A level summing to zero shows 0,0% shares; an unknown parent is empty.
  s = build({.category_root = "P4"});
  EXPECT_EQ(s.category.title, "Level: children of P4");
  EXPECT_TRUE(s.category.back_enabled);
  // Guards against dividing by the level's zero total: the share is 0,0% and the row is still
  // listed.
  EXPECT_EQ(texts(s.category.rows.at(0)),
            (std::vector<std::string>{"Food \u203a Market", "0,0%", "0,00"}));
  EXPECT_TRUE(build({.category_root = "Nope"}).category.rows.empty());
}

TEST_F(ReportsViewStateTest, TagSectionRanksTagsAndKeepsSixCategoryColumns) {
  // Tag Ti gets amount 10 + i, count i + 1 and a single category C(i % 3), so rank, count and
  // matrix column can all be worked out from the index.
  for (int i = 0; i < 9; ++i) {
    const std::string tag = "T" + std::to_string(i);
    state.by_tag_amount[tag] = 10.0 + i;
    state.by_tag_count[tag] = i + 1;
    state.by_tag_category[tag]["C" + std::to_string(i % 3)] = 10.0 + i;
  }
  ReportsPresentationState s = build();
  ASSERT_EQ(s.tag.rows.size(), 9U);
  EXPECT_EQ(texts(s.tag.rows[0]), (std::vector<std::string>{"T8", "18,00", "9"}));
  // The chart stops at eight slices although the table keeps all nine tags.
  EXPECT_EQ(s.tag.chart.slices.size(), 8U);
  EXPECT_EQ(s.tag.chart.hole_size, 0.4);
  // C2 = 12+15+18, C1 = 11+14+17, C0 = 10+13+16.
  EXPECT_EQ(s.tag.matrix_headers, (std::vector<std::string>{"Tags", "C2", "C1", "C0"}));
  // T8 has amounts only in C2, since 8 % 3 = 2; the other columns are filled with zero so that
  // each row matches the headers.
  EXPECT_EQ(texts(s.tag.matrix_rows[0]), (std::vector<std::string>{"T8", "18,00", "0,00", "0,00"}));

  // Adds six categories of equal, small totals, which makes nine altogether. The header then holds
  // "Tags" plus six columns: C2, C1, C0, D3, D4 and D5.
  for (int i = 3; i < 9; ++i)
    state.by_tag_category["T0"]["D" + std::to_string(i)] = 1.0;
  s = build();
  EXPECT_EQ(s.tag.matrix_headers.size(), 7U);
  EXPECT_EQ(s.tag.matrix_headers[4], "D3");  // equal totals keep first-seen order
}

TEST_F(ReportsViewStateTest, TransactionPagesAreClampedAndShowTheKind) {
  // An empty list still counts as one page, so the text never reads "1/0" and both buttons are
  // off.
  ReportsTransactionPage page = build().transactions;
  EXPECT_EQ(page.page_text, "1/1");
  EXPECT_FALSE(page.previous_enabled);
  EXPECT_FALSE(page.next_enabled);

  for (int i = 1; i <= 250; ++i)
    state.transactions.push_back(tx(i, "expense", "1.5", "Food"));
  // 250 rows at 100 a page make three pages. The zero-based index 7 is clamped to 2, so the page
  // starts at transactions[200] and holds the remaining 50 rows.
  page = build({.page_index = 7, .page_size = 100}).transactions;
  EXPECT_EQ(page.page_text, "3/3");
  EXPECT_EQ(page.items.size(), 50U);
  EXPECT_EQ(page.items[0].row.cells[0].text, state.transactions[200].date);
  EXPECT_TRUE(page.previous_enabled);
  EXPECT_FALSE(page.next_enabled);
  // A page size of zero would leave the page count undefined, so the build refuses it even though
  // rows are loaded.
  EXPECT_THROW(build({.page_size = 0}), ValueError);

  state.transactions.resize(1);
  // The padding tells the two displays apart: the table cell shows the trimmed "Bank", while the
  // detail field keeps the stored text.
  state.transactions[0].account_name = " Bank ";
  // Tags are looked up by transaction id, here 1, and their names are joined with a comma in the
  // tags cell.
  state.tags_by_tx[1] = {{4, "a", "", "", ""}, {5, "b", "", "", ""}};
  const ReportsTransactionItem item = build().transactions.items.at(0);
  EXPECT_EQ(texts(item.row), (std::vector<std::string>{state.transactions[0].date, "- expense",
                                                       "Food", "", "a, b", "Bank", "1,50", ""}));
  EXPECT_EQ(item.row.cells[1].badge_kind, "expense");
  ASSERT_EQ(item.detail_fields.size(), 9U);
  EXPECT_EQ(item.detail_fields[0], (std::pair<std::string, std::string>{"ID", "1"}));
  EXPECT_EQ(item.detail_fields[3], (std::pair<std::string, std::string>{"Account", " Bank "}));
  // A transaction without an account gets a placeholder text instead of a blank cell.
  state.transactions[0].account_name.reset();
  EXPECT_EQ(build().transactions.items.at(0).row.cells[5].text, "No account");
}

TEST(TransactionPresentationTest, FirstMatchingKindWins) {
  struct Case {
    std::string type;
    int is_transfer;
    std::string payment_method;
    std::optional<std::string> category;
    TransactionPresentation expected;
  };
  // The order of precedence is what matters here. An adjustment wins over the transfer flag, and a
  // transfer wins over type and category. Savings applies to an expense whose category is in the
  // given set. Type, payment method and category are compared trimmed and without regard to case;
  // an unknown type is shown trimmed, in lower case and without a symbol.
  const Case cases[] = {
      {"expense", 1, "transfer", "Food", {"\u2194 transfer", "transfer"}},
      {"income", 1, " Balance_Adjustment ", std::nullopt, {"~ adjustment", "adjustment"}},
      {" Income", 0, "cash", std::nullopt, {"+ income", "income"}},
      {"expense", 0, "cash", " SAVINGS ", {"@ savings", "savings"}},
      {"expense", 0, "cash", "Food", {"- expense", "expense"}},
      {"expense", 0, "cash", std::nullopt, {"- expense", "expense"}},
      {" Refund ", 0, "cash", "Food", {"refund", "other"}},
  };
  for (const Case& c : cases) {
    db::TransactionRecord row;
    row.type = c.type;
    row.is_transfer = c.is_transfer;
    row.payment_method = c.payment_method;
    row.category = c.category;
    EXPECT_EQ(present_transaction_type(row, {"savings"}), c.expected) << c.type;
  }
}

// The badges read in the book's language; the kind under them stays.
TEST(TransactionPresentationTest, BadgesAreInTheBooksLanguage) {
  // An empty category here is a present but empty string, not a missing one, and it must not match
  // a savings name. The adjustment row has no transfer flag, so the payment method alone decides
  // it.
  const struct {
    const char* type;
    int is_transfer;
    const char* payment_method;
    const char* category;
    const char* english;
    const char* spanish;
  } cases[] = {
      {"income", 0, "cash", "", "+ income", "+ ingreso"},
      {"expense", 0, "cash", "Food", "- expense", "- gasto"},
      {"expense", 0, "cash", "Savings", "@ savings", "@ ahorro"},
      {"expense", 1, "transfer", "", "\u2194 transfer", "\u2194 transferencia"},
      {"income", 0, "balance_adjustment", "", "~ adjustment", "~ ajuste"},
  };
  for (const auto& c : cases) {
    db::TransactionRecord row;
    row.type = c.type;
    row.is_transfer = c.is_transfer;
    row.payment_method = c.payment_method;
    row.category = c.category;
    const TransactionPresentation en = present_transaction_type(row, {"savings"}, "en");
    const TransactionPresentation es = present_transaction_type(row, {"savings"}, "es");
    EXPECT_EQ(en.type_text, c.english);
    EXPECT_EQ(es.type_text, c.spanish);
    EXPECT_EQ(es.badge_kind, en.badge_kind) << c.english;
  }
}

// An amount is never shown with a currency that is not its own: each
// account's consolidated balance keeps its currency, and a total of several
// currencies carries no code, says so and is given per currency.
TEST(AccountBalanceSectionTest, AmountsKeepTheirOwnCurrency) {
  // Gives balance and consolidated balance the same amount, which is why the two balance cells of
  // a row can later be compared with each other.
  const auto row = [](std::int64_t id, const char* name, const char* currency,
                      const char* balance) {
    return db::AccountBalanceRow{.id = id,
                                 .name = name,
                                 .account_type = "bank",
                                 .currency = currency,
                                 .balance = core::money_to_decimal(balance),
                                 .consolidated_balance = core::money_to_decimal(balance)};
  };
  struct Case {
    const char* language;
    std::vector<db::AccountBalanceRow> rows;
    // The plain sum over all rows, whatever their currency: 2588.61 - 9110.50 - 35.63 = -6557.52.
    // With mixed currencies this figure must not appear in the summary.
    const char* total;
    std::vector<std::string> consolidated;
    std::string summary;
  };
  // In the first case "USD" and "usd" are one currency, so 2588.61 - 35.63 = 2552.98. An empty
  // code counts as the report's default, giving 10 + 5 = 15 in USD. A report with no rows falls
  // back to a zero total in the default currency.
  const Case cases[] = {
      {"en",
       {row(1, "Bank", "USD", "2588.61"), row(2, "Pesos MX", "MXN", "-9110.50"),
        row(3, "Card", "usd", "-35.63")},
       "-6557.52",
       {"USD 2,588.61", "MXN -9,110.50", "USD -35.63"},
       "Consolidated total by currency (mixed currencies, not converted): "
       "USD 2,552.98 \u00B7 MXN -9,110.50"},
      {"es",
       {row(1, "Banco", "USD", "2588.61"), row(2, "Pesos MX", "MXN", "-9110.50")},
       "-6521.89",
       {"USD 2,588.61", "MXN -9,110.50"},
       "Total consolidado por moneda (monedas mezcladas, sin convertir): "
       "USD 2,588.61 \u00B7 MXN -9,110.50"},
      // One currency, the default one: as the page always read.
      {"en",
       {row(1, "Bank", "", "10"), row(2, "Cash", "USD", "5")},
       "15",
       {"USD 10.00", "USD 5.00"},
       "Consolidated total (USD): USD 15.00"},
      // One currency, not the default one: that one, never the default's.
      {"es",
       {row(1, "Pesos MX", "MXN", "-9110.50")},
       "-9110.50",
       {"MXN -9,110.50"},
       "Total consolidado (MXN): MXN -9,110.50"},
      {"en", {}, "0", {}, "Consolidated total (USD): USD 0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    db::AccountBalanceReport report;
    report.default_currency = "USD";
    report.rows = c.rows;
    report.consolidated_total = core::money_to_decimal(c.total);
    // Both languages use the same separators, so a difference between the English and Spanish
    // cases comes from the wording alone.
    const ReportsAccountBalanceSection section = ReportsViewStateBuilder::build_account_balance(
        PresentationContext::make(c.language, {",", "."}, "USD"), report);
    std::vector<std::string> consolidated;
    for (const PresentationRow& r : section.rows) {
      EXPECT_EQ(r.cells[3].text, r.cells[4].text);
      consolidated.push_back(r.cells[4].text);
    }
    EXPECT_EQ(consolidated, c.consolidated);
    EXPECT_EQ(section.summary_text, c.summary);
  }
}

TEST_F(ReportsViewStateTest, BudgetAndAccountBalanceSections) {
  ReportsPresentationState s = build();
  EXPECT_TRUE(s.budget.rows.empty());
  // Without a budget comparison the chart keeps its two series, just with no values, so whoever
  // draws it need not handle a missing series.
  ASSERT_EQ(s.budget.chart.series.size(), 2U);
  EXPECT_TRUE(s.budget.chart.series[0].values.empty());

  db::BudgetComparison comparison;
  // The variance is budget minus real, 100 - 120 = -20, so overspending is negative and gets the
  // negative signal.
  db::BudgetComparisonRow over;
  over.name = "Food";
  over.annual_budget = core::money_to_decimal("100");
  over.annual_real = core::money_to_decimal("120");
  over.annual_variance = core::money_to_decimal("-20");
  comparison.rows = {over};
  // The chart is fed from these period totals, not from the rows above. The fields are label,
  // budget, real and variance, so the second series shows 120.
  comparison.totals.expense = {{"Jan", core::money_to_decimal("100"), core::money_to_decimal("120"),
                                core::money_to_decimal("-20")}};
  state.budget_comparison = comparison;
  // Each row leaves something out: Visa has no currency and a default balance, shown as "USD
  // 0,00", and Euro has no account type, which is shown as "Bank".
  state.account_balance_report.rows = {{.id = 1,
                                        .name = "Visa",
                                        .account_type = "card",
                                        .currency = "",
                                        .balance = {},
                                        .consolidated_balance = core::money_to_decimal("-5")},
                                       {.id = 2,
                                        .name = "Euro",
                                        .account_type = "",
                                        .currency = "eur",
                                        .balance = core::money_to_decimal("10"),
                                        .consolidated_balance = core::money_to_decimal("11")}};
  // This is -5 + 11 across two currencies, so the summary gives USD and EUR apart and the 6 is not
  // shown.
  state.account_balance_report.consolidated_total = core::money_to_decimal("6");
  s = build();
  ASSERT_EQ(s.budget.rows.size(), 1U);
  EXPECT_EQ(texts(s.budget.rows[0]),
            (std::vector<std::string>{"Food", "100,00", "120,00", "-20,00"}));
  EXPECT_EQ(s.budget.rows[0].cells[3].signal, "negative");
  EXPECT_EQ(s.budget.chart.categories, (std::vector<std::string>{"Jan"}));
  EXPECT_EQ(s.budget.chart.series[1].values, (std::vector<double>{120}));

  // No report currency: the context's, upper-cased. Each consolidated cell
  // is in its own account's currency, and the total is each currency's.
  EXPECT_EQ(s.account_balance.summary_text,
            "Consolidated total by currency (mixed currencies, not converted): "
            "USD -5,00 \u00B7 EUR 11,00");
  EXPECT_EQ(texts(s.account_balance.rows[0]),
            (std::vector<std::string>{"Visa", "Credit card", "USD", "USD 0,00", "USD -5,00"}));
  EXPECT_TRUE(s.account_balance.rows[0].cells[3].align_right);
  EXPECT_EQ(texts(s.account_balance.rows[1]),
            (std::vector<std::string>{"Euro", "Bank", "EUR", "EUR 10,00", "EUR 11,00"}));

  // The context's currency is empty here because only the account type label is read, to show that
  // it follows the language.
  const PresentationContext es = PresentationContext::make("es", {",", "."}, "");
  EXPECT_EQ(ReportsViewStateBuilder::build_account_balance(es, state.account_balance_report)
                .rows[0]
                .cells[1]
                .text,
            "Tarjeta de crédito");
}

}  // namespace
}  // namespace kelvo::app::view_services

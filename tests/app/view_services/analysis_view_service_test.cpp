/*
 * Checks how an analysis payload becomes the cards, charts and tables of a view state, and the
 * assistant's messages. The first tests write small payloads by hand and call the static builders
 * with a fixed English context, so they need no database. The currency tests store transactions,
 * load the payload through the service, and compare the texts and series with fixed strings or
 * with SQL sums over the same rows. The last tests send a stored payload through both builders and
 * compare the JSON with golden files, which an environment variable can have rewritten instead.
 */
#include "kelvo/app/view_services/analysis_view_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "kelvo/app/view_services/analysis_messages.hpp"
#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::app::view_services {
namespace {

// Binary mode keeps line ends as they are stored, which the golden comparison needs because it
// matches whole texts. A file that cannot be opened gives an empty string rather than an error
// here, so a missing golden file shows up as a failed comparison.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built on first use and then shared by reference for the rest of the run. The expected texts
// written for it use a comma between thousands and a point before decimals, as in 2,000.00.
const PresentationContext& en() {
  static const PresentationContext context = PresentationContext::make("en", {}, "USD");
  return context;
}

TEST(ComparisonBadgeTest, MissingFlatRisingAndFalling) {
  struct Case {
    const char* section;
    Json comparison;
    KelvoAnalysisComparisonBadge expected;
  };
  // With a base of zero there is no percentage to give, so pct is null. The badge must then show
  // the fallback text, just as it does when the whole comparison is null.
  const Json no_pct = {{"base", 0.0}, {"variance", 200.0}, {"pct", nullptr}};
  // The direction comes from the variance, not from the percentage. A net going from -100 to -75
  // has a variance of 25 but a pct of -25, and must read as a rise. A variance of 0.004 counts as
  // flat while -0.01 is already a fall. For expenses the colours swap: a rise takes the colour
  // that a fall takes elsewhere.
  const Case cases[] = {
      {"income", nullptr, {"none", "#9FB3C8"}},
      {"income", no_pct, {"none", "#9FB3C8"}},
      {"income",
       Json{{"base", 10.0}, {"variance", 0.004}, {"pct", 0.04}},
       {"\u2192 0.0% vs last", "#D6DEE8"}},
      {"expense",
       Json{{"base", 2.0}, {"variance", -0.01}, {"pct", -0.5}},
       {"\u2193 0.5% less vs last", "#4EC9B0"}},
      {"expense",
       Json{{"base", 2.0}, {"variance", 1.0}, {"pct", 50.0}},
       {"\u2191 50.0% more vs last", "#F48771"}},
      // The percentage is shown as its absolute value.
      {"net",
       Json{{"base", -100.0}, {"variance", 25.0}, {"pct", -25.0}},
       {"\u2191 25.0% more vs last", "#4EC9B0"}},
      {"savings",
       Json{{"base", 80.0}, {"pct", -12.54}, {"variance", -10.0}},
       {"\u2193 12.5% less vs last", "#F48771"}},
  };
  // The fourth argument is the name written after "vs", and the fifth is the text shown when there
  // is nothing to compare with.
  for (const Case& c : cases)
    EXPECT_EQ(comparison_badge(en(), c.section, c.comparison, "last", "none"), c.expected)
        << c.comparison.dump();
}

TEST(AnalysisViewStateTest, AnEmptyPayloadGivesZeroCardsAndEmptySections) {
  // Nothing in the payload is required at this level: each section that is absent must fall back
  // to zero, to an empty list or to its placeholder text instead of raising an error.
  const KelvoAnalysisViewState s = KelvoAnalysisViewStateBuilder::build_state(en(), Json::object());
  for (const KelvoAnalysisCardState* card :
       {&s.income_card, &s.expense_card, &s.balance_card, &s.savings_card})
    EXPECT_EQ(card->value, "0.00");
  EXPECT_EQ(s.income_card.primary_text, "no monthly history");
  EXPECT_EQ(s.income_card.secondary_text, "no budget for period");
  EXPECT_EQ(s.balance_card.secondary_text, "no 3m average");
  EXPECT_EQ(s.balance_card.color, "#D6DEE8");
  EXPECT_EQ(s.savings_card.color, "#86A9FF");
  EXPECT_TRUE(s.categories.top_rows.empty());
  EXPECT_EQ(s.categories.empty_title, "Select a category to see the drilldown.");
  EXPECT_TRUE(s.income_vs_expense.rows.empty());
  EXPECT_TRUE(s.waterfall.steps.empty());
  EXPECT_EQ(s.waterfall.legend_html, "");
  EXPECT_EQ(s.waterfall.summary_text,
            "The month ended balanced: income and operating expenses offset each other without "
            "extra financing or leftover surplus to save.");
  EXPECT_TRUE(s.ytd_chart.labels.empty());
  // The chart keeps its four series even when it has no months to draw. The size is asserted, not
  // just expected, because the next line indexes into the list and would read past its end if it
  // were shorter.
  ASSERT_EQ(s.ytd_chart.series.size(), 4U);
  EXPECT_EQ(s.ytd_chart.series[3].color, "#8AC926");
  // The trend charts are an ordered list of section name and chart, so both their presence and
  // their order are checked: income first, then expense.
  ASSERT_EQ(s.trend_charts.size(), 2U);
  EXPECT_EQ(s.trend_charts[0].first, "income");
  EXPECT_EQ(s.trend_charts[1].first, "expense");
  EXPECT_EQ(s.trend_charts[1].second.title, "Trend");
  EXPECT_TRUE(s.trend_charts[1].second.series.empty());
}

TEST(AnalysisViewStateTest, BalanceColourFollowsTheNet) {
  // The neutral colour covers amounts that would print as zero: -0.004 rounds to 0.00 and stays
  // neutral, while one cent either way takes a colour.
  const std::pair<double, const char*> cases[] = {
      {-0.004, "#D6DEE8"}, {-0.01, "#F48771"}, {0.01, "#4EC9B0"}};
  for (const auto& [net, colour] : cases) {
    const Json payload = {{"kpis", {{"net", net}}}};
    EXPECT_EQ(KelvoAnalysisViewStateBuilder::build_state(en(), payload).balance_card.color, colour)
        << net;
  }
}

// Builds one waterfall step as the payload would hold it. The bar runs from zero to its value,
// since these tests look at labels, kinds and texts, not at where bars sit. The default label "x"
// makes it plain when the builder has put its own label in place of the payload's.
Json step(const char* kind, double value, const char* label = "x", bool grouped = false) {
  return Json{{"label", label}, {"kind", kind}, {"value", value},
              {"start", 0.0},   {"end", value}, {"is_grouped", grouped}};
}

TEST(AnalysisViewStateTest, WaterfallLabelsLegendAndSummary) {
  // The figures close to zero: 100 - 80 - 30 - 5 = -15, and the financing step adds the 15 back.
  // The steps cover each way a label is chosen: by kind, as given, by the grouped flag, which
  // overrides the label "Ignored", and by translating a known Spanish label.
  Json deficit = {
      {"steps",
       {step("income_total", 100), step("expense", -80, "Home"),
        step("expense", -30, "Ignored", true),
        step("expense", -5, "Gastos con categor\u00eda inconsistente"), step(" FINANCING", 15)}},
      {"summary",
       {{"status", "deficit"}, {"net_after_expenses", -15.0}, {"financing_amount", 15.0}}}};
  KelvoAnalysisWaterfallState w =
      KelvoAnalysisViewStateBuilder::build_state(en(), Json{{"waterfall", deficit}}).waterfall;
  ASSERT_EQ(w.steps.size(), 5U);
  EXPECT_EQ(w.steps[0].label, "Total net income");
  EXPECT_EQ(w.steps[1].label, "Home");
  EXPECT_EQ(w.steps[2].label, "Other expenses");
  EXPECT_EQ(w.steps[3].label, "Expenses with inconsistent category");
  EXPECT_EQ(w.steps[4].label, "Debt / prior savings");
  // The kind is matched without regard to case or the blank in front, which is how the step got
  // its financing label, yet it is passed on exactly as it was received.
  EXPECT_EQ(w.steps[4].kind, " FINANCING");
  // The step gave no baseline. It must stay absent, and come out as null in the JSON below, rather
  // than turn into 0.
  EXPECT_FALSE(w.steps[4].baseline);
  // Comparing the printed text also fixes the order of the keys, which a comparison of two JSON
  // objects might let pass.
  EXPECT_EQ(w.steps[4].as_dict().dump(),
            R"({"label":"Debt / prior savings","kind":" FINANCING","value":15.0,"start":0.0,)"
            R"("end":15.0,"baseline":null,"is_grouped":false})");
  // The legend names each kind once, although three of the steps are expenses, and names only the
  // kinds that occur.
  EXPECT_EQ(w.legend_html,
            "<span style='color:#2EC4B6;'>\u25cf</span> Income \u00b7 "
            "<span style='color:#FF6B6B;'>\u25cf</span> Expense \u00b7 "
            "<span style='color:#F4A261;'>\u25cf</span> Financing");
  EXPECT_EQ(w.summary_text,
            "The month closed with an operating deficit of 15.00. The chart shows how 15.00 from "
            "debt or prior savings covered the gap to bring net flow back to zero.");

  // Without any expense step the legend drops that entry and adds the one for totals. The payload
  // has no summary here, which must not stop the steps from being built.
  const Json balanced = {{"steps", {step("income_total", 10), step("final_total", 0)}}};
  w = KelvoAnalysisViewStateBuilder::build_state(en(), Json{{"waterfall", balanced}}).waterfall;
  EXPECT_EQ(w.legend_html,
            "<span style='color:#2EC4B6;'>\u25cf</span> Income \u00b7 "
            "<span style='color:#00B8D9;'>\u25cf</span> Flow totals");
  EXPECT_EQ(w.steps[1].label, "Monthly flow close");
}

TEST(AnalysisViewStateTest, IncomeVersusExpenseRowsAndTheYearToDate) {
  // Three incomes for three outcomes: Salary has two linked expenses, Bonus has none, and the last
  // has neither a name nor expenses and must leave no row behind. The year-to-date entry omits its
  // expense on purpose.
  const Json payload = {
      {"income_vs_expense_by_income",
       {{{"income_category", "Salary"},
         {"income_amount", 2000},
         {"expense_total", 300},
         {"expenses",
          {{{"category", "Food"}, {"amount", 200}}, {{"category", "Home"}, {"amount", 100}}}}},
        {{"income_category", "Bonus"},
         {"income_amount", 50},
         {"expense_total", 0},
         {"expenses", Json::array()}},
        {{"income_category", ""}, {"expenses", Json::array()}}}},
      {"ytd", {{{"year", 2025}, {"month", 3}, {"income", 5}, {"net", 2}}}}};
  const KelvoAnalysisViewState s = KelvoAnalysisViewStateBuilder::build_state(en(), payload);
  // Each income is flattened into one row per expense and a closing Total row. The income's name
  // and amount stand only on its first row, so Bonus, which has no expenses, carries them on its
  // Total row.
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : s.income_vs_expense.rows)
    rows.push_back(
        {r.income_category, r.income_amount_text, r.expense_category, r.expense_amount_text});
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Salary", "2,000.00", "Food", "200.00"},
                                                         {"", "", "Home", "100.00"},
                                                         {"", "", "Total", "300.00"},
                                                         {"Bonus", "50.00", "Total", "0.00"}}));
  EXPECT_EQ(s.ytd_chart.labels, (std::vector<std::string>{"03/2025"}));
  // A point's first number is the position of the month on the axis, not the month itself: March
  // is the only entry, so it sits at 0. The expense that the payload omitted is drawn as 0.
  EXPECT_EQ(s.ytd_chart.series[2].points, (std::vector<std::pair<double, double>>{{0, 2}}));
  EXPECT_EQ(s.ytd_chart.series[1].points, (std::vector<std::pair<double, double>>{{0, 0}}));

  // An absent amount counts as zero, but the month is needed for the label, so an entry without
  // one is refused.
  EXPECT_THROW(KelvoAnalysisViewStateBuilder::build_state(en(), Json{{"ytd", {{{"year", 2025}}}}}),
               KeyError);
}

TEST(AnalysisMessagesTest, AnEmptyPayloadGivesTheEfficiencyAndSecurityReports) {
  // With no goals and no advisor messages in the payload, just these two reports remain. Their
  // lines state what is absent, such as the budget, instead of being dropped.
  const auto messages = KelvoAnalysisMessageBuilder::build_assistant_messages(en(), Json::object());
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0].title, "Efficiency report");
  EXPECT_EQ(messages[0].text,
            "Efficiency report\n"
            "- Executive summary: How many of every 100 I earn disappear?\n"
            "- Income: no monthly history; no 3m average; no 6m average.\n"
            "- Operating expenses: no monthly history; no 3m average; no 6m average.\n"
            "- There is no valid budget for this period.");
  EXPECT_EQ(messages[1].title, "Security report");
  EXPECT_EQ(messages[1].text,
            "Security report\n"
            "- Executive summary: If I stop working today, how many days can I sustain my "
            "lifestyle?\n"
            "- Month status: balanced. Net balance 0.00.");

  const std::string context =
      KelvoAnalysisMessageBuilder::build_context_message(en(), Json::object());
  EXPECT_TRUE(context.starts_with("Comparisons and context\nEfficiency report\n"));
  // The first and the last blank line are the same one, so the two reports are separated exactly
  // once. The next check rules out the other way of passing, in which there is no blank line at
  // all.
  EXPECT_EQ(context.find("\n\n"), context.rfind("\n\n"));
  EXPECT_NE(context.find("no valid budget for this period.\n\nSecurity report"), std::string::npos);
}

TEST(AnalysisMessagesTest, MetricsBudgetGoalsAndAdvisorLines) {
  // Mixes present, absent, null and blank values to show how each one is treated. Blank entries,
  // such as the second hint, the second goal and the middle advisor text, must leave no line or
  // message behind, and the texts that remain lose their outer blanks.
  const Json payload = {
      {"metrics",
       {{"expense_income_ratio", 0.8567},
        {"daily_living_cost", 1234.5},
        {"kelvo_50_30_20", {{"needs_pct", 50.25}, {"wants_pct", 30}}},
        {"burn_rate_days", 12.25},
        {"goal_completion_index_pct", nullptr}}},
      {"budget",
       {{"has_budget", true},
        {"budget_code", ""},
        {"missing_income_categories", Json::array()},
        {"missing_expense_categories", {"Gym", "", "Trip"}}}},
      {"kpis", {{"net", -3}}},
      {"history_hints", {"  first hint ", " "}},
      {"goals_summary", {{"headline", " Goals "}, {"items", {"a", "  "}}}},
      {"advisor", {{"messages", {{{"text", " keep "}}, {{"text", "  "}}, {{"text", "two"}}}}}}};
  const auto m = KelvoAnalysisMessageBuilder::build_assistant_messages(en(), payload);
  // Three reports and two advisor messages; the third advisor text is blank and is skipped.
  // Asserted because the checks below index up to the fifth message.
  ASSERT_EQ(m.size(), 5U);
  EXPECT_NE(m[0].text.find("\n- Expense-to-income ratio: 0.86.\n"), std::string::npos);
  // 50.25 prints as 50.2 and 12.25 further down as 12.2: both lie exactly halfway between two
  // tenths and go to the even digit. The savings share is absent from the payload and is shown as
  // 0.0%.
  EXPECT_NE(m[0].text.find("\n- 50/30/20 mix: 50.2% needs / 30.0% wants / 0.0% savings.\n"),
            std::string::npos);
  EXPECT_NE(m[0].text.find("\n- Daily living cost: 1,234.50.\n"), std::string::npos);
  // An empty budget code is shown as N/A, and the empty name between Gym and Trip is left out of
  // the list without leaving a stray comma.
  EXPECT_NE(m[0].text.find("\n- Applied budget: N/A.\n- Income vs budget: no budget comparison.\n"
                           "- Expense vs budget: no budget comparison.\n"
                           "- Budgeted expenses not paid: Gym, Trip."),
            std::string::npos);
  EXPECT_EQ(m[0].text.find("not received"), std::string::npos);
  EXPECT_NE(
      m[1].text.find("- Days of autonomy: 12.2.\n- Month status: deficit. Net balance -3.00.\n"
                     "- first hint"),
      std::string::npos);
  EXPECT_EQ(m[2].title, "Purpose report");
  // The completion index is null, so the report has no line for it. It keeps the trimmed headline
  // and the one goal that is not blank.
  EXPECT_EQ(m[2].text,
            "Purpose report\n- Executive summary: Status of my Future Self.\n- Goals\n- a");
  EXPECT_EQ(m[3], (KelvoAnalysisMessage{"keep", "KELVO Analysis"}));
  EXPECT_EQ(m[4], (KelvoAnalysisMessage{"two", "KELVO Analysis"}));
}

// A month of two currencies: each card's figure is each currency's own, with
// its code, and never their sum; each currency has its own waterfall from its
// rows alone, and the month closes once per currency, each amount with its
// code.
class AnalysisCurrenciesTest : public test::DatabaseTest {};

TEST_F(AnalysisCurrenciesTest, AMonthOfTwoCurrenciesGivesEachCurrencysFigures) {
  // This account is given no currency and its figures are expected in USD, while the second one
  // names EUR.
  const std::int64_t usd = db.account.create({.name = "Bank", .opening_balance = "0"}).id;
  const std::int64_t eur =
      db.account.create({.name = "Euros", .opening_balance = "0", .currency = "EUR"}).id;
  const auto add = [&](std::int64_t account, const char* type, const char* amount,
                       const char* date) {
    db.transaction.create(
        {.account_id = account, .tx_type = type, .amount = amount, .tx_date = date});
  };
  add(usd, "income", "100", "2024-03-01");
  add(usd, "expense", "130.50", "2024-03-02");
  add(eur, "income", "2294.04", "2024-03-03");
  add(eur, "expense", "94.04", "2024-03-04");
  // Another month, in neither figure.
  add(eur, "income", "999", "2024-04-01");
  // The payload is loaded once and used for both languages below, so any difference between the
  // two results comes from the presentation alone.
  const Json payload = KelvoAnalysisService(db).load_payload(2024, 3);
  ASSERT_EQ(payload.at(ANALYSIS_CURRENCY_TOTALS_KEY).size(), 2U);

  struct Case {
    const char* language;
    core::NumberFormatConfig separators;
    const char* income;
    const char* net;
    const char* net_parts;
    const char* summary;
  };
  // The nets are 2294.04 - 94.04 = 2200.00 for EUR and 100.00 - 130.50 = -30.50 for USD. EUR comes
  // first although the dollar account was created first. The summary gives the deficit as a
  // positive 30.50, since its wording already says it is a shortfall.
  const Case cases[] = {
      {"en",
       {",", "."},
       "EUR 2,294.04\nUSD 100.00",
       "EUR 2,200.00\nUSD -30.50",
       "EUR 2,200.00 \u00B7 USD -30.50",
       "mixed currencies, not converted. EUR: The month closed with an operating surplus of "
       "EUR 2,200.00. The chart ends by showing a month balance of EUR 2,200.00 instead of "
       "normalizing the flow back to zero. USD: The month closed with an operating deficit of "
       "USD 30.50. The chart shows how USD 30.50 from debt or prior savings covered the gap to "
       "bring net flow back to zero."},
      {"es",
       {".", ","},
       "EUR 2.294,04\nUSD 100,00",
       "EUR 2.200,00\nUSD -30,50",
       "EUR 2.200,00 \u00B7 USD -30,50",
       "monedas mezcladas, sin convertir. EUR: El mes cerró con superávit operativo de "
       "EUR 2.200,00. El gráfico termina mostrando un balance del mes de EUR 2.200,00, sin "
       "normalizar el cierre a cero. USD: El mes cerró con déficit operativo de USD 30,50. El "
       "gráfico muestra cómo USD 30,50 de deuda o ahorro previo cubrieron el faltante para "
       "llevar el flujo neto a cero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The separators are passed in beside the language, so the Spanish case needs both to print
    // 2.294,04.
    const PresentationContext context = PresentationContext::make(c.language, c.separators, "USD");
    const KelvoAnalysisViewState state =
        KelvoAnalysisViewStateBuilder::build_state(context, payload);
    const std::string note = context.translate("common.mixed_currencies");
    EXPECT_EQ(state.income_card.value, c.income);
    // Neither currency has an earlier month or a budget.
    const std::string no_history = context.translate("kelvo.analysis.label.no_previous");
    EXPECT_EQ(state.income_card.primary_text, no_history);
    EXPECT_EQ(state.income_card.secondary_text,
              context.translate("kelvo.analysis.label.no_budget_period"));
    EXPECT_EQ(state.balance_card.value, c.net);
    // One net a gain, the other a loss: neither colour.
    EXPECT_EQ(state.balance_card.color, std::string(ANALYSIS_FLAT_COLOR));
    EXPECT_EQ(state.expense_card.primary_text, no_history);
    EXPECT_EQ(state.savings_card.primary_text, no_history);
    EXPECT_EQ(state.waterfall.summary_text, c.summary);
    // No bar adds the two currencies: each currency's chart starts at its
    // own income, and its expense bars add up to its own expense.
    EXPECT_TRUE(state.waterfall.steps.empty());
    ASSERT_EQ(state.currency_waterfalls.size(), 2U);
    // For each currency in the expected order: its income, then its expense as a positive amount.
    const std::pair<const char*, std::pair<double, double>> charts[] = {{"EUR", {2294.04, 94.04}},
                                                                        {"USD", {100.0, 130.5}}};
    for (std::size_t i = 0; i < 2; ++i) {
      const KelvoAnalysisWaterfallState& chart = state.currency_waterfalls[i];
      EXPECT_EQ(chart.currency, charts[i].first);
      ASSERT_FALSE(chart.steps.empty());
      EXPECT_EQ(chart.steps.front().kind, "income_total");
      EXPECT_DOUBLE_EQ(chart.steps.front().value, charts[i].second.first);
      double expense = 0.0;
      // Expense steps carry negative values, so subtracting them builds up a positive total that
      // can be set against the month's expense. The comparison allows a small tolerance because it
      // adds decimals held as doubles.
      for (const KelvoAnalysisWaterfallStep& step : chart.steps) {
        if (step.kind == "expense")
          expense -= step.value;
      }
      EXPECT_NEAR(expense, charts[i].second.second, 0.001) << chart.currency;
    }
    EXPECT_TRUE(state.ytd_chart.title.ends_with("(" + note + ")"));
    // The note joins the nets on one line with a dot between them, while the balance card shows
    // the same amounts on separate lines.
    EXPECT_EQ(state.mixed_currencies_note, note + ": " + c.net_parts);
  }

  // The page's messages say so before their figures.
  KelvoAnalysisMessageBuilder messages(db);
  const std::vector<KelvoAnalysisMessage> said = messages.build_assistant_messages(payload, "en");
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said.front().text.starts_with("mixed currencies, not converted: EUR 2"))
      << said.front().text;
  // The leading line break in the searched text checks that the note starts a line of its own
  // within the context message.
  EXPECT_NE(
      messages.build_context_message(payload, "en").find("\nmixed currencies, not converted: "),
      std::string::npos);
  // Its month status gives each currency's net, never their sum (2,169.50),
  // and the daily cost, which would add them, is left out.
  const std::string context_message = messages.build_context_message(payload, "en");
  EXPECT_NE(context_message.find("EUR 2,200.00"), std::string::npos) << context_message;
  EXPECT_NE(context_message.find("USD -30.50"), std::string::npos) << context_message;
  EXPECT_EQ(context_message.find("2,169.50"), std::string::npos) << context_message;
  EXPECT_EQ(context_message.find("Daily"), std::string::npos) << context_message;

  // One currency: no note, the comparisons stay on the cards.
  const KelvoAnalysisViewState april = KelvoAnalysisViewStateBuilder::build_state(
      en(), KelvoAnalysisService(db).load_payload(2024, 4));
  EXPECT_NE(april.income_card.primary_text, "mixed currencies, not converted");
  EXPECT_EQ(april.mixed_currencies_note, "");
  EXPECT_EQ(april.waterfall.summary_text.find("mixed"), std::string::npos);
  EXPECT_EQ(messages.build_context_message(KelvoAnalysisService(db).load_payload(2024, 4), "en")
                .find("mixed"),
            std::string::npos);
}

// A month of two currencies with an earlier month in each and a budget in
// one: every card's comparison, ratio, 50/30/20 mix and advisor sentence is
// each currency's own, from its own rows (equal to their SQL sums), never
// one of the sums of both; the budget is set against its own currency's
// figures only, and what reads single rows or the accounts' balances is
// left out.
TEST_F(AnalysisCurrenciesTest, ComparisonsRatiosAndSentencesArePerCurrency) {
  const std::int64_t usd = db.account.create({.name = "Bank", .opening_balance = "500"}).id;
  const std::int64_t eur =
      db.account.create({.name = "Euros", .opening_balance = "9000", .currency = "EUR"}).id;
  const auto add = [&](std::int64_t account, const char* type, const char* amount,
                       const char* date) {
    db.transaction.create(
        {.account_id = account, .tx_type = type, .amount = amount, .tx_date = date});
  };
  // February is the base for March. Dollar income halves, from 200 to 100, and euro income goes
  // from 1000 to 2294.04, a rise of 129.4%. Added together they would rise from 1200.00 to
  // 2394.04, or 99.5%, a figure that fits neither currency and must appear nowhere.
  add(usd, "income", "200", "2024-02-01");
  add(usd, "expense", "100", "2024-02-02");
  add(eur, "income", "1000", "2024-02-03");
  add(eur, "expense", "50", "2024-02-04");
  add(usd, "income", "100", "2024-03-01");
  add(usd, "expense", "130.40", "2024-03-02");
  add(eur, "income", "2294.04", "2024-03-03");
  add(eur, "expense", "94.04", "2024-03-04");
  const Json payload = KelvoAnalysisService(db).load_payload(2024, 3);

  // Each currency's figures of a month, by SQL.
  const auto sum = [&](const char* code, const char* type, const char* month) {
    return static_cast<double>(
               sql()
                   .scalar(std::string("SELECT COALESCE(SUM(t.amount_cents), 0) FROM transactions "
                                       "t JOIN accounts a ON a.id = t.account_id WHERE "
                                       "COALESCE(NULLIF(a.currency, ''), 'USD') = '") +
                           code + "' AND t.type = '" + type + "' AND substr(t.date, 1, 7) = '" +
                           month + "'")
                   ->as_int()) /
           100.0;
  };
  const Json& entries = payload.at(ANALYSIS_BY_CURRENCY_KEY);
  // Asserted because the loop below reads both entries by position, EUR first and USD second.
  ASSERT_EQ(entries.size(), 2U);
  const char* codes[] = {"EUR", "USD"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(codes[i]);
    EXPECT_EQ(entries[i].at("currency"), codes[i]);
    EXPECT_NEAR(entries[i].at("kpis").at("income").get<double>(),
                sum(codes[i], "income", "2024-03"), 0.001);
    EXPECT_NEAR(entries[i].at("kpis").at("expense_operational").get<double>(),
                sum(codes[i], "expense", "2024-03"), 0.001);
  }

  const PresentationContext& ctx = en();
  const KelvoAnalysisViewState state = KelvoAnalysisViewStateBuilder::build_state(ctx, payload);
  // The badge each currency's own SQL figures give, after its code.
  const auto badge_of = [&](const char* code, const char* section, const char* type) {
    const double now = sum(code, type, "2024-03");
    const double before = sum(code, type, "2024-02");
    return std::string(code) + " " +
           comparison_badge(ctx, section,
                            Json{{"base", before},
                                 {"variance", now - before},
                                 {"pct", (now - before) / before * 100.0}},
                            ctx.translate("kelvo.analysis.label.previous"), "")
               .text;
  };
  // The card holds one line per currency, each opening with its code, in the same order as the
  // entries of the payload.
  EXPECT_EQ(state.income_card.primary_text,
            badge_of("EUR", "income", "income") + "\n" + badge_of("USD", "income", "income"));
  EXPECT_EQ(state.expense_card.primary_text,
            badge_of("EUR", "expense", "expense") + "\n" + badge_of("USD", "expense", "expense"));
  // Income rose in euros and fell in dollars: neither colour.
  EXPECT_EQ(state.income_card.primary_color, std::string(ANALYSIS_FLAT_COLOR));
  // The sum of both (2,394.04 against 1,200.00) is compared nowhere.
  const std::string summed = ctx.format_percent(std::fabs((2394.04 - 1200.0) / 1200.0 * 100.0));
  for (const KelvoAnalysisCardState* card :
       {&state.income_card, &state.expense_card, &state.balance_card, &state.savings_card}) {
    EXPECT_EQ(card->primary_text.find(summed), std::string::npos) << card->primary_text;
  }

  KelvoAnalysisMessageBuilder messages(db);
  const std::string context_message = messages.build_context_message(payload, "en");
  for (const char* code : codes) {
    // The ratios are far apart, which makes a mix-up visible: 130.40 / 100.00 is about 1.30 for
    // USD, and 94.04 / 2294.04 about 0.04 for EUR.
    const double ratio = sum(code, "expense", "2024-03") / sum(code, "income", "2024-03");
    // The translated line opens with a dash and a blank. Cutting those two characters off lets the
    // code stand between the dash and the sentence, as in "- USD: " followed by the ratio.
    EXPECT_NE(context_message.find(
                  "- " + std::string(code) + ": " +
                  ctx.translate("kelvo.analysis.context.efficiency.ratio", {}, {{"ratio", ratio}})
                      .substr(2)),
              std::string::npos)
        << context_message;
  }
  // Neither the ratio of the sums (0.09) nor a line without a code, nor the
  // days the balances of both currencies would last.
  EXPECT_EQ(context_message.find("- Expense-to-income ratio"), std::string::npos);
  EXPECT_EQ(context_message.find("- 50/30/20"), std::string::npos);
  EXPECT_EQ(context_message.find("- Income:"), std::string::npos);
  EXPECT_EQ(context_message.find("Days of autonomy"), std::string::npos) << context_message;
  // The counterpart of the checks above: the mix is still reported, but only under a currency's
  // code.
  EXPECT_NE(context_message.find("- USD: 50/30/20 mix:"), std::string::npos);

  // The advisor's sentences: each currency's, named with its code; the
  // income comparison is each currency's own.
  const std::vector<KelvoAnalysisMessage> said = messages.build_assistant_messages(payload, "en");
  std::vector<std::string> advisor;
  for (const KelvoAnalysisMessage& m : said) {
    // Advisor sentences are recognised by their title. The note on mixed currencies is set aside,
    // because it names no single currency and would fail the check on the code in front.
    if (m.title == "KELVO Analysis" && !m.text.starts_with("mixed currencies"))
      advisor.push_back(m.text);
  }
  ASSERT_FALSE(advisor.empty());
  for (const std::string& text : advisor)
    EXPECT_TRUE(text.starts_with("EUR: ") || text.starts_with("USD: ")) << text;
  // Returns how often a sentence occurs. Comparing the count with 1 catches a sentence repeated
  // for the second currency as well as one that is missing.
  const auto said_once = [&](const std::string& text) {
    return std::count(advisor.begin(), advisor.end(), text);
  };
  EXPECT_EQ(said_once("USD: Income this month was 50.0% lower than last month."), 1);
  EXPECT_EQ(said_once("EUR: Income this month was 129.4% higher than last month."), 1);
  // 130.40 spent against 100.00 earned leaves 30.40 to take from the reserves, all of it in
  // dollars.
  EXPECT_EQ(said_once("USD: \u26A0\uFE0F You spent more than you earned this month. You are using "
                      "30.40 from your reserves."),
            1);
  for (const std::string& text : advisor) {
    EXPECT_EQ(text.find("99.5%"), std::string::npos) << text;
    EXPECT_EQ(text.find("balance covers"), std::string::npos) << text;
  }

  // A month of dollars alone in the book of two currencies: the days the
  // balances would last add the euro balance to the dollars', and are left
  // out, in the context and in the advisor's sentences.
  // Its comparisons are the dollars' own: May's 45.00 against April's
  // 90.00 (-50.0%), never against April's dollars and euros added (1,090.00).
  add(usd, "expense", "90", "2024-04-02");
  // Gives April an expense in each currency, so that May's comparison would go wrong if it took
  // the whole of April as its base.
  add(eur, "expense", "1000", "2024-04-03");
  add(usd, "expense", "45", "2024-05-02");
  const Json may = KelvoAnalysisService(db).load_payload(2024, 5);
  // The payload does hold a number of days. Its absence from the texts below is therefore the
  // doing of the message builder, not the result of a figure that was never there.
  ASSERT_FALSE(may.at("metrics").at("burn_rate_days").is_null());
  const std::string may_context = messages.build_context_message(may, "en");
  EXPECT_EQ(may_context.find("Days of autonomy"), std::string::npos) << may_context;
  const std::vector<KelvoAnalysisMessage> may_said = messages.build_assistant_messages(may, "en");
  for (const KelvoAnalysisMessage& m : may_said)
    EXPECT_EQ(m.text.find("balance covers"), std::string::npos) << m.text;
  const double may_usd = sum("USD", "expense", "2024-05");
  const double april_usd = sum("USD", "expense", "2024-04");
  // Makes sure the expected badge below rests on the intended 45 and 90, not on two sums that
  // happen to be wrong in the same way. Both are whole amounts, so comparing doubles exactly works
  // here.
  ASSERT_EQ(may_usd, 45.0);
  ASSERT_EQ(april_usd, 90.0);
  // May has rows in one currency only, so the card shows the bare badge with no code in front.
  EXPECT_EQ(KelvoAnalysisViewStateBuilder::build_state(ctx, may).expense_card.primary_text,
            comparison_badge(ctx, "expense",
                             Json{{"base", april_usd},
                                  {"variance", may_usd - april_usd},
                                  {"pct", (may_usd - april_usd) / april_usd * 100.0}},
                             ctx.translate("kelvo.analysis.label.previous"), "")
                .text);
  // The sentence must occur once and, unlike those for March, without a currency code.
  EXPECT_EQ(std::count(may_said.begin(), may_said.end(),
                       KelvoAnalysisMessage{"Operating expenses were 50.0% lower than last month.",
                                            "KELVO Analysis"}),
            1);
  EXPECT_NE(may_context.find("- Operating expenses: \u2193 50.0% less vs previous month"),
            std::string::npos)
      << may_context;

  // A budget in dollars: only the dollar income (100.00 against 80.00,
  // +25.0%) is set against it, never the sum of both (2,394.04).
  const std::int64_t salary = db.category.create({.name = "Salary", .cat_type = "income"}).id;
  // The budget is in dollars, is made the default for 2024, and expects 80 of salary in March. It
  // is added this late because the earlier checks rely on there being no budget.
  const std::int64_t budget = db.budget.create("B24", 2024, "USD").id;
  db.budget.set_default_for_year(budget);
  db.budget.upsert_amount(budget, salary, 2024, 3, "80");
  const Json budgeted = KelvoAnalysisService(db).load_payload(2024, 3);
  // The transactions of this test were stored without a category, so what is set against the
  // budgeted 80.00 is the whole dollar income of 100.00: 20.00 more, or 25.0%.
  const KelvoAnalysisViewState with_budget =
      KelvoAnalysisViewStateBuilder::build_state(ctx, budgeted);
  // One line only: the budget says nothing about euros, so no EUR line may appear, not even one
  // saying that a budget is lacking.
  EXPECT_EQ(with_budget.income_card.secondary_text,
            "USD " + comparison_badge(ctx, "income",
                                      Json{{"base", 80.0}, {"variance", 20.0}, {"pct", 25.0}},
                                      ctx.translate("kelvo.analysis.label.budget"), "")
                         .text);
  const std::string budget_context = messages.build_context_message(budgeted, "en");
  EXPECT_NE(budget_context.find("- USD: Income vs budget: "), std::string::npos) << budget_context;
  EXPECT_EQ(budget_context.find("EUR: Income vs budget"), std::string::npos);
  std::vector<std::string> budget_sentences;
  // Picks the advisor sentences that end on the word budget. The list is then compared as a whole,
  // so an extra sentence for euros would fail the test too.
  for (const KelvoAnalysisMessage& m : messages.build_assistant_messages(budgeted, "en")) {
    if (m.title == "KELVO Analysis" && m.text.find(" budget.") != std::string::npos)
      budget_sentences.push_back(m.text);
  }
  EXPECT_EQ(budget_sentences,
            (std::vector<std::string>{"USD: Your income landed 25.0% above budget."}));
}

// A book of two currencies with categories, a subcategory, a savings
// category, a tag and an income-to-expense link over two months: the
// drill-downs and the income-versus-expense rows are each currency's, and the
// year-to-date and trend charts draw each currency's series; every figure
// equals the SQL sum of that currency's rows. Kept in one currency, the book
// has no figures per currency and its page writes no codes.
class AnalysisPerCurrencyTest : public test::DatabaseTest {
 protected:
  // The SQL sum of the rows of one currency (the account's, else USD) under
  // `where`.
  double sum(const std::string& code, const std::string& where) {
    // The second argument is pasted into the query as it stands, so it must be a complete
    // condition; the helpers below build pieces that start with AND to be added to one. An account
    // without a currency counts as USD, and no matching rows gives 0.
    return static_cast<double>(
               sql()
                   .scalar("SELECT COALESCE(SUM(t.amount_cents), 0) FROM transactions t JOIN "
                           "accounts a ON a.id = t.account_id WHERE COALESCE(NULLIF(a.currency, "
                           "''), 'USD') = '" +
                           code + "' AND " + where)
                   ->as_int()) /
           100.0;
  }
  // Formats an expected amount through the same context that builds the view state, so the checks
  // compare figures and codes, not number formats.
  std::string in_code(const std::string& code, double amount) {
    return en().format_amount_with_currency(amount, code);
  }
};

TEST_F(AnalysisPerCurrencyTest, EachCurrencysRowsAndSeriesEqualItsSqlSums) {
  const std::int64_t usd = db.account.create({.name = "Bank", .opening_balance = "0"}).id;
  // Returns the id of the new category. The parent makes it a subcategory, and the last flag marks
  // it as savings, which keeps it apart from ordinary expenses in the charts below.
  const auto category = [&](const char* name, const char* type,
                            std::optional<std::int64_t> parent = std::nullopt,
                            bool savings = false) {
    return db.category
        .create({.name = name, .cat_type = type, .parent_id = parent, .is_savings = savings})
        .id;
  };
  const std::int64_t salary = category("Salary", "income");
  const std::int64_t home = category("Home", "expense");
  // Rent is a child of Home and is the one that transactions are posted to. No row is posted to
  // Home itself, so any figure shown for Home has to come from adding up its child.
  const std::int64_t rent = category("Rent", "expense", home);
  const std::int64_t food = category("Food", "expense");
  const std::int64_t fund = category("Fund", "expense", std::nullopt, true);
  // Links Salary to Home only. Food stays unlinked, so its expenses must not show up against any
  // income.
  db.category.create_relation(salary, home);
  const std::int64_t trip = db.tag.create({.name = "trip"}).id;
  const auto add = [&](std::int64_t account, const char* type, const char* amount, const char* date,
                       std::int64_t category_id, const char* name, bool tagged = false) {
    const std::int64_t id = db.transaction
                                .create({.account_id = account,
                                         .tx_type = type,
                                         .amount = amount,
                                         .category = name,
                                         .tx_date = date,
                                         .category_id = category_id})
                                .id;
    if (tagged)
      db.tag.add_to_transaction(id, trip);
  };
  add(usd, "income", "1000", "2024-02-10", salary, "Salary");
  add(usd, "income", "100", "2024-03-01", salary, "Salary");
  add(usd, "expense", "130.50", "2024-03-02", rent, "Rent", true);

  // One currency: nothing per currency, and the amounts carry no code.
  {
    // Has to run before the euro account gets its rows: this is the book in one currency, and it
    // shows that the lists per currency stay empty and the amounts bare until a second one
    // appears.
    const Json payload = KelvoAnalysisService(db).load_payload(2024, 3);
    EXPECT_TRUE(payload.at(ANALYSIS_BY_CURRENCY_KEY).empty());
    const KelvoAnalysisViewState state = KelvoAnalysisViewStateBuilder::build_state(en(), payload);
    ASSERT_EQ(state.categories.top_rows.size(), 1U);
    EXPECT_EQ(state.categories.top_rows[0].amount_text, "130.50");
    EXPECT_EQ(state.ytd_chart.series.size(), 4U);
    EXPECT_EQ(state.ytd_chart.title, "YTD");
    EXPECT_EQ(state.trend_charts[0].second.series[0].name, "Salary");
  }

  const std::int64_t eur =
      db.account.create({.name = "Euros", .opening_balance = "0", .currency = "EUR"}).id;
  // February's euro expense reaches only the running sums and the trends, since the drill-downs
  // cover March. The Fund row tests that savings are kept out of the ordinary expenses.
  add(eur, "expense", "40", "2024-02-11", food, "Food");
  add(eur, "income", "2294.04", "2024-03-03", salary, "Salary");
  add(eur, "expense", "94.04", "2024-03-04", food, "Food", true);
  add(eur, "expense", "300", "2024-03-05", rent, "Rent");
  add(eur, "expense", "50", "2024-03-06", fund, "Fund");
  // Another month, in no figure.
  add(eur, "income", "999", "2024-04-01", salary, "Salary");
  // A month outside the calendar is refused by the report with a ValueError.
  EXPECT_THROW(db.report.get_kelvo_master_report_by_currency(2024, 13), ValueError);

  const Json payload = KelvoAnalysisService(db).load_payload(2024, 3);
  const KelvoAnalysisViewState state = KelvoAnalysisViewStateBuilder::build_state(en(), payload);
  const std::string march = "t.date BETWEEN '2024-03-01' AND '2024-03-31'";
  const auto of = [&](std::int64_t id) { return " AND t.category_id = " + std::to_string(id); };
  // Covers the parent and its child, as the service does when it adds Rent into Home.
  const std::string home_rows =
      " AND t.category_id IN (" + std::to_string(home) + ", " + std::to_string(rent) + ")";

  // Drill-downs: each currency's top categories and tags, largest first.
  const auto names_and_amounts = [](const KelvoAnalysisDrilldownSection& section) {
    std::vector<std::string> out;
    for (const KelvoAnalysisDrilldownRow& row : section.top_rows) {
      std::string line = row.name + " " + row.amount_text + ":";
      for (const KelvoAnalysisAmountRow& child : row.detail_rows)
        line += " " + child.name + " " + child.amount_text;
      out.push_back(line);
    }
    return out;
  };
  // Rows are sorted by amount within a currency, never across them: EUR 300.00 and EUR 94.04 come
  // before USD 130.50. Food has no subcategory and lists itself as its only detail. The savings
  // row of EUR 50.00 is not listed.
  EXPECT_EQ(
      names_and_amounts(state.categories),
      (std::vector<std::string>{"Home " + in_code("EUR", sum("EUR", march + home_rows)) +
                                    ": Rent " + in_code("EUR", sum("EUR", march + of(rent))),
                                "Food " + in_code("EUR", sum("EUR", march + of(food))) + ": Food " +
                                    in_code("EUR", sum("EUR", march + of(food))),
                                "Home " + in_code("USD", sum("USD", march + home_rows)) +
                                    ": Rent " + in_code("USD", sum("USD", march + of(rent)))}));
  const std::string tagged =
      " AND t.id IN (SELECT transaction_id FROM transaction_tags WHERE tag_id = " +
      std::to_string(trip) + ")";
  // Below a tag the details name the category the row was posted to, so the dollar row shows as
  // Rent and not under its parent Home. The euro rent carries no tag and is not counted.
  EXPECT_EQ(names_and_amounts(state.tags),
            (std::vector<std::string>{"trip " + in_code("EUR", sum("EUR", march + tagged)) +
                                          ": Food " + in_code("EUR", sum("EUR", march + tagged)),
                                      "trip " + in_code("USD", sum("USD", march + tagged)) +
                                          ": Rent " + in_code("USD", sum("USD", march + tagged))}));

  // Income against its linked expenses, per currency.
  std::vector<std::string> pairs;
  for (const KelvoAnalysisIncomeExpenseRow& row : state.income_vs_expense.rows) {
    pairs.push_back(row.income_category + "|" + row.income_amount_text + "|" +
                    row.expense_category + "|" + row.expense_amount_text);
  }
  std::vector<std::string> expected_pairs;
  // Two rows for each currency: the income with its linked category, then the total. For EUR that
  // total is 300.00, because the 94.04 spent on Food is not linked to Salary.
  for (const std::string code : {"EUR", "USD"}) {
    const std::string home_sum = in_code(code, sum(code, march + home_rows));
    expected_pairs.push_back("Salary|" + in_code(code, sum(code, march + of(salary))) + "|Home|" +
                             home_sum);
    expected_pairs.push_back("||Total|" + home_sum);
  }
  EXPECT_EQ(pairs, expected_pairs);

  // Year to date: four lines per currency of running sums.
  const std::string note = "(mixed currencies, not converted)";
  EXPECT_EQ(state.ytd_chart.title, "YTD " + note);
  // January has no rows in either currency but still gets its label and, as checked below, a point
  // in each line.
  EXPECT_EQ(state.ytd_chart.labels, (std::vector<std::string>{"01/2024", "02/2024", "03/2024"}));
  ASSERT_EQ(state.ytd_chart.series.size(), 8U);
  // Ordinary expenses leave out the savings category, which has a line of its own.
  const std::string operational =
      " AND t.type = 'expense' AND t.category_id <> " + std::to_string(fund);
  for (std::size_t c = 0; c < 2; ++c) {
    const std::string code = c == 0 ? "EUR" : "USD";
    // The order matches that of the series within each currency. The condition for Net is empty
    // because that line is not one sum: it is worked out below as a difference.
    const std::pair<const char*, std::string> lines[] = {
        {"Income", " AND t.type = 'income'"},
        {"Expense", operational},
        {"Net", ""},
        {"Savings", " AND t.category_id = " + std::to_string(fund)}};
    for (std::size_t i = 0; i < 4; ++i) {
      // The four lines of EUR come first and those of USD after them, so the second currency
      // starts at index 4.
      const KelvoAnalysisLineSeries& line = state.ytd_chart.series[c * 4 + i];
      EXPECT_EQ(line.name, std::string(lines[i].first) + " \u00B7 " + code);
      ASSERT_EQ(line.points.size(), 3U);
      for (int m = 1; m <= 3; ++m) {
        // Dates are compared as text, so a day such as 2024-02-31 works as an upper bound although
        // it does not exist. No lower bound is needed, since the earliest row of the book is from
        // February 2024.
        const std::string until = "t.date <= '2024-0" + std::to_string(m) + "-31'";
        // Net is income less ordinary expenses, without the money put into savings. For EUR in
        // March: 2294.04 - (40 + 94.04 + 300) = 1860.00; the 50 paid into Fund is not taken off.
        const double expected =
            i == 2 ? sum(code, until + " AND t.type = 'income'") - sum(code, until + operational)
                   : sum(code, until + lines[i].second);
        EXPECT_DOUBLE_EQ(line.points[static_cast<std::size_t>(m - 1)].second, expected)
            << line.name << " " << m;
      }
    }
  }
  // The first currency keeps the usual colour for income; it is the other one whose lines have to
  // be told apart from it.
  EXPECT_EQ(state.ytd_chart.series[0].color,
            ANALYTICS_PALETTE.semantic_hex(AnalyticsSemanticRole::income));
  // Every line in a colour of its own.
  std::set<std::string> colors;
  // A set drops repeats, so eight entries for eight lines means that no two lines share a colour.
  for (const KelvoAnalysisLineSeries& line : state.ytd_chart.series)
    colors.insert(line.color);
  EXPECT_EQ(colors.size(), 8U);

  // Trends: each currency's segments over the six months.
  const auto trend = [&](const char* section) -> const KelvoAnalysisStackedBarChartState& {
    for (const auto& [name, chart] : state.trend_charts) {
      if (name == section)
        return chart;
    }
    throw std::runtime_error(section);
  };
  // Lists the six months up to and including March 2024, which reaches back into 2023. Months
  // without rows stay in the list as 0, so each value keeps its place on the axis.
  const auto monthly = [&](const std::string& code, const std::string& where) {
    std::vector<double> out;
    for (const char* month : {"2023-10", "2023-11", "2023-12", "2024-01", "2024-02", "2024-03"})
      out.push_back(sum(code, "substr(t.date, 1, 7) = '" + std::string(month) + "'" + where));
    return out;
  };
  const auto series = [](const KelvoAnalysisStackedBarChartState& chart) {
    std::vector<std::pair<std::string, std::vector<double>>> out;
    for (const KelvoAnalysisBarSeries& s : chart.series)
      out.emplace_back(s.name, s.values);
    return out;
  };
  using Series = std::vector<std::pair<std::string, std::vector<double>>>;
  EXPECT_EQ(trend("income").title, "Trend " + note);
  // For EUR the only value other than zero is the last, 2294.04; for USD the last two are 1000 and
  // 100. The euro income of April lies outside the six months.
  EXPECT_EQ(series(trend("income")), (Series{{"Salary \u00B7 EUR", monthly("EUR", of(salary))},
                                             {"Salary \u00B7 USD", monthly("USD", of(salary))}}));
  // Rent is again added into Home, and Fund has no bar. There is none for Food in dollars either,
  // since no such row exists: a series is drawn only for a category used in that currency. Food
  // stands before Home although its total is smaller, so the bars are not ordered by size.
  EXPECT_EQ(series(trend("expense")), (Series{{"Food \u00B7 EUR", monthly("EUR", of(food))},
                                              {"Home \u00B7 EUR", monthly("EUR", home_rows)},
                                              {"Home \u00B7 USD", monthly("USD", home_rows)}}));
}

// One payload of the master report's golden files, in each language: the view
// state and the messages are kept as golden files beside these tests.
class AnalysisGoldenTest : public test::DatabaseTest {
 protected:
  // Builds the view state and the messages from a stored payload and compares them, as one
  // indented JSON text, with the golden file for the language. The database supplies only settings
  // here, because the figures all come from the payload file.
  void expect_golden(const std::string& language) {
    const Json payload = Json::parse(read_text(std::string(KELVO_REPORTS_GOLDEN_DIR) +
                                               "/master_report_2025_05_" + language + ".json"));
    // Must come before the view state is built: that builder is given only the database and the
    // payload, so the language has to be in the settings. The message builder is handed the
    // language with each call.
    db.setting.set("language", language);
    Json actual;
    actual["view_state"] = KelvoAnalysisViewStateBuilder(db).build_state(payload).to_json();
    KelvoAnalysisMessageBuilder messages(db);
    Json list = Json::array();
    for (const KelvoAnalysisMessage& m : messages.build_assistant_messages(payload, language))
      list.push_back(Json{{"title", m.title}, {"text", m.text}});
    actual["messages"] = std::move(list);
    actual["context_message"] = messages.build_context_message(payload, language);

    const std::string path =
        std::string(KELVO_VIEW_SERVICES_GOLDEN_DIR) + "/analysis_2025_05_" + language + ".json";
    const std::string text = actual.dump(2) + "\n";
    // When the variable is set, whatever its value, the file is rewritten and nothing is compared.
    // Such a run passes without proving anything, so the changed files have to be read before they
    // are kept.
    if (std::getenv("KELVO_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << text;
      return;
    }
    EXPECT_EQ(text, read_text(path)) << "golden file " << path;
  }
};

TEST_F(AnalysisGoldenTest, ViewStateAndMessagesInEnglish) {
  expect_golden("en");
}

TEST_F(AnalysisGoldenTest, ViewStateAndMessagesInSpanish) {
  expect_golden("es");
}

}  // namespace
}  // namespace kelvo::app::view_services

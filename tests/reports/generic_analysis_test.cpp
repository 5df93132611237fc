/*
 * Checks the metrics that build_generic_analysis derives from monthly figures, six-month series,
 * daily expense totals and an account balance. The first three tests fill a GenericAnalysisInputs,
 * run the whole analysis and read the flow, behavior and stability groups of the resulting Json;
 * the last two call metric builders and statistics helpers directly. Where a test compares dump()
 * text, it fixes the key order, the choice between null and an absent key and the printed form of
 * numbers, so renaming or moving a key breaks it.
 */
#include "kelvo/reports/generic_analysis.hpp"

#include <gtest/gtest.h>

namespace kelvo::reports {
namespace {

// Six months of the same income and expense, with the report month last.
GenericAnalysisInputs steady(double income, double expense) {
  GenericAnalysisInputs in;
  // The single-month fields and the series are separate inputs, so a test that alters a month has
  // to alter both to keep them in agreement. Index 5 of a series is the report month, index 4 the
  // month before.
  in.income = in.previous_income = income;
  in.expense = in.previous_expense = expense;
  in.net = in.previous_net = income - expense;
  in.income_series.assign(6, income);
  in.expense_series.assign(6, expense);
  in.net_series.assign(6, income - expense);
  // With an expense of 800 this balance lasts 5000 / (800 / 31) = 193.75 days at the current daily
  // rate and 5000 / (800 / 29) = 181.25 at the previous one. Only the month lengths differ, and
  // that alone moves the runway.
  in.account_balance_total = 5000;
  in.days_in_month = 31;
  in.previous_days_in_month = 29;
  // Twenty equal days spread a positive expense evenly: the three largest hold 3 / 20 = 15 % of
  // it.
  for (int d = 1; d <= 20; ++d)
    in.daily_expense_totals[fmt::format("2024-03-{:02d}", d)] = expense / 20;
  return in;
}

TEST(GenericAnalysis, SixSteadyMonths) {
  const Json g = build_generic_analysis(steady(1000, 800));
  const Json& flow = g["flow"];
  const Json& behavior = g["behavior"];
  const Json& stability = g["stability"];

  for (const char* key : {"income_trend", "expense_trend", "gap_trend"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(flow[key]["direction"], "stable");
    EXPECT_EQ(flow[key]["pct"], 0.0);
  }
  EXPECT_EQ(flow["income_trend"].dump(),
            R"({"current":1000.0,"previous":1000.0,"pct":0.0,"direction":"stable"})");
  // The margin is the gap as a share of income: (1000 - 800) / 1000 = 20 %.
  EXPECT_EQ(flow["financial_balance"].dump(),
            R"({"classification":"healthy","gap_amount":200.0,"freedom_margin_pct":20.0})");
  EXPECT_EQ(flow["spending_efficiency"].dump(),
            R"({"classification":"watch","spent_pct":80.0,"retained_pct":20.0})");
  EXPECT_EQ(flow["expense_drift"].dump(), R"({"direction":"stable","pct":0.0})");
  // A flat series has an average change of zero, so the projection repeats the last month.
  EXPECT_EQ(flow["cashflow_projection"].dump(),
            R"({"classification":"surplus","projected_income":1000.0,)"
            R"("projected_expense":800.0,"projected_net":200.0})");
  EXPECT_EQ(stability["cashflow_stability"].dump(),
            R"({"classification":"stable","volatility_pct":0.0})");
  EXPECT_EQ(stability["deficit_risk"].dump(), R"({"classification":"low","score":10.0})");
  EXPECT_EQ(stability["income_fragility"].dump(),
            R"({"classification":"low","volatility_pct":0.0})");
  EXPECT_EQ(stability["financial_momentum"].dump(), R"({"direction":"neutral"})");
  EXPECT_EQ(stability["sustainability_score"].dump(),
            R"({"score":83.0,"classification":"strong"})");
  EXPECT_EQ(stability["income_control"]["classification"], "predictable");
  EXPECT_EQ(stability["runway_trend"]["direction"], "up");  // 31 days against 29
  EXPECT_EQ(stability["runway_trend"]["current_days"], 193.75);
  EXPECT_EQ(behavior["week_spread"].dump(),
            R"({"classification":"distributed","top3_share_pct":15.0,"active_days":20})");
  EXPECT_EQ(behavior["spending_pattern"]["classification"], "consistent");
  EXPECT_EQ(behavior["expense_control"]["classification"], "watch");

  // Names are gathered in iteration order, group after group, so the list pins the order of the
  // groups too. A new metric has to be entered here at its place in the output.
  std::vector<std::string> keys;
  for (const auto& group : g.items())
    for (const auto& item : group.value().items())
      keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "income_trend", "expense_trend", "gap_trend", "financial_balance",
                      "spending_efficiency", "expense_drift", "cashflow_projection",
                      "spending_pattern", "week_spread", "expense_control", "cashflow_stability",
                      "deficit_risk", "income_fragility", "financial_momentum",
                      "sustainability_score", "runway_trend", "income_control"}));
}

TEST(GenericAnalysis, MissingIncomeHistory) {
  GenericAnalysisInputs in = steady(1000, 800);
  // The previous income is the divisor of the trend, so zero gives a null pct and a class of its
  // own rather than an infinite rise.
  in.previous_income = 0;
  in.income_series[4] = 0;
  const Json g = build_generic_analysis(in);
  EXPECT_EQ(g["flow"]["income_trend"].dump(),
            R"({"current":1000.0,"previous":0.0,"pct":null,"direction":"insufficient_history"})");
  // The balance rating rests on the report month, still 1000 against 800, so the gap in the
  // history leaves it unchanged.
  EXPECT_EQ(g["flow"]["financial_balance"]["classification"], "healthy");

  GenericAnalysisInputs none = steady(0, 800);
  const Json n = build_generic_analysis(none);
  EXPECT_EQ(n["stability"]["cashflow_stability"].dump(),
            R"({"classification":"insufficient_income","volatility_pct":null})");
  EXPECT_EQ(n["stability"]["income_fragility"].dump(),
            R"({"classification":"no_income","volatility_pct":null})");
  EXPECT_EQ(n["stability"]["income_control"]["classification"], "insufficient_history");
  // Without income the gap is still reported, but the freedom_margin_pct key is absent. The
  // spending_efficiency entry below differs: it keeps its percentage keys and sets them to null.
  EXPECT_EQ(n["flow"]["financial_balance"].dump(),
            R"({"classification":"insufficient_income","gap_amount":-800.0})");
  EXPECT_EQ(n["flow"]["spending_efficiency"].dump(),
            R"({"classification":"insufficient_income","spent_pct":null,"retained_pct":null})");
}

TEST(GenericAnalysis, WorseningMonthScoresHighRiskCappedAt100) {
  GenericAnalysisInputs in;
  in.income = 900;
  in.previous_income = 1000;
  in.expense = 1200;
  in.previous_expense = 1000;
  in.net = -300;
  in.previous_net = 0;
  // The mean is 5900 / 6 = 983.33 and the population deviation 37.27, which gives the 3.79 % that
  // enters the score at the end of this test.
  in.income_series = {1000, 1000, 1000, 1000, 1000, 900};
  in.expense_series = {800, 800, 800, 900, 1000, 1200};
  // From month to month the net moves by 0, 0, 100, 100 and 300. The mean of 100 over the mean
  // income of 983.33 is the 10.17 % expected below.
  in.net_series = {200, 200, 200, 100, 0, -300};
  // Three active days carry the whole expense of 1200, hence a top-three share of 100 %.
  in.daily_expense_totals["2024-03-01"] = 600;
  in.daily_expense_totals["2024-03-02"] = 400;
  in.daily_expense_totals["2024-03-05"] = 200;
  in.account_balance_total = -50;
  const Json g = build_generic_analysis(in);
  EXPECT_EQ(g["stability"]["deficit_risk"].dump(), R"({"classification":"high","score":100.0})");
  // Extended by their average change, as project_next_value does, income goes to 900 - 20 = 880
  // and expense to 1200 + 80 = 1280.
  EXPECT_EQ(g["flow"]["cashflow_projection"]["classification"], "deficit");
  EXPECT_EQ(g["flow"]["expense_drift"]["direction"], "up");
  EXPECT_EQ(g["flow"]["financial_balance"]["classification"], "critical");
  EXPECT_EQ(g["flow"]["spending_efficiency"]["classification"], "strained");
  EXPECT_EQ(g["behavior"]["week_spread"].dump(),
            R"({"classification":"concentrated","top3_share_pct":100.0,"active_days":3})");
  EXPECT_EQ(g["behavior"]["spending_pattern"]["classification"], "impulsive");
  EXPECT_EQ(g["behavior"]["expense_control"]["classification"], "out_of_control");
  EXPECT_EQ(g["stability"]["financial_momentum"]["direction"], "negative");
  EXPECT_EQ(g["stability"]["runway_trend"].dump(),
            R"({"direction":"insufficient_history","pct":null})");
  // 50 - 25 (critical) - 0 (watch: 10.17 %) - 20 (risk) - 6 (medium: 3.79 + 25), clamped.
  EXPECT_EQ(g["stability"]["cashflow_stability"].dump(),
            R"({"classification":"watch","volatility_pct":10.17})");
  EXPECT_EQ(g["stability"]["income_fragility"]["classification"], "medium");
  // The sum above comes to -1, so 0.0 shows the clamp at the lower end, as the risk score of 100
  // does at the upper.
  EXPECT_EQ(g["stability"]["sustainability_score"].dump(),
            R"({"score":0.0,"classification":"fragile"})");
}

TEST(GenericAnalysis, MomentumTableFirstMatchingRowDecides) {
  const auto trend = [](const char* d) { return Json{{"direction", d}}; };
  struct Case {
    const char *gap, *income, *expense, *expected;
  };
  // The rows show that the gap alone does not decide: with the gap up, the result is neutral,
  // negative or positive depending on income and expense. Reordering the rules can change which
  // one matches first.
  const Case cases[] = {
      {"up", "up", "up", "neutral"},        {"up", "stable", "up", "negative"},
      {"up", "down", "stable", "positive"}, {"up", "up", "down", "positive"},
      {"down", "up", "down", "negative"},   {"stable", "down", "up", "negative"},
      {"stable", "up", "up", "neutral"},    {"insufficient_history", "up", "down", "neutral"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gap) + "/" + c.income + "/" + c.expense);
    EXPECT_EQ(build_financial_momentum_metric(trend(c.gap), trend(c.income),
                                              trend(c.expense))["direction"],
              c.expected);
  }
}

TEST(GenericAnalysis, SharedHelpers) {
  // An empty list has no mean or deviation, which differs from a result of zero; a single value
  // does have a deviation, 0.0.
  EXPECT_EQ(mean({}), std::nullopt);
  EXPECT_EQ(mean({1, 2, 6}), 3.0);
  EXPECT_EQ(stddev({}), std::nullopt);
  EXPECT_EQ(stddev({7}), 0.0);
  // The squared distances from the mean 5 add up to 32, and 32 / 8 = 4 has the root 2. Dividing by
  // n - 1 would give about 2.14.
  EXPECT_EQ(stddev({2, 4, 4, 4, 5, 5, 7, 9}), 2.0);
  EXPECT_EQ(classify_pct_trend(std::nullopt), "insufficient_history");
  EXPECT_EQ(classify_pct_trend(3.0), "up");
  EXPECT_EQ(classify_pct_trend(-3.0), "down");
  // The second argument is the width of the stable band; 4.9 would count as up under the default,
  // which already lets 3.0 through.
  EXPECT_EQ(classify_pct_trend(4.9, 5.0), "stable");
  EXPECT_EQ(project_next_value({}), std::nullopt);
  EXPECT_EQ(project_next_value({5}), 5.0);
  // The last value plus the mean change: 200 + (30 + 70) / 2 = 250. A fitted line would give
  // 243.33.
  EXPECT_EQ(project_next_value({100, 130, 200}), 250.0);
  // Fewer than four months: no drift; the projection takes what there is.
  EXPECT_EQ(build_expense_drift_metric({1, 2, 3}).dump(),
            R"({"direction":"insufficient_history","pct":null})");
  EXPECT_EQ(build_cashflow_projection_metric({100}, {})["classification"], "insufficient_history");
  EXPECT_EQ(build_cashflow_stability_metric({1, 2}, {100, 100})["classification"],
            "insufficient_history");
}

}  // namespace
}  // namespace kelvo::reports

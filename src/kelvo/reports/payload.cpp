/*
 * Assembles the JSON of a report from the computed metrics, in a full form and in a reduced one.
 * Both run the metrics calculator once and hand its result to the section builders, so the
 * sections agree on the same figures. The full form analyzes the goals first, because the metrics
 * and the advisor messages read that analysis. The reduced form works with an empty goal analysis
 * and keeps just the ratios and messages that suit the figures of a single currency.
 */
#include "kelvo/reports/payload.hpp"

#include <algorithm>

#include "kelvo/reports/goals.hpp"
#include "kelvo/reports/kpis.hpp"
#include "kelvo/reports/messages.hpp"
#include "kelvo/reports/metrics.hpp"
#include "kelvo/reports/support.hpp"
#include "kelvo/reports/waterfall.hpp"

namespace kelvo::reports {

namespace {

// Entries with their children, largest child first (ties in first-appearance
// order), every amount rounded.
Json allocation_json(const NamedAmounts& entries, const OrderedMap<AmountMap>& children) {
  // Entries keep the order they arrive in; only the children are sorted here. Sorting uses the
  // unrounded amounts, and rounding each child separately means they may not add up exactly to the
  // rounded parent.
  Json list = Json::array();
  for (const auto& [name, amount] : entries) {
    NamedAmounts kids;
    // An entry without recorded children gets an empty list, so the children key is present either
    // way.
    if (const auto it = children.find(name); it != children.end())
      kids.assign(it->second.begin(), it->second.end());
    std::stable_sort(kids.begin(), kids.end(), [](const NamedAmount& a, const NamedAmount& b) {
      return a.second > b.second;
    });
    Json kid_list = Json::array();
    for (const auto& [kid, kid_amount] : kids) {
      Json k;
      k["name"] = kid;
      k["amount"] = round_to(kid_amount);
      kid_list.push_back(std::move(k));
    }
    Json e;
    e["name"] = name;
    e["amount"] = round_to(amount);
    e["children"] = std::move(kid_list);
    list.push_back(std::move(e));
  }
  return list;
}

Json allocation_section(const MetricsResult& m) {
  Json allocation;
  allocation["top_expense_categories"] = allocation_json(m.top_categories, m.top_category_children);
  allocation["top_tags"] = allocation_json(m.top_tags, m.tag_children);
  return allocation;
}

}  // namespace

// Optional ratios go through the null helpers, so a month without income, for example, still has
// the same keys. The names are also looked up by build_amount_sections, so a renamed key must be
// changed there too.
Json metrics_json(const MetricsResult& m) {
  Json j;
  j["burn_rate_days"] = rounded_or_null(m.burn_days);
  j["daily_living_cost"] = round_to(m.daily_living_cost);
  // Not rounded again: the calculator has already rounded the mean or set it to exactly 100.
  j["goal_completion_index_pct"] = number_or_null(m.goal_completion_index_pct);
  j["savings_rate_pct"] = rounded_or_null(m.savings_rate);
  j["debt_payment_income_pct"] = rounded_or_null(m.debt_payment_income_pct);
  j["debt_payment_expense_pct"] = rounded_or_null(m.debt_payment_expense_pct);
  j["expense_income_ratio"] = rounded_or_null(m.expense_income_ratio);
  j["expense_concentration_pct"] = rounded_or_null(m.concentration_pct);
  j["income_dependence_pct"] = rounded_or_null(m.dependence_pct);
  // The card figures go out unchanged, since compute_credit_card_stats rounds its amounts.
  j["credit_card_expense_count"] = m.credit_card.expense_count;
  j["credit_card_expense_amount"] = m.credit_card.expense_amount;
  j["credit_card_payment_count"] = m.credit_card.payment_count;
  j["credit_card_payment_amount"] = m.credit_card.payment_amount;
  j["credit_card_gap_amount"] = m.credit_card.gap_amount;
  j["freedom_margin"] = m.freedom_margin_metrics.to_json();
  j["lifestyle_inflation"] = m.lifestyle_inflation_metrics.to_json();
  j["savings_efficiency"] = m.savings_efficiency_metrics.to_json();
  j["goal_contributions"] = m.goal_contribution_metrics.to_json();
  j["generic_analysis"] = m.generic_analysis;
  j["kelvo_50_30_20"] = m.kelvo_50_30_20.to_json();
  return j;
}

namespace {

// The record `waterfall` of the month's metrics.
Json waterfall_section(const MetricsResult& m, const std::string& language) {
  // Everything is copied out of the metrics, which stay intact for the sections built later. The
  // income comes from the month summary, the net from the rounded figure.
  WaterfallChartBuilder::Options w;
  w.income_total = m.current_summary.income;
  w.net_after_expenses = m.net_after_expenses;
  w.displayed_categories = m.displayed_waterfall_categories;
  w.remaining_categories = m.remaining_waterfall_categories;
  w.normal_categories = m.normal_waterfall_categories;
  w.inconsistent_entry = m.inconsistent_waterfall_entry;
  w.all_waterfall_category_totals = m.waterfall_category_totals;
  w.language = language;
  return WaterfallChartBuilder(std::move(w)).build();
}

}  // namespace

Json build_report_payload(const ReportInputs& inputs) {
  const std::string language = normalize_report_language(inputs.language);
  // Must come before the metrics: the calculator keeps a reference to this result, and the advisor
  // and the goals summary read it again below.
  const GoalAnalysisResult goals =
      GoalProgressAnalyzer(inputs.savings_goals, inputs.year, inputs.month, language,
                           inputs.number_format)
          .analyze();
  const MetricsResult m = ReportMetricsCalculator(inputs, goals).compute();

  Json waterfall = waterfall_section(m, language);

  ReportMessageGenerator::Options a;
  // The generator receives addresses, not copies. The metrics, the goals and the inputs must stay
  // alive and unchanged until generate has returned.
  a.metrics = &m;
  a.goal_data = &goals;
  a.savings_goals = &inputs.savings_goals;
  a.year = inputs.year;
  a.month = inputs.month;
  a.relevance_threshold = inputs.relevance_threshold;
  a.language = language;
  a.number_format = inputs.number_format;
  Json messages = Json::array();
  for (const AdvisorMessage& message : ReportMessageGenerator(std::move(a)).generate())
    messages.push_back(message.to_json());

  // Matches incomes with expenses by root category name, so it takes the complete totals and not
  // the top five.
  Json income_vs_expense = build_income_vs_expense_section(inputs.category_relations,
                                                           m.income_by_root, m.top_category_totals);

  Json allocation = allocation_section(m);

  Json advisor;
  advisor["threshold"] = inputs.relevance_threshold;
  advisor["messages"] = std::move(messages);

  Json p;
  p["period"] = period_json(inputs.year, inputs.month);
  p["kpis"] = kpis_json(m.current_summary);
  p["comparisons"] = comparisons_json(m.comparisons);
  p["budget"] = m.budget_context.to_json();
  p["history_hints"] = m.history_hints;
  // Gets the month's expense next to the sum of the top categories.
  p["consistency"] = consistency_json(m.total_expense, m.top_total);
  p["ytd"] = ytd_json(m.ytd);
  p["allocation"] = std::move(allocation);
  p["waterfall"] = std::move(waterfall);
  p["historical_stacked"] = m.stacked_6;
  p["advisor"] = std::move(advisor);
  p["goals_summary"] = goals.goals_summary;
  p["metrics"] = metrics_json(m);
  p["income_vs_expense_by_income"] = std::move(income_vs_expense);
  return p;
}

Json build_amount_sections(const ReportInputs& inputs) {
  // The calculator holds a reference to the temporary goal analysis, which lives until the end of
  // this statement. Compute therefore has to be called in the same expression; a named calculator
  // would need a named analysis. With no active goals, the surplus leakage alert stays off.
  const MetricsResult m = ReportMetricsCalculator(inputs, GoalAnalysisResult{}).compute();
  Json j;
  j["kpis"] = kpis_json(m.current_summary);
  j["comparisons"] = comparisons_json(m.comparisons);
  j["budget"] = m.budget_context.to_json();
  // The ratios of the month's figures; the others read single rows, the
  // accounts or the goals.
  const Json all = metrics_json(m);
  Json metrics;
  // These names must be spelled exactly as metrics_json writes them, because they are looked up in
  // its result.
  for (const char* key : {"expense_income_ratio", "kelvo_50_30_20", "savings_rate_pct"})
    metrics[key] = all.at(key);
  j["metrics"] = std::move(metrics);
  // The advisor's sentences that one currency's figures can say.
  const GoalAnalysisResult no_goals;
  // A named local, like the empty analysis above, because the options hold its address while the
  // messages are generated.
  const std::vector<db::GoalRecord> no_goal_records;
  ReportMessageGenerator::Options a;
  a.metrics = &m;
  a.goal_data = &no_goals;
  a.savings_goals = &no_goal_records;
  a.year = inputs.year;
  a.month = inputs.month;
  a.relevance_threshold = inputs.relevance_threshold;
  a.language = normalize_report_language(inputs.language);
  a.number_format = inputs.number_format;
  Json messages = Json::array();
  for (const AdvisorMessage& message : ReportMessageGenerator(std::move(a)).generate()) {
    // Messages outside the per-currency scope are dropped after generation; the rest keep their
    // order.
    if (advisor_message_scope(message.code) == AdvisorMessageScope::per_currency)
      messages.push_back(message.to_json());
  }
  Json advisor;
  advisor["threshold"] = inputs.relevance_threshold;
  advisor["messages"] = std::move(messages);
  j["advisor"] = std::move(advisor);
  j["allocation"] = allocation_section(m);
  j["income_vs_expense_by_income"] = build_income_vs_expense_section(
      inputs.category_relations, m.income_by_root, m.top_category_totals);
  j["ytd"] = ytd_json(m.ytd);
  j["historical_stacked"] = m.stacked_6;
  j["waterfall"] = waterfall_section(m, normalize_report_language(inputs.language));
  return j;
}

}  // namespace kelvo::reports

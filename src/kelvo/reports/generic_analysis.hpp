#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/reports/records.hpp"

// Rule-based indicators of the report month in three groups: `flow` (how
// income and expense move), `behavior` (how spending spreads over the month)
// and `stability` (how sustainable the finances are). Each indicator is a
// small record; its numbers are rounded to 2 places, its classification is
// decided on the unrounded numbers.
namespace kelvo::reports {

struct GenericAnalysisInputs {
  double income = 0.0;
  double expense = 0.0;
  double net = 0.0;
  double previous_income = 0.0;
  double previous_expense = 0.0;
  double previous_net = 0.0;
  // The six months ending with the report month, oldest first; empty months
  // count as 0.
  std::vector<double> income_series;
  std::vector<double> expense_series;
  std::vector<double> net_series;
  // Operational expense per day of the report month.
  AmountMap daily_expense_totals;
  double account_balance_total = 0.0;
  int days_in_month = 30;
  int previous_days_in_month = 30;
};

// The record `generic_analysis`: `flow`, `behavior`, `stability`.
Json build_generic_analysis(const GenericAnalysisInputs& inputs);

// Nothing for no values, else the arithmetic mean.
std::optional<double> mean(const std::vector<double>& values);
// Population standard deviation: nothing for no values, 0.0 for one.
std::optional<double> stddev(const std::vector<double>& values);
// "insufficient_history" without a percentage, "up" at or above the
// threshold, "down" at or below its negative, else "stable".
std::string classify_pct_trend(const std::optional<double>& pct, double stable_threshold = 3.0);
// The last value plus the mean step between values; nothing for no values.
std::optional<double> project_next_value(const std::vector<double>& series);

// The indicators, each on the records it depends on.
Json build_trend_metric(double current, double previous);
Json build_financial_balance_metric(double income, double expense);
Json build_cashflow_stability_metric(const std::vector<double>& net_series,
                                     const std::vector<double>& income_series);
Json build_spending_efficiency_metric(double income, double expense);
Json build_expense_drift_metric(const std::vector<double>& expense_series);
Json build_cashflow_projection_metric(const std::vector<double>& income_series,
                                      const std::vector<double>& expense_series);
Json build_deficit_risk_metric(double net, const Json& expense_trend, const Json& income_trend,
                               const Json& cashflow_projection);
Json build_income_fragility_metric(const std::vector<double>& income_series,
                                   const Json& income_trend);
Json build_financial_momentum_metric(const Json& gap_trend, const Json& income_trend,
                                     const Json& expense_trend);
Json build_week_spread_metric(double expense, const AmountMap& daily_expense_totals);
Json build_spending_pattern_metric(const Json& week_spread, const Json& expense_trend);
Json build_runway_trend_metric(double account_balance_total, double expense,
                               double previous_expense, int days_in_month,
                               int previous_days_in_month);
Json build_expense_control_metric(const Json& expense_trend, const Json& expense_drift,
                                  const Json& spending_pattern);
Json build_income_control_metric(const Json& income_fragility);
Json build_sustainability_score(const Json& financial_balance, const Json& cashflow_stability,
                                const Json& deficit_risk, const Json& income_fragility);

}  // namespace kelvo::reports

/*
 * Turns the report's plain records into payload JSON, one function per record, under the same key
 * names as the fields. Absent numbers and texts are written as null, so a reader can tell "no
 * value" from 0, and the keys are present in both cases. Nothing is computed here apart from the
 * optional rounding to two places; the figures have to be final when a record arrives.
 */
#include "kelvo/reports/records.hpp"

#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

Json number_or_null(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Nothing passes through the rounding unchanged, so an absent value ends as null and not as 0.
Json rounded_or_null(const std::optional<double>& value) {
  return number_or_null(round_to(value));
}

Json comparison_to_json(const std::optional<ComparisonResult>& comparison) {
  // A missing comparison is null as a whole, while a present one keeps its four keys even when
  // some are null.
  if (!comparison)
    return nullptr;
  Json j;
  j["base"] = number_or_null(comparison->base);
  j["variance"] = number_or_null(comparison->variance);
  j["pct"] = number_or_null(comparison->pct);
  j["signal"] = comparison->signal;
  return j;
}

Json BudgetContextData::to_json() const {
  Json j;
  j["has_budget"] = has_budget;
  // Both arms are wrapped in Json because an id and nullptr have no common type for the
  // conditional.
  j["budget_id"] = budget_id ? Json(*budget_id) : Json(nullptr);
  j["budget_code"] = budget_code ? Json(*budget_code) : Json(nullptr);
  j["income"] = income;
  j["expense_operational"] = expense_operational;
  j["is_complete_for_period"] = is_complete_for_period;
  j["missing_income_categories"] = missing_income_categories;
  j["missing_expense_categories"] = missing_expense_categories;
  return j;
}

Json LifestyleInflationMetrics::to_json() const {
  Json j;
  j["income_growth_pct"] = number_or_null(income_growth_pct);
  j["expense_growth_pct"] = number_or_null(expense_growth_pct);
  j["expense_to_income_growth_ratio"] = number_or_null(expense_to_income_growth_ratio);
  j["is_applicable"] = is_applicable;
  j["is_alert"] = is_alert;
  return j;
}

Json SavingsEfficiencyMetrics::to_json() const {
  Json j;
  j["surplus_amount"] = surplus_amount;
  j["goal_funding_amount"] = goal_funding_amount;
  j["goal_funding_efficiency_pct"] = number_or_null(goal_funding_efficiency_pct);
  j["surplus_leakage_amount"] = surplus_leakage_amount;
  j["has_surplus_leakage_alert"] = has_surplus_leakage_alert;
  return j;
}

Json FreedomMarginMetrics::to_json() const {
  Json j;
  j["pct"] = number_or_null(pct);
  j["zone"] = zone ? Json(*zone) : Json(nullptr);
  j["label"] = label ? Json(*label) : Json(nullptr);
  j["is_red_alert"] = is_red_alert;
  return j;
}

Json GoalContributionMetrics::to_json() const {
  Json j;
  j["count"] = count;
  j["amount"] = amount;
  // Starting from an empty object gives {} for a month without goal contributions, where a default
  // Json would be null.
  Json goals = Json::object();
  for (const auto& [name, value] : by_goal)
    goals[name] = value;
  j["by_goal"] = std::move(goals);
  return j;
}

Json Kelvo503020::to_json() const {
  Json j;
  j["needs_pct"] = needs_pct;
  j["wants_pct"] = wants_pct;
  j["savings_pct"] = savings_pct;
  j["deviation_pct"] = deviation_pct;
  return j;
}

Json YtdRecord::to_json() const {
  Json j;
  j["year"] = year;
  j["month"] = month;
  j["income"] = income;
  j["expense_operational"] = expense_operational;
  j["savings"] = savings;
  j["net"] = net;
  return j;
}

}  // namespace kelvo::reports

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/reports/inputs.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {

// The savings lookup of a category list (by id and by folded name).
core::SavingsLookup savings_lookup_of(const std::vector<db::CategoryRecord>& categories);

// Card expenses and payments of the month on accounts of type "credit",
// read with transfers included: a transfer into a card is a payment, a
// transfer out of it is neither; balance adjustments take no part.
CreditCardStats compute_credit_card_stats(const TransactionList& month_transactions_raw,
                                          const std::vector<db::AccountRecord>& accounts);

// Budget totals of the month and the budgeted categories without actuals;
// no budget when the budgeted month adds up to 0 or less.
BudgetContextData build_budget_context(const ReportInputs& inputs,
                                       const core::SavingsLookup& savings_lookup);

// Growth of expense against growth of income, month over month.
LifestyleInflationMetrics build_lifestyle_inflation_metrics(
    const std::optional<double>& income_growth_pct,
    const std::optional<double>& expense_growth_pct);

// How much of a surplus went into savings goals.
SavingsEfficiencyMetrics build_savings_efficiency_metrics(double net, double goal_contribution,
                                                          bool has_active_goals);

// The share of income left after operational expense, and its zone.
FreedomMarginMetrics build_freedom_margin_metrics(double income, double expense);

// Needs, wants and savings as shares of income, against 50/30/20.
Kelvo503020 build_kelvo_50_30_20(const AmountMap& top_category_totals, double income,
                                 double expense, double savings);

// Computes every metric of one report month from its inputs and the goal
// analysis. Each calculator serves one `compute`.
class ReportMetricsCalculator {
 public:
  ReportMetricsCalculator(const ReportInputs& inputs, const GoalAnalysisResult& goal_analysis);

  MetricsResult compute();

 private:
  struct CategoryInfo {
    std::string name;
    std::string type;
    std::optional<std::int64_t> parent_id;
  };

  void build_category_metadata();
  std::string resolve_tx_root(const ReportTransaction& tx) const;
  std::string root_by_name(const ReportTransaction& tx) const;
  void process_transactions(MetricsResult& r);
  Json build_stacked_history() const;
  GoalContributionMetrics build_goal_contribution_metrics() const;

  const ReportInputs& in_;
  const GoalAnalysisResult& goals_;
  std::string language_;
  core::SavingsLookup savings_lookup_;
  std::string uncategorized_;
  std::string untagged_;
  std::string inconsistent_;
  // Category id to its name, type and parent.
  std::map<std::int64_t, CategoryInfo> by_id_;
  // Folded category name to its root name; folded root name to its type.
  std::map<std::string, std::string> root_by_folded_name_;
  std::map<std::string, std::string> root_type_by_folded_name_;
  AmountMap waterfall_totals_;
};

}  // namespace kelvo::reports

#pragma once

#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/reports/records.hpp"

// The month KPIs, trailing averages, year-to-date series and comparisons of
// the master report, and the payload sections made of them.
namespace kelvo::reports {

// Words that mark an income as a refund, and an operational expense as a
// debt payment, when they occur anywhere in its case-folded texts.
inline constexpr std::array<std::string_view, 4> REFUND_KEYWORDS = {"reembolso", "refund",
                                                                    "devolucion", "devolución"};
inline constexpr std::array<std::string_view, 6> DEBT_KEYWORDS = {"deuda", "prestamo", "préstamo",
                                                                  "loan",  "tarjeta",  "credit"};

// The KPIs of one month's transactions: the exact totals as doubles, plus
// refunds and debt payments rounded to 2 places.
SummaryMetrics month_summary(const TransactionList& transactions,
                             const core::SavingsLookup& savings_lookup);

// The mean of each KPI, rounded to 2 places; all nothing without months.
AvgMetrics average_metrics(const std::vector<SummaryMetrics>& months);
// `avg_3`: only the months given (those with transactions) take part.
AvgMetrics trailing_3_average(const std::vector<TransactionList>& trailing_3,
                              const core::SavingsLookup& savings_lookup);
// `avg_6`: every month takes part, an empty one as zeros.
AvgMetrics trailing_6_average(const std::vector<MonthTransactions>& comparison_trailing_6,
                              const core::SavingsLookup& savings_lookup);

// Running totals from the first month given, each record rounded to 2
// places while the running totals stay unrounded.
std::vector<YtdRecord> ytd_series(const std::vector<MonthTransactions>& ytd_months,
                                  const core::SavingsLookup& savings_lookup);

// `current` against `base` for a section; a base of nothing gives the record
// with nothing in every number and "neutral".
ComparisonResult compare(std::string_view section, double current,
                         const std::optional<double>& base);

// The four comparison sections; `vs_budget` (income and operational expense
// only) is nothing without a budget.
Comparisons build_comparisons(const SummaryMetrics& current, const SummaryMetrics& previous,
                              const AvgMetrics& avg_3, const AvgMetrics& avg_6,
                              const BudgetContextData& budget);

// One text when any of the six months before the report month has no
// analytics-included transaction; otherwise none.
std::vector<std::string> history_hints(const core::Value& language,
                                       const std::vector<MonthTransactions>& comparison_trailing_6);

// Payload sections.
Json period_json(int year, int month);
Json kpis_json(const SummaryMetrics& kpis);
Json comparisons_json(const Comparisons& comparisons);
Json consistency_json(double operational_expense_total, double top_total);
Json ytd_json(const std::vector<YtdRecord>& ytd);

}  // namespace kelvo::reports

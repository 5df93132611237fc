#pragma once

#include "kelvo/reports/inputs.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {

// The master-report payload of one month: goal analysis, metrics,
// waterfall, advisor messages and the income-versus-expense section,
// under the fourteen top-level keys in their order.
Json build_report_payload(const ReportInputs& inputs);

// The payload record `metrics`.
Json metrics_json(const MetricsResult& m);

// The sections of the payload that add amounts (`kpis`, `comparisons`,
// `budget`, `allocation`, `income_vs_expense_by_income`, `ytd`,
// `historical_stacked`, `waterfall`), the ratios of `metrics` that the
// month's figures give (`expense_income_ratio`, `kelvo_50_30_20`,
// `savings_rate_pct`) and the advisor's sentences of those figures
// (`advisor`, only those whose scope is `per_currency`), computed as the
// payload computes them from the rows of `inputs` (no goals take part). The
// report builds them once per currency from that currency's rows summed by
// category and month.
Json build_amount_sections(const ReportInputs& inputs);

}  // namespace kelvo::reports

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

// The sections of the payload that add amounts by category, tag and month
// (`allocation`, `income_vs_expense_by_income`, `ytd`, `historical_stacked`,
// `waterfall`),
// computed as the payload computes them from the rows of `inputs` (the report
// month, the year to date and the six months of the trend; no goals, budget
// or comparison windows take part). The report builds them once per currency
// from that currency's rows.
Json build_amount_sections(const ReportInputs& inputs);

}  // namespace kelvo::reports

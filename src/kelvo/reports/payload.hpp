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

}  // namespace kelvo::reports

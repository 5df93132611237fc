#pragma once

namespace kelvo::ui {

// Report kind ids: each is the kind's index in the reports page's kind combo
// and of its page in the page stack; the Reports menu opens the first four.
inline constexpr int REPORT_TOTAL = 0;
inline constexpr int REPORT_CATEGORY = 1;
inline constexpr int REPORT_ACCOUNT_TREND = 2;
inline constexpr int REPORT_CASH_FLOW = 3;
inline constexpr int REPORT_TAG = 4;
inline constexpr int REPORT_BUDGET = 5;
inline constexpr int REPORT_ACCOUNT_BALANCE = 6;
inline constexpr int REPORT_KIND_COUNT = 7;

}  // namespace kelvo::ui

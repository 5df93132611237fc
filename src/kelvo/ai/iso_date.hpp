#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::ai {

// Reads an ISO 8601 calendar or week date: YYYY-MM-DD, YYYYMMDD, YYYY-Www,
// YYYY-Www-D, YYYYWww or YYYYWwwD (a week without a day is its Monday).
// ASCII digits only, years 1 to 9999, nothing around the date. Nothing for
// anything else: ordinal dates, one-digit months or days, a time part,
// impossible dates such as 2024-02-30, week 53 of a year that has 52.
std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text);

// "YYYY-MM-DD".
std::string format_iso_date(std::chrono::year_month_day date);

}  // namespace kelvo::ai

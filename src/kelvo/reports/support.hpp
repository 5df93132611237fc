#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelvo/core/value.hpp"
#include "kelvo/i18n/i18n.hpp"

// Shared arithmetic and texts of the monthly master report. The report
// computes in doubles; amounts become doubles as they are read.
namespace kelvo::reports {

// The double rounded to `places` decimals, ties to even on the double's
// exact value (0.125 -> 0.12, 2.675 -> 2.67, 0.375 -> 0.38). NaN and
// infinities come back unchanged.
double round_to(double value, int places = 2);
std::optional<double> round_to(const std::optional<double>& value, int places = 2);

// First and last calendar day of a month.
std::pair<std::chrono::year_month_day, std::chrono::year_month_day> month_bounds(int year,
                                                                                 int month);

// (current - previous) / |previous| * 100; nothing when |previous| < 1e-9.
std::optional<double> pct_change(double current, double previous);
// numerator / denominator; nothing when |denominator| < 1e-9.
std::optional<double> safe_ratio(double numerator, double denominator);

// "es" when the value's text, trimmed and lower-cased, is "es"; else "en".
std::string normalize_report_language(const core::Value& language);

// The Spanish text for "es" and the English one otherwise (an empty chosen
// text falls back to the English one). With parameters, the "{name}",
// "{name:.1f}", "{name:.2f}", "{name:02d}", "{name:04d}" fields are filled in
// one pass, "." as decimal mark and no grouping, or grouped in the separators
// of `numbers` when given; without, the text comes back as it is, braces
// included.
std::string report_text(const core::Value& language, std::string_view es, std::string_view en,
                        const i18n::Params& params = {},
                        const std::optional<core::NumberFormatConfig>& numbers = std::nullopt);

// "neutral" without a variance or below 0.005 in size, else "up" for a
// positive and "down" for a negative one, in every section (a rise in
// expense is "up").
std::string trend_signal(std::string_view section, const std::optional<double>& variance);

// Sort rank of an advisor level: critical 0, warning 1, info 2, success 3,
// anything else 4.
int message_level_priority(std::string_view level);

}  // namespace kelvo::reports

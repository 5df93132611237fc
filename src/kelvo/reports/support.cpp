/*
 * Holds the arithmetic and text choices that the report sections share, as functions without
 * state. Ratios and changes give nothing when the divisor is practically zero, and that absence
 * travels on as an empty optional instead of an infinity.
 */
#include "kelvo/reports/support.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::reports {

double round_to(double value, int places) {
  if (!std::isfinite(value))
    return value;
  // Room for the 309 integer digits of the largest double, sign and point.
  std::array<char, 400> buf{};
  // Fixed formatting rounds the exact binary value, and parsing gives the double nearest to that
  // decimal. Scaling would add its own error: 2.675 * 100 comes out as 267.5 and would round to
  // 2.68, although 2.675 is stored slightly below the tie.
  const auto written =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
  // from_chars leaves its target alone on failure, so the unrounded value would be returned then.
  double out = value;
  std::from_chars(buf.data(), written.ptr, out);
  return out;
}

std::optional<double> round_to(const std::optional<double>& value, int places) {
  if (!value)
    return std::nullopt;
  return round_to(*value, places);
}

std::pair<std::chrono::year_month_day, std::chrono::year_month_day> month_bounds(int year,
                                                                                 int month) {
  const std::chrono::year_month ym{std::chrono::year(year),
                                   std::chrono::month(static_cast<unsigned>(month))};
  return {ym / std::chrono::day(1),
          ym / std::chrono::day(core::days_in_month(year, static_cast<unsigned>(month)))};
}

std::optional<double> pct_change(double current, double previous) {
  if (std::fabs(previous) < 1e-9)
    return std::nullopt;
  // Dividing by the size of the base keeps the sign tied to the direction: from -200 to -100 is
  // +50, not -50.
  return (current - previous) / std::fabs(previous) * 100.0;
}

std::optional<double> safe_ratio(double numerator, double denominator) {
  if (std::fabs(denominator) < 1e-9)
    return std::nullopt;
  return numerator / denominator;
}

std::string normalize_report_language(const core::Value& language) {
  return core::ascii_lower(core::strip(language.to_text())) == "es" ? "es" : "en";
}

std::string report_text(const core::Value& language, std::string_view es, std::string_view en,
                        const i18n::Params& params,
                        const std::optional<core::NumberFormatConfig>& numbers) {
  // Any language but Spanish reads the English text, including an empty or unknown one.
  std::string_view text = normalize_report_language(language) == "es" ? es : en;
  if (text.empty())
    text = en;
  if (params.empty())
    return std::string(text);
  return numbers ? i18n::fill_template(text, params, *numbers) : i18n::fill_template(text, params);
}

std::string trend_signal(std::string_view /*section*/, const std::optional<double>& variance) {
  // Half of the last place of a two-decimal amount: 0.004 is neutral, 0.005 is already "up".
  if (!variance || std::fabs(*variance) < 0.005)
    return "neutral";
  return *variance > 0 ? "up" : "down";
}

int message_level_priority(std::string_view level) {
  if (level == "critical")
    return 0;
  if (level == "warning")
    return 1;
  if (level == "info")
    return 2;
  if (level == "success")
    return 3;
  return 4;
}

}  // namespace kelvo::reports

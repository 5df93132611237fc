#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::core {

// Reads a stored or typed calendar date: "YYYY-MM-DD" or "YYYYMMDD", ASCII
// digits, year 1 or later, nothing around it. Nothing for anything else,
// impossible dates such as 2024-02-30 included.
std::optional<std::chrono::year_month_day> parse_calendar_date(std::string_view text);

// Reads any ISO 8601 calendar or week date: YYYY-MM-DD, YYYYMMDD, YYYY-Www,
// YYYY-Www-D, YYYYWww or YYYYWwwD (a week without a day is its Monday).
// ASCII digits only, years 1 to 9999, nothing around the date. Nothing for
// anything else: ordinal dates, one-digit months or days, a time part,
// impossible dates, week 53 of a year that has 52.
std::optional<std::chrono::year_month_day> parse_iso8601_date(std::string_view text);

// "YYYY-MM-DD".
std::string format_iso_date(std::chrono::year_month_day date);

// Appends `value` in decimal, zero-padded to `width` digits, exactly as
// fmt's "{:0N}" writes it (a negative value keeps its sign in front).
void append_zero_padded(std::string& out, long long value, int width);

// The number of days of a month (1-12) of a year.
constexpr unsigned days_in_month(int year, unsigned month) {
  return static_cast<unsigned>(
      (std::chrono::year(year) / std::chrono::month(month) / std::chrono::last).day());
}

// (year, month) moved by a signed number of months; floor division, so
// (2024, 3, -15) gives (2022, 12).
constexpr std::pair<int, int> shift_month(int year, int month, int delta) {
  const long long index = static_cast<long long>(year) * 12 + (month - 1) + delta;
  long long y = index / 12;
  long long m = index % 12;
  if (m < 0) {
    m += 12;
    y -= 1;
  }
  return {static_cast<int>(y), static_cast<int>(m + 1)};
}

}  // namespace kelvo::core

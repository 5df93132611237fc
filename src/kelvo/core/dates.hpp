#pragma once

#include <chrono>
#include <utility>

namespace kelvo::core {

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

#pragma once

#include <chrono>
#include <ctime>

namespace kelvo::test {

// Noon of a calendar day in the machine's own time zone: a "now" whose day
// is the same wherever the test runs.
inline std::chrono::system_clock::time_point local_noon(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace kelvo::test

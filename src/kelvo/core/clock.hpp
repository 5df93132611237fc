#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kelvo::core {

// The one clock of the program: every "now" and "today" (storage stamps, sync
// times, ULIDs, reports) reads it. Tests pin it with ScopedClock.
std::chrono::system_clock::time_point clock_now();

// Local time as stored in DATETIME columns: "YYYY-MM-DD HH:MM:SS", followed by
// ".ffffff" when the moment has a fraction of a second.
std::string local_now_text();
// Local time with whole seconds: "YYYY-MM-DD HH:MM:SS".
std::string local_now_seconds_text();
// The local date "YYYY-MM-DD".
std::string local_today_text();
// Local date of a moment.
std::chrono::year_month_day local_date(std::chrono::system_clock::time_point at);

class ScopedClock {
 public:
  explicit ScopedClock(std::chrono::system_clock::time_point fixed);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace kelvo::core

/*
 * Supplies the current moment, real or pinned, and renders it as local-time text. Every reading
 * goes through clock_now, which prefers the process-wide atomic g_fixed; a ScopedClock sets it on
 * construction and clears it on destruction. Texts with a time of day pass through format_local
 * and its per-thread cache, while dates take their fields straight from local_tm.
 */
#include "kelvo/core/clock.hpp"

#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <optional>

#include "kelvo/core/dates.hpp"

namespace kelvo::core {

namespace {

using namespace std::chrono;

// Nanoseconds since the epoch of the fixed moment; INT64_MIN when unset.
std::atomic<std::int64_t> g_fixed{INT64_MIN};

std::tm local_tm(system_clock::time_point at) {
  // Floored, not truncated, so half a second before the epoch belongs to second -1 rather than 0.
  const std::time_t secs = system_clock::to_time_t(floor<seconds>(at));
  std::tm local{};
  localtime_r(&secs, &local);
  return local;
}

std::string format_local(system_clock::time_point at, bool with_fraction) {
  // A write stamps several times in the same second: each thread keeps the
  // last second it wrote, converted and formatted once.
  thread_local std::optional<system_clock::time_point> last_second;
  thread_local std::string last_text;
  const system_clock::time_point second = floor<seconds>(at);
  // An empty optional differs from every moment, so a thread's first call always fills the cache.
  if (last_second != second) {
    const std::tm t = local_tm(at);
    last_text.clear();
    append_zero_padded(last_text, t.tm_year + 1900, 4);
    last_text.push_back('-');
    append_zero_padded(last_text, t.tm_mon + 1, 2);
    last_text.push_back('-');
    append_zero_padded(last_text, t.tm_mday, 2);
    last_text.push_back(' ');
    append_zero_padded(last_text, t.tm_hour, 2);
    last_text.push_back(':');
    append_zero_padded(last_text, t.tm_min, 2);
    last_text.push_back(':');
    append_zero_padded(last_text, t.tm_sec, 2);
    last_second = second;
  }
  std::string out;
  out.reserve(26);
  out.append(last_text);
  // Since `second` was floored, the difference is at least 0 and below one second, so it fits six
  // digits: 0.0425 s gives 42500, written ".042500".
  const auto micros = duration_cast<microseconds>(at - second).count();
  if (with_fraction && micros != 0) {
    out.push_back('.');
    append_zero_padded(out, micros, 6);
  }
  return out;
}

}  // namespace

system_clock::time_point clock_now() {
  const std::int64_t fixed = g_fixed.load();
  // Tested and used from a single load, so a pin that changes meanwhile cannot slip the unset
  // marker into the result.
  if (fixed != INT64_MIN)
    return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(fixed)));
  return system_clock::now();
}

std::string local_now_text() {
  return format_local(clock_now(), true);
}

std::string local_now_seconds_text() {
  return format_local(clock_now(), false);
}

year_month_day local_date(system_clock::time_point at) {
  const std::tm t = local_tm(at);
  return year_month_day{year(t.tm_year + 1900), month(static_cast<unsigned>(t.tm_mon + 1)),
                        day(static_cast<unsigned>(t.tm_mday))};
}

std::string local_today_text() {
  const year_month_day d = local_date(clock_now());
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

ScopedClock::ScopedClock(system_clock::time_point fixed) {
  g_fixed.store(duration_cast<nanoseconds>(fixed.time_since_epoch()).count());
}

ScopedClock::~ScopedClock() {
  // Returns to the system clock, not to an earlier pin, so only one ScopedClock should be alive at
  // a time.
  g_fixed.store(INT64_MIN);
}

}  // namespace kelvo::core

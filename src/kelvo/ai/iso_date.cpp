/*
 * Converts between ISO date text and calendar dates. Parsing works by position: the year comes
 * first, the character after it decides whether separators are expected, and a 'W' sends the rest
 * to the week arithmetic instead of the month and day check. A failed step returns nothing and
 * ends the parse, so no partial date gets out. Formatting is independent of this and writes its
 * digits into a fixed buffer.
 */
#include "kelvo/ai/iso_date.hpp"

#include <array>

namespace kelvo::ai {

namespace {

using namespace std::chrono;

// Exactly `width` digits are needed from `pos` on; a sign or space counts as failure. The length
// check comes first so that the loop stays inside the text.
std::optional<int> read_number(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size())
    return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Monday of ISO week `week` of `iso_year`, plus `day` - 1 days.
std::optional<year_month_day> from_iso_week(int iso_year, int week, int day) {
  if (day < 1 || day > 7 || week < 1 || week > 53)
    return std::nullopt;
  // January 4 lies in ISO week 1 of its year. The weekday difference is taken modulo 7, so it is 0
  // to 6 and leads back to that week's Monday: January 4, 2020 is a Saturday, 5 days back gives
  // December 30, 2019.
  const sys_days jan4{year{iso_year} / January / 4};
  const weekday jan4_weekday{jan4};
  const sys_days week1_monday = jan4 - (jan4_weekday - Monday);
  if (week == 53) {
    // A year has 53 weeks when it starts on a Thursday, or on a Wednesday
    // in a leap year.
    const weekday first{sys_days{year{iso_year} / January / 1}};
    const bool long_year = first == Thursday || (first == Wednesday && year{iso_year}.is_leap());
    if (!long_year)
      return std::nullopt;
  }
  const year_month_day result{week1_monday + days{(week - 1) * 7 + (day - 1)}};
  // Weeks at the edge of a year can reach into the next or previous one: 9999-W52-6 falls on
  // January 1, 10000 and is refused here.
  const int y = static_cast<int>(result.year());
  if (y < 1 || y > 9999)
    return std::nullopt;
  return result;
}

std::optional<year_month_day> from_calendar(int y, int m, int d) {
  if (y < 1 || m < 1 || m > 12 || d < 1)
    return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                            day{static_cast<unsigned>(d)}};
  // The day's upper limit depends on month and leap year, which ok() checks.
  if (!date.ok())
    return std::nullopt;
  return date;
}

}  // namespace

std::optional<year_month_day> parse_iso_date(std::string_view text) {
  const std::optional<int> y = read_number(text, 0, 4);
  if (!y)
    return std::nullopt;
  const bool dashed = text.size() > 4 && text[4] == '-';
  std::size_t pos = dashed ? 5 : 4;

  if (pos < text.size() && text[pos] == 'W') {
    const std::optional<int> week = read_number(text, pos + 1, 2);
    if (!week)
      return std::nullopt;
    pos += 3;
    // Tested before text[pos] is read below, as the text may end right after the week.
    if (pos == text.size())
      return from_iso_week(*y, *week, 1);
    if (dashed) {
      if (text[pos] != '-')
        return std::nullopt;
      ++pos;
    }
    const std::optional<int> d = read_number(text, pos, 1);
    if (!d || pos + 1 != text.size())
      return std::nullopt;
    return from_iso_week(*y, *week, *d);
  }

  const std::optional<int> m = read_number(text, pos, 2);
  if (!m)
    return std::nullopt;
  pos += 2;
  // Separators are all or nothing: with a dash after the year, a second one is required here, so
  // "2024-0229" is refused.
  if (dashed) {
    if (pos >= text.size() || text[pos] != '-')
      return std::nullopt;
    ++pos;
  }
  const std::optional<int> d = read_number(text, pos, 2);
  if (!d || pos + 2 != text.size())
    return std::nullopt;
  return from_calendar(*y, *m, *d);
}

std::string format_iso_date(year_month_day date) {
  // Only four year digits are written, so the year has to be within 0 to 9999.
  const int y = static_cast<int>(date.year());
  const auto m = static_cast<unsigned>(date.month());
  const auto d = static_cast<unsigned>(date.day());
  std::array<char, 11> buf{};
  buf[0] = static_cast<char>('0' + y / 1000 % 10);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  buf[2] = static_cast<char>('0' + y / 10 % 10);
  buf[3] = static_cast<char>('0' + y % 10);
  buf[4] = '-';
  buf[5] = static_cast<char>('0' + m / 10);
  buf[6] = static_cast<char>('0' + m % 10);
  buf[7] = '-';
  buf[8] = static_cast<char>('0' + d / 10);
  buf[9] = static_cast<char>('0' + d % 10);
  return std::string(buf.data(), 10);
}

}  // namespace kelvo::ai

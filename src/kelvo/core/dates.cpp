/*
 * Converts between ISO date text and year_month_day. Both parsers cut the text into fixed-width
 * numbers with read_number, then let from_calendar or from_iso_week decide whether those numbers
 * name a real date. format_iso_date goes the other way through append_zero_padded, which the
 * clock's text also uses.
 */
#include "kelvo/core/dates.hpp"

#include <fmt/format.h>

namespace kelvo::core {

namespace {

using namespace std::chrono;

// Takes exactly `width` digits or nothing. The length check comes first, so callers may pass a
// position at or near the end of the text.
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
  // January 4 always lies in ISO week 1, and the weekday difference is 0 to 6, so this steps back
  // to that week's Monday. For 2020, January 4 is a Saturday: five days back gives 2019-12-30.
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
  // 2020-W53-5 is 52 * 7 + 4 = 368 days after 2019-12-30, which is 2021-01-01.
  const year_month_day result{week1_monday + days{(week - 1) * 7 + (day - 1)}};
  // A week date can fall in the next calendar year, so the range is checked on the result:
  // 9999-W52-6 would land in year 10000.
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
  // Catches days past the month's end, such as 2023-02-29.
  if (!date.ok())
    return std::nullopt;
  return date;
}

}  // namespace

std::optional<year_month_day> parse_iso8601_date(std::string_view text) {
  const std::optional<int> y = read_number(text, 0, 4);
  if (!y)
    return std::nullopt;
  // The fifth character settles the style for the whole text, so mixed forms such as "2024-0115"
  // and "202401-15" are refused.
  const bool dashed = text.size() > 4 && text[4] == '-';
  std::size_t pos = dashed ? 5 : 4;

  if (pos < text.size() && text[pos] == 'W') {
    const std::optional<int> week = read_number(text, pos + 1, 2);
    if (!week)
      return std::nullopt;
    pos += 3;
    // Ending here means a week without a day. Past this test, text[pos] is within bounds.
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

std::optional<year_month_day> parse_calendar_date(std::string_view text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const auto y = read_number(text, 0, 4);
    const auto m = read_number(text, 5, 2);
    const auto d = read_number(text, 8, 2);
    if (y && m && d)
      return from_calendar(*y, *m, *d);
    return std::nullopt;
  }
  // "2024-1-5" also has eight characters, but its month slot holds "-1", which read_number
  // refuses.
  if (text.size() == 8) {
    const auto y = read_number(text, 0, 4);
    const auto m = read_number(text, 4, 2);
    const auto d = read_number(text, 6, 2);
    if (y && m && d)
      return from_calendar(*y, *m, *d);
  }
  return std::nullopt;
}

void append_zero_padded(std::string& out, long long value, int width) {
  // Written from the right into a buffer (room for the widest number and
  // padding), then appended at once.
  constexpr int ROOM = 32;
  // The digit loop below needs a value of 0 or more, and padding wider than the buffer would run
  // past its start.
  if (value < 0 || width > ROOM) {
    out += fmt::format("{:0{}}", value, width);
    return;
  }
  char digits[ROOM];
  char* end = digits + ROOM;
  char* at = end;
  // Runs at least once, so 0 still yields a digit. A value wider than `width` is not cut: 12345 at
  // width 4 keeps all five digits.
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (end - at < width)
    *--at = '0';
  out.append(at, static_cast<std::size_t>(end - at));
}

// Written digit by digit: the write path formats several dates per row.
std::string format_iso_date(year_month_day date) {
  std::string out;
  out.reserve(10);
  append_zero_padded(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  append_zero_padded(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  append_zero_padded(out, static_cast<unsigned>(date.day()), 2);
  return out;
}

}  // namespace kelvo::core

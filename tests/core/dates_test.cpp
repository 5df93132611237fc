/*
 * Checks the date parsers and writers through tables of text. The ISO 8601 parser takes calendar
 * and week dates, while the calendar parser refuses week dates; each returns an optional that is
 * empty for refused text. Accepted dates are written back by format_iso_date, so one comparison
 * covers parsing and output.
 */
#include "kelvo/core/dates.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>

namespace kelvo::core {
namespace {

TEST(Iso8601Date, AcceptedAndRefusedForms) {
  // A week without a day means its Monday, so 2024-W05 is January 29 and day 3 is January 31. Week
  // years can cross calendar years: 2020-W01-1 falls in 2019.
  const std::pair<const char*, const char*> accepted[] = {
      {"2024-02-29", "2024-02-29"}, {"20240201", "2024-02-01"},   {"2024-W05", "2024-01-29"},
      {"2024W053", "2024-01-31"},   {"2024-W05-3", "2024-01-31"}, {"2024W05", "2024-01-29"},
      {"2020-W53", "2020-12-28"},   {"2020-W01-1", "2019-12-30"}, {"0001-01-01", "0001-01-01"},
      {"2026-W53-7", "2027-01-03"},
  };
  for (const auto& [text, date] : accepted) {
    const auto parsed = parse_iso8601_date(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(format_iso_date(*parsed), date) << text;
  }
  // Separators must be used throughout or not at all, so 2024-W053 fails. 2021 has no week 53, and
  // digits must be ASCII.
  for (const char* text :
       {"2024-032",         "2024032",    "2024-2-01",  "2024-02-1",  " 2024-02-01", "2024-02-01 ",
        "2024-02-01T10:00", "2023-02-29", "2024-13-01", "0000-01-01", "2021-W53",    "2024-W00",
        "2024-W05-8",       "2024-W053",  "2024W05-3",  "2024-0201",  "202402-01",   "2024020112",
        "２０２４-02-01",   "",           "2024"}) {
    EXPECT_FALSE(parse_iso8601_date(text).has_value()) << text;
  }
}

// Stored and typed dates: the two calendar forms only. A week date, which the
// ISO 8601 reader takes, is not a calendar date.
TEST(CalendarDate, AcceptedAndRefusedForms) {
  const std::pair<const char*, const char*> accepted[] = {
      {"2024-02-29", "2024-02-29"},
      {"20240201", "2024-02-01"},
      {"0001-01-01", "0001-01-01"},
      {"9999-12-31", "9999-12-31"},
  };
  for (const auto& [text, date] : accepted) {
    const auto parsed = parse_calendar_date(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(format_iso_date(*parsed), date) << text;
  }
  for (const char* text : {"2024-W05", "2024W053", "2024-2-01", "2024-02-1", " 2024-02-01",
                           "2024-02-01T10:00", "2023-02-29", "2024-13-01", "0000-01-01",
                           "2024-0201", "202402-01", "２０２４-02-01", "", "2024"}) {
    EXPECT_FALSE(parse_calendar_date(text).has_value()) << text;
  }
}

// The digit writer replaces fmt's zero-padded form on the write path, so it
// must write exactly what fmt writes, signs and overlong values included.
TEST(Dates, ZeroPaddedDigitsMatchTheFormatter) {
  // The smallest value is written as a subtraction because its digits alone do not fit in a long
  // long.
  const long long values[] = {0,
                              5,
                              42,
                              999,
                              1000,
                              12345,
                              2024,
                              -5,
                              -123,
                              9223372036854775807LL,
                              -9223372036854775807LL - 1};
  for (const long long value : values) {
    for (const int width : {1, 2, 4, 6, 20, 32, 40}) {
      // The starting x shows that the writer appends and keeps what is there.
      std::string out = "x";
      append_zero_padded(out, value, width);
      EXPECT_EQ(out, fmt::format("x{:0{}}", value, width)) << value << " width " << width;
    }
  }
  using namespace std::chrono;
  // Covers years the parsers refuse. The sign counts towards the width, so year -1 gives -001, and
  // year 10000 keeps all five digits.
  for (const year_month_day date : {year{2024} / 2 / 29, year{0} / 1 / 1, year{10000} / 12 / 31,
                                    year{-1} / 3 / 4, year{7} / 10 / 9}) {
    EXPECT_EQ(format_iso_date(date),
              fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())));
  }
}

}  // namespace
}  // namespace kelvo::core

#include "kelvo/core/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "kelvo/core/errors.hpp"
#include "support/expect_error.hpp"

namespace kelvo::core {
namespace {

TEST(FormatNumber, SeparatorsGroupingAndRounding) {
  struct Case {
    double value;
    NumberFormatConfig config;
    int decimals;
    bool grouping;
    const char* expected;
  };
  const Case cases[] = {
      {1234567.891, {",", "."}, 2, true, "1,234,567.89"},
      {1234567.891, {".", ","}, 2, true, "1.234.567,89"},
      {1234567.891, {" ", ","}, 2, true, "1 234 567,89"},
      {1234567.891, {".", ","}, 2, false, "1234567,89"},
      {1234567.891, {"'", "."}, 2, true, "1'234'567.89"},
      {1234.5, {}, 0, true, "1,234"},  // the tie goes to the even digit
      {1235.5, {}, 0, true, "1,236"},
      {0.125, {}, 2, true, "0.12"},  // exact binary value decides
      {2.675, {}, 2, true, "2.67"},
      {-0.001, {}, 2, true, "-0.00"},
      {-1234.5, {}, 1, true, "-1,234.5"},
      {999.999, {}, 2, true, "1,000.00"},
      {0.0, {}, 2, true, "0.00"},
      {1234.5, {".", "."}, 2, true, "1.234,50"},  // an equal pair is repaired
      {1234.5, {";", "x"}, 2, true, "1,234.50"},  // unknown separators fall back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number(c.value, c.config, c.decimals, c.grouping), c.expected) << c.value;
  }
}

TEST(ParseNumber, ReadsUserText) {
  struct Case {
    const char* text;
    NumberFormatConfig config;
    double expected;
  };
  const Case cases[] = {
      {"1.234,56", {".", ","}, 1234.56},
      {"1.5", {".", ","}, 15.0},
      {"1\u00A0234\u00A0567,5", {" ", ","}, 1234567.5},
      {"--5", {}, 5.0},
      {"  -1,234.50 ", {}, -1234.5},
      {"+ 7", {}, 7.0},
      {"1e3", {}, 1000.0},
      {".5", {}, 0.5},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(parse_number(c.text, c.config), c.expected) << c.text;
}

TEST(ParseNumber, OutOfRangeSaturates) {
  EXPECT_EQ(parse_number("1e400"), HUGE_VAL);
  EXPECT_EQ(parse_number("-1e400"), -HUGE_VAL);
  EXPECT_EQ(parse_number("1" + std::string(400, '0')), HUGE_VAL);
  EXPECT_EQ(parse_number("1e-400"), 0.0);
  EXPECT_TRUE(std::signbit(parse_number("-1e-400")));
  EXPECT_EQ(parse_number("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ParseNumber, RefusesWithMessages) {
  struct Case {
    const char* text;
    NumberFormatConfig config;
    const char* message;
  };
  const Case cases[] = {
      {"-", {}, "missing numeric content"},
      {"   ", {}, "empty numeric text"},
      {"12,5", {",", ","}, "Thousands and decimal separators must be different."},
      {",,", {}, "missing numeric content"},
      {"12a", {}, "could not convert string to float: '12a'"},
      {"1.2.3", {}, "could not convert string to float: '1.2.3'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::expect_error<ValueError>([&] { parse_number(c.text, c.config); }, c.message);
  }
}

TEST(NumberFormatConfig, ValidateCoerceAndSettings) {
  EXPECT_THROW(validate_number_format_config(",", ","), ValueError);
  EXPECT_THROW(validate_number_format_config(std::nullopt, ","), ValueError);
  EXPECT_EQ(validate_number_format_config(".", ","), (NumberFormatConfig{".", ","}));
  EXPECT_EQ(validate_number_format_config("  ", "."), (NumberFormatConfig{",", "."}));
  EXPECT_EQ(separator_options().size(), 5u);
  EXPECT_EQ(separator_options()[3], (std::pair<std::string, std::string>{" ", "space"}));

  struct Case {
    std::map<std::string, std::string> settings;
    NumberFormatConfig expected;
  };
  const Case cases[] = {
      {{}, {",", "."}},
      {{{"number_thousands_separator", ","}, {"number_decimal_separator", ","}}, {",", "."}},
      {{{"number_thousands_separator", "."}, {"number_decimal_separator", "."}}, {".", ","}},
      {{{"number_thousands_separator", ";"}}, {",", "."}},
      {{{"number_thousands_separator", " "}, {"number_decimal_separator", ","}}, {" ", ","}},
  };
  for (const auto& c : cases) {
    const auto config =
        get_number_format_config([&](std::string_view key) -> std::optional<std::string> {
          const auto it = c.settings.find(std::string(key));
          if (it == c.settings.end())
            return std::nullopt;
          return it->second;
        });
    EXPECT_EQ(config, c.expected);
  }
}

}  // namespace
}  // namespace kelvo::core

#include "kelvo/core/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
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

// The four books the reader is measured on, and what each reads of the
// same texts: a number (its plain text) or nothing (refused).
const NumberFormatConfig ENGLISH{",", "."};
const NumberFormatConfig SPANISH{".", ","};
const NumberFormatConfig BLANK_COMMA{" ", ","};
const NumberFormatConfig UNDERSCORE_POINT{"_", "."};

struct TypedCase {
  const char* text;
  std::optional<std::string> english;
  std::optional<std::string> spanish;
  std::optional<std::string> blank_comma;
  std::optional<std::string> underscore_point;
};

std::optional<std::string> plain_of(std::string_view text, const NumberFormatConfig& config) {
  const TypedNumberReading reading = read_typed_number(text, config);
  return reading ? std::optional<std::string>(reading.number->plain()) : std::nullopt;
}

TEST(ReadTypedNumber, ReadsOnlyWhatIsWrittenInTheBooksSeparators) {
  const std::nullopt_t no = std::nullopt;
  const TypedCase cases[] = {
      {"1500", "1500", "1500", "1500", "1500"},
      {"1,500", "1500", "1.500", "1.500", no},
      {"1.500", "1.500", "1500", no, "1.500"},
      {"12,50", no, "12.50", "12.50", no},
      {"12.50", "12.50", no, no, "12.50"},
      {"1,2", no, "1.2", "1.2", no},
      {"1.5", "1.5", no, no, "1.5"},
      {"3,5", no, "3.5", "3.5", no},
      {"0,9", no, "0.9", "0.9", no},
      {"1.234,56", no, "1234.56", no, no},
      {"1,234.56", "1234.56", no, no, no},
      {"1,500.5", "1500.5", no, no, no},
      {"1.500,5", no, "1500.5", no, no},
      {"1,234,567", "1234567", no, no, no},
      {"1.234.567,5", no, "1234567.5", no, no},
      {"1 500", no, no, "1500", no},
      {"1\u00A0234\u00A0567,5", no, no, "1234567.5", no},
      {"1\u202F500", no, no, "1500", no},
      {"1_500.50", no, no, no, "1500.50"},
      {"1_500,50", no, no, no, no},
      {"12.5.2026", no, no, no, no},
      {"1,5,0", no, no, no, no},
      {"1,50,000", no, no, no, no},
      {"12,500", "12500", "12.500", "12.500", no},
      {"1234,567", no, "1234.567", "1234.567", no},
      {"0,500", no, "0.500", "0.500", no},
      {",500", no, "0.500", "0.500", no},
      {".50", "0.50", no, no, "0.50"},
      {",50", no, "0.50", "0.50", no},
      {"12.", "12", no, no, "12"},
      {"-1.500", "-1.500", "-1500", no, "-1.500"},
      {"+ 7", "7", "7", "7", "7"},
      {"- 5", "-5", "-5", "-5", "-5"},
      {"--5", no, no, no, no},
      {"-+5", no, no, no, no},
      {"5-", no, no, no, no},
      {"1e15", no, no, no, no},
      {"1.5k", no, no, no, no},
      {"12 50", no, no, no, no},
      {"1  500", no, no, no, no},
      {"007", "7", "7", "7", "7"},
      {"inf", no, no, no, no},
      {"١٢", no, no, no, no},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plain_of(c.text, ENGLISH), c.english) << "thousands , decimal .";
    EXPECT_EQ(plain_of(c.text, SPANISH), c.spanish) << "thousands . decimal ,";
    EXPECT_EQ(plain_of(c.text, BLANK_COMMA), c.blank_comma) << "thousands blank decimal ,";
    EXPECT_EQ(plain_of(c.text, UNDERSCORE_POINT), c.underscore_point) << "thousands _ decimal .";
  }
}

TEST(ReadTypedNumber, SaysWhyItRefuses) {
  struct Case {
    const char* text;
    TypedNumberProblem problem;
  };
  const Case cases[] = {
      {"", TypedNumberProblem::Empty},          {" \u00A0 ", TypedNumberProblem::Empty},
      {"-", TypedNumberProblem::NoDigits},      {",.", TypedNumberProblem::NoDigits},
      {"12,50", TypedNumberProblem::Malformed}, {"abc", TypedNumberProblem::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TypedNumberReading reading = read_typed_number(c.text, ENGLISH);
    EXPECT_FALSE(reading);
    EXPECT_EQ(reading.problem, c.problem);
  }
  test::expect_error<ValueError>(
      [] {
        read_typed_number("1", {".", "."});
      },
      "Thousands and decimal separators must be different.");
}

TEST(ParseNumber, ReadsUserText) {
  struct Case {
    const char* text;
    NumberFormatConfig config;
    double expected;
  };
  const Case cases[] = {
      {"1.234,56", {".", ","}, 1234.56},
      {"1\u00A0234\u00A0567,5", {" ", ","}, 1234567.5},
      {"  -1,234.50 ", {}, -1234.5},
      {"+ 7", {}, 7.0},
      {".5", {}, 0.5},
      {"0.125", {}, 0.125},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(parse_number(c.text, c.config), c.expected) << c.text;
  EXPECT_TRUE(std::signbit(parse_number("-0")));
}

TEST(ParseNumber, OutOfRangeSaturates) {
  EXPECT_EQ(parse_number("1" + std::string(400, '0')), HUGE_VAL);
  EXPECT_EQ(parse_number("-1" + std::string(400, '0')), -HUGE_VAL);
  EXPECT_EQ(parse_number("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_TRUE(std::signbit(parse_number("-0." + std::string(400, '0') + "1")));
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
      {"1.5", {".", ","}, "could not convert string to float: '1.5'"},
      {"--5", {}, "could not convert string to float: '--5'"},
      {" 1e3 ", {}, "could not convert string to float: '1e3'"},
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

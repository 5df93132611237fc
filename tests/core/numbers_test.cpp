#include "kelvo/core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace kelvo::core {
namespace {

TEST(Numbers, AsciiDigits) {
  EXPECT_EQ(ascii_digits("٣٤.٥ y １２ y ৭"), "34.5 y 12 y 7");
  EXPECT_EQ(ascii_digits("𝟗 abc"), "9 abc");  // mathematical digits, five runs of ten
  EXPECT_EQ(ascii_digits("ñ ½ ²"), "ñ ½ ²");  // not decimal digits
}

TEST(Numbers, ParseFloat) {
  const std::pair<const char*, double> ok[] = {
      {"12.5", 12.5}, {" +3 ", 3.0},   {"-0.25", -0.25}, {"1_000.5", 1000.5},
      {".5", 0.5},    {"5.", 5.0},     {"1e3", 1000.0},  {"1E-2", 0.01},
      {"٣.٥", 3.5},   {"1e1_0", 1e10}, {"1e-400", 0.0},  {"\u00A07\u3000", 7.0},
  };
  for (const auto& [text, value] : ok) {
    const std::optional<double> got = parse_float(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, value) << text;
  }
  EXPECT_TRUE(std::isinf(*parse_float("1e400")));
  EXPECT_TRUE(std::isinf(*parse_float(std::string("1") + std::string(400, '0'))));
  EXPECT_LT(*parse_float("-Infinity"), 0);
  EXPECT_TRUE(std::isnan(*parse_float("NaN")));
  for (const char* bad : {"", " ", "abc", "1,5", "1__0", "_1", "1_", "1._5", "1e", "e5", ".", "+",
                          "1.234.5", "0x10", "snan", "1 2"}) {
    EXPECT_FALSE(parse_float(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kelvo::core

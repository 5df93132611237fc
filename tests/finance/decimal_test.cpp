/*
 * Checks the decimal type that works to 28 significant digits: its arithmetic against a reference
 * table, then its conversions, rounding, errors and ordering. Most operands are written as text
 * and parsed by one helper, so they are exact and never pass through a double.
 */
#include "kelvo/finance/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kelvo/core/errors.hpp"
#include "support.hpp"

namespace kelvo::finance {
namespace {

// EXPECT is used because the fatal ASSERT macros need a void function. Text that fails to parse is
// therefore recorded as a failure and the test goes on with a default Decimal, without reading an
// empty optional.
Decimal D(const std::string& text) {
  const auto value = Decimal::from_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal());
}

// Every operation of the reference table gives the reference result, by
// value: the 28 digits and their rounding, signs of zero included.
TEST(DecimalGolden, OperationsMatchTheReferenceDecimal) {
  const auto table = golden::load("decimal_ops.json");
  ASSERT_GT(table.size(), 1000U);
  int checked = 0;
  for (const auto& entry : table) {
    const std::string op = entry[0].get<std::string>();
    const std::string a = entry[1].get<std::string>();
    const std::string b = entry[2].get<std::string>();
    const std::string expected_text = entry[3].get<std::string>();
    if (op == "float") {
      const double got = D(a).to_double();
      const double expected = golden::number(entry[3]);
      EXPECT_EQ(got, expected) << a;
      // Equality treats 0.0 and -0.0 as the same, so the sign needs its own check.
      EXPECT_EQ(std::signbit(got), std::signbit(expected)) << a;
      ++checked;
      continue;
    }
    Decimal got;
    if (op == "add") {
      got = D(a) + D(b);
    } else if (op == "sub") {
      got = D(a) - D(b);
    } else if (op == "mul") {
      got = D(a) * D(b);
    } else if (op == "div") {
      got = D(a) / D(b);
    } else if (op == "pow") {
      got = D(a).pow(std::stoll(b));
    } else {
      ADD_FAILURE() << "unknown operation " << op;
      continue;
    }
    const Decimal expected = D(expected_text);
    EXPECT_EQ(got, expected) << op << " " << a << " " << b << " gave " << got.to_string()
                             << ", expected " << expected_text;
    EXPECT_LE(got.digits(), Decimal::PRECISION) << op << " " << a << " " << b;
    EXPECT_EQ(got.is_negative(), expected.is_negative())
        << op << " " << a << " " << b << " sign of " << got.to_string();
    ++checked;
  }
  // Entries with an unknown operation are not counted, so this holds only if every table entry was
  // compared.
  EXPECT_EQ(checked, static_cast<int>(table.size()));
}

TEST(Decimal, DoublesBecomeTheirShortestText) {
  EXPECT_EQ(Decimal::from_double(0.1), D("0.1"));
  // The double nearest 0.1 is slightly above it. Converting its exact binary value would carry
  // that excess into the product; going through the shortest text gives exactly 0.3.
  EXPECT_NE(Decimal::from_double(0.1) * Decimal(3), D("0.3000000000000000166533453694"));
  EXPECT_EQ(Decimal::from_double(0.1) * Decimal(3), D("0.3"));
  EXPECT_EQ(Decimal::from_double(1e16), D("1E+16"));
  EXPECT_TRUE(Decimal::from_double(-0.0).is_negative());
  EXPECT_TRUE(std::signbit(Decimal::from_double(-0.0).to_double()));
  EXPECT_THROW(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()), ValueError);
  EXPECT_THROW(Decimal::from_double(std::numeric_limits<double>::infinity()), ValueError);
}

TEST(Decimal, TextThatIsNotAFiniteNumberIsRefused) {
  EXPECT_FALSE(Decimal::from_text("abc").has_value());
  EXPECT_FALSE(Decimal::from_text("Infinity").has_value());
  EXPECT_FALSE(Decimal::from_text("NaN").has_value());
  EXPECT_FALSE(Decimal::from_text("").has_value());
}

TEST(Decimal, PeriodCountRoundsHalvesUp) {
  struct Case {
    const char* value;
    std::int64_t expected;
  };
  // 2.5 and 0.5 tell this rule from rounding halves to even, which would give 2 and 0; 3.5 gives 4
  // either way.
  const Case cases[] = {{"2.5", 3},  {"3.5", 4}, {"2.4999", 2}, {"0.5", 1},
                        {"0.49", 0}, {"12", 12}, {"1E+2", 100}, {"120.0", 120}};
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.value).round_half_up_to_integer().to_int64(), c.expected) << c.value;
  }
  // Conversion does not round by itself, so a fractional value has to be rounded first.
  EXPECT_THROW(D("2.5").to_int64(), ValueError);
}

TEST(Decimal, DivisionByZeroIsAnArithmeticError) {
  EXPECT_THROW(D("1") / D("0"), ArithmeticError);
  // A negative power is a reciprocal, so this is 1 / 0.
  EXPECT_THROW(D("0").pow(-1), ArithmeticError);
}

TEST(Decimal, ComparesByValue) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("-0"), D("0"));
  EXPECT_LT(D("-2"), D("-1"));
  EXPECT_LT(D("9.99"), D("10"));
  EXPECT_GT(D("1E-5"), D("-1E+5"));
  EXPECT_LT(D("0.0001"), D("0.001"));
}

}  // namespace
}  // namespace kelvo::finance

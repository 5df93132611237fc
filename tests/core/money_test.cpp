#include "kelvo/core/money.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "support/expect_error.hpp"

namespace kelvo::core {
namespace {

struct DecimalCase {
  MoneyLike input;
  const char* expected;
};

TEST(MoneyToDecimal, ReadsExactlyAndRoundsHalfUp) {
  const DecimalCase cases[] = {
      {2.675, "2.68"},  // a float reads through its shortest text, not its binary value
      {"1.005", "1.01"},
      {"-1.005", "-1.01"},
      {"12.344", "12.34"},
      {0.30000000000000004, "0.30"},
      {"  7  ", "7.00"},
      {42, "42.00"},
      {"1e3", "1000.00"},
      {"1E-2", "0.01"},
      {".5", "0.50"},
      {"5.", "5.00"},
      {"+3.455", "3.46"},
      {"1_000.5", "1000.50"},
      {"0.004999", "0.00"},
      {"-0.005", "-0.01"},
      {1e16, "10000000000000000.00"},
      {Money::from_cents(1234), "12.34"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money_to_decimal(c.input).to_string(), c.expected) << c.input.display();
  }
}

TEST(MoneyToDecimal, AbsentAndBlankInputs) {
  EXPECT_EQ(money_to_decimal(std::nullopt), MONEY_ZERO);
  EXPECT_EQ(money_to_decimal("   "), MONEY_ZERO);
  EXPECT_FALSE(money_to_decimal("   ", allow_none).has_value());
  EXPECT_FALSE(money_to_decimal(std::nullopt, allow_none).has_value());
  EXPECT_EQ(money_to_decimal("1.50", allow_none), Money::from_cents(150));
}

TEST(MoneyToDecimal, RefusesWithExactMessages) {
  struct Refusal {
    MoneyLike input;
    const char* message;
  };
  const Refusal cases[] = {
      {"abc", "Invalid money value: 'abc'"},
      {"1.2.3", "Invalid money value: '1.2.3'"},
      {"12,50", "Invalid money value: '12,50'"},
      {"it's", "Invalid money value: \"it's\""},
      {true, "Invalid money value: True"},
      {"NaN", "Money value must be finite, got 'NaN'"},
      {"-Infinity", "Money value must be finite, got '-Infinity'"},
      {std::numeric_limits<double>::quiet_NaN(), "Money value must be finite, got nan"},
      {std::numeric_limits<double>::infinity(), "Money value must be finite, got inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.display());
    test::expect_error<ValueError>([&] { money_to_decimal(c.input); }, c.message);
  }
}

TEST(RoundMoney, NeverNegativeZero) {
  EXPECT_EQ(round_money("-0.001").to_string(), "0.00");
  EXPECT_EQ(round_money(std::nullopt).to_string(), "0.00");
  EXPECT_EQ(round_money("").to_string(), "0.00");
  EXPECT_EQ(round_money("-2.5").to_string(), "-2.50");
}

TEST(MoneyToCents, RoundsAndChecksTheStoredRange) {
  EXPECT_EQ(money_to_cents("12.345"), 1235);
  EXPECT_EQ(money_to_cents("-12.345"), -1235);
  EXPECT_EQ(money_to_cents("92233720368547758.07"), MAX_MONEY_CENTS);
  EXPECT_EQ(money_to_cents("-92233720368547758.07"), -MAX_MONEY_CENTS);
  EXPECT_FALSE(money_to_cents("", allow_none).has_value());
  EXPECT_EQ(money_to_cents("", allow_none).value_or(-1), -1);

  for (const char* text : {"92233720368547758.08", "-92233720368547758.08"}) {
    const auto e = test::expect_error<OverflowError>(
        [&] { money_to_cents(text); },
        std::string("Money value exceeds SQLite INTEGER range in cents: '") + text + "'");
    // An arithmetic failure, not a value error.
    EXPECT_EQ(dynamic_cast<const ValueError*>(e.get()), nullptr);
  }
}

TEST(MoneyToDecimal, BeyondTheDecimalPrecisionFailsWithoutAValue) {
  EXPECT_NO_THROW(money_to_decimal("99999999999999999999999999.99"));
  EXPECT_THROW(money_to_decimal("100000000000000000000000000"), OverflowError);
  EXPECT_THROW(money_to_decimal("1e400"), OverflowError);
  EXPECT_EQ(money_to_decimal("1e-400"), MONEY_ZERO);
}

TEST(MultiplyMoney, RoundsTheExactProductAndRefusesOneBeyondThePrecision) {
  EXPECT_EQ(multiply_money(money_to_decimal("100.00"), 36.5).to_string(), "3650.00");
  EXPECT_EQ(multiply_money(money_to_decimal("0.05"), 0.5).to_string(), "0.03");
  EXPECT_EQ(multiply_money(money_to_decimal("-0.05"), 0.5).to_string(), "-0.03");
  // The rate's digits times the amount's cents pass 128 bits here.
  const Money huge = money_to_decimal("99999999999999999999999999.99");
  EXPECT_THROW(multiply_money(huge, 0.1234567890123457), OverflowError);
  EXPECT_THROW(multiply_money(-huge, 0.1234567890123457), OverflowError);
  EXPECT_THROW(multiply_money(huge, 2.0), OverflowError);
}

TEST(CentsConversions, ExactBothWays) {
  EXPECT_EQ(cents_to_decimal(1234).to_string(), "12.34");
  EXPECT_EQ(cents_to_decimal(-5).to_string(), "-0.05");
  EXPECT_EQ(cents_to_decimal(std::nullopt), MONEY_ZERO);
  EXPECT_FALSE(cents_to_decimal(std::nullopt, allow_none).has_value());
  EXPECT_EQ(cents_to_decimal("1234.5").to_string(), "12.35");
  EXPECT_EQ(cents_to_decimal(MAX_MONEY_CENTS).to_string(), "92233720368547758.07");
  EXPECT_DOUBLE_EQ(cents_to_money(1234), 12.34);
  EXPECT_FALSE(cents_to_money(std::nullopt, allow_none).has_value());
  EXPECT_THROW(cents_to_decimal("x"), ValueError);
}

TEST(Money, ArithmeticAndText) {
  const Money a = money_to_decimal("10.10");
  const Money b = money_to_decimal("0.20");
  EXPECT_EQ((a + b).to_string(), "10.30");
  EXPECT_EQ((b - a).to_string(), "-9.90");
  EXPECT_EQ((-a).abs(), a);
  EXPECT_LT(b, a);
  EXPECT_EQ(fmt::format("{}", a), "10.10");
  EXPECT_DOUBLE_EQ(a.to_double(), 10.1);
}

// The double of an amount is the one its decimal text reads as, whatever
// the way it is made.
TEST(Money, DoubleIsTheNearestToTheAmount) {
  const auto read = [](const Money& m) {
    const std::string text = m.to_string();
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
  };
  constexpr int128 EXACT = int128{1} << 53;
  std::vector<int128> cents = {0,
                               1,
                               -1,
                               5,
                               10,
                               15,
                               29,
                               -29,
                               1005,
                               123456789,
                               EXACT - 1,
                               EXACT,
                               EXACT + 1,
                               -EXACT,
                               -EXACT - 1,
                               EXACT * 7,
                               -EXACT * 3,
                               int128{INT64_MAX},
                               int128{INT64_MIN}};
  std::uint64_t seed = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const int shift = static_cast<int>(seed % 60);
    cents.push_back(static_cast<int128>(static_cast<std::int64_t>(seed >> 4) >> shift));
  }
  for (const int128 c : cents) {
    const Money m = Money::from_cents(c);
    ASSERT_EQ(m.to_double(), read(m)) << m.to_string();
  }
}

TEST(Money, RealCentsRoundAsTheirShortestText) {
  // Through the text, the way every other input is read.
  const auto by_text = [](double real) { return cents_to_decimal(Value(Value(real).to_text())); };
  std::vector<double> reals = {0.0,          -0.0,
                               0.5,          -0.5,
                               1.5,          2.5,
                               -2.5,         0.49999999999999994,
                               1234.5,       1234.4999999999998,
                               0x1p52 - 0.5, -(0x1p52 - 0.5),
                               0x1p52,       0x1p52 + 1,
                               0x1p60 + 128, -0x1p63,
                               1e20,         1.0 / 3.0,
                               -2.0 / 3.0};
  for (const double r : {0.5, 2.5, 1234.5, 0x1p51 + 0.5}) {
    reals.push_back(std::nextafter(r, 0.0));
    reals.push_back(std::nextafter(r, 1e300));
    reals.push_back(-std::nextafter(r, 0.0));
  }
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 20000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    // Sums over counts, as averages of cents are, of every size.
    const auto sum = static_cast<double>(static_cast<std::int64_t>(seed) >> (seed % 50));
    reals.push_back(sum / static_cast<double>(seed % 997 + 1));
  }
  for (const double r : reals)
    ASSERT_EQ(cents_to_decimal(Value(r)), by_text(r)) << Value(r).to_text();
  for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_THROW(cents_to_decimal(Value(bad)), ValueError);
}

}  // namespace
}  // namespace kelvo::core

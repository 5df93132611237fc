#pragma once

#include <gmpxx.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::finance {

// The calculators' number: an exact decimal (sign, integer coefficient and a
// power-of-ten exponent) whose arithmetic keeps 28 significant digits, each
// operation's exact result rounded half-to-even. The exponent is not bounded,
// and there are no infinities or NaNs: inputs are finite by the time they
// become decimals.
class Decimal {
 public:
  static constexpr int PRECISION = 28;

  // Positive zero.
  Decimal() = default;
  explicit Decimal(std::int64_t value);

  // The exact value of a decimal text ("12.5", "-0.0", "1e+16"); nothing
  // when the text is not a finite decimal number. Not rounded.
  static std::optional<Decimal> from_text(std::string_view text);
  // The exact value of the double's shortest round-trip text, so 0.1 becomes
  // exactly 0.1. ValueError for a value that is not finite.
  static Decimal from_double(double value);

  // Nearest double; beyond the double range the result saturates to
  // infinity (or to zero below it) instead of failing.
  double to_double() const;
  // Plain scientific text of the exact value ("-12345E-4"); for messages and
  // test output.
  std::string to_string() const;

  bool is_zero() const { return coefficient_ == 0; }
  bool is_negative() const { return negative_; }
  // Number of significant digits of the coefficient (1 for zero).
  std::int64_t digits() const;

  Decimal operator-() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b) { return add(a, b, PRECISION); }
  friend Decimal operator-(const Decimal& a, const Decimal& b) { return add(a, -b, PRECISION); }
  friend Decimal operator*(const Decimal& a, const Decimal& b) { return multiply(a, b, PRECISION); }
  // ArithmeticError on division by zero.
  friend Decimal operator/(const Decimal& a, const Decimal& b) { return divide(a, b, PRECISION); }

  // Integer power the way the reference decimal library computes it: the
  // working precision grows by the exponent's digit count plus 2 (plus 1
  // more for a negative exponent, whose reciprocal base is taken first),
  // square-and-multiply from the top bit with every product rounded at that
  // precision, then one rounding to 28 digits.
  Decimal pow(std::int64_t exponent) const;

  // Whole number nearest to the value, halves away from zero (the period
  // count rounds this way).
  Decimal round_half_up_to_integer() const;
  // The value as an integer; ValueError when it is not whole or does not fit.
  std::int64_t to_int64() const;

  // Comparison by value; -0 equals 0.
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return compare(a, b);
  }
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }

  // The operations at an explicit precision (significant digits, >= 1).
  static Decimal add(const Decimal& a, const Decimal& b, int precision);
  static Decimal multiply(const Decimal& a, const Decimal& b, int precision);
  static Decimal divide(const Decimal& a, const Decimal& b, int precision);

 private:
  Decimal(bool negative, mpz_class coefficient, std::int64_t exponent);
  static std::strong_ordering compare(const Decimal& a, const Decimal& b);
  // Rounds the coefficient half-to-even to `precision` digits; `sticky`
  // says that a nonzero remainder lies below the current last digit.
  void round_to(int precision, bool sticky = false);

  bool negative_ = false;
  mpz_class coefficient_ = 0;  // never negative
  std::int64_t exponent_ = 0;
};

}  // namespace kelvo::finance

/*
 * Implements decimal arithmetic on GMP integers: a value is a sign, a non-negative coefficient and
 * a power of ten. Add, multiply and divide form an exact coefficient, or one that is sure to round
 * the same way, and hand it to round_to, so each operation rounds once. pow chains multiplications
 * at a higher precision and rounds to 28 digits at the end. Coefficients are not normalized, so 10
 * and 1E1 are equal yet stored differently, and zero may carry a sign; compare allows for both.
 */
#include "kelvo/finance/decimal.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::finance {

namespace {

// n must be 0 or more, because the cast would turn a negative value into a huge power. Callers
// pass digit counts or exponent differences already known not to be negative.
mpz_class pow10(std::int64_t n) {
  mpz_class out;
  mpz_ui_pow_ui(out.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return out;
}

std::int64_t digit_count(const mpz_class& value) {
  if (value == 0)
    return 1;
  auto n = static_cast<std::int64_t>(mpz_sizeinbase(value.get_mpz_t(), 10));
  // sizeinbase may be one too large.
  if (n > 1 && value < pow10(n - 1))
    --n;
  return n;
}

// Decimal digit count of an unsigned integer.
std::int64_t digit_count(std::uint64_t value) {
  std::int64_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

}  // namespace

// The magnitude is taken in unsigned arithmetic because negating the smallest int64 as a signed
// value would overflow.
Decimal::Decimal(std::int64_t value) : negative_(value < 0), coefficient_(0), exponent_(0) {
  // Through the magnitude's text: mpz_class has no 64-bit constructor on
  // every platform.
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  coefficient_ = mpz_class(std::to_string(magnitude));
}

Decimal::Decimal(bool negative, mpz_class coefficient, std::int64_t exponent)
    : negative_(negative), coefficient_(std::move(coefficient)), exponent_(exponent) {}

std::optional<Decimal> Decimal::from_text(std::string_view text) {
  const auto parsed = core::parse_decimal_text(text);
  if (!parsed || parsed->kind != core::DecimalText::Kind::Finite)
    return std::nullopt;
  // Empty digits leave 0, as mpz_class throws on an empty string. Base 10 is spelled out because
  // its default base would read a leading zero as octal.
  mpz_class coefficient = 0;
  if (!parsed->digits.empty())
    coefficient = mpz_class(parsed->digits, 10);
  return Decimal(parsed->negative, std::move(coefficient), parsed->exponent);
}

Decimal Decimal::from_double(double value) {
  if (!std::isfinite(value))
    throw ValueError("A decimal needs a finite number.");
  // The shortest round-trip text always reads back as a finite decimal.
  return *from_text(core::double_to_text(value));
}

// The whole value goes to from_chars as one text such as -12345e-4, so it is rounded to a double
// once. Converting coefficient and power separately would round more than once.
double Decimal::to_double() const {
  std::string text = negative_ ? "-" : "";
  text += coefficient_.get_str();
  text += 'e';
  text += std::to_string(exponent_);
  double out = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars leaves its output untouched when out of range, so the position of the leading digit
  // tells the two cases apart: 1e400 gives 400 and becomes infinity, 1e-400 gives -400 and becomes
  // 0.
  if (res.ec == std::errc::result_out_of_range) {
    const bool huge = exponent_ + digits() - 1 > 0;
    out = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative_)
      out = -out;
  }
  return out;
}

std::string Decimal::to_string() const {
  std::string out = negative_ ? "-" : "";
  out += coefficient_.get_str();
  if (exponent_ != 0) {
    out += 'E';
    out += std::to_string(exponent_);
  }
  return out;
}

std::int64_t Decimal::digits() const {
  return digit_count(coefficient_);
}

Decimal Decimal::operator-() const {
  Decimal out = *this;
  out.negative_ = !negative_;
  return out;
}

// Cuts the surplus digits and compares twice the remainder with the divisor to avoid fractions.
// Rounding 12345 to 4 digits leaves 1234 and an exact half, so the even 1234 stays; with sticky
// set the value lies above the half and becomes 1235. A coefficient already short enough returns
// early and ignores sticky, so a caller that sets it must supply more digits than the precision.
void Decimal::round_to(int precision, bool sticky) {
  const std::int64_t shift = digits() - precision;
  if (shift <= 0)
    return;
  const mpz_class divisor = pow10(shift);
  mpz_class quotient;
  mpz_class remainder;
  mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), coefficient_.get_mpz_t(),
              divisor.get_mpz_t());
  const mpz_class twice = remainder * 2;
  const int against_half = cmp(twice, divisor);
  const bool up =
      against_half > 0 || (against_half == 0 && (sticky || mpz_odd_p(quotient.get_mpz_t()) != 0));
  if (up) {
    quotient += 1;
    // 99..9 rounded up gains a digit: drop the new trailing zero.
    if (quotient == pow10(precision)) {
      quotient /= 10;
      exponent_ += 1;
    }
  }
  coefficient_ = std::move(quotient);
  exponent_ += shift;
}

Decimal Decimal::add(const Decimal& a, const Decimal& b, int precision) {
  // Two zeros are summed apart because the digit positions used below mean nothing for zero. The
  // result is -0 only when both are negative.
  if (a.is_zero() && b.is_zero()) {
    return Decimal(a.negative_ && b.negative_, 0, std::min(a.exponent_, b.exponent_));
  }
  if (a.is_zero() || b.is_zero()) {
    Decimal out = a.is_zero() ? b : a;
    out.round_to(precision);
    return out;
  }
  // Far below the larger operand's last kept digit, the smaller operand only
  // decides the rounding by its sign: stand in a one placed just beneath.
  const Decimal* big = &a;
  const Decimal* small = &b;
  if (a.exponent_ + a.digits() < b.exponent_ + b.digits())
    std::swap(big, small);
  const std::int64_t big_adjusted = big->exponent_ + big->digits() - 1;
  // For 1 + 1e-100 at 28 digits this is -30, so 1e-30 stands in for the small operand and the sum
  // still rounds to 1. Aligning the real exponents would need a coefficient as long as the gap
  // between them.
  const std::int64_t floor_exponent = std::min(big->exponent_, big_adjusted - precision - 1) - 1;
  Decimal stand_in;
  if (small->exponent_ + small->digits() - 1 < floor_exponent) {
    stand_in = Decimal(small->negative_, 1, floor_exponent);
    small = &stand_in;
  }

  const std::int64_t exponent = std::min(big->exponent_, small->exponent_);
  mpz_class x = big->coefficient_ * pow10(big->exponent_ - exponent);
  mpz_class y = small->coefficient_ * pow10(small->exponent_ - exponent);
  if (big->negative_)
    x = -x;
  if (small->negative_)
    y = -y;
  mpz_class sum = x + y;
  // An exact zero sum is positive when rounding half-to-even.
  const bool negative = sum < 0;
  if (negative)
    sum = -sum;
  Decimal out(negative, std::move(sum), exponent);
  out.round_to(precision);
  return out;
}

Decimal Decimal::multiply(const Decimal& a, const Decimal& b, int precision) {
  Decimal out(a.negative_ != b.negative_, a.coefficient_ * b.coefficient_,
              a.exponent_ + b.exponent_);
  out.round_to(precision);
  return out;
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, int precision) {
  if (b.is_zero())
    throw ArithmeticError("Decimal division by zero.");
  const bool negative = a.negative_ != b.negative_;
  if (a.is_zero())
    return Decimal(negative, 0, a.exponent_ - b.exponent_);
  // Scale the dividend so the quotient carries at least one digit beyond the
  // precision; the remainder then says whether anything lies below it.
  const std::int64_t scale = std::max<std::int64_t>(0, precision + 1 + b.digits() - a.digits());
  // For 1 / 3 at 28 digits the scale is 29, which gives a quotient of 29 threes with remainder 1.
  const mpz_class numerator = a.coefficient_ * pow10(scale);
  mpz_class quotient;
  mpz_class remainder;
  mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), numerator.get_mpz_t(),
              b.coefficient_.get_mpz_t());
  Decimal out(negative, std::move(quotient), a.exponent_ - b.exponent_ - scale);
  // The quotient has at least one digit more than the precision, so round_to really cuts and the
  // sticky flag takes effect. Without the flag, a quotient just above a half could be taken for an
  // exact tie.
  out.round_to(precision, remainder != 0);
  return out;
}

Decimal Decimal::pow(std::int64_t exponent) const {
  if (exponent == 0)
    return Decimal(1);
  const std::uint64_t magnitude = exponent < 0 ? ~static_cast<std::uint64_t>(exponent) + 1
                                               : static_cast<std::uint64_t>(exponent);
  const bool result_negative = negative_ && (magnitude & 1U) != 0;
  if (is_zero()) {
    if (exponent < 0)
      throw ArithmeticError("Decimal division by zero.");
    return Decimal(result_negative, 0, 0);
  }
  // The extra digits keep the rounding errors of the chained products below the 28 kept ones: an
  // exponent of -360 works with 28 + 3 + 2 + 1 = 34 digits.
  int working = PRECISION + static_cast<int>(digit_count(magnitude)) + 2;
  Decimal base = *this;
  if (exponent < 0) {
    working += 1;
    base = divide(Decimal(1), base, working);
  }
  Decimal result = base;
  // The top bit is already covered by starting from the base, so the loop begins one bit lower.
  // For exponent 5, binary 101, it squares to the 2nd power, squares to the 4th, then multiplies
  // by the base.
  std::uint64_t bit = std::uint64_t{1} << (63 - std::countl_zero(magnitude));
  while ((bit >>= 1) != 0) {
    result = multiply(result, result, working);
    if ((magnitude & bit) != 0)
      result = multiply(result, base, working);
  }
  result.negative_ = result_negative;
  result.round_to(PRECISION);
  return result;
}

Decimal Decimal::round_half_up_to_integer() const {
  if (exponent_ >= 0)
    return *this;
  const mpz_class divisor = pow10(-exponent_);
  mpz_class quotient;
  mpz_class remainder;
  mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), coefficient_.get_mpz_t(),
              divisor.get_mpz_t());
  // The test uses the magnitude and the sign is put back afterwards, so 2.5 gives 3 and -2.5 gives
  // -3.
  if (remainder * 2 >= divisor)
    quotient += 1;
  return Decimal(negative_, std::move(quotient), 0);
}

std::int64_t Decimal::to_int64() const {
  mpz_class whole = coefficient_;
  if (exponent_ > 0) {
    // A nonzero coefficient times 10^21 or more cannot fit 64 bits, so it is refused before a
    // possibly enormous power is built.
    if (exponent_ > 20 && !is_zero())
      throw ValueError("Decimal value out of range.");
    whole *= pow10(exponent_);
  } else if (exponent_ < 0) {
    const mpz_class divisor = pow10(-exponent_);
    if (mpz_divisible_p(whole.get_mpz_t(), divisor.get_mpz_t()) == 0) {
      throw ValueError("Decimal value is not a whole number.");
    }
    whole /= divisor;
  }
  if (negative_)
    whole = -whole;
  // The bounds are those of long because mpz_get_si returns a long and would silently drop the
  // high bits of a larger value.
  if (mpz_cmp_si(whole.get_mpz_t(), std::numeric_limits<long>::min()) < 0 ||
      mpz_cmp_si(whole.get_mpz_t(), std::numeric_limits<long>::max()) > 0) {
    throw ValueError("Decimal value out of range.");
  }
  return static_cast<std::int64_t>(mpz_get_si(whole.get_mpz_t()));
}

std::strong_ordering Decimal::compare(const Decimal& a, const Decimal& b) {
  const int sign_a = a.is_zero() ? 0 : (a.negative_ ? -1 : 1);
  const int sign_b = b.is_zero() ? 0 : (b.negative_ ? -1 : 1);
  if (sign_a != sign_b)
    return sign_a <=> sign_b;
  if (sign_a == 0)
    return std::strong_ordering::equal;
  // Same sign, both nonzero: compare magnitudes, then flip for negatives.
  std::strong_ordering magnitude = std::strong_ordering::equal;
  // Exponent plus digit count places the leading digit, which settles most unequal pairs without
  // scaling: 99 gives 2 and 1E2 gives 3. When the two are equal, the exponents differ only by the
  // difference in digit counts, so the powers below stay small.
  const std::int64_t adjusted_a = a.exponent_ + a.digits();
  const std::int64_t adjusted_b = b.exponent_ + b.digits();
  if (adjusted_a != adjusted_b) {
    magnitude = adjusted_a <=> adjusted_b;
  } else {
    const std::int64_t exponent = std::min(a.exponent_, b.exponent_);
    const mpz_class x = a.coefficient_ * pow10(a.exponent_ - exponent);
    const mpz_class y = b.coefficient_ * pow10(b.exponent_ - exponent);
    const int c = cmp(x, y);
    magnitude = c <=> 0;
  }
  // Comparing 0 with the ordering reverses it: -5 has the larger magnitude than -3 and so comes
  // out less.
  return sign_a < 0 ? 0 <=> magnitude : magnitude;
}

}  // namespace kelvo::finance

#include "kelvo/core/numbers.hpp"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

bool is_decimal_digit(char32_t cp) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ND;
}

// Decimal digits come in runs of ten consecutive code points, zero first, so
// a digit's value is its distance from the start of its run, modulo ten.
int digit_value(char32_t cp) {
  char32_t first = cp;
  while (first > 0 && is_decimal_digit(first - 1))
    --first;
  return static_cast<int>((cp - first) % 10);
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits with single underscores between them, from `pos`; appends the digits
// to `out`. False when there is no digit or an underscore is misplaced.
bool read_digits(std::string_view s, std::size_t& pos, std::string& out) {
  if (pos >= s.size() || !is_ascii_digit(s[pos]))
    return false;
  while (pos < s.size()) {
    if (is_ascii_digit(s[pos])) {
      out.push_back(s[pos++]);
    } else if (s[pos] == '_' && pos + 1 < s.size() && is_ascii_digit(s[pos + 1])) {
      ++pos;
    } else {
      break;
    }
  }
  return true;
}

}  // namespace

std::string ascii_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : utf8_decode(text)) {
    if (cp < 0x80 || !is_decimal_digit(cp)) {
      utf8_append(out, cp);
    } else {
      out.push_back(static_cast<char>('0' + digit_value(cp)));
    }
  }
  return out;
}

std::optional<double> parse_float(std::string_view input) {
  const std::string text = ascii_digits(strip(input));
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (ascii_iequals(s, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }

  // Rebuilt without underscores: [-]digits[.digits][e[-]digits].
  std::string clean = negative ? "-" : "";
  std::size_t pos = 0;
  const bool has_int = read_digits(s, pos, clean);
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    clean.push_back('.');
    const bool has_frac = read_digits(s, pos, clean);
    if (!has_int && !has_frac)
      return std::nullopt;
  } else if (!has_int) {
    return std::nullopt;
  }
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    clean.push_back('e');
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      clean.push_back(s[pos++]);
    }
    if (!read_digits(s, pos, clean))
      return std::nullopt;
  }
  if (pos != s.size())
    return std::nullopt;

  double value = 0.0;
  const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (res.ptr != clean.data() + clean.size())
    return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the double range: 1e400 is an infinity and 1e-400 zero.
    const std::optional<DecimalText> exact = parse_decimal_text(clean);
    const bool huge = exact && !exact->digits.empty() &&
                      exact->exponent + static_cast<std::int64_t>(exact->digits.size()) > 0;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative)
      value = -value;
  }
  return value;
}

std::optional<Money> multiply_to_money(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b))
    return std::nullopt;
  const std::optional<DecimalText> x = parse_decimal_text(double_to_text(a));
  const std::optional<DecimalText> y = parse_decimal_text(double_to_text(b));
  if (!x || !y)
    return std::nullopt;
  // Shortest texts have at most 17 significant digits, so the product of the
  // two digit strings fits in 128 bits.
  const auto digits_of = [](const std::string& digits) {
    int128 value = 0;
    for (const char c : digits)
      value = value * 10 + (c - '0');
    return value;
  };
  DecimalText product;
  const int128 mantissa = digits_of(x->digits) * digits_of(y->digits);
  product.digits = mantissa == 0 ? "" : int128_to_string(mantissa);
  product.negative = x->negative != y->negative;
  product.exponent = x->exponent + y->exponent;
  const std::optional<int128> cents = scale_half_up(product, 2, 28);
  if (!cents)
    return std::nullopt;
  return Money::from_cents(*cents);
}

}  // namespace kelvo::core

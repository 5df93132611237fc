#include "kelvo/core/money.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::core {

namespace {

// Decimal arithmetic holds 28 significant digits.
constexpr int PRECISION = 28;

// An amount's refusals carry the catalog's words for the amount as written
// (an import row, a form), so that they can be said in any language.
[[noreturn]] void throw_invalid(const MoneyLike& value) {
  throw WordedValueError("Invalid money value: " + value.display(),
                         {{"import.row_error.invalid_amount", {{"value", value.display()}}}});
}

[[noreturn]] void throw_not_finite(const MoneyLike& value) {
  throw WordedValueError("Money value must be finite, got " + value.display(),
                         {{"import.row_error.invalid_amount", {{"value", value.display()}}}});
}

[[noreturn]] void throw_out_of_range(std::string message, const std::string& value) {
  throw WordedOverflowError(std::move(message),
                            {{"import.row_error.amount_out_of_range", {{"value", value}}}});
}

// The exact decimal of a present input.
DecimalText read_decimal(const MoneyLike& value) {
  const Value& v = value.value();
  if (v.is_bool())
    throw_invalid(value);
  if (v.is_double() && !std::isfinite(v.as_double()))
    throw_not_finite(value);
  const std::optional<DecimalText> parsed = parse_decimal_text(v.to_text());
  if (!parsed)
    throw_invalid(value);
  if (parsed->kind != DecimalText::Kind::Finite)
    throw_not_finite(value);
  return *parsed;
}

Money scaled(const MoneyLike& value, int shift) {
  if (value.money() && shift == 2)
    return *value.money();
  const DecimalText d =
      value.money() ? *parse_decimal_text(value.money()->to_string()) : read_decimal(value);
  const std::optional<int128> cents = scale_half_up(d, shift, PRECISION);
  if (!cents) {
    throw_out_of_range("Money value exceeds the supported decimal precision: " + value.display(),
                       value.display());
  }
  return Money::from_cents(*cents);
}

}  // namespace

bool MoneyLike::is_absent() const {
  if (money_)
    return false;
  if (value_.is_null())
    return true;
  return value_.is_text() && strip(value_.as_text()).empty();
}

std::string MoneyLike::display() const {
  if (money_)
    return money_->to_string();
  return repr(value_);
}

std::string Money::to_string() const {
  const int128 magnitude = cents_ < 0 ? -cents_ : cents_;
  std::string out = cents_ < 0 ? "-" : "";
  out += int128_to_string(magnitude / 100);
  const auto frac = static_cast<int>(magnitude % 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + frac / 10));
  out.push_back(static_cast<char>('0' + frac % 10));
  return out;
}

double Money::to_double() const {
  // Both whole numbers exactly, the quotient is the double nearest the
  // amount, as the reading of its decimal text is; beyond 2^53 cents only
  // the text is exact.
  constexpr int128 EXACT = int128{1} << 53;
  if (cents_ >= -EXACT && cents_ <= EXACT)
    return static_cast<double>(static_cast<std::int64_t>(cents_)) / 100.0;
  const std::string text = to_string();
  double out = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::optional<Money> money_to_decimal(const MoneyLike& value, AllowNone) {
  if (value.value().is_int())
    return Money::from_cents(int128{value.value().as_int()} * 100);
  if (value.is_absent())
    return std::nullopt;
  return scaled(value, 2);
}

Money money_to_decimal(const MoneyLike& value) {
  return money_to_decimal(value, allow_none).value_or(MONEY_ZERO);
}

Money round_money(const MoneyLike& value) {
  // Whole cents cannot hold a negative zero, so the exact amount is final.
  return money_to_decimal(value);
}

std::int64_t checked_money_cents(int128 cents, std::string_view what) {
  const int128 magnitude = cents < 0 ? -cents : cents;
  if (magnitude > MAX_MONEY_CENTS)
    refuse_money_past_cents_range(what);
  return static_cast<std::int64_t>(cents);
}

void refuse_money_past_cents_range(std::string_view what) {
  throw_out_of_range("Money value exceeds SQLite INTEGER range in cents: " + std::string(what),
                     std::string(what));
}

std::optional<std::int64_t> money_to_cents(const MoneyLike& value, AllowNone) {
  const std::optional<Money> money = money_to_decimal(value, allow_none);
  if (!money)
    return std::nullopt;
  return checked_money_cents(money->cents(), value.display());
}

std::int64_t money_to_cents(const MoneyLike& value) {
  return checked_money_cents(money_to_decimal(value).cents(), value.display());
}

std::optional<Money> cents_to_decimal(const MoneyLike& cents, AllowNone) {
  // Stored cents are integers: the common case needs no decimal reading.
  if (cents.value().is_int())
    return Money::from_cents(cents.value().as_int());
  // A real below 2^52 (an average, say), rounded half away from zero, is its
  // shortest text rounded half-up: that text reads back as the real, so no
  // half-way point (itself a real there) lies between the two.
  if (cents.value().is_double()) {
    const double real = cents.value().as_double();
    if (std::isfinite(real) && std::abs(real) < 0x1p52)
      return Money::from_cents(static_cast<int128>(std::round(real)));
  }
  if (!cents.money() && cents.value().is_null())
    return std::nullopt;
  return scaled(cents, 0);
}

Money cents_to_decimal(const MoneyLike& cents) {
  return cents_to_decimal(cents, allow_none).value_or(MONEY_ZERO);
}

std::optional<double> cents_to_money(const MoneyLike& cents, AllowNone) {
  const std::optional<Money> money = cents_to_decimal(cents, allow_none);
  if (!money)
    return std::nullopt;
  return money->to_double();
}

double cents_to_money(const MoneyLike& cents) {
  return cents_to_decimal(cents).to_double();
}

Money multiply_money(Money amount, double rate) {
  if (!std::isfinite(rate))
    throw ValueError("Money value must be finite, got " + repr_double(rate));
  DecimalText product = *parse_decimal_text(double_to_text(rate));
  const int128 cents = amount.cents();
  const int128 magnitude = cents < 0 ? -cents : cents;
  // digits(rate) * cents, written out in full before rounding.
  int128 mantissa = 0;
  for (const char c : product.digits)
    mantissa = mantissa * 10 + (c - '0');
  // The rate has at most 17 digits, an amount up to 28: their product can
  // pass what 128 bits hold, and then no rounding can bring it back.
  if (magnitude != 0 && mantissa > std::numeric_limits<int128>::max() / magnitude)
    throw_out_of_range("Money value exceeds the supported decimal precision: " + amount.to_string(),
                       amount.to_string());
  product.digits = int128_to_string(mantissa * magnitude);
  if (product.digits == "0")
    product.digits.clear();
  product.negative = product.negative != (cents < 0);
  const std::optional<int128> scaled = scale_half_up(product, 0, PRECISION);
  if (!scaled)
    throw_out_of_range("Money value exceeds the supported decimal precision: " + amount.to_string(),
                       amount.to_string());
  return Money::from_cents(*scaled);
}

}  // namespace kelvo::core

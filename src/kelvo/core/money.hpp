#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/value.hpp"

namespace kelvo::core {

// An exact amount with two fractional digits, held as whole cents. Amounts
// in flight may exceed what a money column stores (see MAX_MONEY_CENTS); the
// limit is enforced when an amount becomes stored cents.
class Money {
 public:
  constexpr Money() = default;
  static constexpr Money from_cents(int128 cents) { return Money(cents); }

  constexpr int128 cents() const { return cents_; }
  constexpr bool is_zero() const { return cents_ == 0; }
  constexpr bool is_negative() const { return cents_ < 0; }

  // "12.34", "-0.50", "0.00".
  std::string to_string() const;
  // The nearest double, for display, chart and export edges only.
  double to_double() const;

  constexpr Money operator-() const { return Money(-cents_); }
  constexpr Money operator+(Money o) const { return Money(cents_ + o.cents_); }
  constexpr Money operator-(Money o) const { return Money(cents_ - o.cents_); }
  constexpr Money& operator+=(Money o) {
    cents_ += o.cents_;
    return *this;
  }
  constexpr Money& operator-=(Money o) {
    cents_ -= o.cents_;
    return *this;
  }
  constexpr Money abs() const { return Money(cents_ < 0 ? -cents_ : cents_); }

  friend constexpr bool operator==(Money, Money) = default;
  friend constexpr auto operator<=>(Money a, Money b) { return a.cents_ <=> b.cents_; }

 private:
  constexpr explicit Money(int128 cents) : cents_(cents) {}
  int128 cents_ = 0;
};

inline constexpr Money MONEY_ZERO{};
inline constexpr std::int64_t MAX_MONEY_CENTS = 9223372036854775807LL;

// What money inputs accept at the edges: an exact amount, a text, an integer,
// a float, or nothing. Flags are held so they can be refused by name.
class MoneyLike {
 public:
  MoneyLike() = default;
  MoneyLike(std::nullopt_t) {}
  MoneyLike(Money m) : money_(m) {}
  MoneyLike(const Value& v) : value_(v) {}
  MoneyLike(std::string_view s) : value_(s) {}
  MoneyLike(const std::string& s) : value_(s) {}
  MoneyLike(const char* s) : value_(s) {}
  MoneyLike(double d) : value_(d) {}
  MoneyLike(bool b) : value_(b) {}
  MoneyLike(int i) : value_(i) {}
  MoneyLike(long i) : value_(i) {}
  MoneyLike(long long i) : value_(i) {}
  template <class T>
  MoneyLike(const std::optional<T>& o) {
    if (o)
      *this = MoneyLike(*o);
  }

  const std::optional<Money>& money() const { return money_; }
  const Value& value() const { return value_; }
  // True for nothing and for a text of only whitespace.
  bool is_absent() const;
  // True for nothing only.
  bool is_none() const { return !money_ && value_.is_null(); }
  // The input in display form, for messages.
  std::string display() const;

 private:
  std::optional<Money> money_;
  Value value_;
};

// Tag for the conversions that give nothing for an absent or blank input.
struct AllowNone {
  explicit constexpr AllowNone() = default;
};
inline constexpr AllowNone allow_none{};

// Exact amount, two places half-up. Absent and blank inputs give 0.00.
// ValueError "Invalid money value: ..." or "Money value must be finite, got ...".
Money money_to_decimal(const MoneyLike& value);
std::optional<Money> money_to_decimal(const MoneyLike& value, AllowNone);

// money_to_decimal that never yields a negative zero.
Money round_money(const MoneyLike& value);

// Whole cents of an amount. OverflowError "Money value exceeds SQLite INTEGER
// range in cents: ..." beyond MAX_MONEY_CENTS.
std::int64_t money_to_cents(const MoneyLike& value);
std::optional<std::int64_t> money_to_cents(const MoneyLike& value, AllowNone);

// The amount of a cents value (1234 -> 12.34).
Money cents_to_decimal(const MoneyLike& cents);
std::optional<Money> cents_to_decimal(const MoneyLike& cents, AllowNone);

// A cents value as a double, for display only.
double cents_to_money(const MoneyLike& cents);
std::optional<double> cents_to_money(const MoneyLike& cents, AllowNone);

// amount × rate rounded half-up to cents, the rate read exactly through its
// shortest decimal text (36.5 is 36.5, not its binary neighbour).
Money multiply_money(Money amount, double rate);

// Throws OverflowError unless |cents| <= MAX_MONEY_CENTS; `what` is the
// input's display form for the message.
std::int64_t checked_money_cents(int128 cents, std::string_view what);

// Throws that OverflowError for a sum `what` (a balance, a goal's amount)
// past the cents range, with its catalog words.
[[noreturn]] void refuse_money_past_cents_range(std::string_view what);

}  // namespace kelvo::core

template <>
struct fmt::formatter<kelvo::core::Money> : fmt::formatter<std::string_view> {
  auto format(const kelvo::core::Money& m, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(m.to_string(), ctx);
  }
};

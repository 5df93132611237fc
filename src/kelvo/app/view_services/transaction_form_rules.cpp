/*
 * Holds the transaction form's arithmetic and choices: amounts converted between currencies, rates
 * derived from two amounts, the tag limit and category labels. Rates are handled as whole
 * millionths in 128-bit integers, so rounding happens on exact values and a double appears just at
 * the edges.
 */
#include "kelvo/app/view_services/transaction_form_rules.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::app::view_services {
namespace {

using core::int128;

// Must equal ten to the power RATE_DECIMALS, as rate_millionths scales up by that and
// millionths_to_double divides by this.
constexpr int128 RATE_SCALE = 1'000'000;

// round_half_up(numerator / denominator) for a positive denominator.
int128 divide_half_up(int128 numerator, int128 denominator) {
  // Rounding works on the magnitude, so ties move away from zero: 5 / 2 gives 3 and -5 / 2 gives
  // -3.
  const bool negative = numerator < 0;
  const int128 magnitude = negative ? -numerator : numerator;
  int128 quotient = magnitude / denominator;
  if ((magnitude % denominator) * 2 >= denominator)
    ++quotient;
  return negative ? -quotient : quotient;
}

// The rate's shortest decimal text scaled to whole millionths.
std::optional<int128> rate_millionths(double rate) {
  if (!std::isfinite(rate))
    return std::nullopt;
  // Going through the text rounds the digits as written: 1.0000005 is a tie and becomes 1000001
  // millionths, whichever side of it the binary value lies on.
  const std::optional<core::DecimalText> text =
      core::parse_decimal_text(core::double_to_text(rate));
  if (!text || text->kind != core::DecimalText::Kind::Finite)
    return std::nullopt;
  return core::scale_half_up(*text, RATE_DECIMALS, 30);
}

double millionths_to_double(int128 millionths) {
  // One division of two exact operands: the nearest double to the decimal.
  return static_cast<double>(millionths) / static_cast<double>(RATE_SCALE);
}

}  // namespace

core::Money amount_from_field(double value) {
  return core::money_to_decimal(core::MoneyLike(value));
}

core::Money convert_amount(core::Money amount, double rate) {
  return core::multiply_money(amount, rate);
}

double round_rate(double rate) {
  const std::optional<int128> millionths = rate_millionths(rate);
  // A rate with no millionths form, such as NaN or infinity, comes back unchanged.
  return millionths ? millionths_to_double(*millionths) : rate;
}

std::optional<double> rate_between(core::Money source, core::Money destination) {
  // Also keeps the divisor positive, as divide_half_up requires. For 3.00 to 1.00, 100 * 1000000 /
  // 300 rounds to 333333, a rate of 0.333333.
  if (source.cents() <= 0)
    return std::nullopt;
  return millionths_to_double(divide_half_up(destination.cents() * RATE_SCALE, source.cents()));
}

std::optional<core::Money> amount_before_conversion(core::Money converted, double rate) {
  const std::optional<int128> millionths = rate_millionths(rate);
  // Tested after rounding, so a rate of 0.0000004 counts as zero and gives nothing. With a rate of
  // 3, 10.00 goes back to 3.33, which converts to 9.99: the round trip need not be exact.
  if (!millionths || *millionths <= 0)
    return std::nullopt;
  return core::Money::from_cents(divide_half_up(converted.cents() * RATE_SCALE, *millionths));
}

std::int64_t max_tags_limit(const std::optional<std::string>& setting) {
  if (!setting)
    return DEFAULT_MAX_TAGS;
  // Text that does not parse falls back to the default, like a missing setting.
  const std::optional<std::int64_t> limit = core::parse_int(*setting);
  return limit ? *limit : DEFAULT_MAX_TAGS;
}

std::vector<CategoryChoice> category_choices(const std::vector<db::CategoryRecord>& categories) {
  const auto own_label = [](const db::CategoryRecord& category) {
    const std::string joined = category.icon + " " + category.name;
    // Stripping removes the leading space an empty icon would leave.
    return std::string(core::strip(joined));
  };
  // Filled before any label is built, so a parent may come after its child in the list. The
  // pointers refer to the caller's vector and are used just within this call.
  std::unordered_map<std::int64_t, const db::CategoryRecord*> listed;
  listed.reserve(categories.size());
  for (const db::CategoryRecord& category : categories)
    listed.emplace(category.id, &category);
  std::vector<CategoryChoice> choices;
  choices.reserve(categories.size());
  for (const db::CategoryRecord& category : categories) {
    std::string label = own_label(category);
    if (category.parent_id) {
      const auto parent = listed.find(*category.parent_id);
      // A parent outside the list is left out of the label. One level is shown: the parent's own
      // parent is not followed.
      if (parent != listed.end())
        label += "  \u27F6  " + own_label(*parent->second);
    }
    choices.push_back({std::move(label), category.name});
  }
  return choices;
}

}  // namespace kelvo::app::view_services

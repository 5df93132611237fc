#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/category.hpp"

// The rules of the transaction and transfer editors that need no widget: an
// amount moved across currencies at a rate, a rate found from two amounts,
// the tag limit of a transaction and the labels of the category choice.
// Amounts are exact; a rate is a double that stands for its shortest decimal
// text, kept to six decimals.
namespace kelvo::app::view_services {

// Decimals a rate keeps in the editors.
inline constexpr int RATE_DECIMALS = 6;
// The tag limit when the setting is empty or not a whole number.
inline constexpr std::int64_t DEFAULT_MAX_TAGS = 10;

// An amount read from a field's value: its shortest decimal text, rounded
// half-up to cents.
core::Money amount_from_field(double value);

// `amount` times `rate`, rounded half-up to cents.
core::Money convert_amount(core::Money amount, double rate);

// `rate` rounded half-up to six decimals (the nearest double to that
// decimal); a rate that is not finite comes back unchanged.
double round_rate(double rate);

// `destination` divided by `source`, rounded half-up to six decimals;
// nothing when `source` is not above zero.
std::optional<double> rate_between(core::Money source, core::Money destination);

// The amount that `rate` turns into `converted`: `converted` divided by
// `rate`, rounded half-up to cents; nothing when the rate is not above zero
// or not finite.
std::optional<core::Money> amount_before_conversion(core::Money converted, double rate);

// The `max_tags_per_transaction` setting read as a whole number; the default
// when it is missing, blank or not a whole number.
std::int64_t max_tags_limit(const std::optional<std::string>& setting);

// One entry of the category choice: what it shows and the name it stands for.
struct CategoryChoice {
  std::string label;
  std::string name;

  friend bool operator==(const CategoryChoice&, const CategoryChoice&) = default;
};

// The entries for `categories`, in their order. A label is the icon and the
// name joined by a blank and trimmed; when the category's parent is one of
// `categories`, "  ⟶  " and the parent's own icon-and-name follow. The name
// is always the category's own.
std::vector<CategoryChoice> category_choices(const std::vector<db::CategoryRecord>& categories);

}  // namespace kelvo::app::view_services

/*
 * Looks up keys in JSON records and turns the values found into plain C++ types. One lookup throws
 * on a missing key, while the lenient one answers with a shared null that the optional converters
 * read as nothing. Integer, text and money conversions go through `to_value`, and failed number
 * conversions raise a ValueError that shows the offending value.
 */
#include "kelvo/app/view_services/record_fields.hpp"

#include <cmath>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::app::view_services::fields {

namespace {

// A single static null outlives the calls, so `get` can return a reference even when the record
// holds nothing to refer to.
const Json& null_json() {
  static const Json null_value;
  return null_value;
}

std::string display(const Json& value) {
  const core::Value v = value.is_primitive() ? to_value(value) : core::Value(value.dump());
  return core::repr(v);
}

}  // namespace

bool has(const Json& record, std::string_view key) {
  return record.is_object() && record.contains(key);
}

const Json& require(const Json& record, std::string_view key) {
  if (!has(record, key))
    throw KeyError(core::repr(key));
  return record.at(std::string(key));
}

void require_all(const Json& record, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    require(record, key);
}

const Json& get(const Json& record, std::string_view key) {
  if (!record.is_object())
    return null_json();
  // A key stored with null and a missing key look the same to the caller; use `has` or `require`
  // where the difference matters.
  const auto it = record.find(key);
  return it == record.end() ? null_json() : *it;
}

core::Value to_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return {};
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    // Values above INT64_MAX do not fit the signed type and become a double, which may round them:
    // 2^63 gives 9223372036854775808.0, while 5 stays the integer 5.
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    default:
      throw TypeError("Expected a single value, got " + value.dump());
  }
}

std::int64_t to_int(const Json& value) {
  // Lists and records must be kept away from `to_value`, which would throw a TypeError instead of
  // the ValueError below.
  if (value.is_primitive() && !value.is_null()) {
    if (const std::optional<std::int64_t> parsed = core::to_int(to_value(value)))
      return *parsed;
  }
  throw ValueError("invalid literal for int() with base 10: " + display(value));
}

std::optional<std::int64_t> to_optional_int(const Json& value) {
  if (value.is_null())
    return std::nullopt;
  return to_int(value);
}

double to_float(const Json& value) {
  // Booleans need their own branch because the JSON library does not count them as numbers.
  if (value.is_boolean())
    return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number())
    return value.get<double>();
  if (value.is_string()) {
    if (const std::optional<double> parsed = core::parse_float(value.get<std::string>()))
      return *parsed;
  }
  throw ValueError("could not convert string to float: " + display(value));
}

std::optional<double> to_optional_float(const Json& value) {
  if (value.is_null())
    return std::nullopt;
  return to_float(value);
}

std::string to_text(const Json& value) {
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_primitive())
    return to_value(value).to_text();
  return value.dump();
}

std::optional<std::string> to_optional_text(const Json& value) {
  if (value.is_null())
    return std::nullopt;
  return to_text(value);
}

core::MoneyLike to_money(const Json& value) {
  return core::MoneyLike(to_value(value));
}

std::vector<std::int64_t> to_id_list(const Json& value) {
  std::vector<std::int64_t> ids;
  if (value.is_null())
    return ids;
  if (!value.is_array())
    throw TypeError("Expected a list of ids, got " + value.dump());
  ids.reserve(value.size());
  // Order and duplicates are kept; one unreadable element throws and no partial list is returned.
  for (const Json& item : value)
    ids.push_back(to_int(item));
  return ids;
}

OperationFeedback selecting(std::int64_t id, Json payload) {
  return OperationFeedback{.selected_id = id, .payload = std::move(payload)};
}

}  // namespace kelvo::app::view_services::fields

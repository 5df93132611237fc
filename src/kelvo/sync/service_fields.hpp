#pragma once

// Reading request fields for the sync service: truth values, members, whole
// numbers and settings with a fallback. Shared by the read and push routes.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/sync/json.hpp"

namespace kelvo::sync::detail {

inline std::string sync_time(std::chrono::system_clock::time_point at) {
  return core::normalize_utc_iso(at);
}

// Nothing, null, false, 0 and "" are false; lists and records by their size.
inline bool json_truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    default:
      return !value.empty();
  }
}

// A member of an object; nothing when absent or when `object` is no object.
inline const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

[[noreturn]] inline void not_a_whole_number(const Json& value) {
  throw ValueError("invalid literal for int() with base 10: " + core::repr(core::text_form(value)));
}

// A whole number of a request: missing, null, false and 0 are 0; whole
// numbers, also written as text, are taken as they are. Another text or a
// fraction is a ValueError; a list or a record a TypeError.
inline std::int64_t whole_number(const Json* value) {
  if (value == nullptr || !json_truthy(*value))
    return 0;
  switch (value->type()) {
    case Json::value_t::boolean:
      return 1;
    case Json::value_t::number_integer:
      return value->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto n = value->get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw OverflowError("Python int too large to convert to SQLite INTEGER");
      return static_cast<std::int64_t>(n);
    }
    case Json::value_t::number_float: {
      const double d = value->get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e18)
        not_a_whole_number(*value);
      return static_cast<std::int64_t>(d);
    }
    case Json::value_t::string:
      if (const auto n = core::parse_int(value->get_ref<const std::string&>()))
        return *n;
      not_a_whole_number(*value);
    default:
      throw TypeError(fmt::format("int() argument must be a string or a number, not {}",
                                  value->is_array() ? "'list'" : "'dict'"));
  }
}

template <class Records>
Json json_list(const Records& records) {
  Json out = Json::array();
  for (const auto& record : records)
    out.push_back(record.to_json());
  return out;
}

}  // namespace kelvo::sync::detail

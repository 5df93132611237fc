#include "kelvo/core/json_text.hpp"

#include <cstdint>
#include <limits>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

core::MoneyLike money_like(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return core::MoneyLike(std::nullopt);
    case Json::value_t::boolean:
      return core::MoneyLike(value.get<bool>());
    case Json::value_t::number_integer:
      return core::MoneyLike(static_cast<long long>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return core::MoneyLike(static_cast<long long>(u));
      }
      return core::MoneyLike(std::to_string(u));
    }
    case Json::value_t::number_float:
      return core::MoneyLike(value.get<double>());
    case Json::value_t::string:
      return core::MoneyLike(value.get_ref<const std::string&>());
    default:
      throw ValueError("Invalid money value: " + display_form(value));
  }
}

}  // namespace

std::string display_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "None";
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return core::repr_double(value.get<double>());
    case Json::value_t::string:
      return core::repr(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const Json& item : value) {
        if (!first)
          out += ", ";
        first = false;
        out += display_form(item);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first)
          out += ", ";
        first = false;
        out += core::repr(key) + ": " + display_form(item);
      }
      return out + "}";
    }
    default:
      return "None";
  }
}

std::string text_form(const Json& value) {
  if (value.is_string())
    return value.get<std::string>();
  return display_form(value);
}

core::Money money_from_json(const Json& value) {
  return core::money_to_decimal(money_like(value));
}

std::optional<core::Money> money_from_json(const Json& value, core::AllowNone) {
  return core::money_to_decimal(money_like(value), core::allow_none);
}

Json money_to_json(core::Money amount) {
  return amount.to_string();
}

Json money_to_json(const std::optional<core::Money>& amount) {
  if (!amount)
    return nullptr;
  return money_to_json(*amount);
}

}  // namespace kelvo::core

/*
 * Turns loose JSON values into message text and into exact money, and money back into JSON.
 * Reading money first maps the JSON type onto a MoneyLike, then leaves parsing, rounding and range
 * errors to money_to_decimal. Writing gives a decimal string or null, which the reading side
 * accepts again. Display text is built recursively, and the refusal of lists and records uses it
 * too.
 */
#include "kelvo/core/json_text.hpp"

#include <cstdint>
#include <limits>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

MoneyLike money_like(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return MoneyLike(std::nullopt);
    case Json::value_t::boolean:
      return MoneyLike(value.get<bool>());
    case Json::value_t::number_integer:
      return MoneyLike(static_cast<long long>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Up to 9223372036854775807 the number fits a signed 64-bit integer. From
      // 9223372036854775808 on, the cast would turn it negative, so its digits go on as text and
      // are still read exactly.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return MoneyLike(static_cast<long long>(u));
      }
      return MoneyLike(std::to_string(u));
    }
    case Json::value_t::number_float:
      return MoneyLike(value.get<double>());
    case Json::value_t::string:
      return MoneyLike(value.get_ref<const std::string&>());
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
      return repr_double(value.get<double>());
    case Json::value_t::string:
      // Strings are quoted here, at every depth, while text_form leaves a bare string unquoted:
      // "a" stays a, but ["a"] becomes ['a'].
      return repr(value.get_ref<const std::string&>());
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
        out += repr(key) + ": " + display_form(item);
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

Money money_from_json(const Json& value) {
  return money_to_decimal(money_like(value));
}

std::optional<Money> money_from_json(const Json& value, AllowNone) {
  return money_to_decimal(money_like(value), allow_none);
}

Json money_to_json(Money amount) {
  return amount.to_string();
}

Json money_to_json(const std::optional<Money>& amount) {
  // Nothing becomes JSON null, not "0.00". Only the AllowNone form of money_from_json reads that
  // null back as nothing; the plain form gives 0.00.
  if (!amount)
    return nullptr;
  return money_to_json(*amount);
}

}  // namespace kelvo::core

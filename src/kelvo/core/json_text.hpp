#pragma once

#include <optional>
#include <string>

#include "kelvo/core/json.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::core {

// How a loose value shows in messages: texts in single quotes, numbers as
// written (1.0 keeps its fraction), true/false as True/False, null as None,
// lists as ['a', 1] and records as {'k': 'v'}.
std::string display_form(const Json& value);

// A value's text form: a text as it is, anything else in display form.
std::string text_form(const Json& value);

// money_to_decimal over a loose value; lists and records are not money.
// Raises the same ValueError messages as the money conversion.
Money money_from_json(const Json& value);
std::optional<Money> money_from_json(const Json& value, AllowNone);

// Money inside an action record: the exact amount as a decimal text
// ("12.35"), so no digit is lost; read it back with money_from_json.
Json money_to_json(Money amount);
Json money_to_json(const std::optional<Money>& amount);

}  // namespace kelvo::core

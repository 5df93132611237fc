#pragma once

#include <optional>
#include <string_view>

#include "kelvo/core/number_format.hpp"

namespace kelvo::finance {

// What a budget cell holds, from what the user typed: a plain number in the
// user's separators ("1.234,56"), or a small arithmetic formula after "="
// ("=(10+5)*2/3") with + - * /, unary signs and parentheses. Gives a finite
// amount of 0 or more; every refusal is a ValueError whose English message
// the interface shows unchanged. An absent number format means "," and ".".
double process_budget_value(std::string_view value,
                            const std::optional<core::NumberFormatConfig>& number_format = {});
// A number only goes through the final test (finite, not negative).
double process_budget_value(double value,
                            const std::optional<core::NumberFormatConfig>& number_format = {});

}  // namespace kelvo::finance

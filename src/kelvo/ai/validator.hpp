#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/json_text.hpp"

namespace kelvo::ai {

struct ValidationResult {
  bool valid = false;
  // The normalised action record when valid.
  std::optional<Json> action;
  // The English reason when refused (for the log; users see the help text).
  std::optional<std::string> error;
};

// Checks an engine's output against the action contract and returns a
// normalised copy: every key present and in order, the alias mapped, money as
// exact two-place amounts, dates as YYYY-MM-DD, fields that do not belong to
// the action set to null. `default_base_currency` stands in for a null
// `base_currency`. Refusals are results, never exceptions; the input is not
// changed.
ValidationResult validate(const Json& raw, std::string_view default_base_currency = "USD");

}  // namespace kelvo::ai

#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/value.hpp"

// Reading the keyed records the dialogs hand to the view services. Missing
// keys are lookup errors; values that cannot be read as asked are value
// errors.
namespace kelvo::app::view_services::fields {

// KeyError with the key in display form when `record` lacks it.
const Json& require(const Json& record, std::string_view key);
// Throws for the first of `keys` the record lacks; nothing is read.
void require_all(const Json& record, std::initializer_list<std::string_view> keys);
// The value under `key`, or null when the key is missing.
const Json& get(const Json& record, std::string_view key);
bool has(const Json& record, std::string_view key);

// A scalar as a loose value; TypeError for a list or a record.
core::Value to_value(const Json& value);
std::int64_t to_int(const Json& value);
std::optional<std::int64_t> to_optional_int(const Json& value);
double to_float(const Json& value);
std::optional<double> to_optional_float(const Json& value);
// The value's text ("" for null).
std::string to_text(const Json& value);
// Nothing for null, else the value's text.
std::optional<std::string> to_optional_text(const Json& value);
core::MoneyLike to_money(const Json& value);
// Null is the empty list.
std::vector<std::int64_t> to_id_list(const Json& value);

// Feedback that selects `id` again.
OperationFeedback selecting(std::int64_t id, Json payload = Json::object());

}  // namespace kelvo::app::view_services::fields

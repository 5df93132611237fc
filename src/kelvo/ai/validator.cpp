/*
 * Runs one JSON record through a fixed chain of checks and, if all of them pass, builds a fresh
 * record from the values read on the way. The first failed check ends the run, so a refusal names
 * one problem, except that missing keys are listed together. Shape and action come first because
 * the action decides which later groups run: the money checks, the period and filter checks, or
 * neither. Output values start as null and are filled in only by the group that applies. The small
 * readers above validate() report trouble through their return values, and validate() turns that
 * into a refusal.
 */
#include "kelvo/ai/validator.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

ValidationResult refuse(std::string message) {
  return ValidationResult{.valid = false, .action = std::nullopt, .error = std::move(message)};
}

// An absent key and an explicit null look the same to callers, as both give a null value. The
// shared null is static so that the returned reference outlives the call. Otherwise the reference
// points into `record`, which must stay alive while it is used.
const Json& field(const Json& record, std::string_view key) {
  static const Json null_value;
  const auto it = record.find(key);
  return it == record.end() ? null_value : *it;
}

// Null is kept apart here so that it stays JSON null and does not become a piece of text.
Json text_or_null(const Json& value) {
  if (value.is_null())
    return nullptr;
  return core::text_form(value);
}

// The exchange rate as a double, or the refusal message.
struct RateReading {
  // Empty exactly when `error` holds a message.
  std::optional<double> rate;
  std::string error;
};

// Accepts more than JSON numbers: the string "1.5" reads as 1.5 and true as 1.0. False reads as
// 0.0, which validate() then refuses as not positive. Range and finiteness are left to the caller.
RateReading read_rate(const Json& value) {
  if (value.is_boolean())
    return {value.get<bool>() ? 1.0 : 0.0, {}};
  if (value.is_number())
    return {value.get<double>(), {}};
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (std::optional<double> parsed = core::parse_float(text))
      return {parsed, {}};
    return {std::nullopt, "could not convert string to float: " + core::repr(text)};
  }
  return {std::nullopt, "'exchange_rate' and 'converted_amount' must be numeric."};
}

struct DateCheck {
  Json value;  // the date as YYYY-MM-DD text, or null
  bool ok = true;
};

// Null counts as a good date, since open periods are allowed. Other values are turned to text,
// parsed and written out again in one form, and validate() relies on that form when it compares
// the two ends as strings.
DateCheck read_date(const Json& value) {
  if (value.is_null())
    return {nullptr, true};
  const std::optional<std::chrono::year_month_day> date =
      core::parse_iso8601_date(core::text_form(value));
  if (!date)
    return {nullptr, false};
  return {core::format_iso_date(*date), true};
}

}  // namespace

ValidationResult validate(const Json& raw, std::string_view default_base_currency) {
  // 1-2: shape.
  if (!raw.is_object())
    return refuse("Output is not a JSON object.");
  // The code below reads top-level fields with at(), which throws on an absent key. A field read
  // that way has to be listed in REQUIRED_KEYS, or a bad record would end in an exception instead
  // of a refusal.
  std::vector<std::string> missing;
  for (const std::string_view key : REQUIRED_KEYS) {
    if (!raw.contains(key))
      missing.emplace_back(key);
  }
  if (!missing.empty()) {
    // Sorting keeps the message independent of the order in REQUIRED_KEYS.
    std::sort(missing.begin(), missing.end());
    std::string message = "Missing required keys: ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0)
        message += ", ";
      message += missing[i];
    }
    return refuse(message);
  }

  // 3-4: the action.
  const Json& raw_action = raw.at("action");
  // Must come before the alias lookup, because get_ref throws when the value is not a string.
  if (!raw_action.is_null() && !raw_action.is_string()) {
    return refuse("'action' must be a string or null.");
  }
  const Json action_json =
      raw_action.is_null()
          ? Json(nullptr)
          : Json(std::string(resolve_action_alias(raw_action.get_ref<const std::string&>())));
  // A null action gets past the type check above and is refused here. The action names in the
  // message are written out by hand, so a change to VALID_ACTIONS needs the same change in this
  // text.
  if (!action_json.is_string() || !contains(VALID_ACTIONS, action_json.get<std::string>())) {
    return refuse("Invalid action " + core::display_form(action_json) +
                  ". Must be one of: add_expense, add_income, data_analysis, none, report");
  }
  const std::string action = action_json.get<std::string>();
  // These two flags choose the groups of checks. Fields of a group that is not chosen are not
  // examined: a report with a malformed amount is accepted and its amount comes out as null.
  const bool records_money = contains(AMOUNT_REQUIRED_ACTIONS, action);
  const bool reads_ledger = action == "report" || action == "data_analysis";

  Json amount_out = nullptr;
  Json rate_out = nullptr;
  Json converted_out = nullptr;
  if (records_money) {
    // 5-7: the amount.
    const Json& raw_amount = raw.at("amount");
    if (raw_amount.is_null()) {
      return refuse("Action '" + action + "' requires a non-null 'amount'.");
    }
    core::Money amount;
    try {
      amount = core::money_from_json(raw_amount);
    } catch (const Error&) {
      return refuse("'amount' must be numeric, got " + core::display_form(raw_amount) + ".");
    }
    // Tested on the converted Money, so this is the same value that is multiplied and written out
    // below.
    if (amount <= core::MONEY_ZERO) {
      return refuse("'amount' must be positive, got " + amount.to_string() + ".");
    }

    // 8-12: the conversion.
    const Json& raw_rate = raw.at("exchange_rate");
    const Json& raw_converted = raw.at("converted_amount");
    // Both nulls are ruled out before either value is parsed, so a missing converted amount is
    // reported ahead of an unreadable rate.
    if (raw_rate.is_null())
      return refuse("Action '" + action + "' requires 'exchange_rate'.");
    if (raw_converted.is_null()) {
      return refuse("Action '" + action + "' requires 'converted_amount'.");
    }
    const RateReading reading = read_rate(raw_rate);
    if (!reading.rate)
      return refuse(reading.error);
    const double rate = *reading.rate;
    core::Money converted;
    try {
      converted = core::money_from_json(raw_converted);
    } catch (const Error&) {
      return refuse("'converted_amount' must be numeric, got " + core::display_form(raw_converted) +
                    ".");
    }
    // Written so that not-a-number passes, as it does not compare <= 0.
    if (rate <= 0)
      return refuse("'exchange_rate' must be positive.");
    // An infinite or not-a-number rate has no product to compare with; it is
    // refused here rather than failing the whole check.
    if (!std::isfinite(rate))
      return refuse("'exchange_rate' must be a finite number.");
    core::Money expected;
    try {
      // The product is worked out in Money, so it can be compared exactly. An amount of 10.00 at a
      // rate of 1.5 gives 15.00.
      expected = core::multiply_money(amount, rate);
    } catch (const Error& e) {
      return refuse("'amount' * 'exchange_rate' cannot be computed: " + e.message());
    }
    // There is no tolerance: with 15.00 expected, 15.01 is refused.
    if (converted != expected) {
      return refuse(
          "'converted_amount' must equal amount * exchange_rate rounded to 2 decimals (expected " +
          expected.to_string() + ").");
    }
    amount_out = core::money_to_json(amount);
    // Stored as the parsed double, so a rate that arrived as the string "1.5" leaves as a number.
    rate_out = rate;
    converted_out = core::money_to_json(converted);
  }

  Json report_type_out = nullptr;
  Json period_out = nullptr;
  Json filters_out = nullptr;
  if (reads_ledger) {
    // 13: the report type.
    const Json& report_type = raw.at("report_type");
    // Only "report" needs a known report type. For "data_analysis" whatever was given is passed on
    // as text, or as null.
    if (action == "report" &&
        !(report_type.is_string() &&
          contains(REPORT_TYPES, report_type.get_ref<const std::string&>()))) {
      return refuse("'report_type' must be one of: balance, cashflow, expenses, incomes, summary.");
    }

    // 14-18: the period.
    const Json& period = raw.at("period");
    if (!period.is_object())
      return refuse("'period' must be an object for report/analysis actions.");
    const Json& preset = field(period, "preset");
    if (!(preset.is_string() && contains(PERIOD_PRESETS, preset.get_ref<const std::string&>()))) {
      return refuse(
          "'period.preset' must be one of: all_time, custom, last_2_months, last_3_months, "
          "last_6_months, last_month, last_week, this_month, this_year.");
    }
    const Json& raw_from = field(period, "from");
    const Json& raw_to = field(period, "to");
    // Other presets may leave either end null. Ends that are given are still parsed below, so an
    // unreadable `from` is refused even with last_month. The order check needs both ends, and
    // equal dates pass as a one-day period.
    if (preset == "custom" && (raw_from.is_null() || raw_to.is_null())) {
      return refuse("'period.from' and 'period.to' are required when preset is 'custom'.");
    }
    const DateCheck from = read_date(raw_from);
    if (!from.ok)
      return refuse("'period.from' must be a valid ISO date YYYY-MM-DD.");
    const DateCheck to = read_date(raw_to);
    if (!to.ok)
      return refuse("'period.to' must be a valid ISO date YYYY-MM-DD.");
    // YYYY-MM-DD texts order like the dates they write.
    if (from.value.is_string() && to.value.is_string() &&
        from.value.get<std::string>() > to.value.get<std::string>()) {
      return refuse("'period.from' must be <= 'period.to'.");
    }

    // 19-20: the filters.
    const Json& filters = raw.at("filters");
    if (!filters.is_null() && !filters.is_object()) {
      return refuse("'filters' must be an object or null.");
    }
    if (filters.is_object()) {
      // An absent or null limit stays empty and is written out as such, while an unreadable one
      // throws and its own message becomes the refusal.
      std::optional<core::Money> min_amount;
      std::optional<core::Money> max_amount;
      try {
        min_amount = core::money_from_json(field(filters, "min_amount"), core::allow_none);
        max_amount = core::money_from_json(field(filters, "max_amount"), core::allow_none);
      } catch (const Error& e) {
        return refuse(e.message());
      }
      // Built key by key, so unknown filter keys are dropped and absent ones appear as null.
      // Categories, accounts and text are carried over as they came. When `filters` itself is null
      // this block is skipped and the output stays null.
      filters_out = Json::object();
      filters_out["categories"] = field(filters, "categories");
      filters_out["accounts"] = field(filters, "accounts");
      filters_out["min_amount"] = core::money_to_json(min_amount);
      filters_out["max_amount"] = core::money_to_json(max_amount);
      filters_out["text"] = field(filters, "text");
    }

    report_type_out = text_or_null(report_type);
    period_out = Json::object();
    period_out["preset"] = preset;
    period_out["from"] = from.value;
    period_out["to"] = to.value;
  }

  // The caller's default is trimmed and upper-cased, so " usd " becomes "USD".
  const Json& raw_currency = raw.at("base_currency");
  const std::string base_currency = raw_currency.is_null()
                                        ? core::upper(core::strip(default_base_currency))
                                        : core::upper(core::text_form(raw_currency));

  // The header promises the keys in order, so keep the sequence of these assignments. Description,
  // category, account and message are kept for every action, unlike the money and period fields.
  Json record = Json::object();
  record["action"] = action;
  record["amount"] = amount_out;
  record["description"] = text_or_null(raw.at("description"));
  record["category"] = text_or_null(raw.at("category"));
  record["account"] = text_or_null(raw.at("account"));
  record["base_currency"] = base_currency;
  record["exchange_rate"] = rate_out;
  record["converted_amount"] = converted_out;
  record["report_type"] = report_type_out;
  record["period"] = period_out;
  record["filters"] = filters_out;
  record["message"] = text_or_null(raw.at("message"));
  return ValidationResult{.valid = true, .action = std::move(record), .error = std::nullopt};
}

}  // namespace kelvo::ai

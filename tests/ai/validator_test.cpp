/*
 * Pins down what validate makes of a raw JSON record: the exact error text when it refuses one,
 * and the normalised record when it accepts. The helpers start from a record whose required keys
 * are all null, so each case states just the fields it is about. Refusals run through one table,
 * while accepted records are checked field by field or by their dumped text, where key order and
 * number format count too.
 */
#include "kelvo/ai/validator.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kelvo/ai/schema_contract.hpp"

namespace kelvo::ai {
namespace {

// A record with every key null, then the given fields.
Json nulled_record(const Json& fields) {
  // The nulls go in first so that the required keys keep their order; a given field then replaces
  // its null in place, and a key outside REQUIRED_KEYS is appended.
  Json r = Json::object();
  for (const std::string_view key : REQUIRED_KEYS)
    r[std::string(key)] = nullptr;
  for (const auto& [key, value] : fields.items())
    r[key] = value;
  return r;
}

// Takes the three figures as Json rather than numbers, so a case can pass text, a flag, a list or
// null for any of them.
Json expense(const Json& amount, const Json& rate, const Json& converted) {
  return nulled_record({{"action", "add_expense"},
                        {"amount", amount},
                        {"exchange_rate", rate},
                        {"converted_amount", converted}});
}

// Extra fields are applied last, so they can add filters or override what the helper set.
Json report(const Json& period, const Json& extra = Json::object()) {
  Json r = nulled_record({{"action", "report"}, {"report_type", "summary"}, {"period", period}});
  for (const auto& [key, value] : extra.items())
    r[key] = value;
  return r;
}

// One refused input with the whole error text expected for it; the name only labels a failure.
struct Refusal {
  const char* name;
  Json raw;
  std::string message;
};

TEST(Validate, Refusals) {
  // Erasing the keys makes them absent, which is refused, whereas a key that is present but null
  // passes this check.
  const Json no_filters_message = [] {
    Json r = nulled_record({{"action", "none"}});
    r.erase("filters");
    r.erase("message");
    return r;
  }();
  // Each row breaks one rule and leaves the fields around it acceptable, so the message shows
  // which check fired. Messages write null as None, true as True and text in single quotes.
  // Amounts are rounded to cents before the sign check: 0.004 becomes 0.00 and is refused as not
  // positive. The converted amount is compared after rounding: 12.345 at rate 1.0 gives 12.35, so
  // 12.34 is refused. In the out-of-range row the value quoted is the amount itself, 1e20, not the
  // product.
  const Refusal cases[] = {
      {"not an object", Json::array({1}), "Output is not a JSON object."},
      {"missing keys, sorted", no_filters_message, "Missing required keys: filters, message"},
      {"action type", nulled_record({{"action", 5}}), "'action' must be a string or null."},
      {"null action", nulled_record({}),
       "Invalid action None. Must be one of: add_expense, add_income, data_analysis, none, report"},
      {"unknown action", nulled_record({{"action", "spend"}}),
       "Invalid action 'spend'. Must be one of: add_expense, add_income, data_analysis, none, "
       "report"},
      {"null amount", expense(nullptr, 1.0, 10),
       "Action 'add_expense' requires a non-null 'amount'."},
      {"text amount", expense("abc", 1.0, 10), "'amount' must be numeric, got 'abc'."},
      {"flag amount", expense(true, 1.0, 10), "'amount' must be numeric, got True."},
      {"list amount", expense(Json::array({1, "a"}), 1.0, 10),
       "'amount' must be numeric, got [1, 'a']."},
      {"zero income",
       nulled_record({{"action", "add_income"},
                      {"amount", 0},
                      {"exchange_rate", 1.0},
                      {"converted_amount", 0}}),
       "'amount' must be positive, got 0.00."},
      {"blank amount", expense("   ", 1.0, 10), "'amount' must be positive, got 0.00."},
      {"rounds to zero", expense(0.004, 1.0, 0), "'amount' must be positive, got 0.00."},
      {"negative", expense("-5", 1.0, -5), "'amount' must be positive, got -5.00."},
      {"null rate", expense(10, nullptr, 10), "Action 'add_expense' requires 'exchange_rate'."},
      {"null converted", expense(10, 1.0, nullptr),
       "Action 'add_expense' requires 'converted_amount'."},
      {"list rate", expense(10, Json::array(), 10),
       "'exchange_rate' and 'converted_amount' must be numeric."},
      {"text rate", expense(10, "one", 10), "could not convert string to float: 'one'"},
      {"bad converted", expense(10, 1.0, "x"), "'converted_amount' must be numeric, got 'x'."},
      {"zero rate", expense(10, 0, 0), "'exchange_rate' must be positive."},
      {"negative text rate", expense(10, "-1.5", 10), "'exchange_rate' must be positive."},
      {"infinite rate", expense(10, "inf", 10), "'exchange_rate' must be a finite number."},
      {"nan rate", expense(10, std::numeric_limits<double>::quiet_NaN(), 10),
       "'exchange_rate' must be a finite number."},
      {"wrong product", expense("12.345", 1.0, 12.34),
       "'converted_amount' must equal amount * exchange_rate rounded to 2 decimals (expected "
       "12.35)."},
      {"product out of range", expense(1e20, 1e10, 1),
       "'amount' * 'exchange_rate' cannot be computed: Money value exceeds the supported decimal "
       "precision: 100000000000000000000.00"},
      {"report type", nulled_record({{"action", "report"}, {"report_type", "weekly"}}),
       "'report_type' must be one of: balance, cashflow, expenses, incomes, summary."},
      {"period type", report("this_month"),
       "'period' must be an object for report/analysis actions."},
      {"preset", report({{"preset", "yesterday"}}),
       "'period.preset' must be one of: all_time, custom, last_2_months, last_3_months, "
       "last_6_months, last_month, last_week, this_month, this_year."},
      {"missing preset", report(Json::object()),
       "'period.preset' must be one of: all_time, custom, last_2_months, last_3_months, "
       "last_6_months, last_month, last_week, this_month, this_year."},
      {"custom without to", report({{"preset", "custom"}, {"from", "2024-01-01"}}),
       "'period.from' and 'period.to' are required when preset is 'custom'."},
      {"impossible from", report({{"preset", "this_month"}, {"from", "2024-02-30"}}),
       "'period.from' must be a valid ISO date YYYY-MM-DD."},
      {"bad to", report({{"preset", "all_time"}, {"to", "2024-1-05"}}),
       "'period.to' must be a valid ISO date YYYY-MM-DD."},
      {"reversed", report({{"preset", "custom"}, {"from", "2024-03-01"}, {"to", "2024-01-31"}}),
       "'period.from' must be <= 'period.to'."},
      {"filters type", report({{"preset", "all_time"}}, {{"filters", "food"}}),
       "'filters' must be an object or null."},
      {"filter amount", report({{"preset", "all_time"}}, {{"filters", {{"min_amount", "abc"}}}}),
       "Invalid money value: 'abc'"},
      {"filter nan", report({{"preset", "all_time"}}, {{"filters", {{"max_amount", "NaN"}}}}),
       "Money value must be finite, got 'NaN'"},
  };
  for (const Refusal& c : cases) {
    const ValidationResult result = validate(c.raw);
    EXPECT_FALSE(result.valid) << c.name;
    // A refusal carries no action, so a caller has no half-checked record to act on.
    EXPECT_FALSE(result.action.has_value()) << c.name;
    // The fallback text makes a missing error show up as a plain mismatch instead of an exception.
    EXPECT_EQ(result.error.value_or("<none>"), c.message) << c.name;
  }
}

TEST(Validate, RecordingIsNormalised) {
  // The amount has three decimals on purpose: it is rounded to 12.35 and then agrees with the
  // converted amount.
  Json raw = expense("12.345", 1.0, 12.35);
  // From here each line plants something to be normalised: a number where text belongs, a
  // lower-case currency, report fields that a recording doesn't use, and an unknown key.
  raw["description"] = 42;
  raw["category"] = " Food ";
  raw["base_currency"] = "eur ";
  raw["report_type"] = "summary";
  raw["period"] = {{"preset", "this_month"}};
  raw["filters"] = {{"text", "x"}};
  raw["extra"] = "dropped";
  const Json before = raw;

  const ValidationResult result = validate(raw);
  // ASSERT ends the test here on a refusal, because the lines below dereference result.action.
  ASSERT_TRUE(result.valid) << result.error.value_or("");
  EXPECT_FALSE(result.error.has_value());
  // Amounts come out as text with two decimals and the rate as a number. Spaces around the
  // category survive, and the currency is put in upper case but keeps its trailing space.
  const Json expected = Json::parse(R"({"action": "add_expense", "amount": "12.35",
      "description": "42", "category": " Food ", "account": null, "base_currency": "EUR ",
      "exchange_rate": 1.0, "converted_amount": "12.35", "report_type": null, "period": null,
      "filters": null, "message": null})");
  EXPECT_EQ(result.action->dump(), expected.dump());
  // The normalised text must also read back as the same money value, not just look right.
  EXPECT_EQ(core::money_from_json(result.action->at("amount")), core::money_to_decimal("12.35"));
  EXPECT_EQ(raw, before);  // the input is not changed
}

// The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
// 2.67. Working from the decimal text gives 2.68, which is what the case near the end expects.
TEST(Validate, ConversionUsesTheRateAsWritten) {
  const ValidationResult tenth = validate(nulled_record({{"action", "add_income"},
                                                         {"amount", 100},
                                                         {"exchange_rate", 0.1},
                                                         {"converted_amount", 10}}));
  ASSERT_TRUE(tenth.valid) << tenth.error.value_or("");
  EXPECT_EQ(tenth.action->at("exchange_rate"), 0.1);
  EXPECT_EQ(tenth.action->at("converted_amount"), "10.00");

  // A rate may arrive as text with spaces around it: 20 x 36.5 = 730.00 matches, and the rate is
  // stored as the number 36.5.
  const ValidationResult text_rate = validate(expense("20", " 36.5 ", "730.00"));
  ASSERT_TRUE(text_rate.valid) << text_rate.error.value_or("");
  EXPECT_EQ(text_rate.action->at("exchange_rate"), 36.5);

  // 2.675 read through its shortest text rounds up, not down.
  EXPECT_TRUE(validate(expense(1, 2.675, 2.68)).valid);
  // A flag rate reads as 1.0.
  EXPECT_TRUE(validate(expense(5, true, 5)).valid);
}

// Every field that "none" doesn't use is filled with a plausible value, so a null in the result
// shows that it was cleared and not just missing from the start.
TEST(Validate, OtherActionsDropRecordingAndReportFields) {
  const Json raw = nulled_record({{"action", "none"},
                                  {"amount", 5},
                                  {"exchange_rate", 1.0},
                                  {"converted_amount", 5},
                                  {"report_type", "summary"},
                                  {"period", {{"preset", "this_month"}}},
                                  {"filters", {{"text", "x"}}},
                                  {"message", "hola"}});
  // The record's own currency is null, so the second argument supplies it; unlike a currency in
  // the record, it comes out without its surrounding spaces.
  const ValidationResult result = validate(raw, " eur ");
  ASSERT_TRUE(result.valid);
  for (const char* key :
       {"amount", "exchange_rate", "converted_amount", "report_type", "period", "filters"}) {
    // Cleared fields stay in the record as null, and at() would throw if a key had been removed.
    EXPECT_TRUE(result.action->at(key).is_null()) << key;
  }
  EXPECT_EQ(result.action->at("message"), "hola");
  EXPECT_EQ(result.action->at("base_currency"), "EUR");
  // Keys in record order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.action->items())
    keys.push_back(key);
  // Compares sequences, so it fails on a missing key, an extra one or a changed order.
  EXPECT_EQ(keys, std::vector<std::string>(REQUIRED_KEYS.begin(), REQUIRED_KEYS.end()));
}

// Dates are accepted in several ISO forms, among them 20240201 and the week form 2024-W05, and
// optional parts that were left out are filled in.
TEST(Validate, ReportsAndAnalysis) {
  // The basic form of 1 February 2024 is accepted and rewritten.
  const ValidationResult basic = validate(report({{"preset", "this_month"}, {"from", "20240201"}}));
  ASSERT_TRUE(basic.valid) << basic.error.value_or("");
  // The missing "to" is added as null, so an accepted period has the same three keys here whatever
  // was given.
  EXPECT_EQ(basic.action->at("period").dump(),
            R"({"preset":"this_month","from":"2024-02-01","to":null})");
  EXPECT_TRUE(basic.action->at("filters").is_null());
  EXPECT_TRUE(basic.action->at("amount").is_null());

  // A date given as a number is read through its text.
  EXPECT_TRUE(
      validate(report({{"preset", "custom"}, {"from", 20240101}, {"to", "2024-W05"}})).valid);

  // Filters keep exactly five keys; amounts become money, blanks nothing.
  const ValidationResult filtered =
      validate(report({{"preset", "all_time"}}, {{"filters",
                                                  {{"text", "uber"},
                                                   {"min_amount", ""},
                                                   {"max_amount", 99.999},
                                                   {"categories", "food"},
                                                   {"other", 1}}}}));
  ASSERT_TRUE(filtered.valid) << filtered.error.value_or("");
  // The result has its own key order, whatever the input's: accounts is added as null, the blank
  // minimum becomes null, 99.999 rounds to 100.00, and the unknown key is dropped. A plain text
  // for categories is kept as it is.
  EXPECT_EQ(
      filtered.action->at("filters").dump(),
      R"({"categories":"food","accounts":null,"min_amount":null,"max_amount":"100.00","text":"uber"})");

  // The alias, and a report type that analysis does not check.
  const ValidationResult analysis = validate(nulled_record(
      {{"action", "data_analizis"}, {"report_type", 7}, {"period", {{"preset", "last_week"}}}}));
  ASSERT_TRUE(analysis.valid) << analysis.error.value_or("");
  EXPECT_EQ(analysis.action->at("action"), "data_analysis");
  // The number 7 isn't a known report type, yet analysis keeps it, turned into text.
  EXPECT_EQ(analysis.action->at("report_type"), "7");
  // Neither the record nor the call names a currency here, so the default applies.
  EXPECT_EQ(analysis.action->at("base_currency"), "USD");
}

}  // namespace
}  // namespace kelvo::ai

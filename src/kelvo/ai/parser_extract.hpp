#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/number_format.hpp"

namespace kelvo::ai {

// The first half of the rule-based parser: the pieces pulled out of a
// sentence by fixed patterns before its meaning is decided. Each function
// reads the text on its own and gives its piece or nothing. Text that is not
// valid UTF-8 is read with U+FFFD in place of the bad bytes.

// The parser's own category names (mapped to the user's categories when an
// action is carried out).
inline constexpr std::array<std::string_view, 16> PARSER_CATEGORIES = {
    "food",          "salary",   "rent",      "transport",    "utilities", "health",
    "entertainment", "clothing", "freelance", "education",    "insurance", "subscriptions",
    "gifts",         "savings",  "pets",      "personal_care"};

// The amount of a sentence as the rules read it.
struct AmountReading {
  // The amount; nothing when the text has no number that can be one.
  std::optional<double> value;
  // The number as it stands in the text ("2,50", "1.500"), digits in ASCII.
  std::string typed;
  // The digits run straight into an exponent ("1e15"): the number cannot be
  // read as typed, so `value` is nothing.
  bool exponent = false;
};

// The first number in the text that is not part of a date ("el 3 de marzo",
// "día 1", "on the 1st", "March 3"), digits of any script. A number grouped
// in thousands ("1.000,50", "1,234,567") is read whole; any other has at
// most one "." or "," group. A "k", "mil", "grand" or "grande" after it means
// thousands; "lucas" is left to apply_context_multiplier. With the user's
// separators a single separator is read as they say (see parse_numeric_token).
AmountReading read_amount(std::string_view text,
                          const std::optional<core::NumberFormatConfig>& format = std::nullopt);

// read_amount(text).value.
std::optional<double> extract_amount(std::string_view text);

// A number token with "." and "," in either role: "1.500,50" is 1500.5,
// "1,234" is 1234 (one comma before exactly three digits), "12,5" is 12.5.
// With the user's separators, a token holding one separator once is read
// their way where they decide it: their decimal separator is the decimal
// point ("12,500" is 12.5 under a decimal ","), their thousands separator
// before exactly three digits groups thousands ("1.500" is 1500 under a
// thousands "."). Any other token keeps the reading above. ValueError when
// the result is not a number.
double parse_numeric_token(std::string_view token,
                           const std::optional<core::NumberFormatConfig>& format = std::nullopt);

// The currency code the text names, or nothing (the caller's default then
// applies). `default_currency` is the user's default; nothing counts as
// "USD". Only with a USD default do "$", "dollars", "bucks" and the typical
// US phrasings mean USD.
std::optional<std::string> detect_currency(std::string_view text,
                                           const std::optional<std::string>& default_currency);

// The currency the text names outright: a code, a currency's name or sign,
// pesos (of a named country, else Mexican), or a money word ("lucas"). Words
// that only hint at a country ("cajero", "nafta", a typical phrase) give
// nothing, unlike detect_currency.
std::optional<std::string> named_currency(std::string_view text);

// "lucas" / "lukas" mean thousands: the amount times 1000 when the text has
// such a word and the sentence is income or the amount is below 10.
double apply_context_multiplier(double amount, std::string_view text, bool is_income);

// The parser category (one of PARSER_CATEGORIES) the first matching word
// family gives, or nothing.
std::optional<std::string> extract_category(std::string_view text);

// The account the text names after "from", "into", "in ... account",
// "en cuenta" or "cuenta", lower case: as a rule the first word after them.
std::optional<std::string> extract_account(std::string_view text);

// A category taken from the sentence's tail after "on", "for", "in", "en" or
// "de" when that tail is letters only: at most three words, lower case,
// joined by "_" ("spent 30 on coffee beans" gives "coffee_beans"). Nothing
// when the tail names an account ("my", "mi", "cuenta", "account").
std::optional<std::string> extract_freeform_category(std::string_view text);

}  // namespace kelvo::ai

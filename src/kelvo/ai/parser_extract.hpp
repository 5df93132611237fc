#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Why the amount of a sentence is not read.
enum class AmountRefusal {
  None,
  // The digits run straight into an exponent ("1e15").
  Exponent,
  // Not a number as written: not one in the book's separators ("12,50"
  // under a decimal "."), grouped wrongly ("1,5,0") or open to two
  // readings.
  Unreadable,
  // A minus sign in front ("-1.500"): an amount has no sign; the words say
  // whether money came in or went out.
  Negative,
};

// The amount of a sentence as the rules read it.
struct AmountReading {
  // The amount; nothing when the text has no number that can be one, or
  // when the number is refused.
  std::optional<double> value;
  // The number as it stands in the text ("2,50", "1.500", "-1.500"), digits
  // in ASCII.
  std::string typed;
  AmountRefusal refusal = AmountRefusal::None;
  // Where the number stands in the text read, in bytes (with a "k" or
  // "mil" after it).
  std::size_t start = 0;
  std::size_t end = 0;
};

// Where the next number of a sentence stands: digits of any script, with the
// separators between them ("." "," "_" "'", and a blank when the book's
// thousands or decimal separator is one), and a "." or "," (or the book's
// decimal separator) right in front when no letter or digit precedes it.
// Nothing when no digit follows `pos`.
struct NumberSpan {
  std::size_t start = 0;
  // Where its digits start: `start`, or one past a leading separator.
  std::size_t digits = 0;
  std::size_t end = 0;
};
std::optional<NumberSpan> find_number(std::string_view text, std::size_t pos,
                                      const std::optional<core::NumberFormatConfig>& format);

// One number of a sentence, as find_number delimits it (digits in ASCII),
// read strictly; nothing when it cannot be read as written.
// - With the book's separators: by core::read_typed_number ("1.500" is 1500
//   under thousands "." and "12.50" is no number there). A "." "," "_" or
//   "'" that is neither of the book's separators is never a decimal point;
//   the number is still read when that character groups thousands by the
//   same rule and the reading without settings (parse_numeric_token) gives
//   the same number: "1,500" is 1500 under thousands "_" and decimal ".",
//   while "1.500" under thousands " " and decimal "," is refused (read
//   without settings it is 1.5).
// - Without settings: the shapes parse_numeric_token was made for (digits
//   with one "." or "," group, or groups of exactly three digits with one
//   separator repeated and maybe a decimal part in the other), read by it;
//   a leading separator is a decimal one (".50" is 0.5). Anything else
//   ("1,5,0", "1.000.5", "1_500") is refused.
std::optional<core::TypedNumber> read_sentence_number(
    std::string_view token, const std::optional<core::NumberFormatConfig>& format);

// The first number in the text that is not part of a date ("el 3 de marzo",
// "día 1", "on the 1st", "March 3"), read by read_sentence_number. A "k",
// "mil", "grand" or "grande" after it means thousands; "lucas" is left to
// apply_context_multiplier. A number that is refused gives no value and the
// refusal: digits running into an exponent, a number that does not read as
// written, or a minus sign right in front (not a dash between words).
AmountReading read_amount(std::string_view text,
                          const std::optional<core::NumberFormatConfig>& format = std::nullopt);
// Every number of the text read_amount would read, in order, up to and with
// the first one refused.
std::vector<AmountReading> read_amounts(
    std::string_view text, const std::optional<core::NumberFormatConfig>& format = std::nullopt);

// read_amount(text).value.
std::optional<double> extract_amount(std::string_view text);

// A number token with "." and "," in either role, without settings:
// "1.500,50" is 1500.5, "1,234" is 1234 (one comma before exactly three
// digits), "12,5" is 12.5, "1.234" is 1.234, and one separator repeated
// groups thousands ("1,234,567"). ValueError when the result is not a
// number. It decides every token it is given; read_sentence_number says
// which tokens of a sentence it may decide.
double parse_numeric_token(std::string_view token);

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

// A currency a sentence names with its amount: a sign or a code in front
// ("$30", "€30", "USD 30"), a code, a sign or a currency's name after it
// ("30 euros", "1,500 pesos", "30€", "20 lucas"), or "in euros" / "en
// dólares". Words that only hint at a country, a currency word away from
// any number ("a green shirt") and weights ("2 pounds of beef") name none.
struct NamedCurrency {
  // What it may stand for: one code for a code or a currency named with its
  // country, every peso for "pesos" alone, every dollar for "dollars", the
  // dollars and the pesos for "$".
  std::vector<std::string> codes;
  // The sign or word as it stands in the text.
  std::string typed;
};
std::optional<NamedCurrency> currency_beside_amount(std::string_view text);

// A payment named by its card: "credit card payment", "visa payment", "pago
// de la tarjeta", "pago a mi visa".
bool names_a_card_payment(std::string_view text);

// "lucas" / "lukas" mean thousands: the amount times 1000 when the text has
// such a word and the sentence is income or the amount is below 10.
double apply_context_multiplier(double amount, std::string_view text, bool is_income);

// The parser category (one of PARSER_CATEGORIES) the first matching word
// family gives, or nothing.
std::optional<std::string> extract_category(std::string_view text);
// The word of the text that family matched ("luz" for "utilities"): it may
// name a subcategory of the person's.
std::optional<std::string> extract_category_word(std::string_view text);

// The account the text names after "from", "into", "in ... account",
// "en cuenta" or "cuenta", lower case: as a rule the first word after them.
std::optional<std::string> extract_account(std::string_view text);

// A category taken from the sentence's tail after "on", "for", "in", "en" or
// "de" when that tail is letters only: at most three words, lower case,
// joined by "_" ("spent 30 on coffee beans" gives "coffee_beans"). Nothing
// when the tail names an account ("my", "mi", "cuenta", "account").
std::optional<std::string> extract_freeform_category(std::string_view text);

}  // namespace kelvo::ai

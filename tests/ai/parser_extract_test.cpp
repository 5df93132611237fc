/*
 * Tests the separate readers that pull an amount, currency, category or account out of a sentence,
 * each by a table of texts and expected results. An empty optional stands for "nothing found";
 * read_amount goes further and says why a number was refused and which text it was. Many rows pin
 * down precedence, because several patterns can fit one sentence and the first in a fixed order
 * wins. Others pin down word boundaries, where one more letter must change the result. The readers
 * are called directly on raw text, so the rows show what they do without normalising.
 */
#include "kelvo/ai/parser_extract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kelvo/core/errors.hpp"

namespace kelvo::ai {
namespace {

using OptText = std::optional<std::string>;

TEST(ParserAmount, FirstNumberWithItsSuffix) {
  struct Case {
    const char* text;
    std::optional<double> amount;
  };
  // A lone separator is ambiguous, and the point and the comma are treated differently: "1.234" is
  // 1.234, but "1,234" is 1234. Suffixes multiply by 1000 and differ in strictness as well: "2
  // grande" still counts as "grand", while "5 milanesas" must not count as "mil".
  const Case cases[] = {
      {"spent 30 on groceries", 30},
      {"abc123", 123},  // no boundary in front of the digits
      // Numbers grouped in thousands are read whole.
      {"recibí 1.000,50 de salario", 1000.5},
      {"1.500,50", 1500.5},
      {"1,000.50", 1000.5},
      {"1.234.567", 1234567},
      {"1,234,567", 1234567},
      {"1.234.567,89 eur", 1234567.89},
      {"1.234", 1.234},           // one separator: a point is a decimal point
      {"paid 1,234 rent", 1234},  // one comma before three digits: thousands
      {"12,3456", 12.3456},       // a fourth digit: no thousands group
      {"1234.567", 1234.567},
      {"1.5k", 1500},
      {"1,5000", 1.5},
      {"12,5 euros", 12.5},
      {"3 grand", 3000},
      {"2 grande", 2000},
      {"10.5k", 10500},
      {"10.5 K", 10500},
      {"5mil", 5000},
      {"5 mil", 5000},
      {"5 MIL pesos", 5000},
      {"5 milanesas", 5},  // "mil" must end at a word boundary
      {"5 lukas", 5},      // left to the context multiplier
      {"20 lucas", 20},
      // A leading decimal separator starts a fraction.
      {".5", 0.5},
      {"gum ,50", 0.5},
      {"pagué ٣٠ en comida", 30},    // Arabic-Indic digits
      {"pagué ３５ en comida", 35},  // full-width digits
      {"no number here", std::nullopt},
      {"", std::nullopt},
  };
  // Compares exactly, and an optional without a value equals only another without one, so a wrong
  // 0 for "no number here" would be caught.
  for (const Case& c : cases)
    EXPECT_EQ(extract_amount(c.text), c.amount) << c.text;
}

TEST(ParserAmount, HugeDigitRunsSaturate) {
  const std::optional<double> amount = extract_amount(std::string(400, '9'));
  // An ASSERT, not an EXPECT: the test has to stop here if there is no amount, since the next line
  // dereferences the optional.
  ASSERT_TRUE(amount.has_value());
  EXPECT_TRUE(std::isinf(*amount));
}

TEST(ParserAmount, NumericTokenRule) {
  struct Case {
    const char* token;
    double value;
  };
  // With both separators present the last one is the decimal: "1.234,567" is 1234.567 even though
  // three digits follow the comma. With a lone comma the digits after it decide: exactly three
  // make a thousands group, so "0,999" loses its comma and reads 999, while "12,3456" has four and
  // reads 12.3456.
  const Case cases[] = {
      {"1.500,50", 1500.5},
      {"1,234.5", 1234.5},
      {"1,234", 1234},
      {" 12,5 ", 12.5},
      {"12,3456", 12.3456},
      {"0,999", 999},
      {"7", 7},
      {"3.25", 3.25},
      {"1.234,567", 1234.567},
      // One separator repeated groups thousands.
      {"1,234,567", 1234567},
      {"1.234.567", 1234567},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(parse_numeric_token(c.token), c.value) << c.token;
  // Text that is no number throws; a returned 0 could be mistaken for a real amount.
  EXPECT_THROW(parse_numeric_token("abc"), ValueError);
}

// Without settings a number is read only in the shapes the token rule was
// made for; anything else is refused, not cut to the part that reads.
TEST(ParserAmount, WithoutSettingsOddNumbersAreRefused) {
  struct Case {
    const char* text;
    AmountRefusal refusal;
    const char* typed;
  };
  // The sign is judged before the shape, so "-1.500" is refused as negative. The typed text covers
  // the whole run of digits and separators, which lets a reply quote what the user wrote; the
  // Unicode minus U+2212 comes back as a plain hyphen.
  const Case cases[] = {
      {"spent 1,5,0 on food", AmountRefusal::Unreadable, "1,5,0"},
      {"spent 1.000.5 on food", AmountRefusal::Unreadable, "1.000.5"},
      {"spent 1,234.567.8 on food", AmountRefusal::Unreadable, "1,234.567.8"},
      {"spent 1_500 on food", AmountRefusal::Unreadable, "1_500"},
      {"spent 1'500 on food", AmountRefusal::Unreadable, "1'500"},
      {"-1.500", AmountRefusal::Negative, "-1.500"},
      {"spent -50 on food", AmountRefusal::Negative, "-50"},
      {"spent \u221250 on food", AmountRefusal::Negative, "-50"},
      {"-.50 gum", AmountRefusal::Negative, "-.50"},
  };
  for (const Case& c : cases) {
    const AmountReading reading = read_amount(c.text);
    // A refusal must come with no value, so that a caller looking at the value alone does not
    // record part of a number.
    EXPECT_EQ(reading.value, std::nullopt) << c.text;
    EXPECT_EQ(reading.refusal, c.refusal) << c.text;
    EXPECT_EQ(reading.typed, c.typed) << c.text;
  }
  // A dash between words or after a letter is no sign; trailing punctuation
  // is not part of the number.
  EXPECT_EQ(read_amount("coffee - 4.20").value, 4.2);
  EXPECT_EQ(read_amount("covid-19 test").value, 19);
  EXPECT_EQ(read_amount("spent 12.50. Then more").value, 12.5);
  EXPECT_EQ(read_amount("spent 30, then 40").value, 30);
}

// A sentence's amount in each book: read by that book's two separators, or
// refused with the text that does not read. A separator the book does not
// use may only group thousands, where the reading without settings agrees.
TEST(ParserAmount, ReadWithTheBooksSeparators) {
  using Format = std::optional<core::NumberFormatConfig>;
  // The thousands separator comes first and the decimal separator second. Swapping them turns the
  // English book into the Spanish one, and "1,500" from 1500 into 1.5.
  const Format english = core::NumberFormatConfig{",", "."};
  const Format spanish = core::NumberFormatConfig{".", ","};
  const Format blank = core::NumberFormatConfig{" ", ","};
  const Format underscore = core::NumberFormatConfig{"_", "."};
  const Format apostrophe = core::NumberFormatConfig{"'", "."};
  constexpr auto unreadable = AmountRefusal::Unreadable;
  constexpr auto negative = AmountRefusal::Negative;
  struct Case {
    // A reference to one of the formats above, which therefore have to outlive the table. The loop
    // also reads the separators through it, so a row must not use an empty optional.
    const Format& format;
    const char* text;
    std::optional<double> value;
    AmountRefusal refusal = AmountRefusal::None;
    // Left null in rows that expect a value; the loop then skips the comparison.
    const char* typed = nullptr;  // for a refusal
  };
  // A separator foreign to the book passes only if the reading without settings also takes it as
  // thousands. In the blank book "1.500.000" is therefore 1500000, but "1.500", which would be 1.5
  // without settings, is refused. Groups need exactly three digits, so "1 50" and "1 5000" are
  // refused as well, and "0,500" shows that a lone zero cannot lead a group. In "40 3 de marzo"
  // the 3 belongs to the date and is not joined to the 40. The typed text leaves out the suffix:
  // "1,5k" reports "1,5".
  const Case cases[] = {
      {english, "spent 1,500 on food", 1500},
      {english, "spent 1,234.56 on food", 1234.56},
      {english, "spent 1,234,567 on a car", 1234567},
      {english, "spent .50 on gum", 0.5},
      {english, "1.5k", 1500},
      {english, "spent 12,50 on food", {}, unreadable, "12,50"},
      {english, "spent 1,5,0 on food", {}, unreadable, "1,5,0"},
      {english, "spent 1.000,50 on food", {}, unreadable, "1.000,50"},
      {english, "spent 0,500 on food", {}, unreadable, "0,500"},
      {english, "gum ,50", {}, unreadable, ",50"},
      {english, "1,5k", {}, unreadable, "1,5"},
      {english, "spent 1_500 on food", {}, unreadable, "1_500"},
      {english, "-1.500", {}, negative, "-1.500"},

      {spanish, "gasté 1.500 en comida", 1500},
      {spanish, "gasté 1.234,56 en comida", 1234.56},
      {spanish, "gasté 12,50 en comida", 12.5},
      {spanish, "chicle ,50", 0.5},
      {spanish, "1,5k", 1500},
      {spanish, "2 mil", 2000},
      {spanish, "gasté 12.50 en comida", {}, unreadable, "12.50"},
      {spanish, "gasté 1.5 en comida", {}, unreadable, "1.5"},
      {spanish, "gasté 1,234.56 en comida", {}, unreadable, "1,234.56"},
      {spanish, "chicle .50", {}, unreadable, ".50"},
      {spanish, "1.5 mil", {}, unreadable, "1.5"},
      {spanish, "-1.500 en comida", {}, negative, "-1.500"},

      {blank, "gasté 1 500 en comida", 1500},
      {blank, "gasté 1\u00A0500 en comida", 1500},
      {blank, "gasté 1 234 567,89 en comida", 1234567.89},
      {blank, "gasté 12,50 en comida", 12.5},
      {blank, "gasté 30 en 2 cafés", 30},
      {blank, "gasté 40 3 de marzo", 40},
      {blank, "gasté 2 mil en ropa", 2000},
      {blank, "gasté 1.500.000 en un coche", 1500000},
      {blank, "gasté 1.500,50 en comida", 1500.5},
      {blank, "gasté 1.500 en comida", {}, unreadable, "1.500"},
      {blank, "gasté 12.50 en comida", {}, unreadable, "12.50"},
      {blank, "gasté 1 50 en comida", {}, unreadable, "1 50"},
      {blank, "gasté 1 5000 en comida", {}, unreadable, "1 5000"},

      {underscore, "spent 1_500 on food", 1500},
      {underscore, "spent 1_500.25 on food", 1500.25},
      {underscore, "spent .50 on gum", 0.5},
      {underscore, "spent 1,500 on food", 1500},
      {underscore, "spent 1,5 on food", {}, unreadable, "1,5"},
      {underscore, "spent 1,5,0 on food", {}, unreadable, "1,5,0"},
      {underscore, "spent 1_50 on food", {}, unreadable, "1_50"},
      {underscore, "spent 1'500 on food", {}, unreadable, "1'500"},

      {apostrophe, "spent 1'500 on food", 1500},
      {apostrophe, "spent '50' on food", 50},
      {apostrophe, "spent 1'50 on food", {}, unreadable, "1'50"},
  };
  for (const Case& c : cases) {
    const AmountReading reading = read_amount(c.text, c.format);
    // Both separators go into the failure text because the same sentence appears under several
    // books with different results.
    const std::string where = std::string(c.text) + " with thousands '" + c.format->thousands_sep +
                              "' decimal '" + c.format->decimal_sep + "'";
    EXPECT_EQ(reading.value, c.value) << where;
    EXPECT_EQ(reading.refusal, c.refusal) << where;
    if (c.typed) {
      EXPECT_EQ(reading.typed, c.typed) << where;
    }
  }
}

// The amount skips numbers of a date and refuses an exponent.
TEST(ParserAmount, DatesAndExponents) {
  struct Case {
    const char* text;
    std::optional<double> value;
    const char* typed;
    bool exponent;
  };
  // A number next to a month or after "día" is taken for a day, so in "el día 12 pagué 7,5" the
  // amount is 7,5. If no other number is left, as with "the 1st", the result is empty without
  // being a refusal. An exponent is refused whole: reading just the digits in front of it would
  // turn "1e15" into 1.
  const Case cases[] = {
      {"el 3 de marzo gasté 40", 40, "40", false},
      {"el día 12 pagué 7,5", 7.5, "7,5", false},
      {"remind me to pay rent on the 1st", std::nullopt, "", false},
      {"on March 3 spent 12", 12, "12", false},
      {"spent 20 on 3 may", 20, "20", false},
      {"spent 1e15 on food", std::nullopt, "1e15", true},
      {"spent 2E+3", std::nullopt, "2E+3", true},
      // A word after the digits is no exponent.
      {"spent 5 euros", 5, "5", false},
  };
  for (const Case& c : cases) {
    const AmountReading reading = read_amount(c.text);
    // The typed text is checked for accepted amounts too, which shows which of several numbers was
    // chosen.
    EXPECT_EQ(reading.value, c.value) << c.text;
    EXPECT_EQ(reading.typed, c.typed) << c.text;
    EXPECT_EQ(reading.refusal, c.exponent ? AmountRefusal::Exponent : AmountRefusal::None)
        << c.text;
  }
}

TEST(ParserAmount, ContextMultiplier) {
  struct Case {
    double amount;
    const char* text;
    bool income;
    double expected;
  };
  // The limit depends on the income flag: 50 lucas received is 50000, but 50 lucas spent stays 50,
  // while 9.5 spent is still multiplied to 9500. The slang must be a whole word, so "lucasx"
  // changes nothing, and without slang the amount is returned as it came.
  const Case cases[] = {
      {5, "spent 5 lucas", false, 5000},      {5, "received 5 lucas", true, 5000},
      {50, "received 50 lucas", true, 50000}, {50, "spent 50 lucas en birra", false, 50},
      {9.5, "spent 9.5 LUKAS", false, 9500},  {3, "spent 3 luka", false, 3000},
      {5, "spent 5 lucasx", false, 5},        {5, "spent 5 dollars", true, 5},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(apply_context_multiplier(c.amount, c.text, c.income), c.expected) << c.text;
}

TEST(ParserCurrency, DetectionOrderAndDefaults) {
  struct Case {
    const char* text;
    OptText default_currency;
    OptText expected;
  };
  // An absent default and an empty one differ: "20 bucks" is USD with none, but has no currency
  // with "". A named currency beats the default, so "20 usd" is USD in an ARS book. Narrow
  // patterns have to run before broad ones, or "dólares canadienses" would end up as USD and
  // "pesos colombianos" as MXN.
  const Case cases[] = {
      // The broad dollar pattern counts only with a USD default.
      {"spent 20 bucks", "USD", "USD"},
      {"spent 20 bucks", std::nullopt, "USD"},
      {"spent 20 bucks", "usd", "USD"},
      {"spent 20 bucks", "ARS", std::nullopt},
      {"spent 20 bucks", "", std::nullopt},
      {"spent $20", "USD", "USD"},
      {"spent $20", "EUR", std::nullopt},
      {"spent 20 usd", "ARS", "USD"},
      {"spent US$20", "EUR", "USD"},
      {"spent 20 US$", "EUR", std::nullopt},  // "\b" after "$" needs a word character
      // Earlier patterns win over later ones.
      {"20 dólares canadienses", "USD", "CAD"},
      {"20 australian dollars", "USD", "AUD"},
      {"20 euros", "USD", "EUR"},
      {"€20 lunch", "USD", "EUR"},
      {"10 soles", "USD", "PEN"},
      {"500 reais", "USD", "BRL"},
      {"5 pounds for tea", "USD", "GBP"},
      {"100 swedish kronor", "USD", "SEK"},
      {"20 thai baht", "USD", "THB"},
      // Pesos: the country first, plain pesos are Mexican.
      {"100 pesos colombianos", "USD", "COP"},
      {"100 pesos por nequi", "USD", "COP"},
      {"100 pesos chilenos", "USD", "CLP"},
      {"100 pesos uruguayos", "USD", "UYU"},
      {"100 pesos dominicanos", "USD", "DOP"},
      {"100 pesos argentinos", "USD", "ARS"},
      {"100 pesos mexicanos", "USD", "MXN"},
      {"100 pesos", "USD", "MXN"},
      {"100 pesos de expensas", "USD", "ARS"},  // the wider Argentine hint, after the list
      {"50 superpesos", "USD", "MXN"},          // "peso" counts inside a word
      // Argentine words and phrases.
      {"comi 30 en pizza", "EUR", "ARS"},
      {"gaste 30 en la farmacia", "EUR", "ARS"},
      {"saque 100 del cajero", "EUR", "ARS"},
      // US phrasings only with a USD default.
      {"got paid 500 by a client", "USD", std::nullopt},
      {"got paid 500", "USD", "USD"},
      {"got paid 500", "EUR", std::nullopt},
      {"i paid 20 with my amex", "USD", "USD"},
      {"I shelled out 40 for tickets", "USD", "USD"},
      {"spent 30 on groceries", "USD", std::nullopt},
      {"", "USD", std::nullopt},
  };
  for (const Case& c : cases) {
    // A row is identified by text and default together, as the same sentence recurs with different
    // defaults.
    EXPECT_EQ(detect_currency(c.text, c.default_currency), c.expected)
        << c.text << " / " << c.default_currency.value_or("(none)");
  }
}

TEST(ParserCategory, FirstFamilyWins) {
  struct Case {
    const char* text;
    OptText expected;
  };
  // Words must match whole, with any run of blanks between them: "super" is food but "superb
  // dinner" is nothing, and "personal  care" still matches. Case is ignored for accented letters
  // as well. Moving a family changes the result wherever a text fits two, as "gas" and "salary for
  // food" do.
  const Case cases[] = {
      {"spent 50 on internet", "utilities"},
      {"gaste 10 en gas", "transport"},  // transport comes before utilities
      {"supermercado", "food"},
      {"super", "food"},
      {"superb dinner", std::nullopt},
      {"salary for food", "food"},  // family order, not position in the text
      {"received 500 salary", "salary"},
      {"PELUQUERÍA del barrio", "personal_care"},
      {"personal  care items", "personal_care"},
      {"renta", std::nullopt},
      {"the vet bill", "pets"},
      {"netflix", "entertainment"},
      {"seguro del auto", "insurance"},
      {"matrícula", "education"},
      {"consulting job", "freelance"},
      {"zapatos", "clothing"},
      {"pharmacy", "health"},
      {"alquiler", "rent"},
      {"monthly membership", "subscriptions"},
      {"a gift", "gifts"},
      {"investment", "savings"},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_category(c.text), c.expected) << c.text;
}

TEST(ParserAccount, LazyHintAfterLeadWords) {
  struct Case {
    const char* text;
    OptText expected;
  };
  // The hint is as short as the pattern allows, but needs at least one letter. In "from a bank" it
  // is therefore "a", with "bank" as the closing word; in "from my bank account" nothing stands
  // before "bank", so "bank" becomes the hint and "account" closes it. The result is in lower
  // case, "Ñ" included.
  const Case cases[] = {
      {"spent 20 from my bank account", "bank"},
      {"spent 20 from my Santander", "santander"},
      {"received 300 into my savings account", "savings"},
      {"spent 40 in my credit card account", "credit card"},
      {"gaste 30 en cuenta corriente del banco", "corriente"},
      {"pague 20 cuenta visa", "visa"},
      {"from a bank", "a"},
      {"spent 20 FROM MY BBVA", "bbva"},
      {"spent 20 from Ñandú", "ñandú"},
      {"spent 20 in my car", std::nullopt},  // "in" needs "account" after the hint
      {"spent 20 on food", std::nullopt},
      {"from 20", std::nullopt},  // the hint starts with a letter
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_account(c.text), c.expected) << c.text;
}

TEST(ParserFreeformCategory, LetterOnlyTail) {
  struct Case {
    const char* text;
    OptText expected;
  };
  // At most three words are kept, joined by underscores and in lower case, so "food for the kids"
  // gives "food_for_the". Closing punctuation and extra blanks are dropped first. A tail that
  // starts with "my" or "mi" is refused, and so is one of two letters, while three are enough.
  const Case cases[] = {
      {"spent 30 on food for the kids", "food_for_the"},
      {"gaste 30 en la farmacia.", "la_farmacia"},
      {"spent 30 on coffee beans", "coffee_beans"},
      {"spent 30 on Coffee   Beans!?", "coffee_beans"},
      {"  spent 30 on stuff ...  ", "stuff"},
      {"spent 30 on my stuff", std::nullopt},
      {"gaste 30 en mi cuenta", std::nullopt},
      {"paid 12 for coffee 2", std::nullopt},  // the tail holds a digit
      {"gaste 12 en ab", std::nullopt},        // too short
      {"gaste 12 en abc", "abc"},
      {"spent 30 on ñoquis caseros", "ñoquis_caseros"},
      {"spent 30", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_freeform_category(c.text), c.expected) << c.text;
}

TEST(ParserExtraction, InvalidUtf8IsReadWithReplacement) {
  // Holds two kinds of damage: bytes that cannot occur in UTF-8 at all, and a lead byte whose
  // second byte is missing. Both stand beside words the readers look for, so the amount and the
  // category must still be found around them.
  const std::string text = "spent 30 on \xff\xfe groceries from my \xc3 bank";
  EXPECT_EQ(extract_amount(text), 30.0);
  EXPECT_EQ(extract_category(text), "food");
  EXPECT_EQ(detect_currency(text, "USD"), std::nullopt);
  // For these two just the absence of an exception is required; what they return next to a
  // replacement character is left open.
  EXPECT_NO_THROW(extract_account(text));
  EXPECT_NO_THROW(extract_freeform_category(text));
}

}  // namespace
}  // namespace kelvo::ai

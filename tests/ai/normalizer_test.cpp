#include "kelvo/ai/normalizer.hpp"

#include <gtest/gtest.h>

namespace kelvo::ai {
namespace {

struct Pair {
  const char* in;
  const char* out;
};

TEST(Normalise, WorkedPairs) {
  const Pair cases[] = {
      {"  Gasté   $1,500.50 \t en  comida  ", "spent 1500.50 en comida"},
      {"recibí 2.5k de sueldo", "received 2500 de sueldo"},
      {"gaste 5 mil en ropa", "spent 5 mil en ropa"},
      // "mil" stays: without a number before it, it is no amount.
      {"mil pesos de regalo", "mil pesos de regalo"},
      {"spent 30 euros on food", "spent 30 on food"},
      {"1,234,567 usd", "1234,567"},
      {"I got paid 300", "I received 300"},
      {"Show me my expenses", "report my expenses"},
      {"muéstrame el balance", "muéstrame el report"},
      {"pagué 3K", "spent 3000"},
      {"gasto 5kg", "gasto 5kg"},
      {"US$30 dinner", "US30 dinner"},
      // A decimal comma before "k"; three digits after it are thousands.
      {"1,5k", "1500"},
      {"gasté 2,5k en comida", "spent 2500 en comida"},
      {"1,500k", "1500000"},
      {"", ""},
      {" \u00A0\t\n ", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(normalise(in), out) << in;
}

TEST(Normalise, NumberRules) {
  const Pair cases[] = {
      // Thousands commas: one pass, three digits and a boundary needed.
      {"1,000.50", "1000.50"},
      {"12,3456", "12,3456"},
      {"1,000x", "1,000x"},
      // "k": the fraction beyond thousandths is cut, not rounded.
      {"2 K", "2000"},
      {"2.01k", "2010"},
      {"2.3456k", "2345"},
      {"0.0004k", "0"},
      {"007k", "7000"},
      {"12345678901234567890123456789.5k", "12345678901234567890123456789500"},
      // Digits of other scripts count as digits; the written number is ASCII.
      {"٢k", "2000"},
      // Symbols go with the blanks after them.
      {"€ 20 y £5 y ¥ 7", "20 y 5 y 7"},
      // Currency words only right after a number.
      {"20 dollars 1 dollar 3 EUR 4 Euros dollars", "20 1 3 4 dollars"},
      {"100 pesos y 2 usd", "100 y 2"},
      // "mil" is left as typed everywhere.
      {"1.5 mil y 1,5 mil", "1.5 mil y 1,5 mil"},
      {"5mil", "5mil"},
      {"Mil gracias", "Mil gracias"},
      {"20 dollars mil", "20 mil"},
      // "k" takes the whole number before it; one that does not read stays.
      {"1.000,5k", "1000500"},
      {"1,5,0k", "1,5,0k"},
      {".5k", "500"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(normalise(in), out) << in;
}

// With the user's separators no comma is dropped (the amount reader reads
// their thousands separator), and the number before "k" reads their way.
TEST(Normalise, NumbersWithTheUsersSeparators) {
  const core::NumberFormatConfig spanish{".", ","};
  const core::NumberFormatConfig english{",", "."};
  const core::NumberFormatConfig blank{" ", ","};
  const core::NumberFormatConfig underscore{"_", "."};
  struct Case {
    const char* text;
    const core::NumberFormatConfig& format;
    const char* cleaned;
  };
  const Case cases[] = {
      {"gasté 12,500 en comida", spanish, "spent 12,500 en comida"},
      {"gasté 1.500 en comida", spanish, "spent 1.500 en comida"},
      {"1,500k", spanish, "1500"},
      {"1.500k", spanish, "1500000"},
      {"2,5k", spanish, "2500"},
      {"1.000,5k", spanish, "1000500"},
      {"1.5k", spanish, "1.5k"},  // not a number in this book: left to the parser
      {"spent 12,500 on food", english, "spent 12,500 on food"},
      {"1,234,567 usd", english, "1,234,567"},
      {"1,500k", english, "1500000"},
      {"1.5k", english, "1500"},
      {"1,5k", english, "1,5k"},
      {"gasté 1\u00A0500 en comida", blank, "spent 1 500 en comida"},
      {"1 500k", blank, "1500000"},
      {"2 mil", blank, "2 mil"},
      {"1_500k", underscore, "1500000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalise(c.text, c.format), c.cleaned) << c.text;
}

TEST(Normalise, WordLists) {
  const Pair cases[] = {
      // Income words; "ingresos", "ganar" and unaccented "deposito" stay.
      {"earn earned cobre cobré ingreso ingresó ingresé gane gané",
       "received received "
       "received received received received received received received"},
      {"recibi recibí deposite deposité depósito recebi ganhei",
       "received received received "
       "received received received received"},
      {"ingresos ganar deposito", "ingresos ganar deposito"},
      // "game" is an English word, not "gané" without its accent.
      {"I bought a game", "I spent a game"},
      // Expense words; "payment", "gasto", "pagar" and "transfer" stay.
      {"pay payed paid pague pagué compre compré gaste gasté",
       "spent spent spent spent spent "
       "spent spent spent spent"},
      {"bought retire retiré transferi transferí gastei paguei comprei",
       "spent spent spent "
       "spent spent spent spent spent"},
      {"payment gasto pagar transfer", "payment gasto pagar transfer"},
      // Report words, case folded on the way in.
      {"RESUMEN reporte Balance summary SHOW ME muestrame múestrame",
       "report report report "
       "report report report report"},
      {"show  me", "report"},
      // Case is kept outside the replaced words.
      {"Ayer GASTÉ 20 En Café", "Ayer spent 20 En Café"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(normalise(in), out) << in;
}

TEST(Normalise, InvalidBytesAndBlanks) {
  EXPECT_EQ(normalise("gasté\xFF 5"), "spent\uFFFD 5");
  EXPECT_EQ(collapse_whitespace(" a \u2003\u00A0 b\n"), "a b");
}

}  // namespace
}  // namespace kelvo::ai

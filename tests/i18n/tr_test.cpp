/*
 * Pins how tr() picks a text and fills in its fields. The language is reduced to one the catalog
 * has, then the catalog text, the caller's default and the key are tried in that order, and fields
 * are filled when at least one parameter is given. Many cases ask for "no.such.key" and pass the
 * template as the default, which keeps the formatting checks apart from the catalog's wording. A
 * missing field is a KeyError; a template or value that cannot be formatted is a ValueError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "support/expect_error.hpp"

namespace kelvo::i18n {
namespace {

// Letter case is ignored, but nothing is trimmed or split: " es" and "es-ES" fall back to English
// like an unknown, empty or absent language.
TEST(NormalizeLanguage, ReducesEveryValueToACatalogLanguage) {
  const struct {
    std::optional<std::string_view> input;
    std::string_view expected;
  } cases[] = {
      {"es", "es"}, {"en", "en"},  {"EN", "en"},  {"Es", "es"},
      {"eS", "es"}, {" es", "en"}, {"es ", "en"}, {"es-ES", "en"},
      {"pt", "en"}, {"fr", "en"},  {"", "en"},    {std::nullopt, "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_language(c.input), c.expected) << c.input.value_or("<none>");
  }
  const std::string owned = "ES";
  EXPECT_EQ(normalize_language(owned), "es");
}

TEST(SupportedLanguages, SpanishFirstWithDisplayNames) {
  ASSERT_EQ(SUPPORTED_LANGUAGES.size(), 2u);
  EXPECT_EQ(SUPPORTED_LANGUAGES[0].code, "es");
  EXPECT_EQ(SUPPORTED_LANGUAGES[0].name, "Espa\u00f1ol");
  EXPECT_EQ(SUPPORTED_LANGUAGES[1].code, "en");
  EXPECT_EQ(SUPPORTED_LANGUAGES[1].name, "English");
}

// One tr() call and its result. An empty default_text stands for no default, and empty params
// leave the text unfilled.
struct TrCase {
  const char* key;
  std::optional<std::string_view> lang;
  const char* default_text;
  Params params;
  const char* expected;
};

void expect_cases(const std::vector<TrCase>& cases) {
  for (const auto& c : cases) {
    // Every row fails at this same line, so the message has to carry the key and the language.
    EXPECT_EQ(tr(c.key, c.lang, c.default_text, c.params), c.expected)
        << c.key << " / " << c.lang.value_or("<none>");
  }
}

TEST(Tr, PicksTheTextThenTheDefaultThenTheKey) {
  // An unknown language gets the English text, not the default: "fr" shows "Dashboard". The
  // default counts only for a key the catalog lacks, and an empty one gives way to the key.
  expect_cases({
      {"nav.dashboard", "es", "", {}, "\U0001F3E0  Panel"},
      {"nav.dashboard", "en", "", {}, "\U0001F3E0  Dashboard"},
      {"nav.dashboard", "fr", "", {}, "\U0001F3E0  Dashboard"},
      {"nav.dashboard", "ES", "", {}, "\U0001F3E0  Panel"},
      {"nav.dashboard", std::nullopt, "", {}, "\U0001F3E0  Dashboard"},
      // A catalog text wins over the caller's default.
      {"budget.uncategorized", "es", "Otra cosa", {}, "Sin Categoria"},
      {"no.such.key", "es", "", {}, "no.such.key"},
      {"no.such.key", "en", "Fallback", {}, "Fallback"},
      // A default with a field is filled like a catalog text.
      {"no.such.key", "en", "Hola {name}", {{"name", "Ana"}}, "Hola Ana"},
      // So is the key itself when it is all there is.
      {"no.such.key", "en", "", {{"name", "Ana"}}, "no.such.key"},
  });
}

TEST(Tr, FillsFieldsOnlyWithAtLeastOneParameter) {
  // The values pass through the specs in the texts: month 3 is written as 03, 12.6 as 13, 29.96 as
  // 30.0 and 20.04 as 20.0.
  expect_cases({
      {"goals.contribute.dialog.title", "en", "", {}, "Contribute to: {name}"},
      {"goals.contribute.dialog.title", "es", "", {}, "Contribuir a: {name}"},
      {"goals.contribute.dialog.title", "en", "", {{"name", "Trip"}}, "Contribute to: Trip"},
      {"kelvo.analysis.assistant.messages_header",
       "en",
       "",
       {{"year", 2025}, {"month", 3}},
       "KELVO message 2025-03"},
      {"kelvo.analysis.assistant.messages_header",
       "es",
       "",
       {{"year", 2025}, {"month", 3}},
       "Mensaje KELVO 2025-03"},
      {"chat.parser.unknown_direction",
       "en",
       "",
       {{"amount", 12.6}},
       "I detected an amount of 13, but I am not sure whether it is income or expense. Can you "
       "clarify?"},
      // Parameters the text does not name change nothing.
      {"goals.contribute.dialog.title",
       "en",
       "",
       {{"name", "Trip"}, {"unused", 1}},
       "Contribute to: Trip"},
      {"nav.goals", "en", "", {{"unused", "x"}}, "\U0001F3AF  Goals"},
      // Fields that repeat take the same value; a repeated parameter's first entry wins.
      {"tools.compound_interest.message",
       "en",
       "",
       {{"contribution", "1,000.00"}, {"final", "1,628.89"}, {"final", "ignored"}},
       "In this scenario you would contribute 1,000.00 and end up with 1,628.89. If you invest "
       "instead of spending, the opportunity cost would be 1,628.89."},
      {"kelvo.analysis.context.efficiency.mix",
       "es",
       "",
       {{"needs", 50.0}, {"wants", 29.96}, {"savings", 20.04}},
       "- Mezcla 50/30/20: 50.0% necesidades / 30.0% deseos / 20.0% ahorro."},
  });
}

// The plain form of each kind of value, and every spec the catalog uses.
TEST(Tr, FormatsValuesByTheirSpec) {
  // Plain values print as Python's str() writes them, hence "True", "None" and "1e+16". On a tie
  // the last digit kept is the even one: 0.125 gives 0.12, but 0.375 gives 0.38. 2.675 is no tie,
  // as it is stored slightly below, and gives 2.67. A zero-padded width counts the sign, so -5 in
  // four places is "-005", and a longer number is not cut.
  const struct {
    const char* tmpl;
    core::Value value;
    const char* expected;
  } cases[] = {
      {"{v}", "text", "text"},
      {"{v}", 42, "42"},
      {"{v}", -7, "-7"},
      {"{v}", 12.5, "12.5"},
      {"{v}", 1.0, "1.0"},
      {"{v}", 0.1 + 0.2, "0.30000000000000004"},
      {"{v}", 1e16, "1e+16"},
      {"{v}", true, "True"},
      {"{v}", core::Value(), "None"},
      // Fixed point rounds the exact binary value, exact ties to even.
      {"{v:.0f}", 12.6, "13"},
      {"{v:.0f}", 0.5, "0"},
      {"{v:.0f}", 1.5, "2"},
      {"{v:.0f}", 2.5, "2"},
      {"{v:.0f}", -0.4, "-0"},
      {"{v:.1f}", 0.25, "0.2"},
      {"{v:.1f}", 0.35, "0.3"},  // 0.35 is stored just below the tie
      {"{v:.2f}", 0.125, "0.12"},
      {"{v:.2f}", 0.375, "0.38"},
      {"{v:.2f}", 2.675, "2.67"},
      {"{v:.2f}", 1234567.891, "1234567.89"},
      {"{v:.1f}", 7, "7.0"},  // integers format as floats
      {"{v:04d}", 2025, "2025"},
      {"{v:04d}", 7, "0007"},
      {"{v:04d}", 12345, "12345"},
      {"{v:04d}", -5, "-005"},
      {"{v:02d}", 3, "03"},
      {"{v:02d}", 11, "11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr("no.such.key", "en", c.tmpl, {{"v", c.value}}), c.expected)
        << c.tmpl << " with " << c.value.to_text();
  }
}

// Given the book's separators, fixed-point fields are written grouped in them;
// the other fields and the texts' own characters stay as they are.
TEST(Tr, FixedPointFieldsInTheBooksSeparators) {
  // The width of a field is measured after grouping: 1234.5 in "{v:10.1f}" becomes "1.234,5",
  // seven characters, and gets three blanks in front.
  const struct {
    const char* tmpl;
    core::Value value;
    const char* spanish;
    const char* blank;
  } cases[] = {
      {"{v:.1f}%", 12.5, "12,5%", "12,5%"},
      {"{v:.1f}%", 12.25, "12,2%", "12,2%"},  // ties to even as without separators
      {"{v:.2f}", 1068.5, "1.068,50", "1 068,50"},
      {"{v:.2f}", -1234567.891, "-1.234.567,89", "-1 234 567,89"},
      {"{v:.0f}", 2.5, "2", "2"},
      {"{v:.0f}", 12345.6, "12.346", "12 346"},
      {"{v:.1f}", 7, "7,0", "7,0"},
      {"{v:10.1f}", 1234.5, "   1.234,5", "   1 234,5"},
      // Neither plain fields nor integers take separators.
      {"{v}", 12.5, "12.5", "12.5"},
      {"{v:04d}", 2025, "2025", "2025"},
      {"{v}", "1.5", "1.5", "1.5"},
      {"0.5 {v:.1f}", 0.5, "0.5 0,5", "0.5 0,5"},
  };
  // The thousands separator comes first, the decimal one second: 1068.5 gives "1.068,50" with this
  // pair and "1 068,50" with the next.
  const core::NumberFormatConfig spanish{".", ","};
  const core::NumberFormatConfig blank{" ", ","};
  for (const auto& c : cases) {
    const Params params{{"v", c.value}};
    EXPECT_EQ(tr("no.such.key", "es", c.tmpl, params, spanish), c.spanish) << c.tmpl;
    EXPECT_EQ(tr("no.such.key", "es", c.tmpl, params, blank), c.blank) << c.tmpl;
    EXPECT_EQ(fill_template(c.tmpl, params, spanish), c.spanish) << c.tmpl;
  }
  // A catalog text, and the same errors as without separators.
  EXPECT_EQ(tr("kelvo.analysis.context.efficiency.ratio", "es", "", {{"ratio", 0.5}}, spanish),
            "- Ratio gasto/ingreso: 0,50.");
  EXPECT_THROW(tr("no.such.key", "en", "{v:.2f}", {{"v", "12.50"}}, spanish), ValueError);
  EXPECT_THROW(tr("no.such.key", "en", "{w:.2f}", {{"v", 1.0}}, spanish), KeyError);
  // Separators are not parameters: with none of those given the template still comes back
  // unfilled.
  EXPECT_EQ(tr("no.such.key", "en", "{v:.2f}", {}, spanish), "{v:.2f}");
}

TEST(Tr, MissingFieldIsAKeyErrorNamingIt) {
  test::expect_error<KeyError>(
      [] {
        // Giving some parameter is what starts the filling; with none this text would come back
        // with {name} in it.
        tr("goals.contribute.dialog.title", "en", "", {{"other", 1}});
      },
      testing::HasSubstr("name"));
  // The missing month is caught here as a LookupError, so a caller may catch that type as well.
  EXPECT_THROW(tr("kelvo.analysis.assistant.messages_header", "es", "", {{"year", 2025}}),
               LookupError);
  EXPECT_THROW(tr("no.such.key", "en", "{a} {b}", {{"a", 1}}), KeyError);
}

TEST(Tr, ValueTheSpecCannotFormatIsAValueError) {
  // No value is converted to suit these specs: the text "12.50" is not parsed, and the float
  // 2025.0 is refused by "04d" although it is whole. The other direction works, as an integer does
  // format under ".1f".
  const struct {
    const char* tmpl;
    core::Value value;
  } cases[] = {
      {"{v:.2f}", "12.50"}, {"{v:.0f}", core::Value()}, {"{v:04d}", "2025"},
      {"{v:04d}", 2025.0},  {"{v:02d}", core::Value()},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(tr("no.such.key", "en", c.tmpl, {{"v", c.value}}), ValueError) << c.tmpl;
  }
  EXPECT_THROW(tr("chat.parser.unknown_direction", "en", "", {{"amount", "12.6"}}), ValueError);
}

// A second pass over the first result would turn "A {b} B x" into "A x B x".
TEST(Tr, SubstitutesInASinglePass) {
  // A value that looks like a field, or holds braces, stays as it is.
  EXPECT_EQ(tr("no.such.key", "en", "A {a} B {b}", {{"a", "{b}"}, {"b", "x"}}), "A {b} B x");
  // Doubled braces inside a value are not collapsed either: "}}{{" comes out with all four.
  EXPECT_EQ(tr("goals.contribute.dialog.title", "en", "", {{"name", "{name}}{{"}}),
            "Contribute to: {name}}{{");
  EXPECT_EQ(tr("goals.saved", "es", "", {{"amount", "{amount:.2f}"}}), "Ahorrado: {amount:.2f}");
}

TEST(Tr, DoubledBracesAreLiteralOnlyWhenFilling) {
  EXPECT_EQ(tr("no.such.key", "en", "{{literal}} {n}", {{"n", 5}}), "{literal} 5");
  EXPECT_EQ(tr("no.such.key", "en", "{{literal}} {n}"), "{{literal}} {n}");
  // Without parameters even a malformed template comes back untouched.
  EXPECT_EQ(tr("no.such.key", "en", "a } b {"), "a } b {");
  // In turn: a closing brace alone, a field left open, an alignment, a width without a type, a
  // precision without digits, and a precision on an integer type. The parameter n is given, so the
  // errors come from the template and not from a missing field.
  for (const char* malformed : {"a } b", "a { b", "{n:>5}", "{n:04}", "{n:.f}", "{n:.2d}"}) {
    EXPECT_THROW(tr("no.such.key", "en", malformed, {{"n", 5}}), ValueError) << malformed;
  }
}

}  // namespace
}  // namespace kelvo::i18n

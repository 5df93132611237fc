/*
 * Checks how figures, labels and colours are turned into what the pages show. A
 * PresentationContext carries the language, separators and default currency; it is built either
 * from explicit values with make or from the stored settings with from_db, and its formatting
 * methods then use those values. The palette tests need no context or database: they look up
 * colours by index, role or waterfall step and parse the names of roles and steps.
 */
#include "kelvo/app/view_services/presentation.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::app::view_services {
namespace {

// The currency is passed in lower case, and the language is English unless a test asks for
// another.
PresentationContext context_with(const std::string& thousands, const std::string& decimal,
                                 std::string_view language = "en") {
  return PresentationContext::make(language, {thousands, decimal}, "usd");
}

TEST(PresentationContextTest, FormatsAmountsWithTheSeparatorsAndSign) {
  struct Case {
    std::string thousands;
    std::string decimal;
    double value;
    int decimals;
    std::string expected;
  };
  // 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. 2.675 is no tie: its
  // binary value lies slightly below, so it gives 2.67. Negative zero loses its sign, but -0.001
  // keeps it after rounding to zero. In the equal pair the thousands separator wins and the
  // decimal one changes to ",".
  const Case cases[] = {
      {",", ".", 1234.5, 2, "1,234.50"},
      {",", ".", -1234.5, 2, "-1,234.50"},
      {".", ",", 1234.5, 2, "1.234,50"},
      {" ", ",", 1234.5, 2, "1 234,50"},
      {"'", ".", 1234.5, 2, "1'234.50"},
      {"_", ".", 1234567.891, 2, "1_234_567.89"},
      {",", ".", 1234567.5, 0, "1,234,568"},
      {",", ".", 999.0, 2, "999.00"},
      {",", ".", -0.0, 2, "0.00"},
      {",", ".", -0.001, 2, "-0.00"},
      // Rounded from the exact binary value, ties to even.
      {",", ".", 0.125, 2, "0.12"},
      {",", ".", 2.675, 2, "2.67"},
      {",", ".", 0.375, 2, "0.38"},
      // An equal pair is repaired before formatting.
      {".", ".", 1234.5, 2, "1.234,50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context_with(c.thousands, c.decimal).format_amount(c.value, c.decimals), c.expected)
        << c.value << " with '" << c.thousands << "' and '" << c.decimal << "'";
  }
}

TEST(PresentationContextTest, FormatsExactAndLooseAmounts) {
  const PresentationContext ctx = context_with(".", ",");
  EXPECT_EQ(ctx.format_amount(core::Money::from_cents(-123456789)), "-1.234.567,89");
  EXPECT_EQ(ctx.format_amount(core::Money::from_cents(0)), "0,00");
  // Loose values are converted to a number first: text is parsed and true counts as 1. Text that
  // is no number and a null value both raise ValueError, so neither is shown as zero.
  EXPECT_EQ(ctx.format_amount(core::Value("1234.5")), "1.234,50");
  EXPECT_EQ(ctx.format_amount(core::Value(std::int64_t{-7})), "-7,00");
  EXPECT_EQ(ctx.format_amount(core::Value(true)), "1,00");
  EXPECT_THROW(ctx.format_amount(core::Value("abc")), ValueError);
  EXPECT_THROW(ctx.format_amount(core::Value()), ValueError);
}

TEST(PresentationContextTest, PrefixesTheTrimmedUpperCaseCurrency) {
  const PresentationContext ctx = context_with(",", ".");
  EXPECT_EQ(ctx.format_amount_with_currency(1234.5, "usd"), "USD 1,234.50");
  EXPECT_EQ(ctx.format_amount_with_currency(-5.0, " eur "), "EUR -5.00");
  // With an empty, blank or missing currency the separating space goes too, and the bare amount
  // remains.
  EXPECT_EQ(ctx.format_amount_with_currency(1234.5, ""), "1,234.50");
  EXPECT_EQ(ctx.format_amount_with_currency(1234.5, "   "), "1,234.50");
  EXPECT_EQ(ctx.format_amount_with_currency(1234.5, std::nullopt), "1,234.50");
  // 150 cents are 1.50, a tie without decimals, which goes to the even 2.
  EXPECT_EQ(ctx.format_amount_with_currency(core::Money::from_cents(150), "crc", 0), "CRC 2");
}

TEST(PresentationContextTest, LabelsAccountTypes) {
  const PresentationContext en = context_with(",", ".", "en");
  const PresentationContext es = context_with(",", ".", "es");
  struct Case {
    std::optional<std::string> type;
    std::string english;
    std::string spanish;
  };
  // Types are matched without regard to case or surrounding blanks, and "card" is another name for
  // credit. A missing or empty type counts as a bank account. An unknown one comes back trimmed
  // and in lower case, the same in both languages.
  const Case cases[] = {
      {"bank", "Bank", "Banco"},
      {" CASH ", "Cash", "Efectivo"},
      {"credit", "Credit card", "Tarjeta de crédito"},
      {"Card", "Credit card", "Tarjeta de crédito"},
      {"", "Bank", "Banco"},
      {std::nullopt, "Bank", "Banco"},
      {"loan", "loan", "loan"},
      {" Savings ", "savings", "savings"},
      // Blanks are not empty: trimmed after the test, they stay empty.
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(en.account_type_label(c.type), c.english) << c.type.value_or("<none>");
    EXPECT_EQ(es.account_type_label(c.type), c.spanish) << c.type.value_or("<none>");
  }
}

TEST(PresentationContextTest, TranslatesWithFallbackAndFields) {
  const PresentationContext es = context_with(",", ".", "es");
  EXPECT_EQ(es.translate("accounts.type.cash"), "Efectivo");
  // The fallback is used only when the key is unknown. Without a fallback the key itself is shown.
  EXPECT_EQ(es.translate("no.such.key", "Fallback"), "Fallback");
  EXPECT_EQ(es.translate("no.such.key"), "no.such.key");
  // Fields are filled into a fallback text as well, and the number follows the context's
  // separators, here a decimal point.
  EXPECT_EQ(es.translate("no.such.key", "{ratio:.2f} of {name}",
                         {{"ratio", core::Value(0.125)}, {"name", core::Value("x")}}),
            "0.12 of x");
}

class PresentationFromDbTest : public test::DatabaseTest {};

TEST_F(PresentationFromDbTest, ReadsLanguageFormatAndCurrencyAtEachCall) {
  struct Case {
    std::optional<std::string> stored;
    std::string language;
  };
  // The stored language is compared without regard to case but is not trimmed, so " es" falls back
  // to English just like an unsupported, empty or missing one.
  const Case cases[] = {
      {"ES", "es"}, {"en", "en"}, {" es", "en"}, {"fr", "en"}, {"", "en"}, {std::nullopt, "en"},
  };
  for (const Case& c : cases) {
    if (c.stored)
      db.setting.set("language", *c.stored);
    else
      sql().execute("DELETE FROM settings WHERE key = 'language'");
    // A new context is built for each case, since a context holds the values read when it was
    // made.
    EXPECT_EQ(PresentationContext::from_db(db).language, c.language)
        << c.stored.value_or("<missing>");
  }

  db.setting.set("language", "es");
  db.setting.set("number_thousands_separator", ".");
  // Both separators are now ".", which from_db repairs to "." and ",".
  db.setting.set("number_decimal_separator", ".");
  db.setting.set("default_currency", " eur ");
  const PresentationContext ctx = PresentationContext::from_db(db);
  EXPECT_EQ(ctx.number_format, (core::NumberFormatConfig{".", ","}));
  EXPECT_EQ(ctx.default_currency, "EUR");
  EXPECT_EQ(ctx.format_amount(-1234.5), "-1.234,50");
  const std::vector<std::pair<std::string, std::string>> labels{
      {"bank", "Banco"}, {"cash", "Efectivo"}, {"credit", "Tarjeta de crédito"}};
  EXPECT_EQ(ctx.account_type_labels, labels);

  // The decimal separator is still stored as ".", since the repair above changed only the context
  // and not the setting. With a blank for thousands the pair is valid and gives "1 234.50".
  db.setting.set("number_thousands_separator", " ");
  EXPECT_EQ(PresentationContext::from_db(db).format_amount(1234.5), "1 234.50");
}

TEST(AnalyticsPaletteTest, CyclesAndMapsColours) {
  const AnalyticsPalette& p = ANALYTICS_PALETTE;
  EXPECT_EQ(p.palette_hex(0), "#2EC4B6");
  // Indexes wrap around every eight colours: 15 is 8 + 7 and lands on index 7. -1 must land there
  // too, although % in C++ would leave it at -1.
  EXPECT_EQ(p.palette_hex(8), p.palette_hex(0));
  EXPECT_EQ(p.palette_hex(9), p.palette_hex(1));
  EXPECT_EQ(p.palette_hex(15), "#FF4D8D");
  EXPECT_EQ(p.palette_hex(-1), "#FF4D8D");

  EXPECT_EQ(p.semantic_hex(AnalyticsSemanticRole::income), "#2EC4B6");
  EXPECT_EQ(p.semantic_hex(AnalyticsSemanticRole::budget),
            p.semantic_hex(AnalyticsSemanticRole::net));
  EXPECT_EQ(p.semantic_hex(AnalyticsSemanticRole::actual), "#FF6B6B");
  EXPECT_EQ(p.semantic_hex(AnalyticsSemanticRole::flow_total), "#00B8D9");
  EXPECT_EQ(p.waterfall_hex(WaterfallStepKind::deficit_total), "#FF9F1C");
  EXPECT_EQ(p.waterfall_hex(WaterfallStepKind::month_balance), "#4D96FF");
  EXPECT_EQ(p.waterfall_hex(WaterfallStepKind::final_total), "#00B8D9");
  // The sizes are pinned, so adding or dropping a role or a step means updating these counts.
  EXPECT_EQ(p.semantic.size(), 9U);
  EXPECT_EQ(p.waterfall.size(), 8U);

  // A value outside the enumeration has no entry and must throw instead of giving some default
  // colour.
  EXPECT_THROW(p.semantic_hex(static_cast<AnalyticsSemanticRole>(42)), LookupError);
  EXPECT_THROW(p.waterfall_hex(static_cast<WaterfallStepKind>(42)), LookupError);
  EXPECT_EQ(to_text(AnalyticsSemanticRole::flow_total), "flow_total");
  EXPECT_EQ(parse_analytics_semantic_role("savings"), AnalyticsSemanticRole::savings);
  // Role names must match exactly, unlike the waterfall step kinds, which are trimmed and
  // lower-cased before the comparison.
  EXPECT_EQ(parse_analytics_semantic_role("Savings"), std::nullopt);
}

TEST(AnalyticsPaletteTest, ParsesWaterfallStepKinds) {
  struct Case {
    core::Value value;
    std::optional<WaterfallStepKind> expected;
  };
  // An empty text, null, 0 and false all mean that there is no step. The number 1 is not read as
  // an enumerator's position either, so it gives none, like an unknown word.
  const Case cases[] = {
      {core::Value(""), std::nullopt},
      {core::Value(), std::nullopt},
      {core::Value(std::int64_t{0}), std::nullopt},
      {core::Value(false), std::nullopt},
      {core::Value("FINAL_TOTAL "), WaterfallStepKind::final_total},
      {core::Value(" expense"), WaterfallStepKind::expense},
      {core::Value("savings_allocation"), WaterfallStepKind::savings_allocation},
      {core::Value("other"), std::nullopt},
      {core::Value(std::int64_t{1}), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(try_parse_waterfall_step_kind(c.value), c.expected) << c.value.to_text();
}

}  // namespace
}  // namespace kelvo::app::view_services

/*
 * Checks the text helpers on fixed inputs, each paired with its exact expected result. Most inputs
 * mix ASCII with multi-byte UTF-8, so a helper that worked byte by byte would fail. The parsers
 * signal unusable input with an empty optional instead of an exception, and the tests cover both
 * outcomes.
 */
#include "kelvo/core/text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo::core {
namespace {

TEST(Strip, RemovesUnicodeWhitespaceOnly) {
  EXPECT_EQ(strip("  a b  "), "a b");
  // Each kind of space here except tab and newline takes several bytes, so stripping has to remove
  // whole code points from both ends.
  EXPECT_EQ(strip("\u00A0\u3000\t name\u2009\n"), "name");
  EXPECT_EQ(strip("\u200B x"), "\u200B x");  // zero-width space is not whitespace
  EXPECT_EQ(strip("   "), "");
  EXPECT_EQ(lstrip("  x "), "x ");
  EXPECT_EQ(rstrip(" x\u00A0"), " x");
  EXPECT_EQ(strip("é "), "é");
}

TEST(CaseMapping, FoldsFullyAndMapsCodePoints) {
  EXPECT_EQ(casefold("Straße"), "strasse");
  EXPECT_EQ(casefold("ÁRBOL"), "árbol");
  EXPECT_EQ(lower("ÁRBOL Ñ"), "árbol ñ");
  EXPECT_EQ(upper("usd"), "USD");
  // Only A to Z change: the accented capital stays, unlike with lower above.
  EXPECT_EQ(ascii_lower("ÁBC"), "Ábc");
}

// Pure ASCII takes a shorter way than text with other characters: both
// must fold every ASCII character alike (NUL and controls included).
TEST(CaseMapping, AsciiFoldsAsInAnyOtherText) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    // The added capital É makes the text non-ASCII, so the left side takes the general way and the
    // right side the ASCII one.
    EXPECT_EQ(casefold(ascii + "\u00C9"), casefold(ascii) + "\u00E9") << c;
  }
  EXPECT_EQ(casefold("Expense"), "expense");
  EXPECT_EQ(casefold(""), "");
}

TEST(FoldText, MatchingKeys) {
  // Accents and case go, punctuation turns into word breaks, and runs of spaces shrink to one.
  // Letters that have no Latin form, such as the Greek ones, drop out.
  const std::pair<const char*, const char*> cases[] = {
      {"Crédito BAC-Visa", "credito bac visa"},
      {"Straße", "strasse"},
      {"¡¿...!?", ""},
      {"αβγ tarjeta", "tarjeta"},
      {"  Ｆｕｌｌ  ｗｉｄｔｈ ", "full width"},
      {"Nº 5", "no 5"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(fold_text(in), out) << in;
}

TEST(Repr, DisplayFormOfValues) {
  EXPECT_EQ(repr("abc"), "'abc'");
  EXPECT_EQ(repr("it's"), "\"it's\"");
  // With both quote kinds present, single quotes enclose the text and only the inner single quote
  // is escaped.
  EXPECT_EQ(repr("a'b\"c"), "'a\\'b\"c'");
  EXPECT_EQ(repr("tab\there\n"), "'tab\\there\\n'");
  EXPECT_EQ(repr("back\\slash"), "'back\\\\slash'");
  EXPECT_EQ(repr("ñandú"), "'ñandú'");
  EXPECT_EQ(repr("\x01"), "'\\x01'");
  EXPECT_EQ(repr("\u00A0"), "'\\xa0'");
  EXPECT_EQ(repr(Value()), "None");
  EXPECT_EQ(repr(Value(true)), "True");
  EXPECT_EQ(repr(Value(42)), "42");
  EXPECT_EQ(repr(Value(2.5)), "2.5");
}

TEST(DoubleToText, ShortestRoundTripLayout) {
  // Fixed notation holds from 0.0001 up to below 1e16, and whole numbers keep a ".0".
  const std::pair<double, const char*> cases[] = {
      {2.675, "2.675"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.5e-300, "1.5e-300"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(double_to_text(in), out);
}

TEST(ParseInt, IntegerTexts) {
  EXPECT_EQ(parse_int(" 42 "), 42);
  EXPECT_EQ(parse_int("-7"), -7);
  EXPECT_EQ(parse_int("+7"), 7);
  EXPECT_EQ(parse_int("1_000"), 1000);
  // The lowest value has no positive counterpart: 9223372036854775808 without the sign is refused
  // below.
  EXPECT_EQ(parse_int("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad :
       {"", " ", "1.5", "abc", "1__0", "_1", "1_", "9223372036854775808", "--1"}) {
    EXPECT_FALSE(parse_int(bad).has_value()) << bad;
  }
}

TEST(ToInt, LooseValues) {
  EXPECT_EQ(to_int(Value(true)), 1);
  // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(to_int(Value(2.9)), 2);
  EXPECT_EQ(to_int(Value(-2.9)), -2);
  EXPECT_EQ(to_int(Value("12")), 12);
  EXPECT_FALSE(to_int(Value("true")).has_value());
  EXPECT_FALSE(to_int(Value()).has_value());
  EXPECT_FALSE(to_int(Value(std::numeric_limits<double>::quiet_NaN())).has_value());
}

TEST(Utf8, DecodeEncodeAndLength) {
  const std::string text = "a€😀";
  EXPECT_EQ(utf8_length(text), 3u);
  EXPECT_EQ(utf8_encode(utf8_decode(text)), text);
  // The byte 0xff never occurs in UTF-8; it decodes to one replacement character.
  EXPECT_EQ(utf8_decode("\xff"), std::u32string(1, U'\uFFFD'));
}

}  // namespace
}  // namespace kelvo::core

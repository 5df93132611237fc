/*
 * Pins down how numbers, strings and times are written as JSON, and how a parsed document
 * remembers the spelling of its numbers. The writer tests build a tree and compare the whole
 * output, so key order, blanks and escapes are all fixed. The document tests parse a text and ask
 * number_text for a place, through a value of the tree or through a JSON pointer. The randomized
 * test generates a text together with a tree of expected spellings, then walks both trees side by
 * side.
 */
#include "kelvo/sync/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "kelvo/core/money.hpp"

namespace kelvo::sync {
namespace {

// The rows straddle the switch of notation: 0.0001 and 1e15 stay fixed, 0.00001 and 1e16 take an
// exponent. Whole values keep a .0, negative zero keeps its sign, and NaN and infinity become null
// because JSON cannot spell them.
TEST(JsonNumberText, ShortestRoundTripWithFixedNotation) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1000000.0, "1000000.0"},
      {12.5, "12.5"},
      {100.0, "100.0"},
      {7.0, "7.0"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {-0.0, "-0.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789.125, "123456789.125"},
      {2.675, "2.675"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_number_text(c.value), c.text) << c.text;
  }
}

// A double holds no trailing zeros, so 12.50 is written as 12.5 and 7.00 as 7.0.
TEST(JsonWriter, MoneyTravelsThroughItsDouble) {
  const Json answer = {{"a", core::money_to_decimal("12.50").to_double()},
                       {"b", core::money_to_decimal("7.00").to_double()},
                       {"c", core::money_to_decimal("1000000").to_double()}};
  EXPECT_EQ(write_json(answer), R"({"a": 12.5, "b": 7.0, "c": 1000000.0})");
}

TEST(JsonWriter, ApiStyleKeepsInsertionOrderAndEscapesOutsideAscii) {
  Json answer;
  // The literal is split because a hex escape swallows the hex digits after it: the final a would
  // otherwise become part of \xb1.
  answer["zeta"] =
      "Espa\xc3\xb1"
      "a";                                                                // ñ
  answer["alpha"] = Json::array({1, true, nullptr, "\xf0\x9f\x98\x80"});  // U+1F600
  // The length counts eleven characters. The quote, the backslash and the controls below 0x20 are
  // escaped, while DEL (0x7f) and the slash go out as they are.
  answer["ctl"] = std::string("q\"\\\n\r\t\b\f\x01\x7f/", 11);
  answer["empty"] = Json::object();
  EXPECT_EQ(write_json(answer),
            R"({"zeta": "Espa\u00f1a", "alpha": [1, true, null, "\ud83d\ude00"], )"
            R"("ctl": "q\"\\\n\r\t\b\f\u0001)"
            "\x7f"
            R"(/", "empty": {}})");
}

TEST(JsonWriter, CompactStyleSortsKeysByCodePointWithoutBlanks) {
  Json payload;
  payload["transport_scheme"] = "https";
  payload["port"] = 8443;
  payload["\xc3\xa9"] = 1;  // é sorts after every ASCII key
  payload["advertised_addresses"] = Json::array({"192.168.1.20", "10.0.0.5"});
  // Z is 0x5A and a is 0x61, so Zed comes first although it was added last. Its own keys b and a
  // are swapped too, so sorting reaches nested objects, while the address array keeps its order.
  payload["Zed"] = Json{{"b", 1}, {"a", 2}};
  EXPECT_EQ(write_json(payload, JsonStyle::Compact),
            R"({"Zed":{"a":2,"b":1},"advertised_addresses":["192.168.1.20","10.0.0.5"],)"
            R"("port":8443,"transport_scheme":"https","\u00e9":1})");
}

// Keys stay in insertion order, each level adds two blanks, and empty containers stay on one line.
TEST(JsonWriter, IndentedStyle) {
  Json payload;
  payload["b"] = 1;
  payload["a"] = Json::array({"x", Json::object(), Json::array()});
  payload["c"] = Json{{"d", 2.5}};
  EXPECT_EQ(write_json(payload, JsonStyle::Indented),
            "{\n  \"b\": 1,\n  \"a\": [\n    \"x\",\n    {},\n    []\n  ],\n"
            "  \"c\": {\n    \"d\": 2.5\n  }\n}");
}

TEST(JsonWriter, TimesAreSyncTimes) {
  using namespace std::chrono;
  // The 900 ms are cut off, not rounded: 4.9 seconds gives 04.
  const auto at = sys_days{2026y / 12 / 15} + 12h + 3min + 4s + 900ms;
  EXPECT_EQ(json_time(at), "2026-12-15T12:03:04Z");
}

TEST(JsonDocument, KeepsTheWrittenTextOfNumbers) {
  const auto doc = JsonDocument::parse(
      R"({"amount": 12.345, "big": 0.1000000000000000055511151231257827, "n": -7,)"
      R"( "e": 1E2, "items": [{"amount": 5.10}, 3.0], "a/b": 2.50, "s": "1.5"})");
  const Json& v = doc.value();
  EXPECT_EQ(doc.number_text(v["amount"]), "12.345");
  EXPECT_EQ(doc.number_text(v["big"]), "0.1000000000000000055511151231257827");
  EXPECT_EQ(doc.number_text(v["n"]), "-7");
  EXPECT_EQ(doc.number_text(v["e"]), "1E2");
  EXPECT_EQ(doc.number_text(v["items"][0]["amount"]), "5.10");
  EXPECT_EQ(doc.number_text(v["items"][1]), "3.0");
  EXPECT_EQ(doc.number_text(v["a/b"]), "2.50");
  // In a JSON pointer ~1 stands for a slash, so this names the key a/b.
  EXPECT_EQ(doc.number_text(Json::json_pointer("/a~1b")), "2.50");
  EXPECT_EQ(doc.number_text(Json::json_pointer("/items/0/amount")), "5.10");
  EXPECT_EQ(doc.number_text(v["s"]), std::nullopt);
  // Absent places are asked for by pointer, since operator[] on a const Json requires the key to
  // exist.
  EXPECT_EQ(doc.number_text(Json::json_pointer("/missing")), std::nullopt);
  // Read through its text the amount rounds half-up as written.
  EXPECT_EQ(core::money_to_decimal(*doc.number_text(v["amount"])).to_string(), "12.35");
  // Keys keep their order.
  EXPECT_EQ(v.begin().key(), "amount");
}

TEST(JsonDocument, SurvivesAMoveAndRepeatedKeys) {
  auto doc = JsonDocument::parse(R"({"a": {"x": 1.25}, "b": 2.5, "a": {"y": 3.75}})");
  // The move comes before the first look-up, so the texts must still be found from the tree in its
  // new owner.
  JsonDocument moved = std::move(doc);
  const Json& v = moved.value();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.begin().key(), "a");
  // The second a replaces the first as a whole, without merging, yet keeps its position ahead of
  // b.
  EXPECT_FALSE(v["a"].contains("x"));
  EXPECT_EQ(moved.number_text(v["a"]["y"]), "3.75");
  EXPECT_EQ(moved.number_text(Json::json_pointer("/a/x")), std::nullopt);
  EXPECT_EQ(moved.number_text(v["b"]), "2.5");
  // The empty pointer names the root, which here is a bare number.
  EXPECT_EQ(JsonDocument::parse("12.50").number_text(Json::json_pointer("")), "12.50");
}

TEST(JsonDocument, KeepsTextsUnderLongKeysAndReplacedValues) {
  // A long key above many numbers: texts are kept by place, so the key is
  // not repeated for every number below it (which would take gigabytes).
  const std::string key(1 << 20, 'k');
  std::string text = "{\"" + key + "\": [";
  constexpr int numbers = 5000;
  for (int i = 0; i < numbers; ++i)
    text += (i > 0 ? ", " : "") + std::to_string(i) + ".50";
  text += R"(], "x": [[1.10, {"y": 2.20}], 3.30],)";
  // Repeated keys whose values change kind: only the last one counts.
  text += R"( "r": {"a": 1.5}, "r": [4.40], "s": 5.50, "s": {"t": 6.60}, "u": [7.7], "u": 8.80})";
  const auto doc = JsonDocument::parse(text);
  const Json& v = doc.value();
  EXPECT_EQ(doc.number_text(v[key][0]), "0.50");
  EXPECT_EQ(doc.number_text(v[key][numbers - 1]), std::to_string(numbers - 1) + ".50");
  EXPECT_EQ(doc.number_text(v["x"][0][0]), "1.10");
  EXPECT_EQ(doc.number_text(v["x"][0][1]["y"]), "2.20");
  EXPECT_EQ(doc.number_text(v["x"][1]), "3.30");
  EXPECT_EQ(doc.number_text(v["r"][0]), "4.40");
  EXPECT_EQ(doc.number_text(v["s"]["t"]), "6.60");
  EXPECT_EQ(doc.number_text(v["u"]), "8.80");
  EXPECT_EQ(doc.number_text(Json::json_pointer("/s/t")), "6.60");
}

// A random JSON text whose objects, small and large, repeat keys and whose
// numbers carry trailing zeros and exponents. `texts` gets the same shape
// as the text's tree, with each number replaced by the text written last at
// its place.
std::string random_json(std::mt19937& rng, int depth, Json& texts) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // From depth 4 on only the scalar kinds 0 to 3 are drawn, which ends the recursion.
  const int kind = depth >= 4 ? pick(4) : pick(6);
  switch (kind) {
    case 0: {
      // With 42 and 7 these give 42.70, 42.7, 42E7, -42.07 and 42e-7. Each has a fraction or an
      // exponent, so it parses as a float and expect_texts looks up its recorded spelling.
      static constexpr const char* forms[] = {"{}.{}0", "{}.{}", "{}E{}", "-{}.0{}", "{}e-{}"};
      const std::string number = fmt::format(fmt::runtime(forms[pick(5)]), pick(100), pick(10));
      texts = number;
      return number;
    }
    case 1:
      // Integers need no recorded text, because expect_texts compares them with their own dump.
      texts = nullptr;
      return std::to_string(pick(1000));
    case 2:
      texts = nullptr;
      return "\"s" + std::to_string(pick(10)) + "\"";
    case 3:
      texts = nullptr;
      return pick(2) ? "true" : "null";
    case 4: {
      texts = Json::array();
      std::string out = "[";
      const int n = pick(6);
      for (int i = 0; i < n; ++i) {
        Json item;
        out += (i > 0 ? "," : "") + random_json(rng, depth + 1, item);
        texts.push_back(std::move(item));
      }
      return out + "]";
    }
    default: {
      // Now and then an object larger than the reader's linear look-up, its
      // keys drawn from a pool smaller than its member count.
      const bool large = pick(3) == 0;
      // Large objects have 20 to 59 members over 30 keys, small ones 0 to 7 over 5, so keys must
      // repeat from 31 or 6 members on.
      const int n = large ? 20 + pick(40) : pick(8);
      const int pool = large ? 30 : 5;
      texts = Json::object();
      std::string out = "{";
      for (int i = 0; i < n; ++i) {
        const std::string key = "k" + std::to_string(pick(pool));
        Json item;
        out += (i > 0 ? ", \"" : "\"") + key + "\": " + random_json(rng, depth + 1, item);
        // Assigning to a repeated key replaces its value but keeps its first position, the same
        // order the parsed tree must show.
        texts[key] = std::move(item);
      }
      return out + "}";
    }
  }
}

void expect_texts(const JsonDocument& doc, const Json& node, const Json& texts) {
  if (node.is_number_float()) {
    EXPECT_EQ(doc.number_text(node), texts.get<std::string>());
  } else if (node.is_number_integer()) {
    EXPECT_EQ(doc.number_text(node), node.dump());
  } else if (node.is_structured()) {
    // The loop below advances expected without testing for its end, so the sizes have to match
    // first.
    ASSERT_EQ(node.size(), texts.size());
    auto expected = texts.begin();
    for (auto it = node.begin(); it != node.end(); ++it, ++expected) {
      if (node.is_object()) {
        EXPECT_EQ(it.key(), expected.key());
      }
      expect_texts(doc, it.value(), expected.value());
    }
  }
}

TEST(JsonDocument, BuildsTheLibrarysTreeAndKeepsTheTextWrittenLastAtEachPlace) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 300; ++round) {
    Json texts;
    const std::string text = random_json(rng, 0, texts);
    const JsonDocument doc = JsonDocument::parse(text);
    // The library's own parser serves as the reference for the tree; the spellings are checked
    // separately afterwards.
    ASSERT_EQ(write_json(doc.value()), write_json(Json::parse(text))) << text;
    expect_texts(doc, doc.value(), texts);
    // expect_texts does not know the source text, so it is printed here and the run stops at the
    // first bad round.
    if (HasFailure()) {
      ADD_FAILURE() << text;
      return;
    }
  }
}

TEST(JsonDocument, RefusesWhatIsNotStrictJson) {
  for (const char* text : {"", "{", "{'a': 1}", "{\"a\": 1} x", "\xEF\xBB\xBF{}", "[1,]",
                           "{\"a\": NaN}", "/* c */ {}", "\"\x01\""}) {
    EXPECT_THROW(JsonDocument::parse(text), JsonParseError) << text;
  }
  EXPECT_TRUE(JsonDocument::parse(" \t\r\n[] ").value().is_array());
  // Nesting is bounded.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_NO_THROW(JsonDocument::parse(nested(JsonDocument::MAX_DEPTH)));
  EXPECT_THROW(JsonDocument::parse(nested(JsonDocument::MAX_DEPTH + 1)), JsonParseError);
  // A million unclosed brackets must end in a parse error at the depth limit and not use up the
  // stack.
  EXPECT_THROW(JsonDocument::parse(std::string(1'000'000, '[')), JsonParseError);
}

}  // namespace
}  // namespace kelvo::sync

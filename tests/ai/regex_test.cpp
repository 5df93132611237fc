/*
 * Fixes the behaviour callers can rely on from Regex: Unicode-aware matching over UTF-8 text, byte
 * offsets in each Match, and Python-like substitution. Bad patterns, bad text and bad offsets
 * raise ValueError, while a search that runs out of its backtracking budget raises RuntimeError.
 */
#include "kelvo/ai/regex.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"

namespace kelvo::ai {
namespace {

TEST(Regex, UnicodeSemantics) {
  // Accented letters fold with case.
  EXPECT_TRUE(Regex("é").contains("CAFÉ"));
  EXPECT_TRUE(Regex("ÁRBOL").contains("un árbol"));
  EXPECT_TRUE(Regex("É").contains("café"));
  EXPECT_TRUE(Regex("[a-zñ]+o").contains("AÑO"));
  // \d, \w and \b cover every script.
  EXPECT_EQ(Regex(R"(\d+)").search("total ٣٤ items")->str(), "٣٤");
  EXPECT_EQ(Regex(R"(\d+)").search("ｘ１２")->str(), "１２");
  EXPECT_EQ(Regex(R"(\b\w+\b)").search("¡ñandú!")->str(), "ñandú");
  // Both 5 and m are word characters, so no boundary lies between them.
  EXPECT_FALSE(Regex(R"(\bmil\b)").contains("5mil"));
  EXPECT_FALSE(Regex(R"(\bcafe\b)").contains("cafeé"));
  // \s includes the no-break and ideographic spaces.
  EXPECT_TRUE(Regex(R"(a\sb)").contains("a\u00A0b"));
  EXPECT_TRUE(Regex(R"(a\sb)").contains("a\u3000b"));
  // "." counts code points, not bytes.
  EXPECT_EQ(Regex(R"(^.{0,3})").search("ñáéíó")->str(), "ñáé");
  EXPECT_FALSE(Regex(R"(^.{4}$)").contains("ñáé"));
  std::string many;
  for (int i = 0; i < 31; ++i)
    many += "ñ";
  EXPECT_EQ(Regex(R"(^.{0,30})").search(many)->str().size(), 60u);  // 30 two-byte letters
  // "ß" is not "ss" (simple folding only).
  EXPECT_FALSE(Regex("ss").contains("ß"));
}

TEST(Regex, GroupsAndOffsets) {
  const Regex re(R"((\d+)(?:\.(\d+))?)");
  const std::string text = "pagué 12 y 3.50";
  const std::vector<Match> all = re.find_all(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].str(), "12");
  // Offsets count bytes: "pagué " has six characters but starts the match at 7.
  EXPECT_EQ(all[0].start(), std::string("pagué ").size());
  // An optional group that took no part is empty as an optional, not an empty string.
  EXPECT_FALSE(all[0].group(2).has_value());
  EXPECT_EQ(all[1].group(1), "3");
  EXPECT_EQ(all[1].group(2), "50");
  EXPECT_EQ(all[1].group_count(), 2u);
  EXPECT_FALSE(re.search(text, all[1].end()).has_value());
}

TEST(Regex, Substitution) {
  // The first match consumes 1,234, so the second comma has no unconsumed digit before it and
  // stays.
  EXPECT_EQ(Regex(R"((\d),(\d{3})\b)").sub("1,234,567 y 1,000.50", R"(\1\2)"),
            "1234,567 y 1000.50");
  EXPECT_EQ(Regex(R"(x(y)?)").sub("xa xy", R"([\1\\])"), R"([\]a [y\])");
  // Offsets refer to the original text, so the three letters at 1, 3 and 5 become that many
  // dashes.
  EXPECT_EQ(Regex("a").sub("banana", [](const Match& m) { return std::string(m.start(), '-'); }),
            "b-n---n-----");
  // Empty matches are replaced once between characters, also next to a
  // non-empty match.
  EXPECT_EQ(Regex("x*").sub("abxd", "-"), "-a-b--d-");
  EXPECT_THROW(Regex("a").sub("a", R"(\2)"), ValueError);
}

TEST(Regex, RefusesBadPatternsAndText) {
  EXPECT_THROW(Regex("(unclosed"), ValueError);
  EXPECT_THROW(Regex("a").search("\xC3("), ValueError);
  EXPECT_THROW(Regex("a").search("ña", 1), ValueError);  // inside "ñ"
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(to_valid_utf8("ñ"), "ñ");
  EXPECT_TRUE(is_valid_utf8("ñ€😀"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
}

TEST(Regex, BacktrackingLimitIsAnError) {
  const Regex re(R"((a+)+$)");
  // The nested repeats can split forty letters in exponentially many ways before failing at b.
  // Hitting the limit must not look like "no match".
  const std::string text = std::string(40, 'a') + "b";
  EXPECT_THROW(re.search(text), RuntimeError);
}

}  // namespace
}  // namespace kelvo::ai

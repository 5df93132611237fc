/*
 * Checks how loose text becomes a stored category or account. The first two tests need no
 * database: they compare the synonym table with the default category names and pin the similarity
 * formula. The resolver tests seed defaults in one language, add their own accounts or categories
 * through the fixture, build a resolver on the fixture's db and then ask it. The matcher test
 * passes its own category lists instead, so ids and list order are under its control. Results are
 * pinned by stored name or id, and failures to find an account by the message text.
 */
#include "kelvo/ai/executor_resolvers.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ai/executor_fixture.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "support/expect_error.hpp"

namespace kelvo::ai {
namespace {

using test::ExecutorTest;

TEST(CategorySynonyms, TableSizeAndEveryNameIsADefaultCategory) {
  const auto& synonyms = category_synonyms();
  EXPECT_EQ(synonyms.size(), 260u);

  // These sets hold views, not copies, so the table's text has to outlive them.
  std::set<std::pair<std::string_view, std::string_view>> sets;
  std::set<std::string_view> names;
  for (const auto& [key, pair] : synonyms) {
    sets.insert({pair[0], pair[1]});
    names.insert(pair[0]);
    names.insert(pair[1]);
    // Folding a key again must change nothing; a new key with a capital or an accent fails here
    // and is named in the output.
    EXPECT_EQ(core::fold_text(key), key) << "key not in folded form";
  }
  EXPECT_EQ(sets.size(), 61u);
  // 122 is exactly 2 * 61, so no name is shared by two pairs. Adding a pair raises the first count
  // by one and this one by two; a smaller rise means a name was reused.
  EXPECT_EQ(names.size(), 122u);

  // Each set holds the folded English and the folded Spanish name of one
  // default category, so a word finds it whichever language was seeded.
  std::set<std::string> english;
  // Both sets own std::string keys, which is why the views are converted before contains() below.
  std::set<std::string> spanish;
  for (const auto& row : db::default_category_seed_rows("en"))
    english.insert(core::fold_text(row.name));
  for (const auto& row : db::default_category_seed_rows("es"))
    spanish.insert(core::fold_text(row.name));
  for (const auto& [first, second] : sets) {
    // A pair may be stored in either order, but its two names must come from different languages;
    // two English names would fail both tests.
    const bool en_es =
        english.contains(std::string(first)) && spanish.contains(std::string(second));
    const bool es_en =
        spanish.contains(std::string(first)) && english.contains(std::string(second));
    EXPECT_TRUE(en_es || es_en) << first << " / " << second;
  }
}

TEST(CategoryMatcher, SimilarityScores) {
  struct Case {
    const char* a;
    const char* b;
    double score;
  };
  // When one text contains the other, the score is 0.45 + 0.4 * shorter / longer length: "other
  // income" and "income" give 0.45 + 0.4 * 6 / 12 = 0.65. Otherwise shared words count, as 0.35 +
  // 0.3 * F1, and with none shared the score is 0. Words under three letters are dropped: in the
  // last case "y" goes but "and" stays, leaving 4 and 3 words with "gas" in common, so F1 = 2 * 1
  // / 7.
  const Case cases[] = {
      {"food", "food", 1.0},
      {"expense", "business expenses", 0.45 + 0.4 * 7.0 / 17.0},  // contained in b
      {"other income", "income", 0.65},                           // b contained in a
      {"a", "abcdefghijklmnopqrstuvwxyz", 0.45 + 0.4 / 26.0},
      {"fo", "food", 0.65},
      {"personal care", "personal shopping", 0.5},       // F1 = 1/2
      {"gas bills home", "home gas", 0.35 + 0.3 * 0.8},  // F1 = 4/5
      {"to be or", "be to", 0.0},                        // only short words
      {"food", "transport", 0.0},
      {"electricity gas and water", "electricidad gas y agua", 0.35 + 0.3 * 2.0 / 7.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CategoryMatcher::similarity(c.a, c.b), c.score, 1e-12) << c.a << " / " << c.b;
}

struct CategoryCase {
  const char* language;
  const char* input;
  const char* type;
  // Holds the stored spelling of the category, or nullopt when the text must resolve to nothing.
  std::optional<std::string> expected;
};

class CategoryResolution : public ExecutorTest,
                           public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(CategoryResolution, ResolvesAgainstTheSeededDefaults) {
  const CategoryCase& c = GetParam();
  seed(c.language);
  const ExecutorCategoryResolver resolver(db);
  EXPECT_EQ(resolver.resolve_category({{"category", c.input}}, c.type), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Defaults, CategoryResolution,
                         ::testing::Values(
                             // English defaults: exact, synonyms, similarity and a miss.
                             CategoryCase{"en", "food", "expense", "Food"},
                             CategoryCase{"en", "  FOOD ", "expense", "Food"},
                             CategoryCase{"en", "rent", "expense", "Rent or Mortgage"},
                             CategoryCase{"en", "clothing", "expense", "Clothing and Footwear"},
                             CategoryCase{"en", "groceries", "expense", "Groceries and Pantry"},
                             CategoryCase{"en", "expense", "expense", "Business Expenses"},
                             CategoryCase{"en", "income", "income", "Other Income"},
                             CategoryCase{"en", "salary", "income", "Salary and Compensation"},
                             CategoryCase{"en", "personal_care", "expense", std::nullopt},
                             // A category of the other type can be named exactly.
                             CategoryCase{"en", "salary and compensation", "expense",
                                          "Salary and Compensation"},
                             // Spanish defaults: English parser words reach them through synonyms.
                             CategoryCase{"es", "food", "expense", "Alimentación"},
                             CategoryCase{"es", "savings", "expense", "Ahorro"},
                             CategoryCase{"es", "comida", "expense", "Alimentación"},
                             CategoryCase{"es", "expense", "expense", std::nullopt},
                             // Two letters never reach the matcher.
                             CategoryCase{"en", "tv", "expense", std::nullopt}));

TEST_F(ExecutorTest, CategoryNeedsATextAndShortNamesMatchOnlyExactly) {
  seed("en");
  const ExecutorCategoryResolver resolver(db);
  // Null, a number, blanks and a missing key all give an empty result, not an exception.
  EXPECT_EQ(resolver.resolve_category({{"category", nullptr}}, "expense"), std::nullopt);
  EXPECT_EQ(resolver.resolve_category({{"category", 5}}, "expense"), std::nullopt);
  EXPECT_EQ(resolver.resolve_category({{"category", "   "}}, "expense"), std::nullopt);
  EXPECT_EQ(resolver.resolve_category(Json::object(), "expense"), std::nullopt);

  // Added after the resolver was built and still found, so the resolver must read the categories
  // at call time, not keep a list from its construction.
  db.category.create({.name = "TV", .cat_type = "expense"});
  EXPECT_EQ(resolver.resolve_category({{"category", "tv"}}, "expense"), "TV");
  EXPECT_EQ(resolver.resolve_category({{"category", "tv"}}, "income"), "TV");
}

TEST_F(ExecutorTest, MatcherPrefersExactThenSynonymThenFirstBestScore) {
  const CategoryMatcher matcher;
  const auto category = [](std::int64_t id, const char* name) {
    // The fixture also has a member called db; before :: the compiler looks only for namespaces
    // and types, so this still names the namespace.
    db::CategoryRecord r;
    r.id = id;
    r.name = name;
    return r;
  };
  EXPECT_EQ(matcher.best_match("food", {}), std::nullopt);
  // The synonym "home" goes to "Housing" although "Home Office" contains it.
  EXPECT_EQ(matcher.best_match("home", {category(1, "Home Office"), category(2, "Housing")})->id,
            2);
  // A plural is its singular, as a name or a synonym, before any near
  // name ("taxis" is no likeness of "Bus, Metro or Taxi").
  const auto id_of = [&](const char* word, const std::vector<db::CategoryRecord>& categories) {
    // A miss becomes id 0, which fails the comparison cleanly instead of dereferencing an empty
    // optional.
    return matcher.best_match(word, categories).value_or(category(0, "")).id;
  };
  EXPECT_EQ(id_of("taxis", {category(1, "Taxes"), category(2, "Bus, Metro or Taxi")}), 2);
  EXPECT_EQ(id_of("peajes", {category(1, "Pasajes"), category(2, "Peaje")}), 2);
  // The whole word is tried before its singular. By score alone "Bu" would win with 0.45 + 0.4 * 2
  // / 3, about 0.72, and cutting the final "s" would even make it an exact name.
  EXPECT_EQ(id_of("bus", {category(1, "Bu"), category(2, "Bus, Metro or Taxi")}), 2);
  // Equal scores: the earlier category stays; a strictly higher one wins.
  EXPECT_EQ(
      matcher.best_match("coffee", {category(1, "Coffee Shop"), category(2, "Coffee Bars")})->id,
      1);
  // "Coffee Shop" and "Coffee Bars" both have 11 characters and score 0.45 + 0.4 * 6 / 11, about
  // 0.67; "Coffee Bar" has 10 and reaches 0.69. The 27 characters of the name rejected below bring
  // it down to about 0.54.
  EXPECT_EQ(matcher
                .best_match("coffee", {category(1, "Coffee Shop"), category(2, "Coffee Bars"),
                                       category(3, "Coffee Bar")})
                ->id,
            3);
  // Below the threshold: nothing.
  EXPECT_EQ(matcher.best_match("coffee", {category(1, "Coffee and Breakfast Places")}),
            std::nullopt);
  EXPECT_EQ(matcher.best_match("café", {category(1, "Cafe")})->id, 1);
}

TEST_F(ExecutorTest, KnownAccountByNameTypeAndMentions) {
  seed("en");
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t visa = account("Visa Gold", "credit");
  const ExecutorAccountResolver resolver(db);
  const AccountTypes credit = std::vector<std::string>{"credit"};

  EXPECT_EQ(resolver.resolve_known_account(" main ")->id, main);
  // A blank or missing name gives nothing here, although Main is the default account; falling back
  // to the default is left to resolve_account.
  EXPECT_EQ(resolver.resolve_known_account("  "), std::nullopt);
  EXPECT_EQ(resolver.resolve_known_account(std::nullopt), std::nullopt);
  // The bank account's exact name with a credit filter is no answer, and no
  // mention search follows.
  EXPECT_EQ(resolver.resolve_known_account("Main", credit), std::nullopt);
  // No account of that name: the one account the name mentions.
  EXPECT_EQ(resolver.resolve_known_account("my visa gold card", credit)->id, visa);
  EXPECT_EQ(resolver.resolve_known_account("nothing here"), std::nullopt);

  EXPECT_EQ(resolver.default_account()->id, main);
  // Main carries the default flag but fails the type filter, so the single account that passes it
  // answers without a flag.
  EXPECT_EQ(resolver.default_account(credit)->id, visa);  // the only credit account
  EXPECT_TRUE(resolver.mentioned_accounts(std::string()).empty());
}

TEST_F(ExecutorTest, ResolveAccountOrder) {
  seed("en");
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t cash = account("Cash", "cash");

  const ExecutorAccountResolver resolver(db);
  // The given name outranks the sentence, even though the sentence mentions Main and Main is also
  // the default. The first part of the result is the stored spelling, "Cash", not the text passed
  // in.
  const auto [named, named_record] = resolver.resolve_account("cash", "spent 5 from Main");
  EXPECT_EQ(named, "Cash");
  EXPECT_EQ(named_record.id, cash);
  EXPECT_EQ(resolver.resolve_account(std::nullopt, "spent 5 from cash").second.id, cash);
  // Two mentions: neither is taken; the default account answers.
  EXPECT_EQ(resolver.resolve_account(std::nullopt, "cash or main").second.id, main);
  // An unknown name is not an error while a default account exists.
  EXPECT_EQ(resolver.resolve_account("unknown", "nothing").first, "Main");
}

TEST_F(ExecutorTest, ResolveAccountFailsWithTheAccountMessage) {
  seed("en");
  // Two accounts, neither flagged as default: with just one, it could answer as the only account
  // and nothing would fail.
  account("Main");
  account("Savings");
  const ExecutorAccountResolver resolver(db);
  const std::string sentence = "spent 30 on something that names no account at all";
  test::expect_error<ValueError>(
      [&] { resolver.resolve_account(std::nullopt, sentence); },
      "I could not identify a valid account for 'spent 30 on something that names no acco'. "
      "Create or select an account in the application before adding transactions.");
  // A given name is quoted in place of the sentence; with neither, the message says 'unknown'.
  test::expect_error<ValueError>(
      [&] { resolver.resolve_account("Wallet", sentence); },
      testing::StartsWith("I could not identify a valid account for 'Wallet'. "));
  test::expect_error<ValueError>(
      [&] { resolver.resolve_account(std::nullopt, std::nullopt); },
      testing::StartsWith("I could not identify a valid account for 'unknown'. "));
  // Forty characters, not bytes.
  std::string forty;
  for (int i = 0; i < 40; ++i)
    forty += "ñ";
  // Each "ñ" takes two bytes in UTF-8, so a cut at 40 bytes would keep only 20 of them. The
  // closing quote right after the fortieth shows that the two extra letters were dropped.
  test::expect_error<ValueError>([&] { resolver.resolve_account(std::nullopt, forty + "ññ"); },
                                 testing::HasSubstr("'" + forty + "'"));

  // The same resolver now answers in Spanish, so the language has to be read when the error is
  // raised.
  db.setting.set("language", "es");
  test::expect_error<ValueError>(
      [&] { resolver.resolve_account(std::nullopt, "x"); },
      testing::StartsWith("No pude identificar una cuenta valida para 'x'."));
}

}  // namespace
}  // namespace kelvo::ai

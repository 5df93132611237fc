/*
 * Checks how loosely written account types and languages are reduced to fixed values, which
 * default names follow from a language, and that the currency tables keep their order. The cases
 * are mostly edge inputs: missing, blank, padded, in another case or unknown.
 */
#include "kelvo/db/constants.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kelvo/core/errors.hpp"
#include "support/expect_error.hpp"

namespace kelvo::db {
namespace {

TEST(AccountTypes, ParseAndCanonical) {
  for (const std::optional<std::string>& bank :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("   ")}) {
    EXPECT_EQ(parse_account_type(bank), AccountType::BANK);
  }
  // Padding and case are dropped, and "card" is an alias of credit.
  EXPECT_EQ(parse_account_type(" Card "), AccountType::CREDIT);
  EXPECT_EQ(parse_account_type("CASH"), AccountType::CASH);
  EXPECT_EQ(canonical_account_type("card"), "credit");
  test::expect_error<ValueError>([] { parse_account_type("savings"); },
                                 "Unsupported account type: 'savings'");
}

TEST(Constants, LanguageAndDefaults) {
  EXPECT_EQ(normalize_language(" ES "), "es");
  // Only an exact "es", after trimming and lowercasing, gives Spanish; the regional "es-MX" falls
  // back to English.
  for (const char* en : {"es-MX", "pt", "", "EN"})
    EXPECT_EQ(normalize_language(en), "en");
  EXPECT_EQ(normalize_language(std::nullopt), "en");
  EXPECT_EQ(SAVINGS_GOALS_DEFAULTS.name_for(std::nullopt), "Savings Goals");
  EXPECT_EQ(SAVINGS_GOALS_DEFAULTS.name_for("es"), "Metas de ahorro");
  // The Spanish name comes first here, although English is the fallback.
  EXPECT_EQ(SAVINGS_GOALS_DEFAULTS.all_names()[0], "Metas de ahorro");
}

TEST(Constants, LocalizedNames) {
  EXPECT_EQ(localized_default_account_name(" es "), "Cuenta principal");
  EXPECT_EQ(localized_default_account_name("es-MX"), "Main account");
  EXPECT_EQ(localized_default_savings_name("es"), "Ahorro");
  EXPECT_EQ(localized_default_savings_name(std::nullopt), "Savings");
  EXPECT_EQ(localized_savings_goals_parent_name("ES"), "Metas de ahorro");
  EXPECT_EQ(localized_savings_goals_parent_name("pt"), "Savings Goals");
}

TEST(Constants, CurrencySeed) {
  EXPECT_EQ(CURRENCY_CODES.front(), "USD");
  // The same index is read in both tables, as codes and seed rows must line up.
  EXPECT_EQ(CURRENCY_CODES[16], "TTD");
  EXPECT_EQ(CURRENCY_SEED[16].name, "Trinidad and Tobago Dollar");
  EXPECT_EQ(CURRENCY_CODES.back(), "EUR");
  EXPECT_EQ(CURRENCY_SEED.back().region, CurrencyRegion::EUROPE);
  // A set drops repeats, so a code entered twice in place of another would leave 29.
  std::set<std::string_view> unique(CURRENCY_CODES.begin(), CURRENCY_CODES.end());
  EXPECT_EQ(unique.size(), 30u);
  // Stops before the last entry, the one European row; adding to `i` avoids the unsigned wrap of
  // `size() - 1` on an empty table.
  for (std::size_t i = 0; i + 1 < CURRENCY_SEED.size(); ++i) {
    EXPECT_EQ(CURRENCY_SEED[i].region, CurrencyRegion::AMERICAS);
  }
}

}  // namespace
}  // namespace kelvo::db

#include "kelvo/app/view_services/transaction_form_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_values.hpp"

namespace kelvo::app::view_services {
namespace {

using test::cents;

TEST(TransactionFormRulesTest, ConvertingRoundsHalfUpOnTheDecimalValues) {
  struct Case {
    const char* name;
    std::int64_t amount_cents;
    double rate;
    std::int64_t expected_cents;
  };
  // 0.92 and 36.5 have no exact binary form; the products are taken on
  // their decimal texts, so a tie rounds up instead of by its binary
  // neighbour.
  const Case cases[] = {
      {"half of ten", 1000, 0.5, 500},
      {"usd to eur", 10000, 0.92, 9200},
      {"tie rounds up", 1, 0.5, 1},
      {"six decimal rate", 12345, 1.234567, 15241},
      {"large amount", 999999999, 36.5, 36499999964},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert_amount(cents(c.amount_cents), c.rate), cents(c.expected_cents));
  }
}

TEST(TransactionFormRulesTest, RateBetweenTwoAmountsKeepsSixDecimals) {
  EXPECT_EQ(rate_between(cents(10000), cents(9500)), 0.95);
  // 1/3 and 2/3 to six places, the last one rounded half-up.
  EXPECT_EQ(rate_between(cents(300), cents(100)), 0.333333);
  EXPECT_EQ(rate_between(cents(300), cents(200)), 0.666667);
  // A 0.01 source and a large destination give a rate past any field's range;
  // the field clamps it, the arithmetic does not.
  EXPECT_EQ(rate_between(cents(1), cents(1000001)), 1000001.0);
  EXPECT_EQ(rate_between(cents(0), cents(100)), std::nullopt);
  EXPECT_EQ(rate_between(cents(-100), cents(100)), std::nullopt);
}

TEST(TransactionFormRulesTest, RoundingARateAndReadingAnAmountField) {
  EXPECT_EQ(round_rate(0.1234565), 0.123457);
  EXPECT_EQ(round_rate(1.0), 1.0);
  EXPECT_EQ(round_rate(0.0000004), 0.0);
  // 2.675 is below 2.675 in binary; its shortest text is what the field shows.
  EXPECT_EQ(amount_from_field(2.675), cents(268));
  EXPECT_EQ(amount_from_field(12.0), cents(1200));
}

TEST(TransactionFormRulesTest, TheAmountBeforeConversionGivesTheConvertedAmountBack) {
  struct Case {
    const char* name;
    std::int64_t converted_cents;
    double rate;
    std::optional<std::int64_t> expected_cents;
  };
  const Case cases[] = {
      {"exact", 500, 0.5, 1000},
      {"rounded", 10000, 0.3, 33333},
      {"zero rate", 500, 0.0, std::nullopt},
      {"negative rate", 500, -2.0, std::nullopt},
      {"rate below six decimals", 500, 0.0000001, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<core::Money> amount =
        amount_before_conversion(cents(c.converted_cents), c.rate);
    if (!c.expected_cents) {
      EXPECT_FALSE(amount);
      continue;
    }
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->cents(), *c.expected_cents);
  }
}

TEST(TransactionFormRulesTest, TheTagLimitFallsBackToTenUnlessTheSettingIsAWholeNumber) {
  struct Case {
    std::optional<std::string> setting;
    std::int64_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 10}, {"", 10}, {"10", 10}, {" 3 ", 3}, {"2.5", 10}, {"many", 10}, {"0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<missing>"));
    EXPECT_EQ(max_tags_limit(c.setting), c.expected);
  }
}

db::CategoryRecord category(std::int64_t id, std::string name, std::string icon,
                            std::optional<std::int64_t> parent = std::nullopt) {
  db::CategoryRecord record;
  record.id = id;
  record.name = std::move(name);
  record.icon = std::move(icon);
  record.parent_id = parent;
  return record;
}

TEST(TransactionFormRulesTest, CategoryLabelsNameTheListedParentButStandForTheirOwnName) {
  const std::vector<db::CategoryRecord> listed = {
      category(1, "Food", "\U0001F37D\uFE0F"),
      category(2, "Groceries", "\U0001F6D2", 1),
      category(3, "Snacks", "", 1),
      // Its parent is of the other type, so not in this list.
      category(4, "Refund", "", 99),
      category(5, "  Padded ", " "),
  };
  const std::vector<CategoryChoice> expected = {
      {"\U0001F37D\uFE0F Food", "Food"},
      {"\U0001F6D2 Groceries  \u27F6  \U0001F37D\uFE0F Food", "Groceries"},
      {"Snacks  \u27F6  \U0001F37D\uFE0F Food", "Snacks"},
      {"Refund", "Refund"},
      {"Padded", "  Padded "},
  };
  EXPECT_EQ(category_choices(listed), expected);
}

}  // namespace
}  // namespace kelvo::app::view_services

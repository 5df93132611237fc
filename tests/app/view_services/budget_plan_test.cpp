/*
 * Checks the pure helpers behind the budget plan screen: the picker label, the choice of the
 * budget to open, the clean-up of a typed cell, and the totals block. Records and amounts are
 * built in memory and compared with literal results, so no database takes part. Most tests walk a
 * table of cases, and SCOPED_TRACE names the failing one.
 */
#include "kelvo/app/view_services/budget_plan.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/money.hpp"
#include "support/test_values.hpp"

namespace kelvo::app::view_services {
namespace {

using core::Money;
using kelvo::test::m;

// Sets the five fields these tests rely on and leaves the rest of the record at its defaults.
// is_default is 1 or 0, matching the integer flag in the record.
db::BudgetRecord budget(std::int64_t id, const std::string& code, std::int64_t year, int is_default,
                        const std::string& currency = "USD") {
  db::BudgetRecord record;
  record.id = id;
  record.code = code;
  record.year = year;
  record.is_default_year = is_default;
  record.currency = currency;
  return record;
}

TEST(BudgetPlanTest, PickerLabelsMarkTheYearsDefault) {
  EXPECT_EQ(budget_picker_label(budget(1, "plan 2025", 2025, 1, "EUR")),
            "\u2605 plan 2025 | 2025 | EUR");
  EXPECT_EQ(budget_picker_label(budget(2, "B", 2024, 0)), "B | 2024 | USD");
}

TEST(BudgetPlanTest, SelectionPrefersTheYearsDefaultThenTheActiveCodeThenTheFirst) {
  // In list order: the highest year, its default first, then by code.
  const std::vector<db::BudgetRecord> list{budget(3, "C", 2025, 1), budget(2, "B", 2025, 0),
                                           budget(1, "A", 2024, 1)};
  struct Case {
    const char* name;
    std::optional<db::BudgetRecord> year_default;
    const char* active;
    std::optional<std::int64_t> expected;
  };
  // The ids tell which rule won: 3 is both the year's default and the first entry, so the fallback
  // cases use codes that match nothing. Budget 9 is absent from the list, so the choice moves on
  // to code "A" and returns 1.
  const Case cases[] = {
      {"current year's default beats the active code", list[0], "B", 3},
      {"no default this year: the active code", std::nullopt, "B", 2},
      {"the active code is trimmed", std::nullopt, "  A ", 1},
      {"the active code is compared exactly", std::nullopt, "b", 3},
      {"empty active code: the first budget", std::nullopt, "", 3},
      {"active code naming no budget: the first budget", std::nullopt, "Z", 3},
      {"a default that is not listed is passed over", budget(9, "X", 2026, 1), "A", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_budget(list, c.year_default, c.active), c.expected);
  }
  // With nothing to choose from, neither a default nor an active code may produce an id.
  EXPECT_EQ(choose_budget({}, list[0], "C"), std::nullopt);
}

TEST(BudgetPlanTest, CellValueTextCutsTheBudgetsCurrencyOff) {
  struct Case {
    const char* entry;
    const char* currency;
    const char* expected;
  };
  // The currency matches as a whole prefix, ignoring case and surrounding blanks, so "us 10" stays
  // intact. An empty currency cuts nothing, and a formula such as "=100+5" passes through
  // unchanged.
  const Case cases[] = {
      {"usd 1,500", "USD", "1,500"}, {"  USD250 ", "usd", "250"}, {"USD", "USD", ""},
      {"=100+5", "USD", "=100+5"},   {"eur 10", "USD", "eur 10"}, {"us 10", "USD", "us 10"},
      {"usd 10", "", "usd 10"},      {"usd 10", "  USD ", "10"},  {"", "USD", ""},
      {"€ 12,5", "€", "12,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(budget_cell_value_text(c.entry, c.currency), c.expected);
  }
}

TEST(BudgetPlanTest, TotalsAddEachMonthByTypeExactly) {
  PlanRowAmounts salary{true, {}};
  PlanRowAmounts bonus{true, {}};
  PlanRowAmounts rent{false, {}};
  PlanRowAmounts food{false, {}};
  // Food is left out of the loop so that December alone differs from the other months.
  for (std::size_t month = 0; month < 12; ++month) {
    salary.months[month] = m("0.10");
    bonus.months[month] = m("0.20");
    rent.months[month] = m("0.15");
  }
  food.months[11] = m("1000.01");
  const db::BudgetMatrixTotals totals = plan_totals({salary, rent, bonus, food});
  // 0.10 + 0.20 is exactly 0.30 in every month: no binary drift.
  EXPECT_EQ(totals.income[0], m("0.30"));
  EXPECT_EQ(totals.expense[0], m("0.15"));
  EXPECT_EQ(totals.balance[0], m("0.15"));
  EXPECT_EQ(totals.expense[11], m("1000.16"));
  // December expense is 0.15 + 1000.01 = 1000.16, hence 0.30 - 1000.16 = -999.86. Over the year,
  // 12 × 0.30 = 3.60 less 1.80 + 1000.01 = 1001.81 gives -998.21.
  EXPECT_EQ(totals.balance[11], m("-999.86"));
  EXPECT_EQ(totals.income_annual, m("3.60"));
  EXPECT_EQ(totals.expense_annual, m("1001.81"));
  EXPECT_EQ(totals.balance_annual, m("-998.21"));
  EXPECT_EQ(annual_total(food.months), m("1000.01"));

  const db::BudgetMatrixTotals empty = plan_totals({});
  EXPECT_EQ(empty.balance_annual, Money());
}

}  // namespace
}  // namespace kelvo::app::view_services

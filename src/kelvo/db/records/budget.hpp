#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

// Pseudo category ids of actual amounts without a category, and the catalog
// key the pages show for those rows.
inline constexpr std::int64_t UNCATEGORIZED_INCOME_CATEGORY_ID = -1;
inline constexpr std::int64_t UNCATEGORIZED_EXPENSE_CATEGORY_ID = -2;
inline constexpr const char* UNCATEGORIZED_LABEL_KEY = "budget.uncategorized";

// The first and last year a budget may be created for.
inline constexpr std::int64_t MIN_BUDGET_YEAR = 1900;
inline constexpr std::int64_t MAX_BUDGET_YEAR = 9999;

// One yearly budget with the totals of its cells.
struct BudgetRecord {
  std::int64_t id = 0;
  std::string code;
  std::int64_t year = 0;
  int is_default_year = 0;
  std::string currency;
  std::string created_at;
  // Cells of income categories.
  core::Money total_income;
  // Cells of expense categories without the savings flag.
  core::Money total_expenses;
  core::Money balance;

  Json to_json() const;
  friend bool operator==(const BudgetRecord&, const BudgetRecord&) = default;
};

using MonthAmounts = std::array<core::Money, 12>;

// One category of the plan: its twelve month amounts, January first.
struct BudgetMatrixRow {
  std::int64_t category_id = 0;
  std::string name;
  std::string type;
  std::string color;
  MonthAmounts months{};
  core::Money annual_total;

  Json to_json() const;
  friend bool operator==(const BudgetMatrixRow&, const BudgetMatrixRow&) = default;
};

struct BudgetMatrixTotals {
  MonthAmounts income{};
  MonthAmounts expense{};
  MonthAmounts balance{};
  core::Money income_annual;
  core::Money expense_annual;
  core::Money balance_annual;

  Json to_json() const;
  friend bool operator==(const BudgetMatrixTotals&, const BudgetMatrixTotals&) = default;
};

// The category-by-month plan of a budget's year.
struct BudgetMatrix {
  BudgetRecord budget;
  // Non-savings categories: income first, then the rest, each by folded name.
  std::vector<BudgetMatrixRow> rows;
  BudgetMatrixTotals totals;

  Json to_json() const;
};

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/records/budget.hpp"

namespace kelvo::db {

// Why a proposal was not applied. A fixed Spanish text, not from the catalog.
inline constexpr const char* BUDGET_PROPOSAL_REFUSAL_REASON =
    "No hay información suficiente en periodos anteriores para proponer un presupuesto.";

// A span of the budget year. Labels are Spanish in every language.
struct BudgetPeriod {
  std::string key;
  std::string label;
  std::vector<int> months;

  Json to_json() const;
  friend bool operator==(const BudgetPeriod&, const BudgetPeriod&) = default;
};

// Plan, actual and actual minus plan of one period.
struct BudgetComparisonCell {
  std::string label;
  core::Money budget;
  core::Money real;
  core::Money variance;

  Json to_json() const;
  friend bool operator==(const BudgetComparisonCell&, const BudgetComparisonCell&) = default;
};

// Plan, actual and variance of the whole year.
struct BudgetComparisonAnnual {
  core::Money budget;
  core::Money real;
  core::Money variance;

  Json to_json() const;
  friend bool operator==(const BudgetComparisonAnnual&, const BudgetComparisonAnnual&) = default;
};

struct BudgetComparisonRow {
  std::int64_t category_id = 0;
  std::string name;
  std::string type;
  std::vector<BudgetComparisonCell> periods;
  core::Money annual_budget;
  core::Money annual_real;
  core::Money annual_variance;
  // Set on the rows of actual amounts without a category (ids -1 and -2),
  // which add the keys `label_key` and `is_uncategorized` to the record.
  bool is_uncategorized = false;

  Json to_json() const;
};

struct BudgetComparisonTotals {
  std::vector<BudgetComparisonCell> income;
  std::vector<BudgetComparisonCell> expense;
  std::vector<BudgetComparisonCell> balance;
  BudgetComparisonAnnual income_annual;
  BudgetComparisonAnnual expense_annual;
  BudgetComparisonAnnual balance_annual;

  Json to_json() const;
};

struct BudgetComparison {
  BudgetRecord budget;
  // The granularity text as passed in.
  std::string granularity;
  std::vector<BudgetPeriod> periods;
  // The matrix rows in matrix order, then the uncategorized income row, then
  // the uncategorized expense row (each only when its year sum is above zero).
  std::vector<BudgetComparisonRow> rows;
  BudgetComparisonTotals totals;
  // Transactions left out because their account's currency (none without an
  // account) is not the budget's.
  std::int64_t excluded_transactions = 0;

  Json to_json() const;
};

struct BudgetTrackingRow {
  std::int64_t category_id = 0;
  std::string name;
  core::Money assigned;
  core::Money executed;
  core::Money available;
  // "over", "matched" or "available".
  std::string status;
  // The row of spending without a category (id -2); it adds the keys
  // `label_key` and `is_uncategorized` to the record.
  bool is_uncategorized = false;

  Json to_json() const;
  friend bool operator==(const BudgetTrackingRow&, const BudgetTrackingRow&) = default;
};

struct BudgetTrackingTotals {
  core::Money assigned;
  core::Money executed;
  core::Money available;

  Json to_json() const;
};

struct BudgetTrackingValidations {
  bool has_defined_budget = false;
  bool is_partial_budget = false;

  Json to_json() const;
};

struct BudgetTracking {
  BudgetRecord budget;
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::vector<BudgetTrackingRow> rows;
  BudgetTrackingTotals totals;
  BudgetTrackingValidations validations;
  std::int64_t excluded_transactions = 0;

  // The row of a category id, if the month lists it.
  const BudgetTrackingRow* find_row(std::int64_t category_id) const;
  Json to_json() const;
};

// Either `applied` false with `reason`, or `applied` true with the source
// year and the number of cells written.
struct BudgetProposal {
  bool applied = false;
  std::optional<std::string> reason;
  std::optional<std::int64_t> source_year;
  std::optional<std::int64_t> applied_cells;

  Json to_json() const;
  friend bool operator==(const BudgetProposal&, const BudgetProposal&) = default;
};

struct BudgetReassignment {
  std::int64_t source_category_id = 0;
  std::int64_t target_category_id = 0;
  core::Money amount;
  // The month read again after the change.
  BudgetTracking tracking;

  Json to_json() const;
};

// Actual amounts of a window, as summed by the store.
struct BudgetExecutionTotals {
  // (category id, month) -> amount.
  std::map<std::pair<std::int64_t, int>, core::Money> by_category;
  // (type, month) -> amount of transactions without a category.
  std::map<std::pair<std::string, int>, core::Money> uncategorized;
  std::int64_t excluded_transactions = 0;

  core::Money category_amount(std::int64_t category_id, int month) const;
  core::Money uncategorized_amount(const std::string& type, int month) const;
};

}  // namespace kelvo::db

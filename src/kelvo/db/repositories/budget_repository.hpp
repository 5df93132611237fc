#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/budget.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

// The records of the plan set against the ledger; budget_analysis.hpp.
struct BudgetPeriod;
struct BudgetComparison;
struct BudgetTracking;
struct BudgetProposal;
struct BudgetReassignment;
struct BudgetExecutionTotals;

// Yearly budgets, their cells, the plan matrix, and the plan set against the
// ledger (comparison, monthly tracking, proposal, reassignment; implemented
// in budget_analysis.cpp).
//
// Codes are trimmed and compared exactly. Reading a budget fills a zero cell
// for every non-savings category and month of its year that lacks one.
class BudgetRepository {
 public:
  explicit BudgetRepository(DatabaseBackend& backend) : db_(backend) {}

  // The budget named by `active_budget_code`, else the default budget of the
  // current local year.
  std::optional<BudgetRecord> get_active_budget();
  // Year descending, the year's default first, then code.
  std::vector<BudgetRecord> list_budgets(std::optional<std::int64_t> year = std::nullopt);
  std::optional<BudgetRecord> get_budget_by_id(std::int64_t budget_id);
  // ValueError "Budget code cannot be empty" for a blank code.
  std::optional<BudgetRecord> get_budget_by_code(const std::string& code);
  std::optional<BudgetRecord> get_default_budget_for_year(std::int64_t year);
  // ValueError "Budget {id} not found" for an unknown id.
  void set_default_budget_for_year(std::int64_t budget_id);
  // A blank or absent currency takes the default currency. The new budget
  // becomes its year's default when the year has none, and the active one.
  // Separate writes: a failure after the insert leaves the row in place.
  BudgetRecord create_budget(const std::string& code, std::int64_t year,
                             const std::optional<std::string>& currency = std::nullopt);
  // An unknown id does nothing.
  void delete_budget(std::int64_t budget_id);
  // Inserts or replaces the cell; the month must be 1 to 12.
  void upsert_budget_amount(std::int64_t budget_id, std::int64_t category_id, std::int64_t year,
                            std::int64_t month, const core::MoneyLike& amount);
  BudgetMatrix get_budget_matrix(std::int64_t budget_id);
  // Whether any cell of the budget, of any year, is not zero.
  bool budget_has_values(std::int64_t budget_id);

  // ---------------------------------------- against the ledger (analysis)

  // Plan against actual amounts per category and period of the budget year.
  // Granularity "annual", "semiannual", "monthly"; anything else is
  // quarterly.
  BudgetComparison get_budget_comparison(std::int64_t budget_id,
                                         const std::string& granularity = "quarterly");
  // Assigned, executed and available per expense category for one month of
  // the budget's year.
  BudgetTracking get_monthly_budget_tracking(std::int64_t budget_id, std::int64_t year,
                                             std::int64_t month);
  // Fills all twelve months of every non-savings category with the monthly
  // average of the latest earlier year with enough history.
  BudgetProposal propose_budget(std::int64_t budget_id);
  // Moves part of the source's available month amount to the target.
  BudgetReassignment reassign_monthly_budget(std::int64_t budget_id, std::int64_t year,
                                             std::int64_t month, std::int64_t source_category_id,
                                             std::int64_t target_category_id,
                                             const core::MoneyLike& amount);

  // ------------------------------------------------ internal operations

  // The periods of a granularity, labels in Spanish whatever the language.
  static std::vector<BudgetPeriod> budget_periods(const std::string& granularity);
  // Actual amounts of one year (or one month of it) in one currency, summed
  // by the store in one grouped query.
  BudgetExecutionTotals get_budget_execution_totals(
      std::int64_t year, const std::string& currency, const std::vector<std::int64_t>& category_ids,
      const std::vector<std::string>& types, std::optional<std::int64_t> month = std::nullopt);
  // The latest year before `budget_year` whose analytics-included
  // transactions (savings expenses left out) fall in at least 3 months.
  std::optional<std::int64_t> find_budget_source_year(std::int64_t budget_year);
  // Cells of the source category move to the target; where the target has a
  // cell for the same budget, year and month the amounts add up. Runs in one
  // atomic block (a savepoint inside the category merge).
  void merge_budget_details_for_categories(std::int64_t source_category_id,
                                           std::int64_t target_category_id);
  // Zero cells for every non-savings category and month of `year` that
  // lacks one; existing cells are never touched.
  void sync_budget_detail_rows(std::int64_t budget_id, std::int64_t year);
  bool has_explicit_default_budget_for_year(std::int64_t year);
  // Trimmed; ValueError "Budget code cannot be empty".
  static std::string normalise_budget_code(const std::string& code);

 private:
  // The stored row alone, without cell totals or the zero fill.
  struct BudgetRow {
    std::int64_t id = 0;
    std::string code;
    std::int64_t year = 0;
    bool is_default_year = false;
  };
  std::optional<BudgetRow> read_row(std::int64_t budget_id);
  std::vector<BudgetRecord> query_budgets(const std::string& where,
                                          std::initializer_list<core::Value> params);
  // get_budget_by_id, or ValueError "Budget {id} not found".
  BudgetRecord require_budget(std::int64_t budget_id);
  // ValueError "Budget month must be between 1 and 12".
  static void check_month(std::int64_t month);
  // Clears the year's default flags and sets this budget's, atomically.
  void make_default(std::int64_t budget_id, std::int64_t year);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db

/*
 * Forwards budget operations to two places: the workbook export goes to the file service,
 * everything else to the backend's budgets repository. Results come back as those layers produce
 * them, and no arguments are checked here. Each method is a single forwarded call, so grouping
 * several edits into one transaction is up to the caller, through Database::atomic.
 */
#include "kelvo/database/facades/budget_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::optional<BudgetRecord> BudgetFacade::get_current() {
  // The current budget comes from the repository's active-budget lookup, a separate query from the
  // default for a year below.
  return backend_.budgets.get_active_budget();
}

std::vector<BudgetRecord> BudgetFacade::list(std::optional<std::int64_t> year) {
  return backend_.budgets.list_budgets(year);
}

std::optional<BudgetRecord> BudgetFacade::get(std::int64_t budget_id) {
  return backend_.budgets.get_budget_by_id(budget_id);
}

std::optional<BudgetRecord> BudgetFacade::find_by_code(const std::string& code) {
  return backend_.budgets.get_budget_by_code(code);
}

std::optional<BudgetRecord> BudgetFacade::get_default_for_year(std::int64_t year) {
  return backend_.budgets.get_default_budget_for_year(year);
}

void BudgetFacade::set_default_for_year(std::int64_t budget_id) {
  // Takes a budget id and no year, unlike the getter above, so the year can't be chosen by the
  // caller.
  backend_.budgets.set_default_budget_for_year(budget_id);
}

BudgetRecord BudgetFacade::create(const std::string& code, std::int64_t year,
                                  const std::optional<std::string>& currency) {
  // A missing currency is passed on as missing; no fallback is picked at this level.
  return backend_.budgets.create_budget(code, year, currency);
}

void BudgetFacade::remove(std::int64_t budget_id) {
  backend_.budgets.delete_budget(budget_id);
}

void BudgetFacade::upsert_amount(std::int64_t budget_id, std::int64_t category_id,
                                 std::int64_t year, std::int64_t month,
                                 const core::MoneyLike& amount) {
  // Four integers of the same type stand in a row, so the compiler won't catch a swapped category,
  // year or month. The order is budget, category, year, month.
  backend_.budgets.upsert_budget_amount(budget_id, category_id, year, month, amount);
}

BudgetMatrix BudgetFacade::get_matrix(std::int64_t budget_id) {
  return backend_.budgets.get_budget_matrix(budget_id);
}

bool BudgetFacade::has_values(std::int64_t budget_id) {
  return backend_.budgets.budget_has_values(budget_id);
}

BudgetProposal BudgetFacade::propose(std::int64_t budget_id) {
  return backend_.budgets.propose_budget(budget_id);
}

BudgetComparison BudgetFacade::compare(std::int64_t budget_id, const std::string& granularity) {
  // Granularity travels as plain text, so an unknown word is not caught before the repository sees
  // it.
  return backend_.budgets.get_budget_comparison(budget_id, granularity);
}

BudgetTracking BudgetFacade::get_monthly_tracking(std::int64_t budget_id, std::int64_t year,
                                                  std::int64_t month) {
  return backend_.budgets.get_monthly_budget_tracking(budget_id, year, month);
}

BudgetReassignment BudgetFacade::reassign_monthly(std::int64_t budget_id, std::int64_t year,
                                                  std::int64_t month,
                                                  std::int64_t source_category_id,
                                                  std::int64_t target_category_id,
                                                  const core::MoneyLike& amount) {
  // Source comes before target, and swapping them compiles silently. With ids 11 and 12 in that
  // order, 11 is the source category and 12 the target.
  return backend_.budgets.reassign_monthly_budget(budget_id, year, month, source_category_id,
                                                  target_category_id, amount);
}

std::int64_t BudgetFacade::export_comparison_excel(const std::filesystem::path& filepath,
                                                   std::int64_t budget_id,
                                                   const std::string& granularity) {
  // Goes through this facade's own file service, which was built over the same backend.
  return io_.export_budget_comparison_excel(filepath, budget_id, granularity);
}

}  // namespace kelvo::db

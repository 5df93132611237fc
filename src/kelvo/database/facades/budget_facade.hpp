#pragma once

#include "kelvo/db/backend.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/io/database_io_service.hpp"

namespace kelvo::db {

class BudgetFacade {
 public:
  explicit BudgetFacade(DatabaseBackend& backend) : backend_(backend), io_(backend) {}

  std::optional<BudgetRecord> get_current() { return backend_.budgets.get_active_budget(); }
  std::vector<BudgetRecord> list(std::optional<std::int64_t> year = std::nullopt) {
    return backend_.budgets.list_budgets(year);
  }
  std::optional<BudgetRecord> get(std::int64_t budget_id) {
    return backend_.budgets.get_budget_by_id(budget_id);
  }
  std::optional<BudgetRecord> find_by_code(const std::string& code) {
    return backend_.budgets.get_budget_by_code(code);
  }
  std::optional<BudgetRecord> get_default_for_year(std::int64_t year) {
    return backend_.budgets.get_default_budget_for_year(year);
  }
  void set_default_for_year(std::int64_t budget_id) {
    backend_.budgets.set_default_budget_for_year(budget_id);
  }
  BudgetRecord create(const std::string& code, std::int64_t year,
                      const std::optional<std::string>& currency = std::nullopt) {
    return backend_.budgets.create_budget(code, year, currency);
  }
  void remove(std::int64_t budget_id) { backend_.budgets.delete_budget(budget_id); }
  void upsert_amount(std::int64_t budget_id, std::int64_t category_id, std::int64_t year,
                     std::int64_t month, const core::MoneyLike& amount) {
    backend_.budgets.upsert_budget_amount(budget_id, category_id, year, month, amount);
  }
  BudgetMatrix get_matrix(std::int64_t budget_id) {
    return backend_.budgets.get_budget_matrix(budget_id);
  }
  bool has_values(std::int64_t budget_id) { return backend_.budgets.budget_has_values(budget_id); }

  BudgetProposal propose(std::int64_t budget_id) {
    return backend_.budgets.propose_budget(budget_id);
  }
  BudgetComparison compare(std::int64_t budget_id, const std::string& granularity = "quarterly") {
    return backend_.budgets.get_budget_comparison(budget_id, granularity);
  }
  BudgetTracking get_monthly_tracking(std::int64_t budget_id, std::int64_t year,
                                      std::int64_t month) {
    return backend_.budgets.get_monthly_budget_tracking(budget_id, year, month);
  }
  BudgetReassignment reassign_monthly(std::int64_t budget_id, std::int64_t year, std::int64_t month,
                                      std::int64_t source_category_id,
                                      std::int64_t target_category_id,
                                      const core::MoneyLike& amount) {
    return backend_.budgets.reassign_monthly_budget(budget_id, year, month, source_category_id,
                                                    target_category_id, amount);
  }

  // The budget-versus-actual workbook, as `io.export_budget_comparison_excel`
  // writes it: gives the body rows written.
  std::int64_t export_comparison_excel(const std::filesystem::path& filepath,
                                       std::int64_t budget_id,
                                       const std::string& granularity = "quarterly") {
    return io_.export_budget_comparison_excel(filepath, budget_id, granularity);
  }

 private:
  DatabaseBackend& backend_;
  // The file service only forwards to the backend, so this one writes what
  // the `io` facade's does.
  io::DatabaseIOService io_;
};

}  // namespace kelvo::db

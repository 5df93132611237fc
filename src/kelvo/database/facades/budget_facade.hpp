/*
 * Declares the budget operations reached through Database's budget member: lookups, edits,
 * analysis and a workbook export. Most of them work on the shared backend directly, while the
 * export uses a file service held by value, which is why the service's full header is included
 * here.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/budget.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/io/database_io_service.hpp"

namespace kelvo::db {

class DatabaseBackend;

class BudgetFacade {
 public:
  // Both members are set from the same parameter, so edits and exports work on one backend. That
  // backend has to outlive the facade.
  explicit BudgetFacade(DatabaseBackend& backend) : backend_(backend), io_(backend) {}

  std::optional<BudgetRecord> get_current();
  // Leaving out the year passes an empty optional to the repository rather than some current year.
  std::vector<BudgetRecord> list(std::optional<std::int64_t> year = std::nullopt);
  std::optional<BudgetRecord> get(std::int64_t budget_id);
  std::optional<BudgetRecord> find_by_code(const std::string& code);
  std::optional<BudgetRecord> get_default_for_year(std::int64_t year);
  // Here the argument is a budget id, while the getter above takes a year; both are 64-bit
  // integers, so a mix-up compiles.
  void set_default_for_year(std::int64_t budget_id);
  BudgetRecord create(const std::string& code, std::int64_t year,
                      const std::optional<std::string>& currency = std::nullopt);
  void remove(std::int64_t budget_id);
  void upsert_amount(std::int64_t budget_id, std::int64_t category_id, std::int64_t year,
                     std::int64_t month, const core::MoneyLike& amount);
  BudgetMatrix get_matrix(std::int64_t budget_id);
  bool has_values(std::int64_t budget_id);

  BudgetProposal propose(std::int64_t budget_id);
  // The default applies to calls made through this declaration; the export below repeats it, so
  // both should change together if the sheet is to match the comparison by default.
  BudgetComparison compare(std::int64_t budget_id, const std::string& granularity = "quarterly");
  BudgetTracking get_monthly_tracking(std::int64_t budget_id, std::int64_t year,
                                      std::int64_t month);
  BudgetReassignment reassign_monthly(std::int64_t budget_id, std::int64_t year, std::int64_t month,
                                      std::int64_t source_category_id,
                                      std::int64_t target_category_id,
                                      const core::MoneyLike& amount);

  // The budget-versus-actual workbook, as `io.export_budget_comparison_excel`
  // writes it: gives the body rows written.
  std::int64_t export_comparison_excel(const std::filesystem::path& filepath,
                                       std::int64_t budget_id,
                                       const std::string& granularity = "quarterly");

 private:
  // Used for everything but the export, and borrowed, so destroying the facade leaves the backend
  // alone.
  DatabaseBackend& backend_;
  // The file service only forwards to the backend, so this one writes what
  // the `io` facade's does.
  io::DatabaseIOService io_;
};

}  // namespace kelvo::db

/*
 * Passes file exports and imports straight to a file service, with the method bodies inline in the
 * class, which is why the full service header is included. Paths, filters, progress and report
 * pointer go through unchanged, and the counts and import results come back as the service gave
 * them. The facade holds no state besides the service reference.
 */
#pragma once

#include "kelvo/io/database_io_service.hpp"

namespace kelvo::db {

// The `io` facade: transaction files in and out, through the one file
// service of the Database.
class IOFacade {
 public:
  explicit IOFacade(io::DatabaseIOService& service) : service_(service) {}

  std::int64_t export_transactions_csv(const std::filesystem::path& filepath,
                                       const io::TransactionFileFilters& filters = {}) {
    return service_.export_transactions_csv(filepath, filters);
  }
  std::int64_t export_transactions_file(const std::filesystem::path& filepath,
                                        const io::TransactionFileFilters& filters = {}) {
    return service_.export_transactions_file(filepath, filters);
  }
  // The report pointer is optional and stays the caller's; null, the default, is passed on as it
  // is.
  io::ImportResult import_transactions_csv(const std::filesystem::path& filepath,
                                           const io::ImportProgress& progress = {},
                                           io::ImportReport* report = nullptr) {
    return service_.import_transactions_csv(filepath, progress, report);
  }
  io::ImportResult import_transactions_file(const std::filesystem::path& filepath,
                                            const io::ImportProgress& progress = {},
                                            io::ImportReport* report = nullptr) {
    return service_.import_transactions_file(filepath, progress, report);
  }
  // Callers that leave out the granularity get "quarterly"; other text is handed on without a
  // check here.
  std::int64_t export_budget_comparison_excel(const std::filesystem::path& filepath,
                                              std::int64_t budget_id,
                                              const std::string& granularity = "quarterly") {
    return service_.export_budget_comparison_excel(filepath, budget_id, granularity);
  }

 private:
  // Not owned, so the service has to outlive this facade.
  io::DatabaseIOService& service_;
};

}  // namespace kelvo::db

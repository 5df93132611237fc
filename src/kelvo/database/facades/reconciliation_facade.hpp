/*
 * Declares the reconciliation operations over a shared backend, with results returned by value.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/db/records/reconciliation.hpp"

namespace kelvo::db {

class DatabaseBackend;

class ReconciliationFacade {
 public:
  explicit ReconciliationFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<ReconciliationGroupRecord> list_groups(std::int64_t account_id,
                                                     const std::string& date_from,
                                                     const std::string& date_to);
  // Without an argument the filter is default-constructed; that temporary lives until the end of
  // the calling expression, which covers the whole call.
  std::vector<ReconciliationMatchRecord> list_matches(const MatchFilter& filter = {});
  ReconciliationResult reconcile(const ReconcileRequest& request);
  int clear_for_transactions(const std::vector<std::int64_t>& transaction_ids);
  int clear_groups(const std::vector<std::string>& group_ids);

 private:
  // Borrowed from the caller of the constructor, and must stay alive as long as the facade is
  // used.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/reconciliation.hpp"

namespace kelvo::db {

class DatabaseBackend;

// Reconciliation groups and matches, and the reconciled flags of the ledger.
class ReconciliationRepository {
 public:
  explicit ReconciliationRepository(DatabaseBackend& backend) : db_(backend) {}

  // Groups of the account lying inside the window, newest first.
  std::vector<ReconciliationGroupRecord> list_reconciliation_groups(std::int64_t account_id,
                                                                    const std::string& date_from,
                                                                    const std::string& date_to);
  std::vector<ReconciliationMatchRecord> list_reconciliation_matches(
      const MatchFilter& filter = {});
  // Every chosen transaction paired with every chosen movement, as one group.
  ReconciliationResult reconcile_transactions(const ReconcileRequest& request);
  // Removes the transactions' matches and any group left empty; returns the
  // number of matches removed.
  int clear_reconciliation_for_transactions(const std::vector<std::int64_t>& transaction_ids);
  int clear_reconciliation_groups(const std::vector<std::string>& group_ids);

 private:
  void update_transaction_reconciled_flags(const std::vector<std::int64_t>& transaction_ids);
  void cleanup_empty_groups(const std::vector<std::string>& group_ids);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db

#pragma once

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

class ReconciliationFacade {
 public:
  explicit ReconciliationFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<ReconciliationGroupRecord> list_groups(std::int64_t account_id,
                                                     const std::string& date_from,
                                                     const std::string& date_to) {
    return backend_.reconciliation.list_reconciliation_groups(account_id, date_from, date_to);
  }
  std::vector<ReconciliationMatchRecord> list_matches(const MatchFilter& filter = {}) {
    return backend_.reconciliation.list_reconciliation_matches(filter);
  }
  ReconciliationResult reconcile(const ReconcileRequest& request) {
    return backend_.reconciliation.reconcile_transactions(request);
  }
  int clear_for_transactions(const std::vector<std::int64_t>& transaction_ids) {
    return backend_.reconciliation.clear_reconciliation_for_transactions(transaction_ids);
  }
  int clear_groups(const std::vector<std::string>& group_ids) {
    return backend_.reconciliation.clear_reconciliation_groups(group_ids);
  }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

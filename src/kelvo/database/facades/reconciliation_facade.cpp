/*
 * Forwards the listing, creation and clearing of reconciliations to the reconciliation repository
 * of the backend, keeping no results between calls.
 */
#include "kelvo/database/facades/reconciliation_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::vector<ReconciliationGroupRecord> ReconciliationFacade::list_groups(
    std::int64_t account_id, const std::string& date_from, const std::string& date_to) {
  // The two dates are both plain strings, so their order matters: start first, end second. Neither
  // their format nor their order is checked at this level.
  return backend_.reconciliation.list_reconciliation_groups(account_id, date_from, date_to);
}

std::vector<ReconciliationMatchRecord> ReconciliationFacade::list_matches(
    const MatchFilter& filter) {
  return backend_.reconciliation.list_reconciliation_matches(filter);
}

ReconciliationResult ReconciliationFacade::reconcile(const ReconcileRequest& request) {
  return backend_.reconciliation.reconcile_transactions(request);
}

int ReconciliationFacade::clear_for_transactions(const std::vector<std::int64_t>& transaction_ids) {
  return backend_.reconciliation.clear_reconciliation_for_transactions(transaction_ids);
}

// Groups are named by text ids, unlike the numeric transaction ids of the other clearing method.
int ReconciliationFacade::clear_groups(const std::vector<std::string>& group_ids) {
  return backend_.reconciliation.clear_reconciliation_groups(group_ids);
}

}  // namespace kelvo::db

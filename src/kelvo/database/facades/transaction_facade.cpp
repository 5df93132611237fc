/*
 * Puts one ledger-facing interface over the storage object: a call goes straight to a repository
 * of the shared `DatabaseBackend`, and its result comes back unchanged. Rows are read and written
 * through `backend_.transactions`, while the month figures, the lookup by sync id and the row
 * count take other routes. Nothing is checked, cached or caught here, so an exception from below
 * reaches the caller as it was thrown. The facade holds only a reference, so the backend must
 * outlive it.
 */
#include "kelvo/database/facades/transaction_facade.hpp"

#include "kelvo/db/backend.hpp"
#include "kelvo/db/repositories/transaction_count.hpp"

namespace kelvo::db {

// An empty optional is the answer for no row. The update methods return a plain record instead, so
// they have no such way to report a missing id.
std::optional<TransactionRecord> TransactionFacade::get(std::int64_t tx_id) {
  return backend_.transactions.get_transaction_by_id(tx_id);
}

CreatedTransaction TransactionFacade::create(const NewTransaction& tx) {
  return backend_.transactions.add_transaction(tx);
}

TransactionRecord TransactionFacade::update(std::int64_t tx_id, const TransactionUpdate& changes) {
  return backend_.transactions.update_transaction(tx_id, changes);
}

// `device_id` is handed on as given, and its default is an empty optional, so a caller that names
// no device still reaches the same deletion.
void TransactionFacade::remove(std::int64_t tx_id, const std::optional<std::string>& device_id) {
  backend_.transactions.delete_transaction(tx_id, device_id);
}

TransactionRecord TransactionFacade::update_account(std::int64_t tx_id, std::int64_t account_id) {
  return backend_.transactions.update_transaction_account(tx_id, account_id);
}

TransactionRecord TransactionFacade::update_category(std::int64_t tx_id,
                                                     const std::optional<std::string>& category) {
  return backend_.transactions.update_transaction_category(tx_id, category);
}

std::vector<TransactionListRecord> TransactionFacade::list(const TransactionQuery& query) {
  return backend_.transactions.get_transactions(query);
}

ListingWithTotals TransactionFacade::list_with_totals(const TransactionQuery& query,
                                                      std::int64_t listed) {
  return backend_.transactions.list_with_totals(query, listed);
}

// Counting goes through a free function that takes the whole backend, not through the transaction
// repository that `list` uses. A change to how a query filters has to keep the two in agreement.
std::int64_t TransactionFacade::count(const TransactionQuery& query) {
  return count_transactions(backend_, query);
}

// The span's elements are not const, so `visit` may change or move from the rows it is handed.
std::int64_t TransactionFacade::list_in_chunks(
    const TransactionQuery& query, std::size_t chunk_rows,
    const std::function<void(std::span<TransactionListRecord>)>& visit) {
  return backend_.transactions.for_each_transaction_chunk(query, chunk_rows, visit);
}

std::vector<TransactionRecord> TransactionFacade::list_account_between(std::int64_t account_id,
                                                                       const std::string& date_from,
                                                                       const std::string& date_to,
                                                                       std::int64_t limit) {
  return backend_.transactions.get_account_transactions_between(account_id, date_from, date_to,
                                                                limit);
}

// Both overloads end in the monthly context repository, so a stored record and a bare input go
// through the same component.
MonthlyContext TransactionFacade::build_monthly_context(const TransactionRecord& tx) {
  return backend_.monthly_context.build_monthly_context(tx);
}

MonthlyContext TransactionFacade::build_monthly_context(const MonthlyContextInput& tx) {
  return backend_.monthly_context.build_monthly_context(tx);
}

// Served by the sync repository, and returns the sync payload type, not the record that `get`
// gives.
std::optional<TransactionSyncPayload> TransactionFacade::get_by_sync_id(
    const std::string& sync_id) {
  return backend_.sync.get_transaction_by_sync_id(sync_id);
}

TransferPair TransactionFacade::transfer_between_accounts(const TransferRequest& request) {
  return backend_.transactions.transfer_between_accounts(request);
}

TransferPair TransactionFacade::record_credit_card_payment(const CardPaymentRequest& request) {
  return backend_.transactions.record_credit_card_payment(request);
}

CreatedTransaction TransactionFacade::record_balance_adjustment(
    const BalanceAdjustment& adjustment) {
  return backend_.transactions.record_balance_adjustment(adjustment);
}

TransactionRecord TransactionFacade::update_balance_adjustment(
    std::int64_t tx_id, const BalanceAdjustment& adjustment) {
  return backend_.transactions.update_balance_adjustment(tx_id, adjustment);
}

}  // namespace kelvo::db

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvo/db/records/monthly_context.hpp"
#include "kelvo/db/records/sync.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

class DatabaseBackend;

class TransactionFacade {
 public:
  explicit TransactionFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::optional<TransactionRecord> get(std::int64_t tx_id);
  CreatedTransaction create(const NewTransaction& tx);
  TransactionRecord update(std::int64_t tx_id, const TransactionUpdate& changes);
  void remove(std::int64_t tx_id, const std::optional<std::string>& device_id = std::nullopt);
  TransactionRecord update_account(std::int64_t tx_id, std::int64_t account_id);
  TransactionRecord update_category(std::int64_t tx_id, const std::optional<std::string>& category);
  std::vector<TransactionListRecord> list(const TransactionQuery& query = {});
  // The first `listed` rows, with the count and totals of every row.
  ListingWithTotals list_with_totals(const TransactionQuery& query, std::int64_t listed);
  // How many rows `list` gives for `query` (its limit aside), counted over
  // the indexes its conditions use without reading the rows.
  std::int64_t count(const TransactionQuery& query);
  // `list` a chunk at a time, for walks over a whole ledger.
  std::int64_t list_in_chunks(const TransactionQuery& query, std::size_t chunk_rows,
                              const std::function<void(std::span<TransactionListRecord>)>& visit);
  std::vector<TransactionRecord> list_account_between(std::int64_t account_id,
                                                      const std::string& date_from,
                                                      const std::string& date_to,
                                                      std::int64_t limit);
  MonthlyContext build_monthly_context(const TransactionRecord& tx);
  MonthlyContext build_monthly_context(const MonthlyContextInput& tx);
  std::optional<TransactionSyncPayload> get_by_sync_id(const std::string& sync_id);
  TransferPair transfer_between_accounts(const TransferRequest& request);
  TransferPair record_credit_card_payment(const CardPaymentRequest& request);
  CreatedTransaction record_balance_adjustment(const BalanceAdjustment& adjustment);
  TransactionRecord update_balance_adjustment(std::int64_t tx_id,
                                              const BalanceAdjustment& adjustment);

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

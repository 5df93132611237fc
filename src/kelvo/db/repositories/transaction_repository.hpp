#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/patch.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

// The columns every read selects, in the order `read_record` expects.
inline constexpr const char* TRANSACTION_COLUMNS =
    "t.id, t.account_id, t.type, t.amount_cents, t.description, t.category, t.category_id, "
    "t.subcategory, t.note, t.payment_method, t.receipt_path, t.to_account_id, t.is_transfer, "
    "t.is_reconciled, t.reconciled_at, t.exchange_rate, t.converted_amount_cents, t.date, "
    "t.created_at, t.sync_id, t.sync_version, t.updated_at, t.last_modified_by_device_id, "
    "t.currency";
inline constexpr int TRANSACTION_COLUMN_COUNT = 24;

// Reads the row at the statement's current position; the statement selected
// TRANSACTION_COLUMNS starting at column `first`.
TransactionRecord read_transaction_record(const Statement& row, int first = 0);
// The same, into an existing record (a listing fills its rows in place).
void read_transaction_record_into(const Statement& row, TransactionRecord& record, int first = 0);

// How the listing picks the index that drives its search: `chosen` (the
// default) counts what each indexed filter selects; the others fix one way
// so that tests can run the same listings every way and compare the rows.
enum class ListingPlan { chosen, planner, date_index, filter_index, pair_index };
void set_listing_plan(ListingPlan plan);

// Where `list_with_totals` takes the totals of a listing over all time from:
// the ledger totals the triggers keep (`month_totals.hpp`, the default; a
// listing they cannot serve reads its rows), or always its rows, for the
// tests and benchmarks that compare the two. The per-currency totals of a
// listing over a date window (`ReportRepository::list_with_currency_totals`)
// follow the same choice.
enum class ListingTotalsSource { table, rows };
void set_listing_totals_source(ListingTotalsSource source);
ListingTotalsSource listing_totals_source();

// Income and expense rows: reading, the amount bound, category resolution.
class TransactionRepository {
 public:
  explicit TransactionRepository(DatabaseBackend& backend) : db_(backend) {}

  std::optional<TransactionRecord> get_transaction_by_id(std::int64_t tx_id);

  // Writes the row with its balance, goal progress and change-log event in
  // one atomic block.
  CreatedTransaction add_transaction(const NewTransaction& tx);
  // Readies this thread's connection for `add_transaction(tx)` without
  // writing anything or taking the write lock: the statements it writes with
  // are compiled, not run, and what it reads is read (the row's account, the
  // rows beside the new one, the goals and message candidates of a row like
  // it). Fails as `add_transaction` would on a row it refuses.
  void prepare_add_transaction(const NewTransaction& tx);
  TransactionRecord update_transaction(std::int64_t tx_id, const TransactionUpdate& changes);
  TransactionRecord update_transaction_account(std::int64_t tx_id, std::int64_t account_id);
  TransactionRecord update_transaction_category(std::int64_t tx_id,
                                                const std::optional<std::string>& category);
  // Nothing happens for an id that names no row.
  void delete_transaction(std::int64_t tx_id,
                          const std::optional<std::string>& device_id = std::nullopt);

  // Newest first (date, then id), at most `limit` rows.
  std::vector<TransactionListRecord> get_transactions(const TransactionQuery& query = {});
  // The first `listed` rows of the listing (whatever its own limit), and
  // the count and totals of all its rows, read from one state of the
  // ledger. The totals read only the columns they need, so a whole ledger
  // costs a narrow pass, not a listing of every row.
  ListingWithTotals list_with_totals(const TransactionQuery& query, std::int64_t listed);
  // The rows `get_transactions` lists for `query`, in its order, handed to
  // `visit` at most `chunk_rows` at a time (the span's records are reused by
  // the next chunk): for callers that walk a whole ledger. The visitor may
  // read storage on this thread, seeing the ledger as the listing does, but
  // must not write. Gives the number of rows visited.
  std::int64_t for_each_transaction_chunk(
      const TransactionQuery& query, std::size_t chunk_rows,
      const std::function<void(std::span<TransactionListRecord>)>& visit);
  // The conditions of `query` (its limit aside) as `get_transactions` applies
  // them: each appended to `sql` as " AND ..." over the alias `t`, with its
  // values appended to `params`.
  void append_filters(const TransactionQuery& query, std::string& sql,
                      std::vector<core::Value>& params);
  // One account's rows dated from `date_from` to `date_to` (ISO texts, both
  // included), newest first (date, then id), at most `limit` rows: the
  // get_transactions rows of that filter, without account names. Read
  // through the date index, so a short window costs its own rows only.
  std::vector<TransactionRecord> get_account_transactions_between(std::int64_t account_id,
                                                                  const std::string& date_from,
                                                                  const std::string& date_to,
                                                                  std::int64_t limit);
  // Its statement (parameters: date from, date to, account id, limit).
  static std::string account_window_sql();

  TransferPair transfer_between_accounts(const TransferRequest& request);
  TransferPair record_credit_card_payment(const CardPaymentRequest& request);
  CreatedTransaction record_balance_adjustment(const BalanceAdjustment& adjustment);
  TransactionRecord update_balance_adjustment(std::int64_t tx_id,
                                              const BalanceAdjustment& adjustment);

  // The exact two-place amount; ValueError "Amount {value} out of valid range
  // [±1e+10]" beyond MAX_TRANSACTION_AMOUNT.
  static core::Money validate_tx_amount(const core::MoneyLike& amount);
  // The lowest-id category of that type whose trimmed name folds equal.
  std::optional<std::int64_t> resolve_transaction_category_id(
      const std::string& type, const std::optional<std::string>& category);

  // +amount for income, -amount for every other type.
  static core::Money balance_effect(const std::string& type, core::Money amount);

 private:
  struct PreparedAdjustment {
    std::string type;
    core::Money amount;
    std::string description;
    std::string date;
  };
  PreparedAdjustment prepare_adjustment(const BalanceAdjustment& adjustment);
  // The row a create of `tx` writes, checked and settled (date, amount,
  // category, identity), as a read of it gives it back but for its id and
  // times, with the amounts as they are written.
  struct NewRow {
    TransactionRecord record;
    core::Money amount;  // as checked, for the balance
    std::int64_t cents = 0;
    core::Value converted_cents;
  };
  NewRow new_row(const NewTransaction& tx);
  TransactionRecord require_record(std::int64_t tx_id, const char* failure);
  // The update itself; the caller holds the atomic block.
  TransactionRecord update_locked(std::int64_t tx_id, const TransactionUpdate& changes);
  // The transfer itself; the caller holds the atomic block.
  TransferPair transfer_locked(const TransferRequest& request);

  // After the commit: the feedback message for a new row, never failing it.
  void attach_feedback(CreatedTransaction& created, const std::optional<std::string>& source);
  // The change-log side of the write paths (inside their atomic blocks).
  void log_deletion(const TransactionRecord& record, const std::string& device);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db

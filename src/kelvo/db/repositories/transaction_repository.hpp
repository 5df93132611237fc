#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/helpers.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

// The largest absolute amount a transaction may carry, in currency units.
inline constexpr std::int64_t MAX_TRANSACTION_AMOUNT = 10'000'000'000LL;

// One ledger row as every read and write hands it back.
struct TransactionRecord {
  std::int64_t id = 0;
  std::optional<std::int64_t> account_id;
  std::string type;
  core::Money amount;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> subcategory;
  std::optional<std::string> note;
  std::string payment_method;
  std::optional<std::string> receipt_path;
  std::optional<std::int64_t> to_account_id;
  int is_transfer = 0;
  int is_reconciled = 0;
  std::optional<std::string> reconciled_at;
  std::optional<double> exchange_rate;
  std::optional<core::Money> converted_amount;
  std::string date;
  std::string created_at;
  std::optional<std::string> sync_id;
  std::int64_t sync_version = 1;
  std::optional<std::string> updated_at;
  std::optional<std::string> last_modified_by_device_id;

  Json to_json() const;
  friend bool operator==(const TransactionRecord&, const TransactionRecord&) = default;
};

// The fields the kind and summary rules read.
core::TransactionFacts transaction_facts(const TransactionRecord& row);

// A listing row: the record plus the name of its account.
struct TransactionListRecord : TransactionRecord {
  std::optional<std::string> account_name;

  Json to_json() const;
};

// The columns every read selects, in the order `read_record` expects.
inline constexpr const char* TRANSACTION_COLUMNS =
    "t.id, t.account_id, t.type, t.amount_cents, t.description, t.category, t.category_id, "
    "t.subcategory, t.note, t.payment_method, t.receipt_path, t.to_account_id, t.is_transfer, "
    "t.is_reconciled, t.reconciled_at, t.exchange_rate, t.converted_amount_cents, t.date, "
    "t.created_at, t.sync_id, t.sync_version, t.updated_at, t.last_modified_by_device_id";
inline constexpr int TRANSACTION_COLUMN_COUNT = 23;

// Reads the row at the statement's current position; the statement selected
// TRANSACTION_COLUMNS starting at column `first`.
TransactionRecord read_transaction_record(const Statement& row, int first = 0);

// Income and expense rows: reading, the amount bound, category resolution.
class TransactionRepository {
 public:
  explicit TransactionRepository(DatabaseBackend& backend) : db_(backend) {}

  std::optional<TransactionRecord> get_transaction_by_id(std::int64_t tx_id);

  // The exact two-place amount; ValueError "Amount {value} out of valid range
  // [±1e+10]" beyond MAX_TRANSACTION_AMOUNT.
  static core::Money validate_tx_amount(const core::MoneyLike& amount);
  // The lowest-id category of that type whose trimmed name folds equal.
  std::optional<std::int64_t> resolve_transaction_category_id(const std::string& type,
                                                              const std::optional<std::string>& category);

  // +amount for income, -amount for every other type.
  static core::Money balance_effect(const std::string& type, core::Money amount);

 private:
  DatabaseBackend& db_;
};

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/transaction_forms.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/category.hpp"
#include "kelvo/db/records/tag.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

struct TransactionsFilterOptions {
  std::vector<db::AccountRecord> accounts;
  // Both types, savings categories included.
  std::vector<db::CategoryRecord> categories;
  std::vector<db::TagRecord> tags;
};

// The totals of the listed transactions, for display.
struct TransactionsSummary {
  double income = 0.0;
  double expense = 0.0;
  double savings = 0.0;
  double net = 0.0;

  friend bool operator==(const TransactionsSummary&, const TransactionsSummary&) = default;
};

struct TransactionsViewState {
  TransactionsFilterOptions options;
  std::vector<db::TransactionListRecord> transactions;
  TransactionsSummary summary;
  db::TagsByOwner tags_by_transaction;
  // Names of the savings categories, trimmed and case-folded.
  std::set<std::string> savings_categories;
};

struct TransactionsFilter {
  std::optional<std::string> since_date{};
  std::optional<std::string> until_date{};
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> category{};
  std::optional<std::string> search{};
  std::optional<std::int64_t> tag_id{};
  std::int64_t limit = 1000;
};

// The transactions page (and the transfer and card-payment buttons of the
// accounts page). Storage checks every rule; its failures reach the caller
// unchanged. Missing keys of the balance adjustment's record are KeyErrors
// raised before anything is written.
class TransactionsViewService {
 public:
  explicit TransactionsViewService(db::Database& db) : db_(db) {}

  TransactionsViewState load_state(const TransactionsFilter& filter = {});

  // The row and its tags are written together. The payload's
  // `highlighted_message` is the feedback message the new row carries (the
  // achievement, else the insight), or null.
  OperationFeedback create(const TransactionForm& form);
  OperationFeedback duplicate(const TransactionForm& form);
  // The fields, then the tag set (replaced), in one block.
  OperationFeedback update(std::int64_t transaction_id, const TransactionForm& form);
  OperationFeedback remove(std::int64_t transaction_id);
  // ValueError before anything is written when a side has no account.
  OperationFeedback transfer(const TransferForm& form);
  OperationFeedback record_credit_payment(const TransferForm& form);
  OperationFeedback update_balance_adjustment(std::int64_t transaction_id, const Json& record);
  OperationFeedback update_account(std::int64_t transaction_id, std::int64_t account_id);
  OperationFeedback update_category(std::int64_t transaction_id,
                                    const std::optional<std::string>& category);
  // The date alone; every other field stays as stored.
  OperationFeedback update_date(std::int64_t transaction_id, const std::string& tx_date);

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/transaction_forms.hpp"
#include "kelvo/core/finance_summary.hpp"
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

// The totals of every transaction the filter selects, for display.
struct TransactionsSummary {
  double income = 0.0;
  double expense = 0.0;
  double savings = 0.0;
  double net = 0.0;

  friend bool operator==(const TransactionsSummary&, const TransactionsSummary&) = default;
};

// The totals of the filter's transactions of one currency (their accounts').
using TransactionsCurrencySummary = db::CurrencyFinancialSummary;

struct TransactionsViewState {
  TransactionsFilterOptions options;
  // The newest rows of the filter, at most its limit.
  std::vector<db::TransactionListRecord> transactions;
  // Every row the filter selects, listed or not.
  std::int64_t matched = 0;
  // The totals of all those rows, whatever the list shows.
  TransactionsSummary summary;
  // The same rows summed per currency in code order (each row in its own,
  // `core::row_currency`); more than one entry means `summary` adds
  // currencies.
  std::vector<TransactionsCurrencySummary> summary_by_currency;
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

// The totals bar of the transactions page: "Income: 1,234.56" and so on.
// When the totals add more than one currency, each figure's amount per
// currency ("USD 2,088.41 · MXN 26,450.00") and the note that says so;
// otherwise those are empty.
struct TransactionsTotalsText {
  std::string income{};
  std::string expense{};
  std::string net{};
  std::string savings{};
  std::string income_by_currency{};
  std::string expense_by_currency{};
  std::string net_by_currency{};
  std::string savings_by_currency{};
  std::string mixed_note{};
  // "Income: MXN 12,000.00 · USD 500.00; Expense: …", each figure named.
  std::string breakdown{};
};
TransactionsTotalsText transactions_totals_text(const TransactionsViewState& state,
                                                const PresentationContext& context);

// "Showing the newest 1,000 of 4,572 transactions; …" when the list holds
// fewer rows than the filter selects, else empty.
std::string transactions_listed_text(const TransactionsViewState& state,
                                     const PresentationContext& context);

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

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/app/view_services/currency_totals.hpp"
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

// The totals of the filter's transactions of one currency (their accounts').
using TransactionsCurrencySummary = db::CurrencyFinancialSummary;

// The count and the totals of every row a filter selects, listed or not.
// Counting them reads every such row, so the page has them counted off its
// thread while it already shows its list.
struct TransactionsTotals {
  std::int64_t matched = 0;
  // Per currency in code order (a row without an account in the default
  // currency); a currency's figures are never added to another's.
  std::vector<TransactionsCurrencySummary> by_currency;

  friend bool operator==(const TransactionsTotals&, const TransactionsTotals&) = default;
};

struct TransactionsViewState {
  TransactionsFilterOptions options;
  // The newest rows of the filter, at most its limit.
  std::vector<db::TransactionListRecord> transactions;
  // The count and totals of every row of the filter; none while they are
  // being counted.
  std::optional<TransactionsTotals> totals;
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

// The totals bar of the transactions page: "Income: 1,234.56" and so on,
// each figure as every total is shown (`format_currency_total`): for several
// currencies each currency's own figure ("Income: USD 2,088.41 · MXN
// 26,450.00"), never their sum, and the note that they are not converted.
// While the totals are counted the figures read "…" and `counting` says so.
struct TransactionsTotalsText {
  std::string income{};
  std::string expense{};
  std::string net{};
  std::string savings{};
  // "mixed currencies, not converted" for totals of several currencies.
  std::string mixed_note{};
  // "Counting the totals…" until the totals arrive.
  std::string counting{};
  // How the net leans, for its colour (see `currency_total_sign`).
  CurrencyTotalSign net_sign = CurrencyTotalSign::not_negative;
};
TransactionsTotalsText transactions_totals_text(const std::optional<TransactionsTotals>& totals,
                                                const PresentationContext& context);

// "Showing the newest 1,000 of 4,572 transactions; …" when the list holds
// fewer rows than the filter selects, else empty.
std::string transactions_listed_text(std::size_t shown, const TransactionsTotals& totals,
                                     const PresentationContext& context);

// The transactions page (and the transfer and card-payment buttons of the
// accounts page). Storage checks every rule; its failures reach the caller
// unchanged. Missing keys of the balance adjustment's record are KeyErrors
// raised before anything is written.
class TransactionsViewService {
 public:
  explicit TransactionsViewService(db::Database& db) : db_(db) {}

  // The list and the filter's choices, with the totals counted.
  TransactionsViewState load_state(const TransactionsFilter& filter = {});
  // The list and the filter's choices alone: reads the newest rows only, so
  // its cost does not grow with the ledger.
  TransactionsViewState load_rows(const TransactionsFilter& filter = {});
  // The count and totals of every row of the filter; safe on a worker
  // thread (storage gives each thread its own connection).
  TransactionsTotals load_totals(const TransactionsFilter& filter = {});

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

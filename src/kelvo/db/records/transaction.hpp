#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/patch.hpp"
#include "kelvo/db/records/feedback.hpp"

namespace kelvo::db {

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
  // The currency the row keeps once its account is gone
  // (`account_currency.hpp`); not part of the record's JSON.
  std::optional<std::string> kept_currency;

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

// The record a create hands back, with the feedback message chosen for it:
// at most one of the two is set.
struct CreatedTransaction : TransactionRecord {
  std::optional<FeedbackMessage> kelvo_achievement;
  std::optional<FeedbackMessage> kelvo_insight;

  Json to_json() const;
};

// What a new ledger row is made of. Fields left out take their defaults.
struct NewTransaction {
  std::optional<std::int64_t> account_id{};
  std::string tx_type{};
  core::MoneyLike amount{};
  std::optional<std::string> description{};
  std::optional<std::string> category{};
  std::optional<std::string> subcategory{};
  std::string payment_method = "cash";
  std::optional<std::string> receipt_path{};
  std::optional<std::string> tx_date{};
  std::optional<std::string> note{};
  // The currency a row without an account keeps (`transactions.currency`,
  // `account_currency.hpp`), as a deleted account's rows keep theirs;
  // ignored for a row with an account.
  std::optional<std::string> kept_currency{};
  std::optional<std::int64_t> to_account_id{};
  int is_transfer = 0;
  std::optional<double> exchange_rate{};
  core::MoneyLike converted_amount{};
  std::optional<std::int64_t> category_id{};
  // The caller's channel, for the feedback engine: "nl_assistant",
  // "mobile_sync", "balance_adjustment" or nothing.
  std::optional<std::string> source{};
  std::optional<std::string> sync_id{};
  // Accepted and unused: the sync server checks versions itself.
  std::int64_t base_version = 0;
  std::optional<std::string> device_id{};
};

// The fields an update changes; a field given as nothing clears it.
struct TransactionUpdate {
  core::Patch<std::int64_t> account_id{};
  core::Patch<std::string> tx_type{};
  core::Patch<core::MoneyLike> amount{};
  core::Patch<std::string> description{};
  core::Patch<std::string> category{};
  core::Patch<std::string> subcategory{};
  core::Patch<std::string> payment_method{};
  core::Patch<std::string> receipt_path{};
  core::Patch<std::string> tx_date{};
  core::Patch<std::string> note{};
  core::Patch<double> exchange_rate{};
  core::Patch<core::MoneyLike> converted_amount{};
  core::Patch<std::int64_t> category_id{};
  // The device making the change; nothing for the desktop.
  std::optional<std::string> device_id{};
};

struct TransactionQuery {
  std::int64_t limit = 50;
  std::optional<std::string> tx_type{};
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> since_date{};
  std::optional<std::string> until_date{};
  std::optional<std::string> category{};
  std::optional<std::string> payment_method{};
  core::MoneyLike min_amount{};
  core::MoneyLike max_amount{};
  std::optional<std::string> search{};
  std::optional<std::int64_t> tag_id{};
  bool include_children = false;
  // Rows of any of these accounts, or whose category text is any of these
  // (compared exactly, as `category` is); empty lists select every row. They
  // add to the conditions above.
  std::vector<std::int64_t> account_ids{};
  std::vector<std::string> categories{};
};

// The texts of one row of a transfer, each stored as given (nothing is
// none; the payment method "cash" when none).
struct TransferLegTexts {
  std::optional<std::string> description{};
  std::optional<std::string> category{};
  std::optional<std::string> subcategory{};
  std::optional<std::string> payment_method{};
  std::optional<std::string> receipt_path{};
  std::optional<std::string> note{};
};

// The words of the rows a transfer writes, in the caller's language: the
// descriptions used when none is given ("{name}" stands for the other
// account's name) and the note of a conversion ("{from}", "{to}" and
// "{rate}", the rate with six decimals after `decimal_separator`). An empty
// text keeps the English one ("Transfer to {name}", "Transfer from {name}",
// "FX {from}->{to} @ {rate}"). A card payment's description is
// `to_description` with the card's name ("Credit card payment to {name}").
struct TransferTexts {
  std::string to_description{};
  std::string from_description{};
  std::string fx_note{};
  std::string decimal_separator = ".";
};

struct TransferRequest {
  std::int64_t from_account_id = 0;
  std::int64_t to_account_id = 0;
  core::MoneyLike amount{};
  std::optional<std::string> note{};
  std::optional<std::string> tx_date{};
  std::optional<double> exchange_rate{};
  core::MoneyLike converted_amount{};
  std::optional<std::string> description{};
  // Each row's own texts, in place of the description, note and defaults
  // above (the note then as given, without the exchange detail added): a
  // transfer read back from a file as its rows were.
  std::optional<TransferLegTexts> expense_texts{};
  std::optional<TransferLegTexts> income_texts{};
  TransferTexts texts{};
};

struct CardPaymentRequest {
  std::int64_t from_account_id = 0;
  std::int64_t credit_account_id = 0;
  core::MoneyLike amount{};
  std::optional<std::string> note{};
  std::optional<std::string> tx_date{};
  std::optional<double> exchange_rate{};
  core::MoneyLike converted_amount{};
  std::optional<std::string> description{};
  TransferTexts texts{};
};

struct BalanceAdjustment {
  std::int64_t account_id = 0;
  core::MoneyLike signed_amount{};
  std::optional<std::string> tx_date{};
  std::optional<std::string> note{};
};

// The two legs of a transfer.
struct TransferPair {
  TransactionRecord expense;
  TransactionRecord income;
};

// A listing's first rows with the count and totals of every row it selects.
struct ListingWithTotals {
  // The first rows, in listing order.
  std::vector<TransactionListRecord> rows;
  // Every row the listing selects, its limit aside.
  std::int64_t matched = 0;
  // Those rows summed as `core::summarize_financial_kpis` sums them, with
  // the stored savings categories.
  core::FinancialSummary totals;
};

// The totals of the rows of one currency, each row's own
// (`core::row_currency`: its account's, the one it keeps once its account
// is deleted, else the default one). Amounts of other currencies are never
// converted into it.
struct CurrencyFinancialSummary {
  std::string currency;
  core::FinancialSummary totals;

  friend bool operator==(const CurrencyFinancialSummary&,
                         const CurrencyFinancialSummary&) = default;
};

// A listing's first rows with the count of every row it selects and their
// totals per currency.
struct ListingWithCurrencyTotals {
  // The first rows, in listing order.
  std::vector<TransactionListRecord> rows;
  // Every row the listing selects, its limit aside.
  std::int64_t matched = 0;
  // Those rows summed as `core::summarize_financial_kpis` sums them, per
  // currency in code order; a currency whose rows hold no income or expense
  // that counts is left out.
  std::vector<CurrencyFinancialSummary> by_currency;
};

}  // namespace kelvo::db

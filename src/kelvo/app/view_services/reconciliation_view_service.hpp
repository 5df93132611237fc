#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/reconciliation.hpp"
#include "kelvo/io/xlsx_reader.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

// One movement of a bank statement.
struct ReconciliationExternalRow {
  // Worksheet row number; the first data row is 2.
  std::int64_t row_number = 0;
  // "YYYY-MM-DD".
  std::string date{};
  std::string reference{};
  std::string description{};
  // Signed: income positive, expense negative; whole cents (see
  // `statement_amount`).
  core::Money amount{};
  // See `statement_row_key`.
  std::string external_item_key{};
  // Set by load_state.
  bool is_reconciled = false;
  std::vector<std::int64_t> suggested_transaction_ids{};
  // The reconciliation groups holding this row's key, sorted.
  std::vector<std::string> group_ids{};

  friend bool operator==(const ReconciliationExternalRow&,
                         const ReconciliationExternalRow&) = default;
};

// A statement row that could not be read: the cells as written (untrimmed,
// "" when empty) and why.
struct ReconciliationPreviewIssue {
  std::int64_t row_number = 0;
  std::string raw_date{};
  std::string reference{};
  std::string description{};
  std::string raw_income{};
  std::string raw_expense{};
  std::string error{};

  friend bool operator==(const ReconciliationPreviewIssue&,
                         const ReconciliationPreviewIssue&) = default;
};

struct ReconciliationImportPreview {
  std::string filepath{};
  // Both in worksheet order.
  std::vector<ReconciliationExternalRow> valid_rows{};
  std::vector<ReconciliationPreviewIssue> invalid_rows{};
  // Canonical names of the required columns not found, in the order date,
  // reference, description, income, expense.
  std::vector<std::string> missing_columns{};

  bool has_blocking_error() const { return !missing_columns.empty(); }
};

// One ledger transaction of the account and range.
struct ReconciliationSystemRow {
  std::int64_t transaction_id = 0;
  std::string date{};
  std::string description{};
  // The amount for "income", the negated amount for every other type.
  core::Money amount{};
  std::string tx_type{};
  std::string payment_method{};
  bool is_transfer = false;
  bool is_reconciled = false;
  std::vector<std::string> reconciled_group_ids{};
  // Transfers and balance adjustments take no part in matching.
  bool selectable = true;

  friend bool operator==(const ReconciliationSystemRow&, const ReconciliationSystemRow&) = default;
};

// The totals of one side; the expense total is positive.
struct ReconciliationPanelSummary {
  core::Money opening_balance{};
  core::Money total_income{};
  core::Money total_expense{};
  core::Money closing_balance{};
  std::string currency{};
  bool opening_balance_editable = false;

  friend bool operator==(const ReconciliationPanelSummary&,
                         const ReconciliationPanelSummary&) = default;
};

struct ReconciliationParams {
  std::int64_t account_id = 0;
  // ISO dates, both included.
  std::string date_from{};
  std::string date_to{};

  friend bool operator==(const ReconciliationParams&, const ReconciliationParams&) = default;
};

struct ReconciliationViewState {
  ReconciliationParams params{};
  std::vector<db::AccountRecord> accounts{};
  ReconciliationPanelSummary external_summary{};
  ReconciliationPanelSummary system_summary{};
  std::vector<ReconciliationExternalRow> external_rows{};
  std::vector<ReconciliationSystemRow> system_rows{};
  std::vector<db::ReconciliationGroupRecord> groups{};
  // Reconciled statement rows minus reconciled ledger rows.
  core::Money amount_difference{};
};

// At most this many ledger rows of the range can be reconciled at once; a
// range holding more is refused.
inline constexpr std::int64_t RECONCILIATION_LEDGER_LIMIT = 20000;
// At most this many data rows of a statement are read.
inline constexpr std::size_t STATEMENT_MAX_DATA_ROWS = 100'000;

// Statements come from outside the program and are small: parts are capped
// well below the transaction-import defaults.
inline constexpr io::XlsxLimits STATEMENT_XLSX_LIMITS{
    .max_part_bytes = 64ULL * 1024 * 1024,
    .max_shared_strings = 500'000,
};

// A statement amount in whole cents. Statement amounts are doubles (a
// numeric cell as stored, a text amount read as the nearest double), and
// every amount, total and row key uses this one rounding: the double's exact
// binary value correctly rounded to two places, an exact tie going to the
// even cent ("%.2f"): 2.675 -> 2.67 (its double lies below), 0.125 -> 0.12,
// 0.375 -> 0.38. Row keys are stored with the matches, so this rule must not
// change. Nothing for a value that is not finite or lies beyond what a money
// column holds.
std::optional<core::Money> statement_amount(double value);

// The row key before its counter: the first 20 lower-case hex digits of the
// SHA-1 of "date|casefold(reference)|casefold(description)|amount", the
// amount with two decimals and a "-" for an expense (also for a zero one).
std::string statement_row_digest(std::string_view date, std::string_view reference,
                                 std::string_view description, core::Money amount, bool is_expense);

// A statement date as "YYYY-MM-DD": an ISO date or date-time (its date),
// else year-month-day with "-", day/month/year and month/day/year with "/",
// day-month-year and month-day-year with "-", tried in that order (one or
// two digits for day and month, four for the year). Nothing when none fits.
std::optional<std::string> parse_statement_date(std::string_view text);

// Suggested ledger matches of one statement row: among the selectable rows
// of the same signed amount, those with the best score (10, +4 for the same
// date or +2 for one or two days apart, +2 when the reference lies inside
// the description, +1 when the statement description does, both
// case-folded), lower ids first. ValueError for a statement date that is not
// an ISO date.
std::vector<std::int64_t> suggest_transactions(const ReconciliationExternalRow& row,
                                               const std::vector<ReconciliationSystemRow>& ledger);

// What the dialog warns about before matching: the chosen statement rows'
// total less the chosen ledger rows' total (signed amounts, exact cents).
core::Money selection_difference(const std::vector<ReconciliationExternalRow>& statement_rows,
                                 const std::vector<ReconciliationSystemRow>& ledger_rows);

// The reconciliation dialog: reads statement workbooks, pairs their rows
// with the ledger and stores the chosen pairs. Keeps no state between calls.
class ReconciliationViewService {
 public:
  explicit ReconciliationViewService(db::Database& db,
                                     io::XlsxLimits limits = STATEMENT_XLSX_LIMITS)
      : db_(db), limits_(limits) {}

  std::vector<db::AccountRecord> list_accounts();

  // The active sheet: row 1 names the columns, every later row is a
  // movement. Files that cannot be read as workbooks (damaged, over the
  // caps, declaring entities) raise FileError; rows that cannot be read
  // become issues.
  ReconciliationImportPreview parse_excel(const std::filesystem::path& path);

  // Both sides of the account and range, with the statement rows enriched
  // (reconciled, groups, suggestions) and the totals of each side.
  // ValueError "Account {id} not found." for an unknown account; ValueError
  // for a `date_from` or a statement row date that is not an ISO date, and
  // for a range holding more than RECONCILIATION_LEDGER_LIMIT ledger rows
  // (the message, in the stored language, names the limit).
  ReconciliationViewState load_state(
      const ReconciliationParams& params,
      const std::vector<ReconciliationExternalRow>& external_rows = {},
      double external_opening_balance = 0.0);

  // One reconciliation group pairing every chosen transaction with every
  // given statement row, written atomically by storage.
  db::ReconciliationResult reconcile_selection(
      const ReconciliationParams& params, const std::vector<std::int64_t>& transaction_ids,
      const std::vector<ReconciliationExternalRow>& external_rows);

  // The number of matches removed.
  int clear_reconciliation_for_transactions(const std::vector<std::int64_t>& transaction_ids);

 private:
  db::Database& db_;
  io::XlsxLimits limits_;
};

}  // namespace kelvo::app::view_services

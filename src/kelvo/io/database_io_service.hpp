#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/value.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::db {
class DatabaseBackend;
}

namespace kelvo::io {

// The columns of transaction files, in file order. The last three say what
// a row is beyond its twelve values: its account's currency and type (which
// an import gives an account it creates), and the tie between the two rows
// of a transfer or card payment (the id of its expense row, on both rows),
// which an import stores as one transfer again.
inline constexpr std::array<std::string_view, 15> TRANSACTION_FILE_COLUMNS = {"id",
                                                                              "date",
                                                                              "type",
                                                                              "amount",
                                                                              "account_name",
                                                                              "category",
                                                                              "subcategory",
                                                                              "payment_method",
                                                                              "description",
                                                                              "note",
                                                                              "receipt_path",
                                                                              "tags",
                                                                              "account_currency",
                                                                              "account_type",
                                                                              "transfer_id"};

// The loose form in which import headers are matched: trimmed, NFKD with
// combining marks dropped, case folded, runs of white space, "-" and "/"
// made "_", every character outside [0-9a-z_] dropped, runs of "_" collapsed
// and "_" stripped at both ends ("Método de pago" -> "metodo_de_pago").
// Any value is taken as its text; nothing gives "".
std::string normalize_header(const core::Value& value);

// Which transactions an export writes; every filter is optional.
struct TransactionFileFilters {
  std::optional<std::string> tx_type{};
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> since_date{};
  std::optional<std::string> until_date{};
  std::optional<std::string> category{};
  std::optional<std::string> search{};
};

// `filepath` with a leading "~" expanded and its missing folders created.
std::filesystem::path prepare_output_path(const std::filesystem::path& filepath);

// The colour of a budget variance in a row of `section` ("income",
// "expense" or "balance"): "neutral" under half a cent, else "positive"
// for more income, less spending or a larger balance, "negative" otherwise.
std::string variance_signal(const std::string& section, double variance);

// Rows imported and rows refused.
struct ImportResult {
  std::int64_t imported = 0;
  std::int64_t errors = 0;
  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// One refused row: its number in the file (the header is row 1) and why.
struct ImportRowError {
  std::int64_t row = 0;
  std::string message;
  // The refusal's catalog words when it has them (then the window says it
  // in its language from them, never from the English message).
  std::vector<core::CatalogWords> words = {};
  friend bool operator==(const ImportRowError&, const ImportRowError&) = default;
};

// What an import did, kept for a caller that asks for it: filled in also
// when the import stops part way (a full disk, a damaged cell, a cancel),
// so the caller can say how many rows stayed stored.
struct ImportReport {
  // Rows stored for good (their chunk committed) and rows refused.
  ImportResult rows;
  // The first refused rows, in file order, at most IMPORT_REPORTED_ERRORS.
  std::vector<ImportRowError> first_errors;
};

// Called after every data row: rows done so far and data rows in the file.
using ImportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Transaction files (CSV and XLSX) in and out of the ledger, and the budget
// workbook. Built once by `Database` over its backend.
//
// Import: every row goes through the ledger's create path, and a row
// refused for its own data leaves nothing (a chunk whose row failed after
// writing is stored again row by row, each in a savepoint of its own);
// the rows commit in chunks of IMPORT_CHUNK_ROWS rows or IMPORT_CHUNK_TIME,
// whichever ends first, and a failure that stops the import (storage, a
// damaged file part, the progress callback) commits the rows before it
// first. A file that is not UTF-8 or breaks the CSV syntax (a quoted field
// left open at its end included), and a workbook whose sheet part is
// damaged or breaks a cap (a row's text over its cap included), are refused
// before any row is stored; a bad cell value is met where its row is read.
// Only a regular file is imported (a named pipe, a device, a socket or a
// folder is refused before anything waits on it), and it is read through
// the descriptor opened then. A text holding a NUL character refuses its
// row, and so does a sheet row that cannot be read as written (XlsxRowError:
// a row number out of order or repeated, a cell stored twice, a shared
// string that does not exist).
//
// Kinds: the export writes each row's account currency and type and the tie
// of a transfer's two rows (account_currency, account_type, transfer_id);
// the import makes an account it lacks of that currency and type (a row
// naming an account of another currency or type is refused naming both),
// and stores the two rows of a tie as one transfer, each row with its own
// description, note, category, subcategory, payment method, receipt and
// tags (half of one whose other half is refused is refused too; rows of a
// tie that are no expense and income of one day, and a tie's third row, are
// refused; a pair refused as one names both its rows). A row whose account
// was deleted goes out with no account name and the currency it keeps, and
// a row naming no account but a currency (and no account type) comes back
// so: without an account, keeping that currency. Amounts are read in a file's one form
// (core::read_file_amount): a text the book's separators read as another
// number is refused naming both readings.
//
// CSV texts: the export writes a text a spreadsheet would run as a formula
// behind an apostrophe, and the import takes that apostrophe off again
// (csv_text_to_write, csv_text_as_read; ids and amounts are numbers and
// never touched), so an exported file imports back as it was stored. XLSX
// texts are inline strings, written and read as they are.
//
// The rows (of a CSV file or an XLSX sheet) are read as a stream on a
// thread of their own while the rows are stored, so memory follows a few
// rows whatever the file's size.
class DatabaseIOService {
 public:
  static constexpr std::int64_t IMPORT_CHUNK_ROWS = 5000;
  static constexpr std::chrono::milliseconds IMPORT_CHUNK_TIME{250};
  static constexpr std::size_t IMPORT_REPORTED_ERRORS = 10;

  explicit DatabaseIOService(db::DatabaseBackend& backend) : backend_(backend) {}

  // The format follows the extension (".csv" or ".xlsx", any case).
  std::int64_t export_transactions_file(const std::filesystem::path& filepath,
                                        const TransactionFileFilters& filters = {});
  // CSV whatever the extension.
  std::int64_t export_transactions_csv(const std::filesystem::path& filepath,
                                       const TransactionFileFilters& filters = {});
  // `report`, when given, is filled in however the import ends.
  ImportResult import_transactions_file(const std::filesystem::path& filepath,
                                        const ImportProgress& progress = {},
                                        ImportReport* report = nullptr);
  ImportResult import_transactions_csv(const std::filesystem::path& filepath,
                                       const ImportProgress& progress = {},
                                       ImportReport* report = nullptr);
  // The budget-versus-actual workbook of one budget: one styled sheet with
  // real, plan and variance per period ("monthly", "quarterly",
  // "semiannual" or "annual") and for the year. Gives the body rows written.
  std::int64_t export_budget_comparison_excel(const std::filesystem::path& filepath,
                                              std::int64_t budget_id,
                                              const std::string& granularity = "quarterly");

 private:
  std::int64_t export_transactions_xlsx(const std::filesystem::path& filepath,
                                        const TransactionFileFilters& filters);
  ImportResult import_transactions_xlsx(const std::filesystem::path& filepath,
                                        const ImportProgress& progress, ImportReport* report);

  db::DatabaseBackend& backend_;
};

}  // namespace kelvo::io

#include "kelvo/io/database_io_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvo/core/atomic_file.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/file_amount.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/checkpointer.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/paths.hpp"
#include "kelvo/io/csv.hpp"
#include "kelvo/io/files.hpp"
#include "kelvo/io/xlsx_reader.hpp"
#include "kelvo/io/xlsx_writer.hpp"

namespace kelvo::io {

namespace fs = std::filesystem;
using core::Value;

namespace {

const core::Logger& import_log() {
  static const core::Logger instance("kelvo.io.transactions");
  return instance;
}

constexpr std::size_t COLUMN_COUNT = TRANSACTION_FILE_COLUMNS.size();
enum Column : std::size_t {
  ID,
  DATE,
  TYPE,
  AMOUNT,
  ACCOUNT_NAME,
  CATEGORY,
  SUBCATEGORY,
  PAYMENT_METHOD,
  DESCRIPTION,
  NOTE,
  RECEIPT_PATH,
  TAGS,
  ACCOUNT_CURRENCY,
  ACCOUNT_TYPE,
  TRANSFER_ID
};

// Folded header -> column.
const std::map<std::string, Column, std::less<>>& header_aliases() {
  static const std::map<std::string, Column, std::less<>> aliases = {
      {"id", ID},
      {"date", DATE},
      {"fecha", DATE},
      {"type", TYPE},
      {"tipo", TYPE},
      {"amount", AMOUNT},
      {"monto", AMOUNT},
      {"account_name", ACCOUNT_NAME},
      {"account", ACCOUNT_NAME},
      {"cuenta", ACCOUNT_NAME},
      {"nombre_cuenta", ACCOUNT_NAME},
      {"category", CATEGORY},
      {"categoria", CATEGORY},
      {"subcategory", SUBCATEGORY},
      {"subcategoria", SUBCATEGORY},
      {"payment_method", PAYMENT_METHOD},
      {"metodo_pago", PAYMENT_METHOD},
      {"medio_pago", PAYMENT_METHOD},
      {"description", DESCRIPTION},
      {"descripcion", DESCRIPTION},
      {"note", NOTE},
      {"nota", NOTE},
      {"receipt_path", RECEIPT_PATH},
      {"ruta_recibo", RECEIPT_PATH},
      {"ruta_comprobante", RECEIPT_PATH},
      {"comprobante", RECEIPT_PATH},
      {"tags", TAGS},
      {"etiquetas", TAGS},
      {"account_currency", ACCOUNT_CURRENCY},
      {"moneda_cuenta", ACCOUNT_CURRENCY},
      {"account_type", ACCOUNT_TYPE},
      {"tipo_cuenta", ACCOUNT_TYPE},
      {"transfer_id", TRANSFER_ID},
      {"id_transferencia", TRANSFER_ID},
  };
  return aliases;
}

// The catalog key of a column's label ("transactions.column.amount").
std::string column_label_key(Column column) {
  return "transactions.column." + std::string(TRANSACTION_FILE_COLUMNS[column]);
}

// A file without a header row.
core::WordedValueError empty_file_error() {
  return core::WordedValueError("Transaction file is empty.",
                                {{"transactions.file_error.empty", {}}});
}

// A row refused for its own data: its English text and its catalog words.
[[noreturn]] void refuse_row(std::string message, core::CatalogWords words) {
  throw core::WordedValueError(std::move(message), {std::move(words)});
}

// For each column, the position of its header cell in the file.
using ColumnPositions = std::array<std::optional<std::size_t>, COLUMN_COUNT>;

ColumnPositions resolve_headers(const std::vector<Value>& header) {
  ColumnPositions positions;
  std::array<std::string, COLUMN_COUNT> sources;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string folded = normalize_header(header[i]);
    if (folded.empty())
      continue;
    const auto alias = header_aliases().find(folded);
    if (alias == header_aliases().end())
      continue;
    const Column column = alias->second;
    std::string source = core::trimmed(header[i].to_text());
    if (source.empty())
      source = folded;
    if (positions[column]) {
      const std::string first = core::repr(sources[column]);
      const std::string second = core::repr(source);
      throw core::WordedValueError(fmt::format("Ambiguous transaction headers for '{}': {} and {}.",
                                               TRANSACTION_FILE_COLUMNS[column], first, second),
                                   {{.key = "transactions.file_error.ambiguous_headers",
                                     .fields = {{"first", first}, {"second", second}},
                                     .label_fields = {{"column", {column_label_key(column)}}}}});
    }
    positions[column] = i;
    sources[column] = std::move(source);
  }
  std::vector<std::string_view> missing;
  std::vector<std::string> labels;
  for (const Column required : {TYPE, AMOUNT}) {
    if (!positions[required]) {
      missing.push_back(TRANSACTION_FILE_COLUMNS[required]);
      labels.push_back(column_label_key(required));
    }
  }
  if (!missing.empty()) {
    throw core::WordedValueError(
        fmt::format("Missing required transaction columns: {}.", fmt::join(missing, ", ")),
        {{.key = "transactions.file_error.missing_columns",
          .fields = {},
          .label_fields = {{"columns", std::move(labels)}}}});
  }
  return positions;
}

using RowFields = std::array<Value, COLUMN_COUNT>;

enum class FileKind { Csv, Xlsx };

FileKind kind_for(const fs::path& path) {
  const std::string extension = path.extension().string();
  const std::string lowered = core::ascii_lower(extension);
  if (lowered == ".csv")
    return FileKind::Csv;
  if (lowered == ".xlsx")
    return FileKind::Xlsx;
  const std::string named = extension.empty() ? "<none>" : extension;
  throw core::WordedValueError(
      fmt::format(
          "Unsupported transaction file extension: {}. Supported extensions are .csv and .xlsx.",
          named),
      {{"transactions.file_error.unsupported_extension", {{"extension", named}}}});
}

// The text of a field, trimmed; nothing when it is empty.
std::optional<std::string> optional_text(const Value& value) {
  std::string text = core::trimmed(value.to_text());
  if (text.empty())
    return std::nullopt;
  return text;
}

// An XLSX cell as the value a column reads: dates as calendar dates in the
// date column.
Value cell_value(const XlsxCell& cell, std::size_t column) {
  if (cell.kind == XlsxCell::Kind::Date && column == DATE)
    return Value(cell.date());
  return xlsx_cell_value(cell);
}

Value header_value(const XlsxCell& cell) {
  return cell_value(cell, ID);
}

// A header cell merged over the cells right of it gives them its text: a
// column's name there names no one column, so the sheet is refused naming
// the merge (and not as two headers of one column). Ranges do not overlap,
// so a merged cell of the header row shows the text of the last cell left
// of it that is not merged.
void refuse_merged_headers(const XlsxRow& header) {
  std::size_t first = 0;
  for (std::size_t position = 0; position < header.size(); ++position) {
    const XlsxCell& cell = header[position];
    if (!cell.merged) {
      first = position;
      continue;
    }
    const Value value = header_value(cell);
    if (header_aliases().find(normalize_header(value)) == header_aliases().end())
      continue;
    const std::string named = core::repr(core::trimmed(value.to_text()));
    const std::string from = cell_reference(first + 1, 1);
    const std::string to = cell_reference(position + 1, 1);
    throw core::WordedValueError(
        fmt::format("The header cells {} and {} are one merged range, so {} names no one column.",
                    from, to, named),
        {{"transactions.file_error.merged_headers",
          {{"first", from}, {"second", to}, {"header", named}}}});
  }
}

// A data row laid out for storing. What a row's own checks decide needs no
// storage, so it is worked out where the row is read (on the reading
// thread); storing it is left to the importer.
struct ImportRow {
  // Moved without a copy, also where a vector grows.
  ImportRow() = default;
  ImportRow(const ImportRow&) = default;
  ImportRow(ImportRow&&) noexcept = default;
  ImportRow& operator=(const ImportRow&) = default;
  ImportRow& operator=(ImportRow&&) noexcept = default;
  ~ImportRow() = default;

  // Its line in the file (the header is 1), or the later line of a pair.
  std::int64_t line = 0;
  // The file's lines it stands for: 2 for both rows of a transfer.
  std::int64_t lines = 1;
  // For both rows of a transfer, the earlier line (`line` is the later).
  std::int64_t first_line = 0;
  // A row of a sheet with nothing in it: skipped, neither stored nor
  // refused.
  bool blank = false;
  // Its refusal was logged and reported (a chunk stored again meets it
  // twice).
  bool reported = false;
  // The row's own refusal (a value, overflow or type error), met when the
  // row is stored; the rest of the row is then empty.
  std::exception_ptr refusal;
  // The account the row names ("General" when it names none).
  std::string account;
  // The row's transaction but for its account id, which storing finds.
  db::NewTransaction tx;
  // Its tag names, trimmed, without empty ones, in their order.
  std::vector<std::string> tags;
  // What an account made for it is (the file's account_type and
  // account_currency columns); nothing where the file says nothing.
  std::optional<std::string> account_type;
  std::optional<std::string> account_currency;
  // A row naming no account but a currency (and no account type), as the
  // export writes a row whose account was deleted: stored without an
  // account, keeping that currency.
  bool without_account = false;
  // The tie to the other row of its transfer or card payment (transfer_id).
  std::optional<std::string> transfer_id;
  // When set, this row is a transfer's expense row and this its income row:
  // the two are stored as one transfer.
  std::shared_ptr<ImportRow> income_leg;
};

ImportRow refused(std::exception_ptr refusal) {
  ImportRow row;
  row.refusal = std::move(refusal);
  return row;
}

// How a file holds its texts: as typed (XLSX cells), or as a CSV export
// writes them (an apostrophe before a text a spreadsheet would run as a
// formula, which reading removes again: csv_text_as_read).
enum class Texts { as_typed, csv };

// The row's own checks come first, in the order the importer meets them, so
// that a refused row needs nothing stored (the account it names may be
// created).
ImportRow prepare_row(const RowFields& f, Texts texts, const core::NumberFormatConfig& book) {
  // A text field trimmed, empty as nothing; a CSV field's protecting
  // apostrophe goes after the trim, so a text the export protected comes
  // back exactly as it was stored.
  const auto text = [&](Column column) {
    std::optional<std::string> value = optional_text(f[column]);
    if (value && texts == Texts::csv)
      value = csv_text_as_read(*value);
    return value;
  };
  // A free text (a description, a note) as it was stored: its blanks, tabs
  // and carriage returns at either end are part of it. A text of blanks
  // alone is nothing, as ever.
  const auto free_text = [&](Column column) -> std::optional<std::string> {
    if (!optional_text(f[column]))
      return std::nullopt;
    std::string value = f[column].to_text();
    return texts == Texts::csv ? csv_text_as_read(value) : value;
  };
  ImportRow row;
  // The tie to a transfer's other row is kept when the row is refused, so
  // that the other row is not stored alone.
  const std::optional<std::string> tie = text(TRANSFER_ID);
  try {
    // A NUL would be stored inside the text, where every reader of it stops.
    // The id column is never stored.
    for (std::size_t column = 0; column < COLUMN_COUNT; ++column) {
      if (column != ID && f[column].is_text() &&
          f[column].as_text().find('\0') != std::string::npos) {
        refuse_row(fmt::format("A NUL character is not allowed in column {}",
                               core::repr(TRANSACTION_FILE_COLUMNS[column])),
                   {.key = "import.row_error.nul_character",
                    .fields = {},
                    .label_fields = {{"column", {column_label_key(static_cast<Column>(column))}}}});
      }
    }
    std::string type = core::lower(core::trimmed(f[TYPE].to_text()));
    if (type != "income" && type != "expense")
      refuse_row("Invalid type: " + type, {"import.row_error.invalid_type", {{"type", type}}});

    const Value& amount_value = f[AMOUNT];
    if (amount_value.is_null() ||
        (amount_value.is_text() && core::strip(amount_value.as_text()).empty()))
      refuse_row("Amount is required", {"import.row_error.amount_required", {}});
    // Read in a file's one form of an amount, never as the book's separators
    // would read it when the two differ.
    const core::Money amount = core::read_file_amount(amount_value, book);
    if (amount <= core::MONEY_ZERO)
      refuse_row("Amount must be positive", {"import.row_error.amount_not_positive", {}});

    row.account = text(ACCOUNT_NAME).value_or("General");
    row.tx = {.tx_type = std::move(type),
              .amount = amount,
              .description = free_text(DESCRIPTION),
              .category = text(CATEGORY),
              .subcategory = text(SUBCATEGORY),
              .payment_method = text(PAYMENT_METHOD).value_or("cash"),
              .receipt_path = text(RECEIPT_PATH),
              .tx_date = text(DATE),
              .note = free_text(NOTE)};
    row.account_type = text(ACCOUNT_TYPE);
    if (row.account_type) {
      try {
        row.account_type = db::canonical_account_type(row.account_type);
      } catch (const ValueError& e) {
        refuse_row(e.message(), {"import.row_error.invalid_account_type",
                                 {{"value", core::repr(*row.account_type)}}});
      }
    }
    row.account_currency = text(ACCOUNT_CURRENCY);
    if (row.account_currency) {
      const std::string code = core::upper(*row.account_currency);
      if (code.size() != 3 ||
          !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        const std::string named = core::repr(*row.account_currency);
        refuse_row("Invalid account currency: " + named + ". Expected a three-letter code.",
                   {"import.row_error.invalid_currency", {{"value", named}}});
      } else if (!db::known_currency(code)) {
        const std::string named = core::repr(*row.account_currency);
        refuse_row("Unknown account currency: " + named + ". Expected a currency KELVO knows.",
                   {"import.row_error.unknown_currency", {{"value", named}}});
      }
      row.account_currency = code;
    }
    row.without_account = !text(ACCOUNT_NAME) && row.account_currency && !row.account_type;
    row.transfer_id = tie;
    const std::string tags = text(TAGS).value_or("");
    for (std::size_t start = 0; start <= tags.size();) {
      std::size_t end = tags.find(',', start);
      if (end == std::string::npos)
        end = tags.size();
      std::string name = core::trimmed(std::string_view(tags).substr(start, end - start));
      start = end + 1;
      if (!name.empty())
        row.tags.push_back(std::move(name));
    }
  } catch (...) {
    // Met again where the row is stored, which tells a refusal of the row
    // from a failure that stops the import.
    row = refused(std::current_exception());
    row.transfer_id = tie;
  }
  return row;
}

// The memory a row holds, near enough.
std::size_t footprint(const ImportRow& row) {
  std::size_t bytes = sizeof(ImportRow) + row.account.capacity();
  for (const std::optional<std::string>* text :
       {&row.tx.description, &row.tx.category, &row.tx.subcategory, &row.tx.receipt_path,
        &row.tx.tx_date, &row.tx.note}) {
    if (*text)
      bytes += (*text)->capacity();
  }
  for (const std::string& tag : row.tags)
    bytes += sizeof(std::string) + tag.capacity();
  if (row.income_leg)
    bytes += footprint(*row.income_leg);
  return bytes + row.tx.tx_type.capacity() + row.tx.payment_method.capacity();
}

// For the length of an import, the importing connection's settings for
// writing many rows. A larger page cache: a chunk writes thousands of pages
// of the ledger's dozen b-trees, which the default cache (2 MiB) would spill
// to the WAL and read back many times over before the chunk commits. And
// the temporary store a file, so that each row's insert, which writes
// through the ledger's triggers and keeps a journal of its own, keeps it in
// one block instead of a few dozen small ones (see
// `db::statement_journal_block`; only when SQLite took the larger block,
// since the default one spills to a file). Both return to what they were
// (the cache freeing the pages beyond its size) when the import ends.
//
// In a write-ahead log, the chunks' commits also skip waiting for the disk
// (`PRAGMA synchronous = NORMAL`) and the log is flushed once when the
// import ends: it is written in order, so one flush makes every chunk before
// it durable. A crash before that loses the chunks after the log's last
// flush, each whole (the log never holds half a commit), and keeps the rows
// before them.
class ImportConnectionSettings {
 public:
  static constexpr std::int64_t KIB = 64 * 1024;

  explicit ImportConnectionSettings(db::Connection& connection) : connection_(connection) {
    cache_size_ = change(connection, "cache_size", std::to_string(-KIB));
    // (SQLite refuses to change the temporary store inside a transaction.)
    if (db::statement_journal_block() > 0 && !connection.in_transaction())
      temp_store_ = change(connection, "temp_store", "FILE");
    const auto mode = connection.scalar("PRAGMA journal_mode");
    const auto synchronous = connection.scalar("PRAGMA synchronous");
    if (mode && mode->is_text() && mode->as_text() == "wal" && synchronous &&
        synchronous->is_int() && synchronous->as_int() > SYNCHRONOUS_NORMAL)
      synchronous_ = change(connection, "synchronous", std::to_string(SYNCHRONOUS_NORMAL));
  }
  ~ImportConnectionSettings() {
    restore("cache_size", cache_size_);
    restore("temp_store", temp_store_);
    try {
      finish();
    } catch (const std::exception& e) {
      import_log().warning("Could not flush the imported rows to the disk: {}", e.what());
    }
  }
  // Commits wait for the disk again, and what the import committed is
  // flushed to it.
  void finish() {
    if (!synchronous_)
      return;
    restore("synchronous", synchronous_);
    connection_.flush_write_ahead_log();
  }
  ImportConnectionSettings(const ImportConnectionSettings&) = delete;
  ImportConnectionSettings& operator=(const ImportConnectionSettings&) = delete;

 private:
  static constexpr std::int64_t SYNCHRONOUS_NORMAL = 1;

  // Puts a pragma back to its value before, once.
  void restore(std::string_view name, std::optional<std::int64_t>& value) {
    if (!value)
      return;
    const std::int64_t before = *value;
    value.reset();
    try {
      connection_.exec_script(fmt::format("PRAGMA {} = {}", name, before));
    } catch (const std::exception& e) {
      import_log().warning("Could not restore the connection's {}: {}", name, e.what());
    }
  }

  // Sets the pragma, giving its value before; nothing when it has none.
  static std::optional<std::int64_t> change(db::Connection& connection, std::string_view name,
                                            std::string_view value) {
    const auto before = connection.scalar(fmt::format("PRAGMA {}", name));
    if (!before || !before->is_int())
      return std::nullopt;
    connection.exec_script(fmt::format("PRAGMA {} = {}", name, value));
    return before->as_int();
  }

  db::Connection& connection_;
  std::optional<std::int64_t> cache_size_;
  std::optional<std::int64_t> temp_store_;
  std::optional<std::int64_t> synchronous_;
};

// Imports rows one at a time, committing in chunks. A row refused for its
// own data leaves nothing behind. Giving each row a savepoint of its own
// would cost every row a copy of each page it first writes, so a chunk's
// rows are first stored in its transaction with their own blocks flat (no
// savepoints): a refused row that wrote nothing before its refusal (the
// common case: the checks come before the writes) is simply skipped. When a
// row fails after it wrote something, the chunk is rolled back and its rows
// are stored again in a new transaction, each in a savepoint of its own, so
// the outcome is that of storing every row alone.
// A book's account as an imported row meets it: its id, name, currency
// (the default currency where it has none) and type.
struct KnownAccount {
  std::int64_t id = 0;
  std::string name;
  std::string currency;
  std::string type;
};

class RowImporter {
 public:
  RowImporter(db::DatabaseBackend& backend, std::string_view format, const ImportProgress& progress,
              ImportReport* report)
      : db_(backend), format_(format), progress_(progress), report_(report) {}

  // `next` gives the next data row, nothing at the end. The report is
  // filled in however the run ends.
  template <class Next>
  ImportResult run(std::int64_t total, Next&& next) {
    try {
      ImportResult result = store_all(total, std::forward<Next>(next));
      publish();
      return result;
    } catch (const OperationalError&) {
      publish();
      // A store error from a file replaced meanwhile is told as that.
      db_.tell_file_change();
      throw;
    } catch (...) {
      publish();
      throw;
    }
  }

 private:
  enum class RowEnd { stored, refused, skipped, stopped };

  template <class Next>
  ImportResult store_all(std::int64_t total, Next&& next) {
    total_ = total;
    ImportConnectionSettings settings(db_.require_connection());
    db::LogCheckpointer checkpoints(db_.require_connection(), &db_);
    checkpoints_ = &checkpoints;
    bool more = true;
    // Fills `row` with the next one; false at the end or on a reading
    // failure (kept in stop_).
    const auto read = [&](std::optional<ImportRow>& row) {
      try {
        row = next();
      } catch (...) {
        stop_ = std::current_exception();
        return false;
      }
      more = row.has_value();
      return more;
    };
    while (more && !stop_) {
      // A chunk makes thousands of library calls on this thread's own
      // connection: its lock is taken once for them all.
      const db::Connection::Hold hold(db_.require_connection());
      // A chunk also ends after a short while, so other writers never wait
      // long for the write lock.
      auto chunk_start = std::chrono::steady_clock::now();
      std::int64_t n = 0;
      const auto room = [&] {
        return n < DatabaseIOService::IMPORT_CHUNK_ROWS &&
               std::chrono::steady_clock::now() - chunk_start <
                   DatabaseIOService::IMPORT_CHUNK_TIME;
      };
      if (!store_flat(room, read, n)) {
        // The chunk again from its first row, each row alone: a second
        // transaction, since a savepoint held over a whole chunk makes
        // every statement's own journal dearer the longer it is held.
        db::DatabaseRuntime::AtomicBlock chunk(db_);
        chunk_start = std::chrono::steady_clock::now();
        for (ImportRow& row : kept_) {
          if (store(row, true) == RowEnd::stopped || !report())
            break;
        }
        std::optional<ImportRow> row;
        while (!stop_ && room() && read(row)) {
          ++n;
          if (store(*row, true) == RowEnd::stopped || !report())
            break;
        }
        commit(chunk);
      }
    }
    if (stop_)
      std::rethrow_exception(stop_);
    settings.finish();
    return result_;
  }

  // The rows whose chunk committed, and every row refused so far (a
  // refusal does not depend on a commit).
  void publish() {
    if (report_ == nullptr)
      return;
    report_->rows = {.imported = committed_, .errors = result_.errors};
    report_->first_errors = first_errors_;
  }

  // The first pass over a chunk: its rows in one transaction with their own
  // blocks flat, each kept in kept_, committed. False when a row failed
  // after writing: the transaction is then undone, and the counts and the
  // row number are back to the chunk's start, ready for its rows to be
  // stored again one by one.
  template <class Room, class Read>
  bool store_flat(Room&& room, Read&& read, std::int64_t& n) {
    kept_.clear();
    kept_.reserve(static_cast<std::size_t>(DatabaseIOService::IMPORT_CHUNK_ROWS));
    // Between chunks other writers may change the accounts.
    account_ids_.clear();
    tag_ids_.clear();
    const ImportResult counts = result_;
    const std::int64_t row_number = row_number_;
    {
      db::DatabaseRuntime::AtomicBlock chunk(db_);
      db::DeferredInsertTotals totals(chunk.connection());
      db::DeferredBalances balances(db_);
      bool clean = true;
      {
        const db::DatabaseRuntime::FlatNestedBlocks flat(db_);
        db::Connection& connection = chunk.connection();
        std::optional<ImportRow> row;
        while (room() && read(row)) {
          ++n;
          kept_.push_back(std::move(*row));
          const std::int64_t changes = connection.total_changes();
          const RowEnd end = store(kept_.back(), false);
          if (flat.failed() || (end != RowEnd::stored && connection.total_changes() != changes)) {
            clean = false;
            break;
          }
          if (end == RowEnd::stopped || !report())
            break;
        }
      }
      // The chunk's balances and totals are written once, at its end (a
      // chunk that changed a ledger row other than by inserting it is
      // stored again, with the triggers in place).
      if (clean)
        clean = balances.finish() && totals.finish();
      if (clean) {
        commit(chunk);
        return true;
      }
    }
    result_ = counts;
    row_number_ = row_number;
    stop_ = nullptr;
    account_ids_.clear();
    tag_ids_.clear();
    return false;
  }

  // The rows before a stopping failure stay stored.
  void commit(db::DatabaseRuntime::AtomicBlock& chunk) {
    try {
      chunk.commit();
    } catch (...) {
      if (!stop_)
        throw;
      // The chunk is rolled back: its rows are not stored.
      return;
    }
    committed_ = result_.imported;
    checkpoints_->request();
  }

  // Stores one row, in a savepoint of its own when `alone`.
  RowEnd store(ImportRow& row, bool alone) {
    row_number_ = row.line;
    current_ = &row;
    if (row.blank)
      return RowEnd::skipped;
    try {
      pending_accounts_.clear();
      pending_tags_.clear();
      if (alone)
        db_.atomic([&] { import_row(row); });
      else
        import_row(row);
      // Only a stored row's accounts and tags are known to exist.
      account_ids_.insert(pending_accounts_.begin(), pending_accounts_.end());
      tag_ids_.insert(pending_tags_.begin(), pending_tags_.end());
      result_.imported += row.lines;
      return RowEnd::stored;
    } catch (const ValueError& e) {
      refuse(e, row.lines);
    } catch (const OverflowError& e) {
      refuse(e, row.lines);
    } catch (const TypeError& e) {
      refuse(e, row.lines);
    } catch (...) {
      stop_ = std::current_exception();
      return RowEnd::stopped;
    }
    return RowEnd::refused;
  }

  // Reports progress past what was reported before (a chunk stored again
  // does not make it go back); false when the callback failed.
  bool report() {
    const std::int64_t done = result_.imported + result_.errors;
    if (!progress_ || done <= reported_)
      return true;
    reported_ = done;
    try {
      progress_(done, total_);
    } catch (...) {
      stop_ = std::current_exception();
      return false;
    }
    return true;
  }

  void refuse(const Error& e, std::int64_t lines) {
    result_.errors += lines;
    // A chunk stored again meets its refused rows a second time.
    if (current_->reported)
      return;
    current_->reported = true;
    // Both rows of a transfer refused together are each named.
    for (const std::int64_t row : {current_->first_line, row_number_}) {
      if (row == 0)
        continue;
      import_log().warning("{} import error on row {}: {}", format_, row, e.message());
      if (first_errors_.size() < DatabaseIOService::IMPORT_REPORTED_ERRORS) {
        const auto* worded = dynamic_cast<const core::WordedError*>(&e);
        first_errors_.push_back(
            {.row = row,
             .message = e.message(),
             .words = worded != nullptr ? worded->words() : std::vector<core::CatalogWords>{}});
      }
    }
  }

  // The account of a row's text, found or created once per chunk (made
  // with the row's account type and currency when the file gives them).
  // A row whose file gives its account's currency or type is refused when
  // the book's account of that name is of another kind: its amount would
  // be counted in another currency, or a card's rows as a bank's.
  std::int64_t account_id(const ImportRow& row) {
    const std::string& text = row.account;
    const auto found = account_ids_.find(text);
    if (found != account_ids_.end()) {
      check_account_kind(row, found->second);
      return found->second.id;
    }
    const db::AccountRecord record =
        db_.accounts.get_or_create_account(text, row.account_type, row.account_currency);
    const std::string currency = core::upper(core::strip(record.currency));
    const KnownAccount known{record.id, record.name,
                             currency.empty() ? db_.settings.get_default_currency() : currency,
                             record.account_type};
    check_account_kind(row, known);
    pending_accounts_.emplace_back(text, known);
    return known.id;
  }

  static void check_account_kind(const ImportRow& row, const KnownAccount& account) {
    if ((!row.account_currency || *row.account_currency == account.currency) &&
        (!row.account_type || *row.account_type == account.type))
      return;
    const std::string named = core::repr(account.name);
    if (row.account_currency && *row.account_currency != account.currency) {
      throw core::WordedValueError(
          fmt::format("The account {} is in {} in this book, and the file's row is in {}", named,
                      account.currency, *row.account_currency),
          {{"import.row_error.account_currency_differs",
            {{"account", named}, {"book", account.currency}, {"file", *row.account_currency}}}});
    }
    if (row.account_type && *row.account_type != account.type) {
      throw core::WordedValueError(
          fmt::format("The account {} is of type {} in this book, and the file's row is of type {}",
                      named, account.type, *row.account_type),
          {{"import.row_error.account_type_differs",
            {{"account", named}, {"book", account.type}, {"file", *row.account_type}}}});
    }
  }

  // The tag of a name, found or created once per chunk.
  std::int64_t tag_id(const std::string& name) {
    if (const auto found = tag_ids_.find(name); found != tag_ids_.end())
      return found->second;
    std::optional<db::TagRecord> tag = db_.tags.get_tag_by_name(name);
    if (!tag)
      tag = db_.tags.add_tag({.name = name, .color = "#888888", .icon = ""});
    pending_tags_.emplace_back(name, tag->id);
    return tag->id;
  }

  // A refused row writes nothing (its checks came first).
  void import_row(ImportRow& row) {
    if (row.refusal)
      std::rethrow_exception(row.refusal);
    if (row.income_leg) {
      import_transfer(row, *row.income_leg);
      return;
    }
    if (row.without_account)
      row.tx.kept_currency = row.account_currency;
    else
      row.tx.account_id = account_id(row);
    const db::CreatedTransaction created = db_.transactions.add_transaction(row.tx);
    set_tags(created.id, row);
  }

  // Both rows of a transfer (a card payment is one into a credit account)
  // as the transfer the ledger makes of them, each row with its own texts
  // as the file gives them (a note of a transfer between currencies keeps
  // the exchange detail it was exported with).
  void import_transfer(const ImportRow& expense, const ImportRow& income) {
    const std::int64_t from = account_id(expense);
    const std::int64_t to = account_id(income);
    const core::Money amount = core::money_to_decimal(expense.tx.amount);
    const core::Money credited = core::money_to_decimal(income.tx.amount);
    const auto texts = [](const ImportRow& row) {
      return db::TransferLegTexts{.description = row.tx.description,
                                  .category = row.tx.category,
                                  .subcategory = row.tx.subcategory,
                                  .payment_method = row.tx.payment_method,
                                  .receipt_path = row.tx.receipt_path,
                                  .note = row.tx.note};
    };
    const db::TransferPair pair =
        db_.transactions.transfer_between_accounts({.from_account_id = from,
                                                    .to_account_id = to,
                                                    .amount = amount,
                                                    .tx_date = expense.tx.tx_date,
                                                    .converted_amount = credited,
                                                    .expense_texts = texts(expense),
                                                    .income_texts = texts(income)});
    // A transfer between one currency moves the one amount.
    if (pair.income.amount != credited) {
      const std::string named = core::repr(expense.transfer_id.value_or(""));
      throw core::WordedValueError(
          fmt::format("The two rows of transfer {} differ in amount: {} and {}", named,
                      amount.to_string(), credited.to_string()),
          {{"import.row_error.transfer_amounts_differ",
            {{"transfer", named},
             {"expense", amount.to_string()},
             {"income", credited.to_string()}}}});
    }
    set_tags(pair.expense.id, expense);
    set_tags(pair.income.id, income);
  }

  void set_tags(std::int64_t transaction_id, const ImportRow& row) {
    std::vector<std::int64_t> tag_ids;
    for (const std::string& name : row.tags) {
      const std::int64_t tag = tag_id(name);
      // "food, Food" names one tag twice.
      if (std::find(tag_ids.begin(), tag_ids.end(), tag) == tag_ids.end())
        tag_ids.push_back(tag);
    }
    if (!tag_ids.empty())
      db_.tags.set_transaction_tags(transaction_id, tag_ids);
  }

  db::DatabaseBackend& db_;
  std::string format_;
  const ImportProgress& progress_;
  ImportReport* report_;
  // The rows imported when the last chunk committed.
  std::int64_t committed_ = 0;
  std::vector<ImportRowError> first_errors_;
  // The log's checkpoints, off the importing thread while `run` lasts.
  db::LogCheckpointer* checkpoints_ = nullptr;
  ImportResult result_;
  std::exception_ptr stop_;
  std::int64_t total_ = 0;
  std::int64_t row_number_ = 1;  // the header row
  std::int64_t reported_ = 0;
  // The row being stored.
  ImportRow* current_ = nullptr;
  // The rows of the chunk being stored, for a second pass.
  std::vector<ImportRow> kept_;
  // Account texts and tag names of the rows stored in this chunk, with their
  // ids; the write lock of the chunk keeps them valid until it commits. The
  // current row's stay pending until its savepoint is released.
  std::unordered_map<std::string, KnownAccount> account_ids_;
  std::unordered_map<std::string, std::int64_t> tag_ids_;
  std::vector<std::pair<std::string, KnownAccount>> pending_accounts_;
  std::vector<std::pair<std::string, std::int64_t>> pending_tags_;
};

template <class Cells, class ToValue>
RowFields project(const Cells& cells, const ColumnPositions& positions, ToValue&& to_value) {
  RowFields fields;
  for (std::size_t column = 0; column < COLUMN_COUNT; ++column) {
    const auto position = positions[column];
    if (position && *position < cells.size())
      fields[column] = to_value(cells[*position], column);
  }
  return fields;
}

// The rows of a file as the importer takes them: the two rows of a
// transfer or card payment (one expense, one income, one transfer_id, one
// date) become one row, stored as one transfer, where the later of them
// stands. A row whose other row does not come is taken alone, as any row,
// once the file ends (a file of one account's rows holds one of the two).
class TransferPairing {
 public:
  using Source = std::function<std::optional<ImportRow>()>;
  explicit TransferPairing(Source source) : source_(std::move(source)) {}

  std::optional<ImportRow> next() {
    if (!ready_.empty()) {
      ImportRow row = std::move(ready_.front());
      ready_.pop_front();
      return row;
    }
    while (!ended_) {
      std::optional<ImportRow> row = source_();
      if (!row) {
        ended_ = true;
        break;
      }
      if (!row->transfer_id || row->blank)
        return row;
      const std::string tie = *row->transfer_id;
      // Half a transfer is not stored alone when its other half was
      // refused: it would stand as an expense or income it never was.
      if (row->refusal) {
        refused_.emplace(tie, row->line);
        if (const auto found = waiting_.find(tie); found != waiting_.end()) {
          ready_.push_back(other_half_refused(std::move(found->second), tie, row->line));
          waiting_.erase(found);
        }
        return row;
      }
      if (const auto found = refused_.find(tie); found != refused_.end())
        return other_half_refused(std::move(*row), tie, found->second);
      // A tie names two rows: a third is none of them.
      if (const auto found = paired_.find(tie); found != paired_.end()) {
        const std::string named = core::repr(tie);
        return refused_as(
            std::move(*row),
            fmt::format("Transfer {} already has its two rows (rows {} and {}), so this row is "
                        "not one of them",
                        named, found->second.first, found->second.second),
            {"import.row_error.transfer_third_row",
             {{"transfer", named},
              {"first", found->second.first},
              {"second", found->second.second}}});
      }
      const auto found = waiting_.find(tie);
      if (found == waiting_.end()) {
        waiting_.emplace(tie, std::move(*row));
        continue;
      }
      ImportRow& first = found->second;
      if (first.tx.tx_type == row->tx.tx_type || first.tx.tx_date != row->tx.tx_date) {
        // The file ties two rows that are not one expense and one income of
        // one day: neither is stored, as what it is cannot be told.
        const std::string named = core::repr(tie);
        const std::int64_t first_line = first.line;
        const std::int64_t second_line = row->line;
        const auto refuse = [&](ImportRow half) {
          return refused_as(
              std::move(half),
              fmt::format("The rows {} and {} of transfer {} are not one expense and one income "
                          "of the same day, so neither is stored",
                          first_line, second_line, named),
              {"import.row_error.transfer_not_a_pair",
               {{"transfer", named}, {"first", first_line}, {"second", second_line}}});
        };
        ImportRow earlier = refuse(std::move(first));
        ready_.push_back(refuse(std::move(*row)));
        waiting_.erase(found);
        refused_.emplace(tie, first_line);
        return earlier;
      }
      paired_.emplace(tie,
                      std::pair{std::min(first.line, row->line), std::max(first.line, row->line)});
      const std::int64_t line = std::max(first.line, row->line);
      const std::int64_t first_line = std::min(first.line, row->line);
      const bool first_is_expense = first.tx.tx_type == "expense";
      ImportRow expense = first_is_expense ? std::move(first) : std::move(*row);
      ImportRow income = first_is_expense ? std::move(*row) : std::move(first);
      waiting_.erase(found);
      expense.income_leg = std::make_shared<ImportRow>(std::move(income));
      expense.first_line = first_line;
      expense.line = line;
      expense.lines = 2;
      return expense;
    }
    // The rows left alone, in file order.
    if (!waiting_.empty()) {
      for (auto& [key, row] : waiting_)
        left_.push_back(std::move(row));
      waiting_.clear();
      std::sort(left_.begin(), left_.end(),
                [](const ImportRow& a, const ImportRow& b) { return a.line > b.line; });
    }
    if (left_.empty())
      return std::nullopt;
    ImportRow alone = std::move(left_.back());
    left_.pop_back();
    return alone;
  }

 private:
  // `row` refused with `message`, keeping its line and tie.
  static ImportRow refused_as(const ImportRow& row, std::string message, core::CatalogWords words) {
    ImportRow out = refused(
        std::make_exception_ptr(core::WordedValueError(std::move(message), {std::move(words)})));
    out.line = row.line;
    out.transfer_id = row.transfer_id;
    return out;
  }

  static ImportRow other_half_refused(ImportRow row, const std::string& tie,
                                      std::int64_t refused_line) {
    const std::string named = core::repr(tie);
    row.transfer_id = tie;
    return refused_as(
        row,
        fmt::format("The other row of transfer {} (row {}) was refused, so this row "
                    "is not stored alone",
                    named, refused_line),
        {"import.row_error.transfer_half_refused", {{"transfer", named}, {"row", refused_line}}});
  }

  Source source_;
  bool ended_ = false;
  // The rows waiting for their other row, by tie.
  std::unordered_map<std::string, ImportRow> waiting_;
  // The ties of refused rows, with the first such row's line.
  std::unordered_map<std::string, std::int64_t> refused_;
  // The ties of the pairs found, with their two lines.
  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> paired_;
  std::deque<ImportRow> ready_;
  std::vector<ImportRow> left_;
};

// Reads a file's rows (read, laid out and checked as `prepare_row` does) on
// a thread of its own, ahead of the rows being stored, so that reading costs
// the import no time of its own. The rows
// cross over in batches (two at most waiting, each of at most BATCH_ROWS
// rows or BATCH_BYTES, one row at least), so that the threads seldom wait
// for each other and memory follows a few rows whatever the sheet. A
// reading error reaches the caller where the row it stopped at would have:
// the rows before it are handed out first.
class RowPrefetch {
 public:
  using Source = std::function<std::optional<ImportRow>()>;

  static constexpr std::size_t BATCH_ROWS = 512;
  static constexpr std::size_t BATCH_BYTES = std::size_t{2} << 20;
  static constexpr std::size_t WAITING_BATCHES = 2;

  explicit RowPrefetch(Source source) : source_(std::move(source)), thread_([this] { run(); }) {}
  ~RowPrefetch() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  RowPrefetch(const RowPrefetch&) = delete;
  RowPrefetch& operator=(const RowPrefetch&) = delete;

  std::optional<ImportRow> next() {
    if (taken_ == current_.size()) {
      current_.clear();
      taken_ = 0;
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !waiting_.empty() || done_; });
      if (waiting_.empty()) {
        if (error_)
          std::rethrow_exception(error_);
        return std::nullopt;
      }
      current_ = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      changed_.notify_all();
    }
    return std::move(current_[taken_++]);
  }

 private:
  // Hands a batch over once fewer than WAITING_BATCHES wait; false when the
  // reading is to stop.
  bool hand_over(std::vector<ImportRow>& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || waiting_.size() < WAITING_BATCHES; });
    if (stop_)
      return false;
    waiting_.push_back(std::move(batch));
    lock.unlock();
    changed_.notify_all();
    batch.clear();
    batch.reserve(BATCH_ROWS);
    return true;
  }

  // The thread's body: every failure is handed to the reader of the rows.
  void run() noexcept {
    std::exception_ptr error;
    try {
      std::vector<ImportRow> batch;
      batch.reserve(BATCH_ROWS);
      std::size_t bytes = 0;
      bool more = true;
      while (more) {
        std::optional<ImportRow> row;
        try {
          row = source_();
        } catch (...) {
          error = std::current_exception();
        }
        more = row.has_value();
        if (row) {
          bytes += footprint(*row);
          batch.push_back(std::move(*row));
        }
        if (!batch.empty() && (!more || batch.size() >= BATCH_ROWS || bytes >= BATCH_BYTES)) {
          bytes = 0;
          if (!hand_over(batch))
            break;
        }
      }
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      error_ = error;
      done_ = true;
    }
    changed_.notify_all();
  }

  Source source_;
  // The batch being handed out on the caller's thread.
  std::vector<ImportRow> current_;
  std::size_t taken_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<ImportRow>> waiting_;
  bool stop_ = false;
  bool done_ = false;
  std::exception_ptr error_;
  // Last: it starts once everything above is built.
  std::thread thread_;
};

// ------------------------------------------------------------- export rows

// The matching rows are read and written a chunk at a time: an export of
// a whole ledger holds one chunk of it in memory.
constexpr std::size_t EXPORT_CHUNK_ROWS = 5000;

// What a row is beyond its own values: its account's currency and type,
// and the tie of a transfer's rows.
struct ExportKind {
  std::string currency;
  std::string account_type;
  std::string transfer_id;
};

// The tie of a transfer's two rows: the id of its expense row. The ledger
// writes the income row right after the expense row; a pair made otherwise
// is found by its accounts and date, among the expenses without their own
// income row after them.
std::string transfer_tie(db::DatabaseBackend& backend, const db::TransactionListRecord& r) {
  if (r.is_transfer != 1 || !r.account_id || !r.to_account_id)
    return {};
  if (r.type == "expense")
    return std::to_string(r.id);
  if (r.type != "income")
    return {};
  db::Connection& c = backend.require_connection();
  const char* partner =
      "SELECT id FROM transactions WHERE id = ? AND is_transfer = 1 AND type = 'expense' AND "
      "account_id = ? AND to_account_id = ? AND date = ?";
  if (const auto id = c.scalar(partner, {r.id - 1, *r.to_account_id, *r.account_id, r.date});
      id && id->is_int())
    return std::to_string(id->as_int());
  // (Never an expense whose own income row follows it: a leg left alone
  // on the day of a whole transfer is tied to nothing.)
  const char* search =
      "SELECT e.id FROM transactions e WHERE e.account_id = ? AND e.is_transfer = 1 AND e.type = "
      "'expense' AND e.to_account_id = ? AND e.date = ? AND e.id < ? AND NOT EXISTS (SELECT 1 FROM "
      "transactions i WHERE i.id = e.id + 1 AND i.is_transfer = 1 AND i.type = 'income' AND "
      "i.account_id = e.to_account_id AND i.to_account_id = e.account_id AND i.date = e.date) "
      "ORDER BY e.id DESC LIMIT 1";
  if (const auto id = c.scalar(search, {*r.to_account_id, *r.account_id, r.date, r.id});
      id && id->is_int())
    return std::to_string(id->as_int());
  return {};
}

// Visits every row the filters match, newest first, with its tag names
// joined by ", " and its kind; gives the number of rows.
std::int64_t for_each_export_row(
    db::DatabaseBackend& backend, const TransactionFileFilters& filters,
    const std::function<void(const db::TransactionListRecord&, const std::string&,
                             const ExportKind&)>& write) {
  // Each account's currency and type as stored (the export writes what the
  // book holds, whatever it is).
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>> accounts;
  {
    db::Statement s = backend.require_connection().prepare(
        "SELECT id, coalesce(currency, ''), coalesce(account_type, '') FROM accounts");
    while (s.step())
      accounts[s.int64(0)] = {s.text(1), s.text(2)};
  }
  ExportKind kind;
  const db::TransactionQuery query{.limit = std::numeric_limits<std::int64_t>::max(),
                                   .tx_type = filters.tx_type,
                                   .account_id = filters.account_id,
                                   .since_date = filters.since_date,
                                   .until_date = filters.until_date,
                                   .category = filters.category,
                                   .search = filters.search};
  std::vector<std::int64_t> ids;
  return backend.transactions.for_each_transaction_chunk(
      query, EXPORT_CHUNK_ROWS, [&](std::span<db::TransactionListRecord> page) {
        ids.clear();
        for (const auto& r : page)
          ids.push_back(r.id);
        const db::TagsByOwner tags = backend.tags.get_transactions_tags_bulk(ids);
        std::string names;
        for (const auto& r : page) {
          names.clear();
          if (const auto found = tags.find(r.id); found != tags.end()) {
            for (const db::TagSummary& tag : found->second) {
              if (!names.empty())
                names += ", ";
              names += tag.name;
            }
          }
          kind = {};
          if (r.account_id) {
            if (const auto found = accounts.find(*r.account_id); found != accounts.end()) {
              kind.currency = found->second.first;
              kind.account_type = found->second.second;
            }
          } else if (r.kept_currency) {
            // A deleted account's row: the currency it keeps.
            kind.currency = *r.kept_currency;
          }
          kind.transfer_id = transfer_tie(backend, r);
          write(r, names, kind);
        }
      });
}

// The values of a row as text, into `out`, whose strings keep their room
// from row to row (an export writes hundreds of thousands).
using ExportTexts = std::array<std::string, COLUMN_COUNT>;
void export_texts(const db::TransactionListRecord& r, const std::string& tags,
                  const ExportKind& kind, ExportTexts& out) {
  const auto text = [](const std::optional<std::string>& value) -> std::string_view {
    return value ? std::string_view(*value) : std::string_view();
  };
  out[ID].clear();
  fmt::format_to(std::back_inserter(out[ID]), "{}", r.id);
  out[DATE].assign(r.date);
  out[TYPE].assign(r.type);
  out[AMOUNT] = r.amount.to_string();
  out[ACCOUNT_NAME].assign(text(r.account_name));
  out[CATEGORY].assign(text(r.category));
  out[SUBCATEGORY].assign(text(r.subcategory));
  out[PAYMENT_METHOD].assign(r.payment_method);
  out[DESCRIPTION].assign(text(r.description));
  out[NOTE].assign(text(r.note));
  out[RECEIPT_PATH].assign(text(r.receipt_path));
  out[TAGS].assign(tags);
  out[ACCOUNT_CURRENCY].assign(kind.currency);
  out[ACCOUNT_TYPE].assign(kind.account_type);
  out[TRANSFER_ID].assign(kind.transfer_id);
}

}  // namespace

fs::path prepare_output_path(const fs::path& filepath) {
  const fs::path path = db::expand_user(filepath);
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      throw FileError(fmt::format("Cannot create the folder {}: {}",
                                  core::repr(path.parent_path().string()), ec.message()));
    }
  }
  return path;
}

// ------------------------------------------------------------- public

std::string normalize_header(const Value& value) {
  const std::string text = value.is_null() ? std::string() : value.to_text();
  const std::u32string folded = core::utf8_decode(core::fold_marks(core::strip(text)));
  // Runs of white space, "-" and "/" become one "_"; everything outside
  // [0-9a-z_] goes; then "_" runs collapse and both ends lose theirs.
  std::string out;
  out.reserve(folded.size());
  for (const char32_t cp : folded) {
    char c = 0;
    if (cp == U'-' || cp == U'/' || cp == U'_' || core::is_unicode_space(cp))
      c = '_';
    else if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9'))
      c = static_cast<char>(cp);
    else
      continue;
    if (c == '_' && (out.empty() || out.back() == '_'))
      continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '_')
    out.pop_back();
  return out;
}

std::int64_t DatabaseIOService::export_transactions_file(const fs::path& filepath,
                                                         const TransactionFileFilters& filters) {
  if (kind_for(filepath) == FileKind::Xlsx)
    return export_transactions_xlsx(filepath, filters);
  return export_transactions_csv(filepath, filters);
}

std::int64_t DatabaseIOService::export_transactions_csv(const fs::path& filepath,
                                                        const TransactionFileFilters& filters) {
  core::AtomicFile file(filepath);
  CsvWriter writer(file.stream());
  writer.write_row({TRANSACTION_FILE_COLUMNS.begin(), TRANSACTION_FILE_COLUMNS.end()});
  ExportTexts texts;
  std::vector<std::string> fields(COLUMN_COUNT);
  const std::int64_t rows = for_each_export_row(
      backend_, filters,
      [&](const db::TransactionListRecord& r, const std::string& tags, const ExportKind& kind) {
        export_texts(r, tags, kind, texts);
        // Numbers as they are; texts kept from running as formulas.
        for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
          fields[c].assign(texts[c]);
          if (c != ID && c != AMOUNT)
            protect_csv_text(fields[c]);
        }
        writer.write_row(fields);
      });
  file.commit();
  return rows;
}

std::int64_t DatabaseIOService::export_transactions_xlsx(const fs::path& filepath,
                                                         const TransactionFileFilters& filters) {
  // Rows are written in order, so the workbook keeps none of them in memory.
  XlsxWriter writer(prepare_output_path(filepath), XlsxWriter::Rows::in_order);
  XlsxWorksheet sheet = writer.add_worksheet("Transactions");
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c)
    sheet.write_string(0, static_cast<std::uint16_t>(c), TRANSACTION_FILE_COLUMNS[c]);
  std::uint32_t r = 1;
  ExportTexts texts;
  const std::int64_t rows = for_each_export_row(
      backend_, filters,
      [&](const db::TransactionListRecord& record, const std::string& tags,
          const ExportKind& kind) {
        if (r > XlsxWorksheet::LAST_ROW) {
          throw ValueError(fmt::format(
              "Too many transactions for an XLSX sheet: it holds at most {} rows. Export to "
              "CSV instead, or narrow the filters.",
              XlsxWorksheet::LAST_ROW));
        }
        export_texts(record, tags, kind, texts);
        sheet.write_number(r, ID, static_cast<double>(record.id));
        sheet.write_number(r, AMOUNT, record.amount.to_double());
        for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
          if (c == ID || c == AMOUNT || texts[c].empty())
            continue;
          sheet.write_string(r, static_cast<std::uint16_t>(c), texts[c]);
        }
        ++r;
      });
  writer.close();
  return rows;
}

ImportResult DatabaseIOService::import_transactions_file(const fs::path& filepath,
                                                         const ImportProgress& progress,
                                                         ImportReport* report) {
  if (report != nullptr)
    *report = {};
  if (kind_for(filepath) == FileKind::Xlsx)
    return import_transactions_xlsx(filepath, progress, report);
  return import_transactions_csv(filepath, progress, report);
}

ImportResult DatabaseIOService::import_transactions_csv(const fs::path& filepath,
                                                        const ImportProgress& progress,
                                                        ImportReport* report) {
  if (report != nullptr)
    *report = {};
  // Only a regular file is read, and every pass reads the one opened here.
  const core::RegularFile file = core::RegularFile::open(filepath);
  // The whole file is checked first (encoding and CSV syntax), so a bad
  // file stores nothing; the check also gives the row count.
  check_utf8_file(file);
  std::int64_t records = 0;
  {
    RegularFileStream in(file);
    CsvReader counter(in, CsvOpenQuote::refused);
    while (counter.next())
      ++records;
  }
  RegularFileStream in(file);
  CsvReader reader(in, CsvOpenQuote::refused);
  const std::optional<CsvRecord> header = reader.next();
  if (!header)
    throw empty_file_error();
  const ColumnPositions positions = resolve_headers({header->begin(), header->end()});
  const auto text_value = [](const std::string& field, std::size_t) { return Value(field); };
  const core::NumberFormatConfig book = core::get_number_format_config(
      [this](std::string_view key) { return backend_.settings.get(std::string(key)); });
  RowImporter importer(backend_, "CSV", progress, report);
  std::int64_t line = 1;
  TransferPairing pairs([&]() -> std::optional<ImportRow> {
    std::optional<CsvRecord> record = reader.next();
    if (!record)
      return std::nullopt;
    ImportRow row = prepare_row(project(*record, positions, text_value), Texts::csv, book);
    row.line = ++line;
    return row;
  });
  RowPrefetch rows([&] { return pairs.next(); });
  return importer.run(records - 1, [&] { return rows.next(); });
}

ImportResult DatabaseIOService::import_transactions_xlsx(const fs::path& filepath,
                                                         const ImportProgress& progress,
                                                         ImportReport* report) {
  XlsxWorkbook workbook(filepath);
  XlsxSheet sheet = workbook.sheet_named_or_active("Transactions");
  const std::optional<XlsxRow> header = sheet.next_row();
  if (!header)
    throw empty_file_error();
  refuse_merged_headers(*header);
  std::vector<Value> header_values;
  header_values.reserve(header->size());
  for (const XlsxCell& cell : *header)
    header_values.push_back(header_value(cell));
  const ColumnPositions positions = resolve_headers(header_values);
  const core::NumberFormatConfig book = core::get_number_format_config(
      [this](std::string_view key) { return backend_.settings.get(std::string(key)); });
  RowImporter importer(backend_, "XLSX", progress, report);
  // Asked before the rows are read on another thread.
  const std::int64_t total = static_cast<std::int64_t>(sheet.row_count()) - 1;
  std::int64_t line = 1;
  TransferPairing pairs([&]() -> std::optional<ImportRow> {
    std::optional<XlsxRow> row;
    try {
      row = sheet.next_row();
    } catch (const XlsxRowError&) {
      // A row the sheet cannot give as written is an error of that row.
      ImportRow refusal = refused(std::current_exception());
      refusal.line = ++line;
      return refusal;
    }
    if (!row)
      return std::nullopt;
    ++line;
    // A row of the sheet with nothing in it (none stored, or cells without
    // a value) is no transaction: skipped, not refused.
    if (std::all_of(row->begin(), row->end(), [](const XlsxCell& cell) {
          // A merged range's value alone makes no row a transaction.
          return cell.kind == XlsxCell::Kind::Empty || cell.merged ||
                 (cell.kind == XlsxCell::Kind::Text && core::strip(cell.text).empty());
        })) {
      ImportRow blank;
      blank.blank = true;
      blank.line = line;
      return blank;
    }
    // A range that begins in the header row shows the header's text in the
    // rows below it, which is no value of theirs.
    try {
      for (const std::optional<std::size_t>& position : positions) {
        if (position && *position < row->size())
          refuse_cell_from_header((*row)[*position], *position + 1,
                                  static_cast<std::uint64_t>(line));
      }
    } catch (const ValueError&) {
      ImportRow refusal = refused(std::current_exception());
      refusal.line = line;
      return refusal;
    }
    ImportRow prepared = prepare_row(project(*row, positions, cell_value), Texts::as_typed, book);
    prepared.line = line;
    return prepared;
  });
  RowPrefetch rows([&] { return pairs.next(); });
  return importer.run(total, [&] { return rows.next(); });
}

}  // namespace kelvo::io

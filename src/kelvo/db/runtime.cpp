#include "kelvo/db/runtime.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kelvo/core/atomic_file.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backup.hpp"
#include "kelvo/db/backup_checks.hpp"
#include "kelvo/db/bootstrap.hpp"
#include "kelvo/db/file_view.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/ledger_rules.hpp"
#include "kelvo/db/migrations.hpp"
#include "kelvo/db/paths.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/db/schema.hpp"
#include "kelvo/db/start_check.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

namespace fs = std::filesystem;

// The connections a runtime has handed out. Threads keep a reference to the
// registry so that a thread ending after `close` (or after the runtime is
// gone) finds its connection already closed instead of a dangling runtime.
struct ConnectionRegistry {
  std::mutex mutex;
  bool open = false;
  // Bumped by every close: a thread's connection from an earlier window is
  // discarded on its next use.
  std::uint64_t generation = 0;
  fs::path path;
  std::vector<std::shared_ptr<Connection>> connections;
  // Registered connections whose threads have ended, kept for the next
  // thread that needs one: a command or request runs on a thread of its own,
  // and a fresh connection would start with cold statement and ledger caches
  // (on a large ledger the first feedback message alone then reads a month
  // and the income history).
  std::vector<std::shared_ptr<Connection>> idle;
  // Held while connected (see `DatabaseRuntime::claim_file`); used on the
  // thread that connects and closes only.
  FileLock file_lock;
  // The caller's exclusive lock during `connect(FileLock&)`.
  FileLock* handed_lock = nullptr;
  // The lock beside the file that only the process writing to it holds
  // (`DatabaseRuntime::writer_lock_path`); none while read-only.
  FileLock writer_lock;
  fs::path writer_lock_file;
  // Connected by `connect_read_only`: every connection opened read-only.
  bool read_only = false;
  // The device and inode of the file the connect opened: a write block
  // refuses to write when the path names another file since (or none).
  bool identity_known = false;
  dev_t device = 0;
  ino_t inode = 0;
  // The mark in the file's header (its application id), which only the
  // program writes, changes with every write block that changes the file:
  // its high 16 bits count those blocks, its low 16 bits hold the count
  // the file itself (what was folded into it from the log) had when the
  // last block began. What lies in the file can only move forward, from
  // the count last folded in towards the last one committed; a copy put
  // back in place holds a count from before, which is behind both. Marks
  // are off (nothing) when the connect could not put one there. `latest`
  // is the last mark committed as this runtime knows it, `seen` the
  // count it last found in the file, `rewritten` that it found the file
  // written over: from then on every write is refused. Read through
  // `file_lock`, under `mutex`.
  std::optional<std::uint32_t> mark;
  std::uint32_t latest = 0;
  std::uint16_t seen = 0;
  bool rewritten = false;
  // Set once a connect has run all its steps: only such a file is noted as
  // closed cleanly when it closes.
  bool ready = false;
};

// At most this many ended threads' connections are kept; others are closed.
constexpr std::size_t IDLE_CONNECTIONS = 4;

// The check of every page of a file, on a connection of its own (opened
// read-only before anything else opens the file for writing) and a thread
// of its own.
struct PageCheck {
  Connection connection;
  std::atomic<bool> ended{false};
  // What the check found wrong, or the store's error while it read.
  std::optional<CatalogWords> failure;
  // A value the program cannot read, once every page is sound.
  std::optional<CatalogWords> values_fault;
  // The indexes the full check rebuilt from their tables.
  std::vector<std::string> rebuilt;
  // What the connect's writing steps threw, run here once the check passed.
  std::exception_ptr write_failure;
  std::thread thread;

  PageCheck(const fs::path& path, Connection::Mode mode) : connection(path, mode) {}
  // `logged`: a write-ahead log was found beside the file. The full check
  // (indexes against their tables) runs then, and when the file is not as
  // the program's clean close left it at `path`; `open_writer` gives the
  // connection that rebuilds an index.
  // `passed` runs the connect's writing steps on this thread once the file
  // has passed, so that the caller's thread only takes the result.
  void start(fs::path path, bool logged, std::function<std::shared_ptr<Connection>()> open_writer,
             std::function<void()> passed) {
    thread = std::thread([this, path = std::move(path), logged,
                          open_writer = std::move(open_writer), passed = std::move(passed)] {
      try {
        const char* name = sqlite3_db_filename(connection.handle(), "main");
        const fs::path file = name != nullptr ? name : "";
        std::shared_ptr<Connection> writer;
        if (logged || !closed_cleanly_here(connection, path)) {
          FullCheck full = full_check(connection, file, [&] { return writer = open_writer(); });
          failure = std::move(full.fault);
          rebuilt = std::move(full.rebuilt);
        } else {
          failure = quick_check_fault(connection, file);
        }
        // (After a rebuild, through the connection that sees it.)
        if (!failure)
          values_fault = ledger_rule_fault(writer ? *writer : connection, LedgerRules::values);
      } catch (const std::exception& e) {
        failure = sqlite_reason(e);
      }
      if (!failure && !values_fault) {
        try {
          passed();
        } catch (...) {
          write_failure = std::current_exception();
        }
      }
      ended = true;
    });
  }
  ~PageCheck() {
    if (thread.joinable()) {
      sqlite3_interrupt(connection.handle());
      thread.join();
    }
  }
};

// A connect run on a thread of its own (the upgrade of an older file), and
// what it threw.
struct PendingUpgrade {
  std::thread thread;
  std::atomic<bool> ended{false};
  std::exception_ptr failure;

  ~PendingUpgrade() {
    if (thread.joinable())
      thread.join();
  }
};

namespace {

// Before a start opens the file: what restores cut short left beside it is
// cleared, and what killed writers left there that the program cannot tell
// it made (a file system without extended attributes keeps no claim) is
// named for the person, restores' copies first, then temporary files.
std::vector<core::CatalogWords> clear_what_writers_left(const fs::path& path) {
  std::vector<core::CatalogWords> kept = remove_abandoned_restore_copies(path);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (const auto& [file, size] : core::AtomicFile::unclaimed_leftovers(folder))
    kept.push_back(left_in_place(file, size));
  return kept;
}

const core::Logger& runtime_log() {
  static const core::Logger log("kelvo.db.runtime");
  return log;
}

// Folds the write-ahead log into the file the connection opened and empties
// it, once that file is no longer at its path: the log stays at the path's
// name, and SQLite, which leaves the log of a moved file as it is when it
// closes, would let the next open play it into the file found there now.
// The file moved away keeps every committed write. Failures are ignored.
void fold_log_of_moved_file(Connection& connection) noexcept {
  try {
    connection.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception& e) {
    runtime_log().warning("Cannot fold the log of a moved database file: {}", e.what());
  }
}

// Where the file's header keeps its application id, which a connect sets
// to a mark of its own (see `ConnectionRegistry::mark`).
constexpr std::uint64_t APPLICATION_ID_OFFSET = 68;

std::uint32_t read_big_endian(const std::array<unsigned char, 4>& bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The two halves of a mark (see `ConnectionRegistry::mark`).
std::uint16_t mark_count(std::uint32_t mark) {
  return static_cast<std::uint16_t>(mark >> 16);
}
std::uint16_t mark_folded(std::uint32_t mark) {
  return static_cast<std::uint16_t>(mark & 0xffffu);
}
std::uint32_t make_mark(std::uint16_t count, std::uint16_t folded) {
  return (std::uint32_t{count} << 16) | folded;
}
// The count after `count`; 0 is never one (a copy the program makes, and
// most files, hold 0).
std::uint16_t next_count(std::uint16_t count) {
  const auto next = static_cast<std::uint16_t>(count + 1);
  return next == 0 ? std::uint16_t{1} : next;
}
// How many counts `earlier` lies behind `later`.
std::uint16_t counts_behind(std::uint16_t later, std::uint16_t earlier) {
  return static_cast<std::uint16_t>(later - earlier);
}
// Counts further apart than this are not the same file's.
constexpr std::uint16_t MARK_REACH = 0x4000;

// Whether a file whose header holds `found` can be the file whose last
// commit left `latest`, which this runtime last found holding `seen`.
bool mark_fits(std::uint32_t found, std::uint32_t latest, std::uint16_t seen) {
  const std::uint16_t count = mark_count(found);
  const std::uint16_t now = mark_count(latest);
  if (count == 0 || now == 0)
    return false;
  const std::uint16_t since_seen = counts_behind(now, seen);
  const std::uint16_t since_folded = counts_behind(now, mark_folded(latest));
  if (since_seen >= MARK_REACH || since_folded >= MARK_REACH)
    return false;
  return counts_behind(now, count) <= std::min(since_seen, since_folded);
}

constexpr std::string_view MARK_SQL = "PRAGMA application_id";

std::optional<std::uint32_t> committed_mark(Connection& connection) noexcept {
  try {
    if (const auto id = connection.scalar(MARK_SQL); id && id->is_int())
      return static_cast<std::uint32_t>(id->as_int());
  } catch (const std::exception& e) {
    runtime_log().warning("Cannot read the mark of the database file: {}", e.what());
  }
  return std::nullopt;
}

// Removes the write-ahead log and its index left beside a file that was
// copied over in place, once no connection of the runtime has them open:
// the log holds pages of what the file held before, which the next open
// would play into what it holds now.
void remove_log_of_rewritten_file(const fs::path& path) noexcept {
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path file = path;
    file += suffix;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::regular)
      fs::remove(file, ec);
  }
}

Connection::Mode connection_mode(bool read_only) {
  return read_only ? Connection::Mode::ReadOnly : Connection::Mode::ReadWrite;
}

constexpr const char* NOT_CONNECTED = "Database is not connected. Call connect() first.";

// Process-wide guard: the runtime that is connected, or none.
std::mutex g_guard_mutex;
const DatabaseRuntime* g_guard_holder = nullptr;

// One entry per runtime that this thread has used.
struct ThreadConnection {
  std::weak_ptr<ConnectionRegistry> registry;
  std::uint64_t generation = 0;
  std::shared_ptr<Connection> connection;

  ThreadConnection() = default;
  ThreadConnection(ThreadConnection&&) = default;
  ThreadConnection& operator=(ThreadConnection&&) = default;
  ~ThreadConnection() { drop(); }

  // When this thread is done with its connection: a connection of the
  // current window that is open and outside any transaction goes to the
  // registry's idle ones (while there is room) for the next thread; any
  // other is unregistered and closed. A runtime's close takes every
  // registered connection out of the registry and closes them itself, so a
  // connection that is no longer registered (or whose runtime is gone) is not
  // this thread's to close: closing it here too would race with that close.
  void drop() noexcept {
    if (!connection)
      return;
    bool registered = false;
    if (const auto reg = registry.lock()) {
      std::lock_guard lock(reg->mutex);
      const bool reusable = reg->open && reg->generation == generation && connection->is_open() &&
                            connection->atomic_depth == 0 && !connection->in_transaction() &&
                            reg->idle.size() < IDLE_CONNECTIONS;
      if (reusable && std::find(reg->connections.begin(), reg->connections.end(), connection) !=
                          reg->connections.end()) {
        reg->idle.push_back(std::move(connection));
        return;
      }
      registered = std::erase(reg->connections, connection) > 0;
    }
    if (registered)
      connection->close();
    connection.reset();
  }
};

thread_local std::unordered_map<const ConnectionRegistry*, ThreadConnection> t_connections;

// kelvo_fold_name(text): the text stripped of surrounding white space and
// case-folded over all of Unicode, the form in which names are compared. Both
// sides of a name comparison go through it.
void fold_name_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  const std::string folded = core::fold_name(std::string_view(text, size));
  sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::shared_ptr<Connection> open_connection(const fs::path& path, Connection::Mode mode) {
  auto connection = std::make_shared<Connection>(path, mode);
  connection->exec_script("PRAGMA foreign_keys = ON");
  connection->exec_script("PRAGMA busy_timeout = 5000");
  connection->exec_script("PRAGMA journal_mode = WAL");
  // Savepoint journals and temporary sorts stay in memory: an import writes
  // one savepoint per row, and a temporary file for each costs a third of
  // the import. Durability is the WAL's and is unchanged.
  connection->exec_script("PRAGMA temp_store = MEMORY");
  // What a year of a million-row ledger reads again on the same connection
  // (the budget comparison, a report) comes from this cache instead of the
  // file: 32 MiB holds enough of it, half that does not. Pages are taken
  // only as they are read.
  connection->exec_script("PRAGMA cache_size = -32768");
  const int rc = sqlite3_create_function_v2(connection->handle(), "kelvo_fold_name", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            fold_name_function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    connection->raise(rc);
  LedgerCache::install(*connection);
  return connection;
}

// Planner statistics, so that queries pick their indexes on large ledgers.
// They are gathered when the file has none for a ledger of some size, when the ledger
// has grown or shrunk well past what they describe, or when they were only
// sampled. A sampled ANALYZE guesses the rows per value of a column with few
// values (type, account) a hundred times too low, and the planner then
// prefers those indexes over the date range; a full one reads each index once
// (under a second on a million rows) and writes the same exact row count for
// every index of the table, which is how a sampled set is recognised.
// The rows the statistics describe for a table (none when there are none),
// and whether they were only sampled (not one count for all its indexes).
struct DescribedRows {
  std::optional<std::int64_t> rows;
  bool sampled = false;
};

DescribedRows described_rows(Connection& connection, bool have_statistics, const char* table) {
  DescribedRows described;
  if (!have_statistics)
    return described;
  Statement stat = connection.prepare(
      "SELECT DISTINCT CAST(substr(stat, 1, instr(stat || ' ', ' ') - 1) AS INTEGER) "
      "FROM sqlite_stat1 WHERE tbl = ?");
  stat.bind(1, std::string(table));
  while (stat.step()) {
    if (described.rows)
      described.sampled = true;
    described.rows = stat.int64(0);
  }
  return described;
}

// Whether a table of `rows` rows needs its statistics gathered again.
bool statistics_stale(const DescribedRows& described, std::int64_t rows) {
  const std::int64_t known = described.rows.value_or(0);
  return rows > 2 * known + 1000 ||
         (described.rows && (described.sampled || known > 2 * rows + 1000));
}

void refresh_planner_statistics(Connection& connection) {
  const bool have_statistics = connection
                                   .scalar(
                                       "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                       "name = 'sqlite_stat1'")
                                   .has_value();
  const DescribedRows described = described_rows(connection, have_statistics, "transactions");
  const std::int64_t rows = connection.scalar("SELECT COUNT(*) FROM transactions")->as_int();
  if (statistics_stale(described, rows)) {
    connection.exec_script("PRAGMA analysis_limit = 0; ANALYZE");
    return;
  }
  // The tag links grow on their own (tagging rows already stored): without
  // statistics of their own the planner takes them for a large table and
  // the tags page's counts read a whole window of the ledger.
  const std::int64_t links = connection.scalar("SELECT COUNT(*) FROM transaction_tags")->as_int();
  if (statistics_stale(described_rows(connection, have_statistics, "transaction_tags"), links))
    connection.exec_script("PRAGMA analysis_limit = 0; ANALYZE transaction_tags");
  const std::optional<std::int64_t> known_rows = described.rows;
  if (!known_rows || rows <= 1000)
    return;
  // An index added since the statistics were gathered gets its own, so the
  // planner does not guess at it: one read of that index alone.
  std::vector<std::string> missing;
  Statement unknown = connection.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transactions' AND sql "
      "IS NOT NULL AND name NOT IN (SELECT idx FROM sqlite_stat1 WHERE tbl = 'transactions' AND "
      "idx IS NOT NULL)");
  while (unknown.step())
    missing.push_back(unknown.text(0));
  for (const std::string& name : missing)
    connection.exec_script("PRAGMA analysis_limit = 0; ANALYZE " + quote_identifier(name));
}

void optimize_and_close(Connection& connection) noexcept {
  try {
    if (connection.is_open() && !connection.in_transaction())
      connection.exec_script("PRAGMA optimize");
  } catch (const std::exception& e) {
    runtime_log().warning("PRAGMA optimize failed: {}", e.what());
  }
  connection.close();
}

// The statements that open and end an atomic block at a nesting depth: the
// outermost block is a transaction, a nested one a savepoint.
std::string block_begin_sql(int depth) {
  return depth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT kelvo_sp_" + std::to_string(depth);
}

std::string block_commit_sql(int depth) {
  return depth == 0 ? "COMMIT" : "RELEASE SAVEPOINT kelvo_sp_" + std::to_string(depth);
}

// Refuses, before anything opens the file for writing, a file or a folder
// that cannot be written: SQLite opens a read-only file read-only and fails
// only at the first write, after it has made the write-ahead log and its
// index beside the file, which then stay. The folder must take those two
// files (and the file itself when it does not exist yet) unless they are
// there already. A folder that does not exist is left to SQLite.
void refuse_unwritable(const fs::path& path) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (exists && ::access(path.c_str(), W_OK) != 0) {
    throw FileError("The database file " + core::repr(path.string()) +
                    " is read-only; KELVO needs to write to it.");
  }
  fs::path wal = path;
  wal += "-wal";
  fs::path shm = path;
  shm += "-shm";
  if (exists && fs::exists(wal, ec) && fs::exists(shm, ec))
    return;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw FileError("The folder " + core::repr(folder.string()) +
                    " is read-only; KELVO needs to create files in it beside the database file.");
  }
}

// Refuses a file holding a value the program cannot read (an account type,
// a type, a date, an amount past the bound): the window would show it
// wrongly or fail on it. Nothing of the file is changed.
[[noreturn]] void refuse_unreadable_values(CatalogWords fault) {
  refuse_file({{"db.startup.values", {}}, std::move(fault)});
}

// Refuses, before anything writes to it, a file the runtime cannot use: one
// of a version it cannot migrate (older or newer), one that is not a KELVO
// file (also one marked with an older version that lacks what such a file
// holds), one holding values it cannot read (unless `values_checked`: the
// check of every page reads them beside the window's construction, or the
// restore handing the file in has checked them), and one it cannot write.
void refuse_unusable(const fs::path& path, const SchemaInspection& inspection,
                     bool values_checked = false, bool for_writing = true) {
  const int version = inspection.user_version.value_or(0);
  if (inspection.status == "legacy" && version > SCHEMA_VERSION) {
    throw DatabaseSchemaError("Database schema version " + std::to_string(version) +
                              " was written by a newer version of KELVO; this version reads "
                              "schema versions 1 to " +
                              std::to_string(SCHEMA_VERSION) + ".");
  }
  if (inspection.status == "legacy") {
    throw DatabaseSchemaError(
        "Database schema version " + std::to_string(version) +
        " is not supported for in-place migration. Pre-0.0.1a2 databases remain unsupported.");
  }
  std::optional<std::string> invalid;
  if (inspection.status == "invalid")
    invalid = inspection.error.value_or("");
  else if (inspection.status == "migratable")
    invalid = missing_older_layout(path, version);
  if (inspection.status == "invalid" && inspection.reason &&
      (inspection.reason->key == "db.file.read_error" ||
       inspection.reason->key == "db.file.disk_error")) {
    throw DatabaseSchemaError(english(*inspection.reason));
  }
  if (invalid) {
    std::string message = "The selected database file is not a valid KELVO database.";
    if (!invalid->empty())
      message += " " + *invalid;
    throw DatabaseSchemaError(message);
  }
  // What a file holds of its own would run on the user's data at the first
  // write (a trigger) or be read as data (a view). The file stays as it is:
  // a restore takes its data on a copy and leaves those out.
  if (!inspection.foreign_objects.empty()) {
    throw DatabaseSchemaError(fmt::format(
        "The database file holds triggers or views that KELVO did not make: {}. Nothing in the "
        "file was changed. To use its data, start KELVO with another database file and choose "
        "File > Restore database with this file: a restore takes its data without them.",
        fmt::join(inspection.foreign_objects, ", ")));
  }
  // Tables that act otherwise than this build's on a write (a CHECK, a
  // collation, a key of their own) would fail or change later saves. An
  // older file may lack what its upgrade adds, and keeps the foreign-key
  // clauses it was made with.
  if (inspection.status == "current" || inspection.status == "migratable") {
    std::optional<CatalogWords> fault;
    std::optional<CatalogWords> values_fault;
    try {
      Connection reference(":memory:", Connection::Mode::ReadWriteCreate);
      create_reference_schema(reference);
      FileView view(path);
      fault = table_definition_fault(view.connection(), reference, inspection.status == "current",
                                     DefinitionUse::in_place);
      // The file's indexes too: a unique one of its own would refuse saves,
      // one of the program's names on other columns would keep the
      // program's own from being made.
      if (!fault)
        fault = index_definition_fault(view.connection(), reference);
      if (!fault && !values_checked)
        values_fault = ledger_rule_fault(view.connection(), LedgerRules::values);
    } catch (const DatabaseBusyError&) {
      throw;
    } catch (const DatabaseError& e) {
      fault = sqlite_reason(e);
    }
    if (fault) {
      refuse_file({{"db.startup.definitions", {}},
                   std::move(*fault),
                   {"db.startup.restore_suggestion", {}}});
    }
    if (values_fault)
      refuse_unreadable_values(std::move(*values_fault));
  }
  if (for_writing)
    refuse_unwritable(path);
}

fs::path companion(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// The files SQLite keeps beside a database under its name: the write-ahead
// log, its index and the rollback journal.
constexpr std::array<const char*, 3> COMPANION_SUFFIXES = {"-wal", "-shm", "-journal"};

// Refuses what lies beside the file under a companion's name when it is no
// plain file: SQLite would refuse a link or a special file there with words
// of its own ("unable to open database file"), wait on a named pipe, or
// write (or play back into the file) what another file holds through a
// link. Named with its kind; nothing there is fine.
void refuse_special_companions(const fs::path& path) {
  for (const char* suffix : COMPANION_SUFFIXES) {
    const fs::path file = companion(path, suffix);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(file, ec).type();
    if (ec || type == fs::file_type::not_found || type == fs::file_type::regular)
      continue;
    std::vector<CatalogWords> words;
    if (type == fs::file_type::symlink) {
      words = core::not_regular_error(file, type).words();
    } else {
      try {
        core::RegularFile::open(file);
        continue;
      } catch (const core::WordedFileError& refusal) {
        words = refusal.words();
      } catch (const FileError&) {
        // Gone meanwhile, or unreadable: SQLite says why when it opens it.
        continue;
      }
    }
    words.push_back({"db.startup.companion_not_regular", {}});
    refuse_file(std::move(words));
  }
}

// Refuses, before anything opens it, a path that names something other
// than a regular file: a named pipe would keep the open waiting for ever,
// and a device, a socket or a folder would get the store's own words.
// Nothing there (or a link to nothing): a new file is made there. What lies
// beside it under a companion's name is checked as well.
void refuse_special_file(const fs::path& path) {
  try {
    core::RegularFile::open(path);
  } catch (const FileNotFoundError&) {
  } catch (const core::WordedFileError& refusal) {
    // The reader names the kind in its words ("file.not_regular.socket");
    // a start says it with its own advice.
    constexpr std::string_view READER_KEY = "file.not_regular.";
    for (const CatalogWords& words : refusal.words()) {
      if (words.key.starts_with(READER_KEY))
        refuse_file({{"db.startup.not_regular." + words.key.substr(READER_KEY.size()), {}}});
    }
    throw;
  }
  // SQLite keeps them beside the file a link leads to, when it is one.
  refuse_special_companions(path);
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (!ec && target != fs::absolute(path, ec))
    refuse_special_companions(target);
}

// Deletes a database file a connect made and could not finish (a full
// disk), with what SQLite left beside it: nothing was there before.
void remove_unfinished_new_file(const fs::path& path) noexcept {
  for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
    fs::path file = path;
    file += suffix;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::regular)
      fs::remove(file, ec);
  }
}

constexpr const char* FILE_IN_USE =
    "The database file is in use by another program, which keeps it locked. Close that program, "
    "then try again.";

// Whether what lies beside the file keeps its check from running beside the
// caller: a journal, which the open would roll back into the file, or a
// write-ahead log without its index, which could only be looked at on a
// copy. A log with its index (left by an unclean exit) is read as it is.
bool companions_need_full_connect(const fs::path& path) {
  std::error_code ec;
  const bool log = fs::exists(companion(path, "-wal"), ec);
  return fs::exists(companion(path, "-journal"), ec) ||
         (log && !fs::exists(companion(path, "-shm"), ec));
}

bool has_log(const fs::path& path) {
  std::error_code ec;
  return fs::exists(companion(path, "-wal"), ec);
}

// While the file's check runs, closing the last connection must not fold
// the log into the file: a refused file is left as it was found.
void fold_log_on_close(Connection& connection, bool on) {
  sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
}

// Refuses a write-ahead log beside the file that another copy of the book
// wrote (see `logged_application_id`): SQLite would play it into this file.
// A log or a file without the program's mark cannot be judged and is taken.
void refuse_foreign_log(const fs::path& path) {
  if (!has_log(path))
    return;
  const fs::path log = companion(path, "-wal");
  const std::optional<std::uint32_t> logged = logged_application_id(log);
  std::array<unsigned char, 4> bytes{};
  std::ifstream file(path, std::ios::binary);
  if (!logged || !file.seekg(static_cast<std::streamoff>(APPLICATION_ID_OFFSET)) ||
      !file.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
    return;
  const std::uint32_t held = read_big_endian(bytes);
  if (mark_count(held) == 0 || mark_count(*logged) == 0 ||
      mark_fits(held, *logged, mark_folded(*logged)))
    return;
  refuse_file({{"db.startup.foreign_log", {{"log", log.string()}}}});
}

fs::path resolve_path(const std::optional<fs::path>& path) {
  if (!path || path->empty())
    return get_default_db_path();
  return expand_user(*path);
}

}  // namespace

DatabaseRuntime::DatabaseRuntime(std::optional<fs::path> path)
    : path_(resolve_path(path)), registry_(std::make_shared<ConnectionRegistry>()) {
  registry_->path = path_;
}

DatabaseRuntime::~DatabaseRuntime() {
  close();
}

void DatabaseRuntime::reset_active_database_guard_for_tests() {
  std::lock_guard lock(g_guard_mutex);
  g_guard_holder = nullptr;
}

void DatabaseRuntime::release_guard(bool keep_writer_lock) {
  {
    std::lock_guard lock(g_guard_mutex);
    if (g_guard_holder == this)
      g_guard_holder = nullptr;
  }
  if (!keep_writer_lock)
    registry_->writer_lock.release_removing(registry_->writer_lock_file);
}

DatabaseHeldError::DatabaseHeldError(const fs::path& path)
    : Error(i18n::tr("db.file.held", "en", {}, {{"path", path.string()}})),
      WordedError({{"db.file.held", {{"path", path.string()}}}}) {}

fs::path DatabaseRuntime::writer_lock_path(const fs::path& database) {
  std::error_code ec;
  fs::path file = fs::weakly_canonical(fs::absolute(database, ec), ec);
  if (ec || file.empty())
    file = database;
  file += ".lock";
  return file;
}

void DatabaseRuntime::take_writer_lock() {
  if (registry_->writer_lock.held())
    return;
  std::optional<FileLock> lock;
  const fs::path lock_file = writer_lock_path(path_);
  try {
    lock = FileLock::try_lock_creating(lock_file);
  } catch (const FileError& e) {
    // A folder that takes no new file (or is not there): the connect
    // refuses it in its own words, and nothing can write there anyway.
    runtime_log().warning("No lock beside the database file: {}", e.what());
    return;
  }
  if (!lock) {
    release_guard();
    throw DatabaseHeldError(path_);
  }
  registry_->writer_lock = std::move(*lock);
  registry_->writer_lock_file = lock_file;
}

bool DatabaseRuntime::read_only() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->read_only;
}

bool DatabaseRuntime::is_connected() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->open;
}

std::uint64_t DatabaseRuntime::connection_generation() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->generation;
}

void DatabaseRuntime::acquire_guard() {
  std::lock_guard lock(g_guard_mutex);
  if (g_guard_holder != nullptr && g_guard_holder != this) {
    throw RuntimeError("Only one Database instance can be connected at a time in this process.");
  }
  g_guard_holder = this;
}

void DatabaseRuntime::connect() {
  acquire_guard();
  if (is_connected())
    return;
  take_writer_lock();

  // Before anything opens the file: a restore cut short may have moved its
  // companions aside, and its prepared copy takes a ledger's worth of disk.
  files_left_beside_ = clear_what_writers_left(path_);
  open_guarded([this] {
    refuse_special_file(path_);
    if (registry_->handed_lock == nullptr)
      refuse_foreign_log(path_);
    open_inspected(inspect_database_schema_details(path_, SCHEMA_VERSION, 1));
  });
}

void DatabaseRuntime::connect_read_only() {
  acquire_guard();
  if (is_connected())
    return;
  open_guarded([this] {
    refuse_special_file(path_);
    const SchemaInspection inspection = inspect_database_schema_details(path_, SCHEMA_VERSION, 1);
    if (inspection.status != "current") {
      // What the holder has not made current yet (or a file that is not
      // there) cannot be read as it is: the refusals of `connect`, else
      // words of its own.
      refuse_unusable(path_, inspection, false, false);
      throw DatabaseSchemaError(
          i18n::tr("db.file.read_only_needs_upgrade", "en", {}, {{"path", path_.string()}}));
    }
    refuse_unusable(path_, inspection, false, false);
    {
      std::lock_guard lock(registry_->mutex);
      registry_->read_only = true;
    }
    try {
      open_registered();
    } catch (...) {
      close_connections();
      throw;
    }
  });
}

void DatabaseRuntime::open_guarded(const std::function<void()>& open) {
  try {
    open();
  } catch (const DatabaseBusyError&) {
    // Held past the busy wait, by a connection this runtime does not own.
    release_guard();
    throw DatabaseInUseError(FILE_IN_USE, {{"db.file.in_use", {}}});
  } catch (...) {
    release_guard();
    throw;
  }
}

void DatabaseRuntime::open_inspected(const SchemaInspection& inspection) {
  try {
    refuse_unusable(path_, inspection, registry_->handed_lock != nullptr);
  } catch (...) {
    release_guard();
    throw;
  }

  bool made_elsewhere = false;
  try {
    made_elsewhere = inspection.status == "missing" && !create_whole_if_missing();
  } catch (...) {
    release_guard();
    throw;
  }
  if (made_elsewhere) {
    // Another process put a file there first: that file is the one opened.
    open_inspected(inspect_database_schema_details(path_, SCHEMA_VERSION, 1));
    return;
  }
  try {
    const bool logged = has_log(path_);
    Connection& connection = open_registered();
    // The inspection's check of every page does not compare the indexes
    // with their tables: that is done where the file may not be as this
    // program left it (the restore handing a file in has done it).
    const bool whole_file = inspection.status == "current" || inspection.status == "migratable";
    if (whole_file && registry_->handed_lock == nullptr &&
        (logged || !closed_cleanly_here(connection, path_))) {
      FullCheck full = full_check(connection, path_, [&connection] {
        return std::shared_ptr<Connection>(std::shared_ptr<Connection>(), &connection);
      });
      if (full.fault)
        throw DatabaseSchemaError(file_refusal_text(*full.fault));
      if (!full.rebuilt.empty())
        start_notices_.push_back(rebuilt_indexes_notice(full.rebuilt));
    }
    if (inspection.status == "migratable") {
      const int version = inspection.user_version.value_or(0);
      const fs::path copy = create_pre_migration_backup(connection, path_, version);
      try {
        migrate_database(connection, version, SCHEMA_VERSION);
      } catch (const std::exception& e) {
        close_connections();
        release_guard();
        throw DatabaseSchemaError("Database migration failed. A backup was created at " +
                                  copy.string() + ". " + std::string(core::strip(e.what())));
      }
      runtime_log().info("Migrated {} from schema version {} to {}", path_.string(), version,
                         SCHEMA_VERSION);
    }
    initialize_file(connection);
    forget_clean_close(connection);
    mark_file(connection);
    // The file holds all its pre-migration copy held (upgraded): the copy
    // goes, and so does one a start killed after its upgrade left.
    remove_pre_migration_copies(path_);
    {
      std::lock_guard lock(registry_->mutex);
      registry_->ready = true;
    }
  } catch (...) {
    close_connections();
    release_guard();
    if (inspection.status == "missing")
      remove_unfinished_new_file(path_);
    throw;
  }
}

bool DatabaseRuntime::create_whole_if_missing() {
  std::error_code ec;
  // (A folder that is not there is left to SQLite's open, as ever.)
  const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  if (fs::exists(fs::symlink_status(path_, ec)))
    return false;
  if (!fs::is_directory(folder, ec))
    return true;
  // Made beside the path and moved there once its schema and seeds are in:
  // a full disk or a kill leaves no empty or half-made file at the path.
  core::AtomicFile file(path_, {.database = true});
  {
    const std::shared_ptr<Connection> fresh =
        open_connection(file.temporary_path(), Connection::Mode::ReadWrite);
    initialize_file(*fresh);
  }
  // Only where nothing is: a file another process made meanwhile (and may
  // be writing to) is never replaced, nor its log removed.
  return file.commit_new();
}

Connection& DatabaseRuntime::open_registered() {
  hold_file_lock();
  auto connection = open_connection(
      path_, read_only() ? Connection::Mode::ReadOnly : Connection::Mode::ReadWriteCreate);
  // (A file the open has just made is locked now.)
  hold_file_lock();
  struct stat opened {};
  const bool known = ::stat(path_.c_str(), &opened) == 0;
  {
    std::lock_guard lock(registry_->mutex);
    registry_->identity_known = known;
    registry_->device = opened.st_dev;
    registry_->inode = opened.st_ino;
    registry_->open = true;
    registry_->connections.push_back(connection);
  }
  ThreadConnection& slot = t_connections[registry_.get()];
  slot.drop();
  slot.registry = registry_;
  slot.generation = registry_->generation;
  slot.connection = connection;
  return *connection;
}

void DatabaseRuntime::hold_file_lock() {
  if (registry_->file_lock.held() || registry_->handed_lock != nullptr)
    return;
  if (std::optional<FileLock> lock = FileLock::share(path_))
    registry_->file_lock = std::move(*lock);
}

void DatabaseRuntime::connect(FileLock& exclusive) {
  registry_->handed_lock = &exclusive;
  try {
    connect();
  } catch (...) {
    registry_->handed_lock = nullptr;
    throw;
  }
  registry_->handed_lock = nullptr;
  std::lock_guard lock(registry_->mutex);
  registry_->file_lock = std::move(exclusive);
  registry_->file_lock.make_shared();
}

bool DatabaseRuntime::claim_file() {
  return !registry_->file_lock.held() || registry_->file_lock.try_make_exclusive();
}

void DatabaseRuntime::share_file() {
  registry_->file_lock.make_shared();
}

FileLock DatabaseRuntime::close_keeping_file_lock() {
  // The lock stays held while the connections close: the close reads the
  // file's mark through it. The writer lock stays too, for the connect that
  // follows: no other process takes the file in between.
  stop_page_check();
  FileLock kept;
  close_connections(&kept);
  release_guard(true);
  return kept;
}

void DatabaseRuntime::mark_file(Connection& connection) {
  FileLock* lock =
      registry_->handed_lock != nullptr ? registry_->handed_lock : &registry_->file_lock;
  if (!lock->held())
    return;
  std::array<unsigned char, 4> bytes{};
  std::optional<std::uint32_t> mark;
  // Alone with the file (the restore hands its exclusive lock in): a new
  // mark, folded into the file at once so that the file itself holds it.
  // Another process that has the file open put its own there, and nobody
  // can change it while this one holds its shared lock: it is taken.
  const bool handed = registry_->handed_lock != nullptr;
  if (handed || lock->try_make_exclusive()) {
    const std::uint32_t previous = lock->read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET)
                                       ? read_big_endian(bytes)
                                       : 0;
    // A count far from the one there, so that no copy of the file from
    // before, which holds a count at most that one, can pass for it.
    std::random_device source;
    std::uint32_t fresh = 0;
    while (mark_count(fresh) == 0 ||
           counts_behind(mark_count(fresh), mark_count(previous)) < MARK_REACH)
      fresh = make_mark(static_cast<std::uint16_t>(source()), 0);
    fresh = make_mark(mark_count(fresh), mark_count(fresh));
    try {
      connection.exec_script(
          fmt::format("PRAGMA application_id = {}", static_cast<std::int32_t>(fresh)));
      connection.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const DatabaseError& e) {
      runtime_log().warning("Cannot mark the database file {}: {}", path_.string(), e.what());
    }
    if (lock->read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET) &&
        read_big_endian(bytes) == fresh) {
      mark = fresh;
    } else {
      runtime_log().warning(
          "The mark of {} is not in the file yet; a copy written over it in "
          "place will not be told apart",
          path_.string());
    }
    if (!handed)
      lock->make_shared();
  } else if (lock->read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET)) {
    mark = read_big_endian(bytes);
  }
  std::lock_guard guard(registry_->mutex);
  registry_->mark = mark;
  registry_->latest = mark.value_or(0);
  registry_->seen = mark_count(mark.value_or(0));
  registry_->rewritten = false;
}

void DatabaseRuntime::mark_commit(Connection& connection) noexcept {
  // The count follows the last one committed by anyone, read inside this
  // block, which holds the write lock: what the runtime last knew may be a
  // count another thread's block (or another process) has committed since.
  const std::optional<std::uint32_t> committed = committed_mark(connection);
  std::uint32_t next = 0;
  {
    std::lock_guard guard(registry_->mutex);
    if (!registry_->mark || registry_->rewritten)
      return;
    const std::uint32_t last = committed.value_or(registry_->latest);
    next = make_mark(next_count(mark_count(last)), registry_->seen);
  }
  try {
    connection.exec_script(
        fmt::format("PRAGMA application_id = {}", static_cast<std::int32_t>(next)));
  } catch (const std::exception& e) {
    runtime_log().warning("Cannot mark the database file {}: {}", path_.string(), e.what());
    return;
  }
  std::lock_guard guard(registry_->mutex);
  registry_->latest = next;
}

void DatabaseRuntime::note_folded(Connection& connection) noexcept {
  {
    std::lock_guard guard(registry_->mutex);
    if (!registry_->mark || registry_->rewritten)
      return;
    std::array<unsigned char, 4> bytes{};
    if (!registry_->file_lock.read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET) ||
        mark_count(read_big_endian(bytes)) == registry_->seen)
      return;
  }
  // The commit folded the log into the file: what it holds now is the least
  // anyone may find there from now on, and the next mark says so. Judged
  // and written with the write lock held, after the last commit of anyone:
  // a count taken before it could lie behind one committed meanwhile.
  try {
    connection.exec_script("BEGIN IMMEDIATE");
    const std::optional<std::uint32_t> committed = committed_mark(connection);
    std::uint32_t follow = 0;
    {
      std::lock_guard guard(registry_->mutex);
      std::array<unsigned char, 4> bytes{};
      const bool read =
          registry_->file_lock.read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET);
      const std::uint32_t found = read ? read_big_endian(bytes) : 0;
      if (!committed || !read || mark_count(found) == registry_->seen ||
          !mark_fits(found, *committed, registry_->seen)) {
        connection.exec_script("ROLLBACK");
        return;
      }
      registry_->seen = mark_count(found);
      follow = make_mark(next_count(mark_count(*committed)), registry_->seen);
    }
    connection.exec_script(
        fmt::format("PRAGMA application_id = {}; COMMIT", static_cast<std::int32_t>(follow)));
    std::lock_guard guard(registry_->mutex);
    registry_->latest = follow;
  } catch (const std::exception& e) {
    try {
      if (connection.in_transaction())
        connection.exec_script("ROLLBACK");
    } catch (const std::exception&) {
    }
    runtime_log().warning("Cannot mark the database file {}: {}", path_.string(), e.what());
  }
}

bool DatabaseRuntime::fold_checked(Connection& through, const std::function<bool()>& fold) {
  if (file_change(&through) != FileChange::none)
    return false;
  const std::optional<std::uint32_t> committed = committed_mark(through);
  const bool whole = fold();
  std::lock_guard guard(registry_->mutex);
  if (!committed || !registry_->mark || registry_->rewritten)
    return !registry_->rewritten;
  std::array<unsigned char, 4> bytes{};
  if (!registry_->file_lock.read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET)) {
    registry_->rewritten = true;
    return false;
  }
  const std::uint32_t found = read_big_endian(bytes);
  // A whole fold put the last commit's mark (or a later one's) into the
  // file; a file that holds an earlier one was written over meanwhile.
  if (whole && counts_behind(mark_count(*committed), mark_count(found)) != 0 &&
      counts_behind(mark_count(*committed), mark_count(found)) < MARK_REACH) {
    registry_->rewritten = true;
    return false;
  }
  // What the fold put there is the least the file may hold from now on: a
  // copy from before it, put back, holds less.
  if (mark_fits(found, *committed, registry_->seen) ||
      counts_behind(mark_count(found), mark_count(*committed)) < MARK_REACH)
    registry_->seen = mark_count(found);
  return true;
}

std::shared_ptr<Connection> DatabaseRuntime::open_file(const fs::path& path) const {
  return open_connection(path, Connection::Mode::ReadWrite);
}

void DatabaseRuntime::initialize_file(Connection& connection) {
  init_schema(connection);
  refresh_planner_statistics(connection);
}

namespace {

// Whether the file's header says it is in write-ahead-log mode (read and
// write versions 2), so that opening it for writing changes nothing.
bool in_wal_mode(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<char, 20> header{};
  if (!file.read(header.data(), header.size()))
    return false;
  return header[18] == 2 && header[19] == 2;
}

}  // namespace

void DatabaseRuntime::connect_checking_aside() {
  acquire_guard();
  if (is_connected())
    return;
  take_writer_lock();
  files_left_beside_ = clear_what_writers_left(path_);
  open_guarded([this] {
    refuse_special_file(path_);
    refuse_foreign_log(path_);
    // A journal would be rolled back into the file by the open: such a file
    // is connected in full, as one that is not current or not in
    // write-ahead-log mode.
    if (!companions_need_full_connect(path_)) {
      const SchemaInspection structure = inspect_database_structure(path_, SCHEMA_VERSION, 1);
      if (structure.status == "current" && in_wal_mode(path_)) {
        open_checking_aside(structure);
        return;
      }
      if (structure.status == "migratable") {
        open_upgrading_aside();
        return;
      }
    }
    open_inspected(inspect_database_schema_details(path_, SCHEMA_VERSION, 1));
  });
}

void DatabaseRuntime::open_checking_aside(const SchemaInspection& structure) {
  try {
    refuse_unusable(path_, structure, true);
    std::unique_ptr<PageCheck> check;
    const bool logged = has_log(path_);
    if (logged) {
      // A log left by an unclean exit holds pages the check must read: it
      // reads them through a read-only connection, after this runtime's own
      // has opened the log, which writes only the log's index.
      fold_log_on_close(open_registered(), false);
      check = std::make_unique<PageCheck>(path_, Connection::Mode::ReadOnly);
    } else {
      // Immutable, as nothing lies beside the file: opened before this
      // runtime's own connection makes its log.
      check = std::make_unique<PageCheck>(path_, Connection::Mode::Immutable);
      open_registered();
    }
    check->start(
        path_, logged,
        [path = path_] { return open_connection(path, Connection::Mode::ReadWrite); },
        [this] { write_checked_file(require_connection()); });
    page_check_ = std::move(check);
  } catch (...) {
    close_connections();
    release_guard();
    throw;
  }
}

void DatabaseRuntime::open_upgrading_aside() {
  auto upgrade = std::make_unique<PendingUpgrade>();
  PendingUpgrade* pending = upgrade.get();
  // The guard is this runtime's already; the connect releases it when it
  // fails, as it does on the caller's thread.
  pending->thread = std::thread([this, pending] {
    try {
      open_guarded(
          [this] { open_inspected(inspect_database_schema_details(path_, SCHEMA_VERSION, 1)); });
    } catch (...) {
      pending->failure = std::current_exception();
    }
    pending->ended = true;
  });
  upgrade_ = std::move(upgrade);
}

bool DatabaseRuntime::check_ended() const {
  if (upgrade_ != nullptr)
    return upgrade_->ended.load();
  return page_check_ != nullptr && page_check_->ended.load();
}

void DatabaseRuntime::finish_connect() {
  if (upgrade_) {
    upgrade_->thread.join();
    const std::exception_ptr failure = upgrade_->failure;
    upgrade_.reset();
    if (failure)
      std::rethrow_exception(failure);
    return;
  }
  if (!page_check_)
    return;
  page_check_->thread.join();
  const std::optional<CatalogWords> failure = page_check_->failure;
  std::optional<CatalogWords> values_fault = page_check_->values_fault;
  const std::vector<std::string> rebuilt = page_check_->rebuilt;
  const std::exception_ptr write_failure = page_check_->write_failure;
  page_check_.reset();
  if (failure) {
    close_connections();
    release_guard();
    throw DatabaseSchemaError(file_refusal_text(*failure));
  }
  if (values_fault) {
    close_connections();
    release_guard();
    refuse_unreadable_values(std::move(*values_fault));
  }
  try {
    if (write_failure)
      std::rethrow_exception(write_failure);
    fold_log_on_close(require_connection(), true);
    // The file holds all its pre-migration copy held (upgraded): the copy
    // goes, and so does one a start killed after its upgrade left.
    remove_pre_migration_copies(path_);
    if (!rebuilt.empty())
      start_notices_.push_back(rebuilt_indexes_notice(rebuilt));
    {
      std::lock_guard lock(registry_->mutex);
      registry_->ready = true;
    }
  } catch (...) {
    close_connections();
    release_guard();
    throw;
  }
}

void DatabaseRuntime::write_checked_file(Connection& connection) {
  initialize_file(connection);
  forget_clean_close(connection);
  mark_file(connection);
}

void DatabaseRuntime::stop_page_check() noexcept {
  page_check_.reset();
  upgrade_.reset();
}

void DatabaseRuntime::init_schema(Connection& connection) {
  initialize_schema(connection);
  seed_currencies(connection);
  seed_default_settings(connection);
  seed_default_account(connection);
}

void DatabaseRuntime::close_connections(FileLock* keep) noexcept {
  std::vector<std::shared_ptr<Connection>> connections;
  bool ready = false;
  bool read_only = false;
  {
    std::lock_guard lock(registry_->mutex);
    ready = std::exchange(registry_->ready, false);
    read_only = registry_->read_only;
    registry_->open = false;
    ++registry_->generation;
    registry_->idle.clear();
    connections.swap(registry_->connections);
  }
  const FileChange change =
      connections.empty() ? FileChange::none : file_change(connections.front().get());
  if (change == FileChange::moved)
    fold_log_of_moved_file(*connections.front());
  // A file left whole at its path: the next start need not compare its
  // indexes with its tables.
  std::optional<std::int64_t> closed_at;
  // A window that only read the file leaves it as the writer left it: no
  // note, no statistics.
  if (change == FileChange::none && ready && !read_only)
    closed_at = note_clean_close(*connections.front(), path_);
  for (const auto& c : connections) {
    if (change == FileChange::none) {
      if (read_only)
        c->close();
      else
        optimize_and_close(*c);
      continue;
    }
    // Nothing more is written to a file no longer at its path. The log's
    // pages of one copied over in place belong to what it held before:
    // folding them into what was copied over it would make a mixture.
    if (change == FileChange::rewritten)
      fold_log_on_close(*c, false);
    c->close();
  }
  t_connections.erase(registry_.get());
  {
    // Only now: closing the lock's descriptor while a connection had the
    // file open would drop that connection's locks.
    std::lock_guard lock(registry_->mutex);
    // The log is another process's too while it has the file open (one
    // reading it beside this one): it is removed only by the last.
    const bool alone = change == FileChange::rewritten && registry_->file_lock.held() &&
                       registry_->file_lock.try_make_exclusive();
    if (keep != nullptr)
      *keep = std::move(registry_->file_lock);
    registry_->file_lock.release();
    registry_->mark.reset();
    registry_->read_only = false;
    if (alone)
      remove_log_of_rewritten_file(path_);
  }
  if (closed_at)
    seal_clean_close(path_, *closed_at);
}

void DatabaseRuntime::close() {
  stop_page_check();
  close_connections();
  release_guard();
}

Connection& DatabaseRuntime::require_connection() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(registry_->mutex);
    if (!registry_->open)
      throw RuntimeError(NOT_CONNECTED);
    generation = registry_->generation;
  }
  ThreadConnection& slot = t_connections[registry_.get()];
  if (slot.connection && slot.generation == generation && slot.connection->is_open()) {
    return *slot.connection;
  }
  slot.drop();
  // An ended thread's connection if one is kept, else a new one.
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(registry_->mutex);
    if (!registry_->open || registry_->generation != generation)
      throw RuntimeError(NOT_CONNECTED);
    if (!registry_->idle.empty()) {
      connection = std::move(registry_->idle.back());
      registry_->idle.pop_back();
    }
  }
  if (!connection) {
    connection = open_connection(path_, connection_mode(read_only()));
    std::lock_guard lock(registry_->mutex);
    if (!registry_->open || registry_->generation != generation)
      throw RuntimeError(NOT_CONNECTED);
    registry_->connections.push_back(connection);
  }
  slot.registry = registry_;
  slot.generation = generation;
  slot.connection = std::move(connection);
  return *slot.connection;
}

void DatabaseRuntime::prepare_atomic_blocks(int depth) {
  Connection& connection = require_connection();
  for (int level = 0; level < depth; ++level) {
    connection.prepare_ahead(block_begin_sql(level));
    connection.prepare_ahead(block_commit_sql(level));
  }
  // The outermost block's check reads the mark the last commit left.
  connection.prepare_ahead(MARK_SQL);
}

DatabaseRuntime::FileChange DatabaseRuntime::file_change(Connection* through) const {
  const std::optional<std::uint32_t> committed =
      through != nullptr ? committed_mark(*through) : std::nullopt;
  std::lock_guard lock(registry_->mutex);
  struct stat now {};
  if (registry_->identity_known &&
      (::stat(path_.c_str(), &now) != 0 || now.st_dev != registry_->device ||
       now.st_ino != registry_->inode)) {
    return FileChange::moved;
  }
  if (!registry_->mark)
    return FileChange::none;
  if (registry_->rewritten)
    return FileChange::rewritten;
  // Without the mark of the last commit, another process's commits since
  // would look like a file from elsewhere: nothing more is judged.
  if (!committed)
    return FileChange::none;
  // One read of four bytes: a file shorter than a header is not the file.
  std::array<unsigned char, 4> bytes{};
  const std::uint32_t latest = *committed;
  if (!registry_->file_lock.read_at(bytes.data(), bytes.size(), APPLICATION_ID_OFFSET) ||
      !mark_fits(read_big_endian(bytes), latest, registry_->seen)) {
    registry_->rewritten = true;
    return FileChange::rewritten;
  }
  registry_->latest = latest;
  registry_->seen = mark_count(read_big_endian(bytes));
  return FileChange::none;
}

void DatabaseRuntime::check_file_unchanged(Connection* through) const {
  // The connection writes into the file it opened, whatever the path names
  // now: a file deleted, moved away or copied over at the path would take
  // every later write out of the person's reach, each reported stored; one
  // copied over in place would get this connection's pages among its own.
  if (file_change(through) == FileChange::none)
    return;
  const std::string shown = path_.string();
  throw DatabaseFileChangedError(i18n::tr("db.file.replaced", "en", {}, {{"path", shown}}),
                                 {{"db.file.replaced", {{"path", shown}}}});
}

void DatabaseRuntime::tell_file_change() {
  Connection* through = nullptr;
  try {
    through = &require_connection();
  } catch (const std::exception&) {
  }
  FileChange change = FileChange::none;
  try {
    change = file_change(through);
  } catch (const std::exception&) {
    change = file_change();
  }
  if (change != FileChange::none)
    check_file_unchanged();
}

// ------------------------------------------------------------- AtomicBlock

DatabaseRuntime::AtomicBlock::AtomicBlock(DatabaseRuntime& runtime)
    : runtime_(&runtime),
      connection_(&runtime.require_connection()),
      depth_(connection_->atomic_depth) {
  // The one way every change of the repositories goes.
  if (runtime.read_only())
    throw DatabaseReadOnlyError();
  if (depth_ > 0 && connection_->flat_nested_blocks && connection_->in_transaction()) {
    flat_ = true;
  } else {
    connection_->execute(block_begin_sql(depth_));
  }
  if (depth_ == 0) {
    // Once per outermost block, with the write lock held.
    try {
      runtime.check_file_unchanged(connection_);
      changes_at_begin_ = connection_->total_changes();
    } catch (...) {
      rollback();
      // The log goes into the file moved away, never into one copied over
      // the file in place (which the close leaves without the log).
      if (runtime.file_change() == FileChange::moved)
        fold_log_of_moved_file(*connection_);
      throw;
    }
  }
  connection_->atomic_depth = depth_ + 1;
}

void DatabaseRuntime::AtomicBlock::commit() {
  if (done_)
    return;
  const bool outermost = depth_ == 0 && !flat_;
  if (outermost && connection_->total_changes() != changes_at_begin_)
    runtime_->mark_commit(*connection_);
  if (!flat_)
    connection_->execute(block_commit_sql(depth_));
  done_ = true;
  if (outermost)
    runtime_->note_folded(*connection_);
  connection_->atomic_depth = depth_;
}

void DatabaseRuntime::AtomicBlock::rollback() noexcept {
  if (flat_) {
    // Nothing to undo here: the owner of the flat blocks undoes it all.
    connection_->flat_block_failed = true;
    connection_->atomic_depth = depth_;
    return;
  }
  try {
    if (depth_ == 0) {
      if (connection_->in_transaction())
        connection_->exec_script("ROLLBACK");
    } else {
      const std::string sp = "kelvo_sp_" + std::to_string(depth_);
      connection_->exec_script("ROLLBACK TO SAVEPOINT " + sp + "; RELEASE SAVEPOINT " + sp);
    }
  } catch (const std::exception& e) {
    runtime_log().error("Rollback failed: {}", e.what());
  }
  // Figures kept while the block ran may include its undone changes.
  connection_->notify_rolled_back();
  connection_->atomic_depth = depth_;
}

DatabaseRuntime::FlatNestedBlocks::FlatNestedBlocks(DatabaseRuntime& runtime)
    : connection_(&runtime.require_connection()),
      was_flat_(connection_->flat_nested_blocks),
      was_failed_(connection_->flat_block_failed) {
  connection_->flat_nested_blocks = true;
  connection_->flat_block_failed = false;
}

DatabaseRuntime::FlatNestedBlocks::~FlatNestedBlocks() {
  // A failure stays known to an enclosing scope, which must undo it too.
  connection_->flat_block_failed = was_flat_ && (was_failed_ || connection_->flat_block_failed);
  connection_->flat_nested_blocks = was_flat_;
}

DatabaseRuntime::AtomicBlock::~AtomicBlock() {
  if (!done_)
    rollback();
}

}  // namespace kelvo::db

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/value.hpp"
#include "kelvo/core/worded_error.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_mutex;

namespace kelvo::db {

using core::Value;

class Connection;

// SQLite's "database is locked": another connection (of this process or
// another) held the lock a statement needed for longer than the
// connection's busy wait. Its words say so ("db.file.busy").
class DatabaseBusyError : public virtual OperationalError, public core::WordedError {
 public:
  explicit DatabaseBusyError(std::string message);
};

// A write on a connection opened for reading only: the window has the file
// open read-only because another window of the program has it open for
// changes ("db.file.read_only").
class DatabaseReadOnlyError : public virtual OperationalError, public core::WordedError {
 public:
  DatabaseReadOnlyError();
};

// A write the disk had no room for ("db.file.disk_full").
class DatabaseFullError : public virtual OperationalError, public core::WordedError {
 public:
  DatabaseFullError();
};

// A read or write the disk failed (SQLite's input/output errors, which are
// no fault of the file's): "db.file.read_error" for a read,
// "db.file.disk_error" for anything else, naming the file.
class DatabaseDiskError : public virtual OperationalError, public core::WordedError {
 public:
  DatabaseDiskError(bool read, const std::string& path);
  bool read() const { return read_; }

 private:
  bool read_;
};

// Whether `code` (a result code, extended or not) is one of SQLite's
// input/output errors, and one of a read.
bool is_disk_error(int code);
bool is_disk_read_error(int code);

// Raises the error kind that matches a SQLite result code: constraint
// failures become IntegrityError, a lock held elsewhere DatabaseBusyError
// (with its catalog words), everything else OperationalError, carrying
// SQLite's own message. (A full disk, DatabaseFullError, is told from
// SQLite's other "database or disk is full" on the connection that failed.)
[[noreturn]] void throw_sqlite_error(int code, std::string message);

// A prepared statement. Values are always bound, never spliced into SQL.
// One made by `Connection::prepare` goes back to its connection's statement
// cache when it is destroyed, reset and unbound, instead of being finalized.
class Statement {
 public:
  Statement(Connection& connection, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds parameters by position (1-based index for `bind`).
  Statement& bind(int index, const Value& value);
  Statement& bind_all(std::span<const Value> values);
  Statement& bind_all(std::initializer_list<Value> values) {
    return bind_all(std::span<const Value>(values.begin(), values.size()));
  }

  // As `bind_all`, but texts are not copied: the values must outlive every
  // step of the statement (its bindings are cleared when it returns to the
  // cache).
  Statement& bind_all_borrowed(std::span<const Value> values);

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  int column_count() const;
  std::string column_name(int index) const;
  bool is_null(int index) const;
  // The column's storage class as SQLite keeps it (SQLITE_INTEGER, ...).
  int storage_type(int index) const;
  // The column with its stored dynamic type (blobs read as text).
  Value value(int index) const;
  std::int64_t int64(int index) const;
  double real(int index) const;
  std::string text(int index) const;
  std::optional<std::int64_t> optional_int64(int index) const;
  std::optional<std::string> optional_text(int index) const;
  // The same into an existing string or optional, reusing its storage.
  void text_into(int index, std::string& out) const;
  void optional_text_into(int index, std::optional<std::string>& out) const;

  // Holds the connection's mutex while a row's columns are read: every
  // column read takes it, and taking it again on the same thread is only a
  // counter.
  class RowLock {
   public:
    explicit RowLock(const Statement& stmt);
    ~RowLock();
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;

   private:
    sqlite3_mutex* mutex_;
  };

 private:
  friend class Connection;
  Statement(Connection& connection, sqlite3_stmt* stmt) : connection_(&connection), stmt_(stmt) {}

  Connection* connection_;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

// State kept with a connection by its owner (the storage caches). It hears
// of every statement that fails, since a failed statement's changes are
// undone, and of every rolled-back savepoint.
class ConnectionAttachment {
 public:
  virtual ~ConnectionAttachment() = default;
  // `readonly`: the statement could not have changed anything.
  virtual void statement_failed(bool readonly) noexcept = 0;
  virtual void rolled_back() noexcept = 0;
};

// A statement that writes through a trigger keeps a journal of its own of
// the pages it changes, to undo itself alone. With the temporary store in
// memory SQLite keeps it in 1 KiB blocks, allocated and freed again for
// every page each such statement first writes; with the temporary store a
// file it keeps it in blocks of this size, in memory up to this size (a
// larger one goes to a temporary file). This process asks SQLite for
// 1 MiB before SQLite's first use; zero when SQLite had started before (it
// is then SQLite's default, 64 KiB, which a single ledger insert can pass).
std::int64_t statement_journal_block();

// One SQLite connection, used by one thread at a time.
class Connection {
 public:
  // Immutable: read-only for a file that nothing writes meanwhile; SQLite
  // takes no locks and creates no companion files beside it.
  enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly, Immutable };

  Connection(const std::filesystem::path& path, Mode mode);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  bool is_open() const { return db_ != nullptr; }
  // Closes now; later calls fail. Closing twice is harmless. A `Hold` of
  // this thread on the connection ends with it.
  void close();

  // Holds the connection's own lock while this thread runs a long stretch
  // of statements on it (an import's chunk). SQLite takes and releases that
  // lock in every call (a bind, a column read, a step); held, each of those
  // is a count kept by this thread, with no atomic operation. Another
  // thread that calls into the connection meanwhile (a close) waits until
  // the hold ends, so a hold must stay short. Holds nest.
  class Hold {
   public:
    explicit Hold(Connection& connection);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Connection& connection_;
    bool held_ = false;
  };

  // Runs one or more statements without parameters.
  void exec_script(std::string_view sql);
  // Runs one statement with bound parameters; returns the number of changed rows.
  int execute(std::string_view sql, std::initializer_list<Value> params = {});
  int execute(std::string_view sql, std::span<const Value> params);
  // A statement from the connection's cache (prepared on first use); it
  // returns there when destroyed. Holding one statement twice at once is
  // fine: the second is prepared afresh.
  Statement prepare(std::string_view sql);
  // Compiles `sql` into the cache without running it, when the cache does
  // not hold it yet. Compiling reads the schema at most: it takes no lock
  // and changes nothing.
  void prepare_ahead(std::string_view sql);
  // Flushes the write-ahead log this connection has open, when it has one
  // (nothing when it has not read yet). A commit flushes it as well; the
  // first flush on a connection also flushes the folder that holds the log,
  // once, which the connection's first commit would otherwise wait for.
  // Writes nothing: outside a commit, the log holds nothing unflushed but
  // the commits made with `PRAGMA synchronous = NORMAL`.
  void flush_write_ahead_log();
  // How many statements `prepare` (and so `execute` and `scalar`) has
  // compiled on this connection; one served from the cache is not counted.
  std::uint64_t statements_compiled() const { return statements_compiled_; }

  // The first column of the first row, or nothing when there is no row.
  std::optional<Value> scalar(std::string_view sql, std::initializer_list<Value> params = {});

  std::int64_t last_insert_rowid() const;
  int changes() const;
  bool in_transaction() const;

  // Nesting depth of atomic blocks on this connection.
  int atomic_depth = 0;
  // While set, atomic blocks nested in the open transaction take no
  // savepoints (see `DatabaseRuntime::FlatNestedBlocks`); a failure in one
  // sets `flat_block_failed`, since its writes could not be undone alone.
  bool flat_nested_blocks = false;
  bool flat_block_failed = false;
  // Rows changed by every statement the connection has run.
  std::int64_t total_changes() const;

  [[noreturn]] void raise(int code) const;

  void attach(std::unique_ptr<ConnectionAttachment> attachment);
  ConnectionAttachment* attachment() const { return attachment_.get(); }
  // Tells the attachment that a block's changes were undone.
  void notify_rolled_back() noexcept;

  // Statements kept ready per connection; the least recently used goes
  // first beyond this many.
  static constexpr std::size_t STATEMENT_CACHE_SIZE = 128;

 private:
  friend class Statement;
  // SQL texts run to hundreds of characters and are looked up on every
  // statement: the hash reads the length and both ends only (texts that
  // share them still differ under the map's full comparison).
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      constexpr std::size_t END = 48;
      const std::hash<std::string_view> hash;
      if (text.size() <= 2 * END)
        return hash(text);
      return hash(text.substr(0, END)) ^ (hash(text.substr(text.size() - END)) * 31) ^
             (text.size() * 0x9E3779B97F4A7C15ULL);
    }
  };
  struct CachedStatement {
    sqlite3_stmt* stmt;
    std::uint64_t last_used;
  };

  // Back into the cache after use (finalized when the connection is closed).
  void release(sqlite3_stmt* stmt) noexcept;
  // Puts a reset statement into the cache; gives back the one to finalize
  // instead, if any: `stmt` itself once the connection is closed, or the
  // least recently used one beyond the cache's size.
  sqlite3_stmt* keep(sqlite3_stmt* stmt) noexcept;
  void statement_failed(sqlite3_stmt* stmt) noexcept;
  void finalize_cached() noexcept;

  sqlite3* db_ = nullptr;
  std::uint64_t statements_compiled_ = 0;
  // The thread whose `Hold`s are open, and how many (both changed by that
  // thread only; `close` reads them to end its own).
  std::atomic<std::thread::id> holder_{};
  int holds_ = 0;
  // Guards the cache: `close` may come from another thread.
  std::mutex cache_mutex_;
  std::unordered_map<std::string, std::vector<CachedStatement>, TextHash, std::equal_to<>> idle_;
  std::size_t idle_count_ = 0;
  std::uint64_t use_clock_ = 0;
  std::unique_ptr<ConnectionAttachment> attachment_;
};

}  // namespace kelvo::db

namespace kelvo::db {

// Runs `work` between BEGIN IMMEDIATE and COMMIT on a connection outside any
// atomic block (the work of connecting: schema, migrations). A failure rolls
// all of it back and reaches the caller as it was raised.
template <class F>
void in_one_transaction(Connection& connection, F&& work) {
  connection.exec_script("BEGIN IMMEDIATE");
  try {
    std::forward<F>(work)();
    connection.exec_script("COMMIT");
  } catch (...) {
    try {
      if (connection.in_transaction())
        connection.exec_script("ROLLBACK");
    } catch (...) {
      // The original failure is the one worth reporting.
    }
    throw;
  }
}

// Runs `work` and returns its value inside one read transaction (BEGIN ...
// COMMIT), so that its statements see one state of the file; inside the
// caller's transaction when one is open. A failure rolls back only a
// transaction begun here and reaches the caller as it was raised.
template <class F>
auto in_read_transaction(Connection& connection, F&& work) {
  const bool own = !connection.in_transaction();
  if (own)
    connection.exec_script("BEGIN");
  try {
    auto out = std::forward<F>(work)();
    if (own)
      connection.exec_script("COMMIT");
    return out;
  } catch (...) {
    if (own) {
      try {
        connection.exec_script("ROLLBACK");
      } catch (...) {
        // The original failure is the one worth reporting.
      }
    }
    throw;
  }
}

// Copies the whole database of `source` into the file `destination` with
// SQLite's online backup (the file is created or overwritten), without the
// mark a runtime keeps in its file's header (its application id is 0).
void backup_database(Connection& source, const std::filesystem::path& destination);

}  // namespace kelvo::db

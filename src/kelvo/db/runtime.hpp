#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvo/core/worded_error.hpp"
#include "kelvo/db/file_lock.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

struct ConnectionRegistry;

// A write refused because the database file was deleted, moved or replaced
// at its path since the program opened it ("db.file.replaced").
class DatabaseFileChangedError : public virtual OperationalError, public core::WordedError {
 public:
  DatabaseFileChangedError(std::string message, std::vector<core::CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};
// A connect refused because another process of the program has the file
// open for changes ("db.file.held"): one process at a time writes to a file.
// The file can be opened beside it with `connect_read_only`.
class DatabaseHeldError : public virtual RuntimeError, public core::WordedError {
 public:
  explicit DatabaseHeldError(const std::filesystem::path& path);
};
struct PageCheck;
struct PendingUpgrade;
struct SchemaInspection;

// Owns the database file of the process: finds it, inspects it before
// opening, refuses files it cannot use, migrates old ones, prepares schema
// and seeds, and hands every thread its own connection until `close`.
//
// Only one runtime may be connected per process at a time.
class DatabaseRuntime {
 public:
  // With no path (or an empty one) the default data folder is created and
  // its "kelvo.db" is used. A leading "~" is expanded.
  explicit DatabaseRuntime(std::optional<std::filesystem::path> path = std::nullopt);
  virtual ~DatabaseRuntime();
  DatabaseRuntime(const DatabaseRuntime&) = delete;
  DatabaseRuntime& operator=(const DatabaseRuntime&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Opens, migrates and prepares the file. A second call while connected
  // does nothing. DatabaseSchemaError for legacy and invalid files and for a
  // failed migration; RuntimeError when another runtime is connected.
  void connect();
  // The connect of the program's start, for its window to appear before a
  // large file has been read through: the check of every page of the file
  // (`quick_check_failure`), most of the inspection's time on a large file,
  // runs on a thread and a read-only connection of its own, and the file is
  // open for reading meanwhile. Nothing is written to it (schema, seeds,
  // statistics) and nothing read from it may be shown until
  // `finish_connect` has seen the check pass. Only a current file already
  // in write-ahead-log mode is opened this way, because opening it writes
  // nothing. A file of an older version with nothing beside it is connected
  // in full on a thread of its own (its check, pre-migration copy, upgrade,
  // schema and seeds), so that the caller can show that it is being
  // upgraded: nothing may read the file until `finish_connect` has returned
  // (`upgrade_pending`). Any other file is connected in full here, as by
  // `connect`. Refusals and failures as `connect`'s.
  void connect_checking_aside();
  // What the last connect or `connect_checking_aside` found beside the file
  // and left there because it cannot tell that the program made it (see
  // `remove_abandoned_restore_copies`): one sentence per file, naming it
  // and its size, for the person to remove it. Found again at every start
  // while the file is there.
  const std::vector<core::CatalogWords>& files_left_beside() const { return files_left_beside_; }
  // Whether a check or an upgrade started by `connect_checking_aside` waits
  // for `finish_connect`, and whether it has ended (neither waits).
  bool check_pending() const { return page_check_ != nullptr || upgrade_ != nullptr; }
  bool check_ended() const;
  // Whether what waits is an upgrade, during which nothing reads the file.
  bool upgrade_pending() const { return upgrade_ != nullptr; }
  // Waits for the check. When it failed, everything is closed and the
  // DatabaseSchemaError of `connect` for an invalid file is thrown; when it
  // passed, connect's writing steps run. An upgrade is waited for, and its
  // refusal or failure thrown as `connect` throws it. Does nothing when
  // nothing waits.
  void finish_connect();
  // Closes every connection of the runtime and releases the guard.
  void close();
  // What the connect repaired in the file, for the person to be told (the
  // indexes rebuilt from their tables); each is handed out once.
  std::vector<core::CatalogWords> take_start_notices() { return std::exchange(start_notices_, {}); }

  // One process at a time has a file open for changes: `connect` and
  // `connect_checking_aside` hold a lock (`writer_lock_path`, a file made
  // beside the database for it and removed again) until `close`,
  // which the system drops when the process ends, however it ends. While
  // another process holds it they refuse with DatabaseHeldError and open
  // nothing.
  //
  // Connects for reading only, beside the process that holds the file:
  // nothing is ever written (no schema, seeds or statistics), every atomic
  // block and every statement that would write is refused with
  // DatabaseReadOnlyError. Only a file of the current version is opened
  // so; the refusals of `connect` otherwise.
  void connect_read_only();
  bool read_only() const;
  // The lock file beside the database (the file a link leads to).
  static std::filesystem::path writer_lock_path(const std::filesystem::path& database);

  // While connected the runtime holds a shared lock on its file, so that
  // other processes can tell it is open; a connect waits while another
  // process holds the file exclusively (a restore there).
  //
  // Makes that lock exclusive, for a restore: false when another process
  // (or another runtime of this one) has the file open. True as well when
  // the file could not be locked at all.
  bool claim_file();
  // Shares the lock again after `claim_file`.
  void share_file();
  // As `close`, but the lock on the file goes to the caller as it is.
  FileLock close_keeping_file_lock();
  // As `connect`, while the caller holds `exclusive`, an exclusive lock on
  // the file the path names (a file just swapped in); a connected runtime
  // keeps the lock, shared, and a failed connect leaves it with the caller.
  // The file's values are not read again: the restore that hands a file in
  // has checked them by the ledger's rules (or hands back the live file,
  // checked when it was connected).
  void connect(FileLock& exclusive);

  // A connection to `path`, a file other than the live one, opened as a
  // connect opens the live file.
  std::shared_ptr<Connection> open_file(const std::filesystem::path& path) const;
  // What a connect runs on its file after any migration: the schema, the
  // connect-time seeds and the planner statistics.
  void initialize_file(Connection& connection);
  bool is_connected() const;
  // Changes with every close, so a reader can tell that the file it read
  // from was closed (and perhaps replaced by a restore) since.
  std::uint64_t connection_generation() const;

  // This thread's connection, opened on first use. RuntimeError "Database is
  // not connected. Call connect() first." outside a connected window.
  Connection& require_connection();

  // Runs `body` as one transaction on this thread's connection: the outermost
  // block is BEGIN IMMEDIATE ... COMMIT, nested blocks are savepoints; an
  // exception rolls the block back and goes on to the caller.
  template <class F>
  decltype(auto) atomic(F&& body);

  // What became of the file the connect opened, as seen at its path.
  enum class FileChange {
    none,
    // The path names another file (another inode), or none.
    moved,
    // The same file, written over in place by something other than SQLite
    // (`cp other.db` onto it): its header no longer holds the mark this
    // runtime's connect put there.
    rewritten,
  };
  // DatabaseFileChangedError when the path no longer names the file the
  // connect opened, or that file was written over in place. Every outermost
  // atomic block checks it before it writes.
  void check_file_unchanged(Connection* through = nullptr) const;
  // After a store error in a write: DatabaseFileChangedError when the file
  // was replaced meanwhile (which then explains the error, such as
  // "database disk image is malformed"); nothing otherwise.
  void tell_file_change() noexcept(false);
  // `through` reads the mark the last commit of any process left (through
  // the log), which judging the file's own mark needs; without it only a
  // move, or a copy in place found before, is told.
  FileChange file_change(Connection* through = nullptr) const;
  // Whether the path names another file than the one the connect opened, or
  // none, or the file was written over in place.
  bool file_changed() const { return file_change() != FileChange::none; }

  // Compiles, on this thread's connection, the statements that open and end
  // atomic blocks nested up to `depth` deep (1: the outermost block alone),
  // without running them: compiling takes no lock.
  void prepare_atomic_blocks(int depth);

  // RAII form of an atomic block, for code that cannot use a lambda.
  class AtomicBlock {
   public:
    explicit AtomicBlock(DatabaseRuntime& runtime);
    ~AtomicBlock();
    AtomicBlock(const AtomicBlock&) = delete;
    AtomicBlock& operator=(const AtomicBlock&) = delete;
    Connection& connection() { return *connection_; }
    // Ends the block successfully; without it the destructor rolls back.
    void commit();

   private:
    void rollback() noexcept;
    DatabaseRuntime* runtime_;
    Connection* connection_;
    int depth_;
    // What the connection had changed when the outermost block began: a
    // block that changed nothing leaves the file's mark as it is.
    std::int64_t changes_at_begin_ = 0;
    // Nested in a transaction under `FlatNestedBlocks`: no savepoint.
    bool flat_ = false;
    bool done_ = false;
  };

  // For a long run of small writes that each would open blocks of their
  // own (an import's rows): while one lives, atomic blocks opened inside
  // this thread's open transaction take no savepoints, which spares each
  // of them copying every page it first writes. Such a block cannot undo
  // its writes alone: when one fails, `failed()` turns true and the owner
  // must undo the whole transaction (or its own enclosing savepoint), as
  // the failed block's writes are still there. Blocks that open the
  // transaction itself are not affected.
  class FlatNestedBlocks {
   public:
    explicit FlatNestedBlocks(DatabaseRuntime& runtime);
    ~FlatNestedBlocks();
    FlatNestedBlocks(const FlatNestedBlocks&) = delete;
    FlatNestedBlocks& operator=(const FlatNestedBlocks&) = delete;
    bool failed() const { return connection_->flat_block_failed; }

   private:
    Connection* connection_;
    bool was_flat_;
    bool was_failed_;
  };

  // Clears the process-wide guard whoever holds it.
  static void reset_active_database_guard_for_tests();

 protected:
  // Schema and connect-time seeds; runs on every connect after migration.
  virtual void init_schema(Connection& connection);

 private:
  void acquire_guard();
  // Releases the guard and, unless kept for a reconnect, the writer lock.
  void release_guard(bool keep_writer_lock = false);
  // Takes the writer lock when not held; DatabaseHeldError, with the guard
  // released, while another process holds it.
  void take_writer_lock();
  // Closes every connection; the lock on the file goes to `keep` when
  // given, else it is released.
  void close_connections(FileLock* keep = nullptr) noexcept;
  // Takes the shared lock on the file when none is held.
  void hold_file_lock();
  // Puts a mark of this connect's own in the file's header, or takes the one
  // another process that has the file open put there (see `FileChange`).
  void mark_file(Connection& connection);
  // A write block's part in the mark: before its commit, the next count
  // goes into the file's header; after it, what the commit folded into the
  // file is taken as seen (see `ConnectionRegistry::mark`).
  void mark_commit(Connection& connection) noexcept;
  void note_folded(Connection& connection) noexcept;

 public:
  // For whatever folds the log into the file besides the write blocks (a
  // checkpointer): runs `fold` (true when it folded the whole log) only
  // while the file is still the one the connect opened, as a write block
  // checks it (`through`, a connection of the folder's own, reads the mark
  // of the last commit). After a whole fold the file must hold that mark
  // or a later one: one that holds less was written over meanwhile, and
  // from then on the runtime refuses every write. What it folded is taken
  // as seen. False when the file was found replaced, before or after.
  bool fold_checked(Connection& through, const std::function<bool()>& fold);

 private:
  // After the guard and the restore leftovers: refuses what the inspection
  // refuses, then opens, migrates and prepares the file.
  void open_inspected(const SchemaInspection& inspection);
  // The rest of `connect_checking_aside` for a current file in
  // write-ahead-log mode with nothing beside it.
  void open_checking_aside(const SchemaInspection& structure);
  // Runs a connect's opening with the guard held: any failure releases the
  // guard, and a file still locked past the busy wait is refused as in use.
  void open_guarded(const std::function<void()>& open);
  // A new database file, made whole before it takes the path; nothing when
  // something is there.
  // False when another process put a file there first.
  bool create_whole_if_missing();
  // Opens this thread's connection, with the lock on the file, and registers
  // it as the runtime's.
  Connection& open_registered();
  // The writing steps of a connect whose check ran aside, once it passed:
  // schema, seeds and statistics, the file's mark. Run on the check's
  // thread, through that thread's own connection.
  void write_checked_file(Connection& connection);
  // Ends a page check still running (interrupted) and forgets it; waits
  // for an upgrade still running.
  void stop_page_check() noexcept;
  // The rest of `connect_checking_aside` for a file of an older version
  // with nothing beside it.
  void open_upgrading_aside();

  std::filesystem::path path_;
  std::vector<core::CatalogWords> files_left_beside_;
  std::shared_ptr<ConnectionRegistry> registry_;
  std::unique_ptr<PageCheck> page_check_;
  std::unique_ptr<PendingUpgrade> upgrade_;
  std::vector<core::CatalogWords> start_notices_;
};

template <class F>
decltype(auto) DatabaseRuntime::atomic(F&& body) {
  try {
    AtomicBlock block(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::forward<F>(body)();
      block.commit();
    } else {
      decltype(auto) result = std::forward<F>(body)();
      block.commit();
      return result;
    }
  } catch (const OperationalError&) {
    tell_file_change();
    throw;
  }
}

}  // namespace kelvo::db

#include "kelvo/db/backup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <system_error>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/own_files.hpp"
#include "kelvo/db/file_lock.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/schema.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

namespace fs = std::filesystem;
using test::folder_entries;
using test::query_int;
using test::query_text;
using test::run_sql;
using test::ScopedEnv;
using test::TempDir;
using test::write_legacy_database;

// The file, its log and index, and the lock of the window that writes to it.
const std::set<std::string> CONNECTED_LIVE_FOLDER = {"kelvo.db", "kelvo.db-shm", "kelvo.db-wal",
                                                     "kelvo.db.lock"};

fs::path with_suffix(fs::path path, const std::string& suffix) {
  path += suffix;
  return path;
}

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() {
    fs::create_directories(live_folder);
    runtime.connect();
    set_marker("live data");
  }
  void TearDown() override { DatabaseRuntime::reset_active_database_guard_for_tests(); }

  Connection& live() { return runtime.require_connection(); }
  void set_marker(const std::string& value) {
    live().execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('marker', ?)", {value});
  }
  std::string marker() {
    return query_text(live(), "SELECT value FROM settings WHERE key = 'marker'");
  }

  // The live database is connected, holds `expected` and nothing was left
  // beside it.
  void expect_live_untouched(const std::string& expected = "live data") {
    EXPECT_TRUE(runtime.is_connected());
    EXPECT_EQ(marker(), expected);
    EXPECT_EQ(folder_entries(live_folder), CONNECTED_LIVE_FOLDER);
  }

  TempDir dir;
  fs::path live_folder = dir / "data";
  fs::path live_path = live_folder / "kelvo.db";
  DatabaseRuntime runtime{live_path};
  BackupRepository backup{runtime};
};

// ------------------------------------------------------------ backup

TEST_F(BackupTest, BackupCreatesItsFolderAndHoldsWhatWasJustCommitted) {
  set_marker("committed a moment ago");
  const fs::path target = dir / "out" / "deeper" / "copy.db";
  EXPECT_EQ(backup.create_backup(target), target);
  EXPECT_EQ(inspect_database_schema(target, 5, 1), "current");
  {
    Connection copy(target, Connection::Mode::ReadOnly);
    EXPECT_EQ(query_text(copy, "SELECT value FROM settings WHERE key = 'marker'"),
              "committed a moment ago");
  }

  const ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(backup.create_backup("~/home-copy.db"), dir / "home-copy.db");
  EXPECT_TRUE(fs::exists(dir / "home-copy.db"));
}

TEST_F(BackupTest, BackupRefusesTheLiveFileHoweverItIsSpelled) {
  fs::create_symlink(live_path, dir / "link-to-live.db");
  fs::create_directory_symlink(live_folder, dir / "link-to-folder");
  fs::create_symlink(with_suffix(live_path, "-journal"), dir / "link-to-journal");
  const ScopedEnv home("HOME", dir.path().string());
  const fs::path spellings[] = {
      live_path,
      fs::relative(live_path, fs::current_path()),
      dir / "data" / "." / ".." / "data" / "kelvo.db",
      "~/data/kelvo.db",
      dir / "link-to-live.db",
      dir / "link-to-folder" / "kelvo.db",
      with_suffix(live_path, "-wal"),
      dir / "link-to-journal",
  };
  const std::set<std::string> before = folder_entries(dir.path());
  for (const fs::path& spelling : spellings) {
    SCOPED_TRACE(spelling.string());
    test::expect_error<ValueError>([&] { backup.create_backup(spelling); },
                                   "Select a different file path for the backup.");
    expect_live_untouched();
    EXPECT_EQ(folder_entries(dir.path()), before);
  }
  EXPECT_FALSE(fs::exists(with_suffix(live_path, "-journal")));
  runtime.close();
  Connection reopened(live_path, Connection::Mode::ReadOnly);
  EXPECT_EQ(query_text(reopened, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(query_text(reopened, "SELECT value FROM settings WHERE key = 'marker'"), "live data");
}

TEST_F(BackupTest, BothOperationsNeedAConnectedDatabase) {
  const fs::path target = dir / "copy.db";
  backup.create_backup(target);
  runtime.close();
  for (const auto& operation : std::vector<std::function<void()>>{
           [&] { backup.create_backup(dir / "other.db"); }, [&] { backup.restore(target); }})
    test::expect_error<RuntimeError>(operation, "Database is not connected. Call connect() first.");
  EXPECT_FALSE(fs::exists(dir / "other.db"));
}

// ----------------------------------------------------------- restore

TEST_F(BackupTest, RestoringABackupOfTheSameVersionBringsItsDataBack) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  set_marker("changed after the backup");
  live().execute(
      "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, "
      "created_at, sync_version) VALUES ('Later', 0, 'bank', 'USD', 0, 'now', 1)");

  const ScopedEnv home("HOME", dir.path().string());
  const std::uint64_t generation = runtime.connection_generation();
  const RestoreResult result = backup.restore("~/saved.db");
  EXPECT_EQ(result, (RestoreResult{saved, 5, 5, false}));
  // What was read before the restore can tell it came from another file.
  EXPECT_NE(runtime.connection_generation(), generation);
  EXPECT_EQ(result.to_json().dump(),
            fmt::format(R"({{"restored_from":"{}","source_schema_version":5,)"
                        R"("target_schema_version":5,"migration_applied":false}})",
                        saved.string()));

  expect_live_untouched("live data");
  EXPECT_EQ(query_int(live(), "SELECT COUNT(*) FROM accounts WHERE name = 'Later'"), 0);
  // The same runtime goes on working on the restored file.
  set_marker("written after the restore");
  runtime.close();
  runtime.connect();
  EXPECT_EQ(marker(), "written after the restore");
  EXPECT_EQ(inspect_database_schema(saved, 5, 1), "current");
}

// A ledger the size users keep, written as the program writes it (rows
// with sync identities, every index the program makes, the totals kept by
// their triggers), restores whole from the program's own backup.
TEST_F(BackupTest, ABackupOfALedgerAtRealSizeRestores) {
  constexpr std::int64_t ROWS = 60'000;
  live().exec_script(fmt::format(
      "BEGIN;"
      "INSERT INTO categories (id, name, type, color, icon, is_savings, sync_version) VALUES "
      "(900, 'Groceries', 'expense', '#000000', 'x', 0, 1);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO transactions (account_id, type, amount_cents, description, category, "
      "category_id, payment_method, is_transfer, is_reconciled, date, created_at, sync_id, "
      "sync_version) SELECT 1, CASE WHEN i % 8 = 0 THEN 'income' ELSE 'expense' END, "
      "100 + i % 9000, 'Groceries at the corner market ' || i, 'Groceries', 900, 'card', 0, 0, "
      "printf('%04d-%02d-%02d', 2015 + i % 10, 1 + i % 12, 1 + i % 28), '2024-01-01 00:00:00', "
      "printf('01HZX%021d', i), 1 FROM n;"
      "UPDATE accounts SET balance_cents = (SELECT SUM(CASE type WHEN 'income' THEN amount_cents "
      "ELSE -amount_cents END) FROM transactions WHERE account_id = 1) WHERE id = 1;"
      "COMMIT;",
      ROWS));
  const std::int64_t balance = query_int(live(), "SELECT balance_cents FROM accounts WHERE id = 1");
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  live().exec_script("DELETE FROM transactions");

  const RestoreResult result = backup.restore(saved);
  EXPECT_EQ(result.warnings, std::vector<CatalogWords>{});
  EXPECT_EQ(query_int(live(), "SELECT COUNT(*) FROM transactions"), ROWS);
  EXPECT_EQ(query_int(live(), "SELECT balance_cents FROM accounts WHERE id = 1"), balance);
  EXPECT_EQ(query_text(live(), "PRAGMA integrity_check"), "ok");
}

// A backup of this version from a build before the ledger kept a row's
// currency restores, and the restored file has the column.
TEST_F(BackupTest, ABackupWithoutTheKeptCurrencyRestoresAndGetsIt) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  {
    Connection old(saved, Connection::Mode::ReadWrite);
    // (The triggers of the files of that time did not read it.)
    old.exec_script(
        "DROP TRIGGER ledger_totals_insert; DROP TRIGGER ledger_totals_delete; "
        "DROP TRIGGER ledger_totals_update; ALTER TABLE transactions DROP COLUMN currency");
  }
  ASSERT_EQ(inspect_database_schema(saved, 5, 1), "current");
  EXPECT_EQ(backup.restore(saved), (RestoreResult{saved, 5, 5, false}));
  EXPECT_EQ(query_int(live(),
                      "SELECT COUNT(*) FROM pragma_table_info('transactions') WHERE "
                      "name = 'currency'"),
            1);
}

using test::file_bytes;

TEST_F(BackupTest, RestoreLeavesTheBackupFileAndItsFolderExactlyAsTheyWere) {
  const fs::path saved_folder = dir / "saved";
  fs::create_directories(saved_folder);
  const fs::path saved = saved_folder / "saved.db";
  backup.create_backup(saved);
  const std::string before = file_bytes(saved);
  set_marker("changed after the backup");

  backup.restore(saved);
  EXPECT_EQ(marker(), "live data");
  EXPECT_EQ(folder_entries(saved_folder), std::set<std::string>{"saved.db"});
  EXPECT_EQ(file_bytes(saved), before);
}

TEST_F(BackupTest, ACopyTakenWithItsLogIsRefusedAndLeftAsItWas) {
  // A file copied with its write-ahead log while the program ran: the last
  // write lives only in the log, and nothing in a log says which file it
  // belongs to (another's would make a mixture of both), so the file is
  // taken alone or not at all.
  set_marker("only in the log");
  const fs::path copies = dir / "copies";
  fs::create_directories(copies);
  const fs::path copied = copies / "copied.db";
  fs::copy_file(live_path, copied);
  fs::copy_file(with_suffix(live_path, "-wal"), with_suffix(copied, "-wal"));
  const std::string main_before = file_bytes(copied);
  const std::string log_before = file_bytes(with_suffix(copied, "-wal"));
  set_marker("later");

  test::expect_error<FileRefusedError>(
      [&] { backup.restore(copied); },
      "'" + with_suffix(copied, "-wal").string() +
          "' lies beside the backup, and nothing in it says which database it belongs to. If a "
          "program has the backup open, close it and try again; otherwise move that file away "
          "to restore the backup alone.");
  expect_live_untouched("later");
  EXPECT_EQ(folder_entries(copies), (std::set<std::string>{"copied.db", "copied.db-wal"}));
  EXPECT_EQ(file_bytes(copied), main_before);
  EXPECT_EQ(file_bytes(with_suffix(copied, "-wal")), log_before);
}

TEST_F(BackupTest, RestoringAnOlderBackupUpgradesTheCopyNotTheBackup) {
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(fmt::format("version {}", version));
    const fs::path old = dir / fmt::format("old-v{}.db", version);
    write_legacy_database(old, version);
    run_sql(old, "INSERT INTO accounts (id, name, is_default) VALUES (1, 'Old', 1)");
    run_sql(old,
            fmt::format("INSERT INTO transactions (id, account_id, {}) VALUES (1, 1, ?)",
                        version == 1 ? "amount" : "amount_cents"),
            {version == 1 ? Value(12.5) : Value(1250)});

    const RestoreResult result = backup.restore(old);
    EXPECT_EQ(result, (RestoreResult{old, version, 5, true}));
    EXPECT_TRUE(runtime.is_connected());
    EXPECT_EQ(folder_entries(live_folder), CONNECTED_LIVE_FOLDER);
    EXPECT_EQ(query_int(live(), "PRAGMA user_version"), 5);
    EXPECT_EQ(query_int(live(), "SELECT amount_cents FROM transactions WHERE id = 1"), 1250);
    EXPECT_EQ(query_text(live(), "SELECT name FROM accounts WHERE is_default = 1"), "Old");
    EXPECT_EQ(query_int(live(), "SELECT length(sync_id) FROM transactions WHERE id = 1"), 26);
    EXPECT_EQ(query_int(live(), "SELECT COUNT(*) FROM transaction_sync_events"), 1);

    const SchemaInspection untouched = inspect_database_schema_details(old, 5, 1);
    EXPECT_EQ(untouched.status, "migratable");
    EXPECT_EQ(untouched.user_version, version);
  }
}

TEST_F(BackupTest, RefusedRestoresLeaveTheLiveDatabaseAsItWas) {
  const fs::path current = dir / "current.db";
  backup.create_backup(current);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const Error&)> is_kind;
    std::string message;
  };
  const auto schema_error = [](const Error& e) {
    return dynamic_cast<const DatabaseSchemaError*>(&e) != nullptr;
  };
  const std::string not_valid = "The selected backup is not a valid KELVO backup for this version.";
  const std::string unsupported =
      "The selected backup uses unsupported schema version {} and cannot be restored in place. "
      "Pre-0.0.1a2 backups remain unsupported.";
  const Case cases[] = {
      {"missing", [](const fs::path&) {},
       [](const Error& e) { return dynamic_cast<const FileNotFoundError*>(&e) != nullptr; },
       "Backup file not found: {path}"},
      {"text file", [](const fs::path& p) { std::ofstream(p) << "not a database at all\n"; },
       schema_error, not_valid + " file is not a database"},
      {"zero bytes", [](const fs::path& p) { std::ofstream(p).close(); }, schema_error,
       not_valid + " The file is empty."},
      {"SQLite file without tables",
       [](const fs::path& p) {
         Connection(p, Connection::Mode::ReadWriteCreate).exec_script("PRAGMA user_version = 5");
       },
       schema_error, not_valid},
      {"foreign tables",
       [](const fs::path& p) {
         Connection(p, Connection::Mode::ReadWriteCreate)
             .exec_script("CREATE TABLE notes (id INTEGER)");
       },
       schema_error, not_valid + " The file does not contain recognizable KELVO tables."},
      {"version 5 with a table missing",
       [&](const fs::path& p) {
         fs::copy_file(current, p);
         run_sql(p, "DROP TABLE transaction_tombstones");
       },
       schema_error, not_valid + " Missing required KELVO tables: transaction_tombstones."},
      {"version 6",
       [](const fs::path& p) {
         Connection(p, Connection::Mode::ReadWriteCreate)
             .exec_script("CREATE TABLE accounts (id INTEGER); PRAGMA user_version = 6;");
       },
       schema_error,
       "The selected backup was written by a newer version of KELVO (schema version 6); this "
       "version reads schema versions 1 to 5."},
      {"version 0 without the first layout",
       [](const fs::path& p) {
         Connection(p, Connection::Mode::ReadWriteCreate)
             .exec_script("CREATE TABLE accounts (id INTEGER, balance_cents INTEGER)");
       },
       schema_error, fmt::format(fmt::runtime(unsupported), 0)},
      {"version 3 missing a table no step adds",
       [](const fs::path& p) {
         write_legacy_database(p, 3);
         run_sql(p, "DROP TABLE buckets");
       },
       schema_error,
       not_valid + " The file is marked as schema version 3 but lacks what a KELVO file of that "
                   "version holds: buckets."},
      {"version 3 whose upgrade fails",
       [](const fs::path& p) {
         write_legacy_database(p, 3);
         // A table the upgrade would make, there already without its columns.
         run_sql(p, "CREATE TABLE reconciliation_groups (id TEXT PRIMARY KEY)");
       },
       schema_error, not_valid + " no such column: account_id"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path source = dir / fmt::format("candidate-{}.db", n++);
    k.make(source);
    const auto e = test::expect_error<Error>(
        [&] { backup.restore(source); },
        fmt::format(fmt::runtime(k.message), fmt::arg("path", source.string())));
    if (e) {
      EXPECT_TRUE(k.is_kind(*e));
    }
    expect_live_untouched();
    EXPECT_NO_THROW(set_marker("live data"));
  }
}

// When the swap itself fails, the old file is opened again with its data.
TEST_F(BackupTest, AFailedReplaceReconnectsTheLiveFile) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  set_marker("newer than the backup");
  int calls = 0;
  BackupRepository failing(runtime, [&](const fs::path& from, const fs::path& to) {
    ++calls;
    EXPECT_EQ(to, live_path);
    EXPECT_TRUE(from.filename().string().starts_with("kelvo.restore-")) << from;
    EXPECT_EQ(from.extension(), ".db");
    EXPECT_EQ(from.parent_path(), live_folder);
    throw FileError("the disk refused the rename");
  });
  test::expect_error<FileError>([&] { failing.restore(saved); }, "the disk refused the rename");
  EXPECT_EQ(calls, 1);
  expect_live_untouched("newer than the backup");

  // Nothing is stuck: the next restore goes through.
  EXPECT_EQ(backup.restore(saved).migration_applied, false);
  expect_live_untouched("live data");
}

// ------------------------------------------------------------ restores cut short

ino_t inode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A program killed during a restore leaves its prepared copy (and whatever
// it had moved aside) in the data folder, each carrying the restore's claim;
// the next start clears it, but not a copy whose restore still runs, nor
// files that only look alike: the person's files under a restore's names,
// or links there, which carry no claim. Before, a start removed those too.
TEST_F(BackupTest, AStartClearsWhatRestoresCutShortLeftBehind) {
  runtime.close();
  const fs::path held = live_folder / "kelvo.restore-held0001.db";
  std::optional<FileLock> lock = FileLock::create_new(held);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(core::claim_file(held));
  write_file(with_suffix(held, "-journal"), "journal of a running restore");
  // What restores cut short left, claimed (the companions SQLite made
  // beside a claimed copy carry no claim of their own).
  for (const char* name :
       {"kelvo.restore-abc12345.db", "kelvo.restore-abc12345.db-journal",
        "kelvo.restore-abc12345.db-wal", "kelvo.restore-abc12345.db-shm",
        // cut short after its copy had replaced the live file
        "kelvo.restore-gone0001.db.old-wal", "kelvo.restore-gone0001.db.old-shm"}) {
    write_file(live_folder / name, "left behind");
    if (!std::string_view(name).ends_with("db-journal") &&
        !std::string_view(name).ends_with("db-wal") &&
        !std::string_view(name).ends_with("db-shm")) {
      ASSERT_TRUE(core::claim_file(live_folder / name));
    }
  }
  const fs::path elsewhere = dir / "elsewhere.db";
  write_file(elsewhere, "the person's");
  for (const char* name : {// not a restore's
                           "kelvo.restore-notes.txt", "kelvo.restore-Up-Per.db",
                           "other.restore-abc12345.db", "kelvo.restore-abc12345.dbx",
                           // the person's, under a restore's names
                           "kelvo.restore-pers0001.db", "kelvo.restore-pers0001.db-wal",
                           "kelvo.restore-pers0001.db.old", "kelvo.restore-pers0002.db.old",
                           "kelvo.restore-pers0002.db.old-wal"}) {
    write_file(live_folder / name, "left behind");
  }
  // Links under a restore's names, to the person's file.
  fs::create_symlink(elsewhere, live_folder / "kelvo.restore-link0001.db");
  fs::create_symlink(elsewhere, live_folder / "kelvo.restore-link0002.db.old");

  runtime.connect();
  std::set<std::string> expected = CONNECTED_LIVE_FOLDER;
  expected.insert({"kelvo.restore-held0001.db", "kelvo.restore-held0001.db-journal",
                   "kelvo.restore-notes.txt", "kelvo.restore-Up-Per.db",
                   "other.restore-abc12345.db", "kelvo.restore-abc12345.dbx",
                   "kelvo.restore-pers0001.db", "kelvo.restore-pers0001.db-wal",
                   "kelvo.restore-pers0001.db.old", "kelvo.restore-pers0002.db.old",
                   "kelvo.restore-pers0002.db.old-wal", "kelvo.restore-link0001.db",
                   "kelvo.restore-link0002.db.old"});
  EXPECT_EQ(file_bytes(elsewhere), "the person's");
  EXPECT_EQ(folder_entries(live_folder), expected);
  EXPECT_EQ(marker(), "live data");

  // Once its restore has ended, the next start takes it too.
  lock->release();
  runtime.close();
  runtime.connect();
  expected.erase("kelvo.restore-held0001.db");
  expected.erase("kelvo.restore-held0001.db-journal");
  EXPECT_EQ(folder_entries(live_folder), expected);
}

// On a file system that keeps no extended attributes a restore or a backup
// claims nothing, so what a killed one leaves cannot be told from the
// person's files: a start leaves it in place and names each file that takes
// room of its own, with its size, at every start while it is there. Not a
// file a running restore or backup holds, a link, nor the live file's
// second name. Before, nothing was said.
TEST_F(BackupTest, AStartNamesTheUnclaimedCopiesItLeavesInPlace) {
  // Killed before its copy replaced the live file: the copy (a whole
  // backup) and the live file's second name.
  const fs::path before_swap = live_folder / "kelvo.restore-k1lled00.db";
  backup.create_backup(before_swap);
  fs::create_hard_link(live_path, with_suffix(before_swap, ".old"));
  // Killed after it: the copy is the live file now, the replaced file
  // stays under its second name with its log.
  const fs::path after_swap = live_folder / "kelvo.restore-k1lled01.db.old";
  write_file(after_swap, std::string(70000, 'x'));
  write_file(live_folder / "kelvo.restore-k1lled01.db.old-wal", "its log");
  // A backup killed while it wrote into the data folder; another that still
  // writes holds its file.
  const fs::path killed_backup = live_folder / ".copy.db.kelvo-0123abcd.tmp";
  write_file(killed_backup, std::string(5000, 'b'));
  write_file(live_folder / ".copy.db.kelvo-89abcdef.tmp", "being written");
  std::optional<FileLock> writing = FileLock::try_lock(live_folder / ".copy.db.kelvo-89abcdef.tmp");
  ASSERT_TRUE(writing);
  // Held by a restore that still runs, and a link to the person's file.
  const fs::path running = live_folder / "kelvo.restore-running0.db";
  write_file(running, "a restore's copy");
  std::optional<FileLock> lock = FileLock::try_lock(running);
  ASSERT_TRUE(lock);
  write_file(dir / "elsewhere.db", "the person's");
  fs::create_symlink(dir / "elsewhere.db", live_folder / "kelvo.restore-link0001.db");
  std::set<std::string> left = folder_entries(live_folder);
  runtime.close();

  const auto told = [&](const fs::path& file) {
    return CatalogWords{
        "db.file.left_in_place",
        {{"path", file.string()}, {"size", static_cast<std::int64_t>(fs::file_size(file))}}};
  };
  const std::vector<CatalogWords> expected = {told(before_swap), told(after_swap),
                                              told(killed_backup)};
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    runtime.connect();
    EXPECT_EQ(runtime.files_left_beside(), expected);
    EXPECT_EQ(folder_entries(live_folder), left);
    EXPECT_EQ(marker(), "live data");
    runtime.close();
  }
  EXPECT_GT(fs::file_size(before_swap), 4096u);

  // Once the person has removed them, nothing is said.
  fs::remove(before_swap);
  fs::remove(after_swap);
  fs::remove(killed_backup);
  runtime.connect();
  EXPECT_EQ(runtime.files_left_beside(), std::vector<CatalogWords>{});
}

// Killed after the live file's log was moved aside but before the copy
// replaced the file: the file is still the old one, and its log comes back.
TEST_F(BackupTest, AStartGivesTheLiveFileBackTheLogARestoreCutShortMovedAside) {
  set_marker("only in the log");
  const std::string main_bytes = file_bytes(live_path);
  const std::string log_bytes = file_bytes(with_suffix(live_path, "-wal"));
  ASSERT_FALSE(log_bytes.empty());
  const fs::path prepared = live_folder / "kelvo.restore-k1lled00.db";
  backup.create_backup(prepared);
  runtime.close();

  write_file(live_path, main_bytes);
  write_file(with_suffix(prepared, ".old-wal"), log_bytes);
  // As the restore left them: claimed.
  ASSERT_TRUE(core::claim_file(prepared));
  ASSERT_TRUE(core::claim_file(with_suffix(prepared, ".old-wal")));

  runtime.connect();
  EXPECT_EQ(marker(), "only in the log");
  EXPECT_EQ(folder_entries(live_folder), CONNECTED_LIVE_FOLDER);
}

// While the copy replaces the live file, no open of the live path can find
// the old file's companions beside the new one, even when another
// connection keeps them alive; a failed replace gives them back.
TEST_F(BackupTest, TheSwapMovesTheOldCompanionsAsideFirst) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  set_marker("newer than the backup");
  // Another program has the file open, so closing ours leaves the log.
  Connection other(live_path, Connection::Mode::ReadWrite);
  EXPECT_EQ(query_text(other, "SELECT value FROM settings WHERE key = 'marker'"),
            "newer than the backup");

  int calls = 0;
  BackupRepository checking(runtime, [&](const fs::path& from, const fs::path& to) {
    ++calls;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(fs::exists(with_suffix(to, suffix))) << suffix;
    }
    EXPECT_TRUE(fs::exists(with_suffix(from, ".old-wal")));
    fs::rename(from, to);
  });
  checking.restore(saved);
  EXPECT_EQ(calls, 1);
  expect_live_untouched("live data");

  // The same with a replace that fails: the old file keeps its log.
  set_marker("newer again");
  Connection again(live_path, Connection::Mode::ReadWrite);
  EXPECT_EQ(query_text(again, "SELECT value FROM settings WHERE key = 'marker'"), "newer again");
  // The same log file, not a new one, is back beside the file afterwards.
  const ino_t log_before = inode(with_suffix(live_path, "-wal"));
  BackupRepository failing(runtime, [&](const fs::path& from, const fs::path&) {
    EXPECT_TRUE(fs::exists(with_suffix(from, ".old-wal")));
    throw FileError("the disk refused the rename");
  });
  EXPECT_THROW(failing.restore(saved), FileError);
  EXPECT_EQ(inode(with_suffix(live_path, "-wal")), log_before);
  expect_live_untouched("newer again");
  EXPECT_EQ(query_text(again, "SELECT value FROM settings WHERE key = 'marker'"), "newer again");
}

// ------------------------------------------------------------ what a restore keeps whole

// The copy is connected before the swap; should the file swapped in still
// fail its connect, the old file (the same one, not a copy) comes back.
TEST_F(BackupTest, AFailedConnectToTheRestoredFileBringsTheOldFileBack) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  set_marker("newer than the backup");
  const ino_t live_before = inode(live_path);
  BackupRepository spoiling(runtime, [](const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
    write_file(to, "damaged on the way in");
  });
  test::expect_error<DatabaseSchemaError>(
      [&] { spoiling.restore(saved); },
      testing::StartsWith("The selected database file is not a valid"));
  expect_live_untouched("newer than the backup");
  EXPECT_EQ(inode(live_path), live_before);
  EXPECT_EQ(query_text(live(), "PRAGMA integrity_check"), "ok");
}

// A backup restored takes the live file's permissions, not its own: a
// read-only backup (the usual mode of a file kept for safety) makes a copy
// that can be written, as a user other than root too.
TEST_F(BackupTest, ARestoredFileKeepsTheLiveFilesMode) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  constexpr auto LIVE_MODE = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(live_path, LIVE_MODE);
  fs::permissions(saved, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  set_marker("newer than the backup");

  backup.restore(saved);
  expect_live_untouched("live data");
  EXPECT_EQ(fs::status(live_path).permissions(), LIVE_MODE);
  EXPECT_NO_THROW(set_marker("written after the restore"));
}

// A size limit on the process's files stands in for a full disk: every
// write past it fails.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{bytes, before_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(BackupTest, CopiesThatRunOutOfSpaceLeaveNoFileAndSayWhy) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  const fs::path target = dir / "out" / "full.db";
  {
    const FileSizeLimit limit(4096);
    EXPECT_THROW(backup.create_backup(target), DatabaseError);
    const std::string cause = std::error_code(EFBIG, std::generic_category()).message();
    test::expect_error<FileError>([&] { backup.restore(saved); }, testing::EndsWith(": " + cause));
  }
  EXPECT_EQ(folder_entries(dir / "out"), std::set<std::string>{});
  expect_live_untouched();
}

// Another window of the program, in a process of its own, on a file.
class OtherWindow {
 public:
  explicit OtherWindow(const fs::path& database) {
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(from_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    const std::string program = KELVO_OTHER_WINDOW;
    const std::string file = database.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
  }
  ~OtherWindow() { EXPECT_EQ(close(), 0); }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  // The next line it wrote.
  std::string read_line() {
    std::string line;
    char c = 0;
    while (::read(output_, &c, 1) == 1 && c != '\n')
      line.push_back(c);
    return line;
  }
  void write_line(const std::string& line) {
    const std::string bytes = line + "\n";
    EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Ends its input and waits for it to end; its exit status.
  int close() {
    if (pid_ <= 0)
      return 0;
    ::close(input_);
    ::close(output_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
};

// A restore replaces the file: a second window still on the old one would
// go on reading a file nobody writes again. It is refused while another
// window has the file open (read-only, as this one has it open for
// changes, so that its writes are refused), and goes through once that
// window has closed.
TEST_F(BackupTest, ARestoreIsRefusedWhileAnotherWindowHasTheFileOpen) {
  const fs::path saved = dir / "saved.db";
  backup.create_backup(saved);
  {
    OtherWindow other(live_path);
    ASSERT_EQ(other.read_line(), "read-only");
    test::expect_error<DatabaseInUseError>([&] { backup.restore(saved); },
                                           std::string(DATABASE_IN_USE_MESSAGE));
    other.write_line("written by the other window");
    EXPECT_EQ(other.read_line(), "refused " + std::string(DatabaseReadOnlyError().what()));
    expect_live_untouched("live data");
  }
  set_marker("changed after the backup");
  backup.restore(saved);
  expect_live_untouched("live data");
}

// The restore swaps its file in while it still holds the live file's lock
// exclusively: between the close and the connect no other process may open
// the file, so the lock the close hands over must still be held.
TEST_F(BackupTest, TheLockACloseHandsOverIsStillHeld) {
  ASSERT_TRUE(runtime.claim_file());
  FileLock kept = runtime.close_keeping_file_lock();
  EXPECT_TRUE(kept.held());
  runtime.connect(kept);
  expect_live_untouched();
}

}  // namespace
}  // namespace kelvo::db

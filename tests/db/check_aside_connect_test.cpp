// The program's connect, whose check of every page runs beside the caller:
// nothing is written before the check has passed, a file it refuses is
// refused as `connect` refuses it and left as it was, and every file it
// cannot take that way is connected in full at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/records/backup.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
#include "kelvo/db/start_check.hpp"
#include "support/damaged_file.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class CheckAsideConnectTest : public ::testing::Test {
 protected:
  void TearDown() override { DatabaseRuntime::reset_active_database_guard_for_tests(); }

  // A file as the program leaves it, with pages of a table of its own.
  fs::path current_file(const std::string& name) {
    const fs::path path = dir / name;
    {
      DatabaseRuntime runtime(path);
      runtime.connect();
    }
    test::add_filler_pages(path);
    return path;
  }

  TempDir dir;
};

TEST_F(CheckAsideConnectTest, AFileTheCheckRefusesIsRefusedAsConnectRefusesItAndLeftAsItWas) {
  const fs::path folder = dir / "damaged";
  fs::create_directories(folder);
  const fs::path path = current_file("damaged/kelvo.db");
  test::damage_a_filler_page(path);
  const fs::path twin = dir / "twin.db";
  fs::copy_file(path, twin);
  const std::string before = test::file_bytes(path);

  std::string refused_at_connect;
  {
    DatabaseRuntime runtime(twin);
    try {
      runtime.connect();
      FAIL() << "connect took a damaged file";
    } catch (const DatabaseSchemaError& e) {
      refused_at_connect = e.what();
    }
  }
  ASSERT_NE(refused_at_connect.find("(PRAGMA quick_check) found"), std::string::npos)
      << refused_at_connect;
  // In sentences: how many faults and the first, not the check's raw rows.
  EXPECT_EQ(refused_at_connect.find("\\n"), std::string::npos) << refused_at_connect;
  EXPECT_EQ(refused_at_connect.find('\n'), std::string::npos) << refused_at_connect;

  DatabaseRuntime runtime(path);
  runtime.connect_checking_aside();
  ASSERT_TRUE(runtime.check_pending());
  EXPECT_TRUE(runtime.is_connected());
  // The same refusal. How many faults SQLite's check counts on a damaged
  // page can differ between two checks of the same bytes, so the count is
  // left out of the comparison.
  const auto without_count = [](const std::string& text) {
    return std::regex_replace(text, std::regex("found [0-9]+ faults"), "found N faults");
  };
  const auto refused =
      test::expect_error<DatabaseSchemaError>([&] { runtime.finish_connect(); }, testing::_);
  ASSERT_TRUE(refused);
  EXPECT_EQ(without_count(refused->what()), without_count(refused_at_connect));
  EXPECT_FALSE(runtime.is_connected());
  EXPECT_FALSE(runtime.check_pending());
  EXPECT_EQ(test::file_bytes(path), before);
  EXPECT_EQ(test::folder_entries(folder), std::set<std::string>{"kelvo.db"});
  // The guard went with the refusal.
  DatabaseRuntime other(dir / "other.db");
  EXPECT_NO_THROW(other.connect());
}

TEST_F(CheckAsideConnectTest, NothingIsWrittenBeforeTheCheckPassesThenConnectsWritesRun) {
  const fs::path path = current_file("kelvo.db");
  // Something connect's seeds put back.
  test::run_sql(path, "DELETE FROM currencies WHERE code = 'EUR'");
  const std::string before = test::file_bytes(path);

  DatabaseRuntime runtime(path);
  runtime.connect_checking_aside();
  ASSERT_TRUE(runtime.check_pending());
  Connection& reader = runtime.require_connection();
  EXPECT_EQ(test::query_int(reader, "SELECT COUNT(*) FROM currencies WHERE code = 'EUR'"), 0);
  EXPECT_EQ(test::file_bytes(path), before);

  runtime.finish_connect();
  EXPECT_FALSE(runtime.check_pending());
  EXPECT_EQ(test::query_int(runtime.require_connection(),
                            "SELECT COUNT(*) FROM currencies WHERE code = 'EUR'"),
            1);
  // A second finish has nothing to do.
  EXPECT_NO_THROW(runtime.finish_connect());

  // Closed while the check may still run: it is ended, and the next connect
  // starts afresh.
  runtime.close();
  runtime.connect_checking_aside();
  runtime.close();
  EXPECT_FALSE(runtime.check_pending());
  EXPECT_NO_THROW(runtime.connect());
}

// A write-ahead log left beside the file with its index, as an unclean exit
// (a crash, a signal) leaves them: the connect takes the file aside as well,
// its check reads the log's pages, and a file it refuses keeps the file and
// the log as they were.
TEST_F(CheckAsideConnectTest, ALogLeftByAnUncleanExitIsCheckedAsideWithItsPages) {
  // Writes a row that stays in the log: the connection closes without
  // folding the log into the file.
  const auto leave_log = [](const fs::path& path) {
    Connection c(path, Connection::Mode::ReadWrite);
    sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    c.exec_script("DELETE FROM currencies WHERE code = 'EUR'");
  };
  const fs::path path = current_file("logged.db");
  leave_log(path);
  fs::path log = path;
  log += "-wal";
  ASSERT_TRUE(fs::exists(log));
  ASSERT_GT(fs::file_size(log), 0u);
  {
    DatabaseRuntime runtime(path);
    runtime.connect_checking_aside();
    ASSERT_TRUE(runtime.check_pending());
    // What the log holds is what is read.
    EXPECT_EQ(test::query_int(runtime.require_connection(),
                              "SELECT COUNT(*) FROM currencies WHERE code = 'EUR'"),
              0);
    runtime.finish_connect();
    EXPECT_EQ(test::query_int(runtime.require_connection(),
                              "SELECT COUNT(*) FROM currencies WHERE code = 'EUR'"),
              1);
  }

  // A page damaged in the file, a log beside it: refused as connect refuses
  // it, the file and its log as they were.
  const fs::path folder = dir / "damaged";
  fs::create_directories(folder);
  const fs::path damaged = current_file("damaged/kelvo.db");
  test::damage_a_filler_page(damaged);
  leave_log(damaged);
  fs::path damaged_log = damaged;
  damaged_log += "-wal";
  const std::string file_before = test::file_bytes(damaged);
  const std::string log_before = test::file_bytes(damaged_log);
  DatabaseRuntime runtime(damaged);
  runtime.connect_checking_aside();
  ASSERT_TRUE(runtime.check_pending());
  try {
    runtime.finish_connect();
    FAIL() << "the check took a damaged file";
  } catch (const DatabaseSchemaError& e) {
    EXPECT_NE(std::string(e.what()).find("(PRAGMA quick_check) found"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(runtime.is_connected());
  EXPECT_EQ(test::file_bytes(damaged), file_before);
  EXPECT_EQ(test::file_bytes(damaged_log), log_before);
}

TEST_F(CheckAsideConnectTest, FilesItCannotTakeAsideAreConnectedInFullAtOnce) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"empty", [](const fs::path& path) { std::ofstream{path}; }},
      {"rollback journal",
       [](const fs::path& path) {
         {
           DatabaseRuntime runtime(path);
           runtime.connect();
         }
         test::run_sql(path, "PRAGMA journal_mode = DELETE");
       }},
      {"log without its index",
       [](const fs::path& path) {
         {
           DatabaseRuntime runtime(path);
           runtime.connect();
         }
         {
           Connection c(path, Connection::Mode::ReadWrite);
           sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
           c.exec_script("DELETE FROM currencies WHERE code = 'EUR'");
         }
         fs::path index = path;
         index += "-shm";
         fs::remove(index);
       }},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / (std::string(c.name) + ".db");
    c.make(path);
    DatabaseRuntime runtime(path);
    runtime.connect_checking_aside();
    EXPECT_FALSE(runtime.check_pending()) << c.name;
    ASSERT_TRUE(runtime.is_connected()) << c.name;
    EXPECT_EQ(test::query_int(runtime.require_connection(), "PRAGMA user_version"), 5) << c.name;
  }
}

// An older file is upgraded on a thread of the runtime's own, so that the
// start can say so meanwhile; `finish_connect` ends it, with the upgrade's
// refusal or failure as `connect` gives it.
TEST_F(CheckAsideConnectTest, AnOlderFileIsUpgradedBesideTheCallerAndFinishedByFinishConnect) {
  struct Case {
    const char* name;
    const char* extra;
    // Refused with a message holding this text, or connected when empty.
    std::string refusal;
  };
  const Case cases[] = {
      {"a file of the fourth schema", "", ""},
      {"one whose last step fails",
       // Its events' numbering is at the largest row id: the step's new
       // event cannot be numbered.
       "INSERT INTO transactions (id, amount_cents, sync_id) VALUES (1, 5, 'S1'), (2, 7, 'S2');"
       "INSERT INTO transaction_sync_events (event_id, transaction_sync_id, operation, "
       "transaction_version, device_id, created_at) VALUES (9223372036854775807, 'S1', "
       "'create', 1, 'd', '2024-01-01T00:00:00Z');",
       "Database migration failed. A backup was created at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".db");
    test::write_legacy_database(path, 3);
    test::run_sql(path, c.extra);
    DatabaseRuntime runtime(path);
    runtime.connect_checking_aside();
    EXPECT_TRUE(runtime.check_pending());
    EXPECT_TRUE(runtime.upgrade_pending());
    std::string refused;
    try {
      runtime.finish_connect();
    } catch (const DatabaseSchemaError& e) {
      refused = e.what();
    }
    EXPECT_FALSE(runtime.check_pending());
    if (c.refusal.empty()) {
      EXPECT_EQ(refused, "");
      ASSERT_TRUE(runtime.is_connected());
      EXPECT_EQ(test::query_int(runtime.require_connection(), "PRAGMA user_version"), 5);
      runtime.close();
      continue;
    }
    EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
    EXPECT_FALSE(runtime.is_connected());
    EXPECT_EQ(test::query_int(*std::make_unique<Connection>(path, Connection::Mode::ReadOnly),
                              "PRAGMA user_version"),
              3);
    // The guard went with the refusal.
    DatabaseRuntime other(dir / "other.db");
    EXPECT_NO_THROW(other.connect());
  }
}

// A ledger of `rows` rows, as the program leaves it (closed cleanly).
fs::path ledger_file(const fs::path& path, int rows) {
  {
    DatabaseRuntime runtime(path);
    runtime.connect();
    runtime.atomic([&] {
      runtime.require_connection().exec_script(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(rows) +
          ") INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
          "is_transfer, is_reconciled, date, created_at, sync_version) SELECT (SELECT MIN(id) "
          "FROM accounts), 'expense', 100 + i, 'cash', 0, 0, date('2020-01-01', '+' || (i % 1500) "
          "|| ' days'), '2024-01-01 00:00:00', 1 FROM n");
    });
  }
  return path;
}

// The rows the date index gives, against the rows the table holds.
std::pair<std::int64_t, std::int64_t> rows_by_index_and_table(Connection& c) {
  return {test::query_int(c,
                          "SELECT COUNT(*) FROM transactions INDEXED BY idx_transactions_date "
                          "WHERE date > ''"),
          test::query_int(c, "SELECT COUNT(*) FROM transactions NOT INDEXED")};
}

// A file whose index lacks a row of its table passes SQLite's check of every
// page. Wherever the file may not be as the program's clean close left it
// (written in place by another tool since, copied to its path, a log left
// beside it by an unclean exit), the start compares the indexes with their
// tables, rebuilds the ones that disagree from the whole tables and says so;
// every route of a connect does the same.
TEST_F(CheckAsideConnectTest, AnIndexThatLacksARowOfItsTableIsRebuiltAndTheStartSaysSo) {
  constexpr int ROWS = 50'000;
  const fs::path pristine = ledger_file(dir / "pristine.db", ROWS);
  struct Case {
    const char* name;
    bool copied;
    bool log;
    bool aside;
  };
  const Case cases[] = {
      {"written in place by another tool", false, false, true},
      {"copied to the path from elsewhere", true, false, true},
      {"with a log left by an unclean exit", false, true, true},
      {"by a connect that is not the start's", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".db");
    if (c.copied) {
      const fs::path elsewhere = dir / "elsewhere.db";
      fs::copy_file(pristine, elsewhere, fs::copy_options::overwrite_existing);
      test::add_row_the_date_index_lacks(elsewhere);
      fs::copy_file(elsewhere, path);
    } else {
      fs::copy_file(pristine, path);
      {
        // Closed cleanly at this path first.
        DatabaseRuntime runtime(path);
        runtime.connect();
      }
      test::add_row_the_date_index_lacks(path, c.log);
    }
    DatabaseRuntime runtime(path);
    if (c.aside) {
      runtime.connect_checking_aside();
      ASSERT_TRUE(runtime.check_pending());
      ASSERT_NO_THROW(runtime.finish_connect());
    } else {
      ASSERT_NO_THROW(runtime.connect());
    }
    const std::vector<CatalogWords> notices = runtime.take_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].key, "db.startup.indexes_rebuilt");
    EXPECT_NE(english(notices[0]).find("idx_transactions_date"), std::string::npos)
        << english(notices[0]);
    EXPECT_NE(english(notices[0]).find("nothing was lost"), std::string::npos);
    EXPECT_TRUE(runtime.take_start_notices().empty());
    Connection& connection = runtime.require_connection();
    EXPECT_EQ(rows_by_index_and_table(connection),
              std::make_pair(std::int64_t{ROWS + 1}, std::int64_t{ROWS + 1}));
    EXPECT_EQ(test::query_text(connection, "PRAGMA integrity_check"), "ok");
  }
}

// A clean close is recorded so that the next start need not compare the
// indexes with their tables; anything that changes the file since, or a
// copy of it elsewhere, does not carry it.
TEST_F(CheckAsideConnectTest, OnlyTheFileAsTheCleanCloseLeftItAtItsPathCountsAsClosedCleanly) {
  const fs::path path = dir / "kelvo.db";
  const auto closed_cleanly = [](const fs::path& file) {
    Connection c(file, Connection::Mode::ReadOnly);
    return closed_cleanly_here(c, file);
  };
  {
    DatabaseRuntime runtime(path);
    runtime.connect();
    EXPECT_FALSE(closed_cleanly(path)) << "an open file counts as closed";
  }
  EXPECT_TRUE(closed_cleanly(path));
  const fs::path copy = dir / "copy.db";
  fs::copy_file(path, copy);
  EXPECT_FALSE(closed_cleanly(copy));
  test::run_sql(path, "UPDATE currencies SET name = name || ' '");
  EXPECT_FALSE(closed_cleanly(path));
  {
    DatabaseRuntime runtime(path);
    runtime.connect();
  }
  EXPECT_TRUE(closed_cleanly(path));
  {
    // The start's connect, its check aside: open, then closed cleanly.
    DatabaseRuntime runtime(path);
    runtime.connect_checking_aside();
    runtime.finish_connect();
    EXPECT_FALSE(closed_cleanly(path));
  }
  EXPECT_TRUE(closed_cleanly(path));
}

// A log beside the file that another copy of the book wrote (the same book
// copied elsewhere, edited there, its log copied back beside the file) is
// valid to SQLite, which would play its pages into the file: every route of
// a connect refuses it, naming it, and leaves the file and the log as they
// were.
TEST_F(CheckAsideConnectTest, ALogAnotherCopyOfTheBookWroteIsRefusedAndLeftAsItWas) {
  const fs::path pristine = ledger_file(dir / "pristine.db", 200);
  struct Case {
    const char* name;
    bool with_index;
    bool aside;
  };
  const Case cases[] = {
      {"the log alone", false, true},
      {"the log and its index", true, true},
      {"by a connect that is not the start's", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directories(folder / "book");
    fs::create_directories(folder / "copy");
    const fs::path book = folder / "book" / "kelvo.db";
    const fs::path copy = folder / "copy" / "kelvo.db";
    fs::copy_file(pristine, book);
    {
      DatabaseRuntime runtime(book);
      runtime.connect();
    }
    fs::copy_file(book, copy);
    {
      // The copy opened by the program elsewhere and edited there, its log
      // left as an exit without a clean close leaves it (a reader from
      // before the edit keeps it from being folded into the copy).
      Connection reader(copy, Connection::Mode::ReadWrite);
      sqlite3_db_config(reader.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      DatabaseRuntime runtime(copy);
      runtime.connect();
      reader.exec_script("BEGIN; SELECT COUNT(*) FROM accounts;");
      runtime.atomic([&] {
        runtime.require_connection().exec_script(
            "UPDATE transactions SET amount_cents = 1 WHERE id <= 50");
      });
      runtime.close();
      reader.exec_script("COMMIT");
    }
    for (const char* suffix : {"-wal", "-shm"}) {
      if (std::string(suffix) == "-shm" && !c.with_index)
        continue;
      fs::copy_file(fs::path(copy.string() + suffix), fs::path(book.string() + suffix));
    }
    const fs::path log = book.string() + "-wal";
    const std::string file_before = test::file_bytes(book);
    const std::string log_before = test::file_bytes(log);

    DatabaseRuntime runtime(book);
    const auto refused = test::expect_error<FileRefusedError>(
        [&] { c.aside ? runtime.connect_checking_aside() : runtime.connect(); }, testing::_);
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->words().empty());
    EXPECT_EQ(refused->words().front().key, "db.startup.foreign_log");
    EXPECT_NE(std::string(refused->what()).find(log.string()), std::string::npos)
        << refused->what();
    EXPECT_FALSE(runtime.is_connected());
    EXPECT_EQ(test::file_bytes(book), file_before);
    EXPECT_EQ(test::file_bytes(log), log_before);
  }
}

}  // namespace
}  // namespace kelvo::db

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
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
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

}  // namespace
}  // namespace kelvo::db

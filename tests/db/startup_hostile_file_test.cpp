// The database a start opens may come from outside too (a file copied in,
// `--db` given another program's file): nothing written inside it may run,
// what the start inspects must be what it then opens, and a file it refuses
// is left byte for byte as it was, with nothing beside it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/own_files.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/failing_reads.hpp"
#include "support/file_size_cap.hpp"
#include "support/temp_dir.hpp"
#include "support/test_values.hpp"
#include "support/time_bound.hpp"

namespace kelvo::db {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::folder_entries;
using test::run_sql;
using test::TempDir;

fs::path beside(fs::path path, const std::string& suffix) {
  path += suffix;
  return path;
}

// Every entry of the folder with its bytes (what is not a regular file, by
// its kind: reading a pipe would wait for a writer).
std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& name : folder_entries(folder)) {
    const fs::file_status status = fs::symlink_status(folder / name);
    out[name] = status.type() == fs::file_type::regular
                    ? file_bytes(folder / name)
                    : fmt::format("(kind {})", static_cast<int>(status.type()));
  }
  return out;
}

// The pre-migration copies in the folder.
std::set<std::string> pre_migration_copies(const fs::path& folder) {
  std::set<std::string> out;
  for (const std::string& name : folder_entries(folder)) {
    if (name.find(".pre-v") != std::string::npos)
      out.insert(name);
  }
  return out;
}

// A socket bound at `path`, as a program serving on it leaves it.
void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  ASSERT_EQ(bound, 0) << std::strerror(errno);
}

// Whether the file alone, without what lies beside it, holds the trigger.
bool file_alone_holds_trigger(const fs::path& path, const std::string& name) {
  Connection alone(path, Connection::Mode::Immutable);
  return alone.scalar("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?", {name})
      .has_value();
}

constexpr const char* ADD_TO_BALANCES =
    "CREATE TRIGGER add_to_balances AFTER INSERT ON transactions BEGIN UPDATE accounts SET "
    "balance_cents = balance_cents + 777700; END";

// A case's file: the program's own, with `sql` run on it.
std::function<void(const fs::path&, const fs::path&)> pristine_with(std::string sql) {
  return [sql = std::move(sql)](const fs::path& pristine, const fs::path& p) {
    fs::copy_file(pristine, p);
    run_sql(p, sql);
  };
}

class StartupHostileFileTest : public ::testing::Test {
 protected:
  StartupHostileFileTest() {
    DatabaseRuntime runtime(current);
    runtime.connect();
    Connection& c = runtime.require_connection();
    c.exec_script(
        "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, "
        "created_at, sync_version) VALUES ('Bank', 100000, 'bank', 'USD', 0, "
        "'2024-05-01 10:00:00', 1)");
  }
  void TearDown() override { DatabaseRuntime::reset_active_database_guard_for_tests(); }

  TempDir dir;
  // A file as the program leaves it: closed, in write-ahead-log mode.
  fs::path current = dir / "current.db";
};

TEST_F(StartupHostileFileTest, WhatAFileHoldsNeverRunsAndARefusedFileStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& pristine, const fs::path& path)> make;
    // Refused with a message holding this text, or connected when empty.
    std::string refusal;
    // Only through the program's own start (the case waits for a lock).
    bool start_only = false;
    // Files may grow to this many bytes at most while the start runs (a
    // full disk), when not zero.
    rlim_t file_size_cap = 0;
  };
  // Holds a file locked as another program would, until the case ends.
  std::optional<Connection> holder;
  const Case cases[] = {
      {"a trigger on the ledger",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         run_sql(p, ADD_TO_BALANCES);
       },
       "holds triggers or views that KELVO did not make: trigger add_to_balances. Nothing in the "
       "file was changed. To use its data, start KELVO with another database file and choose "
       "File > Restore database with this file"},
      {"a view",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         run_sql(p, "CREATE VIEW every_balance AS SELECT SUM(balance_cents) FROM accounts");
       },
       "KELVO did not make: view every_balance."},
      {"a trigger named like the ledger's on another table",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         run_sql(p,
                 "DROP TRIGGER ledger_totals_insert; CREATE TRIGGER ledger_totals_insert AFTER "
                 "INSERT ON schema_version BEGIN DELETE FROM accounts; END");
       },
       "KELVO did not make: trigger ledger_totals_insert."},
      {"an older file with a trigger its upgrade would run",
       [](const fs::path&, const fs::path& p) {
         test::write_legacy_database(p, 4);
         run_sql(p,
                 "CREATE TRIGGER on_accounts AFTER UPDATE ON accounts BEGIN DELETE FROM "
                 "transactions; END");
       },
       "KELVO did not make: trigger on_accounts."},
      {"a trigger that only the journal beside the file still holds",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         run_sql(p, std::string(ADD_TO_BALANCES) + "; PRAGMA journal_mode = DELETE");
         // The journal of a write that dropped it, as a crash leaves it:
         // the next open for writing plays it back.
         const fs::path saved = beside(p, ".saved");
         {
           Connection writer(p, Connection::Mode::ReadWrite);
           writer.exec_script(
               "PRAGMA synchronous = OFF; BEGIN IMMEDIATE; DROP TRIGGER add_to_balances");
           fs::copy_file(beside(p, "-journal"), saved);
           writer.exec_script("COMMIT");
         }
         fs::rename(saved, beside(p, "-journal"));
         ASSERT_FALSE(file_alone_holds_trigger(p, "add_to_balances"));
       },
       "KELVO did not make: trigger add_to_balances."},
      {"a trigger that only the log beside the file holds, without its index",
       [](const fs::path& pristine, const fs::path& p) {
         const fs::path work = beside(p.parent_path(), "-work.db");
         fs::copy_file(pristine, work);
         Connection writer(work, Connection::Mode::ReadWrite);
         writer.exec_script("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
         writer.exec_script(ADD_TO_BALANCES);
         fs::copy_file(work, p);
         fs::copy_file(beside(work, "-wal"), beside(p, "-wal"));
         ASSERT_FALSE(file_alone_holds_trigger(p, "add_to_balances"));
       },
       "KELVO did not make: trigger add_to_balances."},
      // Values the program cannot read refuse the file before the window,
      // naming the table, the row and the value; the file stays as it was.
      {"an account type no version writes",
       pristine_with("UPDATE accounts SET account_type = 'credit_card' WHERE name = 'Bank'"),
       "The database file holds a value KELVO cannot read, so it was not opened; nothing in it "
       "was changed. In its table accounts, the row with id 2 holds 'credit_card' in "
       "account_type, which breaks a rule of the ledger: an account's type is bank, cash or "
       "credit."},
      {"an older file with an account type no version writes",
       [](const fs::path&, const fs::path& p) {
         test::write_legacy_database(p, 4);
         run_sql(p,
                 "INSERT INTO accounts (name, balance_cents, account_type, is_default) VALUES "
                 "('Card', 0, 'credit_card', 0)");
       },
       "holds 'credit_card' in account_type"},
      {"a type in capitals",
       pristine_with("INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                     "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (2, "
                     "'INCOME', 500, 'cash', 0, 0, '2024-05-02', '2024-05-02 10:00:00', 1)"),
       "In its table transactions, the row with id 1 holds 'INCOME' in type"},
      {"a date the calendar does not have",
       pristine_with("INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                     "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (2, "
                     "'income', 500, 'cash', 0, 0, '2026-02-30', '2024-05-02 10:00:00', 1)"),
       "holds '2026-02-30' in date"},
      {"a year before the calendar's first",
       pristine_with("INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                     "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (2, "
                     "'income', 500, 'cash', 0, 0, '0000-03-01', '2024-05-02 10:00:00', 1)"),
       "holds '0000-03-01' in date"},
      // Currencies are the program's own codes, written in capitals; money
      // columns lie within the amount bound of a write.
      {"an account in a currency the program does not know",
       pristine_with("UPDATE accounts SET currency = 'XYZ' WHERE name = 'Bank'"),
       "In its table accounts, the row with id 2 holds 'XYZ' in currency, which breaks a rule "
       "of the ledger: a currency is one of the codes KELVO knows, written in capitals, or "
       "blank."},
      {"an account in a currency written with a sign",
       pristine_with("UPDATE accounts SET currency = 'US$' WHERE name = 'Bank'"),
       "holds 'US$' in currency"},
      {"an account in a currency in small letters",
       pristine_with("UPDATE accounts SET currency = 'usd' WHERE name = 'Bank'"),
       "holds 'usd' in currency"},
      {"a kept currency with a control character",
       pristine_with("INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                     "is_transfer, is_reconciled, date, created_at, sync_version, currency) "
                     "VALUES (NULL, 'expense', 500, 'cash', 0, 0, '2024-05-02', '2024-05-02 "
                     "10:00:00', 1, 'EUR' || char(9))"),
       "In its table transactions, the row with id 1 holds 'EUR\t' in currency"},
      {"a goal's currency with a line break",
       pristine_with("INSERT INTO savings_goals (id, name, target_amount_cents, "
                     "current_amount_cents, currency, created_at) VALUES (3, 'G', 100, 0, 'EUR' "
                     "|| char(10), '2026-01-01 00:00:00')"),
       "In its table savings_goals, the row with id 3 holds 'EUR\n' in currency"},
      {"a budget cell near the integer limit",
       pristine_with("INSERT INTO budget_master (id, code, year, is_default_year, currency, "
                     "created_at) VALUES (5, 'B', 2026, 0, 'USD', '2026-01-01 00:00:00');"
                     "INSERT INTO budget_detail (id, budget_id, category_id, year, month, "
                     "amount_cents) VALUES (8, 5, 1, 2026, 1, 9223372036854775807)"),
       "In its table budget_detail, the row with id 8 holds 9223372036854775807 in "
       "amount_cents, which breaks a rule of the ledger: an amount lies within "
       "10,000,000,000.00 either way."},
      {"a goal's target near the integer limit",
       pristine_with("INSERT INTO savings_goals (id, name, target_amount_cents, "
                     "current_amount_cents, currency, created_at) VALUES (3, 'G', "
                     "9223372036854775807, 0, 'USD', '2026-01-01 00:00:00')"),
       "holds 9223372036854775807 in target_amount_cents"},
      {"a goal's saved amount past the bound",
       pristine_with("INSERT INTO savings_goals (id, name, target_amount_cents, "
                     "current_amount_cents, currency, created_at) VALUES (3, 'G', 100, "
                     "1000000000001, 'USD', '2026-01-01 00:00:00')"),
       "holds 1000000000001 in current_amount_cents"},
      // A ledger row of another type subtracts and counts in no total: it
      // is read, and its book opens.
      {"a row of a type other than income or expense",
       pristine_with("INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                     "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (2, "
                     "'refund', 500, 'cash', 0, 0, '2024-05-02', '2024-05-02 10:00:00', 1);"
                     "UPDATE accounts SET balance_cents = balance_cents - 500 WHERE id = 2"),
       ""},
      {"a file another program holds locked",
       [&](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         holder.emplace(p, Connection::Mode::ReadWrite);
         holder->exec_script("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
       },
       "The database file is in use by another program, which keeps it locked. Close that "
       "program, then try again.",
       true},
      // Tables defined otherwise than the program's would fail or change
      // every later save.
      {"a CHECK clause the program does not make",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         run_sql(p,
                 "DROP TABLE sync_devices; CREATE TABLE sync_devices (device_id VARCHAR(255) NOT "
                 "NULL PRIMARY KEY, device_name VARCHAR(255) NOT NULL, platform VARCHAR(255) NOT "
                 "NULL, app_id VARCHAR(255) NOT NULL, created_at DATETIME NOT NULL, last_seen_at "
                 "DATETIME NOT NULL, last_acked_event_id INTEGER NOT NULL, CHECK "
                 "(length(device_name) > 100))");
       },
       "Its tables are not defined as KELVO defines them, and KELVO's saves would fail or act "
       "otherwise on them. Its table sync_devices has a clause KELVO does not make: CHECK. "
       "Nothing in the file was changed. To use its data, start KELVO with another database "
       "file and choose File > Restore database with this file"},
      {"an older file whose account names replace an account of the same name",
       [](const fs::path&, const fs::path& p) {
         test::write_legacy_database(p, 4);
         run_sql(p,
                 "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'name "
                 "VARCHAR(255) NOT NULL UNIQUE', 'name VARCHAR(255) NOT NULL UNIQUE ON CONFLICT "
                 "REPLACE') WHERE name = 'accounts'");
       },
       "Its table accounts has a clause KELVO does not make: ON CONFLICT."},
      // Indexes the program does not make would refuse saves (a unique one),
      // answer its searches otherwise (a collation, a condition, an
      // expression) or keep its own from being made (its name, on other
      // columns). Those that the program made, in any version, are taken.
      {"an index of the file's own",
       pristine_with("CREATE INDEX spy_on_descriptions ON transactions (description)"),
       "Its table transactions has an index KELVO does not make: spy_on_descriptions. Nothing "
       "in the file was changed. To use its data, start KELVO with another database file and "
       "choose File > Restore database with this file"},
      {"a unique index that refuses saves",
       pristine_with("CREATE UNIQUE INDEX one_per_amount ON transactions (amount_cents)"),
       "Its table transactions has an index KELVO does not make: one_per_amount."},
      {"an index with a collation",
       pristine_with("CREATE UNIQUE INDEX names_folded ON accounts (name COLLATE NOCASE)"),
       "Its table accounts has an index KELVO does not make: names_folded."},
      {"a partial index",
       pristine_with("CREATE UNIQUE INDEX one_default_per_currency ON accounts (currency) WHERE "
                     "is_default = 0"),
       "Its table accounts has an index KELVO does not make: one_default_per_currency."},
      {"an expression index", pristine_with("CREATE INDEX by_length ON tags (length(name))"),
       "Its table tags has an index KELVO does not make: by_length."},
      {"one of the program's index names on other columns",
       pristine_with("DROP INDEX uq_accounts_single_default; CREATE UNIQUE INDEX "
                     "uq_accounts_single_default ON accounts (currency) WHERE is_default = 1"),
       "Its table accounts has an index named uq_accounts_single_default as one of KELVO's, but "
       "defined otherwise."},
      {"an upgrade's index name on other columns, in an older file",
       [](const fs::path&, const fs::path& p) {
         test::write_legacy_database(p, 4);
         run_sql(p,
                 "DROP INDEX idx_transactions_sync_id; CREATE UNIQUE INDEX "
                 "idx_transactions_sync_id ON transactions (date)");
       },
       "Its table transactions has an index named idx_transactions_sync_id as one of KELVO's, "
       "but defined otherwise."},
      {"an earlier build's twin index and one of the program's under a name of its own",
       pristine_with("CREATE INDEX transactions_account_id ON transactions (account_id); CREATE "
                     "UNIQUE INDEX account_names ON accounts (name)"),
       ""},
      // A new file on a full disk: nothing is left where there was nothing.
      {"a new file on a full disk", [](const fs::path&, const fs::path&) {}, "disk", false, 1},
      // An older file that earlier starts failed on left their copies: one
      // start that succeeds leaves none.
      {"an older file with the copies earlier starts left",
       [](const fs::path&, const fs::path& p) {
         test::write_legacy_database(p, 4);
         run_sql(p,
                 "INSERT INTO accounts (id, name, balance_cents, is_default) VALUES (1, 'Bank', 0, "
                 "1)");
         for (const char* stamp : {"20240101-101010", "20240102-111111"}) {
           const fs::path copy =
               beside(p.parent_path() / "kelvo", fmt::format(".pre-v4-migration-{}.db", stamp));
           fs::copy_file(p, copy);
           // As the start that made it left it.
           ASSERT_TRUE(core::claim_file(copy));
         }
       },
       ""},
      {"the ledger's triggers with an earlier build's text",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         run_sql(p,
                 "DROP TRIGGER ledger_totals_insert; CREATE TRIGGER ledger_totals_insert AFTER "
                 "INSERT ON transactions BEGIN UPDATE accounts SET balance_cents = 0; END");
       },
       ""},
      // What is not a regular file is refused before anything opens it (a
      // pipe would keep the start waiting for ever).
      {"a socket", [](const fs::path&, const fs::path& p) { make_socket(p); },
       "It is not a regular file (a socket)."},
      {"a folder", [](const fs::path&, const fs::path& p) { fs::create_directory(p); },
       "It is not a regular file (a folder)."},
      {"a link to a device",
       [](const fs::path&, const fs::path& p) { fs::create_symlink("/dev/null", p); },
       "It is not a regular file (a device)."},
      {"a named pipe",
       [](const fs::path&, const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "It is not a regular file (a named pipe). Start KELVO with --db naming a database file."},
      // What lies beside the file under the names of its log, its index and
      // its journal is refused the same way, named with its kind (before,
      // SQLite's "unable to open database file", or the log or journal of
      // another file read through the link).
      {"its log a link to another file's log",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         const fs::path elsewhere = p.parent_path() / "elsewhere.db-wal";
         std::ofstream(elsewhere) << "not this file's log";
         fs::create_symlink(elsewhere, beside(p, "-wal"));
       },
       "kelvo.db-wal' is not a regular file (a symbolic link). KELVO keeps the database's log, "
       "its index and its journal beside it under such names, and each must be a plain file. "
       "Nothing in the database file was changed."},
      {"its index a link",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         fs::create_symlink("/dev/null", beside(p, "-shm"));
       },
       "kelvo.db-shm' is not a regular file (a symbolic link)."},
      {"its index a link to nothing",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         fs::create_symlink(beside(p, "-gone"), beside(p, "-shm"));
       },
       "kelvo.db-shm' is not a regular file (a symbolic link)."},
      {"its log a named pipe",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         ASSERT_EQ(mkfifo(beside(p, "-wal").c_str(), 0600), 0);
       },
       "kelvo.db-wal' is not a regular file (a named pipe)."},
      {"its index a folder",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         fs::create_directory(beside(p, "-shm"));
       },
       "kelvo.db-shm' is not a regular file (a folder)."},
      {"its journal a link",
       [](const fs::path& pristine, const fs::path& p) {
         fs::copy_file(pristine, p);
         const fs::path elsewhere = p.parent_path() / "elsewhere.db-journal";
         std::ofstream(elsewhere) << "not this file's journal";
         fs::create_symlink(elsewhere, beside(p, "-journal"));
       },
       "kelvo.db-journal' is not a regular file (a symbolic link)."},
      // The file reached through a link keeps its companions beside itself.
      {"a link to a file whose log is a link",
       [](const fs::path& pristine, const fs::path& p) {
         const fs::path real = p.parent_path() / "real.db";
         fs::copy_file(pristine, real);
         fs::create_symlink("/dev/null", beside(real, "-wal"));
         fs::create_symlink(real, p);
       },
       "/real.db-wal' is not a regular file (a symbolic link)."},
  };
  struct Entry {
    const char* name;
    void (*connect)(DatabaseRuntime&);
  };
  const Entry entries[] = {
      {"the program's start",
       [](DatabaseRuntime& runtime) {
         runtime.connect_checking_aside();
         runtime.finish_connect();
       }},
      {"connect", [](DatabaseRuntime& runtime) { runtime.connect(); }},
  };
  const fs::path pristine = dir / "pristine.db";
  fs::copy_file(current, pristine);
  int n = 0;
  for (const Case& k : cases) {
    for (const Entry& entry : entries) {
      if (k.start_only && std::string(entry.name) != "the program's start")
        continue;
      SCOPED_TRACE(fmt::format("{}, through {}", k.name, entry.name));
      const test::TimeBound bound(60, k.name);
      const fs::path folder = dir / fmt::format("case{}", n++);
      fs::create_directories(folder);
      const fs::path path = folder / "kelvo.db";
      k.make(pristine, path);
      const std::map<std::string, std::string> before = folder_bytes(folder);

      DatabaseRuntime runtime(path);
      std::string refused;
      try {
        std::optional<test::FileSizeCap> cap;
        if (k.file_size_cap != 0)
          cap.emplace(k.file_size_cap);
        entry.connect(runtime);
      } catch (const Error& e) {
        refused = e.what();
      }
      const std::map<std::string, std::string> after = folder_bytes(folder);
      holder.reset();
      if (k.refusal.empty()) {
        EXPECT_EQ(refused, "");
        ASSERT_TRUE(runtime.is_connected());
        // Made again from this build's text before anything was written.
        const std::optional<Value> trigger = runtime.require_connection().scalar(
            "SELECT sql FROM sqlite_master WHERE name = 'ledger_totals_insert'");
        ASSERT_TRUE(trigger && trigger->is_text());
        EXPECT_TRUE(is_ledger_totals_trigger("ledger_totals_insert", trigger->as_text()));
        runtime.close();
        EXPECT_EQ(pre_migration_copies(folder), std::set<std::string>{});
        continue;
      }
      EXPECT_NE(refused.find(k.refusal), std::string::npos) << refused;
      EXPECT_FALSE(runtime.is_connected());
      EXPECT_EQ(after, before);
      // The guard went with the refusal.
      DatabaseRuntime other(dir / fmt::format("other{}.db", n));
      EXPECT_NO_THROW(other.connect());
    }
  }
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Pre-migration copies a start left: one cut short by a kill or a full disk
// while it was written (with its journal), one whole beside a file whose
// upgrade committed before the start was killed. A later start removes
// them, and only them: the person's files and links under such names stay.
// Before, a copy and its journal beside a current file stayed for good, and
// a start removed any regular file of such a name.
TEST_F(StartupHostileFileTest, APreMigrationCopyIsRemovedOnlyWhenAStartMadeIt) {
  const fs::path folder = dir / "copies";
  fs::create_directories(folder);
  const fs::path path = folder / "kelvo.db";
  fs::copy_file(current, path);
  const fs::path elsewhere = dir / "elsewhere.db";
  write_bytes(elsewhere, "the person's");
  const auto copy = [&](int version, const char* stamp) {
    return folder / fmt::format("kelvo.pre-v{}-migration-{}.db", version, stamp);
  };
  // Left by starts: claimed, the journal SQLite made beside one with it.
  for (const fs::path& left : {copy(4, "20240101-101010"), copy(3, "20231231-235959")}) {
    write_bytes(left, "part of a copy");
    ASSERT_TRUE(core::claim_file(left));
  }
  write_bytes(beside(copy(4, "20240101-101010"), "-journal"), "its journal");
  // The person's, under such names.
  const std::set<std::string> theirs = {"kelvo.pre-v4-migration-20240505-050505.db",
                                        "kelvo.pre-v4-migration-20240505-050505.db-journal",
                                        "kelvo.pre-v2-migration-20240606-060606.db"};
  for (const std::string& name : theirs)
    write_bytes(folder / name, "the person's");
  fs::create_symlink(elsewhere, copy(4, "20240707-070707"));

  DatabaseRuntime runtime(path);
  runtime.connect();
  runtime.close();
  std::set<std::string> expected = theirs;
  expected.insert("kelvo.pre-v4-migration-20240707-070707.db");
  EXPECT_EQ(pre_migration_copies(folder), expected);
  for (const std::string& name : theirs) {
    EXPECT_EQ(test::file_bytes(folder / name), "the person's");
  }
  EXPECT_EQ(test::file_bytes(elsewhere), "the person's");
}

// A disk that cannot read the file (EIO) is named as such, with the file:
// at a start (by both ways in, while the inspection or the check of every
// page reads), and in a listing. It is never worded as a damaged file or
// one that is no KELVO database, and shows no raw check output. Before, a
// start said "not a valid KELVO database" with the page check's output and
// a listing "disk I/O error" or "database disk image is malformed".
TEST_F(StartupHostileFileTest, ADiskThatCannotReadTheFileIsNamedAsSuch) {
  const fs::path path = dir / "unreadable.db";
  {
    Database made(path);
    made.connect();
    const std::int64_t bank = made.account.create({.name = "Bank"}).id;
    made.atomic([&] {
      for (int i = 0; i < 3000; ++i) {
        made.transaction.create({.account_id = bank,
                                 .tx_type = "expense",
                                 .amount = "4.20",
                                 .description = fmt::format("row {}", i),
                                 .tx_date = "2024-05-02"});
      }
    });
    made.close();
    DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  const std::string named = "could not read the database file '" + path.string() + "'";
  const auto expect_read_error = [&](const std::string& text) {
    EXPECT_NE(text.find(named), std::string::npos) << text;
    for (const char* wrong : {"not a valid", "malformed", "error code", "disk I/O", "\\n"})
      EXPECT_EQ(text.find(wrong), std::string::npos) << wrong << " in " << text;
  };
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "connect checking aside" : "connect");
    const test::FailingReads disk(path, 8 * 4096);
    Database db(path);
    try {
      if (aside) {
        db.connect_checking_aside();
        db.finish_connect();
      } else {
        db.connect();
      }
      ADD_FAILURE() << "a file the disk cannot read was opened";
    } catch (const std::exception& e) {
      expect_read_error(e.what());
    }
    db.close();
    DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  // Read while listing: the error names the file, in the catalog's words.
  {
    test::FailingReads disk(path, 8 * 4096);
    disk.set_failing(false);
    Database db(path);
    db.connect();
    disk.set_failing(true);
    try {
      db.transaction.list({.limit = 5000});
      ADD_FAILURE() << "a listing the disk could not read was shown";
    } catch (const DatabaseDiskError& e) {
      expect_read_error(e.what());
      ASSERT_EQ(e.words().size(), 1u);
      EXPECT_EQ(e.words()[0].key, "db.file.read_error");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "worded otherwise: " << e.what();
    }
    disk.set_failing(false);
    db.close();
    DatabaseRuntime::reset_active_database_guard_for_tests();
  }
}

// Writes `from`'s bytes over `path` in place, as `cp` onto an existing file
// does: the file keeps its inode.
void write_over_in_place(const fs::path& path, const fs::path& from) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    const std::string bytes = file_bytes(from);
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
}

// The database file deleted, moved away or replaced at its path while the
// program has it open: the connection would go on writing into the file it
// opened, out of the person's reach, and report every save stored. Every
// write is refused naming the file instead, what the path names now is left
// byte for byte as it is, and the next start opens it whole.
TEST_F(StartupHostileFileTest, AFileChangedUnderTheRunningProgramRefusesEveryWrite) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& live, const fs::path& other)> change;
    // Transactions the next start finds at the path; nothing when there is
    // no file there.
    std::optional<std::int64_t> found_next;
    // Writes go on after a copy of the file alone is taken, until the log
    // has been folded into the file since ("<live>.running").
    bool writes_after_copy = false;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& live, const fs::path&) { fs::remove(live); }, std::nullopt},
      {"moved away",
       [](const fs::path& live, const fs::path&) { fs::rename(live, beside(live, ".moved")); },
       std::nullopt},
      // With the log of the file it replaced beside it, which must not be
      // played into it.
      {"another database moved over it",
       [](const fs::path& live, const fs::path& other) { fs::rename(other, live); }, 2},
      // Copied over in place: the same inode, its bytes truncated and
      // written through while the program has it open, with the program's
      // log still beside it.
      {"another database copied over it in place",
       [](const fs::path& live, const fs::path& other) { write_over_in_place(live, other); }, 2},
      {"a copy of itself from before the start copied over it in place",
       [this](const fs::path& live, const fs::path&) { write_over_in_place(live, current); }, 0},
      {"its backup taken while the program runs copied over it in place",
       [](const fs::path& live, const fs::path&) {
         write_over_in_place(live, beside(live, ".backup"));
       },
       1},
      // The file itself copied while the program wrote (`cp` of the file
      // alone), then put back once later writes were folded into it: the
      // log beside it holds pages the copy never had.
      {"a copy of itself taken while the program runs put back after later writes",
       [](const fs::path& live, const fs::path&) {
         write_over_in_place(live, beside(live, ".running"));
       },
       0, true},
  };
  const auto add = [](Database& db, const char* description) {
    db.transaction.create({.account_id = db.account.find_by_name("Bank")->id,
                           .tx_type = "expense",
                           .amount = "4.20",
                           .description = std::string(description),
                           .tx_date = "2024-05-02"});
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const test::TimeBound bound(60, k.name);
    const fs::path live = dir / fmt::format("live{}.db", n);
    const fs::path other = dir / fmt::format("other{}.db", n++);
    fs::copy_file(current, live);
    {
      Database made(other);
      made.connect();
      made.account.create({.name = "Bank"});
      add(made, "one");
      add(made, "two");
      made.close();
    }
    Database db(live);
    db.connect();
    add(db, "stored before");
    db.backup.create(beside(live, ".backup"));
    // A copy of the file alone, then writes until the log has been folded
    // into the file since.
    if (k.writes_after_copy) {
      fs::copy_file(live, beside(live, ".running"));
      const std::string copied = test::file_bytes(beside(live, ".running"));
      for (int i = 0; i < 20000 && test::file_bytes(live) == copied; ++i)
        add(db, "stored after the copy");
      ASSERT_NE(test::file_bytes(live), copied) << "the log was never folded into the file";
    }
    k.change(live, other);
    const std::string before = test::file_bytes(live);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        add(db, "never stored");
        ADD_FAILURE() << "a write went into a file the path no longer names";
      } catch (const DatabaseFileChangedError& e) {
        ASSERT_EQ(e.words().size(), 1u);
        EXPECT_EQ(e.words()[0].key, "db.file.replaced");
        EXPECT_NE(std::string(e.what()).find("'" + live.string() + "'"), std::string::npos)
            << e.what();
      }
      EXPECT_TRUE(test::file_bytes(live) == before) << "the file at the path changed";
    }
    db.close();
    DatabaseRuntime::reset_active_database_guard_for_tests();
    if (k.found_next) {
      // The close folded nothing into it, and left no log with pages
      // beside it.
      EXPECT_TRUE(test::file_bytes(live) == before) << "the close changed the file at the path";
      const fs::path log = beside(live, "-wal");
      EXPECT_TRUE(!fs::exists(log) || fs::file_size(log) == 0);
    }
    if (!k.found_next) {
      EXPECT_FALSE(fs::exists(live));
      continue;
    }
    // The next start takes the file at the path whole, with its own rows.
    Database next(live);
    next.connect();
    EXPECT_EQ(next.transaction.list({.limit = 10}).size(), static_cast<std::size_t>(*k.found_next));
    add(next, "stored after");
    next.close();
    DatabaseRuntime::reset_active_database_guard_for_tests();
  }
}

// Waits (up to 60 s) until `path` exists.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 6000; ++i) {
    if (fs::exists(path))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

constexpr const char* SECOND_PROCESS_FOLDER = "KELVO_TEST_SECOND_PROCESS_FOLDER";

// The second KELVO process of the test below, run by it in a process of
// its own (skipped when run alone): it opens "live.db" in the folder it is
// given (read-only, as the test's own process has it open for changes),
// says "ready", waits for "go", tries to store a row and says what became
// of it in "result".
TEST(SecondProcessOnTheSamePath, Helper) {
  const char* folder_name = std::getenv(SECOND_PROCESS_FOLDER);
  if (folder_name == nullptr)
    GTEST_SKIP() << "run by AProcessThatFindsTheFileReplacedStopsTheOtherToo";
  const fs::path folder(folder_name);
  Database db(folder / "live.db");
  std::string result = "stored";
  try {
    db.connect();
    result = "opened for changes";
  } catch (const DatabaseHeldError&) {
    db.connect_read_only();
  }
  std::ofstream(folder / "ready") << "ready";
  ASSERT_TRUE(wait_for_file(folder / "go"));
  try {
    if (result == "stored") {
      db.transaction.create({.account_id = db.account.find_by_name("Bank")->id,
                             .tx_type = "expense",
                             .amount = "1.00",
                             .description = std::string("from the second process"),
                             .tx_date = "2024-05-03"});
    }
  } catch (const DatabaseReadOnlyError& e) {
    result = "refused:" + e.words().at(0).key;
  } catch (const std::exception& e) {
    result = std::string("failed:") + e.what();
  }
  std::ofstream(folder / "result.tmp") << result;
  fs::rename(folder / "result.tmp", folder / "result");
  db.close();
}

// Two KELVO processes on one path, and a copy of the file taken while they
// run put back after later writes were folded into it: the one that writes
// finds the file replaced; the other, which has the file open read-only
// since the first has it open for changes, stores nothing either. Neither
// stores anything into the copied-in file. Before, the mark was the same
// in the copy, and both went on writing into it.
TEST_F(StartupHostileFileTest, AProcessThatFindsTheFileReplacedStopsTheOtherToo) {
  const fs::path folder = dir / "two";
  fs::create_directories(folder);
  const fs::path live = folder / "live.db";
  fs::copy_file(current, live);
  Database db(live);
  db.connect();
  const auto add = [&](const char* description) {
    db.transaction.create({.account_id = db.account.find_by_name("Bank")->id,
                           .tx_type = "expense",
                           .amount = "4.20",
                           .description = std::string(description),
                           .tx_date = "2024-05-02"});
  };
  add("stored before");

  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A fresh process image: nothing of this one's SQLite state.
    ::setenv(SECOND_PROCESS_FOLDER, folder.c_str(), 1);
    ::execl("/proc/self/exe", "kelvo_db_tests", "--gtest_filter=SecondProcessOnTheSamePath.Helper",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(wait_for_file(folder / "ready")) << "the second process did not start";

  fs::copy_file(live, folder / "running.db");
  const std::string copied = test::file_bytes(folder / "running.db");
  for (int i = 0; i < 20000 && test::file_bytes(live) == copied; ++i)
    add("stored after the copy");
  ASSERT_NE(test::file_bytes(live), copied) << "the log was never folded into the file";
  write_over_in_place(live, folder / "running.db");
  const std::string put_back = test::file_bytes(live);
  EXPECT_THROW(add("never stored"), DatabaseFileChangedError);

  std::ofstream(folder / "go") << "go";
  ASSERT_TRUE(wait_for_file(folder / "result"));
  EXPECT_EQ(test::file_bytes(folder / "result"), "refused:db.file.read_only");
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(test::file_bytes(live) == put_back) << "a process wrote into the copied-in file";
  db.close();
}

}  // namespace
}  // namespace kelvo::db

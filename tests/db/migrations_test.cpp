/*
 * Drives the in-place upgrade of SQLite files to schema version 5 and checks what it leaves
 * behind. Some tests call migrate_database directly on an open connection, passing the starting
 * and target versions; others go through DatabaseRuntime::connect, which also vets the file,
 * writes a pre-migration copy and reports where that copy is when a step fails. A test typically
 * builds an old file in a temporary folder, adds rows with raw SQL, migrates, then reads tables,
 * columns and stamps back. Rows must be added before the migration runs, since its conversions are
 * what is being checked. The runtime keeps an active-database guard that outlives a single object,
 * so the fixture resets it after each test.
 */
#include "kelvo/db/migrations.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/schema.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/temp_dir.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

namespace fs = std::filesystem;
using test::folder_entries;
using test::query_int;
using test::query_text;
using test::query_value;
using test::run_sql;
using test::TempDir;
using test::write_legacy_database;

// Collects the first column of each result row in the order the query yields them. A caller that
// compares with a fixed list therefore needs ORDER BY, unless one row is expected. No rows gives
// an empty vector.
std::vector<Value> column(Connection& c, const std::string& sql) {
  std::vector<Value> out;
  Statement stmt = c.prepare(sql);
  while (stmt.step())
    out.push_back(stmt.value(0));
  return out;
}

// The pattern also drops the indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints
// (sqlite_autoindex_...), so a lookup with type 'index' sees just the named ones.
std::set<std::string> names(Connection& c, const std::string& type) {
  std::set<std::string> out;
  // SQLite's own tables (sequence counters, planner statistics) are not ours.
  Statement stmt =
      c.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite%'");
  stmt.bind(1, Value(type));
  while (stmt.step())
    out.insert(stmt.text(0));
  return out;
}

bool has_column(Connection& c, const std::string& table, const std::string& name) {
  return c.scalar("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {table, name}).has_value();
}

// Accepts 26 characters of the ULID alphabet: digits and capitals without I, L, O and U. Lower
// case fails. The type test comes first so that as_text is not reached for NULL. Hand-written
// identities such as 'G1' fail on length, which is how the tests tell a fresh identity from a kept
// one.
bool is_ulid(const Value& v) {
  return v.is_text() && v.as_text().size() == 26 &&
         v.as_text().find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ") == std::string::npos;
}

// The pre-migration copies in `folder`.
std::vector<std::string> copies_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : folder_entries(folder)) {
    // Matches the marker anywhere in the name, so the database itself (kelvo.db) is left out while
    // kelvo.pre-v3-migration-... is found.
    if (name.find(".pre-v") != std::string::npos)
      out.push_back(name);
  }
  return out;
}

// sys_days counts from the UTC epoch, so the result does not depend on the machine's time zone.
// The parts are not checked for range.
std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

// Gives each test its own folder and database path. Tests that loop over cases make a further
// TempDir per case, so that one case's file or copies cannot show up in the next.
class MigrationTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone. A guard still held at that point would otherwise
  // carry over into the next test in the same process.
  void TearDown() override { DatabaseRuntime::reset_active_database_guard_for_tests(); }
  // Must stay declared before db_path: members are initialised in declaration order, and db_path
  // is built from dir.
  TempDir dir;
  fs::path db_path = dir / "kelvo.db";
};

// ------------------------------------------------------------- money

TEST_F(MigrationTest, MoneyBecomesExactCentsWhateverTheStoredType) {
  write_legacy_database(db_path, 1);
  run_sql(db_path, R"(
INSERT INTO categories (id, name) VALUES (1, 'Food');
INSERT INTO budget_master (id, code, year) VALUES (1, 'B1', 2024);
)");
  // Each insert has exactly one placeholder, which takes `stored`. Binding the value instead of
  // writing it into the SQL hands SQLite the exact double, text, integer or NULL.
  struct Row {
    const char* insert;
    Value stored;
  };
  const Row rows[] = {
      {"INSERT INTO accounts (id, name, balance) VALUES (1, 'a1', ?)", 0.30000000000000004},
      {"INSERT INTO accounts (id, name, balance) VALUES (2, 'a2', ?)", Value()},
      {"INSERT INTO accounts (id, name, balance) VALUES (3, 'a3', ?)", "-1.005"},
      {"INSERT INTO accounts (id, name, balance) VALUES (4, 'a4', ?)", 7},
      {"INSERT INTO transactions (id, amount, converted_amount) VALUES (1, ?, NULL)", 2.675},
      {"INSERT INTO transactions (id, amount, converted_amount) VALUES (2, 12.5, ?)", 1.005},
      {"INSERT INTO transactions (id, amount, converted_amount) VALUES (3, ?, 10)", " 12.345 "},
      {"INSERT INTO buckets (id, name, budget_amount, spent_amount) VALUES (1, 'b', ?, NULL)",
       99.995},
      {"INSERT INTO recurring_transactions (id, amount) VALUES (1, ?)", 19.99},
      {"INSERT INTO budget_detail (id, budget_id, category_id, year, month, amount) "
       "VALUES (1, 1, 1, 2024, 1, ?)",
       150.5},
      {"INSERT INTO savings_goals (id, name, target_amount, current_amount) VALUES (1, 'g', ?, "
       "0.005)",
       1000},
      {"INSERT INTO message_events (id, message_code, message_type, source_event_type, "
       "context_amount) VALUES (1, 'c', 't', 'transaction', ?)",
       3.999},
      {"INSERT INTO message_events (id, message_code, message_type, source_event_type, "
       "context_amount) VALUES (2, 'c', 't', 'transaction', ?)",
       Value()},
  };
  for (const Row& row : rows)
    run_sql(db_path, row.insert, {row.stored});

  Connection c(db_path, Connection::Mode::ReadWrite);
  // ASSERT, not EXPECT: without a migration the _cents columns queried below would not exist.
  ASSERT_TRUE(migrate_database(c, 1, 5));

  struct Expect {
    const char* query;
    Value cents;
  };
  // Halves round away from zero on the decimal value: -1.005 gives -101 and 0.005 gives 1. The
  // doubles nearest 2.675 and 1.005 lie just below those numbers, so rounding their exact binary
  // value would give 267 and 100 instead of the 268 and 101 wanted here. Text is trimmed first, so
  // ' 12.345 ' gives 1235. NULL becomes 0 for balance and spent_amount, but stays NULL for
  // converted_amount and context_amount, where a missing amount is not the same as zero.
  const Expect expected[] = {
      {"SELECT balance_cents FROM accounts WHERE id = 1", 30},
      {"SELECT balance_cents FROM accounts WHERE id = 2", 0},
      {"SELECT balance_cents FROM accounts WHERE id = 3", -101},
      {"SELECT balance_cents FROM accounts WHERE id = 4", 700},
      {"SELECT amount_cents FROM transactions WHERE id = 1", 268},
      {"SELECT converted_amount_cents FROM transactions WHERE id = 1", Value()},
      {"SELECT amount_cents FROM transactions WHERE id = 2", 1250},
      {"SELECT converted_amount_cents FROM transactions WHERE id = 2", 101},
      {"SELECT amount_cents FROM transactions WHERE id = 3", 1235},
      {"SELECT converted_amount_cents FROM transactions WHERE id = 3", 1000},
      {"SELECT budget_amount_cents FROM buckets WHERE id = 1", 10000},
      {"SELECT spent_amount_cents FROM buckets WHERE id = 1", 0},
      {"SELECT amount_cents FROM recurring_transactions WHERE id = 1", 1999},
      {"SELECT amount_cents FROM budget_detail WHERE id = 1", 15050},
      {"SELECT target_amount_cents FROM savings_goals WHERE id = 1", 100000},
      {"SELECT current_amount_cents FROM savings_goals WHERE id = 1", 1},
      {"SELECT context_amount_cents FROM message_events WHERE id = 1", 400},
      {"SELECT context_amount_cents FROM message_events WHERE id = 2", Value()},
  };
  for (const Expect& e : expected) {
    // Streams the query because the failing line is the same for the whole table.
    EXPECT_EQ(query_value(c, e.query), e.cents) << e.query;
  }
  // The old columns stay as they were.
  EXPECT_EQ(query_value(c, "SELECT balance FROM accounts WHERE id = 1"),
            Value(0.30000000000000004));
}

// A value that is no number stops the whole chain: nothing of it remains.
TEST_F(MigrationTest, UnreadableMoneyRollsEverythingBack) {
  write_legacy_database(db_path, 1);
  // A readable amount beside the bad one: its conversion must vanish too, not just that of the
  // failing table.
  run_sql(db_path, "INSERT INTO accounts (id, name, balance) VALUES (1, 'a', 5.5)");
  run_sql(db_path, "INSERT INTO transactions (id, amount) VALUES (1, 'abc')");
  Connection c(db_path, Connection::Mode::ReadWrite);
  // The error reaches a direct caller as ValueError and quotes the offending text.
  test::expect_error<ValueError>([&] { migrate_database(c, 1, 5); }, "Invalid money value: 'abc'");
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 0);
  // The names checked here belong to different steps: balance_cents is already in a version-2
  // file, while global_id, schema_version and sync_devices come later. Together they show that the
  // chain shares one transaction instead of committing step by step.
  EXPECT_FALSE(has_column(c, "accounts", "balance_cents"));
  EXPECT_FALSE(has_column(c, "accounts", "global_id"));
  EXPECT_FALSE(names(c, "table").contains("schema_version"));
  EXPECT_FALSE(names(c, "table").contains("sync_devices"));
}

// ----------------------------------------------------- whole chains

TEST_F(MigrationTest, EveryOlderVersionReachesTheCurrentSchemaAtConnect) {
  struct Case {
    int version;
    bool with_sync;
  };
  // Version 4 appears twice because the version number alone does not tell whether a file carries
  // the sync stamps; the upgrade has to cope with both forms.
  const Case cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {4, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(fmt::format("version {}{}", k.version, k.with_sync ? "" : " without sync stamps"));
    TempDir local;
    const fs::path path = local / "kelvo.db";
    write_legacy_database(path, k.version, k.with_sync);
    // Version 1 keeps amounts as decimal numbers, later versions as integer cents. The same 12.50
    // is written in the form the file's version uses, so the expectations below can be shared by
    // the cases.
    const std::string amount = k.version == 1 ? "amount" : "amount_cents";
    const Value stored_amount = k.version == 1 ? Value(12.5) : Value(1250);
    run_sql(path,
            "INSERT INTO accounts (id, name, is_default, created_at) VALUES (1, 'Main', 1, "
            "'2024-01-02 03:04:05')");
    run_sql(path, "INSERT INTO categories (id, name) VALUES (1, 'Food')");
    run_sql(path,
            "INSERT INTO tags (id, name, created_at) VALUES (1, 'trip', '2024-01-03 00:00:00')");
    // Overwrites the balance of the single account. 87.75 is what is left of 100.25 after the
    // 12.50 expense inserted next.
    run_sql(path, k.version == 1 ? "UPDATE accounts SET balance = 87.75"
                                 : "UPDATE accounts SET balance_cents = 8775");
    run_sql(path,
            "INSERT INTO transactions (id, account_id, category_id, " + amount +
                ", created_at) VALUES (1, 1, 1, ?, '2024-01-04 10:00:00')",
            {stored_amount});

    {
      // The scope ends the runtime, and with it its hold on the file, before the schema is
      // inspected by path and a second runtime connects.
      DatabaseRuntime runtime(path);
      runtime.connect();
      Connection& c = runtime.require_connection();
      EXPECT_EQ(query_int(c, "PRAGMA user_version"), 5);
      std::set<std::int64_t> versions;
      for (const Value& v :
           column(c, "SELECT version FROM schema_version WHERE status = 'applied'")) {
        versions.insert(v.as_int());
      }
      // The starting version is recorded as well as each step taken: a version-3 file ends with 3,
      // 4 and 5.
      std::set<std::int64_t> wanted;
      for (int v = k.version; v <= 5; ++v)
        wanted.insert(v);
      EXPECT_EQ(versions, wanted);
      // Rows the migration wrote carry local time in whole seconds.
      EXPECT_EQ(
          query_text(c, "SELECT applied_at FROM schema_version WHERE version = ?", {k.version})
              .size(),
          19u);

      // The file's tables, and the sums the ledger's triggers keep, summed
      // from the migrated ledger.
      std::set<std::string> tables = EXPECTED_TABLES();
      // ledger_totals is not part of EXPECTED_TABLES, so it has to be added for the exact
      // comparison. Because whole sets are compared, a leftover helper table from a migration step
      // would fail the test as well.
      tables.insert("ledger_totals");
      EXPECT_EQ(names(c, "table"), tables);
      EXPECT_EQ(test::ledger_totals_mismatches(c), std::vector<std::string>{});
      // Appending '' turns the number into text, the type query_text reads. COALESCE covers a
      // totals table without rows, where SUM is NULL.
      EXPECT_EQ(query_text(c, "SELECT COALESCE(SUM(row_count), 0) || '' FROM ledger_totals"),
                query_text(c, "SELECT COUNT(*) || '' FROM transactions"));
      const std::set<std::string> indexes = names(c, "index");
      for (const SchemaIndexSpec& spec : SCHEMA_INDEX_SPECS()) {
        EXPECT_TRUE(indexes.contains(std::string(spec.name))) << spec.name;
      }
      // These indexes are checked by name in addition to the ones listed in SCHEMA_INDEX_SPECS.
      for (const char* name : {"idx_transactions_sync_id", "idx_transactions_updated_at",
                               "idx_events_transaction_sync_id", "idx_events_event_id"}) {
        EXPECT_TRUE(indexes.contains(name)) << name;
      }

      EXPECT_EQ(query_int(c, "SELECT amount_cents FROM transactions WHERE id = 1"), 1250);
      // Balances and amounts move to cents together: the opening balance the
      // file implies (87.75 after an expense of 12.50) stays 100.25.
      const auto drift = test::LedgerBuilder::balance_drift(c);
      // Stops here if account 1 is absent, since at(1) below would throw. The value is balance
      // plus expense in cents: 8775 + 1250 = 10025. Converting just one of the two columns would
      // shift it.
      ASSERT_TRUE(drift.contains(1));
      EXPECT_EQ(drift.at(1), 10025);
      const Value sync_id = query_value(c, "SELECT sync_id FROM transactions WHERE id = 1");
      EXPECT_TRUE(is_ulid(sync_id)) << sync_id.to_text();
      // The stored '2024-01-04 10:00:00' has no zone and is read as UTC, so the hour stays the
      // same and only the notation changes.
      EXPECT_EQ(query_text(c, "SELECT updated_at FROM transactions WHERE id = 1"),
                "2024-01-04T10:00:00Z");
      EXPECT_EQ(query_text(c, "SELECT last_modified_by_device_id FROM transactions WHERE id = 1"),
                "desktop-local");
      // One transaction gives exactly one event. The next check ties that event to the row through
      // sync_id, which is generated during the upgrade for files without stamps and so can't be
      // written here as a constant.
      EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM transaction_sync_events"), 1);
      EXPECT_EQ(query_value(c,
                            "SELECT transaction_sync_id FROM transaction_sync_events WHERE "
                            "operation = 'create' AND transaction_version = 1 AND "
                            "device_id = 'desktop-local' AND created_at = '2024-01-04T10:00:00Z'"),
                sync_id);
      for (const char* table : {"accounts", "categories", "tags"}) {
        EXPECT_TRUE(
            is_ulid(query_value(c, fmt::format("SELECT global_id FROM {} WHERE id = 1", table))))
            << table;
      }
      EXPECT_EQ(query_text(c, "SELECT updated_at FROM accounts WHERE id = 1"),
                "2024-01-02T03:04:05Z");
      // The seeded account would be a second default; the migrated one stays the only one.
      EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM accounts WHERE is_default = 1"), 1);
      // No clock is pinned in this test, so the setting is compared with the latest stamp in the
      // tables and not with a fixed time.
      EXPECT_EQ(query_text(c, "SELECT value FROM settings WHERE key = 'master_data_updated_at'"),
                query_text(c,
                           "SELECT MAX(m) FROM (SELECT MAX(updated_at) AS m FROM accounts "
                           "UNION ALL SELECT MAX(updated_at) FROM categories "
                           "UNION ALL SELECT MAX(updated_at) FROM tags)"));
    }
    EXPECT_EQ(inspect_database_schema(path, 5, 1), "current");

    // The copy went once the upgrade was committed.
    EXPECT_EQ(copies_in(local.path()), std::vector<std::string>{});

    // A second connect finds a current file: no further copy.
    DatabaseRuntime again(path);
    again.connect();
    again.close();
    EXPECT_EQ(copies_in(local.path()), std::vector<std::string>{});
  }
}

// A version-3 file whose last upgrade step fails: its events' numbering
// has reached the largest row id, and the step adds an event.
void write_failing_version3(const fs::path& path) {
  // Event 9223372036854775807 holds the largest 64-bit row id, and SQLite's AUTOINCREMENT refuses
  // to go past it with "database or disk is full". S7 already has its create event, so S8 is the
  // row that makes the step insert one. Giving S8 an event too would let the migration succeed and
  // defeat the tests that use this file.
  write_legacy_database(path, 3);
  run_sql(path, R"(
INSERT INTO transactions (id, amount_cents, sync_id, created_at) VALUES
  (7, 4200, 'S7', '2024-01-01'), (8, 500, 'S8', '2024-01-02');
INSERT INTO transaction_sync_events (event_id, transaction_sync_id, operation,
  transaction_version, device_id, created_at) VALUES (9223372036854775807, 'S7', 'create', 1,
  'desktop-local', '2024-01-01T00:00:00Z');
)");
}

// Builds the expected name from local time, so the result varies with the machine's zone and can't
// be a literal in the test. With the zone set to UTC, 2024-03-15 14:25:30 gives
// kelvo.pre-v3-migration-20240315-142530.db. The stem and v3 are fixed, which limits the helper to
// version-3 files called kelvo.db.
std::string copy_name(std::chrono::system_clock::time_point moment) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&secs, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  return fmt::format("kelvo.pre-v3-migration-{:04}{:02}{:02}-{:02}{:02}{:02}.db",
                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec);
}

TEST_F(MigrationTest, PreMigrationCopyIsNamedAfterTheFileVersionAndTimeAndHoldsTheOldContent) {
  write_failing_version3(db_path);
  // Each failed start replaces the copy of the one before: one copy per
  // file and version, however often the start fails.
  for (const auto moment : {utc(2024, 3, 15, 14, 25, 30), utc(2024, 3, 16, 9, 0, 1)}) {
    // Pins the clock that the copy's name is taken from; the two moments differ, so the second
    // start has to produce a new name and remove the first file.
    const core::ScopedClock clock(moment);
    DatabaseRuntime runtime(db_path);
    EXPECT_THROW(runtime.connect(), DatabaseSchemaError);
    // Comparing the whole list checks both the new name and that the earlier copy is gone.
    ASSERT_EQ(copies_in(dir.path()), std::vector<std::string>{copy_name(moment)});
  }
  const std::string expected = copy_name(utc(2024, 3, 16, 9, 0, 1));

  // Opened read-only so that looking at the copy cannot change it.
  Connection copy(dir / expected, Connection::Mode::ReadOnly);
  EXPECT_EQ(query_int(copy, "PRAGMA user_version"), 3);
  EXPECT_EQ(query_int(copy, "SELECT amount_cents FROM transactions WHERE id = 7"), 4200);
  EXPECT_FALSE(has_column(copy, "transactions", "is_reconciled"));
  EXPECT_FALSE(names(copy, "table").contains("reconciliation_groups"));
  EXPECT_EQ(query_int(copy, "SELECT COUNT(*) FROM schema_version"), 1);
}

// ---------------------------------------------------- single steps

TEST_F(MigrationTest, OnlyTheLowestDefaultAccountStaysDefault) {
  // Accounts 2, 3 and 5 are marked default and there is no id 4, so the five results stand for ids
  // 1, 2, 3, 5 and 6. Account 2 keeps the mark although account 1 has a lower id: only rows
  // already marked compete.
  write_legacy_database(db_path, 2);
  run_sql(db_path, R"(
INSERT INTO accounts (id, name, is_default) VALUES (1, 'a', 0), (2, 'b', 1), (3, 'c', 1),
  (5, 'd', 1), (6, 'e', 0);
)");
  Connection c(db_path, Connection::Mode::ReadWrite);
  ASSERT_TRUE(migrate_database(c, 2, 5));
  std::vector<Value> defaults = column(c, "SELECT is_default FROM accounts ORDER BY id");
  EXPECT_EQ(defaults, (std::vector<Value>{0, 1, 0, 0, 0}));
}

// Identities are kept trimmed when unique, replaced by fresh ULIDs
// otherwise; the first row in id order wins. A version-3 file already has a
// unique index on the identity, which the rewrite must not trip over.
TEST_F(MigrationTest, IdentitiesAreTrimmedKeptOnceAndOtherwiseRegenerated) {
  struct Case {
    int version;
    bool exact_duplicate;  // only possible without the unique index
  };
  for (const Case k : {Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(fmt::format("version {}", k.version));
    TempDir local;
    const fs::path path = local / "kelvo.db";
    // Sync stamps are asked for explicitly so that the version-2 file has a global_id column to
    // fill, but without the unique index.
    write_legacy_database(path, k.version, true);
    // ' G1 ' and 'G1' are different strings, so even the unique index of version 3 accepts both.
    // Once trimmed they collide: account 1 keeps G1 and account 2 gets a ULID. Writing the trimmed
    // G1 to account 1 while account 2 still holds it would break the index, so the order of the
    // rewrite matters. NULL, blanks and the empty string count as having no identity.
    run_sql(path, R"(
INSERT INTO accounts (id, name, global_id) VALUES (1, 'a', ' G1 '), (2, 'b', 'G1'), (3, 'c', NULL),
  (4, 'd', '   '), (5, 'e', 'G5');
INSERT INTO categories (id, name, global_id) VALUES (1, 'x', 'C1'), (2, 'y', ' C1');
INSERT INTO transactions (id, sync_id) VALUES (1, ' S1 '), (2, 'S1'), (3, '');
)");
    if (k.exact_duplicate)
      run_sql(path, "INSERT INTO accounts (id, name, global_id) VALUES (6, 'f', 'G5')");

    Connection c(path, Connection::Mode::ReadWrite);
    ASSERT_TRUE(migrate_database(c, k.version, 5));

    const std::vector<Value> accounts = column(c, "SELECT global_id FROM accounts ORDER BY id");
    ASSERT_EQ(accounts.size(), k.exact_duplicate ? 6u : 5u);
    EXPECT_EQ(accounts[0], Value("G1"));
    EXPECT_EQ(accounts[4], Value("G5"));
    // Indexes 1 to 3 are ids 2, 3 and 4: the duplicate, the NULL and the blank identity.
    for (std::size_t i : {1u, 2u, 3u})
      EXPECT_TRUE(is_ulid(accounts[i])) << accounts[i].to_text();
    if (k.exact_duplicate) {
      EXPECT_TRUE(is_ulid(accounts[5])) << accounts[5].to_text();
    }
    EXPECT_EQ(query_int(c, "SELECT COUNT(DISTINCT global_id) FROM accounts"),
              static_cast<std::int64_t>(accounts.size()));

    const std::vector<Value> categories = column(c, "SELECT global_id FROM categories ORDER BY id");
    EXPECT_EQ(categories[0], Value("C1"));
    EXPECT_TRUE(is_ulid(categories[1])) << categories[1].to_text();

    const std::vector<Value> sync_ids = column(c, "SELECT sync_id FROM transactions ORDER BY id");
    EXPECT_EQ(sync_ids[0], Value("S1"));
    EXPECT_TRUE(is_ulid(sync_ids[1])) << sync_ids[1].to_text();
    EXPECT_TRUE(is_ulid(sync_ids[2])) << sync_ids[2].to_text();
    // Two replaced identities in one table must differ, so a single generated value can't be
    // shared by the rows that lack one.
    EXPECT_NE(sync_ids[1], sync_ids[2]);
  }
}

TEST_F(MigrationTest, SyncTimesComeFromTheRowsOrFromOneTimeForTheTable) {
  // Makes "now" a known value: rows without a usable time are expected to get exactly
  // 2024-05-06T07:08:09Z.
  const core::ScopedClock clock(utc(2024, 5, 6, 7, 8, 9));
  write_legacy_database(db_path, 2);
  run_sql(db_path, R"(
INSERT INTO accounts (id, name, created_at) VALUES (1, 'a', '2024-03-01 10:20:30'),
  (2, 'b', ''), (3, 'c', '2024-03-01T12:00:00+02:00'), (4, 'd', NULL);
INSERT INTO categories (id, name) VALUES (1, 'x');
INSERT INTO transactions (id, created_at) VALUES (1, '2024-02-02 08:00:00.123456'), (2, ''), (3, NULL);
)");
  Connection c(db_path, Connection::Mode::ReadWrite);
  ASSERT_TRUE(migrate_database(c, 2, 5));

  // Account 3 shows the offset being applied: 12:00 at +02:00 becomes 10:00Z. The empty string of
  // account 2 and the NULL of account 4 both fall back to the pinned time. For transactions, the
  // fraction .123456 is dropped, and the event takes the same time as its row.
  EXPECT_EQ(column(c, "SELECT updated_at FROM accounts ORDER BY id"),
            (std::vector<Value>{"2024-03-01T10:20:30Z", "2024-05-06T07:08:09Z",
                                "2024-03-01T10:00:00Z", "2024-05-06T07:08:09Z"}));
  EXPECT_EQ(query_text(c, "SELECT updated_at FROM categories"), "2024-05-06T07:08:09Z");
  EXPECT_EQ(
      column(c, "SELECT updated_at FROM transactions ORDER BY id"),
      (std::vector<Value>{"2024-02-02T08:00:00Z", "2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"}));
  EXPECT_EQ(
      column(c,
             "SELECT e.created_at FROM transaction_sync_events e JOIN transactions t "
             "ON t.sync_id = e.transaction_sync_id ORDER BY t.id"),
      (std::vector<Value>{"2024-02-02T08:00:00Z", "2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"}));
  // DISTINCT folds the four accounts into one row only if they agree on version 1 and device
  // desktop-local. A missing stamp would show up as NULL, because || with NULL gives NULL.
  EXPECT_EQ(column(c, "SELECT DISTINCT sync_version || last_modified_by_device_id FROM accounts"),
            (std::vector<Value>{"1desktop-local"}));
}

TEST_F(MigrationTest, MasterDataUpdatedAtIsTheLatestMasterChangeOrNow) {
  const core::ScopedClock clock(utc(2024, 5, 6, 7, 8, 9));
  struct Case {
    const char* name;
    const char* rows;
    const char* expected;
  };
  // Times are compared after conversion to UTC: the tag's 05:00+01:00 is 04:00Z on 2 April, later
  // than the account and the goal. The setting already stored, dated 2030, is later still but gets
  // overwritten, so it does not take part in the comparison. Without master rows the pinned time
  // is used.
  const Case cases[] = {
      {"latest of the tables",
       "INSERT INTO accounts (id, name, updated_at) VALUES (1, 'a', '2024-04-01 00:00:00');"
       "INSERT INTO tags (id, name, updated_at) VALUES (1, 't', '2024-04-02T05:00:00+01:00');"
       "INSERT INTO savings_goals (id, name, updated_at) VALUES (1, 'g', '2024-03-30T23:00:00Z');"
       "INSERT INTO settings VALUES ('master_data_updated_at', '2030-01-01T00:00:00Z');",
       "2024-04-02T04:00:00Z"},
      {"no master rows", "", "2024-05-06T07:08:09Z"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir local;
    const fs::path path = local / "kelvo.db";
    write_legacy_database(path, 4);
    run_sql(path, k.rows);
    Connection c(path, Connection::Mode::ReadWrite);
    ASSERT_TRUE(migrate_database(c, 4, 5));
    // Comparing the list, not a single value, also proves that the key has exactly one row after
    // the overwrite.
    EXPECT_EQ(column(c, "SELECT value FROM settings WHERE key = 'master_data_updated_at'"),
              std::vector<Value>{k.expected});
  }
}

TEST_F(MigrationTest, ExistingChangeEventsAreNotRepeated) {
  write_legacy_database(db_path, 4);
  // S1 stands at version 3 and has an event for version 3, so nothing is added, although that
  // event is an update and not a create. S2 stands at version 2 but has an event for version 1
  // only, so one is added for version 2. What counts is whether the row's current version has an
  // event.
  run_sql(db_path, R"(
INSERT INTO transactions (id, sync_id, sync_version, updated_at, last_modified_by_device_id)
  VALUES (1, 'S1', 3, '2024-01-01T00:00:00Z', 'phone-1'),
         (2, 'S2', 2, '2024-01-02T00:00:00Z', 'phone-1');
INSERT INTO transaction_sync_events (transaction_sync_id, operation, transaction_version, device_id, created_at)
  VALUES ('S1', 'create', 1, 'phone-1', '2023-12-01T00:00:00Z'),
         ('S1', 'update', 3, 'phone-1', '2024-01-01T00:00:00Z'),
         ('S2', 'create', 1, 'phone-1', '2023-12-01T00:00:00Z');
)");
  Connection c(db_path, Connection::Mode::ReadWrite);
  ASSERT_TRUE(migrate_database(c, 4, 5));
  // event_id order puts the added event last. It carries desktop-local and not the row's phone-1,
  // while its time is the row's updated_at.
  Statement events = c.prepare(
      "SELECT transaction_sync_id, operation, transaction_version, device_id, created_at "
      "FROM transaction_sync_events ORDER BY event_id");
  std::vector<std::string> got;
  while (events.step()) {
    got.push_back(fmt::format("{} {} {} {} {}", events.text(0), events.text(1), events.int64(2),
                              events.text(3), events.text(4)));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "S1 create 1 phone-1 2023-12-01T00:00:00Z",
                     "S1 update 3 phone-1 2024-01-01T00:00:00Z",
                     "S2 create 1 phone-1 2023-12-01T00:00:00Z",
                     "S2 create 2 desktop-local 2024-01-02T00:00:00Z",
                 }));
  // Stamps already present are kept.
  EXPECT_EQ(column(c,
                   "SELECT sync_id || ' ' || sync_version || ' ' || last_modified_by_device_id "
                   "FROM transactions ORDER BY id"),
            (std::vector<Value>{"S1 3 phone-1", "S2 2 phone-1"}));
}

// -------------------------------------------- nothing to do, refusals

TEST_F(MigrationTest, StartsThatCannotMigrateWriteNothing) {
  struct Case {
    const char* name;
    int file_version;
    int from;
    int target;
    std::optional<std::string> error;
  };
  // `from` is passed independently of the version-2 file, so each refusal can be reached with the
  // same content. From 2 to 6 there are steps up to 5 and none beyond, which is why the message
  // names 5 and not 2; even the steps that do exist must leave no trace.
  const Case cases[] = {
      {"already current", 2, 5, 5, std::nullopt},
      {"above the target", 2, 4, 3, std::nullopt},
      {"below the oldest", 2, 0, 5,
       "Schema version 0 is not supported for in-place migration. Pre-0.0.1a2 databases remain "
       "unsupported."},
      {"no step to the target", 2, 2, 6, "No migration path exists from schema version 5 to 6."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir local;
    const fs::path path = local / "kelvo.db";
    write_legacy_database(path, k.file_version);
    run_sql(path, "INSERT INTO accounts (id, name, balance_cents) VALUES (1, 'a', 100)");
    Connection c(path, Connection::Mode::ReadWrite);
    // No error text means a quiet false, the answer when the start is at or above the target. A
    // start that is too old, or a target without a path, throws instead.
    if (k.error) {
      test::expect_error<DatabaseSchemaError>([&] { migrate_database(c, k.from, k.target); },
                                              *k.error);
    } else {
      EXPECT_FALSE(migrate_database(c, k.from, k.target));
    }
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(query_int(c, "PRAGMA user_version"), k.file_version);
    EXPECT_FALSE(names(c, "table").contains("schema_version"));
    EXPECT_FALSE(has_column(c, "accounts", "global_id"));
  }
}

// A file marked with an older version is taken for a KELVO file only when
// it holds what one of that version holds. Another program's file that
// merely carries such a version and a table named like one of KELVO's is
// refused before anything writes to it: byte for byte as it was, with no
// journal switched and no copy beside it.
TEST_F(MigrationTest, AnotherProgramsFileWithAnOlderVersionIsRefusedUntouched) {
  // Two cases are foreign files with a few lookalike tables; the other two are real fixtures
  // damaged after writing, which shows that a single missing table or column is enough. `make` has
  // to leave the file closed, because its bytes are read right after.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* lacks;  // the start of what the message names
  } cases[] = {
      {"one table, version 2",
       [](const fs::path& p) {
         Connection(p, Connection::Mode::ReadWriteCreate)
             .exec_script(
                 "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT); "
                 "PRAGMA user_version = 2");
       },
       "schema version 2 but lacks what a KELVO file of that version holds: accounts, "
       "transactions, buckets, recurring_transactions, budget_detail, savings_goals, "
       "message_events,"},
      {"accounts with a balance, version 1",
       [](const fs::path& p) {
         Connection(p, Connection::Mode::ReadWriteCreate)
             .exec_script(
                 "CREATE TABLE accounts (id INTEGER, balance REAL); "
                 "PRAGMA user_version = 1");
       },
       "schema version 1 but lacks what a KELVO file of that version holds: transactions,"},
      {"a version-4 file without its reconciliation tables",
       [](const fs::path& p) {
         write_legacy_database(p, 4);
         run_sql(p, "DROP TABLE reconciliation_matches");
       },
       "schema version 4 but lacks what a KELVO file of that version holds: "
       "reconciliation_matches."},
      {"a version-3 file whose ledger lost a column",
       [](const fs::path& p) {
         write_legacy_database(p, 3);
         run_sql(p, "ALTER TABLE transactions DROP COLUMN category");
       },
       "schema version 3 but lacks what a KELVO file of that version holds: "
       "transactions.category."},
  };
  // Numbers the fresh databases across cases, as they share the fixture's folder; reusing a name
  // would reopen the file of an earlier case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    const fs::path path = folder / "other.db";
    c.make(path);
    // Taken before the runtime exists, so the comparison below covers whatever connect does,
    // including a change to the header.
    const std::string before = test::file_bytes(path);
    DatabaseRuntime runtime(path);
    test::expect_error<DatabaseSchemaError>(
        [&] { runtime.connect(); },
        testing::AllOf(testing::StartsWith("The selected database file is not a valid KELVO "
                                           "database. The file is marked as "),
                       testing::HasSubstr(c.lacks)));
    EXPECT_FALSE(runtime.is_connected());
    EXPECT_EQ(test::file_bytes(path), before);
    // An exact listing rules out a journal or WAL file as well as a pre-migration copy.
    EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{"other.db"});
    // The guard was released.
    DatabaseRuntime other(dir / ("fresh" + std::to_string(n++) + ".db"));
    // `runtime` is still in scope here, so the failed connect itself must have given the guard
    // back, not the destructor.
    EXPECT_NO_THROW(other.connect());
  }
}

// The last step fails after the earlier ones ran inside the transaction:
// the file keeps its version and content, the copy stays, and connect says
// where the copy is.
TEST_F(MigrationTest, FailureInTheLastStepLeavesTheFileAsItWas) {
  write_failing_version3(db_path);
  DatabaseRuntime runtime(db_path);
  std::string message;
  // Caught by hand because the full message contains the copy's path, which is known only once the
  // folder has been listed.
  try {
    runtime.connect();
    // Without this, a connect that succeeds would leave the message empty and show up only through
    // the later checks.
    ADD_FAILURE() << "connected";
  } catch (const DatabaseSchemaError& e) {
    message = e.what();
  }
  EXPECT_FALSE(runtime.is_connected());
  const std::vector<std::string> copies = copies_in(dir.path());
  ASSERT_EQ(copies.size(), 1u);
  // The text joins the notice, the copy's full path and SQLite's own reason, so the whole string
  // is compared.
  EXPECT_EQ(message, "Database migration failed. A backup was created at " +
                         (dir / copies[0]).string() + ". database or disk is full");

  {
    Connection c(db_path, Connection::Mode::ReadOnly);
    EXPECT_EQ(query_int(c, "PRAGMA user_version"), 3);
    // Just the fixture's own row is left: whatever the earlier steps recorded about themselves was
    // rolled back with their changes.
    EXPECT_EQ(column(c, "SELECT version || ' ' || applied_at FROM schema_version"),
              std::vector<Value>{"3 2023-06-01 09:00:00"});
    EXPECT_FALSE(has_column(c, "transactions", "is_reconciled"));
    EXPECT_FALSE(names(c, "table").contains("reconciliation_groups"));
    // The one event is the fixture's S7 entry.
    EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM transaction_sync_events"), 1);
  }
  EXPECT_EQ(inspect_database_schema_details(dir / copies[0], 5, 1).user_version, 3);

  // The guard was released.
  DatabaseRuntime other(dir / "other.db");
  // The failed runtime is still alive at this point, so a successful connect to another file shows
  // that the failure path, and not destruction, released the guard.
  EXPECT_NO_THROW(other.connect());
}

}  // namespace
}  // namespace kelvo::db

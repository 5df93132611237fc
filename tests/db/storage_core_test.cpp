/*
 * Exercises the SQLite storage layer against real files in temporary folders: building and seeding
 * the schema, telling which files can be opened, sharing one database between threads, grouping
 * writes into transactions, and working out data paths. Most tests open a DatabaseRuntime on a
 * fresh path, call connect(), take the calling thread's Connection from require_connection(), and
 * then read the result back with plain SQL through the small helpers at the top. A process may
 * have only one connected runtime at a time, so tests let one close or go out of scope before the
 * next connects, and the fixture resets that guard afterwards. Files in odd states are made with a
 * bare Connection, which runs just the given script and none of the runtime's setup. Thread tests
 * use latches to force the order of events they check.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/bootstrap.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/paths.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/schema.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Collects the first column of the result. A set drops repeats and row order, so callers can
// compare against a fixed list without an ORDER BY.
std::set<std::string> strings(Connection& c, const std::string& sql) {
  std::set<std::string> out;
  Statement stmt = c.prepare(sql);
  while (stmt.step())
    out.insert(stmt.text(0));
  return out;
}

std::int64_t count(Connection& c, const std::string& sql) {
  return c.scalar(sql)->as_int();
}

// Works on a missing path, which it creates, and on an existing database, which it alters. The
// connection ends with the function, so the file can be inspected or opened by a runtime straight
// after.
void write_sqlite(const fs::path& path, const std::string& script) {
  Connection c(path, Connection::Mode::ReadWriteCreate);
  c.exec_script(script);
}

// gtest builds a new fixture for each test, so each has a folder and a database path of its own.
// The guard against a second connected runtime belongs to the process, not to the fixture.
// TearDown therefore clears it, or a test that ended while connected could make the next one's
// connect() fail. db_path is built from dir and must stay declared after it.
class StorageTest : public ::testing::Test {
 protected:
  void TearDown() override { DatabaseRuntime::reset_active_database_guard_for_tests(); }
  TempDir dir;
  fs::path db_path = dir / "kelvo.db";
};

// Compared for equality with the tables of a fresh file, so a table added to or removed from the
// schema fails the test until this set follows. SQLite's own tables are filtered out by the query,
// not listed here.
const std::set<std::string> TABLES = {
    "accounts", "transactions", "buckets", "settings", "currencies", "categories", "tags",
    "transaction_tags", "savings_goals", "recurring_transactions", "recurring_transaction_tags",
    "budget_master", "budget_detail", "insight_events", "achievement_events",
    "achievement_counters", "message_events", "reconciliation_groups", "reconciliation_matches",
    "income_expense_relations", "schema_version", "sync_devices", "transaction_sync_events",
    "transaction_tombstones",
    // The ledger's sums its triggers keep.
    "ledger_totals"};

// Checked for presence only: a file may hold further indexes, such as those SQLite makes itself
// for UNIQUE columns. The fresh-file test also pins the length of this list.
const std::vector<std::string> NAMED_INDEXES = {"idx_transactions_account_id",
                                                "idx_transactions_date",
                                                "idx_transactions_type",
                                                "idx_transactions_category",
                                                "idx_transactions_category_id",
                                                "idx_transactions_date_type",
                                                "idx_transactions_is_reconciled",
                                                "idx_transactions_reconciled_at",
                                                "idx_budget_detail_budget_id",
                                                "idx_budget_detail_category_id",
                                                "idx_budget_master_default_per_year",
                                                "uq_accounts_single_default",
                                                "idx_categories_type",
                                                "idx_categories_is_savings",
                                                "idx_categories_parent_id",
                                                "idx_transaction_tags_transaction_id",
                                                "idx_transaction_tags_tag_id",
                                                "idx_recurring_transaction_tags_recurring_id",
                                                "idx_recurring_transaction_tags_tag_id",
                                                "idx_insight_events_tx",
                                                "idx_insight_events_period",
                                                "idx_insight_events_created_at",
                                                "idx_achievement_events_tx",
                                                "idx_achievement_events_period",
                                                "idx_message_events_code_type",
                                                "idx_message_events_source",
                                                "idx_message_events_reference_date",
                                                "idx_message_events_period_category",
                                                "idx_message_events_shown_at",
                                                "uq_message_events_tx_type",
                                                "uq_message_events_daily_reference",
                                                "idx_income_expense_relations_income",
                                                "uq_income_expense_relations_expense",
                                                "idx_reconciliation_groups_account_range",
                                                "idx_reconciliation_matches_group",
                                                "idx_reconciliation_matches_transaction",
                                                "idx_reconciliation_matches_external_key",
                                                "uq_reconciliation_matches_group_tx_external"};

// Sorting by key gives two dumps of equal settings the same order, so the vectors can be compared
// directly.
std::vector<std::pair<std::string, std::string>> settings_dump(Connection& c) {
  std::vector<std::pair<std::string, std::string>> out;
  Statement stmt = c.prepare("SELECT key, value FROM settings ORDER BY key");
  while (stmt.step())
    out.emplace_back(stmt.text(0), stmt.text(1));
  return out;
}

// SQLite says "database or disk is full" for more than a full disk: a
// file at its page limit, a table out of row ids. Those keep SQLite's words;
// only a disk the system reports full is worded as one.
TEST(SqliteErrors, OnlyAFullDiskIsWordedAsOne) {
  TempDir dir;
  Connection c(dir / "limited.db", Connection::Mode::ReadWriteCreate);
  // The row takes the largest signed 64-bit id. With AUTOINCREMENT SQLite won't go back to a lower
  // free id, so the next insert without an id reports the database as full.
  c.exec_script(
      "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v BLOB);"
      "INSERT INTO t (id, v) VALUES (9223372036854775807, NULL);");
  // The second script names id 1 itself, so running out of row ids can't be what stops it. The
  // page limit does: with SQLite's usual 4096-byte pages, 8 pages hold 32768 bytes, far less than
  // the blob of 1000000.
  for (const char* sql : {"INSERT INTO t (v) VALUES (1)",
                          "PRAGMA max_page_count = 8; INSERT INTO t (id, v) VALUES (1, "
                          "zeroblob(1000000))"}) {
    SCOPED_TRACE(sql);
    // Only one outcome passes: an OperationalError carrying SQLite's own text. A write that
    // succeeds and a DatabaseFullError are both reported as failures, with the statement shown by
    // the trace.
    try {
      c.exec_script(sql);
      ADD_FAILURE() << "written";
    } catch (const DatabaseFullError& e) {
      ADD_FAILURE() << "worded as a full disk: " << e.what();
    } catch (const OperationalError& e) {
      EXPECT_EQ(std::string(e.what()), "database or disk is full");
    }
  }
}

// A missing file and a zero-byte file must end up the same, since SQLite takes an empty file as a
// database with nothing in it. Each round has its own folder, and its runtime goes out of scope
// before the next round connects.
TEST_F(StorageTest, FreshFileGetsSchemaSeedsAndVersion) {
  for (const bool zero_byte : {false, true}) {
    SCOPED_TRACE(zero_byte ? "zero-byte file" : "missing file");
    TempDir local;
    const fs::path path = local / "kelvo.db";
    if (zero_byte)
      std::ofstream(path).close();
    DatabaseRuntime runtime(path);
    runtime.connect();
    Connection& c = runtime.require_connection();

    // Equality catches surplus tables as well as missing ones.
    EXPECT_EQ(
        strings(c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'"),
        TABLES);
    const auto indexes = strings(c, "SELECT name FROM sqlite_master WHERE type='index'");
    for (const auto& name : NAMED_INDEXES)
      EXPECT_TRUE(indexes.contains(name)) << name;
    EXPECT_EQ(NAMED_INDEXES.size(), 38u);
    EXPECT_EQ(count(c, "PRAGMA user_version"), 5);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_version"), 1);
    // The count above says there is one row, and this one says that it is the row for version 5,
    // marked applied and with a time filled in.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM schema_version WHERE version = 5 AND status = 'applied' "
                    "AND applied_at <> ''"),
              1);
    // The journal mode is stored in the file, but foreign_keys belongs to the connection and is
    // normally off in SQLite. Reading 1 here shows that connecting turned it on, and the cascades
    // tested further down depend on that.
    EXPECT_EQ(c.scalar("PRAGMA journal_mode")->as_text(), "wal");
    EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);

    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM currencies"), 30);
    EXPECT_EQ(c.scalar("SELECT region FROM currencies WHERE code = 'EUR'")->as_text(), "europe");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings"), 11);
    EXPECT_EQ(
        c.scalar("SELECT value FROM settings WHERE key = 'max_tags_per_transaction'")->as_text(),
        "10");
    EXPECT_EQ(c.scalar("SELECT value FROM settings WHERE key = 'preferred_model'")->as_text(), "");
    // There is no WHERE clause on purpose: the failed second step at the end proves that seeding
    // made exactly one account.
    Statement account = c.prepare(
        "SELECT name, account_type, currency, balance_cents, is_default, sync_version, "
        "last_modified_by_device_id, length(global_id), updated_at FROM accounts");
    // An ASSERT, not an EXPECT, because the column reads below need a current row.
    ASSERT_TRUE(account.step());
    EXPECT_EQ(account.text(0), "General");
    EXPECT_EQ(account.text(1), "bank");
    EXPECT_EQ(account.text(2), "USD");
    EXPECT_EQ(account.int64(3), 0);
    EXPECT_EQ(account.int64(4), 1);
    EXPECT_EQ(account.int64(5), 1);
    EXPECT_EQ(account.text(6), "desktop-local");
    EXPECT_EQ(account.int64(7), 26);
    EXPECT_TRUE(account.text(8).ends_with("Z"));
    EXPECT_FALSE(account.step());
  }
}

// Each index of a table as "columns|unique|condition".
std::multiset<std::string> index_shapes(Connection& c, const std::string& table) {
  // A multiset, so two indexes of the same shape count as 2 and a duplicate shows up. Index names
  // are left out of the shape for the same reason.
  std::multiset<std::string> shapes;
  // SQLite keeps a NULL sql text for the indexes it makes itself. instr() then gives NULL, the
  // CASE falls to ELSE, and the condition reads as empty. The LEFT JOIN keeps such an index in the
  // list even if it finds no row to join.
  Statement list = c.prepare(
      "SELECT il.name, il.\"unique\", CASE WHEN instr(m.sql, ' WHERE ') > 0 THEN "
      "substr(m.sql, instr(m.sql, ' WHERE ')) ELSE '' END "
      "FROM pragma_index_list(?) il LEFT JOIN sqlite_master m ON m.name = il.name");
  list.bind(1, core::Value(table));
  while (list.step()) {
    std::string shape;
    // Expression columns have no name and are skipped. seqno keeps the columns in index order, so
    // (a, b) and (b, a) remain different shapes.
    Statement columns =
        c.prepare("SELECT name FROM pragma_index_info(?) WHERE name IS NOT NULL ORDER BY seqno");
    columns.bind(1, core::Value(list.text(0)));
    while (columns.step())
      shape += columns.text(0) + ",";
    // A plain index on account_id becomes "account_id,|0|" and a unique one on name becomes
    // "name,|1|". A partial index has its condition at the end, starting with the space before
    // WHERE, so it never matches a shape that ends in the second bar.
    shapes.insert(shape + "|" + std::to_string(list.int64(1)) + "|" + list.text(2));
  }
  return shapes;
}

TEST_F(StorageTest, EachIndexIsKeptOnceAndDeclaredOnesAllExist) {
  // The unique columns and declared foreign keys, each with an index of
  // its own column.
  const std::pair<std::string, std::string> unique[] = {
      {"accounts", "name"},
      {"accounts", "global_id"},
      {"transactions", "sync_id"},
      {"buckets", "name"},
      {"categories", "name"},
      {"categories", "global_id"},
      {"tags", "name"},
      {"tags", "global_id"},
      {"budget_master", "code"},
      {"savings_goals", "name"},
      {"income_expense_relations", "expense_category_id"}};
  const std::pair<std::string, std::string> foreign[] = {
      {"transactions", "account_id"},
      {"transaction_tags", "tag_id"},
      {"recurring_transactions", "account_id"},
      {"recurring_transaction_tags", "tag_id"},
      {"budget_detail", "budget_id"},
      {"budget_detail", "category_id"},
      {"reconciliation_groups", "account_id"},
      {"reconciliation_matches", "reconciliation_group_id"},
      {"reconciliation_matches", "system_transaction_id"},
      {"income_expense_relations", "income_category_id"}};
  // A file of an earlier build: its declared indexes under names of their
  // own, beside the named index of the same column.
  {
    // The block ends the runtime before the loop below connects another one to the same file.
    DatabaseRuntime runtime(db_path);
    runtime.connect();
    runtime.require_connection().exec_script(
        "CREATE INDEX transactions_account_id ON transactions (account_id);"
        "CREATE INDEX transaction_tags_tag_id ON transaction_tags (tag_id);"
        "CREATE UNIQUE INDEX income_expense_relations_expense_category_id ON "
        "income_expense_relations (expense_category_id);");
    // Confirms the setup: both the named index and the added one cover account_id, so the later
    // check for duplicates has something to find.
    EXPECT_EQ(index_shapes(runtime.require_connection(), "transactions").count("account_id,|0|"),
              2u);
  }
  // The fresh file shows that the schema makes no duplicates. The other file already has the
  // current version, so connecting to it must remove the added twins even though there is no
  // version to migrate.
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "a fresh file" : "the earlier build's file, connected again");
    TempDir local;
    DatabaseRuntime runtime(fresh ? local / "kelvo.db" : db_path);
    runtime.connect();
    Connection& c = runtime.require_connection();
    for (const std::string& table :
         strings(c, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
      // Taken once per table, then each shape is looked up in the same multiset. Two alike would
      // be reported twice, both times with a count of 2.
      const std::multiset<std::string> shapes = index_shapes(c, table);
      for (const std::string& shape : shapes)
        EXPECT_EQ(shapes.count(shape), 1u) << table << ": " << shape;
    }
    // The shape looked for has a single column and no condition, so a composite or partial unique
    // index doesn't count as the column's own.
    for (const auto& [table, column] : unique)
      EXPECT_EQ(index_shapes(c, table).count(column + ",|1|"), 1u) << table << "." << column;
    // At least one is enough here, because the loop above has already ruled out a second index of
    // the same shape.
    for (const auto& [table, column] : foreign)
      EXPECT_GE(index_shapes(c, table).count(column + ",|0|"), 1u) << table << "." << column;
    // Of two equal indexes, the one with the known name has to be the survivor.
    const auto indexes = strings(c, "SELECT name FROM sqlite_master WHERE type='index'");
    for (const auto& name : NAMED_INDEXES)
      EXPECT_TRUE(indexes.contains(name)) << name;
  }
}

TEST_F(StorageTest, ReconnectingChangesNothing) {
  std::vector<std::pair<std::string, std::string>> before;
  {
    DatabaseRuntime runtime(db_path);
    runtime.connect();
    before = settings_dump(runtime.require_connection());
    runtime.require_connection().execute("UPDATE settings SET value = 'es' WHERE key = 'language'");
    // Taken after the change, so the comparison below fails if connecting again seeds the language
    // setting back to its default.
    before = settings_dump(runtime.require_connection());
  }
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  runtime.connect();  // a second call while connected does nothing
  Connection& c = runtime.require_connection();
  EXPECT_EQ(settings_dump(c), before);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM accounts"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM currencies"), 30);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_version"), 1);
  // Calling the schema setup directly on a finished file must be harmless too: it adds no second
  // row to schema_version.
  initialize_schema(c);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_version"), 1);
}

TEST_F(StorageTest, ASchemaCutShortLeavesTheFileAsItWas) {
  // The last named index cannot be made (a table holds its name): nothing
  // of the schema stays, so the file is not left with tables but no version.
  const std::string last_index(SCHEMA_INDEX_SPECS().back().name);
  // Tables and indexes share one set of names in SQLite, so a table with this name blocks the
  // index. Taking the last index makes the failure come late, when tables and other indexes have
  // already been made and have to be undone.
  write_sqlite(db_path, "CREATE TABLE " + last_index + " (x)");
  Connection c(db_path, Connection::Mode::ReadWrite);
  EXPECT_THROW(initialize_schema(c), Error);
  // A transaction left open would hide the failure here, as this connection would still see its
  // own half-done work, and it would get in the way of the second attempt below.
  EXPECT_FALSE(c.in_transaction());
  // sqlite_master lists tables and indexes alike, so finding only the obstacle proves that both
  // were rolled back.
  EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master"), (std::set<std::string>{last_index}));
  EXPECT_EQ(count(c, "PRAGMA user_version"), 0);
  // Once the obstacle is gone the same call builds it all.
  c.exec_script("DROP TABLE " + last_index);
  // The same connection is used again, which shows that the failed attempt left nothing behind in
  // it either.
  initialize_schema(c);
  EXPECT_EQ(count(c, "PRAGMA user_version"), SCHEMA_VERSION);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'accounts'"), 1);
}

TEST_F(StorageTest, DefaultAccountSeedRespectsAnExistingDefault) {
  {
    DatabaseRuntime runtime(db_path);
    runtime.connect();
    Connection& c = runtime.require_connection();
    // Only the name changes, so the account is still the default one. A seed that looked for the
    // name "General" would add a second account on the next connect.
    c.exec_script("UPDATE accounts SET name = 'Cash' WHERE name = 'General'");
  }
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection& c = runtime.require_connection();
  EXPECT_EQ(strings(c, "SELECT name FROM accounts"), (std::set<std::string>{"Cash"}));
}

TEST_F(StorageTest, PartialUniqueIndexesAndSqliteMessages) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection& c = runtime.require_connection();
  const std::string insert_account =
      "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, created_at, "
      "sync_version) VALUES (?, 0, 'bank', 'USD', ?, 'now', 1)";
  // Two accounts with is_default 0 are accepted, so the unique index must cover only the default
  // ones. The seeded account already holds the default, which is why C with 1 is refused next.
  c.execute(insert_account, {"A", 0});
  c.execute(insert_account, {"B", 0});
  test::expect_error<IntegrityError>(
      [&] {
        c.execute(insert_account, {"C", 1});
      },
      "UNIQUE constraint failed: accounts.is_default");
  // This row isn't a default, so only the repeated name can stop it. The message must name that
  // column, not is_default.
  test::expect_error<IntegrityError>(
      [&] {
        c.execute(insert_account, {"A", 0});
      },
      "UNIQUE constraint failed: accounts.name");

  const std::string insert_budget =
      "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) "
      "VALUES (?, ?, ?, 'USD', 'now')";
  // One default budget is allowed per year: P24 and P25 are defaults of different years, and P24b
  // shares 2024 without being a default. P24c is the second default for 2024 and fails.
  c.execute(insert_budget, {"P24", 2024, 1});
  c.execute(insert_budget, {"P25", 2025, 1});
  c.execute(insert_budget, {"P24b", 2024, 0});
  EXPECT_THROW(c.execute(insert_budget, {"P24c", 2024, 1}), IntegrityError);

  // A broken statement must come out as a different type from a broken constraint, so callers can
  // tell the two apart.
  EXPECT_THROW(c.execute("SELECT * FROM no_such_table"), OperationalError);
}

// The deletes run one after another on shared rows, so each count depends on the steps before it.
// Rows that mean something by themselves survive with the reference set to NULL, while rows that
// only link or detail a deleted parent go with it.
TEST_F(StorageTest, ForeignKeyActions) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection& c = runtime.require_connection();
  // Fixed ids let the rows refer to each other. Both accounts have is_default 0, since the seeded
  // account already holds the single default.
  c.exec_script(R"(
    INSERT INTO accounts (id, name, balance_cents, account_type, currency, is_default, created_at, sync_version)
      VALUES (10, 'Bank', 0, 'bank', 'USD', 0, 'now', 1), (11, 'Card', 0, 'credit', 'USD', 0, 'now', 1);
    INSERT INTO categories (id, name, type, color, icon, is_savings, sync_version)
      VALUES (20, 'Food', 'expense', '#888888', '', 0, 1), (21, 'Salary', 'income', '#888888', '', 0, 1);
    INSERT INTO tags (id, name, icon, color, created_at, sync_version) VALUES (30, 'trip', '', '#888888', 'now', 1);
    INSERT INTO transactions (id, account_id, type, amount_cents, category_id, payment_method, to_account_id,
        is_transfer, is_reconciled, date, created_at, sync_version)
      VALUES (40, 10, 'expense', 100, 20, 'cash', 11, 0, 0, '2024-01-01', 'now', 1),
             (41, 11, 'expense', 200, 20, 'cash', NULL, 0, 0, '2024-01-01', 'now', 1);
    INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (40, 30), (41, 30);
    INSERT INTO recurring_transactions (id, account_id, type, amount_cents, category_id, day_of_month)
      VALUES (50, 10, 'expense', 100, 20, 1);
    INSERT INTO savings_goals (id, name, target_amount_cents, current_amount_cents, currency, category_id, created_at)
      VALUES (60, 'Trip', 1000, 0, 'USD', 20, 'now');
    INSERT INTO budget_master (id, code, year, is_default_year, currency, created_at) VALUES (70, 'B', 2024, 1, 'USD', 'now');
    INSERT INTO budget_detail (budget_id, category_id, year, month, amount_cents) VALUES (70, 20, 2024, 1, 500);
    INSERT INTO income_expense_relations (income_category_id, expense_category_id, created_at) VALUES (21, 20, 'now');
    INSERT INTO reconciliation_groups (id, account_id, date_from, date_to, created_at) VALUES ('G1', 11, '2024-01-01', '2024-01-31', 'now');
    INSERT INTO reconciliation_matches (id, reconciliation_group_id, system_transaction_id, external_date,
        external_amount_cents, external_item_key) VALUES ('M1', 'G1', 41, '2024-01-01', 200, 'k1'),
        ('M2', 'G1', 40, '2024-01-01', 100, 'k2');
  )");

  // Each of the two transactions has one tag link and one match. Deleting 40 takes its own link
  // and match M2, which leaves 1 of each, both belonging to 41.
  c.exec_script("DELETE FROM transactions WHERE id = 40");
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM transaction_tags"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM reconciliation_matches"), 1);

  // Transaction 41 stays but loses its account. Group G1 belongs to account 11 and is deleted, and
  // M1 goes with the group although its transaction still exists: a cascade over two levels.
  c.exec_script("DELETE FROM accounts WHERE id = 11");
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM transactions WHERE id = 41 AND account_id IS NULL"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM reconciliation_groups"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM reconciliation_matches"), 0);

  // The category is used by five kinds of rows. Transaction 41, recurring entry 50 and goal 60
  // stay without a category, while the budget line and the income-expense relation are removed.
  c.exec_script("DELETE FROM categories WHERE id = 20");
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM transactions WHERE category_id IS NOT NULL"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM recurring_transactions WHERE category_id IS NULL"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM savings_goals WHERE category_id IS NULL"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM budget_detail"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM income_expense_relations"), 0);

  // Left until last so that recurring entry 50 still has its account up to here. The entry must
  // outlive the account, just as the transaction did.
  c.exec_script("DELETE FROM accounts WHERE id = 10");
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM recurring_transactions WHERE account_id IS NULL"), 1);
}

TEST_F(StorageTest, NameFoldFunctionStripsAndFoldsOverAllOfUnicode) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection& c = runtime.require_connection();
  // Full case folding turns "ß" into "ss", which plain lower-casing doesn't, so both spellings
  // give the same folded name.
  EXPECT_EQ(c.scalar("SELECT kelvo_fold_name('STRASSE') = kelvo_fold_name('Straße')")->as_int(), 1);
  // The name has a space in front and a tab behind, and an accented capital that SQLite's built-in
  // lower() would leave alone.
  EXPECT_EQ(c.scalar("SELECT kelvo_fold_name(' ÉCOLE	')")->as_text(), "école");
  // No-break and ideographic spaces are white space too; SQL's trim() keeps them.
  EXPECT_EQ(c.scalar("SELECT kelvo_fold_name(?)", {"\u00a0Caf\u00c9\u3000"})->as_text(), "café");
  // NULL passes through as NULL and does not become an empty name.
  EXPECT_TRUE(c.scalar("SELECT kelvo_fold_name(NULL)")->is_null());
}

// ------------------------------------------------------------- inspection

const char* VERSION1_SCRIPT = R"(
  CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT);
  CREATE TABLE buckets (id INTEGER PRIMARY KEY, name TEXT, budget_amount REAL);
  CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT, balance REAL);
  CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
  CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT);
  CREATE TABLE currencies (code TEXT PRIMARY KEY, name TEXT);
  CREATE TABLE transactions (id INTEGER PRIMARY KEY, amount REAL);
  CREATE TABLE budget_detail (id INTEGER PRIMARY KEY, amount REAL);
  CREATE TABLE budget_master (id INTEGER PRIMARY KEY, code TEXT);
  CREATE TABLE savings_goals (id INTEGER PRIMARY KEY, target_amount REAL);
  CREATE TABLE insight_events (id INTEGER PRIMARY KEY);
  CREATE TABLE message_events (id INTEGER PRIMARY KEY, context_amount REAL);
  CREATE TABLE transaction_tags (transaction_id INTEGER, tag_id INTEGER);
  CREATE TABLE achievement_events (id INTEGER PRIMARY KEY);
  CREATE TABLE achievement_counters (id INTEGER PRIMARY KEY);
  CREATE TABLE recurring_transactions (id INTEGER PRIMARY KEY, amount REAL);
  CREATE TABLE recurring_transaction_tags (recurring_id INTEGER, tag_id INTEGER);
)";

using test::file_bytes;

TEST_F(StorageTest, InspectionLeavesTheFileAndItsFolderAsTheyWere) {
  // A plain file: nothing appears beside it.
  const fs::path plain_folder = dir / "plain";
  fs::create_directories(plain_folder);
  const fs::path plain = plain_folder / "plain.db";
  {
    // The runtime leaves scope at the end of the block, and with its last connection gone SQLite
    // has folded the log into the file. The folder then holds plain.db alone, which the check on
    // its entries relies on.
    DatabaseRuntime runtime(plain);
    runtime.connect();
  }
  const std::string plain_before = file_bytes(plain);
  // The file is in WAL mode, so an ordinary open would put a log and its index beside it. The
  // entries and bytes compared next show that inspection avoids this.
  EXPECT_EQ(inspect_database_schema(plain, 5, 1), "current");
  EXPECT_EQ(test::folder_entries(plain_folder), std::set<std::string>{"plain.db"});
  EXPECT_EQ(file_bytes(plain), plain_before);

  // A file left with a write-ahead log that holds its tables: they are seen,
  // and the log is not folded into the file.
  const fs::path crashed_folder = dir / "crashed";
  fs::create_directories(crashed_folder);
  const fs::path crashed = crashed_folder / "crashed.db";
  {
    Connection writer(db_path, Connection::Mode::ReadWriteCreate);
    // With automatic checkpoints off, the tables and the version written below stay in the log and
    // don't move into the main file.
    writer.exec_script("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    writer.exec_script(VERSION1_SCRIPT);
    writer.exec_script("PRAGMA user_version = 4");
    // Copied while the writer is still open, because closing the last connection would fold the
    // log into the file and delete it. The pair of copies looks like what a crashed program
    // leaves.
    fs::copy_file(db_path, crashed);
    fs::copy_file(dir / "kelvo.db-wal", crashed_folder / "crashed.db-wal");
  }
  const std::string main_before = file_bytes(crashed);
  const SchemaInspection seen = inspect_database_schema_details(crashed, 5, 1);
  // The tables and version 4 were both written to the log, so this result can only come from an
  // inspection that reads the log as well as the main file.
  EXPECT_EQ(seen.status, "migratable");
  EXPECT_EQ(seen.user_version, 4);
  EXPECT_EQ(file_bytes(crashed), main_before);
}

// Each case makes a file in its own way and states what inspection must report. The version is
// absent where none could be read, as for a missing or non-database file, which differs from a
// version of 0.
TEST_F(StorageTest, InspectionClassifiesFiles) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string status;
    std::optional<int> version;
    std::optional<std::string> error;
  };
  const fs::path v5 = dir / "v5.db";
  {
    // The block closes the runtime, so the main file is complete without a log and can be copied
    // by itself in the cases below.
    DatabaseRuntime runtime(v5);
    runtime.connect();
  }
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, "missing", std::nullopt, std::nullopt},
      {"zero bytes", [](const fs::path& p) { std::ofstream(p).close(); }, "empty", 0, std::nullopt},
      {"text file",
       [](const fs::path& p) { std::ofstream(p) << "just some text, not a database\n"; }, "invalid",
       std::nullopt, "file is not a database"},
      {"foreign tables",
       [](const fs::path& p) { write_sqlite(p, "CREATE TABLE notes (id INTEGER);"); }, "invalid", 0,
       "The file does not contain recognizable KELVO tables."},
      {"current", [&](const fs::path& p) { fs::copy_file(v5, p); }, "current", 5, std::nullopt},
      {"version 5 without tags",
       [&](const fs::path& p) {
         // The two link tables refer to tags, so they are dropped before it. All three must then
         // be named in the error, in alphabetical order.
         fs::copy_file(v5, p);
         write_sqlite(p,
                      "DROP TABLE transaction_tags; DROP TABLE recurring_transaction_tags; DROP "
                      "TABLE tags;");
       },
       "invalid", 5,
       "Missing required KELVO tables: recurring_transaction_tags, tags, transaction_tags."},
      {"version-1 layout at 0", [](const fs::path& p) { write_sqlite(p, VERSION1_SCRIPT); },
       "migratable", 1, std::nullopt},
      {"version 0, other layout",
       [](const fs::path& p) {
         // The stored version is 0, as in the case before, but the layout isn't that of version 1.
         // The tables decide between the two: the earlier file counts as version 1 and can be
         // migrated, this one stays at 0 and can't.
         write_sqlite(p, "CREATE TABLE accounts (id INTEGER, balance_cents INTEGER);");
       },
       "legacy", 0, std::nullopt},
      {"version 3",
       [](const fs::path& p) {
         // A lone accounts table is enough at version 3, which lies between the oldest version 1
         // and the current 5. The full set of tables is demanded of the version 5 file above.
         write_sqlite(p, "CREATE TABLE accounts (id INTEGER); PRAGMA user_version = 3;");
       },
       "migratable", 3, std::nullopt},
      {"version 6",
       [](const fs::path& p) {
         // A version above the current one gets the same "legacy" status as one too old, so
         // callers need user_version to tell them apart.
         write_sqlite(p, "CREATE TABLE accounts (id INTEGER); PRAGMA user_version = 6;");
       },
       "legacy", 6, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files are numbered from 0 in the order of the table, and the check after the loop opens
    // case8.db as the version 3 file. Adding or moving a case before that one changes which file
    // it reads.
    const fs::path path = dir / ("case" + std::to_string(n++) + ".db");
    c.make(path);
    const SchemaInspection got = inspect_database_schema_details(path, 5, 1);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.user_version, c.version);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(inspect_database_schema(path, 5, 1), c.status);
  }
  // Without a minimum, only the current version is migratable-or-current.
  const fs::path v3 = dir / "case8.db";
  EXPECT_EQ(inspect_database_schema(v3), "legacy");
  EXPECT_EQ(inspect_database_schema(v5), "current");
}

TEST_F(StorageTest, ConnectRefusesLegacyAndInvalidFilesAndReleasesTheGuard) {
  struct Case {
    std::string script;
    std::string message;
  };
  // The first two files are both "legacy" to inspection, yet connect() words a newer file
  // differently from an older one. The third message carries the inspection's own reason at its
  // end.
  const Case cases[] = {
      {"CREATE TABLE accounts (id INTEGER); PRAGMA user_version = 6;",
       "Database schema version 6 was written by a newer version of KELVO; this version reads "
       "schema versions 1 to 5."},
      {"CREATE TABLE accounts (id INTEGER, balance_cents INTEGER);",
       "Database schema version 0 is not supported for in-place migration. Pre-0.0.1a2 databases "
       "remain unsupported."},
      {"CREATE TABLE notes (id INTEGER);",
       "The selected database file is not a valid KELVO database. The file does not contain "
       "recognizable KELVO tables."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = dir / ("bad" + std::to_string(n++) + ".db");
    write_sqlite(path, c.script);
    DatabaseRuntime runtime(path);
    test::expect_error<DatabaseSchemaError>([&] { runtime.connect(); }, c.message);
    EXPECT_FALSE(runtime.is_connected());
    // The refused runtime is still alive here, so this connect works only if the failed attempt
    // gave up the process-wide guard by itself and didn't wait for the destructor.
    DatabaseRuntime other(db_path);
    EXPECT_NO_THROW(other.connect());
    // Closed so that the next round's attempt fails because of its file and not because of the
    // guard.
    other.close();
  }
}

TEST_F(StorageTest, ConnectFailureThatIsNotASchemaErrorReachesTheCaller) {
  // The parent folder doesn't exist. The error must arrive with its own type, not turned into a
  // schema error, and here too the guard must be free again for the second runtime.
  DatabaseRuntime runtime(dir / "no-such-folder" / "kelvo.db");
  EXPECT_THROW(runtime.connect(), OperationalError);
  DatabaseRuntime other(db_path);
  EXPECT_NO_THROW(other.connect());
}

// Runs `body` in a child process that file modes bind (as root, the child
// takes the unprivileged "nobody"), and gives its exit status; the child
// hands back a text through `said`.
int run_bound_by_file_modes(const std::function<int(std::string& said)>& body, std::string& said) {
  int channel[2];
  if (pipe(channel) != 0)
    return -1;
  // The child gets a copy of the whole process, test state included, so whatever it does must end
  // at _exit and never return into gtest.
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // Stays 100 if the child can't give up root. The codes 101 and 102 stand for an exception out
    // of the body and a text not fully written, so none of them is mistaken for the body's own
    // small results.
    int status = 100;
    // The group is changed first, because once the user id is no longer root the process may not
    // change its group. A child that isn't root is already bound by file modes and skips both
    // calls.
    if (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
      std::string text;
      try {
        status = body(text);
      } catch (...) {
        status = 101;
      }
      const ssize_t written = write(channel[1], text.data(), text.size());
      if (written != static_cast<ssize_t>(text.size()))
        status = 102;
    }
    // Unlike exit or a return, this runs no destructors or exit handlers. The child's copy of the
    // temporary folder would otherwise delete the real one while the parent still uses it.
    _exit(status);
  }
  // The parent has to drop its own writing end, or read() would never see the end of the data and
  // the loop below would hang.
  close(channel[1]);
  said.clear();
  char buffer[512];
  // Reads to the end before waiting for the child, so a child with more text than the pipe can
  // hold isn't left blocked while the parent waits for it to finish.
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status and gives -1, the same as a failed pipe.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file or folder the program cannot write is refused before anything is
// opened for writing: the message names which, and nothing is left beside
// the file (SQLite would have made its write-ahead log and index there).
TEST_F(StorageTest, UnwritableFileOrFolderIsRefusedAndLeavesNothingBeside) {
  // The child may run as another user and has to pass through this folder to reach the case
  // folders, so others get read and execute permission.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Runs in the parent while everything is still writable. The close leaves just the database
  // file, with no log beside it.
  const auto make_current = [](const fs::path& path) {
    DatabaseRuntime runtime(path);
    runtime.connect();
    runtime.close();
  };
  const fs::perms read_only_file =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // Execute permission on a folder allows reaching the files inside it. Keeping it means the
  // folder only refuses new entries, so the refusal is about writing and not about a path that
  // can't be reached.
  const fs::perms read_only_folder =
      read_only_file | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  constexpr const char* FILE_REFUSAL =
      "The database file '{}' is read-only; KELVO needs to write to it.";
  constexpr const char* FOLDER_REFUSAL =
      "The folder '{}' is read-only; KELVO needs to create files in it beside the database file.";
  // For the new-file case file_mode is never applied, as there is no file yet. The last case has a
  // fully writable file and must be refused all the same, because of its folder.
  const struct {
    const char* name;
    bool existing_file;
    fs::perms file_mode;
    fs::perms folder_mode;
    const char* refusal;  // naming the file or the folder
  } cases[] = {
      {"read-only file", true, read_only_file, fs::perms::all, FILE_REFUSAL},
      {"read-only folder, new file", false, fs::perms::none, read_only_folder, FOLDER_REFUSAL},
      {"read-only folder, existing file", true, fs::perms::all, read_only_folder, FOLDER_REFUSAL},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    const fs::path file = folder / "kelvo.db";
    std::set<std::string> entries;
    std::string before;
    if (c.existing_file) {
      make_current(file);
      fs::permissions(file, c.file_mode);
      entries = test::folder_entries(folder);
      before = file_bytes(file);
    }
    // Checks the starting point: a log left over from the setup would make the later comparison of
    // the folder meaningless.
    ASSERT_EQ(entries,
              c.existing_file ? std::set<std::string>{"kelvo.db"} : std::set<std::string>{});
    // Set last, since the database couldn't be created in a folder that is already read-only.
    fs::permissions(folder, c.folder_mode);
    std::string said;
    // The body gives 0 only for a FileError that leaves the runtime unconnected. 1 means it
    // connected, 2 another kind of error, and 3 the right error but a runtime that still counts as
    // connected.
    const int status = run_bound_by_file_modes(
        [&](std::string& text) {
          DatabaseRuntime runtime(file);
          try {
            runtime.connect();
          } catch (const FileError& e) {
            text = e.what();
            return runtime.is_connected() ? 3 : 0;
          } catch (const std::exception& e) {
            text = e.what();
            return 2;
          }
          return 1;
        },
        said);
    // Write permission returns before the checks, so the temporary folder can be removed even if
    // one of them fails.
    fs::permissions(folder, fs::perms::all);
    EXPECT_EQ(status, 0) << said;
    // fmt::runtime is needed because the format text is picked at run time. The comparison is
    // between pointers, which works because each case stores one of the two constants themselves.
    EXPECT_EQ(said, fmt::format(fmt::runtime(c.refusal),
                                c.refusal == FILE_REFUSAL ? file.string() : folder.string()));
    EXPECT_EQ(test::folder_entries(folder), entries);
    if (c.existing_file) {
      EXPECT_EQ(file_bytes(file), before);
    }
  }
}

// ------------------------------------------------------- guard and window

TEST_F(StorageTest, OneConnectedRuntimePerProcess) {
  // Creating two runtimes is allowed. The guard is taken by connect(), not by the constructor.
  DatabaseRuntime first(db_path);
  DatabaseRuntime second(dir / "other.db");
  EXPECT_THROW(second.require_connection(), RuntimeError);
  test::expect_error<RuntimeError>([&] { second.require_connection(); },
                                   "Database is not connected. Call connect() first.");
  first.connect();
  test::expect_error<RuntimeError>(
      [&] { second.connect(); },
      "Only one Database instance can be connected at a time in this process.");
  EXPECT_TRUE(first.is_connected());
  EXPECT_NO_THROW(first.require_connection());
  first.close();
  EXPECT_THROW(first.require_connection(), RuntimeError);
  EXPECT_THROW(first.atomic([] {}), RuntimeError);
  // Shows two things: close() gave the guard back, and the earlier refusal did not spoil this
  // runtime for a later attempt.
  EXPECT_NO_THROW(second.connect());
  second.close();
  first.connect();  // a closed runtime connects again through every step
  EXPECT_EQ(count(first.require_connection(), "SELECT COUNT(*) FROM accounts"), 1);
}

TEST_F(StorageTest, EveryThreadGetsItsOwnConnectionAndCloseEndsThemAll) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection* main_connection = &runtime.require_connection();
  Connection* worker_connection = nullptr;
  // The thread has ended by the time the pointers are compared, so the worker's is used only as an
  // address and never followed. The main thread's connection is still open, so the two can't share
  // one.
  std::thread([&] { worker_connection = &runtime.require_connection(); }).join();
  EXPECT_NE(main_connection, worker_connection);
  EXPECT_EQ(main_connection, &runtime.require_connection());

  // The latches fix the order: the worker gets its connection, the main thread closes the runtime,
  // and only then does the worker ask again. It must be refused although it once had a connection
  // of its own.
  std::latch opened(1);
  std::latch closed(1);
  std::atomic<bool> refused{false};
  std::thread worker([&] {
    runtime.require_connection();
    opened.count_down();
    closed.wait();
    try {
      runtime.require_connection();
    } catch (const RuntimeError&) {
      refused = true;
    }
  });
  opened.wait();
  runtime.close();
  closed.count_down();
  worker.join();
  EXPECT_TRUE(refused);
}

TEST_F(StorageTest, AHeldConnectionIsClosedByAnotherThreadOnlyAfterTheHoldEnds) {
  Connection c(db_path, Connection::Mode::ReadWriteCreate);
  c.exec_script("CREATE TABLE t (x INTEGER)");
  // Statements in the cache, which a close finalizes.
  c.execute("INSERT INTO t VALUES (?)", {1});
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM t"), 1);

  std::atomic<bool> closing{false};
  std::atomic<bool> closed{false};
  std::thread closer;
  {
    // The same thread takes the hold twice, so holds must nest, and the connection is free for the
    // closer only once both have ended.
    const Connection::Hold hold(c);
    const Connection::Hold nested(c);
    closer = std::thread([&] {
      closing = true;
      c.close();
      closed = true;
    });
    // The flag is set just before close(), so once it is seen the other thread is about to call it
    // or already inside.
    while (!closing)
      std::this_thread::yield();
    // The closer is (very likely) waiting inside close by now; statements
    // taken from the cache and put back still run here, with no deadlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Adds three rows to the first one, which makes the 4 counted here and again after the close.
    for (int i = 0; i < 3; ++i)
      c.execute("INSERT INTO t VALUES (?)", {i});
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM t"), 4);
    // Both holds are still in place, so the close can't have finished, however long the other
    // thread has been waiting.
    EXPECT_FALSE(closed);
  }
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(c.is_open());
  EXPECT_THROW(c.execute("INSERT INTO t VALUES (5)"), OperationalError);
  // The rows written under the hold were committed.
  Connection again(db_path, Connection::Mode::ReadWrite);
  EXPECT_EQ(count(again, "SELECT COUNT(*) FROM t"), 4);
}

TEST_F(StorageTest, ClosingOnTheHoldingThreadEndsItsHolds) {
  Connection c(db_path, Connection::Mode::ReadWriteCreate);
  c.exec_script("CREATE TABLE t (x INTEGER)");
  {
    // The close below comes while both holds are active on this very thread, so it must not wait
    // for them. Their destructors run after it, at the end of the block, and have to cope with a
    // connection that is already closed.
    const Connection::Hold hold(c);
    const Connection::Hold nested(c);
    c.execute("INSERT INTO t VALUES (1)");
    c.close();
  }
  EXPECT_FALSE(c.is_open());
  // Another connection to the file works as ever.
  Connection again(db_path, Connection::Mode::ReadWrite);
  EXPECT_EQ(count(again, "SELECT COUNT(*) FROM t"), 1);
}

TEST_F(StorageTest, EveryThreadEndingWhileTheDatabaseClosesLeavesTheCloseToOneSide) {
  // A thread's connection is closed either by the runtime's close or by the
  // thread's end, never by both at once (the thread sanitizer run checks).
  // The thread ends a little later each round, so that its end falls inside
  // the close in some of them.
  DatabaseRuntime runtime(db_path);
  // Round 0 lets the thread end at once and round 39 keeps it for 975 microseconds, in steps of
  // 25.
  for (int round = 0; round < 40; ++round) {
    runtime.connect();
    std::latch opened(1);
    std::thread worker([&] {
      runtime.require_connection();
      opened.count_down();
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(25 * round);
      // Spins because a sleep could overshoot by more than the 25 microseconds between rounds.
      while (std::chrono::steady_clock::now() < until) {
      }
    });
    opened.wait();
    runtime.close();
    // The worker refers to this round's latch, so it must be finished before the latch goes away.
    worker.join();
  }
  runtime.connect();
  EXPECT_EQ(count(runtime.require_connection(), "SELECT COUNT(*) FROM accounts"), 1);
}

TEST_F(StorageTest, AnEndedThreadsConnectionServesTheNextThreadUnlessItWasInATransaction) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  // Joins before returning, so the threads run strictly one after another and each has ended,
  // giving up its connection, before the next one asks.
  const auto on_thread = [&](const std::function<void(Connection&)>& body) {
    std::thread([&] { body(runtime.require_connection()); }).join();
  };
  // A temporary table lives and dies with the connection that made it.
  const auto has_table = [](Connection& c, const std::string& name) {
    return count(c, "SELECT COUNT(*) FROM temp.sqlite_master WHERE name = '" + name + "'") == 1;
  };
  on_thread([](Connection& c) { c.exec_script("CREATE TEMP TABLE first_mark (x)"); });
  // Finding the table proves that this thread was given the ended thread's connection, not a new
  // one.
  on_thread([&](Connection& c) { EXPECT_TRUE(has_table(c, "first_mark")); });

  // A thread that ends inside a transaction leaves neither its connection
  // nor its changes nor the write lock behind.
  on_thread([](Connection& c) {
    c.exec_script("CREATE TEMP TABLE second_mark (x)");
    // The transaction is deliberately left open when the thread ends.
    c.execute("BEGIN IMMEDIATE");
    c.execute("INSERT INTO settings (key, value) VALUES ('left_open', 'x')");
  });
  on_thread([&](Connection& c) {
    EXPECT_FALSE(has_table(c, "second_mark"));
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings WHERE key = 'left_open'"), 0);
    // BEGIN IMMEDIATE asks for the write lock at once, so this would fail if the ended thread's
    // transaction still held it.
    c.execute("BEGIN IMMEDIATE");
    c.execute("COMMIT");
  });

  // Nothing kept from before a close is handed out after the next connect.
  on_thread([](Connection& c) { c.exec_script("CREATE TEMP TABLE third_mark (x)"); });
  runtime.close();
  runtime.connect();
  on_thread([&](Connection& c) { EXPECT_FALSE(has_table(c, "third_mark")); });
}

// ------------------------------------------------------------ atomic blocks

void put_setting(Connection& c, const std::string& key) {
  c.execute("INSERT INTO settings (key, value) VALUES (?, 'x')", {key});
}

// Reads through the connection it is given, so inside a block it also sees that block's
// uncommitted writes. The checks made before a commit depend on this.
bool has_setting(Connection& c, const std::string& key) {
  return count(c, "SELECT COUNT(*) FROM settings WHERE key = '" + key + "'") == 1;
}

TEST_F(StorageTest, AtomicBlocksCommitRollBackAndNestAsSavepoints) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection& c = runtime.require_connection();
  const auto put = [&](const std::string& key) { put_setting(c, key); };
  const auto has = [&](const std::string& key) { return has_setting(c, key); };

  runtime.atomic([&] { put("committed"); });
  EXPECT_TRUE(has("committed"));

  // The exception must undo the write and still reach the caller with its own type.
  EXPECT_THROW(runtime.atomic([&] {
    put("rolled_back");
    throw ValueError("boom");
  }),
               ValueError);
  EXPECT_FALSE(has("rolled_back"));

  // The inner failure is caught inside the outer block. Only the inner savepoint is undone, and
  // the outer block goes on and commits "outer" and "inner_ok".
  runtime.atomic([&] {
    put("outer");
    EXPECT_THROW(runtime.atomic([&] {
      put("inner");
      throw ValueError("inner fails");
    }),
                 ValueError);
    // Back to 1, not 0: the failed inner block took off only its own level, so the next one is
    // again nested and not a transaction of its own.
    EXPECT_EQ(c.atomic_depth, 1);
    runtime.atomic([&] { put("inner_ok"); });
  });
  EXPECT_TRUE(has("outer"));
  EXPECT_FALSE(has("inner"));
  EXPECT_TRUE(has("inner_ok"));
  EXPECT_EQ(c.atomic_depth, 0);
  EXPECT_FALSE(c.in_transaction());

  // The block's return value is passed on to the caller.
  EXPECT_EQ(runtime.atomic([] { return 42; }), 42);
}

TEST_F(StorageTest, FlatNestedBlocksTakeNoSavepointsAndReportTheirFailures) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  Connection& c = runtime.require_connection();
  const auto put = [&](const std::string& key) { put_setting(c, key); };
  const auto has = [&](const std::string& key) { return has_setting(c, key); };

  // Outside a transaction the scope changes nothing: the block is the
  // transaction and rolls back as ever.
  {
    // There is no outer transaction for the scope to act on, so the failure isn't recorded: the
    // block has already undone its own write.
    const DatabaseRuntime::FlatNestedBlocks flat(runtime);
    EXPECT_THROW(runtime.atomic([&] {
      put("own_transaction");
      throw ValueError("boom");
    }),
                 ValueError);
    EXPECT_FALSE(flat.failed());
  }
  EXPECT_FALSE(has("own_transaction"));

  // Inside one, a failed nested block leaves its writes for the owner to
  // undo, and says so; the owner's rollback then undoes everything.
  EXPECT_THROW(runtime.atomic([&] {
    put("before");
    const DatabaseRuntime::FlatNestedBlocks flat(runtime);
    runtime.atomic([&] { put("flat_ok"); });
    EXPECT_FALSE(flat.failed());
    // The innermost block succeeds and the one around it throws. With no savepoint to go back to,
    // "flat_inner" stays visible until the owner rolls back, and failed() is how the owner learns
    // that it must.
    EXPECT_THROW(runtime.atomic([&] {
      runtime.atomic([&] { put("flat_inner"); });
      throw ValueError("nested fails");
    }),
                 ValueError);
    EXPECT_EQ(c.atomic_depth, 1);
    EXPECT_TRUE(flat.failed());
    EXPECT_TRUE(has("flat_inner"));  // not undone alone
    throw ValueError("owner undoes it all");
  }),
               ValueError);
  for (const char* key : {"before", "flat_ok", "flat_inner"})
    EXPECT_FALSE(has(key)) << key;
  // The scope above was left by an exception, yet both flags on the connection must be cleared, or
  // later blocks would skip their savepoints too.
  EXPECT_FALSE(c.flat_nested_blocks);
  EXPECT_FALSE(c.flat_block_failed);

  // Once the scope ends, nested blocks are savepoints again.
  runtime.atomic([&] {
    { const DatabaseRuntime::FlatNestedBlocks flat(runtime); }
    EXPECT_THROW(runtime.atomic([&] {
      put("savepoint_again");
      throw ValueError("undone alone");
    }),
                 ValueError);
    EXPECT_FALSE(has("savepoint_again"));
  });
}

TEST_F(StorageTest, TwoThreadsWriteInTheirOwnTransactions) {
  DatabaseRuntime runtime(db_path);
  runtime.connect();
  // Asks for the connection on each call, so the same lambda writes through whichever thread's
  // connection is running it.
  const auto put = [&](const std::string& key) {
    runtime.require_connection().execute("INSERT INTO settings (key, value) VALUES (?, 'x')",
                                         {key});
  };

  // Released after the first write, so the failing thread already holds the write lock when the
  // other starts its block. That block has to wait for the lock and not give up.
  std::latch first_wrote(1);
  std::thread failing([&] {
    try {
      runtime.atomic([&] {
        put("from_failing_thread");
        first_wrote.count_down();
        // Hold the write lock while the other thread tries to start its block.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        throw ValueError("fails after writing");
      });
    } catch (const ValueError&) {
    }
  });
  std::thread succeeding([&] {
    first_wrote.wait();
    runtime.atomic([&] {
      EXPECT_EQ(runtime.require_connection().atomic_depth, 1);  // not nested in the other block
      put("from_succeeding_thread");
    });
  });
  failing.join();
  succeeding.join();

  Connection& c = runtime.require_connection();
  // The rollback in one thread removes only its own row, and the row of the block that waited is
  // kept.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings WHERE key = 'from_failing_thread'"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings WHERE key = 'from_succeeding_thread'"), 1);
}

// ------------------------------------------------------------- data paths

TEST(DataPaths, DataHomeRules) {
  test::ScopedEnv home("HOME", "/home/ana");
  {
    // A value of only spaces counts as unset, so each platform falls back to its own folder under
    // HOME.
    test::ScopedEnv xdg("XDG_DATA_HOME", "   ");
    test::ScopedEnv appdata("APPDATA", std::nullopt);
    EXPECT_EQ(data_home(Platform::Linux), fs::path("/home/ana/.local/share"));
    EXPECT_EQ(data_home(Platform::MacOS), fs::path("/home/ana/Library/Application Support"));
    EXPECT_EQ(data_home(Platform::Windows), fs::path("/home/ana/AppData/Roaming"));
    // default_db_path_for_display takes no platform argument, so its result can only be fixed on a
    // Linux machine.
    if (current_platform() == Platform::Linux) {
      EXPECT_EQ(default_db_path_for_display(), fs::path("/home/ana/.local/share/kelvo/kelvo.db"));
    }
  }
  {
    // Surrounding spaces are cut off, and a set value wins on all three platforms.
    test::ScopedEnv xdg("XDG_DATA_HOME", " /data/x ");
    for (const Platform p : {Platform::Linux, Platform::MacOS, Platform::Windows}) {
      EXPECT_EQ(data_home(p), fs::path("/data/x"));
    }
  }
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", "~/xdg");
    EXPECT_EQ(data_home(Platform::Linux), fs::path("/home/ana/xdg"));
  }
  {
    // APPDATA matters only to Windows, and the Linux result beside it is unchanged. A leading "~"
    // expands here as well.
    test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv appdata("APPDATA", "~/roam");
    EXPECT_EQ(data_home(Platform::Windows), fs::path("/home/ana/roam"));
    EXPECT_EQ(data_home(Platform::Linux), fs::path("/home/ana/.local/share"));
  }
  EXPECT_EQ(expand_user("~/a.db"), fs::path("/home/ana/a.db"));
  // A tilde that isn't at the start is an ordinary character of a file name.
  EXPECT_EQ(expand_user("a~/b"), fs::path("a~/b"));
}

TEST(DataPaths, DefaultPathCreatesItsFolderAndRuntimeUsesIt) {
  TempDir dir;
  // Points the default location into the temporary folder, so the test doesn't touch the data
  // folder of the user who runs it.
  test::ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
  EXPECT_FALSE(fs::exists(dir / "kelvo"));
  // Asking for the path to show it must not create anything, which is checked before and after.
  EXPECT_EQ(default_db_path_for_display(), dir.path() / "kelvo" / "kelvo.db");
  EXPECT_FALSE(fs::exists(dir / "kelvo"));
  // Creating a runtime without a path is what makes the folder. It isn't connected, so no database
  // file is needed for this.
  const DatabaseRuntime runtime;
  EXPECT_EQ(runtime.path(), dir.path() / "kelvo" / "kelvo.db");
  EXPECT_TRUE(fs::is_directory(dir / "kelvo"));
}

TEST(DataPaths, DeleteDatabaseFileRemovesCompanions) {
  TempDir dir;
  const fs::path db = dir / "x.db";
  // The empty suffix makes the database file itself, and the other two its write-ahead log and
  // shared index.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::ofstream(db.string() + suffix).close();
  std::ofstream(dir / "other.db").close();
  delete_database_file(db);
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
  EXPECT_FALSE(fs::exists(db.string() + "-shm"));
  EXPECT_TRUE(fs::exists(dir / "other.db"));
  // Deleting a database that isn't there is no error, so callers needn't check first.
  EXPECT_NO_THROW(delete_database_file(dir / "absent.db"));
}

}  // namespace
}  // namespace kelvo::db

namespace kelvo::db {
namespace {

// Stored date-times as records hand them out: the local form to the second,
// the sync form in UTC with "T" and "Z"; text in no stored form is kept.
TEST(StoredDateTimeTest, RecordFormsOfStoredDateTimes) {
  // sync is optional because a missing time stays missing, while an empty text stays an empty
  // text.
  struct Case {
    std::optional<std::string> stored;
    std::string local;
    std::optional<std::string> sync;
  };
  // A bare date gets midnight, and a fraction of a second is dropped in both forms. A text with
  // "+02:00" is kept as its local form, and its sync form only swaps the space for "T": the offset
  // stays and no hours are shifted. February 30 and hour 24 aren't real times, yet they are
  // neither corrected nor refused.
  const std::vector<Case> cases = {
      {"2024-01-02", "2024-01-02 00:00:00", "2024-01-02T00:00:00Z"},
      {"2024-01-02 03:04:05", "2024-01-02 03:04:05", "2024-01-02T03:04:05Z"},
      {"2024-01-02 03:04:05.123456", "2024-01-02 03:04:05", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02 03:04:05+02:00", "2024-01-02 03:04:05+02:00", "2024-01-02T03:04:05+02:00"},
      {"2024-02-30 03:04:05", "2024-02-30 03:04:05", "2024-02-30T03:04:05Z"},
      {"2024-01-02 24:00:00", "2024-01-02 24:00:00", "2024-01-02T24:00:00Z"},
      {"", "", ""},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string label = c.stored.value_or("(none)");
    // The local form is made from a text, so the case without one is checked only for its sync
    // form.
    if (c.stored) {
      EXPECT_EQ(record_local_datetime(*c.stored), c.local) << label;
    }
    EXPECT_EQ(record_sync_time(c.stored), c.sync) << label;
  }
}

}  // namespace
}  // namespace kelvo::db

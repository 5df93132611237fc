// A run of inserts whose ledger totals are added once at its end leaves the
// table exactly as the insert trigger would have, values of every form and
// sums leaving the integer range included; a run that changed other ledger
// rows is refused; and while a run lasts, the ledger cache reads from the
// table only what the table still has right.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/runtime.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test {
namespace {

using db::Database;

// The table as stored: every value with its type, reals to the last bit.
std::vector<std::string> table_dump(db::Connection& c) {
  std::vector<std::string> rows;
  db::Statement s = c.prepare("SELECT * FROM ledger_totals ORDER BY 1, 2, 3, 4, 5, 6");
  while (s.step()) {
    std::string line;
    for (int i = 0; i < s.column_count(); ++i) {
      const core::Value v = s.value(i);
      line += "|" + (v.is_double() ? fmt::format("real {:a}", v.as_double()) : v.to_text());
    }
    rows.push_back(line);
  }
  return rows;
}

std::string insert_trigger(db::Connection& c) {
  const auto sql = c.scalar("SELECT sql FROM sqlite_master WHERE name = 'ledger_totals_insert'");
  return sql ? sql->to_text() : std::string("none");
}

// A ledger row by plain SQL: "type, amount, category, payment method,
// transfer flag, date" as SQL values, and a category id.
void insert(db::Connection& c, std::int64_t account, const std::string& values,
            const char* category_id = "NULL") {
  c.exec_script(fmt::format(
      "INSERT INTO transactions (account_id, type, amount_cents, category, payment_method, "
      "is_transfer, date, category_id, is_reconciled, created_at, sync_version) VALUES ({}, {}, "
      "{}, 0, '2025-01-01 10:00:00', 1)",
      account, values, category_id));
}

// The category every test file makes first.
constexpr const char* FOOD = "(SELECT id FROM categories WHERE name = 'Food')";

class DeferredTotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.connect();
    account = db.account.create({.name = "Bank", .opening_balance = "0"}).id;
    db.category.create({.name = "Food", .cat_type = "expense"});
  }
  void TearDown() override {
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  db::Connection& sql() { return db.backend().require_connection(); }

  TempDir dir;
  Database db{dir / "kelvo.db"};
  std::int64_t account = 0;
};

constexpr std::int64_t TOP = std::numeric_limits<std::int64_t>::max();

// Rows already in the file: a group near the top of the integer range and
// one whose sum already left it (kept as a real).
const std::vector<std::string> BEFORE = {
    "'income', 1000, 'Big', 'cash', 0, '2025-04-01'",
    fmt::format("'income', {}, 'Huge', 'cash', 0, '2025-06-01'", TOP - 10),
    fmt::format("'income', {}, 'Huge', 'cash', 0, '2025-06-02'", TOP - 10),
    "'expense', 40, 'Food', 'cash', 0, '2025-03-01'",
};

// The run's rows, in every scope and of every odd form the table knows.
const std::vector<std::string> RUN = {
    "'expense', 1250, 'Food', 'cash', 0, '2025-03-05'",
    "'income', 300000, 'Salary', 'transfer', 0, '2025-03-31'",
    "'expense', 99, 'Food', 'card', 0, '2025-02-29'",
    "'expense', 5, NULL, ' Balance_ADJUSTMENT ', 0, '2025-03-06'",
    "'expense', 7, 'Rent', 'cash', 1, '2025-03-07'",
    "'INCOME', 10, 'Salary', 'cash', 0, '2025-03-08'",
    "'expense', 2.5, 'Food', 'cash', 0, '2025-03-09'",
    "'expense', 3, X'41', 'cash', 0, '2025-03-10'",
    "'expense', 4, 'Food', 'cash', 'yes', '2025-03-10'",
    "'expense', 4, 'Food', 'cash', 0, 20250311",
    "'expense', 6, 'Food', char(9) || 'balance_adjustment', 0, '2025-03-12'",
    // Past the top part way, and back within range: the trigger keeps a
    // real from the first step on.
    fmt::format("'income', {}, 'Big', 'cash', 0, '2025-04-02'", TOP - 500),
    fmt::format("'income', {}, 'Big', 'cash', 0, '2025-04-03'", -(TOP - 500)),
    // A group that is new, past the top within the run.
    fmt::format("'income', {}, 'New', 'cash', 0, '2025-07-01'", TOP - 1),
    "'income', 5, 'New', 'cash', 0, '2025-07-02'",
    // A group whose stored sum is a real already.
    "'income', 1, 'Huge', 'cash', 0, '2025-06-03'",
    "'expense', 11, 'Food', 'cash', 0, '2025-05-01'",
    "'expense', 12, 'Food', 'cash', 0, '2025-05-01'",
    // The program's forms, about the ends of months and of the fast path.
    "'expense', 13, 'Food', 'cash', 0, '2024-02-29'",
    "'expense', 14, 'Food', 'cash', 0, '2100-02-29'",
    "'expense', 15, 'Food', 'cash', 0, '2000-02-29'",
    "'expense', 16, 'Food', 'cash', 0, '2025-04-31'",
    "'expense', 17, 'Food', 'cash', 0, '2025-04-30'",
    "'expense', 18, 'Food', 'cash', 0, '2025-04-00'",
    "'expense', 19, 'Food', 'cash', 0, '2025-13-05'",
    "'expense', 20, 'Food', 'cash', 0, '2025-13-30'",
    "'expense', 21, 'Food', 'cash', 0, '0999-01-01'",
    "'expense', 22, 'Food', 'cash', 0, '2025-1-05'",
    "'expense', 24, 'Food', 'cash', 2, '2025-05-02'",
    "'income', 25, NULL, 'cash', 0, '2025-05-03'",
    "'expense', 26, '', 'abcdefghijklmnopq', 0, '2025-05-04'",
    "'expense', 27, 'Food', 'balance_adjustment', 0, '2025-05-04'",
    "'expense', 28, 'Food', 'Balance_Adjustment', 0, '2025-05-04'",
    "'expense', 29, 'Fo' || char(0) || 'od', 'cash', 0, '2025-05-05'",
    "'expense ', 30, 'Food', 'cash', 0, '2025-05-05'",
};

// Rows of the run with a category id.
const std::vector<std::string> RUN_WITH_IDS = {
    "'expense', 31, 'Food', 'cash', 0, '2025-05-06'",
    "'expense', 32, 'Food', 'card', 1, '2025-05-31'",
    "'income', 33, 'Food', 'cash', 0, '2025-06-31'",
};

TEST_F(DeferredTotalsTest, LeavesTheTableAsTheInsertTriggerWould) {
  // The same rows on a twin file, through the trigger.
  TempDir twin_dir;
  std::vector<std::string> through_trigger;
  std::string trigger;
  {
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
    Database twin(twin_dir / "kelvo.db");
    twin.connect();
    const std::int64_t bank = twin.account.create({.name = "Bank", .opening_balance = "0"}).id;
    twin.category.create({.name = "Food", .cat_type = "expense"});
    db::Connection& c = twin.backend().require_connection();
    for (const std::string& row : BEFORE)
      insert(c, bank, row);
    for (const std::string& row : RUN)
      insert(c, bank, row);
    for (const std::string& row : RUN_WITH_IDS)
      insert(c, bank, row, FOOD);
    twin.transaction.create(
        {.account_id = bank, .tx_type = "expense", .amount = "3.10", .tx_date = "2025-03-20"});
    through_trigger = table_dump(c);
    trigger = insert_trigger(c);
    twin.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  db.close();
  db.connect();
  db::Connection& c = sql();
  for (const std::string& row : BEFORE)
    insert(c, account, row);
  {
    db::DatabaseRuntime::AtomicBlock block(db.backend());
    db::DeferredInsertTotals run(block.connection());
    ASSERT_TRUE(run.active());
    EXPECT_FALSE(db::ledger_totals_kept(c));
    for (const std::string& row : RUN)
      insert(c, account, row);
    for (const std::string& row : RUN_WITH_IDS)
      insert(c, account, row, FOOD);
    // Program writes go in the run too.
    db.transaction.create(
        {.account_id = account, .tx_type = "expense", .amount = "3.10", .tx_date = "2025-03-20"});
    ASSERT_TRUE(run.finish());
    block.commit();
  }
  EXPECT_EQ(table_dump(c), through_trigger);
  EXPECT_EQ(insert_trigger(c), trigger);
  EXPECT_TRUE(db::ledger_totals_kept(c));
  // The real sums are there, as the trigger leaves them.
  EXPECT_EQ(
      c.scalar("SELECT COUNT(*) FROM ledger_totals WHERE typeof(amount_cents) = 'real'")->as_int(),
      3);
}

TEST_F(DeferredTotalsTest, ARunThatChangedOtherLedgerRowsIsRefused) {
  db::Connection& c = sql();
  insert(c, account, "'expense', 40, 'Food', 'cash', 0, '2025-03-01'");
  const std::vector<std::string> before = table_dump(c);
  const std::string trigger = insert_trigger(c);
  const struct {
    const char* name;
    const char* sql;
  } cases[] = {
      {"an update", "UPDATE transactions SET amount_cents = 41 WHERE id = 1"},
      {"an update of a row of the run",
       "UPDATE transactions SET amount_cents = 41 WHERE id = (SELECT MAX(id) FROM "
       "transactions)"},
      {"a delete", "DELETE FROM transactions WHERE id = 1"},
      {"an insert undone",
       "SAVEPOINT s; INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
       "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (1, 'expense', 1, "
       "'cash', 0, 0, '2025-03-02', '2025-03-02', 1); ROLLBACK TO s; RELEASE s"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    {
      db::DatabaseRuntime::AtomicBlock block(db.backend());
      db::DeferredInsertTotals run(block.connection());
      ASSERT_TRUE(run.active());
      insert(c, account, "'expense', 7, 'Food', 'cash', 0, '2025-03-02'");
      c.exec_script(test.sql);
      EXPECT_FALSE(run.finish());
      // Rolled back: the table and the trigger as they were.
    }
    EXPECT_EQ(table_dump(c), before);
    EXPECT_EQ(insert_trigger(c), trigger);
    EXPECT_EQ(ledger_totals_mismatches(c), std::vector<std::string>{});
  }
}

TEST_F(DeferredTotalsTest, NoRunOutsideATransactionOrOverAnotherTrigger) {
  db::Connection& c = sql();
  const std::string trigger = insert_trigger(c);
  {
    db::DeferredInsertTotals run(c);
    EXPECT_FALSE(run.active());
    EXPECT_EQ(insert_trigger(c), trigger);
    EXPECT_TRUE(run.finish());
  }
  // An insert trigger of another text (as an earlier build's) is left alone.
  c.exec_script(
      "DROP TRIGGER ledger_totals_insert; CREATE TRIGGER ledger_totals_insert AFTER INSERT ON "
      "transactions BEGIN SELECT 1; END");
  const std::string other = insert_trigger(c);
  db::DatabaseRuntime::AtomicBlock block(db.backend());
  db::DeferredInsertTotals run(block.connection());
  EXPECT_FALSE(run.active());
  EXPECT_EQ(insert_trigger(c), other);
}

// The month figures and all-time incomes the feedback reads, the cache's
// way against plain SQL over the rows.
std::string month_by_sql(db::Connection& c, const std::string& from, const std::string& to) {
  db::Statement s = c.prepare(
      "SELECT COALESCE(SUM(CASE WHEN type = 'income' THEN amount_cents END), 0), "
      "COUNT(CASE WHEN type = 'income' THEN 1 END), "
      "COALESCE(SUM(CASE WHEN type = 'expense' THEN amount_cents END), 0) FROM transactions "
      "WHERE date >= ? AND date <= ? AND " +
      core::analytics_included_expr());
  s.bind_all({from, to});
  s.step();
  return fmt::format("{}/{}/{}", s.int64(0), s.int64(1), s.int64(2));
}

std::string month_by_cache(db::LedgerCache& cache, const std::string& from, const std::string& to) {
  const auto m = cache.month_totals(from, to);
  return m ? fmt::format("{}/{}/{}", m->income_sum, m->income_count, m->expense_sum)
           : std::string("none");
}

TEST_F(DeferredTotalsTest, TheCacheReadsFromTheTableOnlyWhatTheRunLeftRight) {
  db::Connection& c = sql();
  db::LedgerCache* cache = db::LedgerCache::of(c);
  if (cache == nullptr)
    GTEST_SKIP() << "SQLite without the pre-update hook keeps no ledger cache";
  for (const char* date : {"2025-02-10", "2025-03-10", "2025-04-10"}) {
    insert(c, account, fmt::format("'expense', 100, 'Food', 'cash', 0, '{}'", date));
    insert(c, account, fmt::format("'income', 1000, 'Salary', 'cash', 0, '{}'", date));
  }
  // A table figure moved behind the triggers' back shows whether a month
  // is read from the table.
  const auto doctor = [&](const char* month, int by) {
    c.exec_script(fmt::format(
        "UPDATE ledger_totals SET amount_cents = amount_cents + {} WHERE month = '{}' AND "
        "scope = 0 AND type = 'expense'",
        by, month));
  };
  // January's income, whose month no check reads, shows where the all-time
  // incomes come from.
  insert(c, account, "'income', 1000, 'Salary', 'cash', 0, '2025-01-10'");
  const auto doctor_incomes = [&](int by) {
    c.exec_script(fmt::format(
        "UPDATE ledger_totals SET amount_cents = amount_cents + {} WHERE month = '2025-01' AND "
        "scope = 0 AND type = 'income'",
        by));
  };
  cache->clear();
  EXPECT_EQ(month_by_cache(*cache, "2025-03-01", "2025-03-31"), "1000/1/100");
  for (const char* month : {"2025-02", "2025-03", "2025-04"})
    doctor(month, 5);
  doctor_incomes(5);
  {
    db::DatabaseRuntime::AtomicBlock block(db.backend());
    db::DeferredInsertTotals run(block.connection());
    ASSERT_TRUE(run.active());
    // March is held, April is not, May is new; February has no new row.
    for (const char* date : {"2025-03-11", "2025-04-11", "2025-05-11"})
      insert(c, account, fmt::format("'expense', 7, 'Food', 'cash', 0, '{}'", date));
    insert(c, account, "'income', 50, 'Salary', 'cash', 0, '2025-04-12'");
    EXPECT_EQ(month_by_cache(*cache, "2025-03-01", "2025-03-31"),
              month_by_sql(c, "2025-03-01", "2025-03-31"));
    EXPECT_EQ(month_by_cache(*cache, "2025-04-01", "2025-04-30"),
              month_by_sql(c, "2025-04-01", "2025-04-30"));
    EXPECT_EQ(month_by_cache(*cache, "2025-05-01", "2025-05-31"),
              month_by_sql(c, "2025-05-01", "2025-05-31"));
    // Untouched by the run, February still comes from the table.
    EXPECT_EQ(month_by_cache(*cache, "2025-02-01", "2025-02-28"), "1000/1/105");
    // Not held before, the incomes were read from the table as the run
    // began (whole then: no scan of the rows), and kept by the hook since.
    const auto incomes = cache->income_totals();
    ASSERT_TRUE(incomes);
    EXPECT_EQ(incomes->sum, 4055);
    EXPECT_EQ(incomes->count, 5);

    // Once the figures are dropped, nothing more comes from the table.
    cache->clear();
    EXPECT_EQ(month_by_cache(*cache, "2025-02-01", "2025-02-28"), "1000/1/100");
    ASSERT_TRUE(run.finish());
    block.commit();
  }
  for (const char* month : {"2025-02", "2025-03", "2025-04"})
    doctor(month, -5);
  doctor_incomes(-5);
  EXPECT_EQ(ledger_totals_mismatches(c), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvo::test

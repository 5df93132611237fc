#include "kelvo/db/connection_warmup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/backup.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

// Runs `work` on a thread of its own, as the window's warm-up and each
// command run; what it throws is thrown here.
void on_thread(const std::function<void()>& work) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure)
    std::rethrow_exception(failure);
}

using test::file_bytes;

// The first day of the month `delta` months from today's.
std::string month_start(int delta) {
  const auto today = core::parse_calendar_date(core::local_today_text());
  const auto [y, m] =
      core::shift_month(static_cast<int>(today->year()),
                        static_cast<int>(static_cast<unsigned>(today->month())), delta);
  return fmt::format("{:04}-{:02}-01", y, m);
}

class ConnectionWarmupTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    bank = ledger.account("Bank", "100");
    ledger.category("Food");
    ledger.category("Salary", "income");
    db.savings_goal.create({.name = "Holiday", .target_amount = "500"});
    for (const int delta : {0, -1, -2, -14}) {
      ledger.expense(bank, "12.50", month_start(delta), "Food");
      ledger.expense(bank, "40", month_start(delta), "Holiday");
      ledger.income(bank, "900", month_start(delta), "Salary");
    }
  }

  void warm_up() {
    on_thread([this] { db.warm_thread_connection(); });
  }

  // How many statements `work` compiles, run on a thread of its own.
  std::uint64_t compiled_by(const std::function<void()>& work) {
    std::uint64_t compiled = 0;
    on_thread([&] {
      const Connection& c = db.backend().require_connection();
      const std::uint64_t before = c.statements_compiled();
      work();
      compiled = c.statements_compiled() - before;
    });
    return compiled;
  }

  test::LedgerBuilder ledger{db};
  std::int64_t bank = 0;
};

// The warm-up runs while the window is idle, beside anything else: it must
// neither wait for the write lock nor write. Here another connection holds
// the lock all along; a write would wait out the busy timeout and fail.
TEST_F(ConnectionWarmupTest, ReadsOnlyWhileAnotherConnectionHoldsTheWriteLock) {
  const std::int64_t rows = count("SELECT COUNT(*) FROM transactions");
  const std::int64_t events = count("SELECT COUNT(*) FROM message_events");

  sql().exec_script("BEGIN IMMEDIATE");
  std::exception_ptr failure;
  try {
    warm_up();
  } catch (...) {
    failure = std::current_exception();
  }
  sql().exec_script("ROLLBACK");

  EXPECT_FALSE(failure);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), events);
  ledger.expect_balances_match_ledger();
}

// Compiling the write statements must not write either: the file and its
// write-ahead log keep every byte.
TEST_F(ConnectionWarmupTest, LeavesTheFileAndItsLogByteForByte) {
  const std::filesystem::path file = db.backend().path();
  const std::filesystem::path log = file.string() + "-wal";
  const std::string stored = file_bytes(file);
  const std::string logged = file_bytes(log);
  const std::int64_t version = count("PRAGMA data_version");

  warm_up();

  EXPECT_EQ(count("PRAGMA data_version"), version);
  EXPECT_TRUE(file_bytes(file) == stored);
  EXPECT_TRUE(file_bytes(log) == logged);
}

// The insert pages are found through the table's own indexes, whatever
// they are: partial and expression indexes (which cannot serve every read)
// are passed over, names are quoted, and nothing is written.
TEST_F(ConnectionWarmupTest, ReadsInsertPagesThroughIndexesOfEveryKind) {
  sql().exec_script(
      R"(CREATE TABLE "odd ""table""" ("a b" INTEGER, "c" TEXT);
         CREATE INDEX "by a" ON "odd ""table""" ("a b", "c");
         CREATE INDEX "by folded c" ON "odd ""table""" (lower("c"));
         CREATE INDEX "positive a" ON "odd ""table""" ("c") WHERE "a b" > 0;
         INSERT INTO "odd ""table""" VALUES (1, 'x'), (2, NULL), (-1, 'y');)");
  const std::int64_t version = count("PRAGMA data_version");
  const std::pair<std::string, core::Value> given_a = {"a b", core::Value(1)};
  const std::pair<std::string, core::Value> given_null = {"c", core::Value()};
  on_thread([&] {
    Connection& c = db.backend().require_connection();
    read_insert_pages(c, "odd \"table\"", {given_a});
    read_insert_pages(c, "odd \"table\"", {given_null});
    read_insert_pages(c, "message_events", {{"source_event_type", core::Value("transaction")}});
  });
  EXPECT_EQ(count("PRAGMA data_version"), version);
  EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "odd ""table""")"), 3);
}

// After the warm-up the next thread takes its connection: a create of the
// kinds a command records then compiles nothing. Started cold, the same
// create compiles its statements.
TEST_F(ConnectionWarmupTest, ACreateAfterTheWarmUpCompilesNoStatement) {
  struct Case {
    const char* label;
    NewTransaction tx;
  };
  const Case cases[] = {
      {"expense in a category", {.tx_type = "expense", .amount = "4.50", .category = "Food"}},
      {"income", {.tx_type = "income", .amount = "80", .category = "Salary"}},
      {"saving towards a goal", {.tx_type = "expense", .amount = "25", .category = "Holiday"}},
      {"expense without a category", {.tx_type = "expense", .amount = "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewTransaction tx = c.tx;
    tx.account_id = db.account.get_default()->id;
    tx.source = "nl_assistant";

    db.close();
    db.connect();
    EXPECT_GT(compiled_by([&] { db.transaction.create(tx); }), 0U);

    db.close();
    db.connect();
    warm_up();
    EXPECT_EQ(compiled_by([&] { db.transaction.create(tx); }), 0U);
  }
  ledger.expect_balances_match_ledger();
}

// A restore replaces the file under the warmed connection: the next command
// writes to the restored file, and a warm-up there readies it as before.
TEST_F(ConnectionWarmupTest, ACommandAfterARestoreWritesToTheRestoredFile) {
  const std::filesystem::path saved = dir / "saved.db";
  db.backup.create(saved);
  const std::int64_t rows = count("SELECT COUNT(*) FROM transactions");
  ledger.expense(bank, "7", core::local_today_text(), "Food");
  const std::int64_t general = db.account.get_default()->id;
  const NewTransaction tx = {.account_id = general,
                             .tx_type = "expense",
                             .amount = "2",
                             .category = "Food",
                             .source = "nl_assistant"};

  warm_up();
  db.backup.restore(saved);
  on_thread([&] { db.transaction.create(tx); });
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows + 1);

  warm_up();
  EXPECT_EQ(compiled_by([&] { db.transaction.create(tx); }), 0U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows + 2);
  ledger.expect_balances_match_ledger();
}

// Closed (a restore in progress, the window closing), the warm-up fails as
// any storage call does and leaves nothing behind.
TEST_F(ConnectionWarmupTest, OnAClosedDatabaseFailsAsAnyCallDoes) {
  db.close();
  EXPECT_THROW(warm_up(), RuntimeError);
  db.connect();
  warm_up();
  ledger.expect_balances_match_ledger();
}

}  // namespace
}  // namespace kelvo::db

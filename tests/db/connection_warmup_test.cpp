#include "kelvo/db/connection_warmup.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <thread>

#include "kelvo/core/clock.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::db {
namespace {

class ConnectionWarmupTest : public test::DatabaseTest {
 protected:
  test::LedgerBuilder ledger{db};
};

// The warm-up runs while the window is idle, beside anything else: it must
// neither wait for the write lock nor write. Here another connection holds
// the lock all along; a write would wait out the busy timeout and fail.
TEST_F(ConnectionWarmupTest, ReadsOnlyWhileAnotherConnectionHoldsTheWriteLock) {
  const std::int64_t bank = ledger.account("Bank", "100");
  ledger.category("Food");
  ledger.category("Salary", "income");
  ledger.expense(bank, "12.50", core::local_today_text(), "Food");
  ledger.income(bank, "900", core::local_today_text(), "Salary");
  const std::int64_t rows = count("SELECT COUNT(*) FROM transactions");
  const std::int64_t events = count("SELECT COUNT(*) FROM message_events");

  sql().exec_script("BEGIN IMMEDIATE");
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      db.warm_thread_connection();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  sql().exec_script("ROLLBACK");

  EXPECT_FALSE(failure);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), events);
  ledger.expect_balances_match_ledger();
}

}  // namespace
}  // namespace kelvo::db

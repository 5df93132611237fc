// Writers on several threads at once: each thread has its own connection, and
// every read that decides a write happens inside the writer's atomic block,
// so no movement of a balance is lost or applied twice.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::db {
namespace {

constexpr int ROUNDS = 40;

class ConcurrentWritersTest : public test::DatabaseTest {
 protected:
  // Runs the bodies on their own threads, released together.
  static void race(const std::vector<std::function<void()>>& bodies) {
    // Starts at the number of bodies; each thread takes one off and spins until it reaches zero,
    // so with four bodies none runs before the fourth thread is up.
    std::atomic<int> waiting{static_cast<int>(bodies.size())};
    std::vector<std::thread> threads;
    for (const auto& body : bodies) {
      // Both captures are references, which holds because the joins below come before `waiting`
      // and `bodies` go out of scope. An exception leaving a body would end the whole process, so
      // bodies must catch what they expect.
      threads.emplace_back([&waiting, &body] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
          std::this_thread::yield();
        body();
      });
    }
    for (std::thread& t : threads)
      t.join();
  }

  // An update of a row another thread has already deleted is refused.
  static void unless_gone(const std::function<void()>& update) {
    // Losing to a delete is a valid outcome, but only with a "not found" message; a ValueError for
    // another reason fails the test.
    try {
      update();
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
    }
  }

  std::string balance(std::int64_t account) { return db.account.get(account)->balance.to_string(); }

  // Declaration order matters: the accounts below are created through `ledger` as the members are
  // initialised.
  test::LedgerBuilder ledger{db};
  std::int64_t bank = ledger.account("Bank", "1000.00");
  std::int64_t other = ledger.account("Other", "0");
};

TEST_F(ConcurrentWritersTest, TwoUpdatesOfOneRowLeaveTheBalanceOfTheLastOne) {
  for (int round = 0; round < ROUNDS; ++round) {
    const std::int64_t tx = ledger.expense(bank, "10.00");
    race({[&] { db.transaction.update(tx, {.amount = core::MoneyLike("20.00")}); },
          [&] { db.transaction.update(tx, {.amount = core::MoneyLike("30.00")}); }});
    const std::string amount = db.transaction.get(tx)->amount.to_string();
    // From 990.00, an update to 20.00 gives 980.00 and one to 30.00 gives 970.00. Had both worked
    // from the old 10.00, the balance would be 960.00, which matches neither.
    EXPECT_EQ(balance(bank), amount == "20.00" ? "980.00" : "970.00") << "round " << round;
    db.transaction.remove(tx);
    ASSERT_EQ(balance(bank), "1000.00") << "round " << round;
  }
  ledger.expect_balances_match_ledger();
}

TEST_F(ConcurrentWritersTest, UpdatesDeletesAndMovesOfOneRowKeepEveryBalanceExact) {
  for (int round = 0; round < ROUNDS; ++round) {
    const std::int64_t tx = ledger.expense(bank, "10.00");
    // The removes run unwrapped, so the second must return normally on a row already gone. If the
    // move lands first, the remove has to credit `other` and not `bank`.
    race({[&] {
            unless_gone([&] { db.transaction.update(tx, {.amount = core::MoneyLike("25.00")}); });
          },
          [&] { db.transaction.remove(tx); },
          [&] { unless_gone([&] { db.transaction.update_account(tx, other); }); },
          [&] { db.transaction.remove(tx); }});
    EXPECT_FALSE(db.transaction.get(tx)) << "round " << round;
    // Asserted, since each round starts from these balances and a wrong one would carry into the
    // next.
    ASSERT_EQ(balance(bank), "1000.00") << "round " << round;
    ASSERT_EQ(balance(other), "0.00") << "round " << round;
  }
  ledger.expect_balances_match_ledger();
}

TEST_F(ConcurrentWritersTest, OppositeCategoryMergesLeaveOneCategoryHoldingEveryRow) {
  for (int round = 0; round < ROUNDS; ++round) {
    // Fresh names each round keep the surviving category's count apart from rows of earlier
    // rounds.
    const std::string a = "A" + std::to_string(round);
    const std::string b = "B" + std::to_string(round);
    const std::int64_t first = ledger.category(a);
    const std::int64_t second = ledger.category(b);
    ledger.expense(bank, "1.00", "2024-01-15", a);
    ledger.expense(bank, "2.00", "2024-01-15", b);
    std::atomic<int> merged{0};
    const auto merge = [&](std::int64_t source, std::int64_t target) {
      try {
        db.category.merge(source, target);
        merged.fetch_add(1);
      } catch (const ValueError& e) {
        // The later merge finds one of its two categories already merged away and must be refused
        // with this text.
        EXPECT_STREQ(e.what(), "Source or destination category does not exist");
      }
    };
    race({[&] { merge(first, second); }, [&] { merge(second, first); }});
    EXPECT_EQ(merged.load(), 1) << "round " << round;
    const bool first_left = db.category.get(first).has_value();
    // Comparing the two flags for inequality requires exactly one category to survive.
    EXPECT_NE(first_left, db.category.get(second).has_value()) << "round " << round;
    const std::int64_t kept = first_left ? first : second;
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM transactions WHERE category_id = " + std::to_string(kept)), 2)
        << "round " << round;
  }
  ledger.expect_balances_match_ledger();
}

}  // namespace
}  // namespace kelvo::db

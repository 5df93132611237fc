/*
 * Runs the demo data seeder on the fixture's database and checks the rows it leaves, with plain
 * SQL and through the repositories. The seeder takes a date, whose year decides what is written,
 * and marks its 2025 rows with a note that the helpers filter on. The tests pin the exact figures
 * of one year, seed that year twice to show that nothing doubles, and then seed in Spanish. Tables
 * hold cents, so expected amounts in whole units are multiplied by 100.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::db {
namespace {

class DemoSeedTest : public test::DatabaseTest {
 protected:
  // The condition is pasted into the SQL after AND, so the default "1" holds for any row and
  // counts the whole 2025 seed. Rows seeded for another year carry no 2025 note and are not seen
  // here.
  std::int64_t seeded(const std::string& where = "1") {
    return count("SELECT COUNT(*) FROM transactions WHERE note = 'kelvo_cli_seed:2025' AND " +
                 where);
  }
  // SUM over no rows is NULL in SQL; COALESCE makes it 0, so a filter that matches nothing shows
  // up as a plain mismatch.
  std::int64_t cents(const std::string& where) {
    return count(
        "SELECT COALESCE(SUM(amount_cents), 0) FROM transactions WHERE note = "
        "'kelvo_cli_seed:2025' AND " +
        where);
  }
};

TEST_F(DemoSeedTest, SeedsOneDeterministicYear) {
  const DemoSeedResult result = db.setting.seed_demo_data("2025-06-15");
  EXPECT_EQ(result.year, 2025);
  EXPECT_EQ(result.budget_code, "kelvo_cli_seed_2025");
  EXPECT_EQ(result.language, "en");
  EXPECT_EQ(result.transactions_created, 297);
  EXPECT_EQ(result.tag_links_created, 515);
  EXPECT_EQ(seeded(), 297);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 515);
  // Eight rows are four transfers of two rows each, which agrees with the four deposits of 125.00
  // in the reserve balance below.
  EXPECT_EQ(seeded("is_transfer = 1"), 8);

  // Monthly counts stay between 20 and 27.
  EXPECT_EQ(count("SELECT MIN(c) FROM (SELECT COUNT(*) c FROM transactions WHERE note = "
                  "'kelvo_cli_seed:2025' GROUP BY substr(date, 1, 7))"),
            20);
  EXPECT_EQ(count("SELECT MAX(c) FROM (SELECT COUNT(*) c FROM transactions WHERE note = "
                  "'kelvo_cli_seed:2025' GROUP BY substr(date, 1, 7))"),
            27);

  // Salary: 1810 + 12m, a deficit month loses 380.
  EXPECT_EQ(cents("description = 'Monthly salary' AND substr(date, 1, 10) = '2025-01-02'"), 182200);
  // February is month 2 and a deficit month: 1810 + 24 - 380 = 1454. January has no deficit: 1810
  // + 12 = 1822.
  EXPECT_EQ(cents("description = 'Monthly salary' AND substr(date, 1, 10) = '2025-02-02'"), 145400);
  // Groceries are 0.62 of the adjusted plan: March (265 + 8) * 0.62.
  EXPECT_EQ(cents("description = 'Grocery run' AND substr(date, 1, 7) = '2025-03'"), 16926);
  // February's day-29 savings fall on the 28th: max(30, 95 - 45) = 50.
  EXPECT_EQ(cents("description = 'Savings contribution' AND substr(date, 1, 10) = '2025-02-28'"),
            5000);
  // Deficit months carry home maintenance and health with a zero plan.
  EXPECT_EQ(seeded("description = 'Home maintenance' AND substr(date, 1, 7) = '2025-02'"), 2);
  EXPECT_EQ(cents("description = 'Pharmacy and consultations' AND substr(date, 1, 7) = '2025-08'"),
            (180 + 33 + 95) * 100);
  EXPECT_EQ(seeded("description = 'Transfer to reserve' AND substr(date, 1, 10) = '2025-09-30'"),
            2);

  const auto budget = db.budget.find_by_code("kelvo_cli_seed_2025");
  ASSERT_TRUE(budget);
  EXPECT_EQ(budget->id, result.budget_id);
  // The terms are January's planned amounts in whole units. They add up to 3702, so the sum in the
  // table is 370200 cents.
  EXPECT_EQ(count("SELECT SUM(amount_cents) FROM budget_detail WHERE budget_id = " +
                  std::to_string(result.budget_id) + " AND month = 1"),
            (1850 + 180 + 40 + 12 + 560 + 92 + 42 + 250 + 35 + 85 + 20 + 18 + 48 + 75 + 12 + 28 +
             78 + 32 + 90 + 60 + 45 + 18 + 32) *
                100);

  const auto reserve = db.account.find_by_name("Reserve account");
  ASSERT_TRUE(reserve);
  EXPECT_EQ(reserve->balance.cents(), 4 * 12500);
  const auto goal = db.savings_goal.find_by_name("Emergency Fund");
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->target_date, "2026-12-31");
}

TEST_F(DemoSeedTest, SecondRunReplacesTheFirst) {
  const DemoSeedResult first = db.setting.seed_demo_data("2025-01-01");
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");
  const std::int64_t goals = count("SELECT COUNT(*) FROM savings_goals");
  // Taken between the two runs. If the second run removed the old transactions without undoing
  // their effect on the accounts, the row counts would still match but this sum would not.
  const std::int64_t balance = count("SELECT SUM(balance_cents) FROM accounts");
  const DemoSeedResult second = db.setting.seed_demo_data("2025-12-31");
  EXPECT_EQ(second.transactions_created, first.transactions_created);
  EXPECT_EQ(seeded(), 297);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 515);
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_master WHERE code = 'kelvo_cli_seed_2025'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts);
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), goals);
  EXPECT_EQ(count("SELECT SUM(balance_cents) FROM accounts"), balance);
}

TEST_F(DemoSeedTest, FollowsTheDatabaseLanguage) {
  // Blanks and capitals around the code must not matter: the result reports plain "es".
  db.setting.set("language", " ES ");
  const DemoSeedResult es = db.setting.seed_demo_data("2024-03-01");
  EXPECT_EQ(es.language, "es");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Salario mensual'"), 12);
  // 2024 is a leap year: February's savings stay on the 29th.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Aporte a ahorro' AND "
                  "substr(date, 1, 10) = '2024-02-29'"),
            1);
  // A language without demo texts, or none at all, falls back to English instead of failing.
  EXPECT_EQ(normalize_demo_seed_language("fr"), "en");
  EXPECT_EQ(normalize_demo_seed_language(std::nullopt), "en");
}

}  // namespace
}  // namespace kelvo::db

/*
 * Runs the savings goal commands against a test database and checks what they store, which goal
 * they report as selected and what a refused command leaves behind. A goal is paired with an
 * expense category of the same name, so creating one touches two tables. The progress figures are
 * tested apart, on records built in memory.
 */
#include "kelvo/app/view_services/savings_goals_view_service.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

class SavingsGoalsViewServiceTest : public test::DatabaseTest {
 protected:
  std::int64_t categories() { return count("SELECT COUNT(*) FROM categories"); }
  SavingsGoalsViewService service{db};
};

TEST_F(SavingsGoalsViewServiceTest, CommandsWriteAndSelect) {
  const OperationFeedback created =
      service.create({.name = "Bike", .target_amount = "800.00", .target_date = "2025-06-30"});
  ASSERT_TRUE(created.selected_id);
  const std::int64_t bike = *created.selected_id;
  EXPECT_EQ(db.savings_goal.get(bike).target_date, "2025-06-30");
  EXPECT_TRUE(db.category.find_by_name("Bike", "expense"));

  // The target may be a number as well as text; 1200 means whole units and is stored as 120000
  // cents. The date is left out, and the update clears the stored one rather than keeping it.
  EXPECT_EQ(service.update(bike, {.name = "E-bike", .target_amount = 1200}),
            (OperationFeedback{.selected_id = bike}));
  const db::GoalRecord updated = db.savings_goal.get(bike);
  EXPECT_EQ(updated.name, "E-bike");
  EXPECT_EQ(updated.target_amount, core::Money::from_cents(120000));
  EXPECT_FALSE(updated.target_date);

  EXPECT_EQ(service.contribute(bike, "150.25"), (OperationFeedback{.selected_id = bike}));
  EXPECT_EQ(db.savings_goal.get(bike).current_amount, core::Money::from_cents(15025));
  EXPECT_THROW(service.contribute(bike, "lots"), ValueError);

  // Counts relative to the state before, so goals already in the database do not matter.
  const std::size_t goals = service.load_state().goals.size();
  EXPECT_EQ(service.remove(bike), OperationFeedback{});
  EXPECT_EQ(service.load_state().goals.size(), goals - 1);
}

TEST_F(SavingsGoalsViewServiceTest, ARefusedGoalLeavesNoCategoryBehind) {
  service.create({.name = "Car", .target_amount = 100});
  // Taken after the first goal, so its own category is part of the baseline.
  const std::int64_t before = categories();
  // Same name: the goal insert is refused after its category was ensured.
  EXPECT_ANY_THROW(service.create({.name = "Car", .target_amount = 200}));
  EXPECT_ANY_THROW(service.create({.name = "House", .target_amount = "not money"}));
  EXPECT_EQ(categories(), before);
  EXPECT_FALSE(db.category.find_by_name("House"));
}

TEST(GoalPercentTest, TruncatesTheExactShareAndCapsIt) {
  // Shares are cut, not rounded: 999.99 of 1000 is 99.999% and shows 99. Working exactly matters
  // for 29 of 100, where binary fractions could fall to 28. More than the target is capped at 100.
  // A zero target is achieved yet shows 0 percent.
  const struct {
    const char* target;
    const char* current;
    int percent;
    bool achieved;
  } cases[] = {
      {"1000", "1000", 100, true}, {"1000", "999.99", 99, false}, {"100", "29", 29, false},
      {"1000", "1500", 100, true}, {"1000", "0", 0, false},       {"0", "0", 0, true},
      {"3", "1", 33, false},       {"1000", "0.01", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " of " + c.target);
    db::GoalRecord goal;
    goal.target_amount = core::money_to_decimal(c.target);
    goal.current_amount = core::money_to_decimal(c.current);
    EXPECT_EQ(goal_percent(goal), c.percent);
    EXPECT_EQ(goal_achieved(goal), c.achieved);
  }
}

}  // namespace
}  // namespace kelvo::app::view_services

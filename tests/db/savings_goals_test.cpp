/*
 * Checks how savings goals behave through the database layer, with the categories and transactions
 * they depend on. Creating a goal also finds or makes an expense category, flags it as savings and
 * places it under the "Savings Goals" group. From then on the stored current amount moves in two
 * ways: through expenses whose category text matches the linked category, and through direct
 * contributions that write no transaction. Renaming links the goal to another category, and
 * deleting removes the linked category only when no history or other goal holds it. Refusals are
 * checked twice over, by the error raised and by the rows left behind.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_rules.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"

namespace kelvo::db {
namespace {

using namespace std::chrono;

// One message covers both the English and the Spanish group name, in any letter case or padding,
// and whether the name arrives as the goal name or as the category name.
constexpr const char* RESERVED = "Goal name cannot match the reserved savings goals group category";

class SavingsGoalsTest : public test::DatabaseTest {
 protected:
  // Dereferences the lookup without a check, so it relies on the fixture's database holding an
  // account called "General".
  std::int64_t account() { return db.account.find_by_name("General")->id; }
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
  // missing category is reported by name and an empty record is returned, so later comparisons
  // fail without dereferencing an empty optional.
  CategoryRecord category(const std::string& name) {
    auto found = db.category.find_by_name(name);
    EXPECT_TRUE(found.has_value()) << name;
    return found.value_or(CategoryRecord{});
  }
  // Call this only after a goal has been created: the group is made on demand, and looking it up
  // earlier records a failure.
  std::int64_t group_id() { return category("Savings Goals").id; }
  // Reads the goal afresh on every call. A GoalRecord returned earlier is a snapshot and does not
  // follow later transactions.
  std::string current(std::int64_t goal_id) {
    return db.savings_goal.get(goal_id).current_amount.to_string();
  }
};

TEST_F(SavingsGoalsTest, CreateLinksAnExpenseSavingsCategoryUnderTheGroup) {
  // The goal below names no currency, so it takes this default, trimmed and in upper case: " nio "
  // becomes "NIO".
  db.setting.set("default_currency", " nio ");
  const GoalRecord trip = db.savings_goal.create(
      {.name = "  Trip ", .target_amount = "500", .target_date = "2025-12-31"});
  EXPECT_EQ(trip.name, "Trip");
  EXPECT_EQ(trip.target_amount.to_string(), "500.00");
  EXPECT_EQ(trip.current_amount.to_string(), "0.00");
  EXPECT_EQ(trip.currency, "NIO");
  EXPECT_EQ(trip.target_date, "2025-12-31");
  // Only the first ten characters, the date, are compared, because the time of day differs from
  // run to run.
  EXPECT_EQ(trip.created_at.substr(0, 10), core::local_today_text());
  EXPECT_EQ(trip.category_name, "Trip");
  EXPECT_EQ(trip.category_is_savings, 1);
  EXPECT_DOUBLE_EQ(trip.progress, 0.0);
  EXPECT_EQ(trip.remaining_amount.to_string(), "500.00");

  const CategoryRecord linked = category("Trip");
  EXPECT_EQ(trip.category_id, linked.id);
  EXPECT_EQ(linked.type, "expense");
  EXPECT_EQ(linked.is_savings, 1);
  EXPECT_EQ(linked.parent_id, group_id());

  // An existing top-level expense category is flagged and moved instead.
  const CategoryRecord car = db.category.create({.name = "Car", .cat_type = "expense"});
  // "car" finds the existing "Car" regardless of case, so the goal takes that row's id and no
  // second category appears. An explicit currency wins over the "NIO" default and gets the same
  // trimming and upper case.
  const GoalRecord car_goal = db.savings_goal.create(
      {.name = "New car", .target_amount = 9000, .currency = " eur ", .category_name = "car"});
  EXPECT_EQ(car_goal.category_id, car.id);
  EXPECT_EQ(car_goal.currency, "EUR");
  EXPECT_FALSE(car_goal.target_date.has_value());
  EXPECT_EQ(db.category.get(car.id)->parent_id, group_id());
  EXPECT_EQ(db.category.get(car.id)->is_savings, 1);

  // Keys are gathered in iteration order and compared as a vector, so the order of the fields is
  // checked as well as their presence. The expected order is not alphabetical, so a JSON type that
  // sorts its keys would fail here.
  std::vector<std::string> keys;
  const Json json = trip.to_json();
  for (const auto& item : json.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "target_amount", "current_amount", "currency",
                                      "category_id", "target_date", "created_at", "category_name",
                                      "category_is_savings", "progress", "remaining_amount"}));
}

TEST_F(SavingsGoalsTest, CreateRefusals) {
  // Gives the last case an income category to collide with, since a goal without a category name
  // uses its own name for the category.
  db.category.create({.name = "Bonus", .cat_type = "income"});
  struct Case {
    NewSavingsGoal goal;
    std::string message;
  };
  // "0.004" is refused as zero because it rounds to 0.00 at cent precision. The last message
  // quotes the requested name trimmed but in the caller's case, 'bonus', not the stored "Bonus".
  const std::vector<Case> cases = {
      {{.name = "   ", .target_amount = 10}, "Goal name cannot be empty"},
      {{.name = "Trip", .target_amount = 0}, "Target amount must be greater than zero"},
      {{.name = "Trip", .target_amount = "-0.01"}, "Target amount must be greater than zero"},
      {{.name = "Trip", .target_amount = "0.004"}, "Target amount must be greater than zero"},
      {{.name = "Metas de ahorro", .target_amount = 10}, RESERVED},
      {{.name = "METAS DE AHORRO", .target_amount = 10}, RESERVED},
      {{.name = " savings goals ", .target_amount = 10}, RESERVED},
      {{.name = "Trip", .target_amount = 10, .category_name = "Savings GOALS"}, RESERVED},
      {{.name = " bonus ", .target_amount = 10},
       "Category 'bonus' exists but is not an expense category"},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>([&] { db.savings_goal.create(c.goal); }, c.message);
  // One count after the loop is enough: if any refused case had stored a goal, the total would no
  // longer be zero.
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 0);

  // A name another goal uses is the store's refusal; the ensured category stays.
  db.savings_goal.create({.name = "Trip", .target_amount = 10});
  // The different category name isolates the cause. Two goals may share a category, so only the
  // repeated goal name can trigger this error.
  EXPECT_THROW(
      db.savings_goal.create({.name = "Trip", .target_amount = 10, .category_name = "Holiday"}),
      IntegrityError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 1);
  EXPECT_EQ(category("Holiday").parent_id, group_id());
}

TEST_F(SavingsGoalsTest, ARefusedCreateOrRenameChangesNothing) {
  // Grouping a category with children under the savings-goals group would
  // make a third level; the refusal must leave the category as it was.
  const CategoryRecord travel = db.category.create({.name = "Travel", .cat_type = "expense"});
  // This child is what makes the move illegal: Savings Goals, Travel, Hotels would be three levels
  // where two are allowed.
  db.category.create({.name = "Hotels", .cat_type = "expense", .parent_id = travel.id});
  // Taken before the refused create, so a group row left behind by it would show up as a
  // difference.
  const std::int64_t categories = count("SELECT COUNT(*) FROM categories");
  constexpr const char* DEPTH_REFUSAL = "Category hierarchy supports a maximum depth of 2 levels";

  test::expect_error<ValueError>(
      [&] { db.savings_goal.create({.name = "Travel", .target_amount = "100"}); }, DEPTH_REFUSAL);
  // Linking both flags and moves a category, so a refusal of the move must not leave the flag set.
  EXPECT_EQ(category("Travel").is_savings, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), categories);  // no group either
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 0);

  // This create succeeds and brings the group into being, so the rename below meets the depth rule
  // with the group already in place.
  const GoalRecord goal = db.savings_goal.create({.name = "Car", .target_amount = "100"});
  test::expect_error<ValueError>(
      [&] {
        db.savings_goal.update({.goal_id = goal.id, .name = "Travel", .target_amount = "100"});
      },
      DEPTH_REFUSAL);
  EXPECT_EQ(category("Travel").is_savings, 0);
  EXPECT_FALSE(category("Travel").parent_id.has_value());
  EXPECT_EQ(db.savings_goal.get(goal.id).name, "Car");
  // The link is checked along with the name, because a rename changes both and neither may change
  // alone.
  EXPECT_EQ(db.savings_goal.get(goal.id).category_id, category("Car").id);
}

TEST_F(SavingsGoalsTest, ExpensesOnTheLinkedCategoryMoveTheGoal) {
  const GoalRecord trip = db.savings_goal.create({.name = "Trip", .target_amount = 500});
  // The transaction carries its category as text. "trip " still reaches the goal linked to "Trip",
  // so the match ignores case and surrounding spaces.
  const auto expense = db.transaction.create(
      {.account_id = account(), .tx_type = "expense", .amount = "40.00", .category = "trip "});
  EXPECT_EQ(current(trip.id), "40.00");
  // Same amount and same category, but income: the goal stays at 40.00, neither raised to 80.00
  // nor brought back to 0.00.
  db.transaction.create(
      {.account_id = account(), .tx_type = "income", .amount = "40.00", .category = "trip "});
  EXPECT_EQ(current(trip.id), "40.00");
  // Removing the expense takes its share back out of the goal: 40.00 less 40.00 is 0.00.
  db.transaction.remove(expense.id);
  EXPECT_EQ(current(trip.id), "0.00");
}

TEST_F(SavingsGoalsTest, AnExpenseThatWouldCarryTheGoalPastTheAmountBoundIsRefused) {
  const GoalRecord trip = db.savings_goal.create({.name = "Trip", .target_amount = 500});
  // Set directly in SQL to leave exactly five cents of room. An expense of 0.06 would then end one
  // cent past the bound, while 0.05 lands on it.
  sql().execute("UPDATE savings_goals SET current_amount_cents = ? WHERE id = ?",
                {db::MAX_STORED_AMOUNT_CENTS - 5, trip.id});
  EXPECT_THROW(
      db.transaction.create(
          {.account_id = account(), .tx_type = "expense", .amount = "0.06", .category = "Trip"}),
      ValueError);
  // Nothing of the expense was written, and the goal stays an integer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  // Here count() serves to read a single integer, the column itself, which works because the table
  // holds one goal.
  EXPECT_EQ(count("SELECT current_amount_cents FROM savings_goals"),
            db::MAX_STORED_AMOUNT_CENTS - 5);
  // SQLite can store a real number in an integer column, for instance after an integer sum
  // overflows. The comparison yields 1 only while the stored value is still an integer.
  EXPECT_EQ(count("SELECT typeof(current_amount_cents) = 'integer' FROM savings_goals"), 1);
  // Up to the last cent it still adds.
  db.transaction.create(
      {.account_id = account(), .tx_type = "expense", .amount = "0.05", .category = "Trip"});
  EXPECT_EQ(count("SELECT current_amount_cents FROM savings_goals"), db::MAX_STORED_AMOUNT_CENTS);
}

TEST_F(SavingsGoalsTest, ContributionsAddWithoutCap) {
  const GoalRecord goal = db.savings_goal.create({.name = "Trip", .target_amount = "500.00"});
  // Progress is the plain ratio, 600 / 500 = 1.2, and may exceed 1. The remaining amount stops at
  // zero instead of becoming -100.00.
  const GoalRecord after = db.savings_goal.contribute(goal.id, "600.00");
  EXPECT_EQ(after.current_amount.to_string(), "600.00");
  EXPECT_DOUBLE_EQ(after.progress, 1.2);
  EXPECT_EQ(after.remaining_amount.to_string(), "0.00");
  EXPECT_EQ(after.to_json()["progress"].get<double>(), 1.2);
  // Passed as a double, 0.255 counts as 26 cents, so 600.00 becomes 600.26.
  EXPECT_EQ(db.savings_goal.contribute(goal.id, 0.255).current_amount.to_string(), "600.26");
  // No transaction, no account movement.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(db.account.get(account())->balance.to_string(), "0.00");

  // "0.001" is above zero as written but rounds to no cents, so it is refused like 0 and "-5".
  for (const core::MoneyLike& amount :
       {core::MoneyLike(0), core::MoneyLike("-5"), core::MoneyLike("0.001")}) {
    // Names the amount in a failure message, since the three passes share the same assertion line.
    SCOPED_TRACE(amount.display());
    test::expect_error<ValueError>([&] { db.savings_goal.contribute(goal.id, amount); },
                                   "Goal contribution must be positive");
  }
  test::expect_error<ValueError>([&] { db.savings_goal.contribute(999, 10); },
                                 "Savings goal 999 not found");
  // A sum beyond the amount bound of a write is refused and changes nothing.
  sql().execute("UPDATE savings_goals SET current_amount_cents = ? WHERE id = ?",
                {db::MAX_STORED_AMOUNT_CENTS - 5, goal.id});
  EXPECT_THROW(db.savings_goal.contribute(goal.id, "0.06"), ValueError);
  EXPECT_EQ(count("SELECT current_amount_cents FROM savings_goals"),
            db::MAX_STORED_AMOUNT_CENTS - 5);
  EXPECT_EQ(count("SELECT typeof(current_amount_cents) = 'integer' FROM savings_goals"), 1);
}

TEST_F(SavingsGoalsTest, LookupsAndListing) {
  // Declared outside the block so that its id is still available after the January clock has gone
  // out of scope.
  GoalRecord older;
  {
    // The inner scope ends this clock before the February one is installed, giving the first goal
    // an earlier creation time.
    const core::ScopedClock clock(sys_days{2025y / January / 1} + 9h);
    older = db.savings_goal.create({.name = "Ñandú Fund", .target_amount = 100});
  }
  const core::ScopedClock clock(sys_days{2025y / February / 1} + 9h);
  const GoalRecord newer_a = db.savings_goal.create({.name = "Bike", .target_amount = 100});
  const GoalRecord newer_b = db.savings_goal.create({.name = "Camera", .target_amount = 100});

  // The match folds accented letters too, "Ñ" with "ñ" and "ú" with "Ú". SQLite's built-in case
  // folding covers ASCII only and would miss this goal.
  EXPECT_EQ(db.savings_goal.find_by_name("  ñANDÚ fund ")->id, older.id);
  // A blank name simply finds nothing here, whereas create refuses it with an error.
  EXPECT_FALSE(db.savings_goal.find_by_name("  ").has_value());
  EXPECT_FALSE(db.savings_goal.find_by_name("Boat").has_value());

  std::vector<std::int64_t> ids;
  for (const GoalRecord& g : db.savings_goal.list())
    ids.push_back(g.id);
  // Newest first, and of the two February goals the one created later leads.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{newer_b.id, newer_a.id, older.id}));
  EXPECT_EQ(db.backend().savings_goals.list_savings_goals().size(), 3u);

  // An existing goal is returned untouched; a missing one is created.
  const GoalRecord same =
      db.savings_goal.get_or_create({.name = "bike", .target_amount = 999, .currency = "EUR"});
  // Compares whole records, so the 999 target and the "EUR" passed with "bike" must have been
  // ignored.
  EXPECT_EQ(same, db.savings_goal.get(newer_a.id));
  EXPECT_EQ(same.target_amount.to_string(), "100.00");
  const GoalRecord made = db.savings_goal.get_or_create({.name = "Boat", .target_amount = 50});
  EXPECT_EQ(made.name, "Boat");
  // Three goals plus "Boat" make four; the "bike" call added no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 4);

  test::expect_error<ValueError>([&] { db.savings_goal.get(999); }, "Savings goal 999 not found");
}

TEST_F(SavingsGoalsTest, RenamingRelinksAndKeepsTheOldCategory) {
  const GoalRecord trip =
      db.savings_goal.create({.name = "Trip", .target_amount = 500, .target_date = "2025-06-01"});
  // Gives the goal a non-zero amount, so that the rename below can be seen to keep it.
  db.transaction.create(
      {.account_id = account(), .tx_type = "expense", .amount = 40, .category = "Trip"});
  const std::int64_t old_category = *trip.category_id;

  // An update replaces name, target and date together, so an omitted date is not kept. The current
  // amount is not part of the change and stays at 40.00.
  const GoalRecord holiday =
      db.savings_goal.update({.goal_id = trip.id, .name = " Holiday ", .target_amount = "750"});
  EXPECT_EQ(holiday.name, "Holiday");
  EXPECT_EQ(holiday.target_amount.to_string(), "750.00");
  EXPECT_EQ(holiday.current_amount.to_string(), "40.00");
  EXPECT_FALSE(holiday.target_date.has_value());  // left out, cleared
  EXPECT_EQ(holiday.category_name, "Holiday");
  EXPECT_NE(holiday.category_id, old_category);
  EXPECT_EQ(category("Holiday").parent_id, group_id());

  const auto old_row = db.category.get(old_category);
  ASSERT_TRUE(old_row.has_value());
  EXPECT_EQ(old_row->name, "Trip");
  EXPECT_EQ(old_row->is_savings, 1);
  EXPECT_EQ(old_row->parent_id, group_id());

  // Only expenses on the new name move the goal from now on.
  db.transaction.create(
      {.account_id = account(), .tx_type = "expense", .amount = 10, .category = "Trip"});
  // Only this expense counts: 40.00 + 5.00 = 45.00. The 10 on "Trip" no longer reaches the goal,
  // although that category is still flagged as savings.
  db.transaction.create(
      {.account_id = account(), .tx_type = "expense", .amount = 5, .category = "holiday"});
  EXPECT_EQ(current(trip.id), "45.00");

  struct Case {
    SavingsGoalChanges changes;
    std::string message;
  };
  // The last case is valid apart from its id, so its refusal can only come from the missing goal.
  const std::vector<Case> cases = {
      {{.goal_id = trip.id, .name = " ", .target_amount = 10}, "Goal name cannot be empty"},
      {{.goal_id = trip.id, .name = "Holiday", .target_amount = 0},
       "Target amount must be greater than zero"},
      {{.goal_id = trip.id, .name = "savings GOALS", .target_amount = 10}, RESERVED},
      {{.goal_id = 999, .name = "Nowhere", .target_amount = 10}, "Savings goal 999 not found"},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>([&] { db.savings_goal.update(c.changes); }, c.message);
  // The unknown id must be refused before the new name's category is made, or "Nowhere" would be
  // left with no goal.
  EXPECT_FALSE(db.category.find_by_name("Nowhere").has_value());
  EXPECT_EQ(db.savings_goal.get(trip.id).name, "Holiday");
}

TEST_F(SavingsGoalsTest, DeleteRulesForTheLinkedCategory) {
  // No history: the category goes with the goal.
  const GoalRecord bike = db.savings_goal.create({.name = "Bike", .target_amount = 100});
  db.savings_goal.remove(bike.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 0);
  // The record was read before the removal, so it still carries the id of the deleted category.
  EXPECT_FALSE(db.category.get(*bike.category_id).has_value());

  // History by text: refused, goal and category stay.
  const GoalRecord trip = db.savings_goal.create({.name = "Trip", .target_amount = 100});
  // Income does not move the goal, yet it counts as history. The match is on trimmed,
  // case-insensitive text, so " TRIP" is enough to block the deletion.
  db.transaction.create(
      {.account_id = account(), .tx_type = "income", .amount = 5, .category = " TRIP"});
  test::expect_error<ValueError>(
      [&] { db.savings_goal.remove(trip.id); },
      "Savings goal 'Trip' cannot be deleted because its linked savings category has "
      "transaction history.");
  EXPECT_EQ(db.savings_goal.get(trip.id).name, "Trip");
  EXPECT_TRUE(db.category.get(*trip.category_id).has_value());

  // Two goals on one category: deleting one keeps it.
  const GoalRecord car = db.savings_goal.create({.name = "Car", .target_amount = 100});
  const GoalRecord van =
      db.savings_goal.create({.name = "Van", .target_amount = 100, .category_name = "Car"});
  EXPECT_EQ(van.category_id, car.category_id);
  // "Van" still points at the category, so it survives this removal and goes only with the last
  // goal linked to it.
  db.savings_goal.remove(car.id);
  EXPECT_TRUE(db.category.get(*car.category_id).has_value());
  db.savings_goal.remove(van.id);
  EXPECT_FALSE(db.category.get(*car.category_id).has_value());

  // An unlinked goal (its category deleted elsewhere) just goes.
  const GoalRecord boat = db.savings_goal.create({.name = "Boat", .target_amount = 100});
  // Plain SQL removes the category behind the goal's back. The goal must remain readable, with its
  // three category fields empty, and still be removable.
  sql().execute("DELETE FROM categories WHERE id = ?", {*boat.category_id});
  const GoalRecord unlinked = db.savings_goal.get(boat.id);
  EXPECT_FALSE(unlinked.category_id.has_value());
  EXPECT_FALSE(unlinked.category_name.has_value());
  EXPECT_FALSE(unlinked.category_is_savings.has_value());
  db.savings_goal.remove(boat.id);

  // A second removal is an error rather than a silent no-op.
  test::expect_error<ValueError>([&] { db.savings_goal.remove(boat.id); },
                                 "Savings goal " + std::to_string(boat.id) + " not found");
}

}  // namespace
}  // namespace kelvo::db

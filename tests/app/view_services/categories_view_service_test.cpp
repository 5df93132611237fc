/*
 * Runs CategoriesViewService against a real test database, with LedgerBuilder supplying the
 * accounts, categories and expenses a test starts from. Both work on the same db, so what the
 * builder writes is what the service reads, and a command's effect is checked either through the
 * service or directly in the repositories. Commands answer with an OperationFeedback whose
 * selected_id names the category to select next, and removal leaves it unset. The tests cover
 * monthly counts, parents, merging and income-to-expense relations.
 */
#include "kelvo/app/view_services/categories_view_service.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

using std::chrono::year;

class CategoriesViewServiceTest : public test::DatabaseTest {
 protected:
  test::LedgerBuilder ledger{db};
  CategoriesViewService service{db};
};

TEST_F(CategoriesViewServiceTest, CountsThisMonthIncludingLaterDates) {
  // Fixes the time at noon on 15 March 2024, so that "this month" does not depend on the day the
  // test runs.
  const core::ScopedClock clock(std::chrono::sys_days{year{2024} / 3 / 15} +
                                std::chrono::hours(12));
  const std::int64_t bank = ledger.account("Bank", "500");
  ledger.category("Groceries");
  // Only the February expense falls outside the count. The window opens on the first of the month
  // and does not close at today or at the month's end, so 1 March and 20 April give 2.
  ledger.expense(bank, "10", "2024-02-29", "Groceries");
  ledger.expense(bank, "10", "2024-03-01", "Groceries");
  ledger.expense(bank, "10", "2024-04-20", "Groceries");

  const CategoriesViewState state = service.load_state();
  EXPECT_EQ(state.monthly_counts.at("Groceries"), 2);
  EXPECT_EQ(state.income_categories, db.category.list("income"));
  EXPECT_EQ(state.expense_categories, db.category.list("expense"));
  EXPECT_EQ(state.expense_tree.size(), db.category.tree("expense").size());
  for (const db::CategoryRecord& c : state.income_categories)
    EXPECT_EQ(c.type, "income");
}

TEST_F(CategoriesViewServiceTest, CommandsWriteAndSelect) {
  const OperationFeedback created = service.create(
      {.name = "Pets", .category_type = "expense", .color = "#112233", .icon = "paw"});
  // Stops the test here when no id came back, because the next line dereferences it.
  ASSERT_TRUE(created.selected_id);
  const std::int64_t pets = *created.selected_id;
  const db::CategoryRecord stored = *service.get(pets);
  EXPECT_EQ(stored.name, "Pets");
  EXPECT_EQ(stored.icon, "paw");
  EXPECT_EQ(stored.is_savings, 0);

  const OperationFeedback child = service.create(
      {.name = "Vet", .category_type = "expense", .color = "#445566", .parent_id = pets});
  EXPECT_EQ(service.get(*child.selected_id)->parent_id, pets);

  // An update passes no savings flag: the stored one stays.
  const std::int64_t fund = ledger.category("Fund", "expense", std::nullopt, true);
  // The whole feedback is compared, so an extra payload would fail as well as a wrong id.
  EXPECT_EQ(service.update(fund, {.name = "Rainy fund", .category_type = "expense"}),
            (OperationFeedback{.selected_id = fund}));
  EXPECT_EQ(service.get(fund)->is_savings, 1);
  EXPECT_EQ(service.get(fund)->name, "Rainy fund");

  // The parent is always passed: none makes the category top-level.
  service.update(*child.selected_id, {.name = "Vet", .category_type = "expense"});
  EXPECT_FALSE(service.get(*child.selected_id)->parent_id);

  // A default OperationFeedback means that nothing is left to select. After it, get is empty for
  // the removed id just as for one that was never stored.
  EXPECT_EQ(service.remove(*child.selected_id), OperationFeedback{});
  EXPECT_FALSE(service.get(*child.selected_id));
  EXPECT_FALSE(service.get(424242));
}

TEST_F(CategoriesViewServiceTest, MergeSelectsTheTargetAndMovesTransactions) {
  const std::int64_t bank = ledger.account("Bank", "100");
  const std::int64_t food = ledger.category("Food");
  const std::int64_t meals = ledger.category("Meals");
  const std::int64_t tx = ledger.expense(bank, "8", "2024-03-02", "Meals");
  // The first argument is the category that disappears, the second the one that survives and takes
  // over its transactions.
  EXPECT_EQ(service.merge(meals, food), (OperationFeedback{.selected_id = food}));
  EXPECT_FALSE(service.get(meals));
  EXPECT_EQ(db.transaction.get(tx)->category_id, food);
}

TEST_F(CategoriesViewServiceTest, RelationsAndParentLists) {
  const std::int64_t salary = ledger.category("Salary", "income");
  const std::int64_t bonus = ledger.category("Bonus", "income", salary);
  const std::int64_t rent = ledger.category("Rent");
  const std::int64_t travel = ledger.category("Travel");
  const std::int64_t flights = ledger.category("Flights", "expense", travel);

  const db::CategoryRelationLink link = service.create_relation(salary, rent);
  EXPECT_EQ(link.income_category_id, salary);
  // Asserted rather than expected, since the next check indexes the first element.
  ASSERT_EQ(service.list_relations().size(), 1U);
  EXPECT_EQ(service.list_relations()[0].expense_category_name, "Rent");

  std::set<std::int64_t> parents;
  for (const db::CategoryRecord& c : service.parent_income_categories())
    parents.insert(c.id);
  // Salary is top-level and qualifies as a parent, while Bonus sits under Salary and does not.
  EXPECT_TRUE(parents.contains(salary));
  EXPECT_FALSE(parents.contains(bonus));

  std::set<std::int64_t> available;
  for (const db::CategoryRecord& c : service.available_parent_expense_categories())
    available.insert(c.id);
  // Travel is top-level and unlinked, so it is offered. Rent drops out because of its relation to
  // Salary, and Flights because it already has a parent.
  EXPECT_TRUE(available.contains(travel));
  EXPECT_FALSE(available.contains(rent));
  EXPECT_FALSE(available.contains(flights));

  service.delete_relation(link.id);
  EXPECT_TRUE(service.list_relations().empty());
}

}  // namespace
}  // namespace kelvo::app::view_services

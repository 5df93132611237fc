/*
 * Checks how budgets behave on top of a database: creation, refusals, listing, deletion, choice of
 * the current budget, totals, the month matrix and merging of categories. Tests usually insert
 * categories by plain SQL first, then create budgets, because creation lays down zero cells for
 * the non-savings categories it finds. Amounts are then written through `upsert_amount` and read
 * back either through the budget methods or straight from `budget_detail`. Two separate states run
 * through the tests: the `active_budget_code` setting, which creation overwrites, and the per-year
 * `is_default_year` flag, which the first budget of a year takes. The order of the create calls
 * therefore decides many of the expected results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

using test::m;

using core::Money;

// The helpers read and write the tables directly, so an expectation does not depend on the budget
// methods it is meant to check.
class BudgetsTest : public test::DatabaseTest {
 protected:
  // The returned row id serves as the `category_id` in later calls. `type` goes in as given, so a
  // test can also store a type that is neither income nor expense.
  std::int64_t add_category(const std::string& name, const std::string& type, int is_savings = 0) {
    sql().execute(
        "INSERT INTO categories (name, type, color, icon, is_savings, parent_id, global_id, "
        "updated_at, "
        "sync_version, last_modified_by_device_id) VALUES (?, ?, '#123456', '', ?, NULL, NULL, "
        "NULL, 1, "
        "'desktop-local')",
        {name, type, is_savings});
    // Must directly follow the insert, since another insert on the same connection would change
    // the value.
    return sql().last_insert_rowid();
  }

  // Counts across all years and categories, zero cells included, so a cell added outside the
  // budget's own year raises the result.
  std::int64_t cell_count(std::int64_t budget_id) {
    return sql()
        .scalar("SELECT COUNT(*) FROM budget_detail WHERE budget_id = ?", {budget_id})
        ->as_int();
  }

  // Returns the stored amount in cents, or `nullopt` when the query yields nothing, which keeps a
  // missing cell apart from one that holds 0.
  std::optional<std::int64_t> cell_cents(std::int64_t budget_id, std::int64_t category_id,
                                         std::int64_t year, std::int64_t month) {
    const auto v = sql().scalar(
        "SELECT amount_cents FROM budget_detail WHERE budget_id = ? AND category_id = ? AND year = "
        "? AND month = ?",
        {budget_id, category_id, year, month});
    if (!v)
      return std::nullopt;
    return v->as_int();
  }

  // The `<absent>` marker separates a setting that was never stored from one stored as an empty
  // string; the deletion test relies on that difference.
  std::string active_code() { return db.setting.get("active_budget_code").value_or("<absent>"); }

  // Keeps the order of the input, so comparing the result also checks the sorting of `list`.
  static std::vector<std::string> codes(const std::vector<BudgetRecord>& budgets) {
    std::vector<std::string> out;
    for (const auto& b : budgets)
      out.push_back(b.code);
    return out;
  }
};

TEST_F(BudgetsTest, CreateNormalisesFillsCellsAndBecomesActiveDefault) {
  add_category("Salary", "income");
  add_category("Food", "expense");
  add_category("Emergency fund", "expense", 1);

  // The padding and lower case are deliberate: the code is only trimmed, while the currency is
  // trimmed and upper-cased.
  const BudgetRecord first = db.budget.create("  B2025  ", 2025, " nio ");
  EXPECT_EQ(first.code, "B2025");
  EXPECT_EQ(first.year, 2025);
  EXPECT_EQ(first.currency, "NIO");
  EXPECT_EQ(first.is_default_year, 1);
  EXPECT_EQ(first.total_income, Money());
  // Nineteen characters fit a date, a separator and a time to the second; the first ten are the
  // date compared on the next line.
  EXPECT_EQ(first.created_at.size(), 19u);
  EXPECT_EQ(first.created_at.substr(0, 10), core::local_today_text());
  EXPECT_EQ(active_code(), "B2025");
  // Twelve zero cells for each of the two non-savings categories.
  EXPECT_EQ(cell_count(first.id), 24);
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_detail WHERE amount_cents <> 0"), 0);

  // The second budget of the year leaves the default alone but becomes active.
  db.setting.set("default_currency", " eur ");
  // No currency is passed, so it comes from the setting, whose padded lower-case " eur " must be
  // normalised as well.
  const BudgetRecord second = db.budget.create("B2025-alt", 2025);
  EXPECT_EQ(second.is_default_year, 0);
  EXPECT_EQ(second.currency, "EUR");
  EXPECT_EQ(active_code(), "B2025-alt");
  EXPECT_EQ(db.budget.get(first.id)->is_default_year, 1);
  // The two look-ups disagree here on purpose: the current budget follows the active code, the
  // year's default follows the flag.
  EXPECT_EQ(db.budget.get_current()->id, second.id);
  EXPECT_EQ(db.budget.get_default_for_year(2025)->id, first.id);

  // A blank currency takes the default currency, as an absent one does.
  EXPECT_EQ(db.budget.create("B2026", 2026, "   ").currency, "EUR");
  EXPECT_EQ(db.budget.get_default_for_year(2026)->code, "B2026");

  // Codes are exact: another case is another code; look-up trims.
  EXPECT_NO_THROW(db.budget.create("b2025", 2025));
  EXPECT_EQ(db.budget.find_by_code(" B2025 ")->id, first.id);
  EXPECT_FALSE(db.budget.find_by_code("B2024").has_value());

  // The keys are compared as a sequence that is not alphabetical, so the JSON type has to keep
  // insertion order.
  const Json j = first.to_json();
  std::vector<std::string> keys;
  for (const auto& item : j.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "code", "year", "is_default_year", "currency",
                                      "created_at", "total_income", "total_expenses", "balance"}));
}

// Runs each refused call from a table and checks message and error class together. Budget "A"
// exists beforehand so that " A " collides with it after trimming, even though the year differs.
TEST_F(BudgetsTest, Refusals) {
  const BudgetRecord budget = db.budget.create("A", 2025, "USD");
  const std::int64_t food = add_category("Food", "expense");
  // Value means a `ValueError` that is not a `BudgetError`; Validation means a
  // `BudgetValidationError`, which must also be a `ValueError`; Duplicate means a
  // `DuplicateBudgetCodeError`, which must not be one. Handlers that catch `ValueError` therefore
  // see the first two kinds but not the third.
  enum class Kind { Value, Validation, Duplicate };
  struct Case {
    std::function<void()> call;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      // The code is checked before the year.
      {[&] { db.budget.create("   ", 1899); }, Kind::Value, "Budget code cannot be empty"},
      {[&] { db.budget.create("X", 1899); }, Kind::Validation,
       "Budget year must be between 1900 and 9999"},
      {[&] { db.budget.create("X", 10000); }, Kind::Validation,
       "Budget year must be between 1900 and 9999"},
      {[&] { db.budget.create(" A ", 2030); }, Kind::Duplicate, "Budget code 'A' already exists"},
      {[&] { db.budget.find_by_code(" "); }, Kind::Value, "Budget code cannot be empty"},
      {[&] { db.budget.set_default_for_year(999); }, Kind::Value, "Budget 999 not found"},
      {[&] { db.budget.get_matrix(999); }, Kind::Value, "Budget 999 not found"},
      {[&] { db.budget.upsert_amount(budget.id, food, 2025, 13, 1); }, Kind::Value,
       "Budget month must be between 1 and 12"},
      {[&] { db.budget.upsert_amount(budget.id, food, 2025, 0, 1); }, Kind::Value,
       "Budget month must be between 1 and 12"},
      {[&] { db.budget.upsert_amount(budget.id, food, 2025, 1, "ten"); }, Kind::Value,
       "Invalid money value: 'ten'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The error is caught as the base `Error` and kept, so the pointer casts below can test its
    // dynamic type; a cast that does not fit gives null.
    const auto e = test::expect_error<Error>(c.call, c.message);
    const bool budget_error = dynamic_cast<const BudgetError*>(e.get()) != nullptr;
    const bool value_error = dynamic_cast<const ValueError*>(e.get()) != nullptr;
    switch (c.kind) {
      case Kind::Value:
        EXPECT_TRUE(value_error);
        EXPECT_FALSE(budget_error);
        break;
      case Kind::Validation:
        EXPECT_NE(dynamic_cast<const BudgetValidationError*>(e.get()), nullptr);
        EXPECT_TRUE(value_error);
        break;
      case Kind::Duplicate:
        EXPECT_NE(dynamic_cast<const DuplicateBudgetCodeError*>(e.get()), nullptr);
        EXPECT_FALSE(value_error);
        break;
    }
  }
  // Nothing of the refused creations was stored.
  EXPECT_EQ(codes(db.budget.list()), std::vector<std::string>{"A"});
  // Creation normally moves the active code, so this shows that a refused one leaves the setting
  // alone too.
  EXPECT_EQ(active_code(), "A");
}

// The order is year descending, then the year's default, then code ascending. M leads 2025 only
// because it was created first and so holds the default; A and C follow by code.
TEST_F(BudgetsTest, ListOrderAndYearFilter) {
  db.budget.create("Z", 2024, "USD");
  db.budget.create("M", 2025, "USD");  // the 2025 default
  db.budget.create("C", 2025, "USD");
  db.budget.create("A", 2025, "USD");
  db.budget.create("B", 2023, "USD");
  EXPECT_EQ(codes(db.budget.list()), (std::vector<std::string>{"M", "A", "C", "Z", "B"}));
  EXPECT_EQ(codes(db.budget.list(2025)), (std::vector<std::string>{"M", "A", "C"}));
  EXPECT_TRUE(db.budget.list(2022).empty());

  // Moving the default to C sends M back to its place by code, giving C, A, M.
  db.budget.set_default_for_year(db.budget.find_by_code("C")->id);
  EXPECT_EQ(codes(db.budget.list(2025)), (std::vector<std::string>{"C", "A", "M"}));
  // Setting a new default must clear the old flag, or the year would have two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_master WHERE year = 2025 AND is_default_year = 1"),
            1);
  EXPECT_EQ(db.budget.get_default_for_year(2024)->code, "Z");
}

TEST_F(BudgetsTest, DeleteMovesDefaultToSmallestCodeAndClearsActive) {
  add_category("Food", "expense");
  const BudgetRecord main = db.budget.create("MAIN", 2025, "USD");
  const BudgetRecord b = db.budget.create("B", 2025, "USD");
  const BudgetRecord a = db.budget.create("A", 2025, "USD");
  db.budget.create("OTHER", 2024, "USD");
  // Creating OTHER made it active, so the setting is pointed back at MAIN; the spaces check that
  // deletion trims before it compares.
  db.setting.set("active_budget_code", " MAIN ");

  db.budget.remove(main.id);
  EXPECT_FALSE(db.budget.get(main.id).has_value());
  EXPECT_EQ(cell_count(main.id), 0);
  // The setting is emptied rather than removed, otherwise `<absent>` would come back.
  EXPECT_EQ(active_code(), "");
  // B was created before A, so picking A shows that the code decides and not the age or id.
  EXPECT_EQ(db.budget.get_default_for_year(2025)->id, a.id);
  EXPECT_EQ(db.budget.get(b.id)->is_default_year, 0);

  // Deleting a budget that is neither active nor default changes neither.
  db.setting.set("active_budget_code", "A");
  db.budget.remove(b.id);
  EXPECT_EQ(active_code(), "A");
  EXPECT_EQ(db.budget.get_default_for_year(2025)->id, a.id);

  // The last budget of a year leaves the year without a default.
  db.budget.remove(a.id);
  EXPECT_FALSE(db.budget.get_default_for_year(2025).has_value());
  EXPECT_EQ(active_code(), "");

  // An unknown id does nothing.
  EXPECT_NO_THROW(db.budget.remove(12345));
  EXPECT_EQ(codes(db.budget.list()), std::vector<std::string>{"OTHER"});
}

TEST_F(BudgetsTest, ActiveBudgetFallsBackToTheCurrentYearsDefault) {
  using namespace std::chrono;
  // Pins the clock for the whole test. Noon in mid-June stays in 2025 whatever the local time
  // zone, so the current year cannot drift.
  const core::ScopedClock clock(sys_days{2025y / June / 15} + 12h);
  EXPECT_FALSE(db.budget.get_current().has_value());

  const BudgetRecord y2025 = db.budget.create("Y2025", 2025, "USD");
  const BudgetRecord y2024 = db.budget.create("Y2024", 2024, "USD");
  // Y2024 was created last and is therefore active, which outranks the default of the clock's
  // year.
  EXPECT_EQ(db.budget.get_current()->id, y2024.id);

  struct Case {
    std::string setting;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"  Y2024 ", y2024.id},  // trimmed
      {"y2024", y2025.id},     // exact code only; else this year's default
      {"", y2025.id},
      {"GONE", y2025.id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    db.setting.set("active_budget_code", c.setting);
    const auto current = db.budget.get_current();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->id, c.expected);
  }

  // With no 2025 budget left, the fallback finds nothing; Y2024 is the default of its own year but
  // is not used instead.
  db.budget.remove(y2025.id);
  db.setting.set("active_budget_code", "GONE");
  EXPECT_FALSE(db.budget.get_current().has_value());
}

TEST_F(BudgetsTest, TotalsCountIncomeAndNonSavingsExpenseCellsOfEveryYear) {
  const std::int64_t salary = add_category("Salary", "income");
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t fund = add_category("Fund", "expense", 1);
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  const BudgetRecord empty = db.budget.create("EMPTY", 2025, "USD");

  db.budget.upsert_amount(budget.id, salary, 2025, 1, "1000.005");  // half-up to 1000.01
  db.budget.upsert_amount(budget.id, food, 2025, 2, 300);
  db.budget.upsert_amount(budget.id, food, 2024, 5, 50.25);  // another year still counts
  db.budget.upsert_amount(budget.id, fund, 2025, 3, 999);    // savings never counts as expense

  // Read again because `budget` was returned before the amounts were written. Expenses are 300 +
  // 50.25 = 350.25, and the balance is 1000.01 - 350.25 = 649.76; the 999 of savings appears in
  // neither.
  const BudgetRecord read = *db.budget.get(budget.id);
  EXPECT_EQ(read.total_income, m("1000.01"));
  EXPECT_EQ(read.total_expenses, m("350.25"));
  EXPECT_EQ(read.balance, m("649.76"));
  // B comes first as the 2025 default, so this checks that `list` fills in totals just as `get`
  // does.
  EXPECT_EQ(db.budget.list(2025).front().total_income, m("1000.01"));

  // A budget with only zero cells must give zero totals.
  const BudgetRecord none = *db.budget.get(empty.id);
  EXPECT_EQ(none.total_income, Money());
  EXPECT_EQ(none.total_expenses, Money());
  EXPECT_EQ(none.balance, Money());
}

TEST_F(BudgetsTest, UpsertReplacesAndHasValuesSeesAnyNonZeroCell) {
  const std::int64_t food = add_category("Food", "expense");
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");
  EXPECT_FALSE(db.budget.has_values(budget.id));

  db.budget.upsert_amount(budget.id, food, 2025, 4, "12.50");
  db.budget.upsert_amount(budget.id, food, 2025, 4, "7.25");
  // The second write replaces the first: 7.25 is 725 cents, where adding would give 1975.
  EXPECT_EQ(cell_cents(budget.id, food, 2025, 4), 725);
  // Still the twelve cells from creation, so the write updated the existing April cell instead of
  // inserting another.
  EXPECT_EQ(cell_count(budget.id), 12);
  EXPECT_TRUE(db.budget.has_values(budget.id));

  // Writing zero keeps the cell, so `has_values` has to look at amounts and not at whether rows
  // exist.
  db.budget.upsert_amount(budget.id, food, 2025, 4, 0);
  EXPECT_FALSE(db.budget.has_values(budget.id));
  // Any year and either sign.
  db.budget.upsert_amount(budget.id, food, 2031, 1, -1);
  EXPECT_TRUE(db.budget.has_values(budget.id));
}

TEST_F(BudgetsTest, MatrixOrdersRowsAndTotalsMonths) {
  const std::int64_t zeta = add_category("zeta", "expense");
  const std::int64_t bonus = add_category("bonus", "income");
  const std::int64_t apple = add_category("Apple", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  const std::int64_t odd = add_category("Misc", "other");  // not income: the expense side
  add_category("Fund", "expense", 1);
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");

  db.budget.upsert_amount(budget.id, salary, 2025, 1, 1000);
  db.budget.upsert_amount(budget.id, bonus, 2025, 12, 200);
  db.budget.upsert_amount(budget.id, apple, 2025, 1, 150);
  db.budget.upsert_amount(budget.id, zeta, 2025, 1, "49.99");
  db.budget.upsert_amount(budget.id, odd, 2025, 6, 10);
  db.budget.upsert_amount(budget.id, apple, 2024, 1, 5000);  // another year: not in the matrix

  // Added after the budget was created, so creation could not have given it any cells.
  const std::int64_t later = add_category("Later", "expense");
  const BudgetMatrix matrix = db.budget.get_matrix(budget.id);
  std::vector<std::int64_t> order;
  for (const auto& row : matrix.rows)
    order.push_back(row.category_id);
  // Income rows come first, then everything else, each group by name without regard to case: bonus
  // precedes Salary, and Misc precedes zeta. The savings category Fund has no row.
  EXPECT_EQ(order, (std::vector<std::int64_t>{bonus, salary, apple, later, odd, zeta}));

  const BudgetMatrixRow& apple_row = matrix.rows[2];
  EXPECT_EQ(apple_row.name, "Apple");
  EXPECT_EQ(apple_row.type, "expense");
  EXPECT_EQ(apple_row.color, "#123456");
  EXPECT_EQ(apple_row.months[0], m("150"));
  EXPECT_EQ(apple_row.annual_total, m("150"));
  // The category created after the budget has its twelve zero cells now.
  EXPECT_EQ(matrix.rows[3].months, MonthAmounts{});
  // Read from the table itself, so the zeros are stored and not merely filled into the returned
  // rows.
  EXPECT_EQ(cell_cents(budget.id, later, 2025, 12), 0);

  // Months are indexed from 0, so January is 0 and June is 5. January expense is 150 + 49.99 =
  // 199.99, leaving 1000 - 199.99 = 800.01; June has only the 10 from Misc, so its balance is
  // negative. Over the year, 1200 - 209.99 = 990.01.
  const BudgetMatrixTotals& t = matrix.totals;
  EXPECT_EQ(t.income[0], m("1000"));
  EXPECT_EQ(t.income[11], m("200"));
  EXPECT_EQ(t.expense[0], m("199.99"));
  EXPECT_EQ(t.expense[5], m("10"));
  EXPECT_EQ(t.balance[0], m("800.01"));
  EXPECT_EQ(t.balance[5], m("-10"));
  EXPECT_EQ(t.income_annual, m("1200"));
  EXPECT_EQ(t.expense_annual, m("209.99"));
  EXPECT_EQ(t.balance_annual, m("990.01"));

  const Json j = matrix.to_json();
  EXPECT_EQ(j["rows"][0]["months"].size(), 12u);
  // Money leaves as a JSON number, hence the comparison as a double.
  EXPECT_DOUBLE_EQ(j["totals"]["balance_annual"].get<double>(), 990.01);
  std::vector<std::string> keys;
  for (const auto& item : j["rows"][0].items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"category_id", "name", "type", "color", "months",
                                            "annual_total"}));
}

TEST_F(BudgetsTest, MergingCategoryCellsAddsWhereBothHaveACell) {
  const std::int64_t source = add_category("Groceries", "expense");
  const std::int64_t target = add_category("Food", "expense");
  const BudgetRecord budget = db.budget.create("B", 2025, "USD");  // zero cells for both, 2025
  db.budget.upsert_amount(budget.id, source, 2025, 3, 40);
  db.budget.upsert_amount(budget.id, target, 2025, 3, 60);
  db.budget.upsert_amount(budget.id, source, 2024, 7, 15);  // the target has no such cell

  // Called on the backend's budget part rather than on `db.budget`. Where both categories have a
  // cell the amounts are added; where only the source has one it passes to the target.
  db.backend().budgets.merge_budget_details_for_categories(source, target);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM budget_detail WHERE category_id = " + std::to_string(source)), 0);
  // 40 + 60 = 100.00, stored as 10000 cents.
  EXPECT_EQ(cell_cents(budget.id, target, 2025, 3), 10000);
  EXPECT_EQ(cell_cents(budget.id, target, 2024, 7), 1500);
  // The target keeps its twelve 2025 cells and gains the one for July 2024; the source's cells are
  // gone.
  EXPECT_EQ(cell_count(budget.id), 13);
}

}  // namespace
}  // namespace kelvo::db

/*
 * Exercises recurring templates from creation and update through to applying them to a month,
 * which turns each template that has an account into a ledger transaction. Templates keep their
 * account, category and tags, and those are used when a month is applied. A month that recorded
 * something leaves a marker in the settings, and that marker turns a repeated apply into a no-op.
 * Transactions, balance and marker change together or not at all. After each test the fixture
 * compares the account balances with the ledger.
 */
#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/db/repositories/recurring_repository.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::db {
namespace {

class RecurringTest : public test::DatabaseTest {
 protected:
  // The opening balance of 1000.00 is the base for the balances expected in the apply tests. One
  // category is used for expenses and one for income, so a test can offer a category of the wrong
  // kind.
  RecurringTest() {
    bank = ledger.account("Bank", "1000.00");
    food = ledger.category("Food");
    salary = ledger.category("Salary", "income");
    fixed = db.tag.create({.name = "Fixed"}).id;
    home = db.tag.create({.name = "Home"}).id;
  }

  // Runs after each test, including those where an apply was refused, so a balance that drifted
  // from the recorded transactions fails the test even without a balance check of its own.
  void TearDown() override { ledger.expect_balances_match_ledger(); }
  // The account must exist, because the lookup result is dereferenced without a check.
  std::string balance(std::int64_t account_id) {
    return db.account.get(account_id)->balance.to_string();
  }
  // Takes the month as year and two-digit month, such as "2024-02", to match the key the
  // repository writes. An empty result means the month has not been marked as applied.
  std::optional<std::string> marker(const std::string& month) {
    return db.setting.get("recurring_applied_" + month);
  }

  // Built before the constructor body runs, which already uses it to create accounts and
  // categories. The database comes from the base fixture, so it exists by then.
  test::LedgerBuilder ledger{db};
  std::int64_t bank = 0, food = 0, salary = 0, fixed = 0, home = 0;
};

TEST_F(RecurringTest, CreateResolvesTheCategoryAndStoresTags) {
  // The category text is matched without regard to case or outer spaces. The amount has half a
  // cent to round: 450.505 becomes 450.51, where rounding halves to even would give 450.50. The
  // tag given twice is stored once.
  const RecurringRecord rent =
      db.recurring.create({.account_id = bank,
                           .tx_type = "expense",
                           .amount = "450.505",
                           .description = "Rent",
                           .category = "  fOOd ",
                           .note = "monthly",
                           .day_of_month = 5,
                           .tag_ids = std::vector<std::int64_t>{home, fixed, home}});
  EXPECT_EQ(rent.account_id, bank);
  EXPECT_EQ(rent.account_name, "Bank");
  EXPECT_EQ(rent.type, "expense");
  EXPECT_EQ(rent.amount.to_string(), "450.51");
  EXPECT_EQ(rent.category, "Food");  // the stored name
  EXPECT_EQ(rent.category_id, food);
  EXPECT_EQ(rent.category_name, "Food");
  EXPECT_EQ(rent.day_of_month, 5);
  EXPECT_EQ(rent.tag_ids, (std::vector<std::int64_t>{fixed, home}));  // by name
  EXPECT_EQ(rent.tag_names, "Fixed, Home");
  EXPECT_EQ(db.recurring.get(rent.id), rent);

  // Income does not see the expense category: the trimmed text stays, no id.
  const RecurringRecord gift = db.recurring.create({.account_id = bank,
                                                    .tx_type = "income",
                                                    .amount = 20,
                                                    .category = " Food ",
                                                    .day_of_month = 1});
  EXPECT_EQ(gift.category, "Food");
  EXPECT_FALSE(gift.category_id.has_value());
  EXPECT_FALSE(gift.category_name.has_value());
  EXPECT_TRUE(gift.tags.empty());
  // Without tags the joined names are an empty string, not a missing value.
  EXPECT_EQ(gift.tag_names, "");

  // A given id wins over the text.
  const RecurringRecord pay = db.recurring.create({.account_id = bank,
                                                   .tx_type = "income",
                                                   .amount = 900,
                                                   .category = "whatever",
                                                   .day_of_month = 28,
                                                   .category_id = salary});
  EXPECT_EQ(pay.category, "Salary");
  EXPECT_EQ(pay.category_id, salary);

  // A template may be stored without an account, and a category of only spaces is stored as no
  // category.
  const RecurringRecord blank = db.recurring.create({.account_id = std::nullopt,
                                                     .tx_type = "expense",
                                                     .amount = 1,
                                                     .category = "  ",
                                                     .day_of_month = 1});
  EXPECT_FALSE(blank.category.has_value());
  EXPECT_FALSE(blank.account_name.has_value());

  std::vector<std::int64_t> ids;
  for (const RecurringRecord& r : db.recurring.list())
    ids.push_back(r.id);
  // Listing follows creation order, not the day of the month: the days here run 5, 1, 28, 1.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{rent.id, gift.id, pay.id, blank.id}));
  EXPECT_FALSE(db.recurring.get(999).has_value());

  std::vector<std::string> keys;
  const Json json = rent.to_json();
  for (const auto& item : json.items())
    keys.push_back(item.key());
  // The comparison covers the order of the keys as well as their names, so adding, renaming or
  // moving a field in the JSON output fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "account_id", "type", "amount", "description",
                                            "category", "category_id", "note", "day_of_month",
                                            "account_name", "category_name", "tags", "tag_ids",
                                            "tag_names"}));
  EXPECT_EQ(json["tags"][0]["name"], "Fixed");
}

TEST_F(RecurringTest, CreateRefusalsWriteNothing) {
  // With a limit of one, the two existing tags used below are already too many.
  db.setting.set("max_tags_per_transaction", "1");
  // A valid template that each case copies and spoils in one place, so the expected message can
  // only come from that change.
  const NewRecurring ok{.account_id = bank, .tx_type = "expense", .amount = 10, .day_of_month = 1};
  struct Case {
    NewRecurring rec;
    std::string message;
  };
  std::vector<Case> cases;
  // Works on a copy of the valid template, so changes do not add up from one case to the next.
  const auto with = [&](auto change, std::string message) {
    NewRecurring rec = ok;
    change(rec);
    cases.push_back({std::move(rec), std::move(message)});
  };
  with([](NewRecurring& r) { r.tx_type = "transfer"; },
       "Recurring transaction type must be 'income' or 'expense'");
  with([](NewRecurring& r) { r.amount = 0; }, "Recurring transaction amount must be positive");
  with([](NewRecurring& r) { r.amount = "-3"; }, "Recurring transaction amount must be positive");
  // Days 0 and 29 lie just outside the accepted range on either side. Day 28 is the last one that
  // exists in all months.
  with([](NewRecurring& r) { r.day_of_month = 0; },
       "Recurring day_of_month must be between 1 and 28");
  with([](NewRecurring& r) { r.day_of_month = 29; },
       "Recurring day_of_month must be between 1 and 28");
  with([](NewRecurring& r) { r.category_id = 999; }, "Category 999 not found");
  // The category exists but is an income one, so it is the mismatch with the expense type that
  // refuses it, not a failed lookup.
  with([&](NewRecurring& r) { r.category_id = salary; },
       "Category " + std::to_string(salary) + " is not valid for expense transactions");
  with(
      [&](NewRecurring& r) {
        r.tag_ids = std::vector<std::int64_t>{fixed, home};
      },
      "Cannot assign more than 1 tags to a transaction");
  for (const Case& c : cases)
    test::expect_error<ValueError>([&] { db.recurring.create(c.rec); }, c.message);

  // An unknown tag is refused by the store and takes the template with it.
  NewRecurring unknown_tag = ok;
  // One id is within the limit of one tag, so the count check lets it through and the failure
  // surfaces as an IntegrityError instead of a ValueError.
  unknown_tag.tag_ids = std::vector<std::int64_t>{999};
  EXPECT_THROW(db.recurring.create(unknown_tag), IntegrityError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_transactions"), 0);
}

TEST_F(RecurringTest, UpdateKeepsWhatIsLeftOut) {
  const RecurringRecord rent = db.recurring.create({.account_id = bank,
                                                    .tx_type = "expense",
                                                    .amount = 450,
                                                    .description = "Rent",
                                                    .category = "Food",
                                                    .note = "n",
                                                    .day_of_month = 5,
                                                    .tag_ids = std::vector<std::int64_t>{fixed}});
  const RecurringRecord more = db.recurring.update(rent.id, {.amount = core::MoneyLike("475.00")});
  // Comparing against a copy of the old record with only the amount changed proves that the other
  // fields, tags included, were left alone.
  RecurringRecord expected = rent;
  expected.amount = core::money_to_decimal("475.00");
  EXPECT_EQ(more, expected);

  // The kept tags pass the limit again.
  db.setting.set("max_tags_per_transaction", "0");
  // Only the note is changed, yet the one tag already stored exceeds the new limit of 0, so the
  // update is refused.
  test::expect_error<ValueError>([&] { db.recurring.update(rent.id, {.note = "x"}); },
                                 "Cannot assign more than 0 tags to a transaction");
  // The limit has to go back up, or the updates that follow would be checked against 0 tags.
  db.setting.set("max_tags_per_transaction", "10");

  // A field set to nullopt is cleared, unlike one left out of the update, which keeps its value.
  // An empty tag list likewise removes the stored tags.
  const RecurringRecord cleared =
      db.recurring.update(rent.id, {.account_id = std::nullopt,
                                    .description = std::nullopt,
                                    .category = std::nullopt,
                                    .category_id = std::nullopt,
                                    .note = std::nullopt,
                                    .day_of_month = 28,
                                    .tag_ids = std::vector<std::int64_t>{}});
  EXPECT_FALSE(cleared.account_id.has_value());
  EXPECT_FALSE(cleared.description.has_value());
  EXPECT_FALSE(cleared.category.has_value());
  EXPECT_FALSE(cleared.category_id.has_value());
  EXPECT_FALSE(cleared.note.has_value());
  EXPECT_EQ(cleared.day_of_month, 28);
  EXPECT_TRUE(cleared.tag_ids.empty());

  // The type can change here because the category was cleared first and a new one comes with the
  // update. The text is resolved among income categories, since the new type applies to the
  // lookup. The account is given again because it was cleared as well.
  const RecurringRecord income = db.recurring.update(
      rent.id, {.account_id = bank, .tx_type = "income", .category = " salary "});
  EXPECT_EQ(income.type, "income");
  EXPECT_EQ(income.category_id, salary);
  EXPECT_EQ(income.category, "Salary");
}

TEST_F(RecurringTest, UpdateRefusals) {
  const RecurringRecord rent = db.recurring.create({.account_id = bank,
                                                    .tx_type = "expense",
                                                    .amount = 450,
                                                    .category = "Food",
                                                    .day_of_month = 5});
  // Set after the template is created. The template has no tags, so the limit matters only to the
  // case that passes two.
  db.setting.set("max_tags_per_transaction", "1");
  struct Case {
    std::int64_t id;
    RecurringUpdate changes;
    std::string message;
  };
  // An unknown template id is refused even when there is nothing to change. The type is
  // case-sensitive, unlike category text, so "Expense" fails. The amount 0.004 is above zero but
  // rounds to 0.00, so it counts as not positive; a default-constructed amount is refused with the
  // same message.
  const std::vector<Case> cases = {
      {999, {}, "Recurring transaction 999 not found"},
      {rent.id, {.account_id = 999}, "Account 999 not found"},
      {rent.id, {.tx_type = "Expense"}, "Recurring transaction type must be 'income' or 'expense'"},
      {rent.id,
       {.amount = core::MoneyLike("0.004")},
       "Recurring transaction amount must be positive"},
      {rent.id, {.amount = core::MoneyLike()}, "Recurring transaction amount must be positive"},
      {rent.id, {.day_of_month = 0}, "Recurring day_of_month must be between 1 and 28"},
      {rent.id, {.day_of_month = 31}, "Recurring day_of_month must be between 1 and 28"},
      // The stored expense category does not follow a type change.
      {rent.id,
       {.tx_type = "income"},
       "Category " + std::to_string(food) + " is not valid for income transactions"},
      {rent.id, {.category_id = 999}, "Category 999 not found"},
      {rent.id,
       {.tag_ids = std::vector<std::int64_t>{fixed, home}},
       "Cannot assign more than 1 tags to a transaction"},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>([&] { db.recurring.update(c.id, c.changes); }, c.message);
  // Comparing the whole record shows that none of the refused updates left a partial change
  // behind.
  EXPECT_EQ(db.recurring.get(rent.id), rent);
}

TEST_F(RecurringTest, DeleteTakesTheTagLinks) {
  const RecurringRecord rent = db.recurring.create({.account_id = bank,
                                                    .tx_type = "expense",
                                                    .amount = 1,
                                                    .day_of_month = 1,
                                                    .tag_ids = std::vector<std::int64_t>{fixed}});
  db.recurring.remove(rent.id);
  EXPECT_FALSE(db.recurring.get(rent.id).has_value());
  // The links between template and tags go with the template, so no orphaned rows remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_transaction_tags"), 0);
  // Removing an id that is already gone is not an error, so callers need not check first.
  EXPECT_NO_THROW(db.recurring.remove(rent.id));
}

TEST_F(RecurringTest, ApplyRecordsEachTemplateOncePerMonth) {
  const RecurringRecord rent =
      db.recurring.create({.account_id = bank,
                           .tx_type = "expense",
                           .amount = "450.00",
                           .description = "Rent",
                           .category = "Food",
                           .note = "flat",
                           .day_of_month = 15,
                           .tag_ids = std::vector<std::int64_t>{fixed, home}});
  // Created with day 1 because create refuses days above 28. The later day is then written
  // straight into the table.
  const RecurringRecord pay = db.recurring.create({.account_id = bank,
                                                   .tx_type = "income",
                                                   .amount = "900.00",
                                                   .category = "Salary",
                                                   .day_of_month = 1});
  // Days past 28 only come from older files; they fall on the month's end.
  sql().execute("UPDATE recurring_transactions SET day_of_month = 31 WHERE id = ?", {pay.id});

  // 2024 is a leap year, so day 31 is pulled back to 29 February, while day 15 is used as it
  // stands.
  const std::vector<CreatedTransaction> feb = db.recurring.apply_for_month(2024, 2);
  ASSERT_EQ(feb.size(), 2u);
  EXPECT_EQ(feb[0].date, "2024-02-15");
  EXPECT_EQ(feb[0].type, "expense");
  EXPECT_EQ(feb[0].amount.to_string(), "450.00");
  EXPECT_EQ(feb[0].description, "Rent");
  EXPECT_EQ(feb[0].category, "Food");
  EXPECT_EQ(feb[0].category_id, food);
  EXPECT_EQ(feb[0].note, "flat");
  // The template names no payment method, so the transaction gets "cash".
  EXPECT_EQ(feb[0].payment_method, "cash");
  EXPECT_EQ(feb[1].date, "2024-02-29");
  EXPECT_EQ(feb[1].category_id, salary);
  std::vector<std::string> tag_names;
  for (const TagRecord& t : db.tag.list_for_transaction(feb[0].id))
    tag_names.push_back(t.name);
  EXPECT_EQ(tag_names, (std::vector<std::string>{"Fixed", "Home"}));
  EXPECT_TRUE(db.tag.list_for_transaction(feb[1].id).empty());
  // 1000.00 less the rent of 450.00 plus the pay of 900.00 gives 1450.00. The same figure after
  // the second apply shows that nothing was booked twice.
  EXPECT_EQ(balance(bank), "1450.00");
  EXPECT_EQ(marker("2024-02"), "applied");

  // The second apply of a month does nothing.
  EXPECT_TRUE(db.recurring.apply_for_month(2024, 2).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
  EXPECT_EQ(balance(bank), "1450.00");

  // Markers are kept per month, so April applies although February is done. Day 31 is cut to the
  // month's length each time, giving the 30th here and not the 29th used in February.
  const std::vector<CreatedTransaction> april = db.recurring.apply_for_month(2024, 4);
  ASSERT_EQ(april.size(), 2u);
  EXPECT_EQ(april[1].date, "2024-04-30");
  EXPECT_EQ(rent.day_of_month, 15);
}

TEST_F(RecurringTest, ApplySkipsTemplatesWithoutAnAccount) {
  // No template exists yet. An apply that records nothing must not set the marker, or templates
  // added later in the month would be skipped.
  EXPECT_TRUE(db.recurring.apply_for_month(2025, 3).empty());
  EXPECT_FALSE(marker("2025-03").has_value());  // nothing recorded, month stays open

  const std::int64_t gone = ledger.account("Closed");
  db.recurring.create({.account_id = gone, .tx_type = "expense", .amount = 5, .day_of_month = 1});
  // Once its account is removed, the template has nowhere to book to, and the apply passes over it
  // instead of failing.
  db.account.remove(gone);
  EXPECT_TRUE(db.recurring.apply_for_month(2025, 3).empty());
  EXPECT_FALSE(marker("2025-03").has_value());

  // A category text unresolved at creation resolves when the ledger records it.
  db.recurring.create({.account_id = bank,
                       .tx_type = "expense",
                       .amount = 5,
                       .category = "Pets",
                       .day_of_month = 2});
  // Created after the template, which so far holds only the text "Pets" without a category id.
  const std::int64_t pets = db.category.create({.name = "Pets", .cat_type = "expense"}).id;
  // The same month can still be applied because the earlier empty runs left it open. Just one
  // transaction results, as the template of the removed account is still passed over, and this
  // time the marker is set.
  const std::vector<CreatedTransaction> march = db.recurring.apply_for_month(2025, 3);
  ASSERT_EQ(march.size(), 1u);
  EXPECT_EQ(march[0].account_id, bank);
  EXPECT_EQ(march[0].category_id, pets);
  EXPECT_EQ(marker("2025-03"), "applied");
}

TEST_F(RecurringTest, RenamedCategoryReachesTheNextApply) {
  db.recurring.create({.account_id = bank,
                       .tx_type = "expense",
                       .amount = 5,
                       .category = "Food",
                       .day_of_month = 3});
  // The rename keeps the category id. Both the template listing and the next recorded transaction
  // must show the new name, with the id unchanged.
  db.category.update({.cat_id = food, .name = "Groceries", .cat_type = "expense"});
  EXPECT_EQ(db.recurring.list()[0].category, "Groceries");
  const std::vector<CreatedTransaction> created = db.recurring.apply_for_month(2025, 1);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].category, "Groceries");
  EXPECT_EQ(created[0].category_id, food);
}

TEST_F(RecurringTest, ApplyIsAllOrNothing) {
  // This template is valid on its own. It is there so that a failure on the second one has earlier
  // work to undo.
  db.recurring.create({.account_id = bank, .tx_type = "expense", .amount = 10, .day_of_month = 1});
  const RecurringRecord tagged = db.recurring.create({.account_id = bank,
                                                      .tx_type = "expense",
                                                      .amount = 20,
                                                      .day_of_month = 2,
                                                      .tag_ids = std::vector<std::int64_t>{fixed}});
  // Checks the places an apply writes to: transactions, their sync events, the account balance and
  // the month's marker. A leftover marker would be the costliest, as it would block the retry at
  // the end of this test.
  const auto expect_untouched = [&] {
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_sync_events"), 0);
    EXPECT_EQ(balance(bank), "1000.00");
    EXPECT_FALSE(marker("2025-05").has_value());
  };

  // A refused tag set on the second template.
  db.setting.set("max_tags_per_transaction", "0");
  test::expect_error<ValueError>([&] { db.recurring.apply_for_month(2025, 5); },
                                 "Cannot assign more than 0 tags to a transaction");
  expect_untouched();
  db.setting.set("max_tags_per_transaction", "10");

  // An amount beyond the ledger's limit on the second template.
  sql().execute("UPDATE recurring_transactions SET amount_cents = 1000000000001 WHERE id = ?",
                {tagged.id});
  test::expect_error<ValueError>([&] { db.recurring.apply_for_month(2025, 5); },
                                 "Amount 10000000000.01 out of valid range [±1e+10]");
  expect_untouched();

  sql().execute("UPDATE recurring_transactions SET amount_cents = 2000 WHERE id = ?", {tagged.id});
  // The month was left open by both failures, so with the amount back at 20.00 the same call now
  // records both templates.
  EXPECT_EQ(db.recurring.apply_for_month(2025, 5).size(), 2u);
  // 1000.00 less 10.00 and 20.00, each booked once despite the failed attempts.
  EXPECT_EQ(balance(bank), "970.00");
}

TEST_F(RecurringTest, ApplyRefusesBadPeriods) {
  // Years 1899 and 10000 lie just outside the accepted range, as do months 0 and 13. The last case
  // is wrong in both parts and expects the month message, which fixes the order of the checks:
  // month first, then year.
  const std::vector<std::pair<std::pair<int, int>, std::string>> cases = {
      {{2025, 0}, "month must be between 1 and 12"},
      {{2025, 13}, "month must be between 1 and 12"},
      {{1899, 12}, "year must be between 1900 and 9999"},
      {{10000, 1}, "year must be between 1900 and 9999"},
      {{0, 0}, "month must be between 1 and 12"},
  };
  for (const auto& c : cases) {
    const auto [year, month] = c.first;
    // The values are copied under new names because some compilers reject lambdas that capture
    // structured bindings directly.
    test::expect_error<ValueError>([&, y = year, m = month] { db.recurring.apply_for_month(y, m); },
                                   c.second);
  }
  // The month is padded to two digits, so March gives "03". The fixture's marker lookup depends on
  // this exact form.
  EXPECT_EQ(RecurringRepository::applied_marker_key(1900, 3), "recurring_applied_1900-03");
}

}  // namespace
}  // namespace kelvo::db

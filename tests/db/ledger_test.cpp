/*
 * Drives the transaction store through creates, updates, removals, listings, transfers, card
 * payments and balance adjustments, and checks what they leave in rows, account balances, savings
 * goals, change events and feedback messages. Three fixtures share one pattern: accounts are
 * opened through a ledger builder, the test writes through the store, and the teardown has the
 * builder check the balances against the ledger. Raw SQL sets up states the test needs, such as a
 * chosen creation date or a counter one step short of a milestone. Refusals are checked together
 * with what they must not change, usually the row count or a balance.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/core/logging.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::db {
namespace {

using core::Money;
using core::money_to_decimal;

// Starts with Bank at 100.00 and Other at zero, plus five categories with fixed ids that the tests
// use directly. Expected balances are worked out from that 100.00.
class LedgerTest : public test::DatabaseTest {
 protected:
  LedgerTest() {
    bank = ledger.account("Bank", "100.00");
    other = ledger.account("Other");
    // Food holds Groceries, which holds Market. The chain is two levels deep so that a listing
    // with children has to go on past the direct ones. Fondo is the one savings category and
    // Salary the one income category.
    sql().exec_script(
        "INSERT INTO categories (id, name, type, color, icon, is_savings, sync_version) VALUES "
        "(1, 'Food', 'expense', '#888888', '', 0, 1), (2, 'Salary', 'income', '#888888', '', 0, "
        "1), "
        "(3, 'Fondo', 'expense', '#888888', '', 1, 1), (4, 'Groceries', 'expense', '#888888', '', "
        "0, 1), "
        "(5, 'Market', 'expense', '#888888', '', 0, 1);"
        "UPDATE categories SET parent_id = 1 WHERE id = 4; UPDATE categories SET parent_id = 4 "
        "WHERE id = 5;");
  }
  // The account must exist, since the result of get is dereferenced unchecked. The text form
  // compares exactly, cents included.
  std::string balance(std::int64_t account) { return db.account.get(account)->balance.to_string(); }
  // Runs after each test of the fixture, so a write that moved a balance out of step with its rows
  // fails even where the test looked at something else.
  void TearDown() override { ledger.expect_balances_match_ledger(); }

  // Built from db, which belongs to the base class and so exists already. As a member it is ready
  // before the constructor's body, where it opens the accounts.
  test::LedgerBuilder ledger{db};
  std::int64_t bank = 0;
  std::int64_t other = 0;
};

TEST_F(LedgerTest, CreateMovesTheBalanceByType) {
  struct Case {
    std::string type;
    const char* amount;
    const char* after;
  };
  // The amounts add up from one case to the next: 100.00 - 25.50 = 74.50, + 25.50 = 100.00, -
  // 10.00 = 90.00, and taking away -5.00 gives 95.00. Inserting or reordering a case changes the
  // results after it.
  const Case cases[] = {
      {"expense", "25.50", "74.50"},
      {"income", "25.50", "100.00"},
      {"refund", "10.00", "90.00"},   // any other type subtracts
      {"expense", "-5.00", "95.00"},  // a negative amount moves the other way
  };
  for (const Case& c : cases) {
    db.transaction.create({.account_id = bank, .tx_type = c.type, .amount = c.amount});
    EXPECT_EQ(balance(bank), c.after) << c.type << " " << c.amount;
  }
}

TEST_F(LedgerTest, CreateStoresTheRecordWithDefaults) {
  const CreatedTransaction tx = db.transaction.create({.account_id = bank,
                                                       .tx_type = "expense",
                                                       .amount = "12.345",
                                                       .description = "Lunch",
                                                       .category = " food ",
                                                       .tx_date = "2024-03-05T10:00:00Z",
                                                       .note = "n"});
  // 12.345 lies halfway between two cents and goes up, to 12.35.
  EXPECT_EQ(tx.amount.to_string(), "12.35");
  // The category text is kept as typed, blanks included, while its id is found with blanks and
  // case ignored.
  EXPECT_EQ(tx.category, " food ");
  EXPECT_EQ(tx.category_id, 1);
  EXPECT_EQ(tx.date, "2024-03-05");
  EXPECT_EQ(tx.payment_method, "cash");
  EXPECT_EQ(tx.is_transfer, 0);
  EXPECT_EQ(tx.is_reconciled, 0);
  EXPECT_EQ(tx.sync_version, 1);
  ASSERT_TRUE(tx.sync_id.has_value());
  EXPECT_EQ(tx.sync_id->size(), 26u);
  EXPECT_EQ(tx.last_modified_by_device_id, "desktop-local");
  // 19 characters is the length of a stamp such as 2024-03-05 10:00:00, without fraction or zone;
  // updated_at has another form and ends in Z.
  EXPECT_EQ(tx.created_at.size(), 19u);
  EXPECT_TRUE(tx.updated_at->ends_with("Z"));
  // The created record is a stored record with the feedback messages added. The cast drops those,
  // as get returns the stored part alone.
  EXPECT_EQ(*db.transaction.get(tx.id), static_cast<const TransactionRecord&>(tx));

  // An income named like an expense category keeps the text, not the id.
  const auto income = db.transaction.create(
      {.account_id = bank, .tx_type = "income", .amount = 1, .category = "Food"});
  EXPECT_EQ(income.category, "Food");
  EXPECT_FALSE(income.category_id.has_value());

  const auto today = db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = 1});
  EXPECT_EQ(today.date, core::local_today_text());

  // Pins the order of the keys as well as their number. A field added to the record has to change
  // the count, and one added at the end the last key too.
  const Json j = tx.to_json();
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ(std::prev(j.end()).key(), "kelvo_insight");
  EXPECT_EQ(j.size(), 25u);
}

// The record a create hands back is the row as stored, for every field.
TEST_F(LedgerTest, CreatedRecordIsTheStoredRow) {
  // Inputs that are changed on their way to the table, where a record built from the input would
  // differ from the row: a short date, a third decimal, padded ids, a NaN. The description with a
  // NUL inside is given its length, 11 bytes, because a plain literal would end at the NUL.
  const NewTransaction cases[] = {
      {.account_id = bank, .tx_type = "expense", .amount = "0.01"},
      {.account_id = std::nullopt,
       .tx_type = "income",
       .amount = "-7.5",
       .description = "",
       .category = "Salary",
       .subcategory = "Bonus",
       .payment_method = "card",
       .receipt_path = "/tmp/r.png",
       .tx_date = "2024-2-9",
       .note = "  spaced  ",
       .exchange_rate = 1.0 / 3.0,
       .converted_amount = "3.333",
       .sync_id = "  given-sync-id  ",
       .device_id = " phone-1 "},
      {.account_id = bank,
       .tx_type = "expense",
       .amount = "400",
       .to_account_id = other,
       .is_transfer = 7,
       .category_id = 3},
      // SQLite stores a NaN as NULL.
      {.account_id = bank,
       .tx_type = "expense",
       .amount = "1",
       .category = "Food",
       .exchange_rate = std::numeric_limits<double>::quiet_NaN()},
      {.account_id = bank,
       .tx_type = "expense",
       .amount = "1",
       .description = std::string("caf\xc3\xa9 \0 nul", 11),
       .exchange_rate = std::numeric_limits<double>::infinity()},
  };
  for (const NewTransaction& c : cases) {
    const CreatedTransaction created = db.transaction.create(c);
    SCOPED_TRACE(created.to_json().dump());
    ASSERT_TRUE(db.transaction.get(created.id).has_value());
    // Compares whole records, so a field added to the record's equality is covered without a
    // change here. A NaN left in the returned record would fail, as the stored rate reads back
    // empty.
    EXPECT_EQ(*db.transaction.get(created.id), static_cast<const TransactionRecord&>(created));
  }
}

TEST_F(LedgerTest, CreateRefusesBeforeWriting) {
  struct Case {
    NewTransaction tx;
    std::string message;
  };
  // Amount and date are each refused with the offending text quoted as it was typed, so these
  // messages are part of what callers may rely on.
  const Case cases[] = {
      {{.account_id = bank, .tx_type = "expense", .amount = "10000000000.01"},
       "Amount 10000000000.01 out of valid range [±1e+10]"},
      {{.account_id = bank, .tx_type = "expense", .amount = "abc"}, "Invalid money value: 'abc'"},
      {{.account_id = bank, .tx_type = "expense", .amount = 1, .tx_date = "05/03/2024"},
       "Invalid transaction date: '05/03/2024'. Expected YYYY-MM-DD."},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>([&] { db.transaction.create(c.tx); }, c.message);
  // The limit itself is still taken; the case above is one cent more. The next check shows that a
  // date without leading zeros is accepted and stored padded.
  EXPECT_NO_THROW(
      db.transaction.create({.account_id = bank, .tx_type = "income", .amount = "10000000000.00"}));
  EXPECT_EQ(
      db.transaction
          .create({.account_id = bank, .tx_type = "expense", .amount = 1, .tx_date = "2024-3-5"})
          .date,
      "2024-03-05");

  // Unknown account: the store's foreign-key failure, with nothing left behind.
  const auto before = count("SELECT COUNT(*) FROM transactions");
  // Bank and the amount play no part here: id 9999 belongs to no account, and the error is of a
  // different type from the ValueError of the checks on input.
  EXPECT_THROW(db.transaction.create({.account_id = 9999, .tx_type = "expense", .amount = 1}),
               IntegrityError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), before);
}

TEST_F(LedgerTest, DuplicateSyncIdIsRefusedWithTheBalanceUnchanged) {
  const auto first = db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = 10, .sync_id = "01SYNC"});
  EXPECT_EQ(first.sync_id, "01SYNC");
  EXPECT_THROW(db.transaction.create(
                   {.account_id = bank, .tx_type = "expense", .amount = 10, .sync_id = "01SYNC"}),
               IntegrityError);
  // One expense of 10 counts, not two. If the refused row had moved the balance before failing and
  // that step had stayed, this would read 80.00.
  EXPECT_EQ(balance(bank), "90.00");
}

TEST_F(LedgerTest, UpdateReversesAndReapplies) {
  const auto tx = db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = "20.00", .category = "Food"});
  ASSERT_EQ(balance(bank), "80.00");

  // Only the note: the category id stays.
  auto updated = db.transaction.update(tx.id, {.note = "later"});
  EXPECT_EQ(updated.note, "later");
  EXPECT_EQ(updated.category_id, 1);
  EXPECT_EQ(balance(bank), "80.00");

  // Expense to income: twice the amount the other way, category re-resolved.
  sql().exec_script(
      "INSERT INTO categories (id, name, type, color, icon, is_savings, sync_version) "
      "VALUES (6, 'FOOD', 'income', '#888888', '', 0, 1)");
  // The amount is not given again. Taking the expense back returns the balance to 100.00, and
  // applying 20.00 as income gives 120.00. The category is looked up anew among income categories,
  // which is why FOOD was added first.
  updated = db.transaction.update(tx.id, {.tx_type = "income"});
  EXPECT_EQ(balance(bank), "120.00");
  EXPECT_EQ(updated.category_id, 6);

  // Move to another account in one step.
  updated = db.transaction.update_account(tx.id, other);
  // The old account gives up the 20.00 income and the new one receives it, so both sides have to
  // be checked.
  EXPECT_EQ(balance(bank), "100.00");
  EXPECT_EQ(balance(other), "20.00");
  EXPECT_EQ(updated.account_id, other);

  // A category of blanks counts as none: the text and the id are cleared together, so no id is
  // left without its text.
  updated = db.transaction.update_category(tx.id, "   ");
  EXPECT_FALSE(updated.category.has_value());
  EXPECT_FALSE(updated.category_id.has_value());

  // A field given as nothing clears it; an update leaves the sync id alone.
  updated =
      db.transaction.update(tx.id, {.amount = core::MoneyLike("7"), .description = std::nullopt});
  EXPECT_FALSE(updated.description.has_value());
  EXPECT_EQ(updated.sync_id, tx.sync_id);
  // The row is still an income, now on Other: 20.00 is taken back and 7.00 applied.
  EXPECT_EQ(balance(other), "7.00");
}

TEST_F(LedgerTest, UpdateRefusals) {
  const auto tx = db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = 10});
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The first two cases are two ways to give an amount of nothing: an empty optional, and a
  // MoneyLike that holds nothing. Both differ from leaving the field out, which keeps the amount.
  const Case cases[] = {
      {[&] { db.transaction.update(tx.id, {.amount = std::nullopt}); },
       "Transaction amount cannot be empty"},
      {[&] { db.transaction.update(tx.id, {.amount = core::MoneyLike(std::nullopt)}); },
       "Transaction amount cannot be empty"},
      {[&] { db.transaction.update(999, {.note = "x"}); }, "Transaction 999 not found"},
      {[&] { db.transaction.update_account(tx.id, 999); }, "Account 999 not found"},
      {[&] { db.transaction.update(tx.id, {.tx_date = "tomorrow"}); },
       "Invalid transaction date: 'tomorrow'. Expected YYYY-MM-DD."},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>(c.call, c.message);
  // 90.00 is the balance after the first expense. A refusal that came after the old amount was
  // taken back, and did not undo that, would show as 100.00.
  EXPECT_EQ(balance(bank), "90.00");
  EXPECT_EQ(db.transaction.get(tx.id)->amount.to_string(), "10.00");
}

TEST_F(LedgerTest, UpdateWithABlankAmountReadsItAsZero) {
  const auto tx = db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = 10});
  // Unlike an amount of nothing, which is refused, blank text is a value and reads as zero. The
  // expense then takes nothing from the opening 100.00.
  db.transaction.update(tx.id, {.amount = core::MoneyLike("   ")});
  EXPECT_EQ(db.transaction.get(tx.id)->amount.to_string(), "0.00");
  EXPECT_EQ(balance(bank), "100.00");
}

TEST_F(LedgerTest, DeleteReversesTheBalance) {
  const auto tx =
      db.transaction.create({.account_id = bank, .tx_type = "income", .amount = "5.00"});
  sql().exec_script(
      "INSERT INTO tags (id, name, icon, color, created_at, sync_version) VALUES (1, 't', '', "
      "'#888888', 'now', 1)");
  // Links the row to a tag, so the removal has something to clear besides the row itself.
  sql().execute("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?, 1)", {tx.id});
  db.transaction.remove(tx.id);
  EXPECT_EQ(balance(bank), "100.00");
  EXPECT_FALSE(db.transaction.get(tx.id).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 0);
  // Removing a row that is already gone is no error and, as the teardown confirms, moves no
  // balance a second time.
  EXPECT_NO_THROW(db.transaction.remove(tx.id));
}

TEST_F(LedgerTest, SavingsGoalFollowsSavingsCategoryExpenses) {
  // The goal is tied to category 3, the savings category Fondo, and starts at zero. Its amounts
  // are in cents, so 30.00 reads as 3000 below.
  sql().exec_script(
      "INSERT INTO savings_goals (id, name, target_amount_cents, current_amount_cents, currency, "
      "category_id, created_at) "
      "VALUES (1, 'Trip', 100000, 0, 'USD', 3, 'now')");
  // Reads the table on each call, so each check sees what the last write stored.
  const auto goal = [&] {
    return count("SELECT current_amount_cents FROM savings_goals WHERE id = 1");
  };
  const auto tx = db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = "30.00", .category = "FONDO"});
  EXPECT_EQ(goal(), 3000);
  // Neither this income nor the balance adjustment after it may feed the goal, although both name
  // Fondo; it has to stay at 3000.
  db.transaction.create(
      {.account_id = bank, .tx_type = "income", .amount = "30.00", .category = "Fondo"});
  db.transaction.create({.account_id = bank,
                         .tx_type = "expense",
                         .amount = "30.00",
                         .category = "Fondo",
                         .payment_method = "balance_adjustment"});
  EXPECT_EQ(goal(), 3000);
  // The goal follows the difference: 3000 is taken back and 5000 added.
  db.transaction.update(tx.id, {.amount = core::MoneyLike("50.00")});
  EXPECT_EQ(goal(), 5000);
  // Moving the expense out of the savings category takes its 5000 out of the goal again.
  db.transaction.update(tx.id, {.category = "Food"});
  EXPECT_EQ(goal(), 0);
  db.transaction.update(tx.id, {.category = "Fondo"});
  // Sets the goal lower than the 5000 the row put into it. Removing the row would give 1000 - 5000
  // = -4000, which is where the floor comes in.
  sql().exec_script("UPDATE savings_goals SET current_amount_cents = 1000");
  db.transaction.remove(tx.id);
  EXPECT_EQ(goal(), 0);  // floored at zero
}

TEST_F(LedgerTest, ListingFiltersAndOrder) {
  // 55 rows over 28 days give two rows to each day but the first, so the order within a day is
  // tested as well. It is also more than one default page holds.
  for (int i = 1; i <= 55; ++i) {
    db.transaction.create({.account_id = bank,
                           .tx_type = "expense",
                           .amount = 1,
                           .tx_date = fmt::format("2024-01-{:02}", (i % 28) + 1)});
  }
  const auto page = db.transaction.list();
  ASSERT_EQ(page.size(), 50u);
  // Newest date first and, on the same date, the higher id first. Comparing neighbours is enough
  // to prove the order of the whole page.
  for (std::size_t i = 1; i < page.size(); ++i) {
    const bool ordered = page[i - 1].date > page[i].date ||
                         (page[i - 1].date == page[i].date && page[i - 1].id > page[i].id);
    EXPECT_TRUE(ordered) << i;
  }
  EXPECT_EQ(page[0].account_name, "Bank");

  // The limit is given because the default page of 50 would leave five of the 55 rows behind, and
  // the filters below expect to see just their own four.
  for (const auto& row : db.transaction.list({.limit = 1000}))
    db.transaction.remove(row.id);
  // The four rows differ in category, amount and date or type, so a filter can be recognised by
  // the ids it returns. Market and Salary share a date on purpose, to keep the order by id in
  // play.
  const auto food = db.transaction.create({.account_id = bank,
                                           .tx_type = "expense",
                                           .amount = "10.00",
                                           .description = "Weekly 100% shop",
                                           .category = "Food",
                                           .payment_method = "debit_card",
                                           .tx_date = "2024-02-01"});
  const auto grocery = db.transaction.create({.account_id = bank,
                                              .tx_type = "expense",
                                              .amount = "20.00",
                                              .category = "Groceries",
                                              .tx_date = "2024-02-02",
                                              .note = "SUPER_mart"});
  const auto market = db.transaction.create({.account_id = other,
                                             .tx_type = "expense",
                                             .amount = "30.00",
                                             .category = "Market",
                                             .tx_date = "2024-02-03"});
  const auto salary = db.transaction.create({.account_id = bank,
                                             .tx_type = "income",
                                             .amount = "40.00",
                                             .category = "Salary",
                                             .tx_date = "2024-02-03"});
  sql().exec_script(
      "INSERT INTO tags (id, name, icon, color, created_at, sync_version) VALUES (1, 't', '', "
      "'#888888', 'now', 1)");
  sql().execute("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?, 1)",
                {grocery.id});

  // Keeps the order of the listing, so the comparisons below check the order as well as the choice
  // of rows.
  const auto ids = [&](const TransactionQuery& q) {
    std::vector<std::int64_t> out;
    for (const auto& row : db.transaction.list(q))
      out.push_back(row.id);
    return out;
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(ids({.tx_type = "income"}), V{salary.id});
  // An empty type means no filter, not a search for rows with an empty type.
  EXPECT_EQ(ids({.tx_type = ""}).size(), 4u);
  EXPECT_EQ(ids({.account_id = other}), V{market.id});
  EXPECT_EQ(ids({.since_date = "2024-02-02", .until_date = "2024-02-02"}), V{grocery.id});
  EXPECT_EQ(ids({.category = "Food"}), V{food.id});
  // Without children the text has to match exactly, case included. The next line, with children,
  // ignores case and blanks and walks down the tree.
  EXPECT_EQ(ids({.category = "food"}), V{});
  EXPECT_EQ(ids({.category = " food ", .include_children = true}),
            (V{market.id, grocery.id, food.id}));
  EXPECT_EQ(ids({.category = "Groceries", .include_children = true}), (V{market.id, grocery.id}));
  // A name that matches no category gives an empty list; it must not fall back to an unfiltered
  // one.
  EXPECT_EQ(ids({.category = "Nope", .include_children = true}), V{});
  EXPECT_EQ(ids({.payment_method = "debit_card"}), V{food.id});
  // Both bounds belong to the range: the rows of exactly 20.00 and 30.00 are found, those of 10.00
  // and 40.00 are not.
  EXPECT_EQ(ids({.min_amount = "20", .max_amount = "30.00"}), (V{market.id, grocery.id}));
  // Found in the note, written SUPER_mart there, so case is ignored. The next search finds its
  // text in the description.
  EXPECT_EQ(ids({.search = "super_"}), V{grocery.id});
  EXPECT_EQ(ids({.search = "100%"}), V{food.id});
  EXPECT_EQ(ids({.search = "_"}), V{grocery.id});  // a literal underscore, not a wildcard
  EXPECT_EQ(ids({.tag_id = 1}), V{grocery.id});
  // The two newest rows share a date, and Salary comes first because it was created later.
  EXPECT_EQ(ids({.limit = 2}), (V{salary.id, market.id}));
  EXPECT_THROW(db.transaction.list({.min_amount = "x"}), ValueError);

  db.account.remove(other);
  const auto rows = db.transaction.list({.category = "Market"});
  ASSERT_EQ(rows.size(), 1u);
  // The row outlives its account, so the listing must not drop rows that have none. The JSON still
  // carries the key, which lets a reader count on it.
  EXPECT_FALSE(rows[0].account_name.has_value());
  EXPECT_TRUE(rows[0].to_json().contains("account_name"));
}

// ---------------------------------------------------------------- transfers

class TransferTest : public test::DatabaseTest {
 protected:
  // Takes type and currency before the balance, unlike the builder's account(), so that the
  // balance can be left out. The type matters below: it decides which accounts may pay and which
  // may be paid.
  std::int64_t make(const std::string& name, const std::string& type, const std::string& currency,
                    const char* balance = "0") {
    return ledger.account(name, balance, type, currency);
  }
  void TearDown() override { ledger.expect_balances_match_ledger(); }

  test::LedgerBuilder ledger{db};
};

TEST_F(TransferTest, CrossCurrencyWithRateOrConvertedAmount) {
  const auto usd = make("USD acct", "bank", "USD", "500.00");
  const auto nio = make("NIO acct", "bank", "NIO");
  // The amount is in the currency of the source: 100.00 x 36.5 = 3650.00 arrives. The expense leg
  // keeps 100.00 as its amount and the income leg 3650.00, while both carry 3650.00 as the
  // converted amount.
  const TransferPair pair = db.transaction.transfer_between_accounts(
      {.from_account_id = usd, .to_account_id = nio, .amount = "100.00", .exchange_rate = 36.5});
  EXPECT_EQ(pair.expense.type, "expense");
  EXPECT_EQ(pair.expense.amount.to_string(), "100.00");
  EXPECT_EQ(pair.income.amount.to_string(), "3650.00");
  EXPECT_EQ(pair.expense.converted_amount->to_string(), "3650.00");
  EXPECT_EQ(pair.income.converted_amount->to_string(), "3650.00");
  EXPECT_EQ(pair.expense.exchange_rate, 36.5);
  EXPECT_EQ(pair.expense.note, "FX USD->NIO @ 36.500000");
  EXPECT_EQ(pair.income.note, pair.expense.note);
  EXPECT_EQ(pair.expense.description, "Transfer to NIO acct");
  EXPECT_EQ(pair.income.description, "Transfer from USD acct");
  // Each leg points at the account of the other, which is how one leg tells where the money went
  // or came from.
  EXPECT_EQ(pair.expense.to_account_id, nio);
  EXPECT_EQ(pair.income.to_account_id, usd);
  EXPECT_EQ(pair.expense.is_transfer, 1);
  EXPECT_FALSE(pair.expense.sync_id.has_value());
  EXPECT_EQ(db.account.get(usd)->balance.to_string(), "400.00");
  EXPECT_EQ(db.account.get(nio)->balance.to_string(), "3650.00");

  // When both are given, the converted amount wins over the rate: 99.0 is dropped and 3600.00 /
  // 100.00 = 36.0 is stored instead. The caller's note is kept and the conversion added behind it.
  const TransferPair converted =
      db.transaction.transfer_between_accounts({.from_account_id = usd,
                                                .to_account_id = nio,
                                                .amount = "100.00",
                                                .note = "rent",
                                                .exchange_rate = 99.0,
                                                .converted_amount = "3600.00"});
  EXPECT_EQ(converted.income.amount.to_string(), "3600.00");
  EXPECT_EQ(converted.expense.exchange_rate, 36.0);
  EXPECT_EQ(converted.expense.note, "rent | FX USD->NIO @ 36.000000");

  // The rate is read through its shortest text: 0.1 x 3.33 is 0.333 -> 0.33.
  const TransferPair tiny = db.transaction.transfer_between_accounts(
      {.from_account_id = usd, .to_account_id = nio, .amount = "3.33", .exchange_rate = 0.1});
  EXPECT_EQ(tiny.income.amount.to_string(), "0.33");
  const TransferPair half = db.transaction.transfer_between_accounts(
      {.from_account_id = usd, .to_account_id = nio, .amount = "0.05", .exchange_rate = 0.1});
  EXPECT_EQ(half.income.amount.to_string(), "0.01");  // 0.005 rounds half up
}

TEST_F(TransferTest, SameCurrencyIgnoresRateAndKeepsNote) {
  const auto a = make("A", "bank", "USD", "50.00");
  const auto b = make("B", "credit", "USD");
  const TransferPair pair = db.transaction.transfer_between_accounts({.from_account_id = a,
                                                                      .to_account_id = b,
                                                                      .amount = 20,
                                                                      .note = " keep | this ",
                                                                      .tx_date = "2024-01-09",
                                                                      .exchange_rate = 3.0,
                                                                      .description = "Mine"});
  EXPECT_EQ(pair.expense.note, " keep | this ");
  // Between accounts of one currency the rate of 3.0 is dropped rather than stored, so 20 arrives
  // as 20.00. The note is left as typed too, since no conversion text has to be added.
  EXPECT_FALSE(pair.expense.exchange_rate.has_value());
  EXPECT_EQ(pair.income.amount.to_string(), "20.00");
  EXPECT_EQ(pair.income.converted_amount->to_string(), "20.00");
  EXPECT_EQ(pair.expense.date, "2024-01-09");
  EXPECT_EQ(pair.income.description, "Mine");
  // From a credit account to a bank account is fine.
  EXPECT_NO_THROW(db.transaction.transfer_between_accounts(
      {.from_account_id = b, .to_account_id = a, .amount = 1}));
}

TEST_F(TransferTest, ABalanceBeyondTheCentsRangeIsRefusedWithItsWholeWrite) {
  // Transfers carry no amount cap of their own: what would carry a balance
  // past the cents range must fail and write neither leg, instead of the
  // store turning the balance into a float.
  const auto bank = make("Bank", "bank", "USD", "100.00");
  const auto savings = make("Savings", "bank", "USD");
  const auto card = make("Card", "credit", "USD", "100.00");
  auto& t = db.transaction;
  // Takes 5000000000000000000 cents, which a 64-bit integer still holds: its largest value is
  // 9223372036854775807. A second transfer of this size would bring Savings to
  // 10000000000000000000 and no longer fit.
  t.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = savings, .amount = "50000000000000000.00"});
  const std::int64_t rows = count("SELECT COUNT(*) FROM transactions");
  // The calls fail at different places: the first would carry both accounts out of range, the
  // second just the destination. In the third Savings could pay, but Card already holds 100.00 and
  // cannot take the largest amount on top.
  const std::function<void()> calls[] = {
      [&] {
        t.transfer_between_accounts(
            {.from_account_id = bank, .to_account_id = savings, .amount = "50000000000000000.00"});
      },
      [&] {
        // Only the leg into Savings goes past the range.
        t.transfer_between_accounts(
            {.from_account_id = card, .to_account_id = savings, .amount = "50000000000000000.00"});
      },
      [&] {
        t.record_credit_card_payment({.from_account_id = savings,
                                      .credit_account_id = card,
                                      .amount = "92233720368547758.07"});
      },
  };
  for (const auto& call : calls) {
    EXPECT_THROW(call(), OverflowError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows);
    // SQLite turns an integer sum that overflows into a float without an error, so the type of the
    // stored value is checked and not just the number.
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE typeof(balance_cents) <> 'integer'"), 0);
  }
  // 100.00 less the one transfer that went through. Card still has its opening 100.00, so the leg
  // that would have fitted was not kept by itself.
  EXPECT_EQ(db.account.get(bank)->balance.to_string(), "-49999999999999900.00");
  EXPECT_EQ(db.account.get(card)->balance.to_string(), "100.00");
}

TEST_F(TransferTest, Refusals) {
  // One account for each part the checks tell apart: a bank account to pay from, two credit
  // accounts, one in another currency and one of cash. The ids 98 and 99 used below belong to none
  // of them.
  const auto a = make("A", "bank", "USD", "50.00");
  const auto c1 = make("C1", "credit", "USD");
  const auto c2 = make("C2", "credit", "USD");
  const auto eur = make("E", "bank", "EUR");
  const auto cash = make("Cash", "cash", "USD", "10.00");
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  auto& t = db.transaction;
  // Some calls break more than one rule, and the message expected then fixes which check comes
  // first. Reordering the checks in the store can fail a case here although the call is still
  // refused.
  const Case cases[] = {
      {[&] {
         t.transfer_between_accounts({.from_account_id = a, .to_account_id = a, .amount = 1});
       },
       "Source and destination accounts must be different."},
      {[&] {
         t.transfer_between_accounts({.from_account_id = a, .to_account_id = c1, .amount = 0});
       },
       "Transfer amount must be greater than zero."},
      {[&] {
         // Neither account exists; the source is the one reported.
         t.transfer_between_accounts({.from_account_id = 99, .to_account_id = 98, .amount = 1});
       },
       "Source account 99 not found."},
      {[&] {
         t.transfer_between_accounts({.from_account_id = a, .to_account_id = 98, .amount = 1});
       },
       "Destination account 98 not found."},
      {[&] {
         t.transfer_between_accounts({.from_account_id = c1, .to_account_id = c2, .amount = 1});
       },
       "Credit accounts cannot be both source and destination in the same transfer."},
      {[&] {
         t.transfer_between_accounts({.from_account_id = a, .to_account_id = eur, .amount = 1});
       },
       "Exchange rate or converted amount is required for cross-currency transfers."},
      {[&] {
         // Account a is no credit account either, so this shows that the check for two different
         // accounts comes before the check on the target's type.
         t.record_credit_card_payment({.from_account_id = a, .credit_account_id = a, .amount = 1});
       },
       "Source and destination accounts must be different."},
      {[&] {
         t.record_credit_card_payment(
             {.from_account_id = a, .credit_account_id = c1, .amount = "-1"});
       },
       "Credit card payment amount must be greater than zero."},
      {[&] {
         t.record_credit_card_payment(
             {.from_account_id = 99, .credit_account_id = c1, .amount = 1});
       },
       "Source account 99 not found."},
      {[&] {
         t.record_credit_card_payment({.from_account_id = a, .credit_account_id = 98, .amount = 1});
       },
       "Credit account 98 not found."},
      {[&] {
         t.record_credit_card_payment(
             {.from_account_id = c2, .credit_account_id = c1, .amount = 1});
       },
       "Credit card payments must originate from a bank or cash account."},
      {[&] {
         t.record_credit_card_payment(
             {.from_account_id = a, .credit_account_id = cash, .amount = 1});
       },
       "Credit card payments must target an account of type credit."},
      {[&] {
         // A bad date gives a message of its own here, not the one for a transaction date that an
         // adjustment gives further down.
         t.record_credit_card_payment(
             {.from_account_id = a, .credit_account_id = c1, .amount = 1, .tx_date = "soon"});
       },
       "Payment date must be a valid ISO date YYYY-MM-DD."},
      {[&] {
         // The date itself is valid, but the card was created during this test, long after that
         // day.
         t.record_credit_card_payment(
             {.from_account_id = a, .credit_account_id = c1, .amount = 1, .tx_date = "2000-01-01"});
       },
       "Credit card payments cannot be dated before the destination account was created."},
      {[&] { t.record_balance_adjustment({.account_id = 99, .signed_amount = 1}); },
       "Account 99 not found."},
      {[&] { t.record_balance_adjustment({.account_id = cash, .signed_amount = 1}); },
       "Balance adjustments are only available for bank and credit accounts."},
      {[&] { t.record_balance_adjustment({.account_id = a, .signed_amount = "0.00"}); },
       "Balance adjustment amount cannot be zero."},
      {[&] { t.record_balance_adjustment({.account_id = a, .signed_amount = 1, .tx_date = "x"}); },
       "Invalid transaction date: 'x'. Expected YYYY-MM-DD."},
  };
  const auto rows = count("SELECT COUNT(*) FROM transactions");
  for (const Case& c : cases)
    test::expect_error<ValueError>(c.call, c.message);
  // Counted around the whole table: none of the refused calls may leave a row, nor a single leg of
  // a pair.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows);
  EXPECT_EQ(db.account.get(a)->balance.to_string(), "50.00");
}

TEST_F(TransferTest, CardPaymentDateFollowsTheCardsCreationDay) {
  const auto bank = make("Bank", "bank", "USD", "500.00");
  const auto card = make("Card", "credit", "USD", "-200.00");
  // Puts the card's creation in the future, so the payment below, which gives no date, cannot
  // simply be dated today. The fraction of a second checks that such a stamp is read as well.
  sql().execute("UPDATE accounts SET created_at = '2099-05-01 12:30:00.123456' WHERE id = ?",
                {card});
  TransferPair pair = db.transaction.record_credit_card_payment(
      {.from_account_id = bank, .credit_account_id = card, .amount = "50.00"});
  // Without a date the payment takes the card's creation day when that is later than today; dated
  // today it would come before the card existed.
  EXPECT_EQ(pair.expense.date, "2099-05-01");
  EXPECT_EQ(pair.expense.description, "Credit card payment to Card");
  EXPECT_EQ(db.account.get(card)->balance.to_string(), "-150.00");
  EXPECT_EQ(db.account.get(bank)->balance.to_string(), "450.00");

  // The payment is dated on the creation day itself and is accepted, although the card was created
  // at 08:00: days are compared, not times.
  sql().execute("UPDATE accounts SET created_at = '2024-01-10 08:00:00' WHERE id = ?", {card});
  pair = db.transaction.record_credit_card_payment({.from_account_id = bank,
                                                    .credit_account_id = card,
                                                    .amount = 1,
                                                    .tx_date = "2024-01-10",
                                                    .description = "Pago"});
  EXPECT_EQ(pair.income.date, "2024-01-10");
  EXPECT_EQ(pair.income.description, "Pago");
  const auto cash = make("Wallet", "cash", "USD", "10.00");
  EXPECT_NO_THROW(db.transaction.record_credit_card_payment(
      {.from_account_id = cash, .credit_account_id = card, .amount = 1}));
}

TEST_F(TransferTest, DatesAndDescriptionsAreSettledLikeACreatedRow) {
  const auto bank = make("Bank", "bank", "USD", "500.00");
  const auto savings = make("Savings", "bank", "USD");
  const auto card = make("Card", "credit", "USD");
  // The payments below are dated in 2025, so the card must have been created before that;
  // otherwise they would be refused for their dates before the form of the date was tested.
  sql().execute("UPDATE accounts SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {card});
  // Fixes the time so that today cannot change while the test runs. The expected day is then read
  // through the same local conversion, so it does not depend on the time zone.
  const core::ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 6 / 15} +
                                std::chrono::hours{12});
  const std::string today = core::local_today_text();
  auto& t = db.transaction;

  struct Case {
    std::optional<std::string> date;
    std::string stored;
  };
  // No date, an empty one and one of blanks mean today. A date without leading zeros is padded,
  // and a time behind the date is cut off.
  const Case transfer_dates[] = {{std::nullopt, today},
                                 {"", today},
                                 {"  ", today},
                                 {"2024-3-5", "2024-03-05"},
                                 {"2024-03-05T23:00:00", "2024-03-05"}};
  for (const Case& c : transfer_dates) {
    const TransferPair pair = t.transfer_between_accounts(
        {.from_account_id = bank, .to_account_id = savings, .amount = 1, .tx_date = c.date});
    EXPECT_EQ(pair.expense.date, c.stored) << c.date.value_or("(none)");
    EXPECT_EQ(pair.income.date, c.stored) << c.date.value_or("(none)");
  }
  // Card payments read dates by rules of their own: the form without dashes and the one with
  // blanks around it are accepted here.
  const Case payment_dates[] = {
      {"", today}, {"20250612", "2025-06-12"}, {" 2025-06-13 ", "2025-06-13"}};
  for (const Case& c : payment_dates) {
    const TransferPair pair = t.record_credit_card_payment(
        {.from_account_id = bank, .credit_account_id = card, .amount = 1, .tx_date = c.date});
    EXPECT_EQ(pair.expense.date, c.stored) << *c.date;
  }

  const auto rows = count("SELECT COUNT(*) FROM transactions");
  // The two readers differ, and both sides are pinned: a transfer refuses 20250612, which a
  // payment takes, and a payment refuses 2024-3-5, which a transfer takes.
  EXPECT_THROW(
      t.transfer_between_accounts(
          {.from_account_id = bank, .to_account_id = savings, .amount = 1, .tx_date = "20250612"}),
      ValueError);
  EXPECT_THROW(
      t.record_credit_card_payment(
          {.from_account_id = bank, .credit_account_id = card, .amount = 1, .tx_date = "2024-3-5"}),
      ValueError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows);

  // An empty description is no description.
  const TransferPair plain = t.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = savings, .amount = 1, .description = " "});
  // Since the blank text counted as none, each leg gets its own default, naming the account on the
  // other side.
  EXPECT_EQ(plain.expense.description, "Transfer to Savings");
  EXPECT_EQ(plain.income.description, "Transfer from Bank");
  const TransferPair paid = t.record_credit_card_payment(
      {.from_account_id = bank, .credit_account_id = card, .amount = 1, .description = ""});
  EXPECT_EQ(paid.expense.description, "Credit card payment to Card");
}

TEST_F(TransferTest, BalanceAdjustments) {
  const auto bank = make("Bank", "bank", "USD", "100.00");
  // The sign picks the type and the amount is stored without it: -25.00 becomes an expense of
  // 25.00, and 100.00 goes to 75.00.
  const CreatedTransaction down = db.transaction.record_balance_adjustment(
      {.account_id = bank, .signed_amount = "-25.00", .tx_date = "2024-02-03T09:00:00"});
  EXPECT_EQ(down.type, "expense");
  EXPECT_EQ(down.amount.to_string(), "25.00");
  EXPECT_EQ(down.payment_method, "balance_adjustment");
  EXPECT_EQ(down.description, "Balance adjustment");
  EXPECT_EQ(down.date, "2024-02-03");
  // An adjustment corrects a balance and is no spending or earning, so no message comes with it.
  EXPECT_FALSE(down.kelvo_achievement.has_value());
  EXPECT_FALSE(down.kelvo_insight.has_value());
  EXPECT_EQ(db.account.get(bank)->balance.to_string(), "75.00");

  // Set between the two writes, with blanks and capitals, to show that the language is read
  // loosely and that the update writes the description anew in it.
  db.setting.set("language", " ES ");
  const TransactionRecord up = db.transaction.update_balance_adjustment(
      down.id, {.account_id = bank, .signed_amount = "10.00"});
  EXPECT_EQ(up.type, "income");
  EXPECT_EQ(up.amount.to_string(), "10.00");
  EXPECT_EQ(up.description, "Ajuste de saldo");
  EXPECT_FALSE(up.note.has_value());
  // 75.00 + 25.00 takes the old adjustment back, and 10.00 on top gives 110.00. The change of sign
  // has turned the row from expense to income.
  EXPECT_EQ(db.account.get(bank)->balance.to_string(), "110.00");

  // An ordinary expense on the same account, paid with the default method cash; it must not be
  // open to editing as an adjustment.
  const auto plain = db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = 1});
  test::expect_error<ValueError>(
      [&] {
        db.transaction.update_balance_adjustment(plain.id,
                                                 {.account_id = bank, .signed_amount = 1});
      },
      "Transaction " + std::to_string(plain.id) + " is not a balance adjustment");
  EXPECT_THROW(
      db.transaction.update_balance_adjustment(999, {.account_id = bank, .signed_amount = 1}),
      ValueError);
}

}  // namespace
}  // namespace kelvo::db

namespace kelvo::db {
namespace {

class LedgerSyncTest : public test::DatabaseTest {
 protected:
  // Has to stay above bank: members are initialised in the order they are declared, and bank is
  // opened through the builder.
  test::LedgerBuilder ledger{db};
  std::int64_t bank = ledger.account("Bank");
  void TearDown() override { ledger.expect_balances_match_ledger(); }

  struct Event {
    std::string sync_id, operation;
    std::int64_t version;
    std::string device;
  };
  // Returns the feed in the order the events were written, which the tests compare by position.
  // The column numbers follow the SELECT list, so the two have to be changed together.
  std::vector<Event> events() {
    std::vector<Event> out;
    Statement stmt = sql().prepare(
        "SELECT transaction_sync_id, operation, transaction_version, device_id FROM "
        "transaction_sync_events "
        "ORDER BY event_id");
    while (stmt.step())
      out.push_back({stmt.text(0), stmt.text(1), stmt.int64(2), stmt.text(3)});
    return out;
  }
};

TEST_F(LedgerSyncTest, CreateUpdateAndDeleteReachTheChangeFeed) {
  // Four writes follow, each raising the version by one, so the feed should end at version 4. No
  // device is named here, which stands for desktop-local.
  const auto tx = db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = 3});
  db.transaction.update(tx.id, {.note = "desk"});
  // The device goes with this one write. The removal further down names none and is logged under
  // desktop-local again, not under phone-7.
  db.transaction.update(tx.id, {.note = "phone", .device_id = "phone-7"});
  const auto after = *db.transaction.get(tx.id);
  EXPECT_EQ(after.sync_version, 3);
  EXPECT_EQ(after.last_modified_by_device_id, "phone-7");
  db.transaction.remove(tx.id);

  const auto log = events();
  // An assertion, as the loop below indexes the expected list by the length of the log and a
  // longer log would run past its end.
  ASSERT_EQ(log.size(), 4u);
  const std::string id = *tx.sync_id;
  const std::tuple<std::string, std::int64_t, std::string> expected[] = {
      {"create", 1, "desktop-local"},
      {"update", 2, "desktop-local"},
      {"update", 3, "phone-7"},
      {"delete", 4, "desktop-local"}};
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].sync_id, id);
    EXPECT_EQ(log[i].operation, std::get<0>(expected[i]));
    EXPECT_EQ(log[i].version, std::get<1>(expected[i]));
    EXPECT_EQ(log[i].device, std::get<2>(expected[i]));
  }
  const auto tombstone = db.sync.get_tombstone(id);
  ASSERT_TRUE(tombstone.has_value());
  // The tombstone holds the version of the delete, not the last version of the row, which was 3.
  // It is found by the sync id because the row itself is gone.
  EXPECT_EQ(tombstone->last_deleted_version, 4);
  EXPECT_EQ(tombstone->deleted_by_device_id, "desktop-local");
  EXPECT_FALSE(db.transaction.get_by_sync_id(id).has_value());

  // Transfers carry no sync id and write no events, neither when made nor
  // when a leg is edited.
  const auto card = ledger.account("Card", "0", "credit");
  const TransferPair pair = db.transaction.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = card, .amount = 1});
  db.transaction.update(pair.expense.id, {.note = "edited"});
  const TransactionRecord leg = *db.transaction.get(pair.expense.id);
  EXPECT_EQ(leg.note, "edited");
  EXPECT_FALSE(leg.sync_id.has_value());
  // The edit was stored, but without a sync id the version is not raised either, and the feed
  // still has the four events from before.
  EXPECT_EQ(leg.sync_version, 1);
  EXPECT_EQ(events().size(), 4u);
}

TEST_F(LedgerSyncTest, AFailedWriteLeavesNoEventAndAFailedMessageNoFailure) {
  db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = 1, .sync_id = "S1"});
  EXPECT_THROW(db.transaction.create(
                   {.account_id = bank, .tx_type = "expense", .amount = 1, .sync_id = "S1"}),
               IntegrityError);
  // One event for the first row. The refused duplicate must not announce a row that was never
  // stored.
  EXPECT_EQ(events().size(), 1u);

  // The message is chosen in its own savepoint inside the row's block; when that
  // fails the row stands.
  sql().exec_script("DROP TABLE budget_detail; DROP TABLE budget_master");
  // Opened just before the create, so the one error counted below belongs to the message that
  // failed.
  core::LogCapture capture;
  const auto tx = db.transaction.create({.account_id = bank, .tx_type = "income", .amount = 5});
  EXPECT_TRUE(db.transaction.get(tx.id).has_value());
  EXPECT_FALSE(tx.kelvo_achievement.has_value());
  EXPECT_FALSE(tx.kelvo_insight.has_value());
  EXPECT_EQ(capture.records(core::LogLevel::Error).size(), 1u);
  // -1.00 from the first expense and +5.00 from this income. The duplicate left no trace, and the
  // failed message did not take the income back.
  EXPECT_EQ(db.account.get(bank)->balance.to_string(), "4.00");
}

TEST_F(LedgerSyncTest, AMessageThatFailsHalfWayTakesOnlyItsOwnWritesBack) {
  // The 100th assistant row earns a milestone; its event row is refused
  // after the message event and the counter step were written.
  sql().exec_script(
      "INSERT INTO achievement_counters (user_id, counter_key, counter_value, updated_at) "
      "VALUES (1, 'nl_transactions', 99, 'now');"
      "CREATE TRIGGER refuse_event BEFORE INSERT ON achievement_events "
      "BEGIN SELECT RAISE(ABORT, 'event refused'); END");
  // Starts the capture after the counter was set to 99 and the trigger was put in place, so the
  // next assistant row is the 100th and its message must fail.
  core::LogCapture capture;
  const auto tx = db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = 2, .source = "nl_assistant"});
  EXPECT_FALSE(tx.kelvo_achievement.has_value());
  EXPECT_FALSE(tx.kelvo_insight.has_value());
  EXPECT_EQ(capture.records(core::LogLevel::Error).size(), 1u);
  // The failure was handled inside the create, so no transaction may be left open; a later write
  // would otherwise end up in it.
  EXPECT_FALSE(sql().in_transaction());
  // The row, its balance and its change event are stored; the message's
  // writes are not.
  EXPECT_TRUE(db.transaction.get(tx.id).has_value());
  EXPECT_EQ(db.account.get(bank)->balance.to_string(), "-2.00");
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), 0);
  // Back at 99, not 100. If the step had stayed, the next row would be the 101st and the milestone
  // would be lost.
  EXPECT_EQ(db.feedback.get_achievement_counter("nl_transactions"), 99);

  // Without the refusal the next row earns the milestone as usual.
  sql().exec_script("DROP TRIGGER refuse_event");
  // Works because the counter was put back: this row is counted as the 100th again. It also shows
  // that the connection is still usable after the failure.
  const auto next = db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = 3, .source = "nl_assistant"});
  ASSERT_TRUE(next.kelvo_achievement.has_value());
  EXPECT_EQ(next.kelvo_achievement->code, "achievement_nl_transactions_100");
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), 1);
  EXPECT_EQ(db.feedback.get_achievement_counter("nl_transactions"), 100);
}

TEST_F(LedgerSyncTest, NewRowsCarryTheirFeedbackMessage) {
  // Assistant-recorded rows count toward a milestone; the 100th earns it.
  sql().exec_script(
      "INSERT INTO achievement_counters (user_id, counter_key, counter_value, updated_at) "
      "VALUES (1, 'nl_transactions', 99, 'now')");
  // The source is what makes the row count as recorded by the assistant. With the counter at 99,
  // this is the row that earns the milestone.
  const auto tx = db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = 2, .source = "nl_assistant"});
  ASSERT_TRUE(tx.kelvo_achievement.has_value());
  // The milestone fills the achievement and leaves the insight empty, so the row carries one
  // message and not two.
  EXPECT_FALSE(tx.kelvo_insight.has_value());
  EXPECT_EQ(tx.kelvo_achievement->message_type, "achievement");
  EXPECT_FALSE(tx.kelvo_achievement->message.empty());
  // The JSON form nests the message under its own key, with the same text as the record.
  EXPECT_EQ(tx.to_json()["kelvo_achievement"]["message"], tx.kelvo_achievement->message);

  // Written right after the milestone, to show that the message belongs to the row that earned it
  // and is not handed on to an adjustment.
  const auto adjustment =
      db.transaction.record_balance_adjustment({.account_id = bank, .signed_amount = 9});
  EXPECT_FALSE(adjustment.kelvo_achievement.has_value());
  EXPECT_FALSE(adjustment.kelvo_insight.has_value());
}

}  // namespace
}  // namespace kelvo::db

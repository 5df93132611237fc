// One rule at both ends: what the storage writes, its own start opens and a
// restore takes. Each rule of the ledger on a value is walked with the
// writes that could store such a value: the write refuses it, or stores a
// value the rules take; and the value itself, put in the file, is refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/ledger_rules.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/test_values.hpp"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Gives both ends of a rule something to work on. An UPDATE spoil is found only if it hits a row,
// so an account, a category, a budget and a goal are stored before the test body runs. The
// budget_detail spoils lean on the budget's creation to leave rows for month 1, since no earlier
// case writes one.
class LedgerRulesWriteTest : public DatabaseTest {
 protected:
  LedgerRulesWriteTest() {
    // The opening 100.00 is the base of the balances expected in the refund test below: 100.00 +
    // 40.00 - 15.00 is its 125.00. A change here has to be carried there.
    bank = db.account.create({.name = "Bank", .opening_balance = "100.00"}).id;
    food = db.category.create({.name = "Food", .cat_type = "expense"}).id;
    budget = db.budget.create("B", 2026).id;
    goal = db.savings_goal.create({.name = "Trip", .target_amount = "500.00"}).id;
  }

  // The first rule the book breaks, in English; "" when it keeps them all.
  std::string fault() {
    const auto found = db::ledger_rule_fault(sql(), db::LedgerRules::all);
    return found ? db::english(*found) : std::string();
  }

  // The fault of the book with `spoil` run on it, which is then undone.
  std::string fault_after(const std::string& spoil) {
    // ROLLBACK TO undoes the spoil but leaves the savepoint itself open, so the RELEASE is what
    // ends it; without it the next case would run inside a leftover transaction. The fault has to
    // be read before the rollback, while the spoiled value is still in the table.
    sql().exec_script("SAVEPOINT spoil");
    sql().exec_script(spoil);
    std::string found = fault();
    sql().exec_script("ROLLBACK TO spoil; RELEASE spoil");
    return found;
  }

  std::int64_t bank = 0;
  std::int64_t food = 0;
  std::int64_t budget = 0;
  std::int64_t goal = 0;
};

// A row with no account and a currency of its own. The placeholder takes an SQL expression, not a
// bare value, so 'EUR' || char(9) is worked out by SQLite and puts a real tab in the column.
constexpr const char* KEPT_ROW =
    "INSERT INTO transactions (account_id, type, amount_cents, payment_method, is_transfer, "
    "is_reconciled, date, created_at, sync_version, currency) VALUES (NULL, 'expense', 500, "
    "'cash', 0, 0, '2026-03-01', '2026-03-01 10:00:00', 1, {})";

// Placeholders in order: account, type, amount in cents, date, converted amount in cents. They are
// pasted in as SQL text, so strings must bring their own quotes, while NULL and numbers go in
// bare.
constexpr const char* ROW =
    "INSERT INTO transactions (account_id, type, amount_cents, payment_method, is_transfer, "
    "is_reconciled, date, created_at, sync_version, converted_amount_cents) VALUES ({}, {}, {}, "
    "'cash', 0, 0, {}, '2026-03-01 10:00:00', 1, {})";

// Runs a table of cases, each with a raw spoil and a matching write, then compares the columns
// walked with the list of ruled columns, so a rule added without a case here fails the test.
TEST_F(LedgerRulesWriteTest, WhatTheRulesRefuseInAFileNoWriteStores) {
  struct Case {
    // Both names must be spelled as the refusal and ruled_columns() spell them: they are searched
    // for in the message and looked up in the walked set.
    std::string table;
    std::string column;
    // Puts a value the rule refuses in the file.
    std::string spoil;
    // Writes such a value through the storage; `refused`: the write fails,
    // else it stores a value the rules take.
    std::function<void()> write;
    // False marks a write that succeeds because what it stores differs from the raw text it was
    // given, or because the rule does not hold for that kind of row.
    bool refused = true;
  };
  // One cent over the largest amount taken, 10000000000.00. The next constant is the same amount
  // in cents, for use in raw SQL.
  const std::string big = "10000000000.01";
  const std::string big_cents = "1000000000001";
  // The cases run in order on one book, and a write that succeeds stays for the cases after it.
  // New cases must therefore use spoils that still hit a row, and names that do not get in the way
  // of later ones.
  const Case cases[] = {
      {"accounts", "currency", "UPDATE accounts SET currency = 'XYZ' WHERE name = 'Bank'",
       [&] { db.account.create({.name = "X", .currency = "XYZ"}); }},
      {"accounts", "currency", "UPDATE accounts SET currency = 'US$' WHERE name = 'Bank'",
       [&] {
         db.account.update(
             {.account_id = bank, .name = "Bank", .account_type = "bank", .currency = "US$"});
       }},
      {"accounts", "currency", "UPDATE accounts SET currency = 'usd' WHERE name = 'Bank'",
       [&] { db.account.create({.name = "Lower", .currency = " usd "}); }, false},
      {"accounts", "currency", "UPDATE accounts SET currency = 'EUR' || char(9) WHERE id = 1",
       [&] { db.account.create({.name = "Tabbed", .currency = "EUR\t"}); }, false},
      {"accounts", "account_type", "UPDATE accounts SET account_type = 'credit_card'",
       [&] { db.account.create({.name = "C", .account_type = "credit_card"}); }},
      {"categories", "type", "UPDATE categories SET type = 'refund' WHERE name = 'Food'",
       [&] { db.category.create({.name = "Back", .cat_type = "refund"}); }},
      {"transactions", "type", fmt::format(ROW, "NULL", "' Income'", 500, "'2026-03-01'", "NULL"),
       [&] {
         // The same text that is refused when it sits in the file is accepted here, so the stored
         // type cannot be ' Income' as typed; the fault check after the write is what shows this.
         db.transaction.create(
             {.account_id = bank, .tx_type = " Income", .amount = "5.00", .tx_date = "2026-03-01"});
       },
       false},
      {"transactions", "date", fmt::format(ROW, "NULL", "'income'", 500, "'2026-02-30'", "NULL"),
       [&] {
         db.transaction.create(
             {.account_id = bank, .tx_type = "income", .amount = "5.00", .tx_date = "2026-02-30"});
       }},
      {"transactions", "amount_cents",
       fmt::format(ROW, "NULL", "'income'", big_cents, "'2026-03-01'", "NULL"),
       [&] { db.transaction.create({.account_id = bank, .tx_type = "income", .amount = big}); }},
      {"transactions", "amount_cents",
       fmt::format(ROW, "NULL", "'expense'", big_cents, "'2026-03-01'", "NULL"),
       [&] {
         // The limit on amounts does not hold for transfers: this one is 5000000000000000000
         // cents, far over big_cents, yet it is stored and the rules take it. The spoil breaks the
         // rule because its row has is_transfer 0.
         const std::int64_t other = db.account.create({.name = "Other"}).id;
         db.transaction.transfer_between_accounts(
             {.from_account_id = bank, .to_account_id = other, .amount = "50000000000000000.00"});
       },
       false},
      {"transactions", "converted_amount_cents",
       fmt::format(ROW, "NULL", "'income'", 500, "'2026-03-01'", big_cents),
       [&] {
         db.transaction.create(
             {.account_id = bank, .tx_type = "income", .amount = "5.00", .converted_amount = big});
       }},
      {"transactions", "currency", fmt::format(KEPT_ROW, "'EUR' || char(9)"),
       [&] {
         // Removing the account leaves its transaction behind without one, which is the state
         // KEPT_ROW imitates. The row must be written before the removal, or there would be
         // nothing to keep a currency.
         const std::int64_t gone = db.account.create({.name = "Gone", .currency = "eur\t"}).id;
         db.transaction.create({.account_id = gone, .tx_type = "expense", .amount = "5.00"});
         db.account.remove(gone);
       },
       false},
      {"transactions", "currency", fmt::format(KEPT_ROW, "'XYZ'"),
       [&] { db.account.create({.name = "Gone", .currency = "XYZ"}); }},
      {"recurring_transactions", "type",
       "INSERT INTO recurring_transactions (type, amount_cents, day_of_month) VALUES ('refund', "
       "100, 1)",
       [&] { db.recurring.create({.tx_type = "refund", .amount = "1.00"}); }},
      {"recurring_transactions", "amount_cents",
       "INSERT INTO recurring_transactions (type, amount_cents, day_of_month) VALUES ('expense', " +
           big_cents + ", 1)",
       [&] { db.recurring.create({.tx_type = "expense", .amount = big}); }},
      {"recurring_transactions", "day_of_month",
       "INSERT INTO recurring_transactions (type, amount_cents, day_of_month) VALUES ('expense', "
       "100, 31)",
       [&] { db.recurring.create({.tx_type = "expense", .amount = "1.00", .day_of_month = 31}); }},
      {"budget_master", "year", "UPDATE budget_master SET year = 0",
       [&] { db.budget.create("C", 0); }},
      {"budget_detail", "year", "UPDATE budget_detail SET year = 0 WHERE month = 1",
       [&] { db.budget.upsert_amount(budget, food, 0, 1, "1.00"); }},
      {"budget_detail", "month", "UPDATE budget_detail SET month = 13 WHERE month = 1",
       [&] { db.budget.upsert_amount(budget, food, 2026, 13, "1.00"); }},
      {"budget_detail", "amount_cents",
       "UPDATE budget_detail SET amount_cents = 9223372036854775807 WHERE month = 1",
       [&] { db.budget.upsert_amount(budget, food, 2026, 1, "92233720368547758.07"); }},
      {"budget_detail", "amount_cents",
       "UPDATE budget_detail SET amount_cents = " + big_cents + " WHERE month = 1",
       [&] { db.budget.upsert_amount(budget, food, 2026, 1, big); }},
      {"savings_goals", "target_amount_cents",
       "UPDATE savings_goals SET target_amount_cents = 9223372036854775807",
       [&] { db.savings_goal.create({.name = "Moon", .target_amount = "92233720368547758.07"}); }},
      {"savings_goals", "target_amount_cents",
       "UPDATE savings_goals SET target_amount_cents = " + big_cents,
       [&] { db.savings_goal.update({.goal_id = goal, .name = "Trip", .target_amount = big}); }},
      {"savings_goals", "target_amount_cents", "UPDATE savings_goals SET target_amount_cents = 0",
       [&] { db.savings_goal.create({.name = "None", .target_amount = "0"}); }},
      {"savings_goals", "current_amount_cents",
       "UPDATE savings_goals SET current_amount_cents = " + big_cents,
       [&] {
         // Neither amount is over the limit by itself. Together they make 1000000000001 cents, so
         // it is the goal's new total that has to be refused.
         db.savings_goal.contribute(goal, "10000000000.00");
         db.savings_goal.contribute(goal, "0.01");
       }},
      {"savings_goals", "currency", "UPDATE savings_goals SET currency = 'EUR' || char(10)",
       [&] {
         db.savings_goal.create({.name = "Lined", .target_amount = "1", .currency = "eur\n"});
       },
       false},
      {"savings_goals", "currency", "UPDATE savings_goals SET currency = 'XYZ'",
       [&] { db.savings_goal.create({.name = "Far", .target_amount = "1", .currency = "XYZ"}); }},
  };
  std::set<std::pair<std::string, std::string>> walked;
  for (const Case& k : cases) {
    SCOPED_TRACE(fmt::format("{}.{}: {}", k.table, k.column, k.spoil));
    walked.insert({k.table, k.column});
    // The spoil comes before the write, and is undone by then, so the write meets a book that
    // keeps the rules.
    const std::string refused = fault_after(k.spoil);
    // Table and column are both checked because fault() reports just the first rule broken; a
    // spoil that tripped some other rule would otherwise pass for the one meant.
    EXPECT_NE(refused.find(fmt::format("In its table {}, ", k.table)), std::string::npos)
        << refused;
    EXPECT_NE(refused.find(fmt::format(" in {}, which breaks", k.column)), std::string::npos)
        << refused;
    if (k.refused) {
      EXPECT_THROW(k.write(), Error);
    } else {
      EXPECT_NO_THROW(k.write());
    }
    // Covers both outcomes: a refused write has left nothing bad behind, and an accepted one has
    // stored a value the rules take. It also makes sure the next case starts from a book without
    // faults.
    EXPECT_EQ(fault(), "");
  }
  // Every rule on a value is walked.
  for (const db::RuledColumn& rule : db::ruled_columns()) {
    EXPECT_TRUE(walked.contains({std::string(rule.table), std::string(rule.column)}))
        << rule.table << "." << rule.column;
  }
}

// A row of a type other than income or expense, as the storage writes it:
// it subtracts from its account and is neither income nor expense in a
// total, the same at every read; its book opens at a start and its backup
// restores.
TEST_F(LedgerRulesWriteTest, ARowOfAnotherTypeIsReadOneWayAndItsBookOpens) {
  db.transaction.create(
      {.account_id = bank, .tx_type = "income", .amount = "40.00", .tx_date = "2026-03-01"});
  db.transaction.create(
      {.account_id = bank, .tx_type = "refund", .amount = "15.00", .tx_date = "2026-03-02"});
  // Called after the writes, after a fresh start and after a restore, so the three readings are
  // held to the same numbers. On 2026-03-01 just the income counts, 140.00; a day earlier there is
  // the opening 100.00 alone.
  const auto expect_read_one_way = [&] {
    EXPECT_EQ(db.account.get(bank)->balance, core::money_to_decimal("125.00"));
    EXPECT_EQ(db.account.balance_as_of(bank, "2026-03-01").balance_as_of,
              core::money_to_decimal("140.00"));
    EXPECT_EQ(db.account.balance_as_of(bank, "2026-02-28").balance_as_of,
              core::money_to_decimal("100.00"));
    EXPECT_EQ(ledger_totals_mismatches(sql()), std::vector<std::string>{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE type = 'refund'"), 1);
  };
  expect_read_one_way();

  const fs::path backup = dir / "backup.db";
  db.backup.create(backup);
  // The start opens it.
  db.close();
  // The guard is static and outlives the closed connection, so it is cleared between close and
  // connect to let the same process open the file as a new start would.
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
  db.connect();
  expect_read_one_way();
  // And its backup restores, over a book that moved on.
  db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = "1.00"});
  // The extra expense had moved the balance to 124.00, so finding 125.00 again shows that the
  // backup really replaced the book.
  const db::RestoreResult restored = db.backup.restore(backup);
  EXPECT_EQ(db::english(restored.warnings), "");
  expect_read_one_way();
}

// The rules run as one scan of each table: on a book of 60,000 rows, the
// last row's kept currency is found at a restore and at a start, and the
// file is neither taken nor changed.
TEST_F(LedgerRulesWriteTest, AKeptCurrencyOutOfTheListIsFoundInALargeBook) {
  // Numbers the rows 1 to 60000 and gives the tab to the last one alone. The table is empty before
  // this, so the row numbers are also the ids, which the expected messages rely on.
  sql().exec_script(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
      "INSERT INTO transactions (account_id, type, amount_cents, payment_method, is_transfer, "
      "is_reconciled, date, created_at, sync_version, currency) SELECT NULL, 'expense', 100, "
      "'cash', 0, 0, '2026-03-01', '2026-03-01 10:00:00', 1, CASE i WHEN 60000 THEN 'EUR' || "
      "char(9) ELSE 'EUR' END FROM n");
  const fs::path backup = dir / "backup.db";
  db.backup.create(backup);
  // The live book is mended after the backup was taken, so the bad value is now in the backup
  // alone and a restore that went through would show.
  sql().exec_script("UPDATE transactions SET currency = 'EUR' WHERE id = 60000");
  const std::string before = file_bytes(backup);
  // Written as try and catch because the text of the error is checked too; ADD_FAILURE covers the
  // case where nothing is thrown.
  try {
    db.backup.restore(backup);
    ADD_FAILURE() << "restored";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("In its table transactions, the row with id 60000 holds "
                                         "'EUR\t' in currency"),
              std::string::npos)
        << e.what();
  }
  // Had the restore replaced the live book, the row with the tab would be counted here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE currency <> 'EUR'"), 0);
  EXPECT_EQ(file_bytes(backup), before);

  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
  // Opens the backup file itself as a book, so the start meets the same bad row the restore did.
  db::DatabaseRuntime start(backup);
  try {
    start.connect();
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("holds a value KELVO cannot read"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("the row with id 60000"), std::string::npos) << e.what();
  }
  // A refused start must leave no open connection and must not have touched the file, down to the
  // byte.
  EXPECT_FALSE(start.is_connected());
  EXPECT_EQ(file_bytes(backup), before);
}

}  // namespace
}  // namespace kelvo::test

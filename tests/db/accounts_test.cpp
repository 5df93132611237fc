/*
 * Checks accounts from creation to removal through db.account, against the database supplied by
 * the fixture. Most tests change data through the repository and read it back; raw SQL sets up
 * rows that the repository would not write itself, or looks at stored values directly. The later
 * tests follow balances: moved one by one, from several threads, gathered in a deferred run inside
 * a transaction, and worked out for a past day. Money is given as decimal text or whole units, but
 * stored in cents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/runtime.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"

namespace kelvo::db {
namespace {

using core::money_to_decimal;

class AccountsTest : public test::DatabaseTest {
 protected:
  // Keeps the order of the records, so comparing the result also checks sorting.
  std::vector<std::string> names(const std::vector<AccountRecord>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts)
      out.push_back(a.name);
    return out;
  }
};

TEST_F(AccountsTest, CreateNormalisesAndReadsBack) {
  // Spaces and lower case are deliberate: the account below names no currency, takes this default
  // and must still come out as "NIO".
  db.setting.set("default_currency", " nio ");
  const AccountRecord card = db.account.create(
      {.name = "  Visa  ", .account_type = " Card ", .opening_balance = "-12.345"});
  EXPECT_EQ(card.name, "Visa");
  EXPECT_EQ(card.account_type, "credit");
  EXPECT_EQ(card.currency, "NIO");
  // The half cent rounds away from zero; rounding half to even would give -12.34.
  EXPECT_EQ(card.balance.to_string(), "-12.35");
  EXPECT_EQ(card.is_default, 0);
  EXPECT_EQ(card.sync_version, 1);
  EXPECT_EQ(card.last_modified_by_device_id, "desktop-local");
  ASSERT_TRUE(card.global_id.has_value());
  EXPECT_EQ(card.global_id->size(), 26u);
  ASSERT_TRUE(card.updated_at.has_value());
  EXPECT_TRUE(card.updated_at->ends_with("Z"));
  // The two timestamps differ in form: created_at has a space after the date and starts with the
  // local day, while updated_at ends in "Z".
  EXPECT_EQ(card.created_at[10], ' ');
  EXPECT_EQ(card.created_at.substr(0, 10), core::local_today_text());

  const AccountRecord given = db.account.create(
      {.name = "Phone", .currency = "eur", .global_id = " 01HXGLOBAL ", .device_id = "phone-1"});
  EXPECT_EQ(given.global_id, "01HXGLOBAL");
  EXPECT_EQ(given.currency, "EUR");
  EXPECT_EQ(given.last_modified_by_device_id, "phone-1");
  EXPECT_EQ(db.account.find_by_global_id(" 01HXGLOBAL ")->id, given.id);
  // A blank id counts as no id and finds nothing, even though General and other accounts are
  // stored.
  EXPECT_FALSE(db.account.find_by_global_id("  ").has_value());

  // Stored "card" rows read as credit too, and the list filter accepts "card".
  sql().execute("UPDATE accounts SET account_type = 'card' WHERE id = ?", {card.id});
  // The row had to be altered by SQL, because create already turns "card" into "credit". Reading
  // must do the same for such rows.
  EXPECT_EQ(db.account.get(card.id)->account_type, "credit");
  EXPECT_EQ(names(db.account.list(std::vector<std::string>{"card"})),
            std::vector<std::string>{"Visa"});
  EXPECT_TRUE(db.account.is_credit(card.id));
  EXPECT_FALSE(db.account.is_credit(given.id));
  EXPECT_FALSE(db.account.is_credit(9999));

  const Json j = card.to_json();
  std::vector<std::string> keys;
  for (const auto& item : j.items())
    keys.push_back(item.key());
  // Comparing vectors checks the order of the keys as well as their presence, so a new or moved
  // field in to_json fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "balance", "account_type", "currency",
                                            "is_default", "created_at", "global_id", "updated_at",
                                            "sync_version", "last_modified_by_device_id"}));
  EXPECT_DOUBLE_EQ(j["balance"].get<double>(), -12.35);
}

TEST_F(AccountsTest, Refusals) {
  struct Case {
    // The call is kept as a function so that it throws inside expect_error and not while the table
    // is being built.
    std::function<void()> call;
    std::string message;
  };
  // The messages are compared in full. Dates are trimmed before they are quoted, which is why "
  // 2024-13-01 " appears without its spaces.
  const Case cases[] = {
      {[&] { db.account.create({.name = "   "}); }, "Account name cannot be empty"},
      {[&] { db.account.create({.name = "X", .account_type = "savings"}); },
       "Unsupported account type: 'savings'"},
      {[&] { db.account.get_or_create(""); }, "Account name cannot be empty"},
      {[&] { db.account.update({.account_id = 1, .name = " "}); }, "Account name cannot be empty"},
      {[&] { db.account.set_default(999); }, "Account 999 not found"},
      {[&] { db.account.balance_as_of(999, "2024-01-01"); }, "Account 999 not found"},
      {[&] { db.account.balance_as_of(1, " 2024-13-01 "); },
       "Invalid balance date: '2024-13-01'. Expected YYYY-MM-DD."},
      {[&] { db.account.balance_as_of(1, "yesterday"); },
       "Invalid balance date: 'yesterday'. Expected YYYY-MM-DD."},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>(c.call, c.message);
}

TEST_F(AccountsTest, DefaultAccountInvariants) {
  // A new database already holds one account, General, as the default. Its JSON has seven keys,
  // against the eleven of an account made through create.
  const auto general = db.account.get_default();
  ASSERT_TRUE(general.has_value());
  EXPECT_EQ(general->name, "General");
  EXPECT_EQ(general->to_json().size(), 7u);

  const AccountRecord cash =
      db.account.create({.name = "Cash", .account_type = "cash", .is_default = true});
  EXPECT_EQ(db.account.get_default()->id, cash.id);
  // Creating a default account must clear the flag on General; looking only at get_default would
  // not reveal a second flagged row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE is_default = 1"), 1);

  // A create that fails on a duplicate name leaves the old default in place.
  EXPECT_THROW(db.account.create({.name = "Cash", .is_default = true}), IntegrityError);
  // If clearing the old flag outlived the failed insert, the database would be left with no
  // default at all.
  EXPECT_EQ(db.account.get_default()->id, cash.id);

  db.account.set_default(general->id);
  EXPECT_EQ(db.account.get_default()->id, general->id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE is_default = 1"), 1);

  db.account.update(
      {.account_id = cash.id, .name = "Cash", .account_type = "cash", .is_default = true});
  EXPECT_EQ(db.account.get_default()->id, cash.id);
  // Taking the flag off the default account hands it to no other, so the rule is at most one
  // default, not exactly one.
  db.account.update(
      {.account_id = cash.id, .name = "Cash", .account_type = "cash", .is_default = false});
  EXPECT_FALSE(db.account.get_default().has_value());

  // A rename onto another stored name rolls the whole update back.
  db.account.update(
      {.account_id = cash.id, .name = "Cash", .account_type = "cash", .is_default = true});
  EXPECT_THROW(
      db.account.update(
          {.account_id = general->id, .name = "Cash", .account_type = "bank", .is_default = true}),
      IntegrityError);
  // The refused update also asked for the default flag. Cash still has it, so the flag did not
  // move without the name.
  EXPECT_EQ(db.account.get_default()->id, cash.id);
}

TEST_F(AccountsTest, NameLookUpsFoldCaseAndTakeTheLowestId) {
  // Stored names are unique by their exact text, while look-ups ignore case. Two accounts can
  // therefore match one look-up, and the lowest id decides.
  const AccountRecord upper = db.account.create({.name = "Cash"});
  const AccountRecord lower = db.account.create({.name = "cash"});  // stored names differ
  EXPECT_NE(upper.id, lower.id);
  EXPECT_EQ(lower.name, "cash");
  EXPECT_EQ(db.account.find_by_name("  CASH ")->id, upper.id);
  EXPECT_FALSE(db.account.find_by_name("   ").has_value());

  // Full case folding turns "ß" into "ss", so a name and a search text of different lengths still
  // match.
  const AccountRecord strasse = db.account.create({.name = "Straße"});
  EXPECT_EQ(db.account.find_by_name("STRASSE")->id, strasse.id);
  EXPECT_EQ(db.account.find_by_name("ÉCOLE").has_value(), false);

  // Even though a stored name equals the trimmed text exactly, the folded match with the lower id
  // wins.
  EXPECT_EQ(db.account.get_or_create(" cash ").id, upper.id);
  db.setting.set("default_currency", "crc");
  // No match, so an account is made: name trimmed, type bank, not the default, and the default
  // currency in upper case.
  const AccountRecord made = db.account.get_or_create(" Nueva ");
  EXPECT_EQ(made.name, "Nueva");
  EXPECT_EQ(made.currency, "CRC");
  EXPECT_EQ(made.account_type, "bank");
  EXPECT_EQ(made.is_default, 0);

  // Byte order of stored names: upper case before lower case.
  EXPECT_EQ(names(db.account.list()),
            (std::vector<std::string>{"Cash", "General", "Nueva", "Straße", "cash"}));
}

TEST_F(AccountsTest, UpdateStampsAndCurrency) {
  db.setting.set("default_currency", "usd");
  const AccountRecord a = db.account.create({.name = "Bank", .currency = "EUR"});
  db.account.update({.account_id = a.id, .name = " Bank 2 ", .account_type = "bank"});
  AccountRecord after = *db.account.get(a.id);
  EXPECT_EQ(after.name, "Bank 2");
  EXPECT_EQ(after.currency, "USD");  // no currency given: the default, not the old one
  // Without a device id the update changes the fields but leaves the sync stamps alone; the
  // updates below give one and do raise the version.
  EXPECT_EQ(after.sync_version, 1);
  EXPECT_EQ(after.updated_at, a.updated_at);

  // A stored version of 0 counts as 1 before it is raised, so the next stamped update gives 2 and
  // the one after it 3.
  sql().execute("UPDATE accounts SET sync_version = 0 WHERE id = ?", {a.id});
  db.account.update(
      {.account_id = a.id, .name = "Bank 2", .account_type = "cash", .device_id = "phone"});
  after = *db.account.get(a.id);
  EXPECT_EQ(after.sync_version, 2);
  EXPECT_EQ(after.last_modified_by_device_id, "phone");
  db.account.update(
      {.account_id = a.id, .name = "Bank 2", .account_type = "cash", .device_id = "phone"});
  EXPECT_EQ(db.account.get(a.id)->sync_version, 3);

  // Updating an unknown id does nothing: it neither throws nor inserts a row.
  EXPECT_NO_THROW(db.account.update({.account_id = 4242, .name = "Ghost", .account_type = "bank"}));
  EXPECT_FALSE(db.account.find_by_name("Ghost").has_value());
}

TEST_F(AccountsTest, StoredUpdatedAtReadsAsSyncTime) {
  const AccountRecord a = db.account.create({.name = "A"});
  // The conversion works on the text and does not parse a date, as "when 10" shows. The space
  // becomes "T", a fraction of a second is dropped, and "Z" is added unless a zone is there
  // already. Empty text stays empty, and null reads as no value.
  const std::pair<core::Value, std::optional<std::string>> cases[] = {
      {"2024-05-01 10:00:00.123456", "2024-05-01T10:00:00Z"},
      {"2024-05-01 10:00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00+02:00"},
      {"when 10", "whenT10Z"},
      {"", ""},
      {core::Value(), std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    sql().execute("UPDATE accounts SET updated_at = ? WHERE id = ?", {stored, a.id});
    EXPECT_EQ(db.account.get(a.id)->updated_at, expected) << stored.to_text();
  }
}

TEST_F(AccountsTest, DeleteKeepsTransactionsWithoutTheirAccount) {
  const AccountRecord a = db.account.create({.name = "Gone", .opening_balance = 10});
  const auto tx = insert_transaction_row(a.id, "expense", 500, "2024-01-01");
  db.account.remove(a.id);
  EXPECT_FALSE(db.account.get(a.id).has_value());
  // The row itself must survive with its link to the account cleared, since removing an account is
  // not meant to erase its history.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = " + std::to_string(tx) +
                  " AND account_id IS NULL"),
            1);
  EXPECT_NO_THROW(db.account.remove(a.id));
}

// The rows keep the currency of the account they were entered in: written
// on each as the account goes, in the same block; the other rows keep none.
TEST_F(AccountsTest, DeleteWritesTheAccountsCurrencyOnItsRows) {
  const AccountRecord euros = db.account.create({.name = "Euros", .currency = " eur "});
  const AccountRecord dollars = db.account.create({.name = "Dollars", .currency = "USD"});
  const auto first = insert_transaction_row(euros.id, "expense", 500, "2024-01-01");
  const auto second = insert_transaction_row(euros.id, "income", 900, "2024-02-01");
  const auto other = insert_transaction_row(dollars.id, "expense", 700, "2024-01-02");
  db.account.remove(euros.id);
  for (const auto id : {first, second}) {
    const TransactionRecord row = *db.transaction.get(id);
    // With the link gone, the currency can no longer be looked up through the account, so the copy
    // on the row is what remains.
    EXPECT_FALSE(row.account_id);
    EXPECT_EQ(row.kept_currency, "EUR");
    // The record's JSON, which the sync and the exports carry, is as before.
    EXPECT_FALSE(row.to_json().contains("currency"));
  }
  // This row still has its account, which supplies the currency, so nothing is written on it.
  EXPECT_FALSE(db.transaction.get(other)->kept_currency);
  // A row whose account is gone already keeps what it has.
  db.account.remove(euros.id);
  // The second removal finds no account and must not overwrite the kept value with an empty one.
  EXPECT_EQ(db.transaction.get(first)->kept_currency, "EUR");
}

// A file of this version written before the column existed gets it on its
// next start, and opens in a build that knows nothing of it.
TEST_F(AccountsTest, AFileWithoutTheKeptCurrencyGetsIt) {
  const AccountRecord euros = db.account.create({.name = "Euros", .currency = "EUR"});
  const auto tx = insert_transaction_row(euros.id, "expense", 500, "2024-01-01");
  // (The triggers of the files of that time did not read it.)
  sql().exec_script(
      "DROP TRIGGER ledger_totals_insert; DROP TRIGGER ledger_totals_delete; "
      "DROP TRIGGER ledger_totals_update; ALTER TABLE transactions DROP COLUMN currency");
  // The triggers had to be dropped before the column, as SQLite refuses to drop a column that a
  // trigger uses. Closing and connecting again stands for the next start of the program, which
  // adds the column back.
  db.close();
  db.connect();
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('transactions') WHERE name = "
                  "'currency'"),
            1);
  db.account.remove(euros.id);
  // The row was entered before the column was added, yet it gets the currency like any newer row.
  EXPECT_EQ(db.transaction.get(tx)->kept_currency, "EUR");
}

TEST_F(AccountsTest, MentionsOrderAndStopwords) {
  const auto visa = db.account.create({.name = "Visa", .account_type = "credit"});
  const auto oro = db.account.create({.name = "Visa Oro", .account_type = "credit"});
  db.account.create({.name = "Banco Central"});
  db.account.create({.name = "Mi BAC"});
  db.account.create({.name = "Ahorros Crédito"});

  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // Matching goes by whole words with accents and case folded, so "visaoro" names nothing. A
  // general word such as "banco" is not enough alone, but the full name "banco central" is. Words
  // may come in another order, as in "credito ahorros". A full longer name ranks first: "visa oro"
  // gives Visa Oro before Visa.
  const Case cases[] = {
      {"pagué con visa oro", {"Visa Oro", "Visa"}},
      {"pago en el banco", {}},
      {"transferí desde el banco central", {"Banco Central"}},
      {"usé mi bac hoy", {"Mi BAC"}},
      {"mi cuenta", {}},
      {"con la tarjeta de credito ahorros", {"Ahorros Crédito"}},
      {"visaoro", {}},
      {"", {}},
      // A single word of "Visa Oro" names it too; the shorter name sorts first.
      {"bac y luego visa", {"Mi BAC", "Visa", "Visa Oro"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names(db.account.find_mentions(c.text)), c.expected) << c.text;

  // Both accounts that the text names are credit accounts, so asking for bank accounts leaves
  // none.
  EXPECT_EQ(names(db.account.find_mentions("visa oro", std::vector<std::string>{"bank"})),
            std::vector<std::string>{});
  // A single "visa" fits both cards equally well, and the shorter name comes first; "oro" fits
  // only one.
  EXPECT_EQ(db.account.find_mentions("VISA")[0].id, visa.id);
  EXPECT_EQ(db.account.find_mentions("oro")[0].id, oro.id);
}

TEST_F(AccountsTest, BalancesMoveInsideTheDatabase) {
  const auto a = db.account.create({.name = "Wallet", .opening_balance = "10.00"});
  db.account.update_balance(a.id, "2.50");
  db.account.update_balance(a.id, -1);
  // A missing amount and an unknown account are both ignored without an error: 10.00 + 2.50 - 1.00
  // = 11.50.
  db.account.update_balance(a.id, std::nullopt);
  db.account.update_balance(999, 5);
  EXPECT_EQ(db.account.get(a.id)->balance.to_string(), "11.50");

  // Concurrent movements from several threads never lose one another.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each movement has to be added in one step by the database. If a thread read the balance and
    // wrote back a sum, it could overwrite a movement made in between.
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        db.account.update_balance(a.id, "0.01");
    });
  }
  // All threads must be joined before the balance is read and before the vector goes, as
  // destroying a running std::thread ends the program.
  for (auto& th : threads)
    th.join();
  // 4 threads with 25 movements of 0.01 add 1.00 to 11.50.
  EXPECT_EQ(db.account.get(a.id)->balance.to_string(), "12.50");
}

// A run of deferred balances ends where moving each balance in the store
// would: the same balances, the same refusal with the same message, and
// nothing at all when its transaction is rolled back.
TEST_F(AccountsTest, DeferredBalancesEndAsTheStoreWould) {
  const std::int64_t top = core::MAX_MONEY_CENTS;
  // Puts an account 300 cents below the limit. A movement of 2.00 then fits and leaves 100 cents
  // of room, so 1.01 goes over by a single cent.
  const auto near_top = [&](const char* name) {
    const auto a = db.account.create({.name = name, .opening_balance = "0"});
    sql().execute("UPDATE accounts SET balance_cents = ? WHERE id = ?", {top - 300, a.id});
    return a.id;
  };
  const std::int64_t wallet = db.account.create({.name = "Wallet", .opening_balance = "10"}).id;
  const std::int64_t odd = db.account.create({.name = "Odd", .opening_balance = "0"}).id;
  // SQLite keeps 1.5 as a real number even in an integer column, which gives a balance the
  // deferred run cannot hold in cents.
  sql().execute("UPDATE accounts SET balance_cents = 1.5 WHERE id = ?", {odd});
  const std::int64_t in_store = near_top("In store");
  const std::int64_t deferred = near_top("Deferred");
  // Reads the column itself, so it shows what the store holds while movements are still waiting in
  // a run.
  const auto balance = [&](std::int64_t id) {
    return sql().scalar("SELECT balance_cents FROM accounts WHERE id = ?", {id})->to_text();
  };

  // The store's refusal, for comparison.
  std::string refused_in_store;
  db.account.update_balance(in_store, "2.00");
  try {
    db.account.update_balance(in_store, "1.01");
  } catch (const OverflowError& e) {
    refused_in_store = e.what();
  }
  // Without this check, a store that refused nothing would leave an empty message to compare with.
  ASSERT_FALSE(refused_in_store.empty());
  {
    db::DatabaseRuntime::AtomicBlock block(db.backend());
    // The run is declared after the block, so it is destroyed first, while the block still exists.
    // It defers only inside an open transaction.
    db::DeferredBalances run(db.backend());
    ASSERT_TRUE(run.active());
    // In cents: 1000 + 250 - 100 + 1 - 1151 + 300 = 300, touching zero on the way.
    for (const char* delta : {"2.50", "-1", "0.01", "-11.51", "3"})
      db.account.update_balance(wallet, delta);
    db.account.update_balance(999, 5);
    db.account.update_balance(odd, 1);
    db.account.update_balance(deferred, "2.00");
    test::expect_error<OverflowError>([&] { db.account.update_balance(deferred, "1.01"); },
                                      refused_in_store);
    // Meanwhile the store holds the first balances; one not an integer
    // was moved in the store.
    EXPECT_EQ(balance(wallet), "1000");
    // 1.5 + 100 cents: this account was moved at once, not held back.
    EXPECT_EQ(balance(odd), "101.5");
    // Finishing writes the waiting balances and has to come before the commit, so that they belong
    // to the same transaction.
    EXPECT_TRUE(run.finish());
    block.commit();
  }
  EXPECT_EQ(balance(wallet), "300");
  // Only the 2.00 counted; the refused 1.01 left no trace, and the run could still be finished.
  EXPECT_EQ(balance(deferred), std::to_string(top - 100));

  // Rolled back unfinished: nothing moved.
  {
    db::DatabaseRuntime::AtomicBlock block(db.backend());
    db::DeferredBalances run(db.backend());
    // Neither finish nor commit follows, so leaving the scope drops the waiting movement.
    db.account.update_balance(wallet, 7);
  }
  EXPECT_EQ(balance(wallet), "300");
  // Its transaction undone under it (as a storage error can), nothing is
  // written.
  {
    db::DatabaseRuntime::AtomicBlock block(db.backend());
    db::DeferredBalances run(db.backend());
    db.account.update_balance(wallet, 7);
    // Ends the transaction behind the block's back. Writing the balances now would make them
    // permanent outside the transaction they belonged to, so finish returns false instead.
    sql().exec_script("ROLLBACK");
    EXPECT_FALSE(run.finish());
  }
  EXPECT_EQ(balance(wallet), "300");
  // Outside a transaction the store moves at once.
  db::DeferredBalances none(db.backend());
  EXPECT_FALSE(none.active());
  db.account.update_balance(wallet, "0.01");
  EXPECT_EQ(balance(wallet), "301");
}

TEST_F(AccountsTest, BalanceReportAddsCurrenciesAsTheyAre) {
  // General goes first, so that the report holds exactly the two accounts made here.
  db.account.remove(db.account.get_default()->id);
  db.account.create({.name = "US", .opening_balance = "100.00", .currency = "USD"});
  db.account.create({.name = "EU", .opening_balance = "50.00", .currency = "EUR"});
  const AccountBalanceReport report = db.account.get_balance_report();
  EXPECT_EQ(report.default_currency, "USD");
  ASSERT_EQ(report.rows.size(), 2u);
  EXPECT_EQ(report.rows[0].name, "EU");
  // No exchange rate is applied: 100.00 USD and 50.00 EUR simply add up to 150.00.
  EXPECT_EQ(report.rows[0].consolidated_balance, report.rows[0].balance);
  EXPECT_EQ(report.consolidated_total.to_string(), "150.00");
  EXPECT_EQ(report.to_json()["rows"][1]["currency"], "USD");
}

TEST_F(AccountsTest, BalanceAsOfADay) {
  // The stored balance stays at 500.00, because the rows below are inserted directly and do not
  // move it. Their amounts are in cents, so 2000 means 20.00.
  const auto a =
      db.account.create({.name = "Main", .opening_balance = "500.00", .currency = " eur "});
  insert_transaction_row(a.id, "expense", 2000, "2024-03-02");  // after the day
  insert_transaction_row(a.id, "expense", 700, "2024-03-01");   // on the day: stays
  // Lies before the day, so it stays in the result; excluding it further down takes its 30.00 out:
  // 519.00 - 30.00 = 489.00.
  const auto income = insert_transaction_row(a.id, "income", 3000, "2024-02-01");
  // A row marked as a transfer is taken back like any other: this is the 1.00 in the sum below.
  insert_transaction_row(a.id, "income", 100, "2024-03-05", "", std::nullopt, 1, "transfer");
  const auto other = db.account.create({.name = "Other"});
  // Falls after the day but belongs to another account, so its 99.00 must not show up in the
  // result.
  insert_transaction_row(other.id, "expense", 9900, "2024-03-09");

  // 500.00 + 20.00 - 1.00 (income after the day taken back) = 519.00
  AccountBalanceAsOf as_of = db.account.balance_as_of(a.id, " 2024-03-01 ");
  EXPECT_EQ(as_of.balance_as_of.to_string(), "519.00");
  EXPECT_EQ(as_of.currency, "EUR");
  EXPECT_EQ(as_of.account_id, a.id);

  // Excluding the earlier income removes its effect from the stored balance.
  EXPECT_EQ(db.account.balance_as_of(a.id, "2024-03-01", income).balance_as_of.to_string(),
            "489.00");
  // An excluded transaction of another account changes nothing.
  EXPECT_EQ(db.account.balance_as_of(a.id, "20240301", 12345).balance_as_of.to_string(), "519.00");
}

}  // namespace
}  // namespace kelvo::db

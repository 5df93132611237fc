/*
 * Runs the accounts service against a test database and checks both what it returns and what it
 * stored. Three plain tests cover the free functions that read creation dates and tidy currency
 * codes; the rest share a fixture whose ledger builder and service work on one database. Those
 * tests seed accounts, call the service, then read balances, rows or the default account back from
 * the database. Refused adjustment records must raise an error and leave the number of
 * transactions as it was.
 */
#include "kelvo/app/view_services/accounts_view_service.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

using std::chrono::year;

class AccountsViewServiceTest : public test::DatabaseTest {
 protected:
  // Writes the column with plain SQL, so a test can store any text there, including one that is no
  // date at all.
  void set_created_at(std::int64_t account_id, const std::string& created_at) {
    sql().execute("UPDATE accounts SET created_at = ? WHERE id = ?", {created_at, account_id});
  }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }

  // Both members take the base fixture's db. Base classes are constructed before members, so it
  // exists by the time these are built.
  test::LedgerBuilder ledger{db};
  AccountsViewService service{db};
};

TEST(AccountCreationDayTest, ReadsDatesAndDateTimes) {
  // The slashes build a calendar date (5 March 2024); they do not divide.
  const std::chrono::year_month_day march_5{year{2024} / 3 / 5};
  struct Case {
    std::string text;
    std::optional<std::chrono::year_month_day> expected;
  };
  // Blanks around the date and anything after the day are ignored. The last case has the right
  // shape but a month of 13, so matching digits and dashes is not enough: the date must exist in
  // the calendar.
  const Case cases[] = {
      {"2024-03-05 10:00:00", march_5},
      {"2024-03-05T10:00:00", march_5},
      {"  2024-03-05  ", march_5},
      {"2024-03-05 10:00:00.123456", march_5},
      {"2024-03-05", march_5},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-13-05 10:00:00", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(account_creation_day(c.text), c.expected) << c.text;
}

TEST(AccountCreatedDayTextTest, KeepsTheFirstTenCharacters) {
  // Text shorter than ten characters comes back whole. The accented letter takes two bytes in
  // UTF-8, so a cut at ten bytes would leave five letters where ten are expected.
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"2024-05-01 10:00:00", "2024-05-01"},
      {"2024-05-01T10:00:00.123456", "2024-05-01"},
      {"2024-05-01", "2024-05-01"},
      {"", ""},
      {"short", "short"},
      // Characters, not bytes: a multi-byte letter is never cut in half.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(account_created_day_text(c.stored), c.shown);
  }
}

TEST(AccountCurrencyCodesTest, TrimsUpperCasesAndSkipsEmptyAndRepeatedCodes) {
  // " usd " and "Usd" become the same code once trimmed and upper-cased, and the first one keeps
  // its place. The result follows the order of first appearance, not the alphabet, which would put
  // EUR before USD.
  const std::vector<db::CurrencyRecord> listed{
      {" usd ", "US Dollar", "americas"}, {"", "Nothing", "americas"},
      {"  ", "Blank", "europe"},          {"EUR", "Euro", "europe"},
      {"Usd", "Repeated", "americas"},    {"mxn", "Peso", "americas"}};
  EXPECT_EQ(account_currency_codes(listed), (std::vector<std::string>{"USD", "EUR", "MXN"}));
  EXPECT_TRUE(account_currency_codes({}).empty());
}

TEST_F(AccountsViewServiceTest, PreviewWithoutAnAccountProjectsTheAdjustment) {
  // With no account to take a currency from, the preview falls back on this setting, trimmed and
  // upper-cased.
  db.setting.set("default_currency", " crc ");
  const BalanceAdjustmentPreview preview =
      service.preview_balance_adjustment(std::nullopt, "2024-03-01", -25.5);
  EXPECT_EQ(preview, (BalanceAdjustmentPreview{.account_id = std::nullopt,
                                               .currency = "CRC",
                                               .balance_as_of = 0.0,
                                               .signed_adjustment = -25.5,
                                               .projected_balance = -25.5,
                                               .warn_before_creation_date = false}));
}

TEST_F(AccountsViewServiceTest, PreviewReadsTheBalanceOnTheDateAndWarnsBeforeCreation) {
  // On 15 March only the expense of the 10th has happened: 100.00 - 30.00 = 70.00, and the
  // adjustment of 10 makes 80.00. The income of the 20th must not count yet.
  const std::int64_t bank = ledger.account("Bank", "100.00", "bank", "EUR");
  ledger.expense(bank, "30.00", "2024-03-10");
  ledger.income(bank, "5.25", "2024-03-20");
  set_created_at(bank, "2024-03-05 10:00:00");

  BalanceAdjustmentPreview preview = service.preview_balance_adjustment(bank, "2024-03-15", 10.0);
  EXPECT_EQ(preview.account_id, bank);
  EXPECT_EQ(preview.currency, "EUR");
  EXPECT_DOUBLE_EQ(preview.balance_as_of, 70.0);
  EXPECT_DOUBLE_EQ(preview.projected_balance, 80.0);
  EXPECT_FALSE(preview.warn_before_creation_date);

  // The warning compares days, not times: the creation day itself gives none although the account
  // was created at 10:00, and the day before does.
  EXPECT_FALSE(
      service.preview_balance_adjustment(bank, "2024-03-05", 1.0).warn_before_creation_date);
  EXPECT_TRUE(
      service.preview_balance_adjustment(bank, "2024-03-04", 1.0).warn_before_creation_date);

  // An unreadable creation date leaves nothing to compare with, so even a date in 2000 gives no
  // warning.
  set_created_at(bank, "not a date");
  EXPECT_FALSE(
      service.preview_balance_adjustment(bank, "2000-01-01", 1.0).warn_before_creation_date);

  EXPECT_THROW(service.preview_balance_adjustment(bank, "15/03/2024", 1.0), ValueError);
  EXPECT_THROW(service.preview_balance_adjustment(9999, "2024-03-15", 1.0), ValueError);
}

TEST_F(AccountsViewServiceTest, PreviewLeavesOutTheAdjustmentBeingEdited) {
  const std::int64_t bank = ledger.account("Bank", "100.00");
  const OperationFeedback recorded = service.record_balance_adjustment(
      {{"account_id", bank}, {"signed_amount", 40}, {"tx_date", "2024-03-10"}});
  const std::int64_t adjustment = recorded.payload.at("transaction_id").get<std::int64_t>();

  EXPECT_DOUBLE_EQ(service.preview_balance_adjustment(bank, "2024-03-31", 0.0).balance_as_of,
                   140.0);
  // The fourth argument names the transaction to leave out. Without it the old 40 would count
  // beside the new 15, giving 155 instead of 115.
  const BalanceAdjustmentPreview editing =
      service.preview_balance_adjustment(bank, "2024-03-31", 15.0, adjustment);
  EXPECT_DOUBLE_EQ(editing.balance_as_of, 100.0);
  EXPECT_DOUBLE_EQ(editing.projected_balance, 115.0);
}

TEST_F(AccountsViewServiceTest, ListsOnlyBankAndCreditAccountsForAdjustments) {
  const std::int64_t bank = ledger.account("A bank", "0", "bank");
  ledger.account("B cash", "0", "cash");
  const std::int64_t card = ledger.account("C card", "0", "credit");
  // General exists before the other accounts yet is expected last, so the list is not in creation
  // order; the expected order is that of the names.
  std::vector<std::int64_t> ids;
  for (const db::AccountRecord& a : service.list_balance_adjustment_accounts())
    ids.push_back(a.id);
  // The connect-time "General" account is a bank account too.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{bank, card, db.account.find_by_name("General")->id}));
  // The page state is not filtered by type: it holds as many accounts as the table, the cash
  // account included.
  EXPECT_EQ(service.load_state().accounts.size(), db.account.list().size());
}

TEST_F(AccountsViewServiceTest, AccountCommandsWriteAndSelect) {
  const OperationFeedback created = service.create(
      {.name = "Savings", .account_type = "bank", .opening_balance = "250.00", .currency = "usd"});
  ASSERT_TRUE(created.selected_id);
  EXPECT_TRUE(created.payload.empty());
  const std::int64_t id = *created.selected_id;
  EXPECT_EQ(db.account.get(id)->balance, core::Money::from_cents(25000));
  EXPECT_EQ(db.account.get(id)->is_default, 0);

  const OperationFeedback main =
      service.create({.name = "Main", .account_type = "cash", .set_as_default = true});
  EXPECT_EQ(db.account.get_default()->id, *main.selected_id);

  EXPECT_EQ(service.update(id, {.name = "Rainy day", .account_type = "bank", .currency = "EUR"}),
            (OperationFeedback{.selected_id = id}));
  EXPECT_EQ(db.account.get(id)->name, "Rainy day");

  // Main was created as the default, so the default moves to this account before Main is removed
  // below.
  EXPECT_EQ(service.set_default(id), (OperationFeedback{.selected_id = id}));
  EXPECT_EQ(db.account.get_default()->id, id);

  EXPECT_EQ(service.remove(*main.selected_id), OperationFeedback{});
  EXPECT_FALSE(db.account.get(*main.selected_id));
}

TEST_F(AccountsViewServiceTest, RecordsAndRewritesBalanceAdjustments) {
  const std::int64_t bank = ledger.account("Bank", "100.00");
  // The account id and the amount arrive as text here and as numbers in the update below; both
  // forms are accepted. 100.00 - 12.50 leaves 8750 cents.
  const OperationFeedback recorded =
      service.record_balance_adjustment({{"account_id", std::to_string(bank)},
                                         {"signed_amount", "-12.5"},
                                         {"tx_date", "2024-03-10"},
                                         {"note", "count"}});
  EXPECT_EQ(recorded.selected_id, bank);
  const std::int64_t tx_id = recorded.payload.at("transaction_id").get<std::int64_t>();
  const db::TransactionRecord row = *db.transaction.get(tx_id);
  EXPECT_EQ(row.account_id, bank);
  EXPECT_EQ(row.date, "2024-03-10");
  EXPECT_EQ(row.note, "count");
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(8750));

  // The new amount replaces the old one instead of adding to it: 100.00 + 20.00 = 120.00, not
  // 107.50. The transaction keeps its id.
  const OperationFeedback rewritten = service.update_balance_adjustment(
      tx_id, {{"account_id", bank}, {"signed_amount", 20}, {"tx_date", "2024-03-11"}});
  EXPECT_EQ(rewritten.selected_id, bank);
  EXPECT_EQ(rewritten.payload, (Json{{"transaction_id", tx_id}}));
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(12000));
  EXPECT_EQ(db.transaction.get(tx_id)->date, "2024-03-11");
  ledger.expect_balances_match_ledger();
}

TEST_F(AccountsViewServiceTest, RefusesIncompleteAdjustmentRecordsBeforeWriting) {
  const std::int64_t bank = ledger.account("Bank", "100.00");
  // Counted after the account is set up, so a later difference could come only from the refused
  // calls.
  const std::int64_t before = transactions();
  EXPECT_THROW(service.record_balance_adjustment({{"account_id", bank}, {"tx_date", "2024-03-10"}}),
               KeyError);
  EXPECT_THROW(service.record_balance_adjustment({{"signed_amount", 1}, {"tx_date", "2024-03-10"}}),
               KeyError);
  // A missing key raises KeyError, while a key whose value cannot be read raises ValueError. The
  // account id here is the text "bank", not the variable of that name.
  EXPECT_THROW(service.record_balance_adjustment(
                   {{"account_id", "bank"}, {"signed_amount", 1}, {"tx_date", "2024-03-10"}}),
               ValueError);
  EXPECT_THROW(service.record_balance_adjustment(
                   {{"account_id", bank}, {"signed_amount", "lots"}, {"tx_date", "2024-03-10"}}),
               ValueError);
  EXPECT_EQ(transactions(), before);
}

}  // namespace
}  // namespace kelvo::app::view_services

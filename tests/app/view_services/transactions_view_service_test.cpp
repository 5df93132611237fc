/*
 * Runs TransactionsViewService against the fixture's database and checks both the feedback each
 * call returns and what the call left in storage. Writes enter as a form or a small payload; the
 * tests then read rows, tags and balances back through db or plain SQL, and often have the ledger
 * builder check that account balances still agree with the rows. The later tests cover reading: a
 * filter gives a limited list of rows, while its totals come from every matching row, kept apart
 * by currency. Those totals are finally turned into text for a given language and pair of
 * separators.
 */
#include "kelvo/app/view_services/transactions_view_service.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

using core::Money;
using db::Statement;

// Member order matters: bank calls ledger in its own initializer, so ledger has to be declared
// first. Every test starts with one account holding 1000.00, which is why balances below are
// worked out from 100000 cents.
class TransactionsViewServiceTest : public test::DatabaseTest {
 protected:
  // Sets neither tags, note, stored_amount nor payment_method, so a test that passes this form
  // unchanged exercises their defaults. Without a second argument the amount is 100.00.
  static TransactionForm form(std::int64_t account_id, std::int64_t cents = 10000) {
    return TransactionForm{.account_id = account_id,
                           .tx_type = "expense",
                           .amount = Money::from_cents(cents),
                           .description = "Lunch",
                           .category = "Dining",
                           .tx_date = "2024-03-10"};
  }
  // Counts every row, including those of transfers and balance adjustments.
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }
  // Keeps the order storage lists the tags in, and callers compare whole vectors, so a change in
  // that order fails them too.
  std::vector<std::int64_t> tag_ids(std::int64_t tx_id) {
    std::vector<std::int64_t> ids;
    for (const db::TagRecord& t : db.tag.list_for_transaction(tx_id))
      ids.push_back(t.id);
    return ids;
  }
  std::int64_t tag(const std::string& name) { return db.tag.create({.name = name}).id; }

  test::LedgerBuilder ledger{db};
  std::int64_t bank = ledger.account("Bank", "1000.00");
  TransactionsViewService service{db};
};

// Covers three defaults of a create: stored_amount takes the place of amount when set, an empty
// payment method becomes cash, and a note left out is stored as no value.
TEST_F(TransactionsViewServiceTest, CreateStoresTheStoredAmountAndCashByDefault) {
  TransactionForm f = form(bank, 10000);
  // The two amounts differ on purpose, so the stored row and the balance show which one was used.
  f.stored_amount = Money::from_cents(9000);
  f.payment_method = "";
  const OperationFeedback feedback = service.create(f);
  ASSERT_TRUE(feedback.selected_id);
  ASSERT_TRUE(feedback.payload.contains("highlighted_message"));
  const db::TransactionRecord row = *db.transaction.get(*feedback.selected_id);
  EXPECT_EQ(row.amount, core::Money::from_cents(9000));
  EXPECT_EQ(row.payment_method, "cash");
  EXPECT_EQ(row.description, "Lunch");
  EXPECT_FALSE(row.note);
  EXPECT_TRUE(tag_ids(row.id).empty());
  // 1000.00 less the stored 90.00 leaves 910.00; using the form's amount would leave 900.00.
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(91000));
  ledger.expect_balances_match_ledger();
}

TEST_F(TransactionsViewServiceTest, HighlightsTheMessageTheNewRowCarries) {
  const OperationFeedback feedback = service.create(form(bank, 1200));
  // With a limit of 1 the list gives the newest row, and the id check below confirms it is the one
  // just created.
  const db::TransactionListRecord row = db.transaction.list({.limit = 1}).at(0);
  ASSERT_EQ(row.id, *feedback.selected_id);
  // The key is present even when there is no message, in which case its value is null; at() would
  // throw if it were left out.
  const Json& message = feedback.payload.at("highlighted_message");
  // The first expense of a fresh file carries a message; it is shown by its text.
  if (!message.is_null()) {
    EXPECT_TRUE(message.contains("message"));
    EXPECT_TRUE(message.contains("message_type"));
  }
  // The highlighted message is the only entry a create puts in the payload.
  EXPECT_EQ(feedback.payload.size(), 1U);
}

// Sends the same form twice: two tags pass at first, then exceed a limit lowered to one. The
// second create must leave no trace of itself.
TEST_F(TransactionsViewServiceTest, CreateWritesTagsAndRollsBackWhenTheyAreRefused) {
  const std::int64_t a = tag("a");
  const std::int64_t b = tag("b");
  TransactionForm f = form(bank);
  f.tags = {a, b};
  const OperationFeedback feedback = service.create(f);
  EXPECT_EQ(tag_ids(*feedback.selected_id), (std::vector<std::int64_t>{a, b}));

  // Over the tag limit: the row, its balance and its tags go together.
  db.setting.set("max_tags_per_transaction", "1");
  // Taken after the first create, so the refused call is compared with a file that already holds
  // one row and its balance change.
  const std::int64_t before = transactions();
  const core::Money balance = db.account.get(bank)->balance;
  EXPECT_THROW(service.create(f), ValueError);
  EXPECT_EQ(transactions(), before);
  EXPECT_EQ(db.account.get(bank)->balance, balance);
  ledger.expect_balances_match_ledger();
}

TEST_F(TransactionsViewServiceTest, MissingPartsAreRefusedBeforeAnyWrite) {
  // A transfer side without an account is refused as an unreadable id,
  // before storage looks for an account.
  const std::int64_t card = ledger.account("Card", "0", "credit");
  // Matches the exception type and its exact text, so a ValueError raised for some other reason
  // would not pass.
  const auto unreadable_id = testing::ThrowsMessage<ValueError>(
      testing::StrEq("invalid literal for int() with base 10: None"));
  // Each form lacks one side of the transfer, and both entry points must refuse either one with
  // the same message.
  for (const TransferForm& t :
       {TransferForm{.to_account_id = card, .amount = Money::from_cents(100)},
        TransferForm{.from_account_id = bank, .amount = Money::from_cents(100)}}) {
    EXPECT_THAT([&] { service.transfer(t); }, unreadable_id);
    EXPECT_THAT([&] { service.record_credit_payment(t); }, unreadable_id);
  }
  // The payload names the account but gives no signed_amount, and the absent key is reported as a
  // KeyError, not as the ValueError used above.
  EXPECT_THROW(service.update_balance_adjustment(1, {{"account_id", bank}}), KeyError);
  // Zero also shows that the opening 1000.00 of the bank account is not itself a row in
  // transactions.
  EXPECT_EQ(transactions(), 0);
}

TEST_F(TransactionsViewServiceTest, DuplicateMakesANewRowAndLeavesTheSource) {
  const std::int64_t source = *service.create(form(bank, 4000)).selected_id;
  const db::TransactionRecord before = *db.transaction.get(source);
  // duplicate receives only a form and no source id, so the copy is built from the form's values
  // and nothing links it to the first row.
  const OperationFeedback copy = service.duplicate(form(bank, 4000));
  ASSERT_TRUE(copy.selected_id);
  EXPECT_NE(*copy.selected_id, source);
  EXPECT_TRUE(copy.payload.contains("highlighted_message"));
  // Compares the whole record, so a change to any field of the source would show.
  EXPECT_EQ(*db.transaction.get(source), before);
  EXPECT_EQ(db.transaction.get(*copy.selected_id)->amount, before.amount);
  // Both rows count against the account: 1000.00 less twice 40.00 is 920.00.
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(92000));
}

TEST_F(TransactionsViewServiceTest, UpdateRewritesFieldsAndReplacesTags) {
  const std::int64_t a = tag("a");
  const std::int64_t b = tag("b");
  TransactionForm f = form(bank, 4000);
  f.tags = {a};
  const std::int64_t id = *service.create(f).selected_id;

  // Turns a 40.00 expense into a 55.00 income, so the old effect has to be undone before the new
  // one applies: the balance goes from 960.00 to 1055.00, not to 1015.00.
  TransactionForm changed = form(bank, 5500);
  changed.tx_type = "income";
  changed.note = "refund";
  changed.tags = {b};
  // The whole feedback is compared, so an update selects its row but, unlike a create, carries no
  // highlighted message.
  EXPECT_EQ(service.update(id, changed), (OperationFeedback{.selected_id = id}));
  const db::TransactionRecord row = *db.transaction.get(id);
  EXPECT_EQ(row.type, "income");
  EXPECT_EQ(row.amount, core::Money::from_cents(5500));
  EXPECT_EQ(row.note, "refund");
  // Tag a is gone: the form's tags replace the stored set and are not merged into it.
  EXPECT_EQ(tag_ids(id), (std::vector<std::int64_t>{b}));

  // Without `tags` the set is emptied.
  service.update(id, form(bank, 5500));
  // This second update also makes the row an expense again, so the ledger check that follows
  // covers the change in both directions.
  EXPECT_TRUE(tag_ids(id).empty());
  ledger.expect_balances_match_ledger();
}

// Each quick edit takes an id and one new value. The date edit is checked field by field against a
// snapshot, the account edit through the balances.
TEST_F(TransactionsViewServiceTest, QuickEditsChangeOneField) {
  const std::int64_t other = ledger.account("Other", "0");
  const std::int64_t a = tag("a");
  TransactionForm f = form(bank, 4000);
  f.tags = {a};
  const std::int64_t id = *service.create(f).selected_id;
  const db::TransactionRecord before = *db.transaction.get(id);

  EXPECT_EQ(service.update_date(id, "2024-04-01"), (OperationFeedback{.selected_id = id}));
  db::TransactionRecord after = *db.transaction.get(id);
  EXPECT_EQ(after.date, "2024-04-01");
  EXPECT_EQ(after.account_id, before.account_id);
  EXPECT_EQ(after.amount, before.amount);
  EXPECT_EQ(after.category, before.category);
  EXPECT_EQ(after.description, before.description);
  // A quick edit leaves the tags alone, whereas a full update with a form that has no tags would
  // empty them.
  EXPECT_EQ(tag_ids(id), (std::vector<std::int64_t>{a}));

  // Moving the row must give 40.00 back to bank and take it from the other account; the balance
  // check below would catch a move that changed only the id.
  EXPECT_EQ(service.update_account(id, other), (OperationFeedback{.selected_id = id}));
  EXPECT_EQ(db.transaction.get(id)->account_id, other);
  EXPECT_EQ(service.update_category(id, "Travel"), (OperationFeedback{.selected_id = id}));
  EXPECT_EQ(db.transaction.get(id)->category, "Travel");
  ledger.expect_balances_match_ledger();

  // The row no longer exists, so the feedback is the default one with no selected id.
  EXPECT_EQ(service.remove(id), OperationFeedback{});
  EXPECT_FALSE(db.transaction.get(id));
}

TEST_F(TransactionsViewServiceTest, TransfersAndCardPaymentsSelectNothing) {
  const std::int64_t savings = ledger.account("Savings", "0");
  const std::int64_t card = ledger.account("Card", "0", "credit");
  const TransferForm transfer{
      .from_account_id = bank, .to_account_id = savings, .amount = Money::from_cents(15000)};
  // Feedback equal to the default means no row is selected and the payload is empty.
  EXPECT_EQ(service.transfer(transfer), OperationFeedback{});
  EXPECT_EQ(db.account.get(savings)->balance, core::Money::from_cents(15000));

  // Copies the transfer to keep bank as the source, then changes the destination, amount and
  // description.
  TransferForm payment = transfer;
  payment.to_account_id = card;
  payment.amount = Money::from_cents(5000);
  payment.description = "Card bill";
  EXPECT_EQ(service.record_credit_payment(payment), OperationFeedback{});
  // 1000.00 less the 150.00 transfer and the 50.00 card payment leaves 800.00.
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(80000));
  ledger.expect_balances_match_ledger();
}

// The rows a transfer or a card payment writes are worded in the book's
// language, the conversion's rate in its decimal separator.
TEST_F(TransactionsViewServiceTest, TransferRowsAreWordedInTheBooksLanguageAndSeparators) {
  const std::int64_t pesos = ledger.account("Pesos", "100000", "bank", "CLP");
  const std::int64_t dollars = ledger.account("Dolares", "0", "bank", "USD");
  const std::int64_t card = ledger.account("Visa", "0", "credit", "USD");
  struct Case {
    const char* language;
    const char* thousands;
    const char* decimal;
    const char* to;
    const char* from;
    const char* note;
    const char* paid;
  };
  // The rate 0.00105 is written with six decimals in the note, hence the trailing zero in
  // 0.001050, and only its decimal separator changes with the case.
  const Case cases[] = {
      {"es", ".", ",", "Transferencia a Dolares", "Transferencia desde Pesos",
       "TC CLP->USD @ 0,001050", "Pago de tarjeta de crédito a Visa"},
      {"en", ",", ".", "Transfer to Dolares", "Transfer from Pesos", "FX CLP->USD @ 0.001050",
       "Credit card payment to Visa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The service is not rebuilt between cases, so the language and separators have to be picked
    // up from the settings at the time of each write.
    db.setting.set("language", c.language);
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    // 20,000.00 pesos at 0.00105 become 21.00 dollars. The two currencies differ, which is what
    // puts a conversion note on the rows.
    service.transfer({.from_account_id = pesos,
                      .to_account_id = dollars,
                      .amount = Money::from_cents(2000000),
                      .exchange_rate = 0.00105,
                      .tx_date = "2024-03-10"});
    // Descending ids return the two rows in reverse order of writing: the incoming side, worded
    // with the source account, comes first and the outgoing side second. Both carry the same note.
    Statement rows(sql(),
                   "SELECT description, note FROM transactions WHERE is_transfer = 1 ORDER BY id "
                   "DESC LIMIT 2");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.text(0), c.from);
    EXPECT_EQ(rows.text(1), c.note);
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.text(0), c.to);
    EXPECT_EQ(rows.text(1), c.note);
    // The form has no description, so the service words the row itself and names the card.
    service.record_credit_payment(
        {.from_account_id = dollars, .to_account_id = card, .amount = Money::from_cents(500)});
    Statement paid(sql(), "SELECT description FROM transactions ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(paid.step());
    EXPECT_EQ(paid.text(0), c.paid);
  }
}

// An edited adjustment replaces the earlier one: +10 had brought the account to 1010.00, and -5
// must give 995.00. Applying it on top would give 1005.00.
TEST_F(TransactionsViewServiceTest, UpdateBalanceAdjustmentSelectsTheTransaction) {
  const db::CreatedTransaction adj =
      db.transaction.record_balance_adjustment({.account_id = bank, .signed_amount = 10});
  EXPECT_EQ(service.update_balance_adjustment(
                adj.id, {{"account_id", bank}, {"signed_amount", -5}, {"tx_date", "2024-03-01"}}),
            (OperationFeedback{.selected_id = adj.id}));
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(99500));
}

TEST_F(TransactionsViewServiceTest, LoadStateGathersTheListAndItsTotals) {
  // The spaces, the capitals and the non-ASCII letter check that names in the savings set are
  // trimmed and lowercased beyond ASCII. The last argument marks the category as a savings one.
  const std::int64_t goal_cat = ledger.category(" Viaje SOÑADO ", "expense", std::nullopt, true);
  ASSERT_NE(goal_cat, 0);
  const std::int64_t t = tag("trip");
  ledger.income(bank, "500", "2024-03-01");
  ledger.expense(bank, "120.50", "2024-03-02");
  const std::int64_t saved =
      ledger.expense(bank, "80", "2024-03-03", db.category.get(goal_cat)->name);
  db.tag.set_for_transaction(saved, {t});
  // Falls after the until_date used below, so it must be missing from both the list and the
  // totals.
  ledger.expense(bank, "999", "2024-05-01");

  const TransactionsViewState state =
      service.load_state({.since_date = "2024-03-01", .until_date = "2024-03-31"});
  EXPECT_EQ(state.transactions.size(), 3U);
  ASSERT_TRUE(state.totals);
  ASSERT_EQ(state.totals->by_currency.size(), 1U);
  // The 80 spent in the savings category is reported as savings alone. It is neither part of
  // expense nor taken from net, which is 500 - 120.50 = 379.50.
  EXPECT_EQ(state.totals->by_currency[0].totals,
            (core::FinancialSummary{.income = core::money_to_decimal("500"),
                                    .expense = core::money_to_decimal("120.5"),
                                    .savings = core::money_to_decimal("80"),
                                    .net = core::money_to_decimal("379.5")}));
  // Each listed row has an entry, even the two without tags, so a lookup by id works for all
  // three.
  EXPECT_EQ(state.tags_by_transaction.size(), 3U);
  ASSERT_EQ(state.tags_by_transaction.at(saved).size(), 1U);
  EXPECT_EQ(state.tags_by_transaction.at(saved)[0].id, t);
  EXPECT_TRUE(state.savings_categories.contains("viaje soñado"));
  EXPECT_EQ(state.options.accounts, db.account.list());
  EXPECT_EQ(state.options.categories, db.category.list());
  EXPECT_EQ(state.options.tags, db.tag.list());

  const TransactionsViewState empty = service.load_state({.since_date = "2030-01-01"});
  EXPECT_TRUE(empty.transactions.empty());
  // The totals are present with default values; a missing optional would not compare equal. No
  // match is thus distinct from not counted.
  EXPECT_EQ(empty.totals, TransactionsTotals{});
  EXPECT_TRUE(empty.tags_by_transaction.empty());

  EXPECT_EQ(service.load_state({.limit = 2}).transactions.size(), 2U);
  EXPECT_EQ(service.load_state({.tag_id = t}).transactions.size(), 1U);
}

// The totals are the filter's, whatever the list shows: with a limit below
// the filter's rows, each filter's totals per currency and its count equal
// SQL's own sums over every matching row, and one more row saved only adds.
TEST_F(TransactionsViewServiceTest, TotalsCountEveryRowOfTheFilterNotOnlyTheListed) {
  // The currency is lowercase with a trailing space, and its totals must still appear under MXN.
  const std::int64_t pesos = ledger.account("Pesos", "0", "bank", "mxn ");
  const std::int64_t euros = ledger.account("Euros", "0", "cash", "EUR");
  const std::int64_t saving = ledger.category("Ahorro", "expense", std::nullopt, true);
  ASSERT_NE(saving, 0);
  const std::int64_t trip = tag("trip");
  // Older rows hold most of the money: a sum of the newest few is far off.
  const std::int64_t accounts[] = {bank, pesos, euros};
  // Spreads the rows evenly over three accounts. Every fourth is income, the remaining multiples
  // of five are savings, and the others alternate by parity between Dining and Rent. Amounts fall
  // from 1000.00 at i = 0 to 130.29 at i = 29, and days wrap after the 28th, so i = 28 is dated
  // 2024-03-01 again.
  for (int i = 0; i < 30; ++i) {
    const std::int64_t account = accounts[i % 3];
    const std::string date = fmt::format("2024-03-{:02d}", 1 + i % 28);
    const std::string amount = fmt::format("{}.{:02d}", 1000 - i * 30, i);
    const std::int64_t id = i % 4 == 0 ? ledger.income(account, amount, date, "Salary")
                            : i % 5 == 0
                                ? ledger.expense(account, amount, date, "Ahorro")
                                : ledger.expense(account, amount, date, i % 2 ? "Dining" : "Rent");
    // These are exactly the rows of the pesos account, so the tag filter gives totals in a single
    // currency.
    if (i % 3 == 1)
      db.tag.set_for_transaction(id, {trip});
  }
  // Rows that count in no total, yet in the count of listed rows.
  db.transaction.transfer_between_accounts({.from_account_id = bank,
                                            .to_account_id = euros,
                                            .amount = "250",
                                            .tx_date = "2024-03-05",
                                            .exchange_rate = 0.9});
  db.transaction.record_balance_adjustment(
      {.account_id = pesos, .signed_amount = "-75.25", .tx_date = "2024-03-06"});
  // A row without an account counts in the default currency; a savings
  // row written without its category's id is one by its text.
  insert_transaction_row(std::nullopt, "expense", 4200, "2024-03-07", "Rent");
  // Differs from the category name in case and spacing, and must still count as savings, not as an
  // expense.
  insert_transaction_row(euros, "expense", 3333, "2024-03-12", " AHORRO ");

  struct Case {
    const char* name;
    TransactionsFilter filter;
    std::string where;
  };
  // Each filter is paired with a WHERE clause written by hand, so the expected figures do not
  // depend on the service's own query building.
  const Case cases[] = {
      {"everything", {}, "1 = 1"},
      {"dates",
       {.since_date = "2024-03-05", .until_date = "2024-03-20"},
       "t.date BETWEEN '2024-03-05' AND '2024-03-20'"},
      {"account", {.account_id = pesos}, fmt::format("t.account_id = {}", pesos)},
      {"category", {.category = "Dining"}, "t.category = 'Dining'"},
      {"account, category and date",
       {.since_date = "2024-03-10", .account_id = euros, .category = "Rent"},
       fmt::format("t.date >= '2024-03-10' AND t.account_id = {} AND t.category = 'Rent'", euros)},
      {"tag",
       {.tag_id = trip},
       fmt::format("t.id IN (SELECT transaction_id FROM transaction_tags WHERE tag_id = {})",
                   trip)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransactionsFilter filter = c.filter;
    // Set after copying the case, so each filter matches more rows than it may list or the totals
    // at least cannot rely on the list being complete.
    filter.limit = 3;
    const TransactionsViewState state = service.load_state(filter);
    EXPECT_LE(state.transactions.size(), 3U);
    ASSERT_TRUE(state.totals);
    // matched includes transfers and balance adjustments, although neither adds to the sums below.
    EXPECT_EQ(state.totals->matched, count("SELECT COUNT(*) FROM transactions t WHERE " + c.where));
    // The rows alone, with the same list and no totals.
    const TransactionsViewState rows = service.load_rows(filter);
    EXPECT_EQ(rows.transactions, state.transactions);
    // Unset totals tell a caller that only the rows were loaded; they have to come from
    // load_totals, which must agree with load_state.
    EXPECT_FALSE(rows.totals);
    EXPECT_EQ(service.load_totals(filter), *state.totals);
    // SQL's own sums per currency over every matching row that counts.
    std::vector<std::string> expected;
    // The left join keeps rows without an account, and their missing currency falls back to USD.
    // The savings sum needs no check on type because only expense rows carry that category here.
    // Ordering by the code matters, since the result is compared with the service's list position
    // by position.
    Statement sums = sql().prepare(
        std::string("SELECT COALESCE(NULLIF(upper(trim(a.currency)), ''), 'USD'), "
                    "SUM(CASE WHEN t.type = 'income' THEN t.amount_cents ELSE 0 END), "
                    "SUM(CASE WHEN t.type = 'expense' AND lower(trim(COALESCE(t.category, ''))) "
                    "<> 'ahorro' THEN t.amount_cents ELSE 0 END), "
                    "SUM(CASE WHEN lower(trim(t.category)) = 'ahorro' THEN t.amount_cents ELSE 0 "
                    "END) "
                    "FROM transactions t LEFT JOIN accounts a ON a.id = t.account_id "
                    "WHERE t.is_transfer = 0 AND t.payment_method <> 'balance_adjustment' AND ") +
        c.where + " GROUP BY 1 ORDER BY 1");
    while (sums.step()) {
      expected.push_back(
          fmt::format("{} {} {} {}", sums.text(0), sums.int64(1), sums.int64(2), sums.int64(3)));
    }
    std::vector<std::string> got;
    for (const TransactionsCurrencySummary& part : state.totals->by_currency) {
      got.push_back(fmt::format("{} {} {} {}", part.currency, part.totals.income.cents(),
                                part.totals.expense.cents(), part.totals.savings.cents()));
      // The SQL above does not select net, so it is checked here from the parts; savings stay out
      // of it.
      EXPECT_EQ(part.totals.net, part.totals.income - part.totals.expense);
    }
    EXPECT_EQ(got, expected);
  }

  // One more expense (dated before every listed row) adds its amount.
  const auto usd_expense = [&] {
    for (const TransactionsCurrencySummary& part : service.load_totals({.limit = 3}).by_currency) {
      if (part.currency == "USD")
        return part.totals.expense;
    }
    return core::Money();
  };
  const core::Money before = usd_expense();
  ledger.expense(bank, "12.34", "2024-01-02", "Dining");
  EXPECT_EQ(usd_expense(), before + core::money_to_decimal("12.34"));
}

// The list says when it shows only the newest rows of the filter.
TEST_F(TransactionsViewServiceTest, TheListSaysWhenItShowsOnlyTheNewestRows) {
  for (int i = 0; i < 5; ++i)
    ledger.expense(bank, "1", fmt::format("2024-03-{:02d}", 1 + i));
  // The separators are given as thousands first, then decimal.
  const PresentationContext en = PresentationContext::make("en", {",", "."}, "USD");
  const PresentationContext es = PresentationContext::make("es", {".", ","}, "USD");
  // All five matching rows are listed, so nothing is hidden and the notice is empty.
  EXPECT_EQ(transactions_listed_text(5, service.load_totals({.limit = 5}), en), "");
  const TransactionsViewState state = service.load_state({.limit = 3});
  ASSERT_TRUE(state.totals);
  EXPECT_EQ(state.totals->matched, 5);
  EXPECT_EQ(transactions_listed_text(state.transactions.size(), *state.totals, en),
            "Showing the newest 3 of 5 transactions; the totals count all 5.");
  EXPECT_EQ(transactions_listed_text(state.transactions.size(), *state.totals, es),
            "Se muestran las 3 transacciones más recientes de 5; los totales cuentan las 5.");
  // Changes only the count in a copy, which tests the thousands separator in 4.572 without storing
  // that many rows.
  TransactionsTotals many = *state.totals;
  many.matched = 4572;
  EXPECT_EQ(transactions_listed_text(3, many, es),
            "Se muestran las 3 transacciones más recientes de 4.572; los totales cuentan las "
            "4.572.");
}

// Totals of several currencies are never added: each figure is each
// currency's own, with its code, and the bar says they are not converted;
// totals not yet counted read "…" and say they are being counted.
TEST_F(TransactionsViewServiceTest, TotalsOfSeveralCurrenciesArePerCurrencyAndNeverSummed) {
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  ledger.income(bank, "500", "2024-03-01");
  ledger.expense(bank, "2088.41", "2024-03-02");
  ledger.expense(pesos, "26450", "2024-03-03");
  // A transfer counts in no total, so its currency adds nothing.
  db.transaction.transfer_between_accounts({.from_account_id = bank,
                                            .to_account_id = pesos,
                                            .amount = "10",
                                            .tx_date = "2024-03-04",
                                            .exchange_rate = 17.0});
  const PresentationContext en = PresentationContext::make("en", {",", "."}, "USD");
  const PresentationContext es = PresentationContext::make("es", {".", ","}, "USD");

  // The dollar account alone: the book's currency, shown as always.
  TransactionsTotalsText text =
      transactions_totals_text(service.load_totals({.account_id = bank}), en);
  // The code is left out because the only currency present is the context's own, USD.
  EXPECT_EQ(text.expense, "Expense: 2,088.41");
  EXPECT_EQ(text.mixed_note, "");
  // The peso account alone: one currency other than the book's, with its code.
  TransactionsTotals totals = service.load_totals({.account_id = pesos});
  ASSERT_EQ(totals.by_currency.size(), 1U);
  EXPECT_EQ(totals.by_currency[0].currency, "MXN");
  text = transactions_totals_text(totals, en);
  EXPECT_EQ(text.expense, "Expense: MXN 26,450.00");
  EXPECT_EQ(text.mixed_note, "");
  // The sign comes from net, here 0 less 26,450.00.
  EXPECT_EQ(text.net_sign, CurrencyTotalSign::negative);

  totals = service.load_totals({.since_date = "2024-03-01"});
  ASSERT_EQ(totals.by_currency.size(), 2U);
  // In code order, each equal to SQL's sum of its rows.
  EXPECT_EQ(totals.by_currency[0].currency, "MXN");
  EXPECT_EQ(totals.by_currency[0].totals.expense, core::money_to_decimal("26450"));
  EXPECT_EQ(totals.by_currency[1].currency, "USD");
  EXPECT_EQ(totals.by_currency[1].totals.expense, core::money_to_decimal("2088.41"));
  EXPECT_EQ(totals.by_currency[1].totals.income, core::money_to_decimal("500"));

  text = transactions_totals_text(totals, en);
  EXPECT_EQ(text.income, "Income: MXN 0.00 \u00B7 USD 500.00");
  EXPECT_EQ(text.expense, "Expense: MXN 26,450.00 \u00B7 USD 2,088.41");
  // Each net is worked out within its currency: 500.00 - 2,088.41 gives -1,588.41 for the dollars.
  // The minus sign goes after the code.
  EXPECT_EQ(text.net, "Net: MXN -26,450.00 \u00B7 USD -1,588.41");
  EXPECT_EQ(text.savings, "Savings: MXN 0.00 \u00B7 USD 0.00");
  EXPECT_EQ(text.mixed_note, "mixed currencies, not converted");
  // The counting text is only for totals not yet known, so it is empty here.
  EXPECT_EQ(text.counting, "");
  // The sum of the two (28,538.41) is nowhere.
  for (const std::string* shown : {&text.income, &text.expense, &text.net, &text.savings})
    EXPECT_EQ(shown->find("28,538.41"), std::string::npos) << *shown;
  // Formats the same totals again: the language and separators come from the context, not from the
  // loaded data.
  text = transactions_totals_text(totals, es);
  EXPECT_EQ(text.expense, "Gasto: MXN 26.450,00 \u00B7 USD 2.088,41");
  EXPECT_EQ(text.mixed_note, "monedas mezcladas, sin convertir");

  // Not yet counted.
  text = transactions_totals_text(std::nullopt, en);
  EXPECT_EQ(text.expense, "Expense: \u2026");
  EXPECT_EQ(text.counting, "Counting the totals of every matching transaction\u2026");
  EXPECT_EQ(transactions_totals_text(std::nullopt, es).counting,
            "Contando los totales de todas las transacciones que coinciden\u2026");
}

}  // namespace
}  // namespace kelvo::app::view_services

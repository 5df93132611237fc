/*
 * Checks what storing an income or an expense does to the ledger and what is answered. A test
 * creates accounts, runs a validated record, usually paired with the rules' reading of its
 * description, and compares the reply, the returned data and the balances. The reading can turn an
 * expense into a card payment, place it on another account or stop it. A stopped record comes back
 * with action "none" and leaves no transaction, while a missing amount or a ledger without
 * accounts raises ValueError.
 */
#include "kelvo/ai/executor_recording.hpp"

#include <gtest/gtest.h>

#include "ai/executor_fixture.hpp"
#include "kelvo/ai/executor.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "support/expect_error.hpp"

namespace kelvo::ai {
namespace {

// A recording's reply with the line of the day it was stored on (today).
std::string dated(const std::string& reply, const std::string& label = "Date") {
  return reply + "\n" + label + ": " + core::local_today_text();
}

// Runs records against an English ledger. The executor is a member, so it is built before SetUp
// seeds the language and before the test creates its accounts; it has to look both up when it
// executes.
class RecordingTest : public test::ExecutorTest {
 protected:
  void SetUp() override { seed("en"); }

  // The record with the reading of its description, as the pipeline pairs
  // them.
  ActionResult run(const Json& record) {
    const auto description = record.find("description");
    // A record whose description is null has no sentence to read, so it goes to the overload that
    // takes the record alone.
    if (description == record.end() || !description->is_string())
      return executor.execute(record);
    return executor.execute(record, reading_of(description->get<std::string>()));
  }

  Executor executor{db};
};

TEST_F(RecordingTest, CardPaymentsPurchasesAndNeither) {
  // Naming a card, paying it off and buying with it are three separate findings. In this table a
  // payment and a purchase do not occur together, and both imply that a card was named.
  struct Case {
    const char* text;
    bool reference;
    bool payment;
    bool purchase;
  };
  // The ledger has no accounts in this test, so "visa" counts as a card through the wording, not
  // through an account of that name.
  const Case cases[] = {
      {"spent 500 a la tarjeta visa", true, true, false},
      {"abone 200 a la tarjeta desde banco", true, true, false},
      {"payment to my card 100", true, true, false},
      {"spent 30 en comida con la visa", true, false, true},
      {"bought shoes with my credit card", true, false, true},
      // Neither: the verb became "spent" and no usage phrase is left.
      {"spent the card 300", true, false, false},
      {"pagué 200 de la luz", false, false, false},
      {"spent 30 on food", false, false, false},
      {"", false, false, false},
      // The usage phrase allows at most 30 characters before the card word.
      {"paid with xxxxxxxxxxxxxxxxxxxxxxxxxxxx card", true, false, true},
      {"paid with xxxxxxxxxxxxxxxxxxxxxxxxxxxxx card", true, false, false},
  };
  for (const Case& c : cases) {
    const SentenceReading reading = reading_of(c.text);
    EXPECT_EQ(reading.card_named, c.reference) << c.text;
    EXPECT_EQ(reading.kind == SentenceKind::CardPayment, c.payment) << c.text;
    EXPECT_EQ(reading.card_used, c.purchase) << c.text;
  }
}

TEST_F(RecordingTest, IncomeOnTheDefaultAccount) {
  // The record names no account, so the income has to land on the default one.
  const std::int64_t main = account("Main", "bank", true);
  const ActionResult result = run(recording("add_income", "received 500 salary", 500, "salary"));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "add_income");
  EXPECT_EQ(
      result.message,
      dated(
          "Income recorded: 500.00 USD (converted: 500.00) - received 500 salary (account: Main)"));
  EXPECT_EQ(balance(main), "500.00");
  const Json& tx = result.data.at("transaction");
  EXPECT_EQ(tx.at("type"), "income");
  // The record says "salary"; what is stored is the ledger's own category name that it resolves
  // to.
  EXPECT_EQ(tx.at("category"), "Salary and Compensation");
  EXPECT_EQ(tx.at("description"), "received 500 salary");
  EXPECT_EQ(tx.at("payment_method"), "cash");
  // Checked for presence alone, so the wording of these two entries may change without touching
  // this test.
  EXPECT_TRUE(tx.contains("kelvo_achievement"));
  EXPECT_TRUE(tx.contains("kelvo_insight"));
  EXPECT_EQ(result.data.at("account").at("name"), "Main");
}

TEST_F(RecordingTest, IncomeWithoutDescriptionOrCategory) {
  account("Main", "bank", true);
  // "zz" resolves to no category, which stores null rather than failing. The null description also
  // drops the " - ..." part from the reply.
  const ActionResult result = run(recording("add_income", nullptr, 12.5, "zz"));
  EXPECT_EQ(result.message, dated("Income recorded: 12.50 USD (converted: 12.50) (account: Main)"));
  EXPECT_TRUE(result.data.at("transaction").at("category").is_null());
}

TEST_F(RecordingTest, ConvertedAmountIsStoredAndRepliesUseTheRecordCurrency) {
  const std::int64_t main = account("Main", "bank", true);
  // 1000 EUR at 1.1 gives 1100 in the ledger's currency. The record is built directly because the
  // recording helper sets the rate to 1.0.
  const Json record = validated({{"action", "add_expense"},
                                 {"amount", 1000},
                                 {"description", "spent 1000 eur on rent"},
                                 {"category", "rent"},
                                 {"base_currency", "eur"},
                                 {"exchange_rate", 1.1},
                                 {"converted_amount", 1100}});
  const ActionResult result = run(record);
  EXPECT_EQ(result.message,
            dated("Expense recorded: 1,000.00 EUR (converted: 1,100.00) - spent 1000 eur on rent "
                  "(account: Main)"));
  // The balance moves by the converted 1100, and the stored amount below is 1100 too; the original
  // 1000 appears in the reply with its upper-cased currency code.
  EXPECT_EQ(balance(main), "-1100.00");
  const Json& tx = result.data.at("transaction");
  EXPECT_EQ(tx.at("category"), "Rent or Mortgage");
  EXPECT_DOUBLE_EQ(tx.at("amount").get<double>(), 1100.0);
  EXPECT_DOUBLE_EQ(tx.at("converted_amount").get<double>(), 1100.0);
  EXPECT_DOUBLE_EQ(tx.at("exchange_rate").get<double>(), 1.1);
}

TEST_F(RecordingTest, RepliesFollowTheInterfaceLanguage) {
  // The executor already exists at this point, so the Spanish reply shows that the language is
  // read on execution and not kept from construction.
  db.setting.set("language", "es");
  account("Main", "bank", true);
  const ActionResult result = run(expense("spent 30 on food", 30, "food"));
  EXPECT_EQ(
      result.message,
      dated("Gasto registrado: 30.00 USD (convertido: 30.00) - spent 30 on food (cuenta: Main)",
            "Fecha"));
}

TEST_F(RecordingTest, CardPaymentFromTheDefaultBank) {
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t visa = account("Visa", "credit");
  // The record is a plain expense; the reading is what makes it a card payment. It becomes a pair
  // of rows, a debit of 500 on the bank account and a credit of 500 on the card, while the action
  // reported stays "add_expense".
  const ActionResult result = run(expense("spent 500 a la tarjeta visa", 500));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "add_expense");
  EXPECT_EQ(result.message, dated("Card payment recorded: 500.00 USD to Visa from Main"));
  EXPECT_EQ(balance(main), "-500.00");
  EXPECT_EQ(balance(visa), "500.00");
  EXPECT_EQ(result.data.at("debit_transaction").at("account_id"), main);
  EXPECT_EQ(result.data.at("credit_transaction").at("account_id"), visa);
  // The transfer mark matters beyond this test: report totals leave transfers out, so paying a
  // card does not count as spending a second time.
  EXPECT_EQ(result.data.at("debit_transaction").at("is_transfer"), 1);
  EXPECT_EQ(result.data.at("from_account").at("name"), "Main");
  EXPECT_EQ(result.data.at("to_account").at("name"), "Visa");
}

TEST_F(RecordingTest, CardPaymentWithAPaymentVerbAndAnUnnamedCard) {
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t card = account("Gold", "credit");
  // The sentence does not say "Gold". With a single credit account in the ledger, "la tarjeta" can
  // be settled without asking.
  const ActionResult result = run(expense("abone 200 a la tarjeta desde banco", 200));
  EXPECT_EQ(result.message, dated("Card payment recorded: 200.00 USD to Gold from Main"));
  EXPECT_EQ(balance(main), "-200.00");
  EXPECT_EQ(balance(card), "200.00");
}

TEST_F(RecordingTest, CardPaymentAsksWhenTargetOrSourceIsUnclear) {
  account("Main", "bank", true);
  account("Savings", "bank");
  // No credit account exists yet, so the card is the first thing missing. After Visa is added the
  // same sentence gets one step further and stops at the source, since it names both Main and
  // Savings.
  ActionResult result = run(expense("spent 100 to my card from main and savings", 100));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "none");
  EXPECT_EQ(result.message,
            "I need to identify the credit card clearly before I can record that payment.");

  account("Visa", "credit");
  result = run(expense("spent 100 to my card from main and savings", 100));
  EXPECT_EQ(result.action, "none");
  EXPECT_EQ(result.message, "I need to know which bank or cash account was used to pay the card.");
  EXPECT_EQ(transaction_count(), 0);
}

TEST_F(RecordingTest, CardPurchaseGoesOnTheCreditAccount) {
  const std::int64_t main = account("Main", "bank", true);
  const std::int64_t visa = account("Visa", "credit");
  const ActionResult result = run(expense("spent 30 en comida con la visa", 30, "food"));
  EXPECT_EQ(result.message,
            dated("Expense recorded: 30.00 USD (converted: 30.00) - spent 30 en comida con la visa "
                  "(account: Visa)"));
  // A purchase with the card puts the debt on the card itself: Visa goes to -30.00 and the default
  // account does not move, unlike in a card payment.
  EXPECT_EQ(balance(visa), "-30.00");
  EXPECT_EQ(balance(main), "0.00");
  EXPECT_EQ(result.data.at("transaction").at("category"), "Food");
}

TEST_F(RecordingTest, CardPurchaseAsksWhichCard) {
  account("Main", "bank", true);
  account("Gold", "credit");
  account("Platinum", "credit");
  // Two ways of being unclear get two questions. Here no card is named and there are two
  // candidates; in the next sentence both candidates are named.
  ActionResult result = run(expense("spent 30 en comida con la tarjeta", 30, "food"));
  EXPECT_EQ(result.action, "none");
  EXPECT_EQ(result.message, "I need to know which credit card you used for that purchase.");

  result = run(expense("spent 30 con gold o platinum card", 30));
  EXPECT_EQ(result.action, "none");
  EXPECT_EQ(result.message,
            "There is more than one possible card for that expense. Tell me which credit account I "
            "should use.");
  // Counted before the last sentence, which does store a row.
  EXPECT_EQ(transaction_count(), 0);

  // A named card settles it.
  result = run(expense("spent 30 con la tarjeta platinum", 30));
  EXPECT_EQ(result.action, "add_expense");
  EXPECT_EQ(result.data.at("account").at("name"), "Platinum");
}

TEST_F(RecordingTest, CardWordWithoutPaymentOrUsageIsAnOrdinaryExpense) {
  const std::int64_t main = account("Main", "bank", true);
  account("Visa", "credit");
  const ActionResult result = run(expense("spent the card 300", 300));
  EXPECT_EQ(result.action, "add_expense");
  EXPECT_EQ(result.data.at("account").at("name"), "Main");
  EXPECT_EQ(balance(main), "-300.00");
}

// Whatever the record says (an exact example, another engine), someone
// else's money and money that did not move store nothing; a record on the
// person's money goes where its roles say.
TEST_F(RecordingTest, TheRolesOfTheReadingHoldWhateverTheRecordSays) {
  const std::int64_t bank = account("Bank", "bank", true);
  const std::int64_t card = account("Amex Gold", "credit");
  const std::int64_t wallet = account("Pocket", "cash");
  // The record claims an expense of 200 each time, whatever figure the sentence gives, so what
  // stops it is the reading: another person's spending, a purchase that nearly happened, a
  // cancelled booking.
  for (const char* text : {"my uncle spent 200 on a watch", "casi me compro una moto de 900",
                           "cancelled my booking of 300"}) {
    const ActionResult result = run(recording("add_expense", text, 200, nullptr));
    EXPECT_EQ(result.action, "none") << text;
    // The count has to stay at zero through the whole loop, so these sentences must run before the
    // ones below that store rows.
    EXPECT_EQ(transaction_count(), 0) << text;
  }
  // None of these sentences uses an account's name. The debit card leads to the bank account, the
  // credit card to the credit account and the wallet to the cash account. The son's sentence is
  // stored, unlike the uncle's, because the money left the person's own wallet.
  const std::pair<const char*, std::int64_t> placed[] = {
      {"paid 20 for the cinema with my debit card", bank},
      {"charged 20 to my credit card for the cinema", card},
      {"my son took 20 from my wallet", wallet},
  };
  for (const auto& [text, account_id] : placed) {
    const ActionResult result = run(recording("add_expense", text, 20, nullptr));
    EXPECT_EQ(result.action, "add_expense") << text << ": " << result.message;
    EXPECT_EQ(result.data.at("account").at("id"), account_id) << text;
  }
  // The same placing holds for incoming money: the refund goes to the card although the bank
  // account is the default.
  const ActionResult back = run(recording("add_income", "refund of 20 back to my credit card", 20));
  EXPECT_EQ(back.data.at("account").at("id"), card) << back.message;
}

TEST_F(RecordingTest, NamedAccountWinsOverMentions) {
  account("Main", "bank", true);
  const std::int64_t cash = account("Cash", "cash");
  // The record's "cash" finds the account "Cash" regardless of case and takes precedence over the
  // default Main.
  const ActionResult result = run(expense("spent 10 on taxi", 10, "taxi", "cash"));
  EXPECT_EQ(result.data.at("account").at("id"), cash);
  EXPECT_EQ(result.data.at("transaction").at("category"), "Bus, Metro or Taxi");
}

TEST_F(RecordingTest, NoAccountIsAValueError) {
  // No account is created here and seeding removed any others, so there is not even a default to
  // fall back on.
  test::expect_error<ValueError>(
      [&] { run(expense("spent 30 on food", 30, "food")); },
      "I could not identify a valid account for 'spent 30 on food'. Create or select an "
      "account in the application before adding transactions.");
  EXPECT_EQ(transaction_count(), 0);
}

TEST_F(RecordingTest, MissingAmountIsAValueError) {
  account("Main", "bank", true);
  // Built with an amount of 1 to get through the validator; both amounts are cleared afterwards to
  // reach the executor's own check, first as an expense and then as an income.
  Json record = expense("spent on food", 1);
  record["amount"] = nullptr;
  record["converted_amount"] = nullptr;
  EXPECT_THROW(run(record), ValueError);
  record["action"] = "add_income";
  EXPECT_THROW(run(record), ValueError);
  EXPECT_EQ(transaction_count(), 0);
}

}  // namespace
}  // namespace kelvo::ai

namespace kelvo::ai {
namespace {

using SpanishRecordingTest = test::ExecutorTest;

TEST_F(SpanishRecordingTest, DefaultsReceiveEnglishParserCategories) {
  // This alias has no SetUp of its own, so the test must seed before it creates an account.
  seed("es");
  const std::int64_t main = account("Principal", "bank", true);
  const Executor executor(db);
  ActionResult result =
      executor.execute(recording("add_income", "received 500 salary", 500, "salary"));
  EXPECT_EQ(result.message,
            dated("Ingreso registrado: 500.00 USD (convertido: 500.00) - received 500 salary "
                  "(cuenta: Principal)",
                  "Fecha"));
  EXPECT_EQ(result.data.at("transaction").at("category"), "Salario y Remuneración");
  result = executor.execute(expense("spent 30 en comida", 30, "food"));
  EXPECT_EQ(result.data.at("transaction").at("category"), "Alimentación");
  // No Spanish default is like the fallback "expense": no category.
  result = executor.execute(expense("spent 5", 5, "expense"));
  EXPECT_TRUE(result.data.at("transaction").at("category").is_null());
  // 500 received, less 30 and 5 spent, leaves 465.00; the expense without a category counts as
  // well.
  EXPECT_EQ(balance(main), "465.00");
}

}  // namespace
}  // namespace kelvo::ai

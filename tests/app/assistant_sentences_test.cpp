// Sentences typed into the prompt bar, run as the window runs them (the
// pipeline's rules, then the controller's directive), on a Spanish and an
// English book, with what each leaves in the ledger.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/ai/pipeline.hpp"
#include "kelvo/app/application_directive.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/seed.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"
#include "support/local_time.hpp"

namespace kelvo::app {
namespace {

struct Book {
  const char* language;
  const char* currency;
  const char* thousands;
  const char* decimal;
  const char* bank;
  const char* card;
  const char* cash;
};

const Book SPANISH{"es", "EUR", ".", ",", "Cuenta Nómina", "Visa", "Efectivo"};
const Book ENGLISH{"en", "USD", ",", ".", "Checking", "Visa", "Cash"};
// Books that group thousands with a blank or an underscore.
const Book BLANK{"es", "EUR", " ", ",", "Cuenta Nómina", "Visa", "Efectivo"};
const Book UNDERSCORE{"en", "USD", "_", ".", "Checking", "Visa", "Cash"};

// One sentence, what it must store ("type amount account" per row, newest
// last; empty for nothing) and a piece its reply must hold.
struct Case {
  const char* sentence;
  const char* stored;
  const char* reply_holds;
};

class AssistantSentencesTest : public test::DatabaseTest {
 protected:
  void open(const Book& book) {
    db.setting.set("language", book.language);
    db.setting.set("default_currency", book.currency);
    db.setting.set("number_thousands_separator", book.thousands);
    db.setting.set("number_decimal_separator", book.decimal);
    db::ensure_default_categories(db.backend(), book.language, true);
    sql().execute("DELETE FROM transactions");
    for (const db::AccountRecord& a : db.account.list())
      db.account.remove(a.id);
    db.account.create({.name = book.bank, .account_type = "bank", .is_default = true});
    db.account.create({.name = book.card, .account_type = "credit"});
    db.account.create({.name = book.cash, .account_type = "cash"});
    pipeline = std::make_unique<ai::Pipeline>(
        db, nullptr, std::nullopt, [](const std::optional<std::string>&, std::string_view) {
          return std::unique_ptr<ai::BaseEngine>();
        });
  }

  // The reply the window shows for the sentence.
  std::string say(const std::string& sentence) {
    const ApplicationDirective directive = directive_for(pipeline->process(sentence));
    return directive.chat_message.value_or("");
  }

  // The rows written after `after_id`, oldest first.
  std::string stored_since(std::int64_t after_id) {
    db::Statement rows(sql(),
                       "SELECT t.type, t.amount_cents, a.name FROM transactions t "
                       "JOIN accounts a ON a.id = t.account_id WHERE t.id > ? ORDER BY t.id");
    rows.bind(1, after_id);
    std::string out;
    while (rows.step()) {
      const std::int64_t cents = rows.int64(1);
      const std::string amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                 std::to_string(cents % 100);
      out += (out.empty() ? "" : "; ") + rows.text(0) + " " + amount + " " + rows.text(2);
    }
    return out;
  }

  // Every row's description, oldest first.
  std::string descriptions() {
    db::Statement rows(sql(), "SELECT description FROM transactions ORDER BY id");
    std::string out;
    while (rows.step())
      out += (out.empty() ? "" : " | ") + rows.text(0);
    return out;
  }

  std::int64_t last_id() { return count("SELECT COALESCE(MAX(id), 0) FROM transactions"); }

  // Cents as a reply writes an amount below a thousand: "-12,30" in a
  // Spanish book, "-12.30" in an English one.
  static std::string cents_text(std::int64_t cents, bool spanish) {
    const std::int64_t whole = cents < 0 ? -cents : cents;
    return std::string(cents < 0 ? "-" : "") + std::to_string(whole / 100) + (spanish ? "," : ".") +
           (whole % 100 < 10 ? "0" : "") + std::to_string(whole % 100);
  }

  // The rows written after `after_id` with their day and category ("-" for
  // none): "expense 23.00 Checking 2026-12-15 -".
  std::string stored_with_day_since(std::int64_t after_id) {
    db::Statement rows(sql(),
                       "SELECT t.type, t.amount_cents, a.name, t.date, COALESCE(t.category, '-') "
                       "FROM transactions t JOIN accounts a ON a.id = t.account_id "
                       "WHERE t.id > ? ORDER BY t.id");
    rows.bind(1, after_id);
    std::string out;
    while (rows.step()) {
      const std::int64_t cents = rows.int64(1);
      const std::string amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                 std::to_string(cents % 100);
      out += (out.empty() ? "" : "; ") + rows.text(0) + " " + amount + " " + rows.text(2) + " " +
             rows.text(3) + " " + rows.text(4);
    }
    return out;
  }

  // The book opened as of half a year before Thursday 2026-12-17, which is
  // today from then on.
  void open_on_thursday(const Book& book) {
    clock.emplace(test::local_noon(2026, 6, 1));
    open(book);
    clock.reset();
    clock.emplace(test::local_noon(2026, 12, 17));
  }

  // Like check, on Thursday 2026-12-17, with each row's day and category.
  void check_days(const Book& book, const std::vector<Case>& cases) {
    open_on_thursday(book);
    run_days(book, cases);
  }
  void run_days(const Book& book, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::int64_t before = last_id();
      const std::string reply = say(c.sentence);
      EXPECT_EQ(stored_with_day_since(before), c.stored) << book.language << ": " << c.sentence;
      EXPECT_NE(reply.find(c.reply_holds), std::string::npos)
          << book.language << ": " << c.sentence << "\nreply: " << reply;
    }
  }

  std::optional<core::ScopedClock> clock;

  void check(const Book& book, const std::vector<Case>& cases) {
    open(book);
    run(book, cases);
  }
  // Like check, on the book as it stands.
  void run(const Book& book, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::int64_t before = last_id();
      const std::string reply = say(c.sentence);
      EXPECT_EQ(stored_since(before), c.stored) << book.language << ": " << c.sentence;
      EXPECT_NE(reply.find(c.reply_holds), std::string::npos)
          << book.language << ": " << c.sentence << "\nreply: " << reply;
    }
  }

  std::unique_ptr<ai::Pipeline> pipeline;
};

// Amounts are read with the book's two separators; what they do not read
// is refused with the reason and an example in the book's format, never
// stored as another number. An exponent, a minus sign or an amount beyond
// what a transaction holds is refused too.
TEST_F(AssistantSentencesTest, NumbersAreReadWithTheBooksSeparators) {
  check(SPANISH, {
                     {"recibí 1.500 de nómina", "income 1500.00 Cuenta Nómina", "1.500,00 EUR"},
                     {"gasté 2.350 en comida", "expense 2350.00 Cuenta Nómina", "2.350,00"},
                     {"gasté 12,50 en comida", "expense 12.50 Cuenta Nómina", "12,50"},
                     {"gasté 12,500 en comida", "expense 12.50 Cuenta Nómina", "12,50"},
                     {"gasté 1.000,50 en comida", "expense 1000.50 Cuenta Nómina", "1.000,50"},
                     {"gasté 1.234,56 en comida", "expense 1234.56 Cuenta Nómina", "1.234,56"},
                     {"gasté ,50 en chicle", "expense 0.50 Cuenta Nómina", "0,50"},
                     {"gasté 1,5k en ropa", "expense 1500.00 Cuenta Nómina", "1.500,00"},
                     {"gasté 2 mil en ropa", "expense 2000.00 Cuenta Nómina", "2.000,00"},
                     // "." groups thousands in this book: "1.5" and "12.50" are no
                     // numbers of it.
                     {"gasté 1.5 en comida", "", "No pude leer el monto \"1.5\""},
                     {"gasté 12.50 en comida", "", "escríbelo como 1.234,50 o 1234,50"},
                     {"gasté 1,234.56 en comida", "", "\"1,234.56\""},
                     {"gasté .50 en chicle", "", "\".50\""},
                     {"gasté -20 en comida", "", "\"-20\" lleva un signo menos"},
                     {"gasté 1e15 en comida", "", "1e15"},
                     {"gasté 20000000000 en comida", "", "20.000.000.000"},
                     // A blank is no separator of this book: "1 500" is one
                     // number or two.
                     {"gasté 1 500 en comida", "", "No pude leer el monto \"1 500\""},
                     {"gasté 2 350,50 en ropa", "", "\"2 350,50\""},
                     {"gasté 40 el 3 de marzo", "expense 40.00 Cuenta Nómina", "40,00"},
                 });
}

TEST_F(AssistantSentencesTest, NumbersWithTheEnglishDefaults) {
  check(ENGLISH, {
                     {"spent 1,500 on food", "expense 1500.00 Checking", "1,500.00 USD"},
                     {"spent 1.5 on food", "expense 1.50 Checking", "1.50"},
                     {"spent 1,234,567 on a car", "expense 1234567.00 Checking", "1,234,567.00"},
                     {"spent .50 on gum", "expense 0.50 Checking", "0.50"},
                     {"spent 1,5 on food", "", "I could not read the amount \"1,5\""},
                     {"spent 12,50 on food", "", "write it like 1,234.50 or 1234.50"},
                     {"spent 1,5,0 on food", "", "\"1,5,0\""},
                     {"spent 1.000,50 on food", "", "\"1.000,50\""},
                     {"spent -1.500 on food", "", "\"-1.500\" has a minus sign"},
                     {"-1.500", "", "Nothing was stored"},
                     {"spent 1e15 on food", "", "1e15"},
                     {"spent 20000000000 on food", "", "10,000,000,000"},
                     {"spent 1 500 on food", "", "I could not read the amount \"1 500\""},
                     {"spent 12 500k on a house", "", "\"12 500\""},
                     {"spent 2 on 100 envelopes", "expense 2.00 Checking", "2.00"},
                 });
}

// A blank or an underscore groups thousands where the book says so; a "."
// or "," the book does not use only groups thousands, and only where that
// is the one reading.
TEST_F(AssistantSentencesTest, NumbersGroupedWithABlankOrAnUnderscore) {
  check(BLANK,
        {
            {"gasté 1 500 en comida", "expense 1500.00 Cuenta Nómina", "1 500,00 EUR"},
            {"gasté 1\u00A0234,56 en comida", "expense 1234.56 Cuenta Nómina", "1 234,56"},
            {"gasté 2 mil en ropa", "expense 2000.00 Cuenta Nómina", "2 000,00"},
            {"gasté 1 500k en un coche", "expense 1500000.00 Cuenta Nómina", "1 500 000,00"},
            {"gasté 1.500.000 en un coche", "expense 1500000.00 Cuenta Nómina", "1 500 000,00"},
            // Read without settings "1.500" is 1.5: two readings, none stored.
            {"gasté 1.500 en comida", "", "escríbelo como 1 234,50 o 1234,50"},
            {"gasté 1 50 en comida", "", "\"1 50\""},
        });
  check(UNDERSCORE, {
                        {"spent 1_500 on food", "expense 1500.00 Checking", "1_500.00 USD"},
                        {"spent 1_500.25 on food", "expense 1500.25 Checking", "1_500.25"},
                        {"spent 1,500 on food", "expense 1500.00 Checking", "1_500.00"},
                        {"spent .50 on gum", "expense 0.50 Checking", "0.50"},
                        {"spent 1,5 on food", "", "write it like 1_234.50 or 1234.50"},
                        {"spent 1_50 on food", "", "\"1_50\""},
                    });
}

// A number inside a day and month is not the amount.
TEST_F(AssistantSentencesTest, DatesAreNotAmounts) {
  check(SPANISH, {
                     {"el 3 de marzo gasté 40", "expense 40.00 Cuenta Nómina", "40,00"},
                     {"el día 5 gasté 30 en comida", "expense 30.00 Cuenta Nómina", "30,00"},
                     {"recuérdame pagar el alquiler el día 1", "", "no se guardó nada"},
                 });
  check(ENGLISH, {
                     {"on March 3 I spent 40 on food", "expense 40.00 Checking", "40.00"},
                     {"spent 25 on the 2nd", "expense 25.00 Checking", "25.00"},
                     {"remind me to pay rent on the 1st", "", "nothing was stored"},
                 });
}

// Reminders, wishes and plans are not money that has moved.
TEST_F(AssistantSentencesTest, RemindersWishesAndPlansStoreNothing) {
  check(SPANISH, {
                     {"recuérdame pagar 50 de luz", "", "Entendí un recordatorio de 50"},
                     {"quiero ahorrar 200 al mes", "", "Entendí un deseo de 200"},
                     {"voy a gastar 100 en ropa", "", "Entendí un plan de 100"},
                 });
  check(ENGLISH, {
                     {"remind me to pay 50 for electricity", "", "a reminder of 50"},
                     {"i want to save 200 a month", "", "a wish of 200"},
                     {"I will pay 300 for rent", "", "a plan of 300"},
                     {"should i buy a tv for 500", "", "nothing was stored"},
                 });
}

// Paying the card is a card payment from the bank or cash account, read from
// the sentence as typed (the cleaned one says "spent").
TEST_F(AssistantSentencesTest, PayingTheCardIsACardPayment) {
  check(SPANISH, {{"pagué la visa, 350", "expense 350.00 Cuenta Nómina; income 350.00 Visa",
                   "Visa desde Cuenta Nómina"}});
  check(ENGLISH,
        {
            {"paid off visa 450", "expense 450.00 Checking; income 450.00 Visa", "to Visa"},
            // Buying with the card stays a purchase on it.
            {"paid 20 for lunch with my visa", "expense 20.00 Visa", "account: Visa"},
        });
}

// Money moved between the person's own accounts is not an expense or an
// income; a country's hint word does not change an account's currency.
TEST_F(AssistantSentencesTest, MovesBetweenOwnAccountsStoreNothing) {
  check(SPANISH, {
                     {"saqué 100 del cajero", "", "Transacciones > Transferir entre cuentas"},
                     {"transferí 50 de la cuenta nómina a efectivo", "",
                      "Transacciones > Transferir entre cuentas"},
                     {"gasté 30 en la verdulería", "expense 30.00 Cuenta Nómina", "30,00 EUR"},
                 });
  check(ENGLISH,
        {
            {"moved 300 from checking to savings", "", "Transactions > Transfer between accounts"},
            {"withdrew 100 from the atm", "", "Transactions > Transfer between accounts"},
            {"spent 20 on dinner", "expense 20.00 Checking", "20.00 USD"},
        });
}

// A strong word for each direction: the assistant asks instead of choosing.
TEST_F(AssistantSentencesTest, BothDirectionsAreAskedBack) {
  check(SPANISH, {{"me pagaron 1000 y pagué la luz", "", "no estoy seguro si es ingreso o gasto"}});
  check(ENGLISH, {
                     {"freelance payment 750", "", "not sure whether it is income or expense"},
                     {"received 500 salary", "income 500.00 Checking", "Income recorded"},
                 });
}

// Questions about a category find the stored category the name means.
TEST_F(AssistantSentencesTest, CategoryQuestionsFindTheStoredCategory) {
  check(SPANISH, {
                     {"gasté 30 en comida", "expense 30.00 Cuenta Nómina", "30,00"},
                     {"cuanto gasté en comida este mes", "", "Gastos: 30,00"},
                 });
  check(ENGLISH, {
                     {"spent 30 on groceries", "expense 30.00 Checking", "30.00"},
                     {"spent 5 on taxi", "expense 5.00 Checking", "5.00"},
                     {"how much did I spend on food this month", "", "Expense: 30.00"},
                 });
}

// The reply says which dates and accounts its figures cover; a question that
// names an account is answered for it.
TEST_F(AssistantSentencesTest, ReportsSayWhatTheyCover) {
  check(ENGLISH, {
                     {"spent 40 on food with my visa", "expense 40.00 Visa", "account: Visa"},
                     {"spent 10 on food", "expense 10.00 Checking", "account: Checking"},
                     {"how much did I spend on my visa", "", "Expense: 40.00"},
                     {"how much did I spend on my visa", "", "accounts Visa"},
                     // Answered for yesterday: today's rows are not counted.
                     {"how much did I spend yesterday", "", "Expense: 0.00"},
                     {"how much did I spend yesterday", "", "all accounts"},
                 });
}

TEST_F(AssistantSentencesTest, QuestionsAreReadWithOrWithoutAccents) {
  check(SPANISH, {
                     {"cuánto gasté este mes", "", "periodo: este mes"},
                     {"cuanto gasté este mes", "", "periodo: este mes"},
                     {"¿Cuánto gasté este mes?", "", "periodo: este mes"},
                 });
}

// Replies are in the book's language, amounts as read in its format.
TEST_F(AssistantSentencesTest, RepliesInTheBooksLanguageAndFormat) {
  check(SPANISH,
        {
            {"what is the weather today", "", "Disculpa, no entendi tu solicitud"},
            {"2,50", "", "Detecte un monto de 2,50,"},
            {"1.500", "", "Detecte un monto de 1.500,"},
            {"spent on food", "", "Parece un gasto"},
            {"I got paid 300", "income 300.00 Cuenta Nómina", "Ingreso registrado: 300,00"},
        });
  check(ENGLISH, {
                     {"2.50", "", "I detected an amount of 2.50,"},
                     {"300", "", "I detected an amount of 300,"},
                     {"gaste en comida", "", "This looks like an expense"},
                 });
}

// Plans, wishes and days to come store nothing, wherever their words stand.
TEST_F(AssistantSentencesTest, PlansAndWishesAnywhereStoreNothing) {
  check(SPANISH, {
                     {"mañana tengo que pagar el seguro, unos 300", "", "Entendí un plan de 300"},
                     {"next week i'll pay the dentist 250", "", "un plan de 250"},
                     {"I wish I could save 1k a month", "", "Entendí un deseo de 1.000"},
                     {"el lunes que viene pagaré 80 de luz", "", "un plan de 80"},
                     {"ojalá me paguen los 500 que me deben", "", "un deseo de 500"},
                     // The morning of today is no day to come.
                     {"esta mañana gasté 12 en café", "expense 12.00 Cuenta Nómina", "12,00"},
                 });
  check(ENGLISH, {
                     {"mañana tengo que pagar el seguro, unos 300", "", "a plan of 300"},
                     {"next week i'll pay the dentist 250", "", "a plan of 250"},
                     {"I wish I could save 1k a month", "", "a wish of 1,000"},
                     {"the rent is due tomorrow, 900", "", "a plan of 900"},
                     {"we're going to spend 60 on a gift", "", "nothing was stored"},
                     // A request is no wish.
                     {"could you log 20 for lunch", "", "not sure whether it is income or expense"},
                 });
}

// Money someone else paid the person is income, read before "paid" is
// rewritten; a sentence that also spends is asked.
TEST_F(AssistantSentencesTest, MoneyPaidToThePersonIsIncome) {
  check(SPANISH, {
                     {"jake paid me back 25", "income 25.00 Cuenta Nómina", "Ingreso registrado"},
                     {"mi hermana me devolvió 40", "income 40.00 Cuenta Nómina", "40,00"},
                     {"devolución de la tienda 19,99", "income 19.99 Cuenta Nómina", "19,99"},
                     {"me pagaron 1000 y pagué la luz", "", "no estoy seguro"},
                 });
  check(ENGLISH, {
                     {"jake paid me back 25", "income 25.00 Checking", "Income recorded"},
                     {"my sister sent me 40", "income 40.00 Checking", "40.00"},
                     {"got a refund of 19.99 from the store", "income 19.99 Checking", "19.99"},
                     {"I paid back 30 to mike", "expense 30.00 Checking", "Expense recorded"},
                 });
}

// A payment named by its card is a card payment from the bank account.
TEST_F(AssistantSentencesTest, ACardPaymentNamedByItsCard) {
  check(
      SPANISH,
      {
          {"credit card payment 1.250,00", "expense 1250.00 Cuenta Nómina; income 1250.00 Visa",
           "Pago de tarjeta registrado: 1.250,00 EUR a Visa desde Cuenta Nómina"},
          {"pago de la tarjeta 300", "expense 300.00 Cuenta Nómina; income 300.00 Visa", "a Visa"},
      });
  check(ENGLISH,
        {
            {"credit card payment 1,250.00", "expense 1250.00 Checking; income 1250.00 Visa",
             "Card payment recorded: 1,250.00 USD to Visa from Checking"},
            {"visa payment 80", "expense 80.00 Checking; income 80.00 Visa", "to Visa"},
            {"paid 200 towards my credit card", "expense 200.00 Checking; income 200.00 Visa",
             "to Visa"},
        });
  // A card named by its account's name; with two cards a card word alone
  // does not tell which.
  db.account.create({.name = "Capital One", .account_type = "credit"});
  run(ENGLISH, {
                   {"capital one payment 400", "expense 400.00 Checking; income 400.00 Capital One",
                    "to Capital One"},
                   {"paid 20 with capital one", "expense 20.00 Capital One", "20.00"},
                   {"credit card payment 90", "", "identify the credit card"},
               });
}

// Cash put into or taken out of an account, and a move between two of the
// person's accounts, get the transfer reply.
TEST_F(AssistantSentencesTest, CashDepositsWithdrawalsAndTransfersStoreNothing) {
  const char* const es = "Transacciones > Transferir entre cuentas";
  const char* const en = "Transactions > Transfer between accounts";
  check(SPANISH, {
                     {"ingresé 150 en efectivo en la cuenta", "", es},
                     {"deposit 200 cash into checking", "", es},
                     {"atm 40", "", es},
                     {"took out 80 at the atm", "", es},
                     {"xfer 250 checking to visa", "", es},
                     {"saqué 60 en efectivo", "", es},
                     {"retiré 100 del cajero", "", es},
                 });
  check(ENGLISH, {
                     {"ingresé 150 en efectivo en la cuenta", "", en},
                     {"deposit 200 cash into checking", "", en},
                     {"atm 40", "", en},
                     {"took out 80 at the atm", "", en},
                     {"xfer 250 checking to visa", "", en},
                     {"withdrew 60 in cash", "", en},
                     // Cash paid to someone is still an expense.
                     {"paid 15 in cash for a haircut", "expense 15.00 Cash", "15.00"},
                 });
}

// A currency named with the amount goes to an account of that currency: the
// one named, or the only one; otherwise it is asked, never stored in another.
TEST_F(AssistantSentencesTest, ACurrencyNamedWithTheAmount) {
  check(SPANISH, {
                     {"spent 1.500 pesos on rent", "", "El monto está en \"pesos\""},
                     {"gasté 30 euros en comida", "expense 30.00 Cuenta Nómina", "30,00 EUR"},
                     {"gasté $20 en taxi", "", "\"$\""},
                 });
  db.account.create({.name = "Pesos", .account_type = "bank", .currency = "MXN"});
  run(SPANISH, {
                   {"spent 1.500 pesos on rent", "expense 1500.00 Pesos", "1.500,00 MXN"},
                   {"gasté 200 pesos mexicanos en el súper", "expense 200.00 Pesos", "MXN"},
                   {"gasté 20 pesos desde cuenta nómina", "", "Cuenta Nómina lleva EUR"},
               });
  check(ENGLISH, {
                     {"spent 1,500 pesos on rent", "", "The amount is in \"pesos\""},
                     {"spent 30 euros on dinner", "", "\"euros\""},
                     {"spent $20 on a cab", "expense 20.00 Checking", "20.00 USD"},
                     // A weight is no currency.
                     {"spent 12 on 2 pounds of beef", "expense 12.00 Checking", "12.00 USD"},
                 });
  db.account.create({.name = "Mexico Cash", .account_type = "cash", .currency = "MXN"});
  run(ENGLISH, {
                   {"spent 1,500 pesos on rent", "expense 1500.00 Mexico Cash", "1,500.00 MXN"},
                   {"spent 300 mxn from checking", "", "Checking keeps USD"},
               });
}

// A named day is the day stored (today is Thursday 2026-12-17); a day that
// cannot be told is asked, one still to come stores nothing, and the reply
// names the day. The row keeps the person's own words, and the category a
// word of it names: the subcategory when the book has one ("groceries" is
// Groceries and Pantry, below Food).
TEST_F(AssistantSentencesTest, TheDayTheSentenceNames) {
  check_days(
      SPANISH,
      {
          {"el martes gasté 23", "expense 23.00 Cuenta Nómina 2026-12-15 -",
           "- el martes gasté 23 (cuenta: Cuenta Nómina)\nFecha: 2026-12-15"},
          {"me gasté 60 en la cena de anoche", "expense 60.00 Cuenta Nómina 2026-12-16 -",
           "Fecha: 2026-12-16"},
          {"el 28 de noviembre pagué 55", "expense 55.00 Cuenta Nómina 2026-11-28 -",
           "Fecha: 2026-11-28"},
          {"antier pagué 33,33", "expense 33.33 Cuenta Nómina 2026-12-15 -", "33,33"},
          {"spent 23 on pizza last night", "expense 23.00 Cuenta Nómina 2026-12-16 -",
           "Fecha: 2026-12-16"},
          {"paid the water bill 41,17 on the 3rd",
           "expense 41.17 Cuenta Nómina 2026-12-03 Electricidad, Gas y Agua", "Fecha: 2026-12-03"},
          {"bought groceries 56,10 yesterday",
           "expense 56.10 Cuenta Nómina 2026-12-16 Supermercado y Despensa", "Fecha: 2026-12-16"},
          {"spent 20 on gas nov 30", "expense 20.00 Cuenta Nómina 2026-11-30 Transporte",
           "Fecha: 2026-11-30"},
          {"hace 3 días gasté 9 en café", "expense 9.00 Cuenta Nómina 2026-12-14 -",
           "Fecha: 2026-12-14"},
          {"gasté 15 hoy", "expense 15.00 Cuenta Nómina 2026-12-17 -", "Fecha: 2026-12-17"},
          {"cuánto gasté el mes pasado", "", "Gastos: 75,00"},
          // Today's weekday without "pasado", a week, a weekend: which day?
          {"el jueves gasté 10", "", "No pude saber qué día fue"},
          {"la semana pasada gasté 50", "", "No pude saber qué día fue"},
          {"el finde gasté 90 en ropa", "", "No pude saber qué día fue"},
          {"pagué 40 el 20 de diciembre de 2026", "", "El 2026-12-20 todavía no llega"},
          {"pagué la visa ayer, 100",
           "expense 100.00 Cuenta Nómina 2026-12-16 -; income 100.00 Visa 2026-12-16 -",
           "Fecha: 2026-12-16"},
      });
  check_days(
      ENGLISH,
      {
          {"el martes gasté 23", "expense 23.00 Checking 2026-12-15 -",
           "- el martes gasté 23 (account: Checking)\nDate: 2026-12-15"},
          {"me gasté 60 en la cena de anoche", "expense 60.00 Checking 2026-12-16 -",
           "Date: 2026-12-16"},
          {"el 28 de noviembre pagué 55", "expense 55.00 Checking 2026-11-28 -",
           "Date: 2026-11-28"},
          {"antier pagué 33.33", "expense 33.33 Checking 2026-12-15 -", "33.33"},
          {"spent 23 on pizza last night", "expense 23.00 Checking 2026-12-16 -",
           "Date: 2026-12-16"},
          {"paid the water bill 41.17 on the 3rd",
           "expense 41.17 Checking 2026-12-03 Electricity, Gas and Water", "Date: 2026-12-03"},
          {"bought groceries 56.10 yesterday",
           "expense 56.10 Checking 2026-12-16 Groceries and Pantry", "Date: 2026-12-16"},
          {"spent 20 on gas nov 30", "expense 20.00 Checking 2026-11-30 Transport",
           "Date: 2026-11-30"},
          {"last thursday I spent 10 on lunch", "expense 10.00 Checking 2026-12-10 -",
           "Date: 2026-12-10"},
          {"3 days ago I spent 9 on coffee", "expense 9.00 Checking 2026-12-14 -",
           "Date: 2026-12-14"},
          {"how much did I spend last month", "", "Expense: 75.00"},
          {"cuánto gasté el mes pasado", "", "Expense: 75.00"},
          {"on thursday I spent 10", "", "I could not tell on which day"},
          {"last week I spent 50", "", "I could not tell on which day"},
          {"spent 12 on 3/4", "", "I could not tell on which day"},
          {"spent 40 on 2026-12-20", "", "2026-12-20 has not come yet"},
          // Three days ahead, not a year ago.
          {"spent 30 on dec 20", "", "2026-12-20 has not come yet"},
          {"paid 45 for gas last tues", "expense 45.00 Checking 2026-12-15 Transport",
           "Date: 2026-12-15"},
          {"on sat i spent 30 on food", "expense 30.00 Checking 2026-12-12 Food",
           "Date: 2026-12-12"},
      });
}

// A day named by its name is its date: the latest one not after today (a
// sentence about money that moved speaks of the past, so a day still to come
// this year is last year's); "this" names this year's, which may be to come;
// "next" one to come; a name for several days is asked. Today is Thursday
// 2026-12-17; Easter Sunday was 2026-04-05, Thanksgiving 2026-11-26.
TEST_F(AssistantSentencesTest, NamedDaysAreTheirDates) {
  check_days(
      SPANISH,
      {
          {"el día de reyes gasté 80 en juguetes", "expense 80.00 Cuenta Nómina 2026-01-06 -",
           "Fecha: 2026-01-06"},
          {"en nochebuena pagué 60 de la cena", "expense 60.00 Cuenta Nómina 2025-12-24 -",
           "Fecha: 2025-12-24"},
          {"en nochevieja gasté 45 en cotillón", "expense 45.00 Cuenta Nómina 2025-12-31 -",
           "Fecha: 2025-12-31"},
          {"el viernes santo pagué 25 de taxi",
           "expense 25.00 Cuenta Nómina 2026-04-03 Bus, Metro o Taxi", "Fecha: 2026-04-03"},
          {"el domingo de pascua gasté 30", "expense 30.00 Cuenta Nómina 2026-04-05 -",
           "Fecha: 2026-04-05"},
          {"por san valentín gasté 35 en flores", "expense 35.00 Cuenta Nómina 2026-02-14 -",
           "Fecha: 2026-02-14"},
          {"la navidad pasada pagué 120", "expense 120.00 Cuenta Nómina 2025-12-25 -",
           "Fecha: 2025-12-25"},
          {"en año nuevo gasté 20", "expense 20.00 Cuenta Nómina 2026-01-01 -",
           "Fecha: 2026-01-01"},
          {"el domingo de ramos pagué 10", "expense 10.00 Cuenta Nómina 2026-03-29 -",
           "Fecha: 2026-03-29"},
          {"el día de muertos gasté 28 en flores", "expense 28.00 Cuenta Nómina 2026-11-02 -",
           "Fecha: 2026-11-02"},
          // A day whose date differs by country.
          {"el día de la madre gasté 40", "", "No pude saber qué día fue"},
          // Bought for the day, not on it.
          {"gasté 50 en regalos de navidad", "expense 50.00 Cuenta Nómina 2026-12-17 -", "50,00"},
          // Easter or Christmas, by country; several days.
          {"en pascua gasté 40", "", "No pude saber qué día fue"},
          {"en semana santa gasté 90", "", "No pude saber qué día fue"},
          {"esta navidad gasté 70", "", "El 2026-12-25 todavía no llega"},
          {"la navidad que viene gastaré 300", "", "no se guardó nada"},
      });
  check_days(
      ENGLISH,
      {
          {"last Easter I paid 90 for a hotel", "expense 90.00 Checking 2026-04-05 -",
           "Date: 2026-04-05"},
          {"on new year's eve I spent 70 on fireworks", "expense 70.00 Checking 2025-12-31 -",
           "Date: 2025-12-31"},
          {"spent 40 on christmas eve", "expense 40.00 Checking 2025-12-24 -", "Date: 2025-12-24"},
          {"paid 15 for pumpkins on halloween", "expense 15.00 Checking 2026-10-31 -",
           "Date: 2026-10-31"},
          {"on thanksgiving I spent 85 on groceries",
           "expense 85.00 Checking 2026-11-26 Groceries and Pantry", "Date: 2026-11-26"},
          {"good friday: paid 12 for fish", "expense 12.00 Checking 2026-04-03 -",
           "Date: 2026-04-03"},
          {"spent 55 on valentines day", "expense 55.00 Checking 2026-02-14 -", "Date: 2026-02-14"},
          {"on black friday I spent 300 on a tv", "expense 300.00 Checking 2026-11-27 -",
           "Date: 2026-11-27"},
          {"on mother's day I spent 60", "", "I could not tell on which day"},
          {"christmas 2025 I spent 200", "expense 200.00 Checking 2025-12-25 -",
           "Date: 2025-12-25"},
          {"bought christmas presents for 120", "expense 120.00 Checking 2026-12-17 -", "120.00"},
          {"spent 60 over the holidays", "", "I could not tell on which day"},
          {"this christmas I spent 50", "", "2026-12-25 has not come yet"},
          {"next easter I will spend 100", "", "nothing was stored"},
      });
}

// A follow-up answer completes the sentence asked about with its own roles:
// an amount after "How much was it in all?" is its total, a direction word
// after "income or expense?" its direction. A sentence that moved no money
// (a count of things owned, a debt) asks nothing, and no answer after it
// stores anything; a sentence between drops the question.
TEST_F(AssistantSentencesTest, FollowUpsCompleteTheSentenceAskedAbout) {
  check(SPANISH, {
                     {"tengo 3 bicis", "", "Entendí algo que tienes"},
                     {"gasto", "", ""},
                     {"Ana me debe 35", "", "Entendí una deuda pendiente"},
                     {"ingreso", "", ""},
                     {"le debo 20 a Luis", "", "una deuda pendiente"},
                     {"gasto", "", ""},
                     {"tengo 300 en el banco", "", "Entendí algo que tienes"},
                     {"ingreso", "", ""},
                     {"gasto", "", ""},
                     {"gasté unos 60 en la cena", "", "¿Cuánto fue exactamente?"},
                     {"62", "expense 62.00 Cuenta Nómina", "62,00"},
                     {"compré entradas a 12 cada una", "", "¿Cuánto fue en total?"},
                     {"fueron 36 en total", "expense 36.00 Cuenta Nómina", "36,00"},
                     {"pagué 100 del vuelo y 40 de la maleta", "", "¿Cuánto fue en total?"},
                     {"140,50 €", "expense 140.50 Cuenta Nómina", "140,50"},
                     // The total answered, then the direction: both kept.
                     {"la cena fue de unos 60", "", "¿Cuánto fue exactamente?"},
                     {"58", "", "no estoy seguro si es ingreso o gasto"},
                     {"gasto", "expense 58.00 Cuenta Nómina", "58,00"},
                     {"gasté unos 60 en la cena", "", "¿Cuánto fue exactamente?"},
                     {"hola", "", ""},
                     {"62", "", ""},
                 });
  check(ENGLISH, {
                     {"I own 3 bikes", "", "I understood something you have"},
                     {"expense", "", ""},
                     {"jake owes me 35", "", "I understood a debt still owed"},
                     {"income", "", ""},
                     {"I still owe my brother 50", "", "a debt still owed"},
                     {"expense", "", ""},
                     {"we have 2 dogs", "", "I understood something you have"},
                     {"expense", "", ""},
                     // Money that came in, not money held.
                     {"got 50 dollars from mom", "income 50.00 Checking", "50.00"},
                     {"expense", "", ""},
                     {"spent around 60 on dinner", "", "How much was it exactly?"},
                     {"62", "expense 62.00 Checking", "62.00"},
                     {"bought tickets at 12 each", "", "How much was it in all?"},
                     {"it was 36 in total", "expense 36.00 Checking", "36.00"},
                     {"paid 100 for the flight and 40 for the bag", "", "How much was it in all?"},
                     {"$140.50", "expense 140.50 Checking", "140.50"},
                     // The total answered, then the direction: both kept.
                     {"the dinner was about 60", "", "How much was it exactly?"},
                     {"58", "", "not sure whether it is income or expense"},
                     {"expense", "expense 58.00 Checking", "58.00"},
                     {"spent around 60 on dinner with my visa", "", "How much was it exactly?"},
                     {"58", "expense 58.00 Visa", "58.00"},
                 });
}

// The description is the sentence as typed, and the reply echoes it.
TEST_F(AssistantSentencesTest, ThePersonsOwnWords) {
  check(SPANISH,
        {
            {"pagué la luz 64,30", "expense 64.30 Cuenta Nómina", "- pagué la luz 64,30 ("},
            {"cobré la nómina 1.850", "income 1850.00 Cuenta Nómina", "- cobré la nómina 1.850 ("},
            {"paid off visa 450", "expense 450.00 Cuenta Nómina; income 450.00 Visa", "a Visa"},
        });
  EXPECT_EQ(descriptions(),
            "pagué la luz 64,30 | cobré la nómina 1.850 | paid off visa 450 | "
            "paid off visa 450");
  check(ENGLISH,
        {
            {"pagué la luz 64.30", "expense 64.30 Checking", "- pagué la luz 64.30 ("},
            {"cobré la nómina 1,850", "income 1850.00 Checking", "- cobré la nómina 1,850 ("},
            {"jake paid me back 25", "income 25.00 Checking", "- jake paid me back 25 ("},
            {"paid off visa 450", "expense 450.00 Checking; income 450.00 Visa", "to Visa"},
        });
  EXPECT_EQ(descriptions(),
            "pagué la luz 64.30 | cobré la nómina 1,850 | jake paid me back 25 | "
            "paid off visa 450 | paid off visa 450");
}

// Without a word for it a row has no category, rather than one found by
// likeness to "expense"; category words read with or without accents.
TEST_F(AssistantSentencesTest, NoFallbackCategory) {
  check_days(SPANISH,
             {
                 {"gasté 15", "expense 15.00 Cuenta Nómina 2026-12-17 -", "15,00"},
                 {"gasté 45 en el súper",
                  "expense 45.00 Cuenta Nómina 2026-12-17 Supermercado y Despensa", "45,00"},
                 {"recibí 70", "income 70.00 Cuenta Nómina 2026-12-17 -", "70,00"},
             });
  check_days(ENGLISH, {
                          {"spent 15", "expense 15.00 Checking 2026-12-17 -", "15.00"},
                          {"spent 45 at the súper",
                           "expense 45.00 Checking 2026-12-17 Groceries and Pantry", "45.00"},
                          {"received 70", "income 70.00 Checking 2026-12-17 -", "70.00"},
                      });
}

// A question is answered for the period and category it names, or says
// before any figure what it cannot give; its header is in words.
TEST_F(AssistantSentencesTest, QuestionsAnsweredForWhatTheyAsk) {
  check_days(
      SPANISH,
      {
          {"gasté 40 en restaurantes ayer",
           "expense 40.00 Cuenta Nómina 2026-12-16 Restaurantes y Salidas", "40,00"},
          {"gasté 10 en comida", "expense 10.00 Cuenta Nómina 2026-12-17 Alimentación", "10,00"},
          {"cuánto se me fue ayer", "", "Abarca: 2026-12-16 a 2026-12-16"},
          {"cuánto se me fue ayer", "", "Gastos: 40,00"},
          {"cuánto gasté esta semana", "", "Abarca: 2026-12-14 a 2026-12-17"},
          {"how much did I spend yesterday", "", "Abarca: 2026-12-16 a 2026-12-16"},
          {"how much did I spend this week", "", "Abarca: 2026-12-14 a 2026-12-17"},
          {"¿cuánto me he gastado en restaurantes?", "", "Gastos: 40,00"},
          {"how much on eating out", "", "Gastos: 40,00"},
          {"cuánto gasté en unicornios", "",
           "No encontré la categoría \"unicornios\" entre las tuyas"},
          {"cuánto gasté el finde", "", "No sé qué fechas son \"el finde\""},
          {"cuánto gasté este mes", "", "Reporte (gastos) - periodo: este mes"},
          {"mil gracias, genial", "", "Disculpa, no entendi"},
      });
}

// A question is answered for the dates it names: a calendar week (Monday to
// Sunday), a quarter, a range of months; its figures are those of the book
// for those dates. Today is Thursday 2026-12-17.
TEST_F(AssistantSentencesTest, QuestionsAnsweredForTheirWeeksQuartersAndMonths) {
  struct Asked {
    const char* question;
    const char* from;
    const char* to;
  };
  const std::vector<Asked> spanish = {
      {"qué gasté en el último trimestre", "2026-07-01", "2026-09-30"},
      {"cuánto gasté el trimestre pasado", "2026-07-01", "2026-09-30"},
      {"cuánto llevo gastado este trimestre", "2026-10-01", "2026-12-17"},
      {"cuánto gasté en el primer trimestre", "2026-01-01", "2026-03-31"},
      {"cuánto gasté la semana pasada", "2026-12-07", "2026-12-13"},
      {"¿qué gasté la semana anterior?", "2026-12-07", "2026-12-13"},
      {"cuánto gasté de abril a junio", "2026-04-01", "2026-06-30"},
      {"¿cuánto gasté en diciembre del año pasado?", "2025-12-01", "2025-12-31"},
      {"cuánto gasté entre octubre y noviembre", "2026-10-01", "2026-11-30"},
      {"cuánto gasté en navidad", "2025-12-25", "2025-12-25"},
  };
  const std::vector<Asked> english = {
      {"how much did I spend last quarter", "2026-07-01", "2026-09-30"},
      {"spending this quarter?", "2026-10-01", "2026-12-17"},
      {"what did I spend in Q2", "2026-04-01", "2026-06-30"},
      {"how much did I spend last week", "2026-12-07", "2026-12-13"},
      {"what did I spend the previous week", "2026-12-07", "2026-12-13"},
      {"what did I spend from April to June", "2026-04-01", "2026-06-30"},
      {"how much did I spend in december last year", "2025-12-01", "2025-12-31"},
      {"how much did I spend between may and july", "2026-05-01", "2026-07-31"},
      {"how much did I spend from november through january", "2026-11-01", "2026-12-17"},
      {"how much did I spend on easter", "2026-04-05", "2026-04-05"},
  };
  for (const Book* book : {&SPANISH, &ENGLISH}) {
    open_on_thursday(*book);
    // A book with a credit card and an account in a second currency.
    db.account.create({.name = book == &SPANISH ? "Ahorro USD" : "Savings EUR",
                       .account_type = "bank",
                       .currency = std::string(book == &SPANISH ? "USD" : "EUR")});
    const std::int64_t bank = db.account.find_by_name(book->bank)->id;
    const std::int64_t card = db.account.find_by_name(book->card)->id;
    int cents = 1100;
    for (const char* day : {"2025-12-25", "2026-02-10", "2026-04-01", "2026-04-05", "2026-06-30",
                            "2026-07-01", "2026-09-30", "2026-10-05", "2026-11-30", "2026-12-06",
                            "2026-12-07", "2026-12-13", "2026-12-14", "2026-12-16"}) {
      insert_transaction_row(cents % 2 ? card : bank, "expense", cents, day);
      cents += 101;
    }
    for (const Asked& a : book == &SPANISH ? spanish : english) {
      const std::string reply = say(a.question);
      db::Statement sum(sql(),
                        "SELECT COALESCE(SUM(amount_cents), 0), COUNT(*) FROM transactions "
                        "WHERE type = 'expense' AND date BETWEEN ? AND ?");
      sum.bind(1, std::string(a.from));
      sum.bind(2, std::string(a.to));
      ASSERT_TRUE(sum.step());
      const std::string amount = cents_text(sum.int64(0), book == &SPANISH);
      const std::string covers = book == &SPANISH
                                     ? std::string("Abarca: ") + a.from + " a " + a.to
                                     : std::string("Covers: ") + a.from + " to " + a.to;
      const std::string expense = (book == &SPANISH ? "Gastos: " : "Expense: ") + amount + "\n";
      EXPECT_NE(reply.find(covers), std::string::npos) << a.question << "\nreply: " << reply;
      EXPECT_NE(reply.find(expense), std::string::npos) << a.question << "\nreply: " << reply;
      EXPECT_EQ(reply.find(book == &SPANISH ? "No encontré" : "I found no"), std::string::npos)
          << a.question << "\nreply: " << reply;
      EXPECT_NE(reply.find(": " + std::to_string(sum.int64(1)) + "\n"), std::string::npos)
          << a.question << "\nreply: " << reply;
    }
  }
}

// Two periods compared are answered with the figures of both, each the
// book's own for its dates and the category asked, and their difference.
TEST_F(AssistantSentencesTest, ComparisonsGiveBothFigures) {
  struct Compared {
    const char* question;
    const char* from;
    const char* to;
    const char* other_from;
    const char* other_to;
    bool groceries;
  };
  const std::vector<Compared> spanish = {
      {"¿gasté más en el súper este mes que en octubre?", "2026-12-01", "2026-12-17", "2026-10-01",
       "2026-10-31", true},
      {"¿gasté menos en noviembre que en octubre?", "2026-11-01", "2026-11-30", "2026-10-01",
       "2026-10-31", false},
      {"¿cuánto gasté este mes comparado con el mes pasado?", "2026-12-01", "2026-12-17",
       "2026-11-01", "2026-11-30", false},
  };
  const std::vector<Compared> english = {
      {"was my grocery bill higher than in October?", "2026-12-01", "2026-12-17", "2026-10-01",
       "2026-10-31", true},
      {"did I spend more on groceries last month than in october?", "2026-11-01", "2026-11-30",
       "2026-10-01", "2026-10-31", true},
      {"did I spend less this month than last month?", "2026-12-01", "2026-12-17", "2026-11-01",
       "2026-11-30", false},
  };
  for (const Book* book : {&SPANISH, &ENGLISH}) {
    const bool es = book == &SPANISH;
    open_on_thursday(*book);
    const std::string groceries = es ? "Supermercado y Despensa" : "Groceries and Pantry";
    const std::int64_t bank = db.account.find_by_name(book->bank)->id;
    int cents = 1234;
    for (const char* day : {"2026-10-03", "2026-10-30", "2026-11-12", "2026-12-02", "2026-12-15"}) {
      insert_transaction_row(bank, "expense", cents, day, groceries);
      insert_transaction_row(bank, "expense", cents * 3, day, es ? "Transporte" : "Transport");
      cents += 517;
    }
    const auto sum = [&](const char* from, const char* to, bool only_groceries) {
      db::Statement q(sql(),
                      "SELECT COALESCE(SUM(amount_cents), 0) FROM transactions WHERE type = "
                      "'expense' AND date BETWEEN ? AND ? AND (? = 0 OR category = ?)");
      q.bind(1, std::string(from));
      q.bind(2, std::string(to));
      q.bind(3, static_cast<std::int64_t>(only_groceries));
      q.bind(4, groceries);
      EXPECT_TRUE(q.step());
      return q.int64(0);
    };
    const auto money = [&](std::int64_t c) { return cents_text(c, es); };
    for (const Compared& c : es ? spanish : english) {
      const std::string reply = say(c.question);
      const std::int64_t first = sum(c.from, c.to, c.groceries);
      const std::int64_t second = sum(c.other_from, c.other_to, c.groceries);
      const std::string expense = es ? "Gastos: " : "Expense: ";
      const std::string covers =
          std::string(es ? "Abarca: " : "Covers: ") + c.from + (es ? " a " : " to ") + c.to;
      const std::string other = std::string(es ? "Frente a " : "Compared with ") + c.other_from +
                                (es ? " a " : " to ") + c.other_to + ":";
      const std::size_t at_covers = reply.find(covers);
      const std::size_t at_other = reply.find(other);
      ASSERT_NE(at_covers, std::string::npos) << c.question << "\nreply: " << reply;
      ASSERT_NE(at_other, std::string::npos) << c.question << "\nreply: " << reply;
      EXPECT_EQ(reply.find(expense + money(first) + "\n", at_covers),
                reply.find(expense, at_covers))
          << c.question << "\nreply: " << reply;
      EXPECT_EQ(reply.find(expense + money(second) + "\n", at_other), reply.find(expense, at_other))
          << c.question << "\nreply: " << reply;
      EXPECT_NE(reply.find(expense + money(first)), std::string::npos) << reply;
      EXPECT_NE(reply.find(expense + money(second), at_other), std::string::npos) << reply;
      EXPECT_NE(reply.find(money(first - second)), std::string::npos) << reply;
      EXPECT_EQ(reply.find(es ? "No encontré" : "I found no"), std::string::npos) << reply;
    }
  }
}

// A question for what an account holds or a card owes is answered with its
// balance now, the book's own, in a book with a credit card and an account
// in a second currency.
TEST_F(AssistantSentencesTest, BalanceQuestionsGiveTheBalance) {
  struct Asked {
    const char* question;
    std::vector<const char*> accounts;
  };
  const std::vector<Asked> spanish = {
      {"cuánto debo en la tarjeta", {"Visa"}},
      {"¿cuánto me queda en la cuenta nómina?", {"Cuenta Nómina"}},
      {"qué saldo tiene la cuenta nómina", {"Cuenta Nómina"}},
      {"cuánto tengo en Ahorro USD", {"Ahorro USD"}},
      {"¿cuál es mi saldo?", {"Cuenta Nómina", "Visa", "Efectivo", "Ahorro USD"}},
      {"¿cuánta plata tengo?", {"Cuenta Nómina", "Visa", "Efectivo", "Ahorro USD"}},
  };
  const std::vector<Asked> english = {
      {"what's my card debt?", {"Visa"}},
      {"how much do I owe on the visa", {"Visa"}},
      {"what is the balance of checking", {"Checking"}},
      {"how much is left in checking?", {"Checking"}},
      {"how much do I have in Savings EUR", {"Savings EUR"}},
      {"what's my balance", {"Checking", "Visa", "Cash", "Savings EUR"}},
      {"how much money do I have?", {"Checking", "Visa", "Cash", "Savings EUR"}},
  };
  for (const Book* book : {&SPANISH, &ENGLISH}) {
    const bool es = book == &SPANISH;
    open_on_thursday(*book);
    const char* other = es ? "Ahorro USD" : "Savings EUR";
    db.account.create({.name = other,
                       .account_type = "bank",
                       .opening_balance = 250,
                       .currency = std::string(es ? "USD" : "EUR")});
    say(es ? "cobré la nómina 900" : "received 900 salary");
    say(es ? "gasté 120 en la cena con la visa" : "spent 120 on dinner with my visa");
    say(es ? "gasté 30 en el súper" : "spent 30 on groceries");
    for (const Asked& a : es ? spanish : english) {
      const std::string reply = say(a.question);
      EXPECT_EQ(reply.find(es ? "Reporte (" : "Report ("), std::string::npos)
          << a.question << "\nreply: " << reply;
      std::size_t lines = 0;
      for (const char* name : a.accounts) {
        db::Statement q(sql(),
                        "SELECT balance_cents, account_type, COALESCE(currency, '') FROM accounts "
                        "WHERE name = ?");
        q.bind(1, std::string(name));
        ASSERT_TRUE(q.step()) << name;
        const std::int64_t c = q.int64(0);
        const std::string number = cents_text(c, es);
        // Each in its own currency: the book has two.
        const std::string code = q.text(2).empty() ? book->currency : q.text(2);
        const std::string shown = std::string("  ") + name + ": " + code + " " + number;
        EXPECT_NE(reply.find(shown), std::string::npos)
            << a.question << ": " << shown << "\nreply: " << reply;
        if (q.text(1) == "credit" && c < 0) {
          EXPECT_NE(
              reply.find(std::string(es ? "(debes " : "(you owe ") + code + " " + number.substr(1)),
              std::string::npos)
              << a.question << "\nreply: " << reply;
        }
        ++lines;
      }
      EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), static_cast<long>(lines))
          << a.question << "\nreply: " << reply;
    }
  }
}

// A card's debt asked in a book without a card names no other account.
TEST_F(AssistantSentencesTest, CardDebtAskedWithoutACard) {
  open(ENGLISH);
  db.account.remove(db.account.find_by_name(ENGLISH.card)->id);
  EXPECT_EQ(say("what's my card debt?"), "Balances now:\n  You have no credit card account.");
  open(SPANISH);
  db.account.remove(db.account.find_by_name(SPANISH.card)->id);
  EXPECT_EQ(say("cuánto debo en la tarjeta"),
            "Saldos a hoy:\n  No tienes ninguna cuenta de tarjeta de crédito.");
}

// A category question counts the rows of the category's subcategories and
// names the filter it applied; a courtesy word is no category.
TEST_F(AssistantSentencesTest, CategoryQuestionsCountSubcategories) {
  open_on_thursday(SPANISH);
  const std::int64_t bank = db.account.find_by_name(SPANISH.bank)->id;
  insert_transaction_row(bank, "expense", 2500, "2026-12-10", "Supermercado y Despensa");
  run_days(
      SPANISH,
      {
          {"gasté 10 en comida", "expense 10.00 Cuenta Nómina 2026-12-17 Alimentación", "10,00"},
          {"¿cuánto gasté en comida este mes?", "", "Gastos: 35,00"},
          {"¿cuánto gasté en comida este mes?", "", "Categorías: Alimentación y sus subcategorías"},
          {"¿cuánto gasté en despensa este mes?", "", "Gastos: 25,00"},
      });
  EXPECT_EQ(say("dame el resumen de este mes, gracias").find("No encontré"), std::string::npos);
  EXPECT_EQ(say("give me this month's summary thanks").find("No encontré"), std::string::npos);
}

// The same in an English book (a fresh ledger: one book's categories only).
TEST_F(AssistantSentencesTest, QuestionsAnsweredForWhatTheyAskInEnglish) {
  check_days(ENGLISH,
             {
                 {"spent 40 on restaurants yesterday",
                  "expense 40.00 Checking 2026-12-16 Restaurants and Outings", "40.00"},
                 {"spent 10 on food", "expense 10.00 Checking 2026-12-17 Food", "10.00"},
                 {"how much did I spend yesterday", "", "Covers: 2026-12-16 to 2026-12-16"},
                 {"how much did I spend this week", "", "Covers: 2026-12-14 to 2026-12-17"},
                 {"how much did I spend this week", "", "Expense: 50.00"},
                 {"cuánto se me fue ayer", "", "Covers: 2026-12-16 to 2026-12-16"},
                 {"how much on eating out", "", "Expense: 40.00"},
                 {"¿cuánto me he gastado en restaurantes?", "", "Expense: 40.00"},
                 {"how much did I spend in november", "", "Covers: 2026-11-01 to 2026-11-30"},
                 {"how much did I spend the other day", "",
                  "I cannot tell which dates \"the other day\" means"},
                 {"how much did I spend this month", "", "Report (summary) - period: this month"},
                 {"mil gracias, genial", "", "Sorry, I did not understand"},
             });
}

// A question finds the rows stored from the same words: a plural, a word
// for a subcategory, an account's name that is no category, a card charged;
// and the rows those sentences store carry that subcategory.
TEST_F(AssistantSentencesTest, QuestionsFindWhatTheSameWordsStored) {
  open_on_thursday(SPANISH);
  db.account.create({.name = "Ahorro Euros", .account_type = "bank"});
  run_days(SPANISH, {
                        {"pagué 8 de taxi",
                         "expense 8.00 Cuenta Nómina 2026-12-17 Bus, Metro o Taxi", "8,00"},
                        {"¿cuánto gasté en taxis?", "", "Gastos: 8,00"},
                        {"¿cuánto gasté en taxis del 1 al 17?", "", "Gastos: 8,00"},
                        {"¿cuánto gasté del 1 al 10?", "", "Abarca: 2026-12-01 a 2026-12-10"},
                        {"gasté 20 en el súper",
                         "expense 20.00 Cuenta Nómina 2026-12-17 Supermercado y Despensa", "20,00"},
                        {"¿cuánto gasté en el supermercado?", "", "Gastos: 20,00"},
                        {"pagué 30 de nafta",
                         "expense 30.00 Cuenta Nómina 2026-12-17 Combustible y Peajes", "30,00"},
                        {"¿cuánto gasté en nafta?", "", "Gastos: 30,00"},
                        {"¿cuánto gasté de Ahorro Euros?", "", "cuentas Ahorro Euros"},
                        {"me reintegraron 5 en la visa", "income 5.00 Visa 2026-12-17 -", "5,00"},
                    });
  EXPECT_EQ(say("¿cuánto gasté de Ahorro Euros?").find("Categorías"), std::string::npos);
}

// The same in an English book (a fresh ledger: one book's categories only).
TEST_F(AssistantSentencesTest, QuestionsFindWhatTheSameWordsStoredInEnglish) {
  open_on_thursday(ENGLISH);
  run_days(
      ENGLISH,
      {
          {"spent 12 on petrol", "expense 12.00 Checking 2026-12-17 Fuel and Tolls", "12.00"},
          {"how much did I spend on petrol?", "", "Expense: 12.00"},
          {"paid 9 for a taxi", "expense 9.00 Checking 2026-12-17 Bus, Metro or Taxi", "9.00"},
          {"how much on taxis?", "", "Expense: 9.00"},
          {"put 25 for dinner on the visa", "expense 25.00 Visa 2026-12-17 -", "25.00"},
          {"what did I put on the visa this month?", "", "accounts Visa"},
          {"transport spending this month?", "", "Categories: Transport and its subcategories"},
      });
}

// What did not move, or moved for someone else or between the person's own
// accounts, stores nothing, whatever its words; a product asked back is
// asked with the product.
TEST_F(AssistantSentencesTest, NothingStoredOfMoneyThatWasNotThePersonsSpending) {
  check(ENGLISH, {
                     {"cancelled my gym membership of 40", "", "money that did not move"},
                     {"nearly booked a 350 flight", "", "money that did not move"},
                     {"ended up not buying the 300 sofa", "", "money that did not move"},
                     {"the new car cost our neighbour 30000", "", "someone else's money"},
                     {"paid in 200 cash at the branch", "", "between your own accounts"},
                     {"ordered 2 pizzas at 15 each", "", "amount of 30,"},
                 });
  check(SPANISH, {
                     {"anulé la compra de 45", "", "dinero que no se movió"},
                 });
}

}  // namespace
}  // namespace kelvo::app

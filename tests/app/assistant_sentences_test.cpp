// Sentences typed into the prompt bar, run as the window runs them (the
// pipeline's rules, then the controller's directive), on a Spanish and an
// English book, with what each leaves in the ledger.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/ai/pipeline.hpp"
#include "kelvo/app/application_directive.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/seed.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"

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

  std::int64_t last_id() { return count("SELECT COALESCE(MAX(id), 0) FROM transactions"); }

  void check(const Book& book, const std::vector<Case>& cases) {
    open(book);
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
                     {"how much did I spend yesterday", "", "Expense: 50.00"},
                     {"how much did I spend yesterday", "", "all accounts"},
                 });
}

TEST_F(AssistantSentencesTest, QuestionsAreReadWithOrWithoutAccents) {
  check(SPANISH, {
                     {"cuánto gasté este mes", "", "periodo: this_month"},
                     {"cuanto gasté este mes", "", "periodo: this_month"},
                     {"¿Cuánto gasté este mes?", "", "periodo: this_month"},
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

}  // namespace
}  // namespace kelvo::app

// Sentences whose roles decide what is stored: whose share of a total, which
// way money went onto or off a card, money moved between the person's own
// accounts and cards, and clear sentences of a shop or service. Each is typed
// into the prompt bar of a book seeded as the first-run wizard seeds it, or
// of one with two credit cards and a second currency, and each stored row is
// read back from the file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelvo/ai/pipeline.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/seed.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::app::roles {
namespace {

struct Book {
  const char* language;
  const char* currency;
  const char* thousands;
  const char* decimal;
  std::vector<db::AccountSpec> accounts;
};

// As the wizard seeds a book: a bank account (the default), cash and a
// credit card.
const Book FIRST_RUN_ES{"es",
                        "EUR",
                        ".",
                        ",",
                        {{.name = "Cuenta Nómina", .account_type = "bank"},
                         {.name = "Efectivo", .account_type = "cash"},
                         {.name = "Visa", .account_type = "credit"}}};
const Book FIRST_RUN_EN{"en",
                        "USD",
                        ",",
                        ".",
                        {{.name = "Checking", .account_type = "bank"},
                         {.name = "Cash", .account_type = "cash"},
                         {.name = "Visa", .account_type = "credit"}}};
// Chilean pesos, a store's card named for its store besides the Visa, and
// dollar savings.
const Book PESOS_ES{"es",
                    "CLP",
                    ".",
                    ",",
                    {{.name = "Cuenta Corriente", .account_type = "bank"},
                     {.name = "Efectivo", .account_type = "cash"},
                     {.name = "Visa", .account_type = "credit"},
                     {.name = "Mercurio", .account_type = "credit"},
                     {.name = "Ahorro USD", .account_type = "bank", .currency = "USD"}}};
const Book PESOS_EN{"en",
                    "CLP",
                    ",",
                    ".",
                    {{.name = "Checking", .account_type = "bank"},
                     {.name = "Cash", .account_type = "cash"},
                     {.name = "Visa", .account_type = "credit"},
                     {.name = "Mercurio", .account_type = "credit"},
                     {.name = "Savings USD", .account_type = "bank", .currency = "USD"}}};

// One sentence and the rows it must store ("type amount account [category]",
// oldest first, "; " between; empty for none), and a piece its reply must
// hold ("" for any).
struct Case {
  const char* sentence;
  const char* stored;
  const char* reply_holds = "";
};

class AssistantRolesTest : public test::DatabaseTest {
 protected:
  void open(const Book& book) {
    sql().execute("DELETE FROM transactions");
    for (const db::AccountRecord& a : db.account.list())
      db.account.remove(a.id);
    db.setting.set("default_currency", book.currency);
    db.setting.set("number_thousands_separator", book.thousands);
    db.setting.set("number_decimal_separator", book.decimal);
    db::seed_initial_data(db.backend(),
                          {.account_specs = book.accounts, .language = book.language});
    pipeline = std::make_unique<ai::Pipeline>(
        db, nullptr, std::nullopt, [](const std::optional<std::string>&, std::string_view) {
          return std::unique_ptr<ai::BaseEngine>();
        });
  }

  std::int64_t last_id() { return count("SELECT COALESCE(MAX(id), 0) FROM transactions"); }

  std::string stored_since(std::int64_t after_id) {
    db::Statement rows(sql(),
                       "SELECT t.type, t.amount_cents, a.name, COALESCE(t.category, '-') "
                       "FROM transactions t JOIN accounts a ON a.id = t.account_id "
                       "WHERE t.id > ? ORDER BY t.id");
    rows.bind(1, after_id);
    std::string out;
    while (rows.step()) {
      const std::int64_t cents = rows.int64(1);
      out += (out.empty() ? "" : "; ") + rows.text(0) + " " + std::to_string(cents / 100) + "." +
             (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + " " + rows.text(2) +
             " [" + rows.text(3) + "]";
    }
    return out;
  }

  void check(const Book& book, const std::vector<Case>& cases) {
    open(book);
    for (const Case& c : cases) {
      const std::int64_t before = last_id();
      const std::string reply = pipeline->process(c.sentence).message;
      EXPECT_EQ(stored_since(before), c.stored)
          << book.language << " " << book.currency << ": " << c.sentence << "\nreply: " << reply;
      EXPECT_NE(reply.find(c.reply_holds), std::string::npos)
          << book.language << ": " << c.sentence << "\nreply: " << reply;
    }
  }

  std::unique_ptr<ai::Pipeline> pipeline;
};

// A share of a total is the person's amount: the total divided by the people
// it was split between, never the total, and never the total times the
// share. What each of a count of people paid is the count times it. A share
// without its count is asked back.
TEST_F(AssistantRolesTest, APersonsShareIsTheirAmount) {
  const std::vector<Case> spanish{
      {"la cena fueron 120 entre cuatro y pagué lo mío", "expense 30.00 Cuenta Nómina [-]"},
      {"el regalo costó 90, lo dividimos entre tres y puse mi parte",
       "expense 30.00 Cuenta Nómina [Regalos y Eventos Sociales]"},
      {"pagué mi mitad de los 64 del taxi", "expense 32.00 Cuenta Nómina [Bus, Metro o Taxi]"},
      {"cada uno de mis tres primos me pasó 40", "income 120.00 Cuenta Nómina [-]"},
      {"mis dos hermanos me dieron 15 cada uno", "income 30.00 Cuenta Nómina [-]"},
      // The person paid the whole and each share is 50: which is asked.
      {"éramos cinco, puse los 250 de la parrillada y tocamos a 50 cada uno", ""},
      {"pagué mi parte de la cena, 100 en total", ""},
      {"pagué a medias la cena de 50", "expense 25.00 Cuenta Nómina [-]"},
      // Split between four, the person's share not said.
      {"pagamos 80 entre los cuatro", ""},
      {"la cena salió cara, tocamos a 35 cada uno", "expense 35.00 Cuenta Nómina [-]"},
      // The share said to be the amount is the amount; beside it, it may be.
      {"mi mitad de la cena fueron 40", "expense 40.00 Cuenta Nómina [-]"},
      {"taxi con dos amigos, 45 mi parte", ""},
      {"la pizza fueron 100 entre tres y pagué lo mío", ""},
  };
  const std::vector<Case> english{
      {"split a 90 taxi with two friends and paid my part",
       "expense 30.00 Checking [Bus, Metro or Taxi]"},
      {"the hotel room was 240 for the three of us and I paid my third",
       "expense 80.00 Checking [-]"},
      {"dinner came to 84, we split it three ways and I paid my share",
       "expense 28.00 Checking [-]"},
      {"paid my half of the 70 internet bill", "expense 35.00 Checking [Internet and Phone]"},
      {"four friends each paid me 25 for the tickets", "income 100.00 Checking [-]"},
      {"my 3 roommates each sent me 200 for rent", "income 600.00 Checking [-]"},
      {"we were six and I put in the 300 for the boat, 50 each", ""},
      {"paid my share of the 100 dinner", ""},
      {"split the 30 lunch with my sister and paid half", "expense 15.00 Checking [-]"},
      {"we each paid 18 for the escape room", "expense 18.00 Checking [-]"},
      // A count of things after "the" is still a count.
      {"bought the 3 tickets at 12 each", "expense 36.00 Checking [-]"},
  };
  check(FIRST_RUN_ES, spanish);
  check(FIRST_RUN_EN, english);
}

// Money back onto a card lowers what is owed on it: an income on the card,
// never a new charge. Cash put into the bank moves between the person's own
// accounts.
TEST_F(AssistantRolesTest, MoneyBackOntoACardLowersItsDebt) {
  const std::vector<Case> spanish{
      {"me devolvieron 75 en la visa por la chaqueta", "income 75.00 Visa [-]"},
      {"me reintegraron 60 a la visa por el vuelo cancelado", "income 60.00 Visa [-]"},
      {"devolución en la visa de 30 por las zapatillas", "income 30.00 Visa [-]"},
      {"deposité en el banco los 100 en efectivo", "", "Transferir entre cuentas"},
      {"ingresé 200 de efectivo en la cuenta", "", "Transferir entre cuentas"},
  };
  const std::vector<Case> english{
      {"got 75 back on the visa for the returned jacket", "income 75.00 Visa [-]"},
      {"money back on my visa, 60, for the cancelled flight", "income 60.00 Visa [-]"},
      {"the airline put 120 back on my card", "income 120.00 Visa [-]"},
      {"banked the 100 in cash", "", "Transfer between accounts"},
      {"put 250 of cash into the bank", "", "Transfer between accounts"},
  };
  check(FIRST_RUN_ES, spanish);
  check(FIRST_RUN_EN, english);
}

// Money between the person's own accounts and cards is no expense and no
// income: a card paid by its account's name is the card's payment; cash got
// with a debit card, and a card's cash advance, move money between them.
TEST_F(AssistantRolesTest, MoneyBetweenOwnAccountsAndCards) {
  const std::vector<Case> spanish{
      {"pagué la mercurio, 150.000",
       "expense 150000.00 Cuenta Corriente [-]; income 150000.00 Mercurio [-]"},
      {"abono de 80.000 a la mercurio",
       "expense 80000.00 Cuenta Corriente [-]; income 80000.00 Mercurio [-]"},
      {"saqué 80.000 en efectivo con la tarjeta de débito", "", "Transferir entre cuentas"},
      {"saqué 50.000 con la tarjeta de débito", "", "Transferir entre cuentas"},
      {"avance en efectivo de 200.000 con la visa", "", "Transferir entre cuentas"},
      {"compré zapatos con la mercurio, 45.000", "expense 45000.00 Mercurio [Ropa y Calzado]"},
      // Money back onto the card named by its account's name, beside another card.
      {"me devolvieron 30.000 en la mercurio por la chaqueta", "income 30000.00 Mercurio [-]"},
      // The Visa keeps pesos: dollars back onto it are not stored in it.
      {"me devolvieron 20 dólares en la visa", ""},
  };
  const std::vector<Case> english{
      {"paid the mercurio 150,000",
       "expense 150000.00 Checking [-]; income 150000.00 Mercurio [-]"},
      {"used my debit card to get 80,000 cash", "", "Transfer between accounts"},
      {"took a 200,000 cash advance on the visa", "", "Transfer between accounts"},
      {"bought shoes on the mercurio for 45,000",
       "expense 45000.00 Mercurio [Clothing and Footwear]"},
      {"got 30,000 back on the mercurio for the jacket", "income 30000.00 Mercurio [-]"},
  };
  check(PESOS_ES, spanish);
  check(PESOS_EN, english);
}

// A shop or a service with an amount is an expense, with the category the
// sentence names; amounts in words and the book's currency's slang are read;
// a number that is a change of a price is not the amount paid.
TEST_F(AssistantRolesTest, ClearSentencesAreStored) {
  const std::vector<Case> spanish{
      {"farmacia 9,80", "expense 9.80 Cuenta Nómina [Farmacia y Consultas]"},
      {"el dentista me cobró 45", "expense 45.00 Cuenta Nómina [Salud]"},
      {"recargué el celular con 15", "expense 15.00 Cuenta Nómina [Servicios Básicos]"},
      {"veinte euros de gasolina", "expense 20.00 Cuenta Nómina [Combustible y Peajes]"},
      {"gasté treinta en el cine", "expense 30.00 Cuenta Nómina [Cine y Eventos]"},
      {"el gimnasio subió la cuota 5, pagué 35", "expense 35.00 Cuenta Nómina [-]"},
      {"el taxista me debe 20", ""},
  };
  const std::vector<Case> english{
      {"drugstore 9.80", "expense 9.80 Checking [Health]"},
      {"topped up my phone with 15", "expense 15.00 Checking [Internet and Phone]"},
      {"twenty dollars on gas", "expense 20.00 Checking [Transport]"},
      // A count of hours is no amount.
      {"spent two hours at the gym", ""},
      // A shop or a service that owes the person, or where the person works.
      {"the plumber owes me 35", ""},
      {"my shift at the restaurant, 90", ""},
      {"the barber charged me 25", "expense 25.00 Checking [-]"},
      {"the gym raised its fee by 5, I paid 35", "expense 35.00 Checking [-]"},
      // "28 today" counts no things: 3 is no total.
      {"my phone plan went up by 3, paid 28 today", "expense 28.00 Checking [Internet and Phone]"},
  };
  check(FIRST_RUN_ES, spanish);
  check(FIRST_RUN_EN, english);
  // The pesos' slang is a thousand of the book's own pesos.
  check(PESOS_ES,
        {
            {"gasté 12 lucas en el almuerzo", "expense 12000.00 Cuenta Corriente [-]"},
            {"me pagaron 300 lucas por el proyecto", "income 300000.00 Cuenta Corriente [-]"},
        });
}

}  // namespace
}  // namespace kelvo::app::roles

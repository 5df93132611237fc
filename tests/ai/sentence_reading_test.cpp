// The rules' reading of a sentence: its kind, its amount and that amount's
// role, who paid whom, the day, the currency as typed and the account named.

#include "kelvo/ai/sentence_reading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "kelvo/ai/normalizer.hpp"
#include "kelvo/core/dates.hpp"

namespace kelvo::ai {
namespace {

using namespace std::chrono_literals;

// Thursday, 2026-12-17.
constexpr std::chrono::year_month_day TODAY{2026y, std::chrono::December, 17d};

struct Row {
  const char* sentence;
  SentenceKind kind;
  AmountRole role;
  // The amount to store; 0 for none.
  double amount;
  Direction direction;
  // "" for a sentence that names no day, else the day stored ("YYYY-MM-DD").
  const char* day;
  // The currency as typed beside the amount; "" for none.
  const char* currency;
  // The account the rules read; "" for none.
  const char* account;
};

ReadingContext book(bool spanish) {
  ReadingContext context;
  context.today = TODAY;
  context.day_first = spanish;
  context.format = spanish ? core::NumberFormatConfig{.thousands_sep = ".", .decimal_sep = ","}
                           : core::NumberFormatConfig{.thousands_sep = ",", .decimal_sep = "."};
  context.default_currency = spanish ? "EUR" : "USD";
  context.card_names = {"Visa"};
  return context;
}

void check(const Row& row, const ReadingContext& context) {
  SCOPED_TRACE(row.sentence);
  const SentenceReading r =
      read_sentence(normalise(row.sentence, context.format), row.sentence, context);
  EXPECT_EQ(kind_name(r.kind), kind_name(row.kind));
  EXPECT_EQ(role_name(r.role), role_name(row.role));
  if (row.amount == 0) {
    EXPECT_FALSE(r.amount.has_value()) << *r.amount;
  } else {
    ASSERT_TRUE(r.amount.has_value());
    EXPECT_DOUBLE_EQ(*r.amount, row.amount);
  }
  EXPECT_EQ(direction_name(r.direction), direction_name(row.direction));
  if (row.direction != Direction::Unknown) {
    EXPECT_FALSE(r.direction_words.empty());
  }
  const std::string day = r.day.day ? core::format_iso_date(*r.day.day) : "";
  EXPECT_EQ(day, row.day);
  EXPECT_EQ(r.currency ? r.currency->typed : "", row.currency);
  EXPECT_EQ(r.account.value_or(""), row.account);
  // Only a plain total may be put in the input field again.
  EXPECT_EQ(r.plain_total().has_value(), row.role == AmountRole::Total && row.amount != 0);
}

using K = SentenceKind;
using A = AmountRole;
using D = Direction;

TEST(SentenceReading, EnglishKinds) {
  const Row rows[] = {
      {"the customer paid my last invoice 640", K::Income, A::Total, 640, D::In, "", "", ""},
      {"my lodger paid his share of the rent, 450", K::Income, A::Total, 450, D::In, "", "", ""},
      {"got 15 cashback on my visa", K::Income, A::Total, 15, D::In, "", "", ""},
      {"cleared the amex statement, 1,200 from checking", K::CardPayment, A::Total, 1200, D::Out,
       "", "", "checking"},
      {"took out 100 at the branch", K::CashMove, A::Total, 100, D::Unknown, "", "", ""},
      {"bought 3 tickets at 12.50 each", K::Purchase, A::UnitTimesCount, 37.5, D::Out, "", "", ""},
      {"paid 30 for the taxi and 5 for the driver", K::Purchase, A::Part, 0, D::Out, "", "", ""},
      {"spent around 60 on groceries", K::Purchase, A::Approximate, 0, D::Out, "", "", ""},
      {"in the end I didn't buy the boots for 90", K::Negation, A::Total, 90, D::Unknown, "", "",
       ""},
      {"did I pay 45 for the phone bill?", K::Question, A::Total, 45, D::Out, "", "", ""},
      {"delete the last 2 expenses", K::Command, A::Total, 2, D::Unknown, "", "", ""},
      {"I'll pay 50 for the gym", K::Plan, A::Total, 50, D::Out, "", "", ""},
      {"if I buy the tv for 400", K::Hypothetical, A::Total, 400, D::Unknown, "", "", ""},
      {"how much is 50 dollars in euros", K::Hypothetical, A::Total, 50, D::Unknown, "", "dollars",
       ""},
      // "well" is no "we'll".
      {"well, paid 30 for parking yesterday", K::Purchase, A::Total, 30, D::Out, "2026-12-16", "",
       ""},
      {"spent 20 quid on lunch", K::Purchase, A::Total, 20, D::Out, "", "quid", ""},
      {"mom paid for dinner, 80", K::OthersMoney, A::Total, 80, D::Unknown, "", "", ""},
  };
  for (const Row& row : rows)
    check(row, book(false));
}

TEST(SentenceReading, SpanishKinds) {
  const Row rows[] = {
      {"la aseguradora pagó el siniestro: 1.200", K::Income, A::Total, 1200, D::In, "", "", ""},
      {"el cliente me pagó la factura, 640", K::Income, A::Total, 640, D::In, "", "", ""},
      {"dejé en cero la master con 800 desde la cuenta nómina", K::CardPayment, A::Total, 800,
       D::Out, "", "", "nómina"},
      {"saqué 200 en ventanilla", K::CashMove, A::Total, 200, D::Out, "", "", ""},
      {"compré dos menús a 11 cada uno", K::Purchase, A::UnitTimesCount, 22, D::Out, "", "", ""},
      {"pagué 30 de taxi y 5 de propina", K::Purchase, A::Part, 0, D::Out, "", "", ""},
      {"gasté unos 300 en el súper", K::Purchase, A::Approximate, 0, D::Out, "", "", ""},
      {"gasté como 40 y pico en la farmacia", K::Purchase, A::Approximate, 0, D::Out, "", "", ""},
      {"no pagué la multa de 50", K::Negation, A::Total, 50, D::Out, "", "", ""},
      {"¿pagué 45 del teléfono?", K::Question, A::Total, 45, D::Out, "", "", ""},
      {"borra los últimos 2 gastos", K::Command, A::Total, 2, D::Unknown, "", "", ""},
      {"pagaré 50 de luz", K::Plan, A::Total, 50, D::Unknown, "", "", ""},
      // The past of a verb in -rar is no future.
      {"reparé la bici y pagué 80", K::Purchase, A::Total, 80, D::Out, "", "", ""},
      {"retiré la ropa de la tintorería y pagué 12 ayer", K::Purchase, A::Total, 12, D::Out,
       "2026-12-16", "", ""},
      {"si compro la tele por 400", K::Hypothetical, A::Total, 400, D::Unknown, "", "", ""},
      {"cuánto son 50 dólares en pesos", K::Hypothetical, A::Total, 50, D::Unknown, "", "dólares",
       ""},
      {"gasté 20 pavos en comida ayer", K::Purchase, A::Total, 20, D::Out, "2026-12-16", "pavos",
       ""},
      {"mi papá pagó la cena, 80", K::OthersMoney, A::Total, 80, D::Unknown, "", "", ""},
  };
  for (const Row& row : rows)
    check(row, book(true));
}

// Who the money was and where it went, read before the words: the sentence,
// what it is read as, whose money it was, the place it went out of or into,
// whether a credit card was used, and an account the book has that the
// sentence names ("" for none).
struct RoleRow {
  const char* sentence;
  SentenceKind kind;
  AmountRole role;
  // The amount to store; 0 for none.
  double amount;
  Direction direction;
  Owner owner;
  Place place;
  bool card_used;
  const char* account_named;
};

void check_roles(const RoleRow& row, bool spanish) {
  SCOPED_TRACE(row.sentence);
  ReadingContext context = book(spanish);
  if (*row.account_named != '\0') {
    db::AccountRecord named;
    named.name = row.account_named;
    named.account_type = "bank";
    context.mentioned.push_back(named);
  }
  const SentenceReading r =
      read_sentence(normalise(row.sentence, context.format), row.sentence, context);
  EXPECT_EQ(kind_name(r.kind), kind_name(row.kind));
  EXPECT_EQ(role_name(r.role), role_name(row.role));
  if (row.amount == 0) {
    EXPECT_FALSE(r.amount.has_value()) << *r.amount;
  } else {
    ASSERT_TRUE(r.amount.has_value());
    EXPECT_DOUBLE_EQ(*r.amount, row.amount);
  }
  EXPECT_EQ(direction_name(r.direction), direction_name(row.direction));
  EXPECT_EQ(owner_name(r.owner), owner_name(row.owner));
  EXPECT_EQ(place_name(r.place), place_name(row.place));
  EXPECT_EQ(r.card_used, row.card_used);
}

using O = Owner;
using P = Place;

TEST(SentenceReading, EnglishRoles) {
  const RoleRow rows[] = {
      // Someone else's money; someone else taking the person's; a near miss.
      {"my cousin spent 300 on a new phone", K::OthersMoney, A::Total, 300, D::Unknown, O::Someone,
       P::Unsaid, false, ""},
      {"the babysitter took 30 from my purse", K::Purchase, A::Total, 30, D::Out, O::Person,
       P::Cash, false, ""},
      {"I almost bought a coat for 95", K::Negation, A::Total, 95, D::Out, O::Person, P::Unsaid,
       false, ""},
      // The direction from who paid whom.
      {"the insurer paid 250 into my account", K::Income, A::Total, 250, D::In, O::Person,
       P::Unsaid, false, ""},
      {"charged a client 120 for the logo", K::Income, A::Total, 120, D::In, O::Person, P::Unsaid,
       false, ""},
      // Cards: a charge, a debit card, money back to the card, a gift card.
      {"put the 60 deposit for the cabin on my credit card", K::Purchase, A::Total, 60, D::Out,
       O::Person, P::CreditCard, true, ""},
      {"paid 18 for lunch with my debit card", K::Purchase, A::Total, 18, D::Out, O::Person,
       P::DebitCard, false, ""},
      {"got a refund of 40 back to my credit card", K::Income, A::Total, 40, D::In, O::Person,
       P::CreditCard, false, ""},
      {"spent 30 on a gift card for mom", K::Purchase, A::Total, 30, D::Out, O::Person, P::Unsaid,
       false, ""},
      // An account's name is a name, not words of the sentence.
      {"received 500 from a client into Bills Paid", K::Income, A::Total, 500, D::In, O::Person,
       P::Unsaid, false, "Bills Paid"},
      {"a client paid me 500 into Spent Fund", K::Income, A::Total, 500, D::In, O::Person,
       P::Unsaid, false, "Spent Fund"},
      // Amounts: a count without a price, a total and a share, a price in
      // two parts.
      {"bought 3 pizzas for the party", K::Purchase, A::CountOnly, 0, D::Out, O::Person, P::Unsaid,
       false, ""},
      {"we were three, I paid the 90 and each owes me 30", K::Purchase, A::Several, 0, D::Out,
       O::Person, P::Unsaid, false, ""},
      {"paid 24 99 for the charger", K::Purchase, A::Several, 0, D::Out, O::Person, P::Unsaid,
       false, ""},
      // A range; money that did not move.
      {"the shoes were between 40 and 50", K::None, A::Approximate, 0, D::Unknown, O::Person,
       P::Unsaid, false, ""},
      {"cancelled my order of 60", K::Negation, A::Total, 60, D::Unknown, O::Person, P::Unsaid,
       false, ""},
      // Whatever was cancelled, whatever was nearly done, a thing not
      // bought: money that did not move.
      {"cancelled my gym membership of 40", K::Negation, A::Total, 40, D::Out, O::Person, P::Unsaid,
       false, ""},
      {"nearly booked a 350 flight", K::Negation, A::Total, 350, D::Unknown, O::Person, P::Unsaid,
       false, ""},
      {"ended up not buying the 300 sofa", K::Negation, A::Total, 300, D::Unknown, O::Person,
       P::Unsaid, false, ""},
      // What something cost someone else is their money.
      {"the new car cost our neighbour 30000", K::OthersMoney, A::Total, 30000, D::Unknown,
       O::Someone, P::Unsaid, false, ""},
      // Treated by someone else: their money.
      {"my boss treated me to lunch, 45", K::OthersMoney, A::Total, 45, D::Unknown, O::Someone,
       P::Unsaid, false, ""},
      // Cash paid in at a counter moves it between the person's own.
      {"paid in 200 cash at the branch", K::CashMove, A::Total, 200, D::Out, O::Person, P::Unsaid,
       false, ""},
      // A card used with no word of either side is a purchase on it.
      {"used my debit card for 22 at the chemist", K::Purchase, A::Total, 22, D::Out, O::Person,
       P::DebitCard, false, ""},
      // A count and the price of each after "at".
      {"bought 3 tickets at 12", K::Purchase, A::UnitTimesCount, 36, D::Out, O::Person, P::Unsaid,
       false, ""},
  };
  for (const RoleRow& row : rows)
    check_roles(row, false);
}

TEST(SentenceReading, SpanishRoles) {
  const RoleRow rows[] = {
      {"mi cuñado gastó 500 en la moto", K::OthersMoney, A::Total, 500, D::Unknown, O::Someone,
       P::Unsaid, false, ""},
      {"a mi vecina le costó 80 el arreglo", K::OthersMoney, A::Total, 80, D::Unknown, O::Someone,
       P::Unsaid, false, ""},
      {"el almuerzo lo pagó mi jefe, fueron 45", K::OthersMoney, A::Total, 45, D::Unknown,
       O::Someone, P::Unsaid, false, ""},
      {"la señora de la limpieza me sacó 40 de la billetera", K::Purchase, A::Total, 40, D::Out,
       O::Person, P::Cash, false, ""},
      {"casi me compro un reloj de 150", K::Negation, A::Total, 150, D::Unknown, O::Person,
       P::Unsaid, false, ""},
      {"hacienda pagó 300 en mi cuenta", K::Income, A::Total, 300, D::In, O::Person, P::Unsaid,
       false, ""},
      {"cargué 45 de nafta a la visa", K::Purchase, A::Total, 45, D::Out, O::Person, P::CreditCard,
       true, ""},
      {"compré pan por 5 con la tarjeta de débito", K::Purchase, A::Total, 5, D::Out, O::Person,
       P::DebitCard, false, ""},
      {"pagué 40 de cine con la de crédito", K::Purchase, A::Total, 40, D::Out, O::Person,
       P::CreditCard, true, ""},
      {"me devolvieron 25 en la tarjeta de crédito", K::Income, A::Total, 25, D::In, O::Person,
       P::CreditCard, true, ""},
      {"gasté 19 99 en un libro", K::Purchase, A::Several, 0, D::Out, O::Person, P::Unsaid, false,
       ""},
      {"cobré 450 de un cliente en Ahorro Euros", K::Income, A::Total, 450, D::In, O::Person,
       P::Unsaid, false, "Ahorro Euros"},
      {"compré 4 empanadas para la cena", K::Purchase, A::CountOnly, 0, D::Out, O::Person,
       P::Unsaid, false, ""},
      {"éramos cinco, pagué los 100 y cada uno me debe 20", K::Purchase, A::Several, 0, D::Out,
       O::Person, P::Unsaid, false, ""},
      {"fueron entre 40 y 50 los zapatos", K::None, A::Approximate, 0, D::Unknown, O::Person,
       P::Unsaid, false, ""},
      {"cancelé la reserva de 60", K::Negation, A::Total, 60, D::Unknown, O::Person, P::Unsaid,
       false, ""},
      {"me invitó la cena mi hermano, salió 18000", K::OthersMoney, A::Total, 18000, D::Unknown,
       O::Someone, P::Unsaid, false, ""},
      {"anulé la compra de 45000", K::Negation, A::Total, 45000, D::Unknown, O::Person, P::Unsaid,
       false, ""},
      // Money given back to the card, by any form of its verb.
      {"me reintegraron 3000 en la tarjeta de crédito por la promo", K::Income, A::Total, 3000,
       D::In, O::Person, P::CreditCard, true, ""},
      // A charge passed through the card is a purchase on it.
      {"pasé 400 del hotel por la tarjeta de crédito", K::Purchase, A::Total, 400, D::Out,
       O::Person, P::CreditCard, true, ""},
      {"compré 2 entradas a 120", K::Purchase, A::UnitTimesCount, 240, D::Out, O::Person, P::Unsaid,
       false, ""},
  };
  for (const RoleRow& row : rows)
    check_roles(row, true);
}

// A question's dates run to today unless they name their end.
TEST(SentenceReading, QuestionPeriodsOpenOnADay) {
  const std::tuple<const char*, bool, const char*, const char*> rows[] = {
      {"how much did I spend since the 3rd?", false, "2026-12-03", "2026-12-17"},
      {"what did I spend from the 1st to the 10th", false, "2026-12-01", "2026-12-10"},
      {"how much since november", false, "2026-11-01", "2026-12-17"},
      {"¿cuánto gasté desde el 3?", true, "2026-12-03", "2026-12-17"},
      {"¿cuánto gasté desde el 1 hasta el 10?", true, "2026-12-01", "2026-12-10"},
      {"¿cuánto gasté del 1 al 10?", true, "2026-12-01", "2026-12-10"},
      {"¿cuánto gasté en yoga del 5 al 12?", true, "2026-12-05", "2026-12-12"},
      // A day alone is that day.
      {"how much did I spend on the 3rd", false, "2026-12-03", "2026-12-03"},
  };
  for (const auto& [question, spanish, from, to] : rows) {
    SCOPED_TRACE(question);
    const QuestionPeriod period = read_question_period(question, TODAY, spanish);
    ASSERT_EQ(period.kind, QuestionPeriod::Kind::Range);
    EXPECT_EQ(core::format_iso_date(period.from), from);
    EXPECT_EQ(core::format_iso_date(period.to), to);
  }
}

// The direction asked back is answered by its word typed alone.
TEST(SentenceReading, TheWordTypedNextAnswersTheDirection) {
  const std::tuple<const char*, Direction> answers[] = {{"gasto", D::Out},
                                                        {"Expense", D::Out},
                                                        {"it was an expense", D::Out},
                                                        {"ingreso", D::In},
                                                        {"income.", D::In},
                                                        {"es un ingreso", D::In},
                                                        {"gasté 30", D::Unknown},
                                                        {"expense report", D::Unknown}};
  for (const auto& [typed, direction] : answers)
    EXPECT_EQ(direction_name(answered_direction(typed)), direction_name(direction)) << typed;

  for (const bool spanish : {false, true}) {
    ReadingContext context = book(spanish);
    const char* sentence = spanish ? "4,20 café" : "4.20 coffee";
    SentenceReading asked = read_sentence(normalise(sentence, context.format), sentence, context);
    EXPECT_TRUE(asked.asks_direction) << sentence;
    context.answered = D::Out;
    const SentenceReading r = read_sentence(normalise(sentence, context.format), sentence, context);
    EXPECT_EQ(kind_name(r.kind), kind_name(K::Purchase)) << sentence;
    EXPECT_EQ(direction_name(r.direction), "out");
    EXPECT_FALSE(r.asks_direction);
  }
  // Someone else's money is never answered into the person's.
  ReadingContext context = book(false);
  context.answered = D::Out;
  const SentenceReading r = read_sentence(normalise("my sister spent 70 on shoes"),
                                          "my sister spent 70 on shoes", context);
  EXPECT_EQ(kind_name(r.kind), kind_name(K::OthersMoney));
}

}  // namespace
}  // namespace kelvo::ai

// The rules' reading of a sentence: its kind, its amount and that amount's
// role, who paid whom, the day, the currency as typed and the account named.

#include "kelvo/ai/sentence_reading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace kelvo::ai

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/ai/parser_extract.hpp"
#include "kelvo/ai/parser_signals.hpp"
#include "kelvo/ai/sentence_dates.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/account.hpp"

namespace kelvo::ai {

// What a sentence typed into the prompt bar is, read once by the rules. The
// action record says what to do; the reading says what the sentence gave
// for it, so that the executor acts on the two and never on the text.

// The kind of move a sentence speaks of.
enum class SentenceKind {
  // Nothing the rules can act on.
  None,
  // Money that went out: a purchase, a bill, a fee.
  Purchase,
  // Money that came in.
  Income,
  // A credit card's bill paid from another of the person's accounts.
  CardPayment,
  // Money moved between the person's own accounts.
  OwnMove,
  // Cash taken out or put in, at a cash machine or a bank's counter.
  CashMove,
  // A question ("how much did I spend?") or a command ("show me ..."):
  // a report, the analysis, or nothing stored.
  Question,
  Command,
  // Something to come: a plan, a wish, a reminder.
  Plan,
  // Money that did not move ("in the end I didn't buy it", "almost bought",
  // "cancelé el pedido").
  Negation,
  // Someone else's money: they spent or paid it ("my sister spent 200",
  // "la cena la pagó mi suegro").
  OthersMoney,
  // A supposition or a conversion of currencies.
  Hypothetical,
};
std::string_view kind_name(SentenceKind kind);

// What the amount of a sentence is.
enum class AmountRole {
  // No amount.
  None,
  // The whole amount, as written.
  Total,
  // A price per unit with a count ("3 tickets at 12 each").
  UnitTimesCount,
  // An amount beside a part of it or an addition to it ("taxi 30 and 5
  // for the driver").
  Part,
  // About so much ("around 60", "unos 300").
  Approximate,
  // More than one amount, none of them said to be the whole.
  Several,
  // A count of things and no price ("2 palos", "3 pizzas").
  CountOnly,
  // The person's share of a total split between a count of people ("120
  // between four and I paid mine"): the total divided by the count, or
  // asked when the count is not said or the share is no whole cent.
  Share,
};
std::string_view role_name(AmountRole role);

// Which way the money went, for the person.
enum class Direction { Unknown, In, Out };
std::string_view direction_name(Direction direction);

// Whose money moved: the person's, or someone else's.
enum class Owner { Person, Someone };
std::string_view owner_name(Owner owner);

// Where the person's money went out of (a purchase) or came into (an
// income), when the sentence says it by its kind: a credit card (a charge,
// a refund back to it), a debit card (its bank account), cash (a wallet).
// A name of one of the person's accounts stands in `accounts`.
enum class Place { Unsaid, CreditCard, DebitCard, Cash };
std::string_view place_name(Place place);

// What the reading is given besides the text: the day it is read on, the
// book's way of writing numbers and dates, and the person's accounts the
// sentence names.
struct ReadingContext {
  std::chrono::year_month_day today{};
  // "3/4" is the 3rd of April (a Spanish book).
  bool day_first = false;
  std::optional<core::NumberFormatConfig> format;
  // The book's currency; nothing counts as "USD".
  std::optional<std::string> default_currency;
  // The person's accounts the sentence as typed names, in order of mention.
  std::vector<db::AccountRecord> mentioned;
  // The names of the person's credit cards.
  std::vector<std::string> card_names;
  // The direction the person typed as the answer to the question back on
  // the sentence's direction ("gasto", "income").
  Direction answered = Direction::Unknown;
  // The amount the person typed as the answer to "How much was it in all?"
  // on this sentence: its total, whatever amounts it holds.
  std::optional<double> answered_total;
};

struct SentenceReading {
  SentenceKind kind = SentenceKind::None;
  // The catalog key of what a sentence that stores nothing was read as
  // ("chat.parser.understood.plan", ".negation", ...); empty otherwise.
  std::string understood;

  AmountRole role = AmountRole::None;
  // The amount to store: the total, or the count times the unit price when
  // both are plain. Nothing when there is none to store.
  std::optional<double> amount;
  // Every amount the sentence holds, in order (dates left out).
  std::vector<double> amounts;
  // The count and the unit price of AmountRole::UnitTimesCount, and the
  // count that goes with a total ("2 coffees for 7").
  std::optional<std::int64_t> count;
  std::optional<double> unit_price;
  // The one amount is a whole number right before a plural noun that is
  // no currency: a count of things, unless the sentence is a command or a
  // question about rows.
  bool count_only = false;
  // Why the amount was not read, and the number as it stands.
  AmountRefusal refusal = AmountRefusal::None;
  std::string amount_typed;

  Direction direction = Direction::Unknown;
  // Who the money was: the sentence's roles, read before its direction.
  // Someone else's money stores nothing; the place the person's money went
  // out of or into picks the account.
  Owner owner = Owner::Person;
  Place place = Place::Unsaid;
  // The sentence is the direction asked back and nothing else is missing:
  // a word typed next ("expense") answers it.
  bool asks_direction = false;
  // The words that decided the direction ("paid my invoice", "gasté").
  std::string direction_words;
  // The rules' intent and category, for the action record.
  Intent intent = Intent::Unknown;
  std::optional<std::string> category;
  // The sentence's word for that category ("luz", "taxi"): a subcategory of
  // the person's it names is the row's category.
  std::optional<std::string> category_word;
  // The cleaned sentence with the names of the person's accounts it names
  // taken out: the text its other words (category, direction) are read on.
  std::string unnamed;
  // The sentence as typed with those names taken out: where a question's
  // category word is looked for.
  std::string typed_unnamed;

  // The day the money moved, as the sentence says it.
  SentenceDay day;
  // The dates a question asks about, and whether its words name a preset.
  QuestionPeriod question_period;
  bool names_period_preset = false;
  // A question that compares its dates with others ("higher than in
  // October", "más que el mes pasado"): those others, answered beside them.
  std::optional<QuestionPeriod> compared_period;
  // A question asking for what accounts hold or cards owe now ("what's my
  // card debt?", "qué saldo tiene la cuenta nómina"): their balances answer
  // it, not a period's figures.
  bool asks_balance = false;

  // The currency code the words point to, when they point to one.
  std::optional<std::string> currency_code;
  // The currency written with the amount, as typed ("30 euros", "$30",
  // "20 bucks"); nothing when none is.
  std::optional<NamedCurrency> currency;
  // The account the rules read after "from", "into", "cuenta" ...
  std::optional<std::string> account;
  // The person's accounts the sentence names, in order of mention.
  std::vector<db::AccountRecord> accounts;
  // A card is named ("visa", "la tarjeta"); it was used to pay ("with my
  // visa", "con la tarjeta").
  bool card_named = false;
  bool card_used = false;

  // The amount the quick actions may put in the input field: only an amount
  // read as a plain total.
  std::optional<double> plain_total() const;
};

// Reads a sentence: `cleaned` is the sentence as the normaliser left it (its
// numbers and words as the rules read them), `typed` as the person wrote it
// (who paid whom, the day, the currency word, the accounts named).
SentenceReading read_sentence(std::string_view cleaned, std::string_view typed,
                              const ReadingContext& context);

// The reply in `language` to a reading that stores nothing: what it was read
// as ("I understood a plan of 50 ...", "... money that did not move ..."),
// or what was read of an amount the reading is not sure of and the question
// back ("I read about 60 ..."). Nothing for a reading that may be stored.
std::optional<std::string> reading_reply(const SentenceReading& reading, std::string_view language,
                                         const core::NumberFormatConfig& format);

// Whether a whole sentence is the answer to a question back on the
// direction, and which.
Direction answered_direction(std::string_view typed);

// Whether a whole sentence is the answer to "How much was it in all?" (an
// amount, maybe with its currency and the words of a total: "35", "fueron
// 35 en total"), and the amount, read as the book writes numbers.
std::optional<double> answered_total(std::string_view typed, const ReadingContext& context);

}  // namespace kelvo::ai

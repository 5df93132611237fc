#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/ai/regex.hpp"

namespace kelvo::ai {

// Regular-expression fragments for one side (income or expense). A strong
// fragment speaks for its side on its own; a weak one only when nothing
// speaks for the other side.
struct WordLists {
  std::vector<std::string> strong = {};
  std::vector<std::string> weak = {};
};

// The words of one language that tell what kind of sentence it is, what
// role its amount has and who paid whom. Each list holds regular-expression
// fragments written in lower case without accents, matched on the sentence
// as typed, lower-cased and without its accents, unless its name ends in
// "_marked": those keep the accents ("me pagó" is someone paying the person,
// "me pago" is not) and are matched on the lower-cased sentence.
struct SentenceWords {
  // Something to come.
  std::vector<std::string> reminder = {};
  std::vector<std::string> wish = {};
  std::vector<std::string> plan = {};
  // A verb of the future, read with its accents ("pagarás", "tendré").
  std::vector<std::string> future_marked = {};
  // Verbs whose first person of the future ("pagaré") is written like the
  // past of another verb ("reparé"): only these count as the future.
  std::vector<std::string> future_infinitives = {};
  // Money that did not move, a question, a command, a supposition, a
  // conversion of currencies.
  std::vector<std::string> negation = {};
  std::vector<std::string> question = {};
  std::vector<std::string> command = {};
  // What a question without an amount asks about ("what did I spend").
  std::vector<std::string> question_topic = {};
  std::vector<std::string> hypothetical = {};
  std::vector<std::string> conversion = {};
  // What an amount is: about so much, so much each, a part of the whole.
  std::vector<std::string> approximate = {};
  std::vector<std::string> each = {};
  std::vector<std::string> part = {};
  // The counts written in words: "one" is 1, "two" is 2, and so on.
  std::vector<std::string> counts = {};
  // The person's share of a total ("my part", "lo mío"), and the shares
  // named by their fraction, from a half up ("half", "tercio").
  std::vector<std::string> share = {};
  std::vector<std::string> share_fractions = {};
  // How many a total was split between, "#" standing for the count in
  // digits or words: counting the person ("between four", "the three of
  // us", "éramos cinco"), or the others only ("with two friends").
  std::vector<std::string> split_between = {};
  std::vector<std::string> split_with_others = {};
  // What each one paid, the person too ("we each paid", "tocamos a"): the
  // person's share as the amount.
  std::vector<std::string> share_each = {};
  // Money that came to the person from someone else ("paid me back").
  std::vector<std::string> paid_me_marked = {};
  // Someone else paying ("the customer paid", "la aseguradora pagó"), and
  // what they paid when it was the person's ("my invoice", "el siniestro").
  std::vector<std::string> others_paid_marked = {};
  std::vector<std::string> the_persons = {};
  // The words in front of "paid" that still make the person its subject
  // ("I", "we", "just", "finally").
  std::vector<std::string> first_person = {};
  // Someone else spending their own money ("my sister spent", "mi jefe
  // gastó", "a mi jefe le costó", "la pagó mi suegro"), with its subject.
  std::vector<std::string> others_spent_marked = {};
  // Someone else paying an amount for something, to whom not said ("my
  // roommate paid 45 for the pizza").
  std::vector<std::string> others_paid_amount_marked = {};
  // Someone else taking the person's money ("took 40 from my", "me sacó"),
  // and the person's wallet it was cash in.
  std::vector<std::string> taken_marked = {};
  std::vector<std::string> wallet = {};
  // What someone else paid went into the person's account ("into my
  // account", "en mi cuenta").
  std::vector<std::string> into_the_persons = {};
  // Interest, cashback and the like paid out to the person.
  std::vector<std::string> paid_out = {};
  // Cards: a card named, bought with a card, a card's bill paid or settled.
  std::vector<std::string> card = {};
  std::vector<std::string> card_use = {};
  std::vector<std::string> card_pay = {};
  std::vector<std::string> card_settle = {};
  // A purchase put on a card ("charged 60 to my visa", "cargué 60 a la
  // visa"); a debit card, whose purchases are its bank account's; a card
  // that is the thing bought ("a gift card"), no way of paying.
  std::vector<std::string> card_charge = {};
  std::vector<std::string> debit_card = {};
  std::vector<std::string> gift_card = {};
  // Cash: at a machine, at a bank's counter, the word itself, put in or
  // taken out; and money moved between the person's own accounts.
  std::vector<std::string> cash_machine = {};
  std::vector<std::string> cash_counter = {};
  std::vector<std::string> cash = {};
  std::vector<std::string> cash_in_out = {};
  // Cash got with a debit card ("used my debit card to get 80 cash"), and a
  // card's cash advance: money between the person's own accounts.
  std::vector<std::string> cash_got = {};
  std::vector<std::string> cash_advance = {};
  // Money coming back onto a card ("got 75 back on the visa", "me
  // devolvieron 75 en la visa"), unless the person paid it ("paid back").
  std::vector<std::string> card_refund = {};
  std::vector<std::string> own_payment = {};
  std::vector<std::string> own_move = {};
  std::vector<std::string> toward = {};
  // A shop or a service the person pays ("drugstore", "el dentista",
  // "topped up"), and someone charging the person ("charged me", "me
  // cobró"): money that went out when nothing else gives the direction.
  std::vector<std::string> shop = {};
  std::vector<std::string> charged_me_marked = {};
  // Words by which a shop or service named is no payment of the person's: a
  // debt or a loan ("the plumber owes me 35"), work done there ("my shift
  // at the cafe").
  std::vector<std::string> shop_not_paid = {};
  // A change of a price ("raised its fee by 5", "subió la cuota 5"): the
  // amount after it is no amount paid.
  std::vector<std::string> price_change = {};
  // Amounts written in words: the tens from twenty up, the numbers from
  // thirteen to nineteen, and "hundred"; with the counts, a number is read
  // only beside a currency word or right after a verb of money.
  std::vector<std::string> tens = {};
  std::vector<std::string> teens = {};
  std::vector<std::string> hundred = {};
  std::vector<std::string> money_verb = {};
  // Courtesy and filler words, never a category.
  std::vector<std::string> courtesy = {};
  // Two amounts that are the ends of a range ("between 40 and 50").
  std::vector<std::string> range = {};
  // The one word that answers a question back on the direction ("expense",
  // "ingreso").
  std::vector<std::string> answer_in = {};
  std::vector<std::string> answer_out = {};
  // The words beside an amount that answers "How much was it in all?" ("it
  // was", "in total", "fueron", "en total").
  std::vector<std::string> answer_total = {};
  // What the person has, is owed or owes, with no money moved: a count of
  // things owned ("I own 3 bikes", "tengo 2 motos"), a debt ("Ana owes me
  // 35", "le debo 20 a Luis").
  std::vector<std::string> holding = {};
  std::vector<std::string> owed = {};
  // A question that asks for what an account holds or a card owes ("how
  // much do I owe on the visa", "cuánto me queda en la cuenta"), and the
  // word for a balance ("balance", "saldo"), which asks for one beside an
  // account, a card or "my".
  std::vector<std::string> balance_asked = {};
  std::vector<std::string> balance_word = {};
  // Matched on the sentence as the normaliser left it, accents kept: the
  // words of a report or an analysis asked for, money put aside on its own
  // ("ahorré", "set aside"), or moved ("transferí", "put") to a place of
  // savings ("savings", "alcancía"), the moving word first.
  std::vector<std::string> report = {};
  std::vector<std::string> analysis = {};
  std::vector<std::string> saving = {};
  std::vector<std::string> saving_move = {};
  std::vector<std::string> saving_place = {};
};

// All the words of one language.
struct LanguageCatalog {
  std::string lang;  // "en", "es", "pt"
  WordLists income = {};
  WordLists expense = {};
  SentenceWords sentence = {};
};

// The unions of every language's sentence words, one per list:
// "\b(?:a|b|...)\b".
struct SentencePatterns {
  Regex reminder;
  Regex wish;
  Regex plan;
  Regex future_marked;
  Regex future_infinitives;
  Regex negation;
  Regex question;
  Regex command;
  Regex question_topic;
  Regex hypothetical;
  Regex conversion;
  Regex approximate;
  Regex each;
  Regex part;
  // Per count, from 1 up: the words that write it.
  std::vector<Regex> counts;
  Regex share;
  // Per fraction, from a half up.
  std::vector<Regex> share_fractions;
  // Each with its count as a group: digits or a count word.
  Regex split_between;
  Regex split_with_others;
  Regex share_each;
  Regex paid_me_marked;
  Regex others_paid_marked;
  Regex the_persons;
  Regex first_person;
  Regex others_spent_marked;
  Regex others_paid_amount_marked;
  Regex taken_marked;
  Regex wallet;
  Regex into_the_persons;
  Regex paid_out;
  Regex card;
  Regex card_use;
  Regex card_pay;
  Regex card_settle;
  Regex card_charge;
  Regex debit_card;
  Regex gift_card;
  Regex cash_machine;
  Regex cash_counter;
  Regex cash;
  Regex cash_in_out;
  Regex cash_got;
  Regex cash_advance;
  Regex card_refund;
  Regex own_payment;
  Regex own_move;
  Regex toward;
  Regex shop;
  Regex charged_me_marked;
  Regex shop_not_paid;
  Regex price_change;
  std::vector<Regex> tens;
  std::vector<Regex> teens;
  Regex hundred;
  Regex money_verb;
  Regex courtesy;
  Regex range;
  // The whole sentence is the answer word, maybe after "it was" / "es".
  Regex answer_in;
  Regex answer_out;
  // The whole sentence is an amount, maybe with its currency and the words
  // of a total.
  Regex answer_total;
  Regex holding;
  Regex owed;
  Regex balance_asked;
  Regex balance_word;
  Regex report;
  Regex analysis;
  // A saving word, or a moving word and, after it, a place of savings.
  Regex savings_move;
};

// The four unions the signal stage searches with. Every text a strong
// pattern finds is also found by the base pattern of its side.
struct VocabularyPatterns {
  Regex income_strong;
  Regex income_base;  // strong, then weak
  Regex expense_strong;
  Regex expense_base;  // strong, then weak
  SentencePatterns sentence;
};

// The built-in catalogs: English, Spanish, Portuguese, in that order.
const std::vector<LanguageCatalog>& builtin_catalogs();

// Joins the catalogs' fragments, in order, into the four unions
// "\b(?:a|b|...)\b". A fragment repeated within one list is kept once, where
// it first appears. An empty list gives a pattern that never matches.
VocabularyPatterns build_patterns(const std::vector<LanguageCatalog>& catalogs);

// Catalogs by language tag, with their compiled unions. Registering rebuilds
// the unions; a reader holds on to the unions it took, so a registration never
// changes a sentence being read.
class LanguageRegistry {
 public:
  // The built-in catalogs.
  LanguageRegistry();
  explicit LanguageRegistry(std::vector<LanguageCatalog> catalogs);

  // Replaces the catalog of the same tag in its place, or appends it.
  void register_language(LanguageCatalog catalog);
  std::vector<std::string> get_registered_languages() const;
  std::vector<LanguageCatalog> catalogs() const;
  std::shared_ptr<const VocabularyPatterns> patterns() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LanguageCatalog> catalogs_;
  std::shared_ptr<const VocabularyPatterns> patterns_;
};

// The process-wide registry the parser reads.
LanguageRegistry& language_registry();

// The same operations on the process-wide registry.
VocabularyPatterns build_patterns();
void register_language(LanguageCatalog catalog);
std::vector<std::string> get_registered_languages();

}  // namespace kelvo::ai

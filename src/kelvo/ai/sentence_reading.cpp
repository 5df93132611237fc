#include "kelvo/ai/sentence_reading.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/parser_engine.hpp"
#include "kelvo/ai/parser_vocab.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

// The sentence in the three forms the words are matched on.
struct Forms {
  // As the normaliser left it: its numbers are the amounts read.
  std::string cleaned;
  // As typed, lower case, accents kept.
  std::string lowered;
  // As typed, lower case, without accents.
  std::string folded;
  // The folded text with a card that is the thing bought ("gift card") or a
  // debit card taken out: what tells a credit card named or used.
  std::string cards;
  // The cleaned text without the names of the person's accounts it names,
  // and the lowered one without them.
  std::string unnamed;
  std::string lowered_unnamed;
};

// A byte of a word: a letter or digit, or part of a letter beyond ASCII.
bool word_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80;
}

// The text without every name, matched whole and in any case (the text
// comes back in lower case when a name was taken out).
std::string without_names(const std::string& text, const std::vector<db::AccountRecord>& accounts) {
  std::string lowered = core::lower(text);
  bool taken = false;
  for (const db::AccountRecord& account : accounts) {
    const std::string name = core::lower(core::strip(account.name));
    if (name.empty())
      continue;
    for (std::size_t at = lowered.find(name); at != std::string::npos;
         at = lowered.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if ((at > 0 && word_byte(lowered[at - 1])) ||
          (end < lowered.size() && word_byte(lowered[end])))
        continue;
      lowered.replace(at, name.size(), std::string(name.size(), ' '));
      taken = true;
    }
  }
  return taken ? collapse_whitespace(lowered) : text;
}

bool is_question_form(const SentencePatterns& w, const Forms& f) {
  const std::string_view typed = core::strip(f.lowered);
  return typed.starts_with("¿") || typed.ends_with("?") || w.question.contains(f.folded);
}

// Someone else paid, read on the sentence with its accents: In when what
// they paid was the person's ("the customer paid my invoice", "la
// aseguradora pagó el siniestro"), Unknown when it was not ("mom paid for
// dinner", "mi papá pagó la cena"); nothing when the person paid.
struct OthersPaid {
  Direction direction = Direction::Unknown;
  std::string words;
  // The amount follows the verb ("el inquilino pagó 900"): to whom is not
  // said, and may be the person.
  bool amount_next = false;
};
std::optional<OthersPaid> others_paid(const SentencePatterns& w, const std::string& lowered) {
  static const Regex word_before(R"re((\w+)\W*$)re");
  static const Regex spanish_third(R"re(^(?:pagó|abonó|liquidó|cubrió|saldó|canceló)$)re");
  static const Regex paid_for(R"re(^\s+for\b)re");
  static const Regex object_opening(R"re(^\s+(\w+(?:\s+\w+)?))re");
  static const Regex amount_after(R"re(^\s+[$€£]?\d)re");
  // "my roommate paid 45 for the pizza": to whom is not said; asked.
  if (const std::optional<Match> m = w.others_paid_amount_marked.search(lowered))
    return OthersPaid{Direction::Unknown, std::string(core::strip(m->str())), true};
  for (const Match& verb : w.others_paid_marked.find_all(lowered)) {
    const std::string_view before = std::string_view(lowered).substr(0, verb.start());
    const std::optional<Match> subject = word_before.search(before);
    // At the opening, or after "I", "we", "just": the person paid.
    if (!subject || w.first_person.contains(*subject->group(1)))
      continue;
    const std::string subject_word(*subject->group(1));
    if (subject_word == "me" || subject_word == "se" || subject_word == "nos" ||
        subject_word == "ya" || subject_word == "got" || subject_word == "get")
      continue;
    const std::string_view after = std::string_view(lowered).substr(verb.end());
    const std::optional<Match> object = object_opening.search(after);
    if (object && w.the_persons.search(*object->group(1)) &&
        w.the_persons.search(*object->group(1))->start() == 0) {
      return OthersPaid{Direction::In, subject_word + " " + std::string(verb.str()) + " " +
                                           std::string(*object->group(1))};
    }
    // What they paid went into the person's account ("paid 300 into my
    // account").
    if (const std::optional<Match> into = w.into_the_persons.search(after))
      return OthersPaid{Direction::In, subject_word + " " + std::string(verb.str()) + " ... " +
                                           std::string(into->str())};
    if (paid_for.contains(after) || spanish_third.contains(verb.str()))
      return OthersPaid{Direction::Unknown, subject_word + " " + std::string(verb.str()),
                        amount_after.contains(after)};
  }
  return std::nullopt;
}

// Someone else spending their own money ("my sister spent 200", "a mi
// jefe le costó 90"): the words that say it.
std::optional<std::string> others_spend(const SentencePatterns& w, const Forms& f) {
  if (const std::optional<Match> m = w.others_spent_marked.search(f.lowered))
    return std::string(core::strip(m->str()));
  return std::nullopt;
}

// Someone else taking the person's money ("the cleaner took 40 from my
// purse", "me sacó 30 de la cartera"): the words, when the one who took is
// not the person.
std::optional<std::string> taken_from_person(const SentencePatterns& w, const Forms& f) {
  static const Regex word_before(R"re((\w+)\W*$)re");
  for (const Match& m : w.taken_marked.find_all(f.lowered)) {
    if (!m.str().starts_with("me")) {
      const std::optional<Match> subject =
          word_before.search(std::string_view(f.lowered).substr(0, m.start()));
      if (!subject || w.first_person.contains(*subject->group(1)))
        continue;
    }
    return std::string(m.str());
  }
  return std::nullopt;
}

// The words of a text between two byte offsets, without accents.
std::string folded_part(const std::string& text, std::size_t from, std::size_t to) {
  return core::fold_marks(core::lower(std::string_view(text).substr(from, to - from)));
}

// The words of a text before `at`, at most the last `count`, and after
// `end`, at most the first `count`; lower case, without accents.
std::vector<std::string_view> blank_split(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    if (blank != 0)
      words.push_back(text.substr(0, blank));
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
  return words;
}
std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i)
    out += (i == from ? "" : " ") + std::string(words[i]);
  return out;
}
std::string words_before(const std::string& text, std::size_t at, std::size_t count) {
  const std::string part = folded_part(text, 0, at);
  const std::vector<std::string_view> words = blank_split(part);
  return joined(words, words.size() > count ? words.size() - count : 0, words.size()) +
         (part.ends_with(' ') ? " " : "");
}
std::string words_after(const std::string& text, std::size_t end, std::size_t count) {
  const std::string part = folded_part(text, end, text.size());
  const std::vector<std::string_view> words = blank_split(part);
  return (part.starts_with(' ') ? " " : "") + joined(words, 0, std::min(count, words.size()));
}

bool approximate_at(const SentencePatterns& w, const std::string& cleaned,
                    const AmountReading& amount) {
  static const Regex tail(R"re(^\s*(?:-?ish\b|-?odd\b|\+|y\s+pico\b|y\s+algo\b|o\s+algo\b))re");
  static const Regex tilde(R"re(~\s*$)re");
  static const Regex word(R"re(\w+)re");
  const std::string before = words_before(cleaned, amount.start, 4);
  const std::string after = words_after(cleaned, amount.end, 4);
  if (tail.contains(after) || tilde.contains(before))
    return true;
  // A word for "about" right in front, maybe with one word between ("around
  // $60", "like 40 bucks"), or a few words after ("60 or so", "300 más o
  // menos").
  for (const Match& m : w.approximate.find_all(before)) {
    if (word.find_all(std::string_view(before).substr(m.end())).size() <= 1)
      return true;
  }
  static const Regex after_words(
      R"re(^\s*(?:\w+\s+)?(?:or\s+so|give\s+or\s+take|more\s+or\s+less|mas\s+o\s+menos|aprox(?:imadamente)?|or\s+something|o\s+algo(?:\s+asi)?|y\s+pico|y\s+algo|ish)\b)re");
  return after_words.contains(after);
}

bool each_after(const SentencePatterns& w, const std::string& cleaned,
                const AmountReading& amount) {
  // After "and" the words are of what comes next: "paid the 120 and each
  // owes me 30" is a total and a share, never multiplied.
  static const Regex opening(R"re(^\W*(?:(?!(?:and|y|but|pero)\b)\w+\s+)?)re");
  const std::string after = words_after(cleaned, amount.end, 3);
  for (const Match& m : w.each.find_all(after)) {
    const std::optional<Match> lead = opening.search(after);
    if (m.start() <= lead->end())
      return true;
  }
  return false;
}

// The count written in words before `at` ("dos menús a 11"), if any.
std::optional<std::int64_t> count_word_before(const SentencePatterns& w, const std::string& text,
                                              std::size_t at) {
  const std::string before = folded_part(text, 0, at);
  std::optional<std::int64_t> found;
  std::size_t where = 0;
  for (std::size_t n = 0; n < w.counts.size(); ++n) {
    for (const Match& m : w.counts[n].find_all(before)) {
      if (!found || m.start() < where) {
        found = static_cast<std::int64_t>(n + 1);
        where = m.start();
      }
    }
  }
  return found;
}

bool is_whole_count(double value) {
  return value >= 1 && value <= 1000 && std::floor(value) == value;
}

// A count in digits: a whole number right before a word that is not a
// currency, a suffix or a day ("3 tickets", "2 cafés"; not "28 today").
bool counts_things(const std::string& cleaned, const AmountReading& amount) {
  static const Regex noun(
      R"re(^\s+(?!(?:usd|eur|euros?|dollars?|d[oó]lares|pesos?|bucks|k|mil|lucas?|pavos|quid|on|en|for|por|at|a|de|del|of|in|to|and|y|each|cada|back|more|less|left|off|extra|change|m[aá]s|menos|today|yesterday|tonight|tomorrow|hoy|ayer|anoche|ma[nñ]ana|this|last|ago)\b)[a-záéíóúñü]{2,})re");
  return amount.value && is_whole_count(*amount.value) &&
         noun.contains(std::string_view(cleaned).substr(amount.end));
}

// A count of things with no price: the only amount, a whole number right
// before a plural noun that is no currency ("gasté 2 palos en la tele").
bool counts_only(const std::string& cleaned, const AmountReading& amount) {
  // A plural: not a currency or a span of time, not a word that only ends
  // like one ("bonus", "glass", "towards", "lunes").
  static const Regex plural(
      R"re(^\s+(?!(?:pounds|libras|reales|reais|soles|yenes|francos|centavos|cents|pennies|grands?|lukas|mangos|pesitos|euritos|d[oó]lares|dollars|euros|pesos|bucks|lucas|pavos|quids|months|meses|days|d[ií]as|weeks|semanas|years|a[nñ]os|hours|horas|nights|noches|towards|afterwards|thanks|gracias|gas|mes|lunes|martes|mi[eé]rcoles|jueves|viernes|las|los|les|nos|mis|sus|tus|m[aá]s|menos|despu[eé]s|antes|pues|entonces|adem[aá]s|this|was|has|as|its|yes|plus|less)\b)[a-záéíóúñü]*[a-záéíóúñü](?<!us|ss|is)s\b)re");
  return amount.value && *amount.value <= 100 && counts_things(cleaned, amount) &&
         plural.contains(std::string_view(cleaned).substr(amount.end));
}

void read_role(const SentencePatterns& w, const std::string& cleaned,
               const std::vector<AmountReading>& amounts, SentenceReading& r) {
  static const Regex times(R"re(^\s*[x×*]\s*$)re");
  static const Regex unit_lead(R"re(\b(?:at|a|@)\s*$)re");
  static const Regex total_lead(R"re(\b(?:for|por|en|on|=|total|totaling|in\s+all)\s*$)re");
  if (amounts.empty() || !amounts.front().value) {
    r.role = AmountRole::None;
    return;
  }
  for (const AmountReading& a : amounts) {
    if (a.value)
      r.amounts.push_back(*a.value);
  }
  const AmountReading& first = amounts.front();
  const bool approximate = std::any_of(amounts.begin(), amounts.end(), [&](const auto& a) {
    return a.value && approximate_at(w, cleaned, a);
  });
  if (r.amounts.size() == 1) {
    if (approximate) {
      r.role = AmountRole::Approximate;
      return;
    }
    if (each_after(w, cleaned, first)) {
      r.role = AmountRole::UnitTimesCount;
      r.unit_price = *first.value;
      r.count = count_word_before(w, cleaned, first.start);
      return;
    }
    r.count_only = !r.currency && counts_only(cleaned, first);
    r.role = AmountRole::Total;
    r.amount = *first.value;
    return;
  }
  if (approximate) {
    r.role = AmountRole::Approximate;
    return;
  }
  // The two ends of a range ("between 40 and 50", "entre 40 y 50"), or two
  // amounts that may be one price spoken in two parts ("19 99").
  static const Regex range_between(R"re(^\s*(?:and|y|or|o|to|a|-)\s*$)re");
  static const Regex two_parts(R"re(^\d{1,4} \d{2}$)re");
  if (r.amounts.size() == 2 &&
      ((range_between.contains(folded_part(cleaned, first.end, amounts[1].start)) &&
        w.range.contains(words_before(cleaned, first.start, 2))) ||
       two_parts.contains(
           std::string_view(cleaned).substr(first.start, amounts[1].end - first.start)))) {
    r.role = w.range.contains(words_before(cleaned, first.start, 2)) ? AmountRole::Approximate
                                                                     : AmountRole::Several;
    return;
  }
  if (r.amounts.size() == 2) {
    const AmountReading& second = amounts[1];
    const std::string between = folded_part(cleaned, first.end, second.start);
    // "3 x 12", "3 tickets at 12 each", "12 each for 3 tickets".
    const bool first_each = each_after(w, cleaned, first);
    const bool second_each = each_after(w, cleaned, second);
    if (times.contains(between) || second_each || first_each) {
      const AmountReading& unit = first_each && !second_each ? first : second;
      const AmountReading& count = &unit == &first ? second : first;
      // "the 250" is a total, not a count ("the 3 tickets" is one): a total
      // and each one's share ("put in the 250 and we came to 50 each") are
      // never multiplied.
      static const Regex article(R"re(\b(?:the|los|las|el|la|those|these|esos|esas)\s*$)re");
      if (!times.contains(between) && !counts_things(cleaned, count) &&
          article.contains(words_before(cleaned, count.start, 2))) {
        r.role = AmountRole::Several;
        return;
      }
      r.role = AmountRole::UnitTimesCount;
      r.unit_price = *unit.value;
      if (is_whole_count(*count.value))
        r.count = static_cast<std::int64_t>(*count.value);
      return;
    }
    if (w.part.contains(core::fold_marks(core::lower(cleaned)))) {
      r.role = AmountRole::Part;
      return;
    }
    // "2 coffees for 7", "paid 20 for 2 pizzas": a count of things and the
    // total; "3 tickets at 12", "2 entradas a 12000": the price of each.
    const bool first_counts = counts_things(cleaned, first);
    const bool second_counts = counts_things(cleaned, second);
    if (first_counts != second_counts) {
      const AmountReading& count = first_counts ? first : second;
      const AmountReading& total = first_counts ? second : first;
      const std::string lead = words_before(cleaned, total.start, 2);
      if (&total == &second && unit_lead.contains(lead)) {
        r.role = AmountRole::UnitTimesCount;
        r.unit_price = *total.value;
        r.count = static_cast<std::int64_t>(*count.value);
        return;
      }
      if (&total == &first || total_lead.contains(lead)) {
        r.role = AmountRole::Total;
        r.amount = *total.value;
        r.count = static_cast<std::int64_t>(*count.value);
        return;
      }
    }
  } else if (w.part.contains(core::fold_marks(core::lower(cleaned)))) {
    r.role = AmountRole::Part;
    return;
  }
  r.role = AmountRole::Several;
}

// The count a group of a "#" fragment holds: digits, or a count word.
std::optional<std::int64_t> count_in(const SentencePatterns& w, std::string_view text) {
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) != 0) {
    std::int64_t n = 0;
    for (const char c : text)
      n = n * 10 + (c - '0');
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  for (std::size_t n = 0; n < w.counts.size(); ++n) {
    const std::optional<Match> m = w.counts[n].search(text);
    if (m && m->start() == 0 && m->end() == text.size())
      return static_cast<std::int64_t>(n + 1);
  }
  return std::nullopt;
}

// The count of a "#" fragment's match: its one group that took part.
std::optional<std::int64_t> counted_group(const SentencePatterns& w, const Match& m) {
  for (std::size_t g = 1; g <= m.group_count(); ++g) {
    if (const std::optional<std::string_view> text = m.group(g))
      return count_in(w, *text);
  }
  return std::nullopt;
}

// How a sentence splits a total: the person's share named, and between how
// many people, when it says so.
struct ShareWords {
  // "my part", "lo mío".
  bool named = false;
  // The share is the amount ("my share was 30", "mi parte son 40"), or may
  // be ("45 my part").
  bool is_amount = false;
  bool maybe_amount = false;
  // "we each paid", "tocamos a": the amount is each one's.
  bool each = false;
  std::optional<std::int64_t> people;
  // The total is said split between them ("between four", "three ways").
  bool split = false;
  // The words say two different counts ("my half" of "the three of us").
  bool counts_differ = false;
};

ShareWords share_words(const SentencePatterns& w, const std::string& folded) {
  ShareWords s;
  s.each = w.share_each.contains(folded);
  std::vector<std::int64_t> counts;
  static const Regex amount_after(
      R"re(^(?:\s+\w+){0,3}?\s*(?:was|is|were|came\s+to|comes\s+to|:|=|son|fue|fueron|era|es|salio|sale|quedo|queda)\s*[$€£]?\s*\d)re");
  static const Regex amount_before(
      R"re(\d[\d.,]*\s*[,:=]?\s*(?:(?:was|is|es|fue|son|as|como)\s+)?$)re");
  for (const Match& m : w.share.find_all(folded)) {
    s.named = true;
    s.is_amount = s.is_amount || amount_after.contains(std::string_view(folded).substr(m.end()));
    s.maybe_amount =
        s.maybe_amount || amount_before.contains(std::string_view(folded).substr(0, m.start()));
    for (std::size_t n = 0; n < w.share_fractions.size(); ++n) {
      if (w.share_fractions[n].contains(m.str()))
        counts.push_back(static_cast<std::int64_t>(n + 2));
    }
  }
  for (const Match& m : w.split_between.find_all(folded)) {
    if (const std::optional<std::int64_t> n = counted_group(w, m)) {
      counts.push_back(*n);
      s.split = true;
    }
  }
  for (const Match& m : w.split_with_others.find_all(folded)) {
    if (const std::optional<std::int64_t> n = counted_group(w, m))
      counts.push_back(*n + 1);
  }
  if (!counts.empty()) {
    s.people = counts.front();
    s.counts_differ = std::any_of(counts.begin(), counts.end(),
                                  [&](std::int64_t n) { return n != counts.front(); });
  }
  return s;
}

// The person's share of a total, read over what the amounts alone gave. A
// total and a share are never multiplied; a share without its count, or
// not a whole cent, is asked.
void read_share(const SentencePatterns& w, const std::string& folded, SentenceReading& r) {
  const ShareWords s = share_words(w, folded);
  // A total split between several, the person's share not said ("pagamos
  // 80 entre los cuatro"): which share is asked.
  if (s.split && !s.named && !s.each && r.amounts.size() == 1 && r.role == AmountRole::Total) {
    r.role = AmountRole::Share;
    r.amount.reset();
    r.count.reset();
    return;
  }
  if ((!s.named && !s.each) || r.amounts.empty())
    return;
  r.count.reset();
  r.unit_price.reset();
  if (r.amounts.size() > 1) {
    r.role = AmountRole::Several;
    r.amount.reset();
    return;
  }
  r.role = AmountRole::Share;
  // What each one paid, the person too, is the person's amount.
  if ((s.each && !s.named) || s.is_amount) {
    // So is the share said to be the amount ("my share was 30").
    r.amount = r.amounts.front();
    return;
  }
  r.amount.reset();
  if (!s.people || s.counts_differ || *s.people < 2 || s.maybe_amount)
    return;
  const double cents = std::round(r.amounts.front() * 100.0);
  const auto total = static_cast<std::int64_t>(cents);
  if (total % *s.people != 0)
    return;
  r.count = s.people;
  r.amount = static_cast<double>(total / *s.people) / 100.0;
}

// What each of a count of people paid, "each" said before the amount ("four
// friends each paid me 25", "cada uno de mis tres primos me pasó 40"): the
// count times it, the count written in words before the amount; without a
// count, how many is asked.
void read_each_before(const SentencePatterns& w, const std::string& cleaned,
                      const std::vector<AmountReading>& amounts, SentenceReading& r) {
  if (r.role != AmountRole::Total || amounts.size() != 1 || !amounts.front().value)
    return;
  const std::string before = folded_part(cleaned, 0, amounts.front().start);
  static const Regex clause(R"re([,;.]|\b(?:and|y|but|pero)\b)re");
  const std::vector<Match> each = w.each.find_all(before);
  if (each.empty())
    return;
  // Not across a clause: "each month I pay, and today 25".
  for (const Match& m : clause.find_all(before)) {
    if (m.start() >= each.back().end())
      return;
  }
  const std::string without_each = w.each.sub(before, " ");
  std::optional<std::int64_t> count;
  // From two up: "one" and "un" are no count of people here.
  for (std::size_t n = 1; n < w.counts.size() && !count; ++n) {
    if (w.counts[n].contains(without_each))
      count = static_cast<std::int64_t>(n + 1);
  }
  r.role = AmountRole::UnitTimesCount;
  r.unit_price = *amounts.front().value;
  r.amount.reset();
  r.count = count;
}

// A whole token of `text` the pattern matches.
bool whole_word(const Regex& pattern, std::string_view word) {
  const std::optional<Match> m = pattern.search(word);
  return m && m->start() == 0 && m->end() == word.size();
}

// The number written in words from `tokens[at]` ("twenty five", "treinta y
// cinco", "veintidós", "fifteen", "cien"), and the token after it.
std::optional<std::pair<std::int64_t, std::size_t>> number_in_words(
    const SentencePatterns& w, const std::vector<std::string>& tokens, std::size_t at) {
  const auto unit = [&](std::size_t i) -> std::optional<std::int64_t> {
    if (i >= tokens.size())
      return std::nullopt;
    for (std::size_t n = 0; n < 9 && n < w.counts.size(); ++n) {
      if (whole_word(w.counts[n], tokens[i]))
        return static_cast<std::int64_t>(n + 1);
    }
    return std::nullopt;
  };
  const std::string& word = tokens[at];
  if (whole_word(w.hundred, word))
    return std::pair<std::int64_t, std::size_t>{100, at + 1};
  if (at + 1 < tokens.size() && whole_word(w.hundred, word + " " + tokens[at + 1]))
    return std::pair<std::int64_t, std::size_t>{100, at + 2};
  for (std::size_t n = 0; n < w.tens.size(); ++n) {
    if (!whole_word(w.tens[n], word))
      continue;
    const auto tens = static_cast<std::int64_t>(20 + 10 * n);
    if (at + 2 < tokens.size() && tokens[at + 1] == "y")
      if (const std::optional<std::int64_t> u = unit(at + 2))
        return std::pair<std::int64_t, std::size_t>{tens + *u, at + 3};
    if (const std::optional<std::int64_t> u = unit(at + 1))
      return std::pair<std::int64_t, std::size_t>{tens + *u, at + 2};
    return std::pair<std::int64_t, std::size_t>{tens, at + 1};
  }
  // "veintidós": twenty and a unit in one word.
  if (word.starts_with("veinti")) {
    const std::vector<std::string> rest{word.substr(6)};
    for (std::size_t n = 0; n < 9 && n < w.counts.size(); ++n) {
      if (whole_word(w.counts[n], rest.front()))
        return std::pair<std::int64_t, std::size_t>{static_cast<std::int64_t>(21 + n), at + 1};
    }
  }
  for (std::size_t n = 0; n < w.teens.size(); ++n) {
    if (whole_word(w.teens[n], word))
      return std::pair<std::int64_t, std::size_t>{static_cast<std::int64_t>(13 + n), at + 1};
  }
  for (std::size_t n = 0; n < w.counts.size(); ++n) {
    if (whole_word(w.counts[n], word))
      return std::pair<std::int64_t, std::size_t>{static_cast<std::int64_t>(n + 1), at + 1};
  }
  return std::nullopt;
}

// The sentence with an amount written in words put in digits ("veinte
// euros de gasolina", "spent twenty on lunch"), when it has no number in
// digits: only a number right before a currency word, or right after a verb
// of money and more than one, is an amount ("with two friends" is not).
std::string amount_words_in_digits(const SentencePatterns& w, const std::string& cleaned) {
  if (std::any_of(cleaned.begin(), cleaned.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return cleaned;
  static const Regex currency_word(
      R"re(^(?:dollars?|bucks|euros?|pavos|pesos?|lucas?|lukas?|dolares|dolar|quid|pounds|libras)$)re");
  std::string folded = core::fold_marks(core::lower(cleaned));
  std::replace(folded.begin(), folded.end(), '-', ' ');
  std::vector<std::string> tokens;
  for (const std::string_view token : blank_split(folded))
    tokens.emplace_back(token);
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    const auto number = number_in_words(w, tokens, at);
    if (!number)
      continue;
    const bool before_currency =
        number->second < tokens.size() && currency_word.contains(tokens[number->second]);
    // After a verb, the number is an amount only when what follows is no
    // thing counted ("spent two hours at the gym").
    static const Regex amount_end(
        R"re(^(?:on|for|at|in|to|of|en|de|por|para|a|al|con|with|y|and|today|yesterday|hoy|ayer)$)re");
    const bool after_verb =
        at > 0 && whole_word(w.money_verb, tokens[at - 1]) && number->first > 1 &&
        (number->second == tokens.size() || amount_end.contains(tokens[number->second]));
    if (!before_currency && !after_verb)
      continue;
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i == at)
        out += (out.empty() ? "" : " ") + std::to_string(number->first);
      else if (i < at || i >= number->second)
        out += (out.empty() ? "" : " ") + tokens[i];
    }
    return out;
  }
  return cleaned;
}

// The amounts that are no amount paid: one right after a change of a price
// ("raised its fee by 5, I paid 35"), when another amount is left.
std::vector<AmountReading> without_price_changes(const SentencePatterns& w,
                                                 const std::string& cleaned,
                                                 std::vector<AmountReading> amounts) {
  if (amounts.size() < 2)
    return amounts;
  std::vector<AmountReading> kept;
  for (const AmountReading& a : amounts) {
    static const Regex ends(R"re(\s*$)re");
    const std::string before = words_before(cleaned, a.start, 5);
    bool change = false;
    for (const Match& m : w.price_change.find_all(before))
      change = change || ends.search(before, m.end())->start() == m.end();
    if (!change)
      kept.push_back(a);
  }
  return kept.empty() ? amounts : kept;
}

// Cash at a cash machine or a bank's counter, or cash put in or taken out,
// by the words as read or as typed (the normaliser reads "paid in 200" as
// spending).
bool is_cash_move(const SentencePatterns& w, const Forms& f) {
  const std::string& folded = f.folded;
  // Cash got or put in with a debit card is its bank account's cash
  // ("saqué 100 con la tarjeta de débito").
  if (w.cash_advance.contains(folded) ||
      (w.debit_card.contains(folded) && ((w.cash.contains(folded) && w.cash_got.contains(folded)) ||
                                         w.cash_in_out.contains(folded))))
    return true;
  return w.cash_machine.contains(folded) ||
         ((w.cash_in_out.contains(folded) || w.cash_in_out.contains(core::fold_marks(f.lowered))) &&
          (w.cash.contains(folded) || w.cash_counter.contains(folded)));
}

// A card's bill paid, by the words or by the name of one of the person's
// cards ("<card> payment", "pago de la <card>"); not a purchase made with
// the card.
bool is_card_payment(const SentencePatterns& w, const Forms& f,
                     const std::vector<std::string>& card_names) {
  // A card's bill settled ("cleared the amex statement", "dejé en cero la
  // master"), whatever else the sentence says.
  if (w.card_settle.contains(f.cards) && w.card.contains(f.cards))
    return true;
  if (w.card_use.contains(f.cards))
    return false;
  static const Regex payment_after(R"(^\s+(?:payments?|bill)\b)");
  static const Regex payment_before(
      R"(\b(?:pago|pague|abone|cancele|liquide|salde)\s+(?:de\s+|a\s+)?(?:la\s+|mi\s+|el\s+)?$|\b(?:paid|pay|cleared|settled)\s+(?:off\s+)?(?:the\s+|my\s+)?$)");
  // A payment toward the card by its name ("abono de 80.000 a la <card>",
  // "payment of 200 to the <card>").
  static const Regex toward_name(
      R"(\b(?:a|al|para|to|towards?|into)\s+(?:la\s+|mi\s+|el\s+|the\s+|my\s+)?$)");
  static const Regex payment_word(R"(\b(?:pago|pague|abono|abone|payment|paid|pay|payed)\b)");
  for (const std::string& card : card_names) {
    const std::string name = core::fold_marks(core::lower(core::strip(card)));
    if (name.empty())
      continue;
    for (std::size_t at = f.cards.find(name); at != std::string::npos;
         at = f.cards.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if ((at > 0 && word_byte(f.cards[at - 1])) ||
          (end < f.cards.size() && word_byte(f.cards[end])))
        continue;
      const std::string_view before = std::string_view(f.cards).substr(0, at);
      if (payment_after.contains(std::string_view(f.cards).substr(end)) ||
          payment_before.contains(before) ||
          (toward_name.contains(before) && payment_word.contains(before)))
        return true;
    }
  }
  if (!w.card.contains(f.cards) && card_names.empty())
    return false;
  const bool card_word = w.card.contains(f.cards);
  return card_word && (w.card_pay.contains(f.cards) || w.card_settle.contains(f.cards));
}

bool mixes_directions(const VocabularyPatterns& v, const ParseSignals& s) {
  if (s.savings_transfer || !v.expense_strong.contains(s.raw_text))
    return false;
  if (v.income_strong.contains(s.raw_text))
    return true;
  for (const std::string_view name : INCOME_CATEGORIES) {
    if (s.category == name)
      return true;
  }
  return false;
}

std::string first_match(const Regex& pattern, std::string_view text) {
  const std::optional<Match> m = pattern.search(text);
  return m ? std::string(m->str()) : std::string();
}

// ---------------------------------------------------------------- roles
//
// What a sentence is, decided by one ordered table. The reading first
// gathers the sentence's roles: who paid and who received, which of the
// person's accounts or cards, what amount and what share of it, which day,
// and what its words mark it as (a question, a plan, money that did not
// move). The first row whose needs the roles meet says what the sentence
// stores: a kind the executor acts on, a reason nothing is stored (the
// catalog key of what it was read as), or the amount asked back.
//
// A new kind of sentence is a new row, put above the rows it must win over;
// its words go in the per-language tables (parser_vocab.cpp) and the role
// they fill in SentenceRoles. No row matched: nothing is stored, and an
// amount with no direction is asked back.
struct SentenceRoles {
  // Asked or commanded: a report, the analysis, answered and never stored.
  bool question = false;
  // An amount, a word of money moved, or a number that does not read.
  bool about_money = false;
  // What the words mark the sentence as.
  bool conversion = false;
  // A question of an account's or a card's balance ("how much do I have in
  // dollars" asks a balance, not a conversion).
  bool asks_balance = false;
  bool hypothetical = false;
  bool question_form = false;
  bool command = false;
  bool negation = false;
  bool reminder = false;
  bool wish = false;
  bool plan = false;
  // A day to come and no date of it ("next week").
  bool future_day = false;
  // A verb or day of what is to come ("I'll pay", "mañana pago").
  bool future_marked = false;
  // Money only held, or owed either way: nothing moved.
  bool holding = false;
  bool owed = false;
  // Who paid: someone else's own money.
  bool someone = false;
  // How many amounts the sentence holds.
  std::size_t amounts = 0;
  // Between the person's own accounts: a moving word toward one named.
  bool own_move = false;
  // The words alone give a direction.
  bool spending_words = false;
  // A credit card's bill paid from another of the person's accounts.
  bool card_payment = false;
  // Cash taken out or put in.
  bool cash_move = false;
  // Which way the money went for the person, as the roles give it.
  Direction direction = Direction::Unknown;
  // A shop or a service named, no word of money coming in, and an amount
  // read for sure (a total, a share, a count times a price).
  bool shop_paid = false;
};

struct RoleRow {
  // What the row reads, for the reader of this table.
  std::string_view name;
  bool (*needs)(const SentenceRoles&);
  SentenceKind kind = SentenceKind::None;
  // The catalog key of what a sentence that stores nothing was read as.
  std::string_view understood;
  // Which amount is meant is asked back.
  bool ask_amount = false;
  // The direction the row gives, when the words alone gave none.
  Direction gives = Direction::Unknown;
};

constexpr std::string_view CONVERSION = "chat.parser.understood.conversion";
constexpr std::string_view HYPOTHETICAL = "chat.parser.understood.hypothetical";
constexpr std::string_view PLAN = "chat.parser.understood.plan";

// clang-format off
constexpr RoleRow ROLE_ROWS[] = {
    // Questions and commands: answered, never stored.
    {"asked: a conversion",
     [](const SentenceRoles& s) { return s.question && s.conversion && !s.asks_balance; },
     SentenceKind::Hypothetical, CONVERSION},
    {"asked: a supposition", [](const SentenceRoles& s) { return s.question && s.hypothetical; },
     SentenceKind::Hypothetical, HYPOTHETICAL},
    {"asked: a command", [](const SentenceRoles& s) { return s.question && s.command; },
     SentenceKind::Command, {}},
    {"asked: a question", [](const SentenceRoles& s) { return s.question; },
     SentenceKind::Question, {}},
    // No money in it: nothing to read further.
    {"no money", [](const SentenceRoles& s) { return !s.about_money; }, SentenceKind::None, {}},
    // Money that has not moved, or not the person's.
    {"a conversion", [](const SentenceRoles& s) { return s.conversion; },
     SentenceKind::Hypothetical, CONVERSION},
    {"a supposition", [](const SentenceRoles& s) { return s.hypothetical; },
     SentenceKind::Hypothetical, HYPOTHETICAL},
    {"a question with an amount", [](const SentenceRoles& s) { return s.question_form; },
     SentenceKind::Question, "chat.parser.understood.question"},
    {"a command with an amount", [](const SentenceRoles& s) { return s.command; },
     SentenceKind::Command, "chat.parser.understood.command"},
    {"did not move", [](const SentenceRoles& s) { return s.negation && s.amounts <= 1; },
     SentenceKind::Negation, "chat.parser.understood.negation"},
    {"a reminder", [](const SentenceRoles& s) { return s.reminder; },
     SentenceKind::Plan, "chat.parser.understood.reminder"},
    {"a wish", [](const SentenceRoles& s) { return s.wish; },
     SentenceKind::Plan, "chat.parser.understood.wish"},
    {"a plan", [](const SentenceRoles& s) { return s.plan || s.future_day; },
     SentenceKind::Plan, PLAN},
    {"owed, either way", [](const SentenceRoles& s) { return s.owed; },
     SentenceKind::Negation, "chat.parser.understood.owed"},
    {"only held", [](const SentenceRoles& s) { return s.holding; },
     SentenceKind::Negation, "chat.parser.understood.holding"},
    {"someone else's money", [](const SentenceRoles& s) { return s.someone && s.amounts <= 1; },
     SentenceKind::OthersMoney, "chat.parser.understood.others_money"},
    // Someone else's and maybe the person's too.
    {"someone else's, several amounts", [](const SentenceRoles& s) { return s.someone; },
     SentenceKind::None, {}, true},
    // Between the person's own accounts and cards.
    {"moved between own accounts",
     [](const SentenceRoles& s) { return s.own_move && (!s.spending_words || !s.card_payment); },
     SentenceKind::OwnMove, {}},
    {"a card's bill paid", [](const SentenceRoles& s) { return s.card_payment; },
     SentenceKind::CardPayment, {}},
    {"cash taken out or put in", [](const SentenceRoles& s) { return s.cash_move; },
     SentenceKind::CashMove, {}},
    {"to come", [](const SentenceRoles& s) { return s.future_marked; }, SentenceKind::Plan, PLAN},
    // The person's money, in or out.
    {"came in", [](const SentenceRoles& s) { return s.direction == Direction::In; },
     SentenceKind::Income, {}},
    {"went out", [](const SentenceRoles& s) { return s.direction == Direction::Out; },
     SentenceKind::Purchase, {}},
    // A shop or a service and an amount, nothing else said: paid for.
    {"a shop or a service paid",
     [](const SentenceRoles& s) { return s.direction == Direction::Unknown && s.shop_paid; },
     SentenceKind::Purchase, {}, false, Direction::Out},
};
// clang-format on

const RoleRow* first_row(const SentenceRoles& roles) {
  for (const RoleRow& row : ROLE_ROWS) {
    if (row.needs(roles))
      return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view kind_name(SentenceKind kind) {
  switch (kind) {
    case SentenceKind::Purchase:
      return "purchase";
    case SentenceKind::Income:
      return "income";
    case SentenceKind::CardPayment:
      return "card_payment";
    case SentenceKind::OwnMove:
      return "own_move";
    case SentenceKind::CashMove:
      return "cash_move";
    case SentenceKind::Question:
      return "question";
    case SentenceKind::Command:
      return "command";
    case SentenceKind::Plan:
      return "plan";
    case SentenceKind::Negation:
      return "negation";
    case SentenceKind::Hypothetical:
      return "hypothetical";
    case SentenceKind::OthersMoney:
      return "others_money";
    case SentenceKind::None:
      break;
  }
  return "none";
}

std::string_view role_name(AmountRole role) {
  switch (role) {
    case AmountRole::Total:
      return "total";
    case AmountRole::UnitTimesCount:
      return "unit_times_count";
    case AmountRole::Part:
      return "part";
    case AmountRole::Approximate:
      return "approximate";
    case AmountRole::Several:
      return "several";
    case AmountRole::CountOnly:
      return "count_only";
    case AmountRole::Share:
      return "share";
    case AmountRole::None:
      break;
  }
  return "none";
}

std::string_view owner_name(Owner owner) {
  return owner == Owner::Someone ? "someone" : "person";
}

std::string_view place_name(Place place) {
  switch (place) {
    case Place::CreditCard:
      return "credit_card";
    case Place::DebitCard:
      return "debit_card";
    case Place::Cash:
      return "cash";
    case Place::Unsaid:
      break;
  }
  return "unsaid";
}

std::string_view direction_name(Direction direction) {
  switch (direction) {
    case Direction::In:
      return "in";
    case Direction::Out:
      return "out";
    case Direction::Unknown:
      break;
  }
  return "unknown";
}

std::optional<double> SentenceReading::plain_total() const {
  if (role != AmountRole::Total || !amount)
    return std::nullopt;
  return amount;
}

SentenceReading read_sentence(std::string_view cleaned_input, std::string_view typed_input,
                              const ReadingContext& context) {
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  const SentencePatterns& w = vocabulary->sentence;
  Forms f;
  f.cleaned = amount_words_in_digits(w, to_valid_utf8(cleaned_input));
  f.lowered = core::lower(collapse_whitespace(to_valid_utf8(typed_input)));
  f.folded = core::fold_marks(f.lowered);

  SentenceReading r;
  const std::vector<AmountReading> amounts = read_amounts(f.cleaned, context.format);
  if (!amounts.empty() && amounts.back().refusal != AmountRefusal::None && amounts.size() == 1) {
    r.refusal = amounts.back().refusal;
    r.amount_typed = amounts.back().typed;
  } else if (!amounts.empty()) {
    r.amount_typed = amounts.front().typed;
  }
  std::vector<AmountReading> readable;
  for (const AmountReading& a : amounts) {
    if (a.value)
      readable.push_back(a);
  }
  readable = without_price_changes(w, f.cleaned, std::move(readable));
  r.currency = currency_beside_amount(to_valid_utf8(typed_input));
  read_role(w, f.cleaned, readable, r);
  read_each_before(w, f.cleaned, readable, r);
  read_share(w, f.folded, r);
  // A number that does not read beside ones that do: which amount is meant
  // is asked back.
  if (amounts.size() > 1 && amounts.back().refusal != AmountRefusal::None) {
    r.role = AmountRole::Several;
    r.amount.reset();
    r.count.reset();
  }

  const std::string typed = to_valid_utf8(typed_input);
  r.day = read_sentence_day(typed, context.today, context.day_first);
  r.question_period = read_question_period(typed, context.today, context.day_first);
  r.names_period_preset = explicit_period_preset(typed).has_value();
  if (const std::optional<ComparedPeriods> compared =
          read_compared_periods(typed, context.today, context.day_first)) {
    r.question_period = compared->first;
    r.compared_period = compared->second;
  }
  r.account = extract_account(f.cleaned);
  r.accounts = context.mentioned;
  // A debit card's purchases are its bank account's; a gift card bought is
  // no way of paying: neither is a credit card named.
  const bool debit = w.debit_card.contains(f.folded);
  // Paid with a card, credit or debit: the person's money went out.
  const bool paid_with_card = w.card_use.contains(f.folded);
  f.cards = w.debit_card.sub(w.gift_card.sub(f.folded, " "), " ");
  const bool charged = w.card_charge.contains(f.cards);
  r.card_named = w.card.contains(f.cards);
  r.card_used = (w.card_use.contains(f.cards) || charged) && r.card_named;
  if (debit)
    r.place = Place::DebitCard;
  else if (r.card_used)
    r.place = Place::CreditCard;
  // The person's accounts are names, read before the words ("Ahorro USD"
  // says nothing of savings): taken out of the sentence as typed, since the
  // normaliser rewrites words of a name too ("Bills Paid").
  const std::string typed_unnamed = without_names(typed, context.mentioned);
  f.unnamed = typed_unnamed == typed ? f.cleaned : normalise(typed_unnamed, context.format);
  f.lowered_unnamed = core::lower(collapse_whitespace(typed_unnamed));
  r.unnamed = f.unnamed;
  r.typed_unnamed = typed_unnamed;

  const std::optional<double> first =
      r.amounts.empty() ? std::nullopt : std::optional<double>(r.amounts.front());
  const ParseSignals signals =
      collect_signals(f.unnamed, first, detect_currency(f.cleaned, context.default_currency),
                      extract_category(f.unnamed), r.account, *vocabulary);
  r.category = signals.category;
  if (r.category && r.category == extract_category(f.unnamed))
    r.category_word = extract_category_word(f.unnamed);
  r.currency_code = signals.currency;
  Intent intent = resolve_intent(signals);
  const Intent signals_intent = intent;
  r.intent = intent;

  // Who paid whom. Money from someone else first ("paid me back"), unless
  // the rest of the sentence spends too.
  // A question with no amount about money ("what did I spend on gas?") is
  // answered with a report; a card's bill settled with its amount ("cleared
  // the visa balance, 420") is no question, whatever words of a report it
  // holds. What was put on a card ("what did I put on the visa?") is
  // spending asked about.
  // A sentence without an amount that opens with its total ("total spent on
  // taxis this year", "total de gastos en nafta") asks for it.
  static const Regex total_asked(R"re(^\W*(?:(?:in|en|el)\s+)?total\b)re");
  // What an account holds or a card owes, asked.
  static const Regex my_balance(R"re(\b(?:my|mi|current|actual|account|cuenta)\s+)re");
  const bool balance_asked = !first && r.refusal == AmountRefusal::None &&
                             (w.balance_asked.contains(f.folded) ||
                              (w.balance_word.contains(f.folded) &&
                               (!context.mentioned.empty() || r.card_named ||
                                r.place == Place::DebitCard || my_balance.contains(f.folded))));
  if (intent != Intent::Report && intent != Intent::Analysis && !first &&
      r.refusal == AmountRefusal::None &&
      (is_question_form(w, f) || total_asked.contains(f.folded)) &&
      (w.question_topic.contains(f.folded) || vocabulary->income_base.contains(f.unnamed) ||
       vocabulary->expense_base.contains(f.unnamed) || (charged && r.card_named) || balance_asked))
    intent = Intent::Report;
  r.asks_balance = balance_asked && intent == Intent::Report;
  if (intent == Intent::Report && first && !is_question_form(w, f) &&
      !w.command.contains(f.folded) && is_card_payment(w, f, context.card_names))
    intent = Intent::Expense;
  bool to_me = false;
  const bool question = intent == Intent::Report || intent == Intent::Analysis;
  const bool card_charge = charged && r.card_named;
  // Roles before words. Someone else taking the person's money: it went out,
  // from the wallet's cash when it was in one.
  bool taken = false;
  if (!question && first) {
    if (const std::optional<std::string> words = taken_from_person(w, f)) {
      taken = true;
      intent = Intent::Expense;
      r.direction_words = *words;
      if (w.wallet.contains(f.folded))
        r.place = Place::Cash;
    }
  }
  // Money back onto a card, not paid by the person: an income on the card,
  // which lowers what is owed on it ("got 75 back on the visa").
  const bool card_mentioned =
      r.card_named ||
      std::any_of(context.mentioned.begin(), context.mentioned.end(),
                  [](const db::AccountRecord& a) { return a.account_type == "credit"; });
  bool back_to_card = false;
  if (!question && first && !taken && card_mentioned && w.card_refund.contains(f.folded) &&
      !w.own_payment.contains(f.folded)) {
    back_to_card = true;
    to_me = true;
    intent = Intent::Income;
    r.place = Place::CreditCard;
    r.direction_words = first_match(w.card_refund, f.folded);
  }
  // A purchase put on a card is spent, whatever other word the sentence has
  // ("put the hotel deposit on my credit card").
  if (!question && first && card_charge && !taken && !back_to_card) {
    intent = Intent::Expense;
    r.direction_words = first_match(w.card_charge, f.cards);
  }
  if (!question && !taken && !card_charge && !back_to_card &&
      (intent != Intent::Unknown || first)) {
    if (const std::optional<Match> m = w.paid_me_marked.search(f.lowered)) {
      const std::string rest = normalise(w.paid_me_marked.sub(f.lowered_unnamed, " "));
      to_me = true;
      if (vocabulary->expense_strong.contains(rest)) {
        intent = Intent::Unknown;
      } else {
        intent = Intent::Income;
        r.direction_words = m->str();
      }
    }
  }
  // Someone else's own money: spent by them, or paid by them for
  // something ("mom paid for dinner"); not when what they paid may have been
  // paid to the person ("el inquilino pagó 900").
  if (!question && !to_me && !taken && !card_charge && first) {
    if (const std::optional<std::string> words = others_spend(w, f)) {
      r.owner = Owner::Someone;
      intent = Intent::Unknown;
      r.direction_words = *words;
    }
  }
  if (!question && !to_me && !taken && !card_charge && r.owner == Owner::Person &&
      (intent == Intent::Income || intent == Intent::Expense || first)) {
    if (const std::optional<OthersPaid> paid = others_paid(w, f.lowered)) {
      to_me = paid->direction == Direction::In;
      intent = to_me ? Intent::Income : Intent::Unknown;
      r.direction_words = paid->words;
      if (!to_me && !paid->amount_next)
        r.owner = Owner::Someone;
    }
  }
  // Interest or cashback paid out to the person, when nothing says the
  // person paid it.
  if (!question && !to_me && !taken && !card_charge && r.owner == Owner::Person && first &&
      w.paid_out.contains(f.folded) && !vocabulary->expense_strong.contains(f.unnamed) &&
      !vocabulary->expense_base.contains(f.folded)) {
    intent = Intent::Income;
    to_me = true;
    r.direction_words = first_match(w.paid_out, f.folded);
  }
  const bool card_payment = !question && !to_me && !taken && !charged && r.owner == Owner::Person &&
                            is_card_payment(w, f, context.card_names);
  // A payment named by its card ("pago de la tarjeta 300") is an expense
  // the executor records as the card's payment.
  if ((intent == Intent::Unknown && r.owner == Owner::Person && !charged &&
       names_a_card_payment(typed)) ||
      card_payment)
    intent = Intent::Expense;
  bool recording = intent == Intent::Income || intent == Intent::Expense;
  if (recording && !to_me && !card_payment && !taken && !card_charge &&
      mixes_directions(*vocabulary, signals))
    intent = Intent::Unknown;
  // Someone charged the person ("el dentista me cobró 45"): spent, though
  // "cobró" alone is money coming in.
  if (!question && !to_me && !taken && r.owner == Owner::Person && first &&
      w.charged_me_marked.contains(f.lowered)) {
    intent = Intent::Expense;
    r.direction_words = first_match(w.charged_me_marked, f.lowered);
  }
  // Paid with a card and no word of either side: a purchase ("groceries 64
  // with the debit card").
  if (!question && intent == Intent::Unknown && r.owner == Owner::Person && first && !to_me &&
      paid_with_card && (debit || r.card_used) && !vocabulary->income_base.contains(f.unnamed))
    intent = Intent::Expense;
  // The person's share of a total, with no word of money coming in: the
  // person paid it ("lo dividimos entre tres y puse mi parte").
  if (!question && intent == Intent::Unknown && r.owner == Owner::Person && !to_me &&
      r.role == AmountRole::Share && !vocabulary->income_base.contains(f.unnamed))
    intent = Intent::Expense;
  // The direction the sentence's own words give, before any answer to it.
  const Intent read_intent = intent;
  // The direction asked back and answered with its word ("gasto").
  if (!question && intent == Intent::Unknown && r.owner == Owner::Person && first &&
      context.answered != Direction::Unknown) {
    intent = context.answered == Direction::In ? Intent::Income : Intent::Expense;
    r.direction_words = context.answered == Direction::In ? "income" : "expense";
  }
  recording = intent == Intent::Income || intent == Intent::Expense;
  // Money back to a card goes to the card.
  if (intent == Intent::Income && r.card_named && r.place == Place::Unsaid)
    r.place = Place::CreditCard;
  if (intent == Intent::Income) {
    r.direction = Direction::In;
    if (r.direction_words.empty())
      r.direction_words = first_match(vocabulary->income_base, f.unnamed);
  } else if (intent == Intent::Expense) {
    r.direction = Direction::Out;
    if (card_payment) {
      const std::string settled = first_match(w.card_settle, f.folded);
      r.direction_words = settled.empty() ? first_match(w.card_pay, f.folded) : settled;
    }
    if (r.direction_words.empty())
      r.direction_words = first_match(vocabulary->expense_base, f.unnamed);
    if (r.direction_words.empty() && signals.savings_transfer)
      r.direction_words = "savings";
  }
  // In a book of the pesos the word is slang for, "12 lucas" is twelve
  // thousand of them, whichever the direction.
  static const Regex thousands_slang(R"re(^\s*lu(?:c|k)as?\b)re");
  const bool peso_book =
      context.default_currency && (core::upper(*context.default_currency) == "CLP" ||
                                   core::upper(*context.default_currency) == "ARS");
  if (peso_book && r.amount && r.role == AmountRole::Total && readable.size() == 1 &&
      thousands_slang.contains(std::string_view(f.cleaned).substr(readable.front().end)))
    r.amount = *r.amount * 1000;
  else if (intent == Intent::Income && r.amount)
    r.amount = apply_context_multiplier(*r.amount, f.cleaned, true);
  else if (intent == Intent::Expense && r.amount)
    r.amount = apply_context_multiplier(*r.amount, f.cleaned, false);
  if (r.role == AmountRole::UnitTimesCount && r.count && r.unit_price) {
    // The product, exact in cents.
    const double cents = std::round(*r.unit_price * 100.0) * static_cast<double>(*r.count);
    r.amount = cents / 100.0;
  }
  r.intent = intent;

  // With more than one amount beside a negation, something may have moved
  // all the same ("paid 100 for the flight but not the 40 bag fee"): which
  // amount is asked back.
  if (w.negation.contains(f.folded) && r.amounts.size() > 1) {
    r.role = AmountRole::Several;
    r.amount.reset();
    r.count.reset();
  }
  // The total typed as the answer to "How much was it in all?" is the
  // amount, whatever amounts the sentence holds.
  if (context.answered_total && !question) {
    r.role = AmountRole::Total;
    r.amount = *context.answered_total;
    r.count.reset();
    r.unit_price.reset();
    r.count_only = false;
  }
  SentenceRoles roles;
  roles.question = question;
  roles.about_money = recording || first.has_value() || r.refusal != AmountRefusal::None;
  roles.conversion = w.conversion.contains(f.folded);
  roles.asks_balance = r.asks_balance;
  roles.hypothetical = w.hypothetical.contains(f.folded);
  roles.question_form = is_question_form(w, f);
  roles.command = w.command.contains(f.folded);
  roles.negation = w.negation.contains(f.folded);
  roles.reminder = w.reminder.contains(f.folded);
  roles.wish = w.wish.contains(f.folded);
  roles.plan = w.plan.contains(f.folded);
  roles.future_day = r.day.kind == DayKind::Future && !r.day.day;
  roles.future_marked =
      w.future_marked.contains(f.lowered) ||
      (r.day.kind != DayKind::Certain && w.future_infinitives.contains(f.lowered));
  // What the person has, is owed or owes moved no money ("I own 3 bikes",
  // "Ana owes me 35"), whatever is answered about it afterwards. Beside
  // another amount, money may have moved all the same ("puse los 180 y cada
  // uno me debe 30").
  const bool unmoved = read_intent == Intent::Unknown && !to_me && !taken && !card_charge &&
                       !card_payment && r.amounts.size() <= 1;
  roles.owed = unmoved && w.owed.contains(f.folded);
  roles.holding = unmoved && w.holding.contains(f.folded);
  roles.someone = r.owner == Owner::Someone;
  roles.amounts = r.amounts.size();
  roles.own_move =
      w.own_move.contains(f.folded) && w.toward.contains(f.folded) && !context.mentioned.empty();
  roles.spending_words = signals_intent != Intent::Unknown;
  roles.card_payment = card_payment;
  roles.cash_move = is_cash_move(w, f);
  roles.direction = intent == Intent::Income    ? Direction::In
                    : intent == Intent::Expense ? Direction::Out
                                                : Direction::Unknown;
  roles.shop_paid = r.owner == Owner::Person && !to_me && r.direction_words.empty() &&
                    w.shop.contains(f.folded) && !w.shop_not_paid.contains(f.folded) &&
                    !vocabulary->income_base.contains(f.unnamed) && r.amount.has_value() &&
                    (r.role == AmountRole::Total || r.role == AmountRole::Share ||
                     r.role == AmountRole::UnitTimesCount);
  if (const RoleRow* row = first_row(roles)) {
    if (row->ask_amount) {
      r.role = AmountRole::Several;
      r.amount.reset();
    } else {
      r.kind = row->kind;
      r.understood = std::string(row->understood);
    }
    if (row->gives != Direction::Unknown) {
      r.direction = row->gives;
      r.intent = row->gives == Direction::In ? Intent::Income : Intent::Expense;
      r.direction_words = first_match(w.shop, f.folded);
    }
  }
  // A count of things with no price is no amount of money; in a command or
  // a question it counts rows ("delete the last 2 expenses").
  if (r.count_only && r.understood.empty() && r.kind != SentenceKind::Question &&
      r.kind != SentenceKind::Command && r.role == AmountRole::Total) {
    r.role = AmountRole::CountOnly;
    r.count = static_cast<std::int64_t>(*r.amount);
    r.amount.reset();
  }
  r.asks_direction = r.kind == SentenceKind::None && r.role == AmountRole::Total &&
                     r.amount.has_value() && r.owner == Owner::Person;
  return r;
}

Direction answered_direction(std::string_view typed) {
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  const std::string folded = core::fold_marks(core::lower(to_valid_utf8(typed)));
  if (vocabulary->sentence.answer_in.contains(folded))
    return Direction::In;
  if (vocabulary->sentence.answer_out.contains(folded))
    return Direction::Out;
  return Direction::Unknown;
}

std::optional<std::string> reading_reply(const SentenceReading& r, std::string_view language,
                                         const core::NumberFormatConfig& format) {
  if (!r.understood.empty()) {
    std::string what = assistant_text(r.understood, language);
    const std::optional<double> shown =
        r.amount ? r.amount : (r.amounts.empty() ? std::nullopt : std::optional(r.amounts.front()));
    // A plan is told with its amount ("a plan of 50").
    if (shown && r.kind == SentenceKind::Plan)
      what = assistant_text("chat.parser.understood.with_amount", language,
                            {{"what", what}, {"amount", amount_as_read(*shown, format)}});
    return assistant_text(
        r.kind == SentenceKind::Plan ? "chat.parser.not_recorded" : "chat.parser.not_stored",
        language, {{"what", what}});
  }
  std::string amounts;
  for (const double amount : r.amounts)
    amounts += (amounts.empty() ? "" : ", ") + amount_as_read(amount, format);
  switch (r.role) {
    case AmountRole::Approximate:
      return assistant_text("chat.parser.ask.approximate", language, {{"amounts", amounts}});
    case AmountRole::Part:
      return assistant_text("chat.parser.ask.part", language, {{"amounts", amounts}});
    case AmountRole::Several:
      return assistant_text("chat.parser.ask.several", language, {{"amounts", amounts}});
    case AmountRole::CountOnly:
      return assistant_text("chat.parser.ask.price", language, {{"amounts", amounts}});
    case AmountRole::Share:
      if (!r.amount)
        return assistant_text("chat.parser.ask.share", language, {{"amounts", amounts}});
      break;
    case AmountRole::UnitTimesCount:
      if (!r.count && r.unit_price)
        return assistant_text("chat.parser.ask.count", language,
                              {{"unit", amount_as_read(*r.unit_price, format)}});
      break;
    case AmountRole::Total:
    case AmountRole::None:
      break;
  }
  return std::nullopt;
}

std::optional<double> answered_total(std::string_view typed, const ReadingContext& context) {
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  const std::string text = to_valid_utf8(typed);
  if (!vocabulary->sentence.answer_total.contains(core::fold_marks(core::lower(text))))
    return std::nullopt;
  ReadingContext plain = context;
  plain.answered = Direction::Unknown;
  plain.answered_total.reset();
  plain.mentioned.clear();
  const SentenceReading r = read_sentence(normalise(text, plain.format), text, plain);
  if (r.refusal != AmountRefusal::None || r.amounts.size() != 1 || !r.amount || *r.amount <= 0.0)
    return std::nullopt;
  return r.amount;
}

}  // namespace kelvo::ai

#include "kelvo/ai/parser_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/ai/sentence_dates.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/records/transaction.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

namespace {

// Words that make a reply Spanish.
constexpr std::array<std::string_view, 13> SPANISH_HINT_WORDS = {
    "abone",   "ahorro", "comida", "cuenta",  "gaste",   "gasto",  "gastos",
    "ingreso", "pague",  "recibi", "reporte", "salario", "tarjeta"};

constexpr std::array<std::string_view, 8> SPANISH_MARKS = {"á", "é", "í", "ó", "ú", "ñ", "¿", "¡"};

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) {
    if (text.find(part) != std::string_view::npos)
      return true;
  }
  return false;
}

Json filters_for(const std::optional<std::string>& category) {
  if (!category)
    return nullptr;
  return Json{{"categories", Json::array({*category})},
              {"accounts", nullptr},
              {"min_amount", nullptr},
              {"max_amount", nullptr},
              {"text", nullptr}};
}

Json period_for(std::string_view text) {
  return Json{{"preset", period_preset_for(text)}, {"from", nullptr}, {"to", nullptr}};
}

// A question's period: the dates it names ("yesterday", "this week", "last
// week" (the calendar week before this one), "last quarter", "from april to
// june") as a custom period, else a preset its words name, else this month.
Json question_period(std::string_view text, const SentenceReading& reading) {
  const QuestionPeriod& asked = reading.question_period;
  if (asked.kind == QuestionPeriod::Kind::Range) {
    return Json{{"preset", "custom"},
                {"from", core::format_iso_date(asked.from)},
                {"to", core::format_iso_date(asked.to)}};
  }
  if (const std::optional<std::string_view> preset = explicit_period_preset(text))
    return Json{{"preset", *preset}, {"from", nullptr}, {"to", nullptr}};
  return period_for(text);
}

// The text with its day and period words ("ayer", "last night", "el 3")
// left out, for the words that name a category.
std::string without_day_words(std::string_view input) {
  std::string text = collapse_whitespace(to_valid_utf8(input));
  const std::vector<std::pair<std::size_t, std::size_t>> days = day_word_spans(text);
  for (auto it = days.rbegin(); it != days.rend(); ++it)
    text.replace(it->first, it->second - it->first, " ");
  return collapse_whitespace(text);
}

// A question as typed without its day and period words, the days of "del 1
// al 10", the words for all of it ("in total", "so far") and courtesy
// words, and without the marks that end it: the words that may name what it
// asks about.
std::string question_words(std::string_view typed) {
  static const Regex overall(
      R"re(\b(?:so\s+far|in\s+total|en\s+total|hasta\s+ahora|hasta\s+hoy|overall|in\s+general|en\s+general|total|all|everything|todo)\b)re");
  // Courtesy words ("thanks", "por favor") are no category either.
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  // The days of "del 1 al 10" are no words of a name either.
  static const Regex contracted_days(R"re(\b(?:del|al)\s+\d{1,2}\b)re");
  // Nor the month a report covers unless told ("gastos del mes", "for the
  // month").
  static const Regex the_month(R"re(\b(?:del\s+mes|(?:of|for)\s+the\s+month)\b)re");
  std::string text = collapse_whitespace(vocabulary->sentence.courtesy.sub(
      overall.sub(contracted_days.sub(the_month.sub(without_day_words(typed), " "), " "), " "),
      " "));
  const std::size_t last = text.find_last_not_of(".,;:!?¿¡ ");
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// The words of a question's own grammar in either language, without their
// accents: what asks, who, the verbs of spending and costing, the articles,
// prepositions and pronouns, the words of the dates and of the figures.
// Written here only where the vocabulary's lists (questions, commands, what a
// question asks about, reports, cards, cash, courtesy) hold no such word.
bool question_grammar_word(std::string_view folded) {
  static constexpr std::string_view WORDS[] = {
      // English.
      "a", "about", "above", "after", "an", "and", "any", "are", "at", "be", "been", "below", "by",
      "can", "costs", "could", "day", "days", "did", "do", "does", "done", "each", "far", "for",
      "from", "get", "give", "go", "goes", "gone", "got", "had", "has", "have", "here", "how", "i",
      "in", "into", "is", "it", "its", "lately", "less", "lot", "me", "mine", "month", "months",
      "more", "much", "my", "of", "off", "on", "or", "our", "out", "over", "please", "put", "so",
      "some", "spends", "than", "that", "the", "there", "these", "this", "those", "to", "under",
      "up", "us", "versus", "vs", "was", "we", "week", "weeks", "went", "were", "what", "whats",
      "where", "which", "who", "will", "with", "would", "year", "years", "you", "your", "total",
      "totals", "amount", "spendings", "ve", "s", "d", "ll", "m",
      // Spanish, without accents.
      "al", "ano", "anos", "cada", "como", "con", "costaron", "costo", "cuesta", "cuestan",
      "cuanta", "cuantas", "cuanto", "cuantos", "cual", "cuales", "de", "del", "dia", "dias", "e",
      "el", "en", "era", "eran", "es", "esa", "ese", "esta", "estas", "este", "estos", "fue",
      "fueron", "ha", "han", "has", "hay", "he", "hemos", "hubo", "la", "las", "le", "les", "lleva",
      "llevamos", "llevo", "lo", "los", "mas", "me", "menos", "mes", "meses", "mi", "mis", "monto",
      "nos", "nuestro", "nuestra", "o", "para", "por", "que", "sale", "salen", "salio", "salieron",
      "se", "semana", "semanas", "son", "su", "sus", "te", "tengo", "tenemos", "tu", "tus", "u",
      "un", "una", "unos", "unas", "va", "van", "vamos", "voy", "y", "yo", "fui", "ido", "ya",
      "sobre", "dolares", "dollars", "bucks", "euros", "pesos", "lucas", "usd", "eur", "ars",
      "accounts", "account", "cuenta", "cuentas", "credit", "credito", "net", "neto", "flow",
      "flujo", "total", "much",
      // The words of a period the report names ("last 3 months", "all time",
      // "el mes pasado", "los últimos 6 meses").
      "last", "past", "previous", "ever", "time", "history", "ultimo", "ultima", "ultimos",
      "ultimas", "pasado", "pasada", "anterior", "todos", "todas", "historial", "historico",
      // How much is asked for: what is left, the biggest, all of it together.
      "am", "doing", "going", "left", "remaining", "biggest", "largest", "most", "top",
      "altogether", "together", "recently", "queda", "quedan", "quedo", "mayor", "mayores",
      "grandes", "juntos", "ultimamente", "between", "entre", "since", "until", "till", "desde",
      "hasta",
      // Two periods compared, and what an account holds or a card owes.
      "higher", "lower", "bigger", "smaller", "greater", "cheaper", "fewer", "than", "compared",
      "against", "versus", "menor", "menores", "comparado", "comparada", "frente", "respecto",
      "comparacion", "owe", "owed", "debt", "balance", "balances", "saldo", "saldos", "deuda",
      "debo", "hay", "tiene", "through", "thru"};
  return std::find(std::begin(WORDS), std::end(WORDS), folded) != std::end(WORDS);
}

// A question's words once its period, the person's account names (already
// out of `typed`) and its amounts are taken out, as typed, each with whether
// it is a word the question asks about or of its own grammar.
struct QuestionWord {
  std::string text;
  bool asked = false;
};
std::vector<QuestionWord> question_word_list(std::string_view typed) {
  static const Regex word(R"re([^\s.,;:!?¿¡"'“”()]+)re");
  static const Regex digit(R"re(\d)re");
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  const SentencePatterns& w = vocabulary->sentence;
  std::vector<QuestionWord> words;
  const std::string text = question_words(typed);
  for (const Match& m : word.find_all(text)) {
    const std::string token = core::lower(m.str());
    // "what's", "I've": the word before the mark.
    const std::string folded = core::fold_text(token);
    if (folded.empty() || digit.contains(folded))
      continue;
    bool grammar = true;
    std::string_view rest = folded;
    while (!rest.empty() && grammar) {
      const std::size_t blank = rest.find(' ');
      const std::string_view part = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      const std::string piece(part);
      grammar = question_grammar_word(piece) || w.question.contains(piece) ||
                w.command.contains(piece) || w.question_topic.contains(piece) ||
                w.report.contains(piece) || w.report.contains(token) || w.card.contains(piece) ||
                w.debit_card.contains(piece) || w.cash.contains(piece) ||
                w.wallet.contains(piece) || w.answer_in.contains(piece) ||
                w.answer_out.contains(piece) || vocabulary->expense_strong.contains(piece) ||
                vocabulary->income_strong.contains(piece);
    }
    words.push_back({token, !grammar});
  }
  return words;
}

std::optional<std::string> joined(const std::vector<std::string>& words) {
  std::string name;
  for (const std::string& word : words)
    name += (name.empty() ? "" : " ") + word;
  if (name.empty())
    return std::nullopt;
  return name;
}

// The words a question asks about, in order: what it asks about in words
// the rules did not read as a category ("skiing spending this month?",
// "¿cuánto me salió el yoga?"). Nothing when no such word is left.
std::optional<std::string> question_topic_words(std::string_view typed) {
  std::vector<std::string> asked;
  for (const QuestionWord& word : question_word_list(typed)) {
    if (word.asked)
      asked.push_back(word.text);
  }
  return joined(asked);
}

// The words asked about that end `typed`, right before what follows it
// ("las clases" of "las clases de kayak").
std::optional<std::string> trailing_topic_words(std::string_view typed) {
  const std::vector<QuestionWord> words = question_word_list(typed);
  std::size_t first = words.size();
  while (first > 0 && words[first - 1].asked)
    --first;
  std::vector<std::string> asked;
  for (std::size_t i = first; i < words.size(); ++i)
    asked.push_back(words[i].text);
  return joined(asked);
}

// The category a question names in its last words when no word family does
// ("how much on eating out", "cuánto gasté en restaurantes"): up to three
// words after "on", "for", "in", "at", "en" or "de" that run to the end once
// the day and period words are left out, without a leading article. Nothing
// when they name an account or a card ("on my visa") or hold a word of the
// report itself ("de ingresos"). Words the question asks about before the
// preposition open the name.
std::optional<std::string> question_category(std::string_view typed) {
  static const Regex tail(R"re(\b(?:on|for|in|at|en|de)\s+([a-záéíóúñü][a-záéíóúñü\s]{1,40})$)re");
  const std::string text = question_words(typed);
  const std::optional<Match> m = tail.search(text);
  if (!m)
    return std::nullopt;
  std::vector<std::string> words;
  std::string_view rest = *m->group(1);
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    const std::string word = core::lower(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (word.empty())
      continue;
    // The words that open or close the dates asked about end the name
    // ("on taxis from the 1st to the 10th").
    if (word == "from" || word == "since" || word == "until" || word == "till" || word == "to" ||
        word == "desde" || word == "hasta")
      break;
    // An account or a card (by its name or its kind: "la de crédito"), or
    // the words of the report itself.
    for (const std::string_view other :
         {"my",      "mi",      "mis",     "cuenta",   "account", "tarjeta",  "card",
          "income",  "incomes", "ingreso", "ingresos", "expense", "expenses", "gasto",
          "gastos",  "balance", "net",     "neto",     "flow",    "flujo",    "summary",
          "resumen", "report",  "reporte", "received", "spent",   "money",    "dinero",
          "plata",   "credit",  "debit",   "crédito",  "credito", "débito",   "debito"}) {
      if (word == other)
        return std::nullopt;
    }
    const bool article = word == "the" || word == "a" || word == "an" || word == "el" ||
                         word == "la" || word == "los" || word == "las" || word == "un" ||
                         word == "una";
    if (words.empty() && article)
      continue;
    words.push_back(word);
  }
  if (words.empty())
    return std::nullopt;
  std::string name;
  for (std::size_t i = 0; i < words.size() && i < 3; ++i)
    name += (i == 0 ? "" : " ") + words[i];
  if (name.size() < 3 || !question_topic_words(name))
    return std::nullopt;
  // The words it asks about right before the preposition are of the same
  // name ("las clases de kayak"), never left out.
  if (const std::optional<std::string> before = trailing_topic_words(text.substr(0, m->start())))
    name = *before + " " +
           core::lower(core::strip(text.substr(m->start(), m->start(1) - m->start()))) + " " + name;
  return name;
}

// At most `limit` bytes of valid UTF-8 text, not cutting a character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit)
    return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

}  // namespace

std::string_view reply_language(std::string_view input) {
  static const Regex word(R"(\w+)");
  const std::string text = collapse_whitespace(core::casefold(to_valid_utf8(input)));
  for (const std::string_view mark : SPANISH_MARKS) {
    if (text.find(mark) != std::string::npos)
      return "es";
  }
  for (const Match& m : word.find_all(text)) {
    for (const std::string_view hint : SPANISH_HINT_WORDS) {
      if (m.str() == hint)
        return "es";
    }
  }
  return "en";
}

std::string_view report_type_for(std::string_view input) {
  static const std::array<std::pair<Regex, std::string_view>, 4> rules = {{
      {Regex(R"(\b(balance|net|neto)\b)"), "balance"},
      {Regex(R"(\b(cash\s*flow|flujo)\b)"), "cashflow"},
      {Regex(R"(\b(income|ingreso|ingresos)\b)"), "incomes"},
      {Regex(R"(\b(expense|expenses|gasto|gastos)\b)"), "expenses"},
  }};
  const std::string text = to_valid_utf8(input);
  for (const auto& [pattern, type] : rules) {
    if (pattern.contains(text))
      return type;
  }
  return "summary";
}

std::optional<std::string_view> explicit_period_preset(std::string_view input) {
  static const Regex last_2_months(R"(last\s+(?:2|two)\s+months|[uú]ltimos\s+2\s+meses)");
  static const Regex last_week(R"(last\s+week|semana\s+pasada|semana\s+passada)");
  static const Regex all_time(R"(\ball\s+time\b|\btodo\b|\btodos\b|\bhistor)");
  const std::string text = core::lower(to_valid_utf8(input));
  if (contains_any(text, {"last 3 months", "últimos 3 meses", "ultimos 3 meses"}))
    return "last_3_months";
  if (contains_any(text, {"last 6 months", "últimos 6 meses", "ultimos 6 meses"}))
    return "last_6_months";
  if (last_2_months.contains(text))
    return "last_2_months";
  if (last_week.contains(text))
    return "last_week";
  if (contains_any(text, {"this month", "este mes"}))
    return "this_month";
  if (contains_any(text, {"last month", "mes pasado"}))
    return "last_month";
  if (contains_any(text, {"this year", "este año", "este ano"}))
    return "this_year";
  if (all_time.contains(text))
    return "all_time";
  return std::nullopt;
}

std::string_view period_preset_for(std::string_view input) {
  return explicit_period_preset(input).value_or("this_month");
}

TransactionParserEngine::TransactionParserEngine(std::optional<PromptAssets> assets,
                                                 std::optional<std::string> default_currency)
    : assets_(assets ? std::move(*assets) : PromptAssets()),
      default_currency_(std::move(default_currency)) {}

std::string TransactionParserEngine::reply(std::string_view key, std::string_view text,
                                           const i18n::Params& params) const {
  return assistant_text(key, language_ ? std::string_view(*language_) : reply_language(text),
                        params);
}

std::string TransactionParserEngine::amount_text(double amount) const {
  return amount_as_read(amount, number_format_.value_or(core::NumberFormatConfig{}));
}

std::string TransactionParserEngine::refusal_reply(const AmountReading& reading,
                                                   std::string_view text) const {
  switch (reading.refusal) {
    case AmountRefusal::Negative:
      return reply("chat.parser.amount_negative", text, {{"typed", reading.typed}});
    case AmountRefusal::Unreadable: {
      // How the book writes an amount, grouped and not.
      const core::NumberFormatConfig format = number_format_.value_or(core::NumberFormatConfig{});
      return reply("chat.parser.amount_format", text,
                   {{"typed", reading.typed},
                    {"grouped", core::format_number(1234.5, format, 2, true)},
                    {"plain", core::format_number(1234.5, format, 2, false)}});
    }
    case AmountRefusal::Exponent:
    case AmountRefusal::None:
      break;
  }
  return reply("chat.parser.amount_unreadable", text, {{"typed", reading.typed}});
}

Json TransactionParserEngine::parse(std::string_view input) {
  return parse_typed(input, input);
}

Json TransactionParserEngine::parse_typed(std::string_view input, std::string_view typed_input) {
  ReadingContext context;
  context.today = core::local_date(core::clock_now());
  // Dates such as "3/4" are read day first in a Spanish book.
  context.day_first =
      (language_ ? std::string_view(*language_) : reply_language(to_valid_utf8(input))) == "es";
  return parse_sentence(input, typed_input, context).record;
}

ParsedSentence TransactionParserEngine::parse_sentence(std::string_view input,
                                                       std::string_view typed_input,
                                                       const ReadingContext& given) {
  if (input.size() > MAX_PARSE_TEXT_BYTES) {
    Json result = empty_action_record();
    result["message"] = reply("chat.none.generic", utf8_prefix(input, MAX_PARSE_TEXT_BYTES));
    return ParsedSentence{std::move(result), SentenceReading{}};
  }
  const std::string text = to_valid_utf8(input);
  // The sentence as typed is read only when it is as short as the cleaned
  // one may be.
  const std::string typed =
      typed_input.size() > MAX_PARSE_TEXT_BYTES ? text : to_valid_utf8(typed_input);
  ReadingContext context = given;
  if (!context.format)
    context.format = number_format_;
  if (!context.default_currency)
    context.default_currency = default_currency_;
  SentenceReading reading = read_sentence(text, typed, context);
  if (std::optional<Json> example = assets_.get_exact_action(text))
    return ParsedSentence{std::move(*example), std::move(reading)};
  Json record = build_result(reading, text, typed);
  return ParsedSentence{std::move(record), std::move(reading)};
}

Json TransactionParserEngine::build_result(const SentenceReading& r, const std::string& text,
                                           const std::string& typed) const {
  Json result = empty_action_record();
  const std::optional<std::string> freeform =
      r.account
          ? std::nullopt
          : extract_freeform_category(without_day_words(r.unnamed.empty() ? text : r.unnamed));

  if (r.intent == Intent::Report && r.kind != SentenceKind::Hypothetical) {
    result["action"] = "report";
    // A question for balances is a balance report, whatever its words.
    result["report_type"] = r.asks_balance ? std::string_view("balance") : report_type_for(text);
    result["period"] = question_period(text, r);
    // Every word the question asks about is a filter or named in the reply:
    // a word the rules know, the last words after "on" or "en", else the
    // words left once its grammar is out, which the report looks up as a
    // category and names when none of the person's is found.
    const std::string& asked = r.typed_unnamed.empty() ? typed : r.typed_unnamed;
    std::optional<std::string> category = r.category ? r.category : question_category(asked);
    if (!category)
      category = question_topic_words(asked);
    result["filters"] = filters_for(category);
    // Beside a category word the rules know ("food"), any other word asked
    // about ("how much did the skiing and the food cost") is a second name
    // to look up, never left out.
    if (r.category && r.category_word) {
      const std::string used = core::fold_text(*r.category_word);
      std::vector<std::string> others;
      for (const QuestionWord& word : question_word_list(asked)) {
        const std::string folded = core::fold_text(word.text);
        if (word.asked && (" " + used + " ").find(" " + folded + " ") == std::string::npos)
          others.push_back(word.text);
      }
      if (const std::optional<std::string> other = joined(others))
        result["filters"]["categories"].push_back(*other);
    }
    return result;
  }
  if (r.intent == Intent::Analysis && r.kind != SentenceKind::Hypothetical) {
    result["action"] = "data_analysis";
    result["period"] = period_for(text);
    result["filters"] = filters_for(r.category);
    return result;
  }

  // What is not stored: a number that cannot be read as typed, something to
  // come, money that did not move, a question or a command with a number, a
  // supposition, a move between one's own accounts.
  if (r.refusal != AmountRefusal::None) {
    result["message"] = refusal_reply(
        AmountReading{.value = std::nullopt, .typed = r.amount_typed, .refusal = r.refusal}, text);
    return result;
  }
  const std::optional<double> first =
      r.amounts.empty() ? std::nullopt : std::optional<double>(r.amounts.front());
  const std::string language(language_ ? *language_ : reply_language(text));
  const core::NumberFormatConfig format = number_format_.value_or(core::NumberFormatConfig{});
  if (!r.understood.empty()) {
    result["message"] = *reading_reply(r, language, format);
    return result;
  }
  if (r.kind == SentenceKind::CashMove || r.kind == SentenceKind::OwnMove) {
    result["message"] = transfer_reply(language_ ? *language_ : reply_language(text));
    return result;
  }

  const bool recording = r.kind == SentenceKind::Income || r.kind == SentenceKind::Purchase ||
                         r.kind == SentenceKind::CardPayment;
  if (recording) {
    const bool income = r.kind == SentenceKind::Income;
    if (!first) {
      result["message"] =
          reply(income ? "chat.parser.missing_amount.income" : "chat.parser.missing_amount.expense",
                text);
      return result;
    }
    if (std::optional<std::string> ask = reading_reply(r, language, format)) {
      result["message"] = std::move(*ask);
      return result;
    }
    const double amount = *r.amount;
    if (std::fabs(amount) > static_cast<double>(db::MAX_TRANSACTION_AMOUNT)) {
      result["message"] =
          reply("chat.parser.amount_too_large", text,
                {{"amount", amount_text(amount)},
                 {"limit", amount_text(static_cast<double>(db::MAX_TRANSACTION_AMOUNT))}});
      return result;
    }
    result["action"] = income ? "add_income" : "add_expense";
    result["amount"] = amount;
    // The person's own words, not the cleaned ones.
    result["description"] = core::trimmed(typed);
    // Without a word for it the row has no category: a fallback name would
    // only find a category by likeness.
    result["category"] = r.category ? Json(*r.category)
                         : freeform ? Json(*freeform)
                                    : Json(nullptr);
    result["account"] = r.account ? Json(*r.account) : Json(nullptr);
    result["base_currency"] = r.currency_code ? Json(*r.currency_code) : Json(nullptr);
    result["exchange_rate"] = 1.0;
    result["converted_amount"] = amount;
    return result;
  }

  // An amount the reading is not sure of is asked first: a range, a count
  // without a price, several amounts are no one figure to give a direction.
  if (std::optional<std::string> ask = reading_reply(r, language, format)) {
    result["message"] = std::move(*ask);
    return result;
  }
  if (first) {
    // The catalog text shows the amount without decimals; it is shown as read.
    std::string pattern = i18n::tr("chat.parser.unknown_direction", language);
    if (const std::size_t at = pattern.find("{amount:.0f}"); at != std::string::npos)
      pattern.replace(at, std::string_view("{amount:.0f}").size(), "{amount}");
    result["message"] = i18n::fill_template(
        pattern, {{"amount", amount_text(r.amount.value_or(r.amounts.front()))}});
  } else {
    result["message"] = reply("chat.none.generic", text);
  }
  return result;
}

std::string TransactionParserEngine::chat(std::string_view /*text*/) {
  return std::string(PARSER_NO_CHAT_MESSAGE);
}

void TransactionParserEngine::set_language(std::string_view language) {
  language_ = std::string(i18n::normalize_language(language));
}

void TransactionParserEngine::set_number_format(const core::NumberFormatConfig& format) {
  number_format_ = format;
}

void TransactionParserEngine::set_default_currency(const std::optional<std::string>& currency) {
  std::optional<std::string> code;
  if (currency) {
    code = core::upper(core::strip(*currency));
    if (code->empty())
      code.reset();
  }
  default_currency_ = std::move(code);
}

}  // namespace kelvo::ai

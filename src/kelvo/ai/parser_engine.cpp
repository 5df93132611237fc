#include "kelvo/ai/parser_engine.hpp"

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

// What a sentence holding one of these words is about: something to come,
// not money that has already moved, wherever the words stand. Read on the
// typed sentence without its accents, in lower case.
struct NotYet {
  Regex pattern;
  std::string_view what;
};

const std::array<NotYet, 3>& not_yet() {
  static const std::array<NotYet, 3> table = {{
      {Regex(
           R"re(\b(?:recuerdame|recordame|remind\s+me|reminder|recordatorio|no\s+(?:te\s+)?olvides|que\s+no\s+se\s+me\s+olvide|don['’]?t\s+(?:let\s+me\s+)?forget)\b)re"),
       "chat.parser.understood.reminder"},
      {Regex(
           R"re(\b(?:quiero|quisiera|queria|me\s+gustaria|ojala|i\s+want\s+to|i\s+wanna|i\s+wish|i['’]?d\s+(?:like|love)\s+to|would\s+(?:like|love)\s+to|could(?!\s+you\b)|podria|podriamos|hope\s+to|espero)\b)re"),
       "chat.parser.understood.wish"},
      {Regex(
           R"re(\b(?:voy\s+a|vamos\s+a|van?\s+a|tengo\s+que|tenemos\s+que|tendre\s+que|tendria\s+que|hay\s+que|necesito|pienso|planeo|deberia|i\s+will|we\s+will|i['’]ll|we['’]ll|(?:i\s+am|i['’]m|we\s+are|we['’]re)\s+going\s+to|gonna|(?:have|has|need|needs)\s+to|must|should|plan(?:ning)?\s+to|about\s+to|a\s+punto\s+de)\b)re"),
       "chat.parser.understood.plan"},
  }};
  return table;
}

// A verb in the Spanish future ("pagaré", "cobraremos", "tendré"), read
// with its accents, which the endings of the future carry. The first person
// of a regular verb ("pagaré") is written like the past of a verb in -rar
// ("reparé", "retiré"): it counts only when the sentence names no day that
// has passed (`past_day`).
bool spanish_future(std::string_view lowered, bool past_day) {
  static const Regex future(
      R"re(\b(?:\w+(?:ar|er|ir)(?:ás|á|emos|án)|(?:tendr|podr|har|dir|saldr|vendr|querr|sabr|habr|pondr)(?:é|ás|á|emos|án))\b)re");
  static const Regex first_person(R"re(\b\w+(?:ar|er|ir)é\b)re");
  return future.contains(lowered) || (!past_day && first_person.contains(lowered));
}

// Money that came to the person from someone else: "jake paid me back",
// "sent me", "me devolvió", "me dieron", a refund. Read on the typed
// sentence in lower case, accents kept: "me pagó" is someone paying the
// person, "me pago" is not.
const Regex& money_to_me() {
  static const Regex to_me(
      R"re(\b(?:paid|payed|sent|gave|transferred|wired|venmoed|zelled|refunded|reimbursed|returned)\s+(?:me|us)\b|\b(?:me|nos)\s+(?:pagó|pagaron|devolvi[oó]|devolvieron|mand[oó]|mandaron|envi[oó]|enviaron|transfiri[oó]|transfirieron|dio|dieron|deposit[oó]|depositaron|reembols[oó]|reembolsaron|regaló|regalaron)\b|(?<!\bi\s)\b(?:refund(?:ed)?|reembolso|devoluci[oó]n)\b)re");
  return to_me;
}

// Cash at a cash machine, or cash put into or taken out of an account: money
// moving between the person's own accounts. Read without accents.
bool is_cash_move(std::string_view folded) {
  static const Regex cash_machine(R"re(\b(?:cajero|atm|cash\s+machine|cashpoint)\b)re");
  static const Regex deposit_or_withdrawal(
      R"re(\b(?:deposit(?:ed|ing)?|deposite|depositar|deposito|ingrese|ingresar|withdr[eo]w|withdrawn|withdraw(?:al)?|took\s+out|take\s+out|taken\s+out|sacar|saque|retire|retirar|retiro)\b)re");
  static const Regex cash(R"re(\b(?:cash|efectivo)\b)re");
  return cash_machine.contains(folded) ||
         (deposit_or_withdrawal.contains(folded) && cash.contains(folded));
}

// A word that speaks strongly for income beside one that speaks strongly for
// an expense: the sentence does not say which it is.
bool mixes_directions(const ParseSignals& s) {
  if (s.savings_transfer)
    return false;
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  if (!vocabulary->expense_strong.contains(s.raw_text))
    return false;
  if (vocabulary->income_strong.contains(s.raw_text))
    return true;
  for (const std::string_view name : INCOME_CATEGORIES) {
    if (s.category == name)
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

// A question's period: a preset its words name, else the dates it names
// ("yesterday", "this week", "in november") as a custom period, else this
// month.
Json question_period(std::string_view text, std::string_view typed,
                     std::chrono::year_month_day today, bool day_first) {
  if (const std::optional<std::string_view> preset = explicit_period_preset(text))
    return Json{{"preset", *preset}, {"from", nullptr}, {"to", nullptr}};
  const QuestionPeriod asked = read_question_period(typed, today, day_first);
  if (asked.kind == QuestionPeriod::Kind::Range) {
    return Json{{"preset", "custom"},
                {"from", core::format_iso_date(asked.from)},
                {"to", core::format_iso_date(asked.to)}};
  }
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

// The category a question names in its last words when no word family does
// ("how much on eating out", "cuánto gasté en restaurantes"): up to three
// words after "on", "for", "in", "at", "en" or "de" that run to the end once
// the day and period words are left out, without a leading article. Nothing
// when they name an account or a card ("on my visa") or hold a word of the
// report itself ("de ingresos").
std::optional<std::string> question_category(std::string_view typed) {
  static const Regex overall(
      R"re(\b(?:so\s+far|in\s+total|en\s+total|hasta\s+ahora|hasta\s+hoy|overall|in\s+general|en\s+general|total|all|everything|todo)\b)re");
  static const Regex tail(R"re(\b(?:on|for|in|at|en|de)\s+([a-záéíóúñü][a-záéíóúñü\s]{1,40})$)re");
  std::string text = collapse_whitespace(overall.sub(without_day_words(typed), " "));
  const std::size_t last = text.find_last_not_of(".,;:!?¿¡ ");
  text = last == std::string::npos ? std::string() : text.substr(0, last + 1);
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
    // An account or a card, or the words of the report itself.
    for (const std::string_view other :
         {"my",       "mi",      "mis",      "cuenta",  "account",  "tarjeta", "card",   "income",
          "incomes",  "ingreso", "ingresos", "expense", "expenses", "gasto",   "gastos", "balance",
          "net",      "neto",    "flow",     "flujo",   "summary",  "resumen", "report", "reporte",
          "received", "spent",   "money",    "dinero",  "plata"}) {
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
  if (name.size() < 3)
    return std::nullopt;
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
  if (input.size() > MAX_PARSE_TEXT_BYTES) {
    Json result = empty_action_record();
    result["message"] = reply("chat.none.generic", utf8_prefix(input, MAX_PARSE_TEXT_BYTES));
    return result;
  }
  const std::string text = to_valid_utf8(input);

  if (std::optional<Json> example = assets_.get_exact_action(text))
    return std::move(*example);

  // The sentence as typed is read only when it is as short as the cleaned
  // one may be.
  const std::string typed =
      typed_input.size() > MAX_PARSE_TEXT_BYTES ? text : to_valid_utf8(typed_input);
  const AmountReading reading = read_amount(text, number_format_);
  std::optional<std::string> currency = detect_currency(text, default_currency_);
  std::optional<std::string> category = extract_category(text);
  std::optional<std::string> account = extract_account(text);
  const ParseSignals signals = collect_signals(text, reading.value, std::move(currency),
                                               std::move(category), std::move(account));
  return build_result(signals, resolve_intent(signals), reading, typed);
}

Json TransactionParserEngine::build_result(const ParseSignals& s, Intent intent,
                                           const AmountReading& reading,
                                           const std::string& typed) const {
  const std::string& text = s.raw_text;
  Json result = empty_action_record();
  const std::optional<std::string> freeform =
      s.account ? std::nullopt : extract_freeform_category(without_day_words(text));
  const std::chrono::year_month_day today = core::local_date(core::clock_now());
  // Dates such as "3/4" are read day first in a Spanish book.
  const bool day_first = (language_ ? std::string_view(*language_) : reply_language(text)) == "es";

  if (intent == Intent::Report) {
    result["action"] = "report";
    result["report_type"] = report_type_for(text);
    result["period"] = question_period(text, typed, today, day_first);
    result["filters"] = filters_for(s.category ? s.category : question_category(typed));
    return result;
  }
  if (intent == Intent::Analysis) {
    result["action"] = "data_analysis";
    result["period"] = period_for(text);
    result["filters"] = filters_for(s.category);
    return result;
  }

  // What is not stored: a number that cannot be read as typed, something to
  // come, a move between one's own accounts, a sentence of both directions.
  if (reading.refusal != AmountRefusal::None) {
    result["message"] = refusal_reply(reading, text);
    return result;
  }
  // What the cleaning rewrites ("paid me" into "spent me") is read from the
  // sentence as typed.
  const std::string lowered = core::lower(collapse_whitespace(typed));
  const std::string folded = core::fold_marks(lowered);
  const bool to_me = (intent != Intent::Unknown || s.amount) && money_to_me().contains(lowered);
  if (to_me) {
    // Income, unless the rest of the sentence spends too ("me pagaron 1000 y
    // pagué la luz"): then it is asked.
    const std::string rest = normalise(money_to_me().sub(lowered, " "));
    intent = language_registry().patterns()->expense_strong.contains(rest) ? Intent::Unknown
                                                                           : Intent::Income;
  }
  // A payment named by its card ("pago de la tarjeta 300") is an expense
  // the executor records as the card's payment.
  if (intent == Intent::Unknown && names_a_card_payment(typed))
    intent = Intent::Expense;
  const bool income = intent == Intent::Income;
  const bool recording = income || intent == Intent::Expense;
  const std::optional<double> amount =
      s.amount ? std::optional<double>(recording ? apply_context_multiplier(*s.amount, text, income)
                                                 : *s.amount)
               : std::nullopt;
  if (recording || amount) {
    std::optional<std::string_view> what_key;
    bool cash_move = false;
    for (const NotYet& words : not_yet()) {
      if (words.pattern.contains(folded)) {
        what_key = words.what;
        break;
      }
    }
    if (!what_key) {
      const SentenceDay day = read_sentence_day(typed, today, day_first);
      // A day still to come without its date ("tomorrow"); a date to come is
      // answered when it is recorded, with the date.
      if (day.kind == DayKind::Future && !day.day)
        what_key = "chat.parser.understood.plan";
      else if (is_cash_move(folded))
        cash_move = true;
      else if (spanish_future(lowered, day.kind == DayKind::Certain))
        what_key = "chat.parser.understood.plan";
    }
    if (what_key) {
      std::string what = reply(*what_key, text);
      if (amount)
        what = reply("chat.parser.understood.with_amount", text,
                     {{"what", what}, {"amount", amount_text(*amount)}});
      result["message"] = reply("chat.parser.not_recorded", text, {{"what", what}});
      return result;
    }
    if (cash_move) {
      result["message"] = transfer_reply(language_ ? *language_ : reply_language(text));
      return result;
    }
  }
  if (recording && !to_me && mixes_directions(s))
    intent = Intent::Unknown;

  if (intent == Intent::Income || intent == Intent::Expense) {
    if (!amount) {
      result["message"] =
          reply(income ? "chat.parser.missing_amount.income" : "chat.parser.missing_amount.expense",
                text);
      return result;
    }
    if (std::fabs(*amount) > static_cast<double>(db::MAX_TRANSACTION_AMOUNT)) {
      result["message"] =
          reply("chat.parser.amount_too_large", text,
                {{"amount", amount_text(*amount)},
                 {"limit", amount_text(static_cast<double>(db::MAX_TRANSACTION_AMOUNT))}});
      return result;
    }
    result["action"] = income ? "add_income" : "add_expense";
    result["amount"] = *amount;
    // The person's own words, not the cleaned ones.
    result["description"] = core::trimmed(typed);
    // Without a word for it the row has no category: a fallback name would
    // only find a category by likeness.
    result["category"] = s.category ? Json(*s.category)
                         : freeform ? Json(*freeform)
                                    : Json(nullptr);
    result["account"] = s.account ? Json(*s.account) : Json(nullptr);
    result["base_currency"] = s.currency ? Json(*s.currency) : Json(nullptr);
    result["exchange_rate"] = 1.0;
    result["converted_amount"] = *amount;
    return result;
  }

  if (s.amount) {
    // The catalog text shows the amount without decimals; it is shown as read.
    const std::string language(language_ ? *language_ : reply_language(text));
    std::string pattern = i18n::tr("chat.parser.unknown_direction", language);
    if (const std::size_t at = pattern.find("{amount:.0f}"); at != std::string::npos)
      pattern.replace(at, std::string_view("{amount:.0f}").size(), "{amount}");
    result["message"] = i18n::fill_template(pattern, {{"amount", amount_text(*s.amount)}});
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

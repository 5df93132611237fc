#include "kelvo/ai/parser_engine.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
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

// What a sentence led by one of these words is: something to come, not money
// that has already moved.
struct Lead {
  Regex pattern;
  std::string_view what;
};

const std::array<Lead, 3>& leads() {
  static const std::array<Lead, 3> table = {{
      {Regex(R"re(^\W*(?:recu[eé]rdame|remind\s+me)\b)re"), "chat.parser.understood.reminder"},
      {Regex(R"re(^\W*(?:quiero|i\s+want\s+to)\b)re"), "chat.parser.understood.wish"},
      {Regex(R"re(^\W*(?:voy\s+a|i\s+will|should\s+i)\b)re"), "chat.parser.understood.plan"},
  }};
  return table;
}

// Cash taken from (or put into) an automated teller: money moving between the
// person's own accounts.
bool is_cash_machine_move(std::string_view text) {
  static const Regex cash_machine(R"re(\b(?:cajero|atm)\b)re");
  return cash_machine.contains(text);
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

std::string_view period_preset_for(std::string_view input) {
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
  return "this_month";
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
  if (input.size() > MAX_PARSE_TEXT_BYTES) {
    Json result = empty_action_record();
    result["message"] = reply("chat.none.generic", utf8_prefix(input, MAX_PARSE_TEXT_BYTES));
    return result;
  }
  const std::string text = to_valid_utf8(input);

  if (std::optional<Json> example = assets_.get_exact_action(text))
    return std::move(*example);

  const AmountReading reading = read_amount(text, number_format_);
  std::optional<std::string> currency = detect_currency(text, default_currency_);
  std::optional<std::string> category = extract_category(text);
  std::optional<std::string> account = extract_account(text);
  const ParseSignals signals = collect_signals(text, reading.value, std::move(currency),
                                               std::move(category), std::move(account));
  return build_result(signals, resolve_intent(signals), reading);
}

Json TransactionParserEngine::build_result(const ParseSignals& s, Intent intent,
                                           const AmountReading& reading) const {
  const std::string& text = s.raw_text;
  Json result = empty_action_record();
  const std::optional<std::string> freeform =
      s.account ? std::nullopt : extract_freeform_category(text);

  if (intent == Intent::Report) {
    result["action"] = "report";
    result["report_type"] = report_type_for(text);
    result["period"] = period_for(text);
    result["filters"] = filters_for(s.category);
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
  const bool income = intent == Intent::Income;
  const bool recording = income || intent == Intent::Expense;
  const std::optional<double> amount =
      s.amount ? std::optional<double>(recording ? apply_context_multiplier(*s.amount, text, income)
                                                 : *s.amount)
               : std::nullopt;
  for (const Lead& lead : leads()) {
    if (!(recording || amount) || !lead.pattern.contains(text))
      continue;
    std::string what = reply(lead.what, text);
    if (amount)
      what = reply("chat.parser.understood.with_amount", text,
                   {{"what", what}, {"amount", amount_text(*amount)}});
    result["message"] = reply("chat.parser.not_recorded", text, {{"what", what}});
    return result;
  }
  if (recording && is_cash_machine_move(text)) {
    result["message"] = transfer_reply(language_ ? *language_ : reply_language(text));
    return result;
  }
  if (recording && mixes_directions(s))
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
    result["description"] = core::trimmed(text);
    result["category"] = s.category ? *s.category
                         : freeform ? *freeform
                                    : std::string(income ? "income" : "expense");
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

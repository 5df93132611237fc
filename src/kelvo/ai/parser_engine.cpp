#include "kelvo/ai/parser_engine.hpp"

#include <array>
#include <utility>

#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/core/text.hpp"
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

// The reply text of `key` in the text's language.
std::string reply(std::string_view key, std::string_view text, const i18n::Params& params = {}) {
  return i18n::tr(key, reply_language(text), {}, params);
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

Json TransactionParserEngine::parse(std::string_view input) {
  if (input.size() > MAX_PARSE_TEXT_BYTES) {
    Json result = empty_action_record();
    result["message"] = reply("chat.none.generic", utf8_prefix(input, MAX_PARSE_TEXT_BYTES));
    return result;
  }
  const std::string text = to_valid_utf8(input);

  if (std::optional<Json> example = assets_.get_exact_action(text))
    return std::move(*example);

  const std::optional<double> amount = extract_amount(text);
  std::optional<std::string> currency = detect_currency(text, default_currency_);
  std::optional<std::string> category = extract_category(text);
  std::optional<std::string> account = extract_account(text);
  const ParseSignals signals =
      collect_signals(text, amount, std::move(currency), std::move(category), std::move(account));
  return build_result(signals, resolve_intent(signals));
}

Json TransactionParserEngine::build_result(const ParseSignals& s, Intent intent) const {
  const std::string& text = s.raw_text;
  Json result = empty_action_record();
  const std::optional<std::string> freeform =
      s.account ? std::nullopt : extract_freeform_category(text);

  switch (intent) {
    case Intent::Report:
      result["action"] = "report";
      result["report_type"] = report_type_for(text);
      result["period"] = period_for(text);
      result["filters"] = filters_for(s.category);
      return result;
    case Intent::Analysis:
      result["action"] = "data_analysis";
      result["period"] = period_for(text);
      result["filters"] = filters_for(s.category);
      return result;
    case Intent::Income:
    case Intent::Expense: {
      const bool income = intent == Intent::Income;
      if (!s.amount) {
        result["message"] = reply(
            income ? "chat.parser.missing_amount.income" : "chat.parser.missing_amount.expense",
            text);
        return result;
      }
      const double amount = apply_context_multiplier(*s.amount, text, income);
      result["action"] = income ? "add_income" : "add_expense";
      result["amount"] = amount;
      result["description"] = core::trimmed(text);
      result["category"] = s.category ? *s.category
                           : freeform ? *freeform
                                      : std::string(income ? "income" : "expense");
      result["account"] = s.account ? Json(*s.account) : Json(nullptr);
      result["base_currency"] = s.currency ? Json(*s.currency) : Json(nullptr);
      result["exchange_rate"] = 1.0;
      result["converted_amount"] = amount;
      return result;
    }
    case Intent::Unknown:
      break;
  }
  if (s.amount) {
    result["message"] = reply("chat.parser.unknown_direction", text, {{"amount", *s.amount}});
  } else {
    result["message"] = reply("chat.none.generic", text);
  }
  return result;
}

std::string TransactionParserEngine::chat(std::string_view /*text*/) {
  return std::string(PARSER_NO_CHAT_MESSAGE);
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

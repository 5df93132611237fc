/*
 * Supplies the defaults behind the engine interface and builds the two system prompts. An engine
 * that overrides only parse still answers parse_sentence, because the base versions pass the call
 * down from parse_sentence to parse_typed to parse. The assistant prompt takes its schema from
 * REQUIRED_KEYS, but its action list and rules are written out here and have to be kept in step
 * with the header by hand.
 */
#include "kelvo/ai/schema_contract.hpp"

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

// The match is exact and case-sensitive. Without a match the result is the caller's own view, so
// it lives only as long as the text passed in.
std::string_view resolve_action_alias(std::string_view action) {
  for (const auto& [alias, target] : ACTION_ALIASES) {
    if (alias == action)
      return target;
  }
  return action;
}

Json empty_action_record() {
  Json record = Json::object();
  for (const std::string_view key : REQUIRED_KEYS)
    record[std::string(key)] = nullptr;
  // Has to follow the loop, which sets "action" to null along with the other keys.
  record["action"] = "none";
  return record;
}

std::string BaseEngine::chat(std::string_view /*text*/) {
  throw RuntimeError("This engine does not support chat mode");
}

Json BaseEngine::parse_typed(std::string_view cleaned, std::string_view /*typed*/) {
  return parse(cleaned);
}

// Braced initialisers run left to right, so the record is parsed first and an exception there
// means the sentence is never read.
ParsedSentence BaseEngine::parse_sentence(std::string_view cleaned, std::string_view typed,
                                          const ReadingContext& context) {
  return ParsedSentence{parse_typed(cleaned, typed), read_sentence(cleaned, typed, context)};
}

// The setters and shutdown do nothing by default, so callers can use them on an engine that has no
// such setting or resource.
void BaseEngine::set_language(std::string_view /*language*/) {}

void BaseEngine::set_default_currency(const std::optional<std::string>& /*currency*/) {}

void BaseEngine::set_number_format(const core::NumberFormatConfig& /*format*/) {}

void BaseEngine::shutdown() {}

std::string build_assistant_system_prompt() {
  std::string out(ASSISTANT_SYSTEM_PROMPT);
  out +=
      " You MUST output ONLY valid JSON with NO additional text, explanations, comments, or "
      "markdown code blocks.\n\nAvailable actions:\n";

  constexpr std::array<std::string_view, 5> actions = {"add_income", "add_expense", "report",
                                                       "data_analysis", "none"};
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0)
      out += '\n';
    out += "- ";
    out += actions[i];
  }

  out += "\n\nOutput schema (always include all fields):\n{";
  for (std::size_t i = 0; i < REQUIRED_KEYS.size(); ++i) {
    const std::string_view key = REQUIRED_KEYS[i];
    // Keys not named below, such as "category" or "message", keep this text, and so would a newly
    // added key.
    std::string_view placeholder = "<string or null>";
    if (key == "action") {
      placeholder = "\"<add_income|add_expense|report|data_analysis|none>\"";
    } else if (key == "base_currency") {
      placeholder = "<ISO code>";
    } else if (key == "amount" || key == "exchange_rate" || key == "converted_amount") {
      placeholder = "<number or null>";
    } else if (key == "period" || key == "filters") {
      placeholder = "<object or null>";
    }
    if (i > 0)
      out += ", ";
    out += '"';
    out += key;
    out += "\": ";
    out += placeholder;
  }
  out += "}\n\nRules:";

  constexpr std::array<std::string_view, 8> rules = {
      "'action' is always required",
      "'amount' must be positive for add_income and add_expense; null otherwise",
      "'base_currency' defaults to the system default currency if missing",
      "add_income/add_expense require 'exchange_rate' and 'converted_amount'",
      "for report include 'report_type' and 'period'; 'filters' optional",
      "for data_analysis include 'period'; 'filters' optional",
      "use action 'none' when request is not a finance record/report/analysis",
      "'message' is mainly useful when action='none'",
  };
  for (const std::string_view rule : rules) {
    out += "\n- ";
    out += rule;
  }
  out += "\n\nExamples (input \u2192 output):";
  return out;
}

// No language counts as "en". Only the bare code selects Spanish: " ES " becomes "es" and matches,
// while "es-MX" gets the English prompt.
std::string build_chat_system_prompt(std::optional<std::string_view> language) {
  const std::string lang = language ? core::lower(core::strip(*language)) : "en";
  if (lang == "es") {
    return "Eres un experto en finanzas personales explicando clara y amigablemente conceptos "
           "basicos de finanzas personales";
  }
  return "You are an expert in personal finance explaining clearly and amicably basic concepts of "
         "personal finance";
}

}  // namespace kelvo::ai

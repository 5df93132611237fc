#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelvo/ai/sentence_reading.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/core/number_format.hpp"

namespace kelvo::ai {

// The action record: what every assistant engine hands over for one sentence.
// It is a JSON object with these twelve keys, in this order:
//   action, amount, description, category, account, base_currency,
//   exchange_rate, converted_amount, report_type,
//   period {preset, from, to},
//   filters {categories, accounts, min_amount, max_amount, text},
//   message.
// Until `validate` accepts it, a record may hold anything. In a validated
// record the money values (amount, converted_amount, the filter amounts) are
// exact decimal texts ("12.35"), read back with money_from_json.

inline constexpr std::array<std::string_view, 5> VALID_ACTIONS = {"none", "report", "add_income",
                                                                  "add_expense", "data_analysis"};

// Accepted misspellings of action names, with the action they stand for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> ACTION_ALIASES = {
    {{"data_analizis", "data_analysis"}}};

// The twelve keys, in record order.
inline constexpr std::array<std::string_view, 12> REQUIRED_KEYS = {
    "action",        "amount",           "description", "category", "account", "base_currency",
    "exchange_rate", "converted_amount", "report_type", "period",   "filters", "message"};

inline constexpr std::array<std::string_view, 3> PERIOD_KEYS = {"preset", "from", "to"};
inline constexpr std::array<std::string_view, 5> FILTER_KEYS = {"categories", "accounts",
                                                                "min_amount", "max_amount", "text"};

inline constexpr std::array<std::string_view, 2> AMOUNT_REQUIRED_ACTIONS = {"add_income",
                                                                            "add_expense"};

inline constexpr std::array<std::string_view, 5> REPORT_TYPES = {"balance", "incomes", "summary",
                                                                 "cashflow", "expenses"};

inline constexpr std::array<std::string_view, 9> PERIOD_PRESETS = {
    "custom",     "all_time",      "last_week",     "this_year",    "last_month",
    "this_month", "last_2_months", "last_3_months", "last_6_months"};

template <std::size_t N>
constexpr bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  for (const std::string_view member : set) {
    if (member == value)
      return true;
  }
  return false;
}

// A record with the twelve keys, all null except `action`, which is "none".
Json empty_action_record();

// The action name an alias stands for, or the name itself.
std::string_view resolve_action_alias(std::string_view action);

// What the executor and the pipeline hand back to the shell.
struct ActionResult {
  bool success = false;
  // "add_income", "add_expense", "report", "data_analysis", "none" or "chat".
  std::string action;
  // The reply shown in the chat pane.
  std::string message;
  // Records of a recording, a report payload, or an analysis request's period
  // and filters; empty otherwise.
  Json data = Json::object();
  // The amount the quick actions may put in the input field after a reply
  // that stored nothing: only an amount the sentence gave as a plain total.
  std::optional<double> plain_amount = std::nullopt;
};

// One sentence as an engine hands it over: the action record and what the
// rules read in the sentence.
struct ParsedSentence {
  Json record;
  SentenceReading reading;
};

// What every assistant engine offers.
class BaseEngine {
 public:
  virtual ~BaseEngine() = default;

  // The user's text as an action record (not yet validated).
  virtual Json parse(std::string_view text) = 0;
  // The cleaned text (normalise) with the sentence as the person typed it,
  // for engines that read what the cleaning rewrites (a direction, a
  // currency word, the words themselves). parse(cleaned) unless overridden.
  virtual Json parse_typed(std::string_view cleaned, std::string_view typed);
  // The record with the rules' reading of the sentence beside it. Unless
  // overridden: parse_typed's record and read_sentence's reading.
  virtual ParsedSentence parse_sentence(std::string_view cleaned, std::string_view typed,
                                        const ReadingContext& context);
  // The user's text answered in free form. RuntimeError "This engine does not
  // support chat mode" unless the engine has a chat mode.
  virtual std::string chat(std::string_view text);
  virtual void set_language(std::string_view language);
  virtual void set_default_currency(const std::optional<std::string>& currency);
  // The user's number format, for engines that read numbers themselves.
  virtual void set_number_format(const core::NumberFormatConfig& format);
  // Releases the engine's resources.
  virtual void shutdown();
};

// The persona sentence that opens the assistant-mode system prompt.
inline constexpr std::string_view ASSISTANT_SYSTEM_PROMPT =
    "You are KELVO, a personal finance assistant helping users record transactions and analyze "
    "their data in natural language.";

// The assistant-mode system prompt: persona, actions, the record schema and
// its rules, ending where the worked examples follow.
std::string build_assistant_system_prompt();

// The chat-mode system prompt: Spanish for "es" (trimmed, any case), English
// otherwise.
std::string build_chat_system_prompt(std::optional<std::string_view> language = "en");

}  // namespace kelvo::ai

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo/ai/parser_vocab.hpp"

namespace kelvo::ai {

// What a sentence speaks of, before any decision is taken.
struct ParseSignals {
  std::string raw_text;
  std::optional<double> amount;
  std::optional<std::string> currency;
  // The parser category, "savings" when the sentence moves money aside.
  std::optional<std::string> category;
  std::optional<std::string> account;
  bool income_strong = false;
  bool income_weak = false;
  bool expense_strong = false;
  bool expense_weak = false;
  bool report = false;
  bool analysis = false;
  bool savings_transfer = false;
  bool income_context = false;
};

// What a sentence asks for. Income and expense are the two transaction types.
enum class Intent { Income, Expense, Report, Analysis, Unknown };

// "income", "expense", "report", "analysis", "unknown".
std::string_view intent_name(Intent intent);

// The parser categories that name income.
inline constexpr std::string_view INCOME_CATEGORIES[] = {"salary", "freelance"};

// Collects the signals of a sentence, given what extraction found in it
// (each may be nothing). Uses the process-wide vocabulary unless one is given.
ParseSignals collect_signals(std::string_view text, std::optional<double> amount,
                             std::optional<std::string> currency,
                             std::optional<std::string> category,
                             std::optional<std::string> account);
ParseSignals collect_signals(std::string_view text, std::optional<double> amount,
                             std::optional<std::string> currency,
                             std::optional<std::string> category,
                             std::optional<std::string> account,
                             const VocabularyPatterns& vocabulary);

// The one intent the signals point to, by fixed priority.
Intent resolve_intent(const ParseSignals& signals);

}  // namespace kelvo::ai

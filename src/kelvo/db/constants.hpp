#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::db {

enum class AccountType { BANK, CASH, CREDIT };
std::string_view to_string(AccountType type);

enum class CurrencyRegion { AMERICAS, EUROPE };
std::string_view to_string(CurrencyRegion region);

// Priorities of feedback messages; the engine also uses values offset from these.
enum class MessagePriority : int {
  ACHIEVEMENT_CRITICAL = 320,
  ACHIEVEMENT_HIGH = 300,
  ACHIEVEMENT_MEDIUM = 230,
  ACHIEVEMENT_LOW = 210,
  INSIGHT_CRITICAL = 100,
  INSIGHT_WARNING = 80,
  INSIGHT_INFO = 60,
};
using MESSAGE_PRIORITY = MessagePriority;

struct CurrencySeedEntry {
  std::string_view code;
  std::string_view name;
  CurrencyRegion region;
};

// The currencies every database holds, in seed order.
extern const std::array<CurrencySeedEntry, 30> CURRENCY_SEED;
extern const std::array<std::string_view, 30> CURRENCY_CODES;
// Whether `code`, exactly as written, is one of `CURRENCY_CODES`: the one
// list of currencies every way a code comes in is held to.
bool known_currency(std::string_view code);

// The reserved parent category of the categories linked to savings goals.
struct SavingsGoalsDefaults {
  std::string_view name_es;
  std::string_view name_en;
  std::string_view color;

  std::string_view name_for(const std::optional<std::string>& language) const;
  // Both names, Spanish first.
  std::array<std::string_view, 2> all_names() const { return {name_es, name_en}; }
};
inline constexpr SavingsGoalsDefaults SAVINGS_GOALS_DEFAULTS{"Metas de ahorro", "Savings Goals",
                                                             "#2E8B57"};

struct FeedbackMilestones {
  std::array<int, 5> nl_transactions;
  std::array<int, 4> kelvo_report_views;
  std::array<int, 4> savings_contributions;
};
inline constexpr FeedbackMilestones FEEDBACK_MILESTONES{
    {100, 500, 1000, 3000, 5000}, {10, 100, 500, 1000}, {1, 10, 50, 100}};

// Longest icon text, in characters, of a category or a tag.
inline constexpr std::size_t ICON_MAX_LENGTH = 32;

// Words that never serve alone as an alias of an account name.
inline constexpr std::array<std::string_view, 17> ACCOUNT_ALIAS_STOPWORDS = {
    "de",    "el",     "la",     "mi",      "my",      "del",     "bank",     "card",   "cash",
    "banco", "credit", "cuenta", "account", "credito", "tarjeta", "efectivo", "crédito"};

// Trimmed, lower-cased; absent or blank reads as "bank", "card" as credit.
// ValueError "Unsupported account type: '...'" otherwise.
AccountType parse_account_type(const std::optional<std::string>& value);
std::string canonical_account_type(const std::optional<std::string>& value);

// Storage's language rule: trimmed and lower-cased, exactly "es" is Spanish,
// anything else English.
std::string normalize_language(const std::optional<std::string>& language);

// Localized names that storage writes, in the language after
// `normalize_language`.
std::string localized_default_account_name(const std::optional<std::string>& language);
std::string localized_default_savings_name(const std::optional<std::string>& language);
std::string localized_savings_goals_parent_name(const std::optional<std::string>& language);

}  // namespace kelvo::db

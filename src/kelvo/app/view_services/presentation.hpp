#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/json.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/value.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

// What a record command hands back to its page: the row to select again, and
// any further results under fixed keys ("transaction_id",
// "highlighted_message", "created_count"/"year"/"month").
struct OperationFeedback {
  std::optional<std::int64_t> selected_id{};
  Json payload = Json::object();

  friend bool operator==(const OperationFeedback&, const OperationFeedback&) = default;
};

// A snapshot of the user's language, number format, default currency and
// account-type labels. Builders take a fresh one for every build, so a
// changed setting shows at the next build.
struct PresentationContext {
  // "es" or "en".
  std::string language = "en";
  core::NumberFormatConfig number_format{};
  // Trimmed and upper-cased; may be empty.
  std::string default_currency{};
  // Label of "bank", "cash" and "credit", in that order.
  std::vector<std::pair<std::string, std::string>> account_type_labels{};

  static PresentationContext from_db(db::Database& db);
  // The same snapshot from given settings, for builders that already hold them.
  static PresentationContext make(std::optional<std::string_view> language,
                                  const core::NumberFormatConfig& number_format,
                                  std::string_view default_currency);

  // The catalog text of `key` in this language, else `fallback`, else the key;
  // its fixed-point fields ("{pct:.1f}") in this number format.
  std::string translate(std::string_view key, std::string_view fallback = {},
                        const i18n::Params& params = {}) const;

  // The number grouped and written with this format's separators, with a
  // leading "-" only for a value below zero (-0.0 writes "0.00", -0.001
  // writes "-0.00"); no currency sign.
  std::string format_amount(double amount, int decimals = 2) const;
  std::string format_amount(core::Money amount, int decimals = 2) const;
  // Any value that reads as a number; ValueError otherwise.
  std::string format_amount(const core::Value& amount, int decimals = 2) const;
  // A percentage in this format, "12,5%"; with `sign`, "+12,5%" and "-3,0%".
  std::string format_percent(double value, int decimals = 1, bool sign = false) const;

  // "USD 1,234.50": the currency trimmed and upper-cased, then one blank;
  // the bare amount when the currency is missing or blank.
  std::string format_amount_with_currency(double amount, const std::optional<std::string>& currency,
                                          int decimals = 2) const;
  std::string format_amount_with_currency(core::Money amount,
                                          const std::optional<std::string>& currency,
                                          int decimals = 2) const;

  // The label of an account type: empty or missing is "bank", "card" is
  // "credit"; a type without a label shows as its normalised text.
  std::string account_type_label(const std::optional<std::string>& account_type) const;

  friend bool operator==(const PresentationContext&, const PresentationContext&) = default;
};

// Chart colour roles; each value stands for its text.
enum class AnalyticsSemanticRole {
  income,
  expense,
  net,
  secondary,
  budget,
  actual,
  financing,
  savings,
  flow_total,
};

// Step kinds of the monthly waterfall; each value stands for its text.
enum class WaterfallStepKind {
  income_total,
  expense,
  financing,
  savings_allocation,
  deficit_total,
  surplus_total,
  month_balance,
  final_total,
};

// A currency code as stored: trimmed, upper case.
std::string normalized_currency(std::string_view currency);

// The text of a transaction-kind badge in `language`: "income" reads
// "+ income" ("+ ingreso"), likewise "expense", "savings", "transfer" and
// "adjustment"; any other kind is returned as it is.
std::string transaction_kind_label(std::string_view kind, std::string_view language);

std::string_view to_text(AnalyticsSemanticRole role);
std::string_view to_text(WaterfallStepKind kind);

// The role whose text is exactly `text`; nothing otherwise.
std::optional<AnalyticsSemanticRole> parse_analytics_semantic_role(std::string_view text);

// Nothing for a missing or empty value (also 0 and false); otherwise the
// value's text, trimmed and lower-cased, matched against the kind texts.
std::optional<WaterfallStepKind> try_parse_waterfall_step_kind(const core::Value& value);

// Colours are "#" and six upper-case hexadecimal digits.
struct AnalyticsPalette {
  std::vector<std::string> multicolor;
  std::vector<std::pair<AnalyticsSemanticRole, std::string>> semantic;
  std::vector<std::pair<WaterfallStepKind, std::string>> waterfall;

  // The multicolor entry at `index` modulo the list's length.
  const std::string& palette_hex(std::int64_t index) const;
  // LookupError for a value that is not a member of the enumeration.
  const std::string& semantic_hex(AnalyticsSemanticRole role) const;
  const std::string& waterfall_hex(WaterfallStepKind kind) const;
};

// The one palette of the reports and analysis pages.
extern const AnalyticsPalette ANALYTICS_PALETTE;

// The first day of the current local month, "YYYY-MM-01".
std::string first_of_current_month();

}  // namespace kelvo::app::view_services

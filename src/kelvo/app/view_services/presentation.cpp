/*
 * Holds what the pages share for display: a context with language, number format and default
 * currency, the text forms of the chart enums, and the colour palette. A context is built from the
 * database or from given values, and both ways end in `make`, which normalises its inputs and
 * translates the account type labels. Formatting calls on the context then narrow down to the
 * `double` overload, so amounts of different types are written alike. Enum texts are found by
 * position, colours by searching pairs. Labels are fixed when the context is built, so a change of
 * language needs a new one.
 */
#include "kelvo/app/view_services/presentation.hpp"

#include <array>
#include <cmath>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

// Blank input gives an empty text, which `format_amount_with_currency` takes to mean that no code
// is to be written.
std::string normalized_currency(std::string_view currency) {
  return core::upper(core::strip(currency));
}

std::string transaction_kind_label(std::string_view kind, std::string_view language) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> LABELS{{
      {"income", "+ income"},
      {"expense", "- expense"},
      {"savings", "@ savings"},
      {"transfer", "\u2194 transfer"},
      {"adjustment", "~ adjustment"},
  }};
  // A known kind is looked up under "transactions.badge." plus its name, with the English text as
  // fallback. An unknown kind comes back unchanged and without a translation lookup.
  for (const auto& [name, english] : LABELS) {
    if (name == kind)
      return i18n::tr("transactions.badge." + std::string(kind), language, english);
  }
  return std::string(kind);
}

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> ACCOUNT_TYPE_LABEL_KEYS{{
    {"bank", "accounts.type.bank"},
    {"cash", "accounts.type.cash"},
    {"credit", "accounts.type.credit"},
}};

// The position of each text is the numeric value of its role, in both directions of conversion. A
// new role needs its text at the matching index: a role past the end throws in `to_text`, but two
// swapped texts would go unnoticed.
constexpr std::array<std::string_view, 9> SEMANTIC_ROLE_TEXTS{"income",    "expense", "net",
                                                              "secondary", "budget",  "actual",
                                                              "financing", "savings", "flow_total"};

// Also indexed by enum value, so the order here has to follow that of `WaterfallStepKind`. The
// texts must stay in lower case, because parsing lowers its input before comparing.
constexpr std::array<std::string_view, 8> WATERFALL_KIND_TEXTS{
    "income_total",  "expense",       "financing",     "savings_allocation",
    "deficit_total", "surplus_total", "month_balance", "final_total"};

}  // namespace

PresentationContext PresentationContext::from_db(db::Database& db) {
  const std::optional<std::string> language = db.setting.get("language");
  const core::NumberFormatConfig number_format = core::get_number_format_config(
      [&db](std::string_view key) { return db.setting.get(std::string(key)); });
  // The view passed here points into the local `language`, which outlives the call; `make` keeps a
  // string of its own, so the context does not depend on it afterwards.
  return make(language ? std::optional<std::string_view>(*language) : std::nullopt, number_format,
              db.setting.get_default_currency());
}

PresentationContext PresentationContext::make(std::optional<std::string_view> language,
                                              const core::NumberFormatConfig& number_format,
                                              std::string_view default_currency) {
  PresentationContext context;
  context.language = std::string(i18n::normalize_language(language));
  context.number_format =
      core::coerce_number_format_config(number_format.thousands_sep, number_format.decimal_sep);
  context.default_currency = normalized_currency(default_currency);
  // Runs after the language is set, because the labels are translated with it. The pairs keep the
  // untranslated type beside its label, and `account_type_label` searches by that type.
  for (const auto& [type, key] : ACCOUNT_TYPE_LABEL_KEYS)
    context.account_type_labels.emplace_back(type, i18n::tr(key, context.language));
  return context;
}

std::string PresentationContext::translate(std::string_view key, std::string_view fallback,
                                           const i18n::Params& params) const {
  return i18n::tr(key, language, fallback, params, number_format);
}

std::string PresentationContext::format_amount(double amount, int decimals) const {
  return core::format_number(amount, number_format, decimals, true);
}

std::string PresentationContext::format_percent(double value, int decimals, bool sign) const {
  return core::format_percent(value, number_format, decimals, sign);
}

std::string PresentationContext::format_amount(core::Money amount, int decimals) const {
  return format_amount(amount.to_double(), decimals);
}

std::string PresentationContext::format_amount(const core::Value& amount, int decimals) const {
  // Whole numbers and booleans are widened to `double`, so true is written as 1. Text is parsed,
  // so "12.5" is written like the number 12.5, while text that is not a number throws a ValueError
  // quoting it. A value of none of the four types reaches the last throw.
  const auto& v = amount.storage();
  if (const auto* b = std::get_if<bool>(&v))
    return format_amount(*b ? 1.0 : 0.0, decimals);
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return format_amount(static_cast<double>(*i), decimals);
  if (const auto* d = std::get_if<double>(&v))
    return format_amount(*d, decimals);
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (const std::optional<double> parsed = core::parse_float(*s))
      return format_amount(*parsed, decimals);
    throw ValueError("could not convert string to float: " + core::repr(*s));
  }
  throw ValueError("Amount must be a number, got None");
}

std::string PresentationContext::format_amount_with_currency(
    double amount, const std::optional<std::string>& currency, int decimals) const {
  const std::string formatted = format_amount(amount, decimals);
  // No currency and a blank one both leave the code empty, and the amount is then written alone.
  // For " mxn " the code becomes "MXN" and is set before the amount with one space between.
  const std::string code = currency ? normalized_currency(*currency) : std::string();
  return code.empty() ? formatted : code + " " + formatted;
}

std::string PresentationContext::format_amount_with_currency(
    core::Money amount, const std::optional<std::string>& currency, int decimals) const {
  return format_amount_with_currency(amount.to_double(), currency, decimals);
}

std::string PresentationContext::account_type_label(
    const std::optional<std::string>& account_type) const {
  // The empty test comes before trimming: a type of blanks only stays empty.
  const std::string_view raw =
      account_type && !account_type->empty() ? std::string_view(*account_type) : "bank";
  // Stored types are matched without regard to case or outer blanks, and "card" is taken as
  // another name for "credit": " Card " ends with the label of "credit". A type that has no label
  // is returned in its trimmed, lower-case form.
  std::string type = core::lower(core::strip(raw));
  if (type == "card")
    type = "credit";
  for (const auto& [known, label] : account_type_labels) {
    if (known == type)
      return label;
  }
  return type;
}

std::string_view to_text(AnalyticsSemanticRole role) {
  const auto index = static_cast<std::size_t>(role);
  // The check covers values cast from numbers outside the table, which would otherwise read past
  // its end.
  if (index >= SEMANTIC_ROLE_TEXTS.size())
    throw LookupError("Unknown analytics semantic role " + std::to_string(index));
  return SEMANTIC_ROLE_TEXTS[index];
}

std::string_view to_text(WaterfallStepKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= WATERFALL_KIND_TEXTS.size())
    throw LookupError("Unknown waterfall step kind " + std::to_string(index));
  return WATERFALL_KIND_TEXTS[index];
}

// The match is exact, unlike that for waterfall kinds: "Income" or " income" gives no role.
std::optional<AnalyticsSemanticRole> parse_analytics_semantic_role(std::string_view text) {
  for (std::size_t i = 0; i < SEMANTIC_ROLE_TEXTS.size(); ++i) {
    if (SEMANTIC_ROLE_TEXTS[i] == text)
      return static_cast<AnalyticsSemanticRole>(i);
  }
  return std::nullopt;
}

std::optional<WaterfallStepKind> try_parse_waterfall_step_kind(const core::Value& value) {
  // A value that counts as false, such as an empty text, gives no kind before any conversion to
  // text. Other values are trimmed and lowered, so " Expense " matches the entry at index 1 and
  // becomes that kind.
  if (!value.truthy())
    return std::nullopt;
  const std::string text = core::lower(core::strip(value.to_text()));
  for (std::size_t i = 0; i < WATERFALL_KIND_TEXTS.size(); ++i) {
    if (WATERFALL_KIND_TEXTS[i] == text)
      return static_cast<WaterfallStepKind>(i);
  }
  return std::nullopt;
}

const std::string& AnalyticsPalette::palette_hex(std::int64_t index) const {
  if (multicolor.empty())
    throw LookupError("The palette has no colours");
  // The size is made signed so that a negative index is not turned into a huge unsigned number. In
  // C++ `-1 % 8` is -1, so adding 8 and taking the remainder again gives 7; an index of 10 gives 2
  // either way.
  const auto size = static_cast<std::int64_t>(multicolor.size());
  // Floor modulo: -1 is the last colour.
  const std::int64_t wrapped = ((index % size) + size) % size;
  return multicolor[static_cast<std::size_t>(wrapped)];
}

// Returns a reference into the palette, valid only while the palette lives. A role without an
// entry throws an error that carries the role's text, so there is no fallback colour.
const std::string& AnalyticsPalette::semantic_hex(AnalyticsSemanticRole role) const {
  for (const auto& [known, colour] : semantic) {
    if (known == role)
      return colour;
  }
  throw LookupError(std::string(to_text(role)));
}

const std::string& AnalyticsPalette::waterfall_hex(WaterfallStepKind kind) const {
  for (const auto& [known, colour] : waterfall) {
    if (known == kind)
      return colour;
  }
  throw LookupError(std::string(to_text(kind)));
}

// The order of `multicolor` matters, since chart series pick from it by index and moving an entry
// recolours them. In the other two tables order has no effect, but every role or kind that is
// looked up needs an entry. Colours may be shared: net and budget both use "#4D96FF".
const AnalyticsPalette ANALYTICS_PALETTE{
    .multicolor = {"#2EC4B6", "#4D96FF", "#FF6B6B", "#F4A261", "#8AC926", "#00B8D9", "#FF9F1C",
                   "#FF4D8D"},
    .semantic =
        {
            {AnalyticsSemanticRole::income, "#2EC4B6"},
            {AnalyticsSemanticRole::expense, "#FF6B6B"},
            {AnalyticsSemanticRole::net, "#4D96FF"},
            {AnalyticsSemanticRole::secondary, "#00B8D9"},
            {AnalyticsSemanticRole::budget, "#4D96FF"},
            {AnalyticsSemanticRole::actual, "#FF6B6B"},
            {AnalyticsSemanticRole::financing, "#F4A261"},
            {AnalyticsSemanticRole::savings, "#8AC926"},
            {AnalyticsSemanticRole::flow_total, "#00B8D9"},
        },
    .waterfall =
        {
            {WaterfallStepKind::income_total, "#2EC4B6"},
            {WaterfallStepKind::expense, "#FF6B6B"},
            {WaterfallStepKind::financing, "#F4A261"},
            {WaterfallStepKind::savings_allocation, "#8AC926"},
            {WaterfallStepKind::deficit_total, "#FF9F1C"},
            {WaterfallStepKind::surplus_total, "#4D96FF"},
            {WaterfallStepKind::month_balance, "#4D96FF"},
            {WaterfallStepKind::final_total, "#00B8D9"},
        },
};

std::string first_of_current_month() {
  const std::string today = core::local_today_text();
  // The first 8 characters are kept as year and month with their dashes, so "2031-05-17" becomes
  // "2031-05-01". This relies on the date text having four year digits and two month digits.
  return today.substr(0, 8) + "01";
}

}  // namespace kelvo::app::view_services

/*
 * Holds the currency table and the rules that turn loosely written account types and languages
 * into the few values storage uses. Text is trimmed and lower-cased before it is compared, except
 * for currency codes, which must match as written. An unknown language falls back to English,
 * whereas an unknown account type is an error.
 */
#include "kelvo/db/constants.hpp"

#include <algorithm>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

namespace {
constexpr CurrencyRegion A = CurrencyRegion::AMERICAS;
}  // namespace

// The size is fixed here, in the header and in `CURRENCY_CODES`, so a new currency means changing
// all of them. With fewer entries than the size, the rest would have empty codes.
const std::array<CurrencySeedEntry, 30> CURRENCY_SEED = {{
    {"USD", "US Dollar", A},
    {"CAD", "Canadian Dollar", A},
    {"MXN", "Mexican Peso", A},
    {"GTQ", "Guatemalan Quetzal", A},
    {"BZD", "Belize Dollar", A},
    {"HNL", "Honduran Lempira", A},
    {"SVC", "Salvadoran Colon", A},
    {"NIO", "Nicaraguan Cordoba", A},
    {"CRC", "Costa Rican Colon", A},
    {"PAB", "Panamanian Balboa", A},
    {"CUP", "Cuban Peso", A},
    {"DOP", "Dominican Peso", A},
    {"HTG", "Haitian Gourde", A},
    {"JMD", "Jamaican Dollar", A},
    {"BSD", "Bahamian Dollar", A},
    {"BBD", "Barbadian Dollar", A},
    {"TTD", "Trinidad and Tobago Dollar", A},
    {"XCD", "East Caribbean Dollar", A},
    {"COP", "Colombian Peso", A},
    {"VES", "Venezuelan Bolivar", A},
    {"GYD", "Guyanese Dollar", A},
    {"SRD", "Surinamese Dollar", A},
    {"BRL", "Brazilian Real", A},
    {"ARS", "Argentine Peso", A},
    {"CLP", "Chilean Peso", A},
    {"PYG", "Paraguayan Guarani", A},
    {"UYU", "Uruguayan Peso", A},
    {"BOB", "Bolivian Boliviano", A},
    {"PEN", "Peruvian Sol", A},
    {"EUR", "Euro", CurrencyRegion::EUROPE},
}};

// Derived from the table above, which comes first in this file, so the codes keep its order and
// cannot drift from it.
const std::array<std::string_view, 30> CURRENCY_CODES = [] {
  std::array<std::string_view, 30> codes{};
  for (std::size_t i = 0; i < CURRENCY_SEED.size(); ++i)
    codes[i] = CURRENCY_SEED[i].code;
  return codes;
}();

// Case matters: "USD" is found, "usd" is not.
bool known_currency(std::string_view code) {
  return std::find(CURRENCY_CODES.begin(), CURRENCY_CODES.end(), code) != CURRENCY_CODES.end();
}

std::string_view to_string(AccountType type) {
  switch (type) {
    case AccountType::BANK:
      return "bank";
    case AccountType::CASH:
      return "cash";
    case AccountType::CREDIT:
      return "credit";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "bank";
}

std::string_view to_string(CurrencyRegion region) {
  return region == CurrencyRegion::EUROPE ? "europe" : "americas";
}

std::string_view SavingsGoalsDefaults::name_for(const std::optional<std::string>& language) const {
  return normalize_language(language) == "es" ? name_es : name_en;
}

// " Card " gives CREDIT and an absent value gives BANK, while "savings" throws.
AccountType parse_account_type(const std::optional<std::string>& value) {
  const std::string text = core::lower(core::strip(value.value_or("")));
  if (text.empty() || text == "bank")
    return AccountType::BANK;
  if (text == "cash")
    return AccountType::CASH;
  if (text == "credit" || text == "card")
    return AccountType::CREDIT;
  // `value` is present here, since an absent one reads as empty text and has returned above.
  throw ValueError("Unsupported account type: " + core::repr(*value));
}

// Parsing and writing back folds synonyms: "Card" becomes "credit".
std::string canonical_account_type(const std::optional<std::string>& value) {
  return std::string(to_string(parse_account_type(value)));
}

std::string localized_default_account_name(const std::optional<std::string>& language) {
  return i18n::tr("db.default_account_name", normalize_language(language), "Main account");
}

std::string localized_default_savings_name(const std::optional<std::string>& language) {
  return i18n::tr("db.default_savings_name", normalize_language(language), "Savings");
}

std::string localized_savings_goals_parent_name(const std::optional<std::string>& language) {
  return i18n::tr("db.savings_goals_parent_name", normalize_language(language), "Savings Goals");
}

// Only the exact code counts: " ES " gives "es", but "es-MX" gives "en".
std::string normalize_language(const std::optional<std::string>& language) {
  return core::lower(core::strip(language.value_or(""))) == "es" ? "es" : "en";
}

}  // namespace kelvo::db

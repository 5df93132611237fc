/*
 * Loads and saves the settings page's values as text under fixed keys, filling gaps with defaults
 * on reading. Saving checks the separators, writes the whole set in one transaction and then goes
 * through the same loading path, so the caller gets the state a later load would show.
 */
#include "kelvo/app/view_services/settings_view_service.hpp"

#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

namespace {

std::string setting_or(db::Database& db, const std::string& key, const std::string& fallback) {
  const std::optional<std::string> value = db.setting.get(key);
  // An empty stored value counts as missing, so clearing a setting brings its fallback back.
  return value && !value->empty() ? *value : fallback;
}

std::string currency_or_usd(std::string_view currency) {
  // Stripping comes before the empty test, so " eur " becomes "EUR" and a value of blanks becomes
  // "USD".
  std::string code = core::upper(core::strip(currency));
  return code.empty() ? "USD" : code;
}

}  // namespace

SettingsViewState SettingsViewService::load_state() {
  const core::NumberFormatConfig separators = core::get_number_format_config(
      [this](std::string_view key) { return db_.setting.get(std::string(key)); });
  return SettingsViewState{
      .username = setting_or(db_, "username", ""),
      .language = setting_or(db_, "language", "es"),
      .theme = setting_or(db_, "theme", "dark_teal.xml"),
      .default_currency = currency_or_usd(db_.setting.get_default_currency()),
      .thousands_sep = separators.thousands_sep,
      .decimal_sep = separators.decimal_sep,
      .preferred_model = setting_or(db_, "preferred_model", ""),
      .interaction_mode = setting_or(db_, "llm_interaction_mode", "assistant"),
  };
}

SettingsViewState SettingsViewService::save(const SettingsInput& input) {
  // Must stay ahead of the transaction: a rejected pair throws here, before the first set.
  const core::NumberFormatConfig separators =
      core::validate_number_format_config(input.thousands_sep, input.decimal_sep);
  db_.atomic([&] {
    db_.setting.set("username", input.username);
    db_.setting.set("language", input.language);
    db_.setting.set("theme", input.theme);
    db_.setting.set("default_currency", currency_or_usd(input.default_currency));
    db_.setting.set("number_thousands_separator", separators.thousands_sep);
    db_.setting.set("number_decimal_separator", separators.decimal_sep);
    db_.setting.set("preferred_model", input.preferred_model);
    db_.setting.set("llm_interaction_mode", input.interaction_mode);
  });
  // The result can differ from the input: an empty language is stored empty but comes back as
  // "es".
  return load_state();
}

}  // namespace kelvo::app::view_services

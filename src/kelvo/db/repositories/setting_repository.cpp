/*
 * Keeps text settings in the `settings` table and derives defaulted or normalized values from
 * them, next to a read of the currency table. Derived values are read through `get_setting`, which
 * goes by way of the ledger cache when the connection has one, and each caller supplies its own
 * fallback for an absent key. General writes go through `set_setting`; the device id has its own
 * conditional insert, so that an id once stored is not replaced.
 */
#include "kelvo/db/repositories/setting_repository.hpp"

#include <algorithm>

#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/ledger_cache.hpp"

namespace kelvo::db {

Json CurrencyRecord::to_json() const {
  Json j;
  j["code"] = code;
  j["name"] = name;
  j["region"] = region;
  return j;
}

std::optional<std::string> SettingRepository::get_setting(const std::string& key) {
  Connection& c = db_.require_connection();
  // Kept as a callable so that the cache can be handed the query along with the key; without a
  // cache it simply runs at once.
  const auto read = [&]() -> std::optional<std::string> {
    Statement stmt = c.prepare("SELECT value FROM settings WHERE key = ?");
    stmt.bind(1, key);
    if (!stmt.step())
      return std::nullopt;
    return stmt.optional_text(0);
  };
  if (LedgerCache* cache = LedgerCache::of(c))
    return cache->setting(key, read);
  return read();
}

void SettingRepository::set_setting(const std::string& key, const std::string& value) {
  db_.require_connection().execute(
      "INSERT INTO settings (key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value});
}

std::string SettingRepository::get_default_currency() {
  const std::optional<std::string> stored = get_setting("default_currency");
  if (!stored || stored->empty())
    return "USD";
  return core::upper(core::strip(*stored));
}

std::string SettingRepository::get_local_desktop_device_id() {
  const std::string key(core::LOCAL_DESKTOP_DEVICE_ID_SETTING);
  if (const auto stored = get_setting(key)) {
    const std::string_view trimmed = core::strip(*stored);
    if (!trimmed.empty())
      return std::string(trimmed);
  }
  // One conditional upsert: a concurrent caller that stored an id first
  // keeps it, and both read back the same value.
  db_.require_connection().execute(
      "INSERT INTO settings (key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value "
      "WHERE settings.value IS NULL OR trim(settings.value) = ''",
      {key, core::generate_ulid()});
  // Read back rather than returning the id generated above, because the upsert may have left
  // another caller's id in place.
  return std::string(core::strip(get_setting(key).value_or("")));
}

std::string SettingRepository::get_master_data_updated_at() {
  const auto stored = get_setting(std::string(core::MASTER_DATA_UPDATED_AT_SETTING));
  // The fallback time is not stored, so two calls made before the first stamp is written can give
  // different times.
  if (!stored || stored->empty())
    return core::utc_now_iso();
  return core::normalize_utc_iso(std::string_view(*stored));
}

std::string SettingRepository::touch_master_data_updated_at(
    const std::optional<std::string>& value) {
  const std::string stamp =
      value ? core::normalize_utc_iso(std::string_view(*value)) : core::utc_now_iso();
  set_setting(std::string(core::MASTER_DATA_UPDATED_AT_SETTING), stamp);
  return stamp;
}

std::string SettingRepository::database_language() {
  return normalize_language(get_setting("language").value_or("en"));
}

std::vector<std::string> SettingRepository::savings_goals_parent_name_candidates() {
  std::vector<std::string> names;
  // The localized name goes in first and the loop skips names already in the list, so it keeps its
  // lead and is not repeated.
  names.emplace_back(localized_savings_goals_parent_name(database_language()));
  for (const std::string_view other : SAVINGS_GOALS_DEFAULTS.all_names()) {
    if (std::find(names.begin(), names.end(), other) == names.end())
      names.emplace_back(other);
  }
  return names;
}

std::vector<CurrencyRecord> SettingRepository::get_currencies(
    const std::optional<std::string>& region) {
  Statement stmt = db_.require_connection().prepare(
      "SELECT code, name, region FROM currencies WHERE (? IS NULL OR region = ?) ORDER BY code");
  // Bound to both placeholders: a null makes the first test true and lets every region through,
  // while a value leaves the comparison to decide.
  const core::Value r = region ? core::Value(*region) : core::Value();
  stmt.bind_all({r, r});
  std::vector<CurrencyRecord> out;
  while (stmt.step())
    out.push_back({stmt.text(0), stmt.text(1), stmt.text(2)});
  return out;
}

}  // namespace kelvo::db

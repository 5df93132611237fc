/*
 * Fills a fresh or existing database with the rows the program expects: currencies, settings and
 * one account. The three seeds rely on `INSERT OR IGNORE`, so a row that meets a uniqueness
 * conflict is dropped silently and the stored one stays. They share no state beyond the connection
 * passed in.
 */
#include "kelvo/db/bootstrap.hpp"

#include "kelvo/core/clock.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

const std::vector<std::pair<std::string_view, std::string_view>>& DEFAULT_SETTINGS() {
  static const std::vector<std::pair<std::string_view, std::string_view>> settings = {
      {"username", "Usuario"},
      {"language", "en"},
      {"theme", "dark_teal.xml"},
      {"default_currency", "USD"},
      {"preferred_model", ""},
      {"model_download_offer_shown", "0"},
      {"llm_interaction_mode", "assistant"},
      {"number_thousands_separator", ","},
      {"number_decimal_separator", "."},
      {"max_tags_per_transaction", "10"},
      {core::MASTER_DATA_UPDATED_AT_SETTING, ""},
  };
  return settings;
}

void seed_currencies(Connection& connection) {
  Statement insert =
      connection.prepare("INSERT OR IGNORE INTO currencies (code, name, region) VALUES (?, ?, ?)");
  for (const CurrencySeedEntry& entry : CURRENCY_SEED) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    insert.reset();
    insert.bind_all({entry.code, entry.name, to_string(entry.region)});
    insert.run();
  }
}

void seed_default_settings(Connection& connection) {
  Statement insert =
      connection.prepare("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
  for (const auto& [key, value] : DEFAULT_SETTINGS()) {
    insert.reset();
    // The empty value listed for this key is a placeholder: the time is taken here, at the call,
    // since the list is built once and kept for the whole process.
    if (key == core::MASTER_DATA_UPDATED_AT_SETTING) {
      insert.bind_all({key, core::utc_now_iso()});
    } else {
      insert.bind_all({key, value});
    }
    insert.run();
  }
}

void seed_default_account(Connection& connection) {
  connection.execute(
      "INSERT OR IGNORE INTO accounts (name, balance_cents, account_type, currency, is_default, "
      "created_at, global_id, updated_at, sync_version, last_modified_by_device_id) "
      "VALUES (?, 0, 'bank', 'USD', 1, ?, ?, ?, 1, ?)",
      {DEFAULT_ACCOUNT_NAME, core::local_now_text(), core::generate_ulid(), core::utc_now_iso(),
       core::DEFAULT_MASTER_DATA_DEVICE_ID});
}

}  // namespace kelvo::db

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/setting.hpp"

namespace kelvo::db {

class DatabaseBackend;

// Text values under fixed keys, and the values derived from them.
class SettingRepository {
 public:
  explicit SettingRepository(DatabaseBackend& backend) : db_(backend) {}

  // The stored text; nothing when the key is absent (an empty value is "").
  std::optional<std::string> get_setting(const std::string& key);
  std::optional<std::string> get(const std::string& key) { return get_setting(key); }
  // Inserts or replaces, in one statement.
  void set_setting(const std::string& key, const std::string& value);

  // Trimmed, upper-cased `default_currency`; "USD" when absent or empty.
  std::string get_default_currency();
  // The desktop's own sync id, created once and kept.
  std::string get_local_desktop_device_id();
  std::string get_master_data_updated_at();
  std::string touch_master_data_updated_at(const std::optional<std::string>& value = std::nullopt);
  // "es" or "en" from the `language` setting.
  std::string database_language();
  // The reserved savings-goals parent names, the database language first.
  std::vector<std::string> savings_goals_parent_name_candidates();
  // Ordered by code; nothing lists every region.
  std::vector<CurrencyRecord> get_currencies(const std::optional<std::string>& region = "americas");

 private:
  DatabaseBackend& db_;
};

}  // namespace kelvo::db

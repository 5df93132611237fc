#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/demo_seed.hpp"
#include "kelvo/db/records/seed.hpp"
#include "kelvo/db/records/setting.hpp"

namespace kelvo::db {

class DatabaseBackend;

class SettingFacade {
 public:
  explicit SettingFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::optional<std::string> get(const std::string& key);
  void set(const std::string& key, const std::string& value);
  std::string get_default_currency();
  std::string get_local_desktop_device_id();
  std::string get_master_data_updated_at();
  std::string touch_master_data_updated_at(const std::optional<std::string>& value = std::nullopt);
  std::vector<CurrencyRecord> list_currencies(
      const std::optional<std::string>& region = "americas");
  // The reserved savings-goals parent name in the database language.
  std::string get_savings_goals_parent_name();
  // The first-run seed: language, accounts, default categories, tags and goal.
  void seed_initial_data(const InitialSeedOptions& options = {});
  // One deterministic demo year (of `reference_date`, default today); a
  // second run for the same year replaces the first.
  DemoSeedResult seed_demo_data(const std::optional<std::string>& reference_date = std::nullopt);

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

#pragma once

#include "kelvo/db/backend.hpp"
#include "kelvo/db/demo_seed.hpp"
#include "kelvo/db/seed.hpp"

namespace kelvo::db {

class SettingFacade {
 public:
  explicit SettingFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::optional<std::string> get(const std::string& key) {
    return backend_.settings.get_setting(key);
  }
  void set(const std::string& key, const std::string& value) {
    backend_.settings.set_setting(key, value);
  }
  std::string get_default_currency() { return backend_.settings.get_default_currency(); }
  std::string get_local_desktop_device_id() {
    return backend_.settings.get_local_desktop_device_id();
  }
  std::string get_master_data_updated_at() {
    return backend_.settings.get_master_data_updated_at();
  }
  std::string touch_master_data_updated_at(const std::optional<std::string>& value = std::nullopt) {
    return backend_.settings.touch_master_data_updated_at(value);
  }
  std::vector<CurrencyRecord> list_currencies(
      const std::optional<std::string>& region = "americas") {
    return backend_.settings.get_currencies(region);
  }
  // The reserved savings-goals parent name in the database language.
  std::string get_savings_goals_parent_name() {
    return backend_.categories.get_savings_goals_parent_name();
  }
  // The first-run seed: language, accounts, default categories, tags and goal.
  void seed_initial_data(const InitialSeedOptions& options = {}) {
    db::seed_initial_data(backend_, options);
  }
  // One deterministic demo year (of `reference_date`, default today); a
  // second run for the same year replaces the first.
  DemoSeedResult seed_demo_data(const std::optional<std::string>& reference_date = std::nullopt) {
    return db::seed_demo_data(backend_, reference_date);
  }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

/*
 * Gives access to settings, currencies and data seeding. Most calls go to the settings repository,
 * but the savings-goals parent name comes from the categories repository, and both seeds are free
 * functions that work on the whole backend.
 */
#include "kelvo/database/facades/setting_facade.hpp"

#include "kelvo/db/backend.hpp"
#include "kelvo/db/seed.hpp"

namespace kelvo::db {

std::optional<std::string> SettingFacade::get(const std::string& key) {
  return backend_.settings.get_setting(key);
}

void SettingFacade::set(const std::string& key, const std::string& value) {
  backend_.settings.set_setting(key, value);
}

std::string SettingFacade::get_default_currency() {
  return backend_.settings.get_default_currency();
}

std::string SettingFacade::get_local_desktop_device_id() {
  return backend_.settings.get_local_desktop_device_id();
}

std::string SettingFacade::get_master_data_updated_at() {
  return backend_.settings.get_master_data_updated_at();
}

std::string SettingFacade::touch_master_data_updated_at(const std::optional<std::string>& value) {
  return backend_.settings.touch_master_data_updated_at(value);
}

// The declaration defaults the region to "americas", so an empty optional gets here only when the
// caller passes std::nullopt explicitly.
std::vector<CurrencyRecord> SettingFacade::list_currencies(
    const std::optional<std::string>& region) {
  return backend_.settings.get_currencies(region);
}

std::string SettingFacade::get_savings_goals_parent_name() {
  return backend_.categories.get_savings_goals_parent_name();
}

void SettingFacade::seed_initial_data(const InitialSeedOptions& options) {
  // Without the db:: qualifier the name would resolve to this member, which takes no backend, and
  // the call would not compile.
  db::seed_initial_data(backend_, options);
}

DemoSeedResult SettingFacade::seed_demo_data(const std::optional<std::string>& reference_date) {
  return db::seed_demo_data(backend_, reference_date);
}

}  // namespace kelvo::db

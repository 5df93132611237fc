#pragma once

#include <string>

#include "kelvo/app/view_services/presentation.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

// The eight settings of the settings page, as read back.
struct SettingsViewState {
  std::string username;
  std::string language;
  std::string theme;
  std::string default_currency;
  std::string thousands_sep;
  std::string decimal_sep;
  std::string preferred_model;
  std::string interaction_mode;

  friend bool operator==(const SettingsViewState&, const SettingsViewState&) = default;
};

struct SettingsInput {
  std::string username{};
  std::string language{};
  std::string theme{};
  std::string default_currency{};
  std::string thousands_sep{};
  std::string decimal_sep{};
  std::string preferred_model{};
  std::string interaction_mode{};
};

class SettingsViewService {
 public:
  explicit SettingsViewService(db::Database& db) : db_(db) {}

  // Missing or empty settings read as "" (user name, preferred model), "es"
  // (language, otherwise returned as stored), "dark_teal.xml" (theme), "USD"
  // (currency, trimmed and upper-cased), "assistant" (interaction mode); the
  // separators as the number format reads them.
  SettingsViewState load_state();
  // ValueError "Thousands and decimal separators must be different." before
  // anything is written; otherwise the eight settings are written together
  // and read back.
  SettingsViewState save(const SettingsInput& input);

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services

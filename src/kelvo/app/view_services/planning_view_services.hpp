#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

struct RecurringViewState {
  std::vector<db::RecurringRecord> recurring;
};

// The recurring page. The template record holds `account_id`, `tx_type`,
// `amount`, `description`, `category_id`, `tag_ids`, `note` and
// `day_of_month`, all required (KeyError before anything is written); the
// category name is taken by storage from the id.
class RecurringViewService {
 public:
  explicit RecurringViewService(db::Database& db) : db_(db) {}

  RecurringViewState load_state();
  OperationFeedback create(const Json& record);
  OperationFeedback update(std::int64_t recurring_id, const Json& record);
  OperationFeedback remove(std::int64_t recurring_id);
  // Selects nothing; payload `created_count`, `year`, `month`.
  OperationFeedback apply_for_month(int year, int month);

 private:
  db::Database& db_;
};

struct SavingsGoalsViewState {
  std::vector<db::GoalRecord> goals;
};

struct SavingsGoalInput {
  std::string name{};
  core::MoneyLike target_amount{};
  std::optional<std::string> target_date{};
};

// The savings-goals page. A goal and the savings category made for it are
// written together, and so are a goal and its category's clean-up.
class SavingsGoalsViewService {
 public:
  explicit SavingsGoalsViewService(db::Database& db) : db_(db) {}

  SavingsGoalsViewState load_state();
  OperationFeedback create(const SavingsGoalInput& input);
  OperationFeedback update(std::int64_t goal_id, const SavingsGoalInput& input);
  OperationFeedback contribute(std::int64_t goal_id, const core::MoneyLike& amount);
  OperationFeedback remove(std::int64_t goal_id);

 private:
  db::Database& db_;
};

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

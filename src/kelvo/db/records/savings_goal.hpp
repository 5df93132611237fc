#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

// One savings goal, keys in the order of the goal record.
struct GoalRecord {
  std::int64_t id = 0;
  std::string name;
  core::Money target_amount;
  core::Money current_amount;
  std::string currency;
  std::optional<std::int64_t> category_id;
  // The stored text, unchecked.
  std::optional<std::string> target_date;
  // Local creation date-time as stored.
  std::string created_at;
  // Nothing when unlinked or when the category is gone.
  std::optional<std::string> category_name;
  std::optional<int> category_is_savings;
  // current / target (1.0 = reached, may exceed 1); 0.0 when the target is
  // not above zero.
  double progress = 0.0;
  // target - current, never below 0.00.
  core::Money remaining_amount;

  Json to_json() const;
  friend bool operator==(const GoalRecord&, const GoalRecord&) = default;
};

// Arguments of `add_savings_goal` and `get_or_create_savings_goal`.
struct NewSavingsGoal {
  std::string name{};
  core::MoneyLike target_amount{};
  // Stored as given, not validated (the goal dialog writes "yyyy-MM-dd").
  std::optional<std::string> target_date{};
  // Trimmed and upper-cased; nothing or blank takes the default currency.
  std::optional<std::string> currency{};
  // The linked savings category's name; nothing or blank uses the goal name.
  std::optional<std::string> category_name{};
};

// Arguments of `update_savings_goal`. A target date left out is cleared.
struct SavingsGoalChanges {
  std::int64_t goal_id = 0;
  std::string name{};
  core::MoneyLike target_amount{};
  std::optional<std::string> target_date{};
};

}  // namespace kelvo::db

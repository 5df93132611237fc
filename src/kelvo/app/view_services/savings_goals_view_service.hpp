#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/db/records/savings_goal.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

struct SavingsGoalsViewState {
  std::vector<db::GoalRecord> goals;
};

struct SavingsGoalInput {
  std::string name{};
  core::MoneyLike target_amount{};
  std::optional<std::string> target_date{};
};

// A goal card's whole percentage: the saved share of the target times 100,
// capped at 100 and truncated (999.99 of 1000 is 99), worked out on the exact
// amounts; 0 when the target is not above zero.
int goal_percent(const db::GoalRecord& goal);
// Reached once the saved amount is at least the target.
bool goal_achieved(const db::GoalRecord& goal);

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

}  // namespace kelvo::app::view_services

#pragma once

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

// The `savings_goal` facade: forwards to the savings-goal repository.
class SavingsGoalFacade {
 public:
  explicit SavingsGoalFacade(DatabaseBackend& backend) : backend_(backend) {}

  GoalRecord create(const NewSavingsGoal& goal) {
    return backend_.savings_goals.add_savings_goal(goal);
  }
  GoalRecord get(std::int64_t goal_id) { return backend_.savings_goals.get_savings_goal(goal_id); }
  std::optional<GoalRecord> find_by_name(const std::string& name) {
    return backend_.savings_goals.get_savings_goal_by_name(name);
  }
  std::vector<GoalRecord> list() { return backend_.savings_goals.get_savings_goals(); }
  GoalRecord get_or_create(const NewSavingsGoal& goal) {
    return backend_.savings_goals.get_or_create_savings_goal(goal);
  }
  GoalRecord contribute(std::int64_t goal_id, const core::MoneyLike& amount) {
    return backend_.savings_goals.contribute_to_goal(goal_id, amount);
  }
  GoalRecord update(const SavingsGoalChanges& changes) {
    return backend_.savings_goals.update_savings_goal(changes);
  }
  // `delete` is a keyword.
  void remove(std::int64_t goal_id) { backend_.savings_goals.delete_savings_goal(goal_id); }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

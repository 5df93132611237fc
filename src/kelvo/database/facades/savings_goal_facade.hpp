/*
 * Declares the savings-goal operations over a shared backend. Creating, contributing and updating
 * return a goal record, so a caller can go on with that value without a second lookup.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/savings_goal.hpp"

namespace kelvo::db {

class DatabaseBackend;

// The `savings_goal` facade: forwards to the savings-goal repository.
class SavingsGoalFacade {
 public:
  explicit SavingsGoalFacade(DatabaseBackend& backend) : backend_(backend) {}

  GoalRecord create(const NewSavingsGoal& goal);
  GoalRecord get(std::int64_t goal_id);
  std::optional<GoalRecord> find_by_name(const std::string& name);
  std::vector<GoalRecord> list();
  GoalRecord get_or_create(const NewSavingsGoal& goal);
  GoalRecord contribute(std::int64_t goal_id, const core::MoneyLike& amount);
  GoalRecord update(const SavingsGoalChanges& changes);
  // `delete` is a keyword.
  void remove(std::int64_t goal_id);

 private:
  // Not owned; it must outlive the facade, and as a reference it cannot be pointed at another
  // backend later.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

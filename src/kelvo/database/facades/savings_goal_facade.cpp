/*
 * Forwards savings-goal work to the savings_goals repository of the backend, with contributions as
 * an operation of their own beside the general update.
 */
#include "kelvo/database/facades/savings_goal_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

GoalRecord SavingsGoalFacade::create(const NewSavingsGoal& goal) {
  return backend_.savings_goals.add_savings_goal(goal);
}

// The return type has no empty state, unlike the lookup by name, so a caller cannot test the
// result for a missing goal.
GoalRecord SavingsGoalFacade::get(std::int64_t goal_id) {
  return backend_.savings_goals.get_savings_goal(goal_id);
}

std::optional<GoalRecord> SavingsGoalFacade::find_by_name(const std::string& name) {
  return backend_.savings_goals.get_savings_goal_by_name(name);
}

std::vector<GoalRecord> SavingsGoalFacade::list() {
  return backend_.savings_goals.get_savings_goals();
}

GoalRecord SavingsGoalFacade::get_or_create(const NewSavingsGoal& goal) {
  return backend_.savings_goals.get_or_create_savings_goal(goal);
}

GoalRecord SavingsGoalFacade::contribute(std::int64_t goal_id, const core::MoneyLike& amount) {
  // The amount is handed over in the form it was given; no conversion, rounding or sign check
  // happens at this level.
  return backend_.savings_goals.contribute_to_goal(goal_id, amount);
}

GoalRecord SavingsGoalFacade::update(const SavingsGoalChanges& changes) {
  return backend_.savings_goals.update_savings_goal(changes);
}

void SavingsGoalFacade::remove(std::int64_t goal_id) {
  backend_.savings_goals.delete_savings_goal(goal_id);
}

}  // namespace kelvo::db

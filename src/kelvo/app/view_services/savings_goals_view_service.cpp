/*
 * Works out a savings goal's progress and passes the page's reads and edits on to the goal store
 * in the database. Create and remove run inside a transaction, while update and contribute call
 * the store directly. Edits that leave a goal in place answer with feedback built from its id.
 */
#include "kelvo/app/view_services/savings_goals_view_service.hpp"

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

int goal_percent(const db::GoalRecord& goal) {
  const auto target = goal.target_amount.cents();
  const auto current = goal.current_amount.cents();
  // Past this guard and the next, current lies strictly between zero and target, so the division
  // has a positive divisor and yields 0 to 99. One cent saved of 1000.00 gives 100 / 100000, which
  // is 0.
  if (target <= 0 || current <= 0)
    return 0;
  if (current >= target)
    return 100;
  return static_cast<int>(current * 100 / target);
}

bool goal_achieved(const db::GoalRecord& goal) {
  // Compares the amounts, not the percentage: a zero target with nothing saved counts as reached
  // although goal_percent gives 0.
  return goal.current_amount >= goal.target_amount;
}

SavingsGoalsViewState SavingsGoalsViewService::load_state() {
  return SavingsGoalsViewState{.goals = db_.savings_goal.list()};
}

OperationFeedback SavingsGoalsViewService::create(const SavingsGoalInput& input) {
  const db::GoalRecord goal = db_.atomic([&] {
    return db_.savings_goal.create({.name = input.name,
                                    .target_amount = input.target_amount,
                                    .target_date = input.target_date});
  });
  return selecting(goal.id);
}

OperationFeedback SavingsGoalsViewService::update(std::int64_t goal_id,
                                                  const SavingsGoalInput& input) {
  db_.savings_goal.update({.goal_id = goal_id,
                           .name = input.name,
                           .target_amount = input.target_amount,
                           .target_date = input.target_date});
  return selecting(goal_id);
}

OperationFeedback SavingsGoalsViewService::contribute(std::int64_t goal_id,
                                                      const core::MoneyLike& amount) {
  db_.savings_goal.contribute(goal_id, amount);
  return selecting(goal_id);
}

OperationFeedback SavingsGoalsViewService::remove(std::int64_t goal_id) {
  db_.atomic([&] { db_.savings_goal.remove(goal_id); });
  return {};
}

}  // namespace kelvo::app::view_services

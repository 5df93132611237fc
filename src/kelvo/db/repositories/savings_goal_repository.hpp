#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/savings_goal.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;
struct TransactionRecord;

// Savings goals, each linked to an expense savings category under the
// reserved savings-goals group, and their progress.
//
// The current amount moves by explicit contributions and by expenses whose
// category text names the goal's linked category (the ledger calls the
// progress hook on every write). Creating and deleting a goal are separate
// writes, not one transaction: the ensured category outlives a failed
// insert, and a failed category clean-up outlives the deleted goal.
class SavingsGoalRepository {
 public:
  explicit SavingsGoalRepository(DatabaseBackend& backend) : db_(backend) {}

  // ValueError "Goal name cannot be empty", "Target amount must be greater
  // than zero" and the category refusals of the savings-goals group; a name
  // already used by another goal is the store's IntegrityError.
  GoalRecord add_savings_goal(const NewSavingsGoal& goal);
  // ValueError "Savings goal {goal_id} not found".
  GoalRecord get_savings_goal(std::int64_t goal_id);
  // Folded name, lowest id; blank gives nothing.
  std::optional<GoalRecord> get_savings_goal_by_name(const std::string& name);
  // Newest first: creation time descending, then id descending.
  std::vector<GoalRecord> get_savings_goals();
  std::vector<GoalRecord> list_savings_goals() { return get_savings_goals(); }
  // An existing goal of that name is returned untouched.
  GoalRecord get_or_create_savings_goal(const NewSavingsGoal& goal);
  // Adds to the current amount in the store, with no cap at the target.
  // ValueError "Goal contribution must be positive".
  GoalRecord contribute_to_goal(std::int64_t goal_id, const core::MoneyLike& amount);
  // Relinks the goal to the savings category named after its (new) name,
  // created when needed; the current amount stays.
  GoalRecord update_savings_goal(const SavingsGoalChanges& changes);
  // Refused while the linked category has transaction history; otherwise
  // the goal goes, and its category with it unless another goal links it.
  void delete_savings_goal(std::int64_t goal_id);

  // Moves the goals linked (by folded category name) to an expense row by its
  // amount, with `sign` >= 0 adding and < 0 removing; a goal never drops
  // below zero. Transfers, adjustments, incomes and non-positive amounts
  // move nothing.
  void apply_savings_goal_delta_for_transaction(const TransactionRecord* record, int sign);

  // The goals whose linked savings category folds equal to the name.
  std::vector<std::int64_t> savings_goal_ids_for_category_name(
      const std::optional<std::string>& name);
  // current = max(0, current + delta), inside the database.
  void apply_savings_goal_delta(std::int64_t goal_id, core::Money delta);
  // Readies this thread's connection for
  // `apply_savings_goal_delta_for_transaction(record, +1)` without writing:
  // the linked goals are looked up and the update is compiled, not run.
  void prepare_savings_goal_delta(const TransactionRecord& record);

  // Builds a record from a row of the goal query.
  static GoalRecord read_record(const Statement& row);

 private:
  std::optional<GoalRecord> query_one(const std::string& where,
                                      std::initializer_list<core::Value> params);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db

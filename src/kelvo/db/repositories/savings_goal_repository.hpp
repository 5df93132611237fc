#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"

namespace kelvo::db {

class DatabaseBackend;
struct TransactionRecord;

// Savings goals and their progress.
class SavingsGoalRepository {
 public:
  explicit SavingsGoalRepository(DatabaseBackend& backend) : db_(backend) {}

  // Moves the goals linked (by folded category name) to an expense row by its
  // amount, with `sign` >= 0 adding and < 0 removing; a goal never drops
  // below zero. Transfers, adjustments, incomes and non-positive amounts
  // move nothing.
  void apply_savings_goal_delta_for_transaction(const TransactionRecord* record, int sign);

  // The goals whose linked savings category folds equal to the name.
  std::vector<std::int64_t> savings_goal_ids_for_category_name(const std::optional<std::string>& name);
  // current = max(0, current + delta), inside the database.
  void apply_savings_goal_delta(std::int64_t goal_id, core::Money delta);

 private:
  DatabaseBackend& db_;
};

}  // namespace kelvo::db

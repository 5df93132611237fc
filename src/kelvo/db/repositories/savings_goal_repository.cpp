#include "kelvo/db/repositories/savings_goal_repository.hpp"

#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

void SavingsGoalRepository::apply_savings_goal_delta_for_transaction(const TransactionRecord* record,
                                                                      int sign) {
  if (record == nullptr || record->type != "expense") return;
  if (core::is_analytics_excluded_transaction(transaction_facts(*record))) return;
  if (record->amount <= core::MONEY_ZERO) return;
  const core::Money delta = sign >= 0 ? record->amount : -record->amount;
  for (const std::int64_t goal : savings_goal_ids_for_category_name(record->category)) {
    apply_savings_goal_delta(goal, delta);
  }
}

std::vector<std::int64_t> SavingsGoalRepository::savings_goal_ids_for_category_name(
    const std::optional<std::string>& name) {
  std::vector<std::int64_t> ids;
  if (!name) return ids;
  const std::string trimmed(core::strip(*name));
  if (trimmed.empty()) return ids;
  Statement stmt = db_.require_connection().prepare(
      "SELECT g.id FROM savings_goals g JOIN categories c ON c.id = g.category_id "
      "WHERE c.type = 'expense' AND c.is_savings = 1 "
      "AND kelvo_casefold(trim(c.name)) = kelvo_casefold(?) ORDER BY g.id");
  stmt.bind(1, trimmed);
  while (stmt.step()) ids.push_back(stmt.int64(0));
  return ids;
}

void SavingsGoalRepository::apply_savings_goal_delta(std::int64_t goal_id, core::Money delta) {
  if (delta.is_zero()) return;
  db_.require_connection().execute(
      "UPDATE savings_goals SET current_amount_cents = MAX(0, current_amount_cents + ?) WHERE id = ?",
      {core::money_to_cents(delta), goal_id});
}

}  // namespace kelvo::db

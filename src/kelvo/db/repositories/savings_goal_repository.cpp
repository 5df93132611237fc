/*
 * Keeps savings goals in the `savings_goals` table and moves their saved amounts as money is put
 * in. Reads share one SELECT and one row reader, and the single-goal writes answer with the goal
 * as read back from the table. Each goal written here is linked to a savings category, and that
 * link is how the ledger reaches it: an expense finds its goals by its category name and adds to
 * or takes from them. Saved amounts change inside SQL updates whose conditions hold the upper
 * bound, so a row count of zero means either an unknown goal or a refused amount.
 */
#include "kelvo/db/repositories/savings_goal_repository.hpp"

#include <limits>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_rules.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

// The column order is a contract with `read_record`, which reads by index 0 to 9. The LEFT JOIN
// keeps goals without a category, whose last two columns then come back null. Callers append their
// own WHERE and ORDER BY.
constexpr const char* GOAL_QUERY =
    "SELECT g.id, g.name, g.target_amount_cents, g.current_amount_cents, g.currency, "
    "g.category_id, "
    "g.target_date, g.created_at, c.name, c.is_savings "
    "FROM savings_goals g LEFT JOIN categories c ON c.id = g.category_id";

// Returns the name stripped, so what is stored is what was checked; a name of blanks alone is
// refused.
std::string goal_name(const std::string& name) {
  std::string trimmed(core::strip(name));
  if (trimmed.empty())
    throw ValueError("Goal name cannot be empty");
  return trimmed;
}

// The bound check comes first, then zero and negative targets are refused, which keeps the
// division for `progress` meaningful.
Money goal_target(const core::MoneyLike& target) {
  const Money amount = checked_amount(target);
  if (amount <= core::MONEY_ZERO)
    throw ValueError("Target amount must be greater than zero");
  return amount;
}

[[noreturn]] void throw_not_found(std::int64_t goal_id) {
  throw ValueError("Savings goal " + std::to_string(goal_id) + " not found");
}

}  // namespace

// ------------------------------------------------------------------ records

Json GoalRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["target_amount"] = money_json(target_amount);
  j["current_amount"] = money_json(current_amount);
  j["currency"] = currency;
  j["category_id"] = optional_json(category_id);
  j["target_date"] = optional_json(target_date);
  j["created_at"] = created_at;
  j["category_name"] = optional_json(category_name);
  j["category_is_savings"] = optional_json(category_is_savings);
  j["progress"] = progress;
  j["remaining_amount"] = money_json(remaining_amount);
  return j;
}

// Must be called on a statement that stands on a row of `GOAL_QUERY`, with the columns in that
// order.
GoalRecord SavingsGoalRepository::read_record(const Statement& row) {
  GoalRecord r;
  r.id = row.int64(0);
  r.name = row.text(1);
  r.target_amount = core::cents_to_decimal(row.value(2));
  r.current_amount = core::cents_to_decimal(row.value(3));
  r.currency = row.text(4);
  r.category_id = row.optional_int64(5);
  r.target_date = row.optional_text(6);
  r.created_at = row.text(7);
  r.category_name = row.optional_text(8);
  // Stays unset for a goal without a category; any nonzero flag is normalised to 1.
  if (const auto flag = row.optional_int64(9))
    r.category_is_savings = *flag != 0 ? 1 : 0;
  // A stored target of zero or less would make the division meaningless, so `progress` then keeps
  // its initial value. It is a fraction and isn't capped: 15000 cents saved towards 10000 gives
  // 1.5.
  if (r.target_amount > core::MONEY_ZERO) {
    r.progress = static_cast<double>(r.current_amount.cents()) /
                 static_cast<double>(r.target_amount.cents());
  }
  // An overfunded goal has nothing remaining rather than a negative amount: 10000 less 15000 cents
  // is -5000, reported as zero.
  const Money remaining = r.target_amount - r.current_amount;
  r.remaining_amount = remaining.is_negative() ? core::MONEY_ZERO : remaining;
  return r;
}

// ------------------------------------------------------------------ reading

std::optional<GoalRecord> SavingsGoalRepository::query_one(const std::string& where,
                                                           std::initializer_list<Value> params) {
  // `where` is pasted into the SQL, so it must be fixed text from this class, with values passed
  // through `params`. When several goals match, the lowest id wins, which makes a look-up by name
  // repeatable.
  Statement stmt = db_.require_connection().prepare(std::string(GOAL_QUERY) + " WHERE " + where +
                                                    " ORDER BY g.id LIMIT 1");
  stmt.bind_all(params);
  if (!stmt.step())
    return std::nullopt;
  return read_record(stmt);
}

GoalRecord SavingsGoalRepository::get_savings_goal(std::int64_t goal_id) {
  auto goal = query_one("g.id = ?", {goal_id});
  if (!goal)
    throw_not_found(goal_id);
  return *goal;
}

// Both sides are folded by the same SQL function, so the match is on folded names, not exact text.
// A blank name finds nothing instead of raising an error.
std::optional<GoalRecord> SavingsGoalRepository::get_savings_goal_by_name(const std::string& name) {
  const std::string trimmed(core::strip(name));
  if (trimmed.empty())
    return std::nullopt;
  return query_one("kelvo_fold_name(g.name) = kelvo_fold_name(?)", {trimmed});
}

// Newest first; goals created at the same time are ordered by descending id, so the order is
// stable.
std::vector<GoalRecord> SavingsGoalRepository::get_savings_goals() {
  Statement stmt = db_.require_connection().prepare(std::string(GOAL_QUERY) +
                                                    " ORDER BY g.created_at DESC, g.id DESC");
  std::vector<GoalRecord> out;
  while (stmt.step())
    out.push_back(read_record(stmt));
  return out;
}

// ------------------------------------------------------------------ writing

GoalRecord SavingsGoalRepository::add_savings_goal(const NewSavingsGoal& goal) {
  // Name and target are checked before the category is touched, so a bad one leaves no category
  // behind.
  const std::string name = goal_name(goal.name);
  const Money target = goal_target(goal.target_amount);
  // Its own write: the category stays when the insert below fails.
  const CategoryRecord category = db_.categories.ensure_goal_linked_savings_category(
      is_blank(goal.category_name) ? name : *goal.category_name);
  // A goal without a currency takes the default one, and either goes through the same check.
  const std::string currency = checked_currency(
      is_blank(goal.currency) ? db_.settings.get_default_currency() : *goal.currency);
  Connection& c = db_.require_connection();
  c.execute(
      "INSERT INTO savings_goals (name, target_amount_cents, current_amount_cents, currency, "
      "category_id, "
      "target_date, created_at) VALUES (?, ?, 0, ?, ?, ?, ?)",
      {name, core::money_to_cents(target), currency, category.id, Value(goal.target_date),
       core::local_now_text()});
  // The row id belongs to the last insert on this connection, so no other insert may come between
  // the two statements.
  return get_savings_goal(c.last_insert_rowid());
}

// An existing goal is returned as it stands: the target, date, currency and category in `goal` are
// not applied to it. A blank name matches nothing and is then refused by `add_savings_goal`.
GoalRecord SavingsGoalRepository::get_or_create_savings_goal(const NewSavingsGoal& goal) {
  if (auto existing = get_savings_goal_by_name(goal.name))
    return *existing;
  return add_savings_goal(goal);
}

GoalRecord SavingsGoalRepository::contribute_to_goal(std::int64_t goal_id,
                                                     const core::MoneyLike& amount) {
  const Money contribution = core::money_to_decimal(amount);
  if (contribution <= core::MONEY_ZERO)
    throw ValueError("Goal contribution must be positive");
  const std::int64_t cents = core::money_to_cents(checked_amount(contribution));
  // A saved amount past the amount bound of a write is one the ledger's
  // rules refuse (and past the integer range, one the store would keep as
  // a float); such a contribution changes nothing and is refused.
  const int changed = db_.require_connection().execute(
      "UPDATE savings_goals SET current_amount_cents = current_amount_cents + ? WHERE id = ? AND "
      "current_amount_cents <= ? - ?",
      {cents, goal_id, MAX_STORED_AMOUNT_CENTS, cents});
  // Reading back also separates the two reasons for an unchanged row: an unknown id throws here,
  // so past this point zero changes can only mean the bound was exceeded, and `checked_amount` is
  // given the would-be sum to raise the error.
  GoalRecord updated = get_savings_goal(goal_id);
  if (changed == 0)
    checked_amount(updated.current_amount + contribution);
  return updated;
}

// Runs as one atomic unit, so the category and the goal row change together. The saved amount and
// currency are left alone, while the category link follows the new name.
GoalRecord SavingsGoalRepository::update_savings_goal(const SavingsGoalChanges& changes) {
  return db_.atomic([&]() -> GoalRecord {
    const std::string name = goal_name(changes.name);
    const Money target = goal_target(changes.target_amount);
    // An unknown id fails before a category is made for it.
    get_savings_goal(changes.goal_id);
    const CategoryRecord category = db_.categories.ensure_goal_linked_savings_category(name);
    db_.require_connection().execute(
        "UPDATE savings_goals SET name = ?, target_amount_cents = ?, target_date = ?, category_id "
        "= "
        "? WHERE id = ?",
        {name, core::money_to_cents(target), Value(changes.target_date), category.id,
         changes.goal_id});
    return get_savings_goal(changes.goal_id);
  });
}

void SavingsGoalRepository::delete_savings_goal(std::int64_t goal_id) {
  // Throws for an unknown id, and keeps the category link that is needed after the row is gone.
  const GoalRecord goal = get_savings_goal(goal_id);
  if (goal.category_id && db_.categories.category_has_transaction_history(*goal.category_id)) {
    throw ValueError(
        "Savings goal '" + goal.name +
        "' cannot be deleted because its linked savings category has transaction history.");
  }
  // The goal goes before its category, so the check for other linked goals below sees only the
  // remaining ones. The category is deleted only if none of them uses it and it still exists.
  db_.require_connection().execute("DELETE FROM savings_goals WHERE id = ?", {goal_id});
  if (!goal.category_id)
    return;
  const std::int64_t category_id = *goal.category_id;
  if (db_.categories.category_is_linked_to_other_goal(category_id))
    return;
  if (!db_.categories.get_category_by_id(category_id))
    return;
  db_.categories.delete_category(category_id);
}

// -------------------------------------------------------------- progress hook

namespace {

// The WHERE tests the raw sum while the SET stores it clamped. With 2000 cents saved, a delta of
// -5000 sums to -3000, which passes the range and is stored as 0; a sum above the upper bound
// matches no row.
const std::string& goal_delta_sql() {
  static const std::string sql =
      "UPDATE savings_goals SET current_amount_cents = MAX(0, current_amount_cents + ?) "
      "WHERE id = ? AND current_amount_cents + ? BETWEEN ? AND ?";
  return sql;
}

constexpr const char* GOAL_IDS_BY_CATEGORY_NAME_SQL =
    "SELECT g.id FROM savings_goals g JOIN categories c ON c.id = g.category_id "
    "WHERE c.type = 'expense' AND c.is_savings = 1 "
    "AND kelvo_fold_name(c.name) = kelvo_fold_name(?) ORDER BY g.id";

}  // namespace

// Readies the work of `apply_savings_goal_delta_for_transaction` ahead of time. The look-up's
// result is dropped: it is called so that the savings look-up it consults is already loaded.
void SavingsGoalRepository::prepare_savings_goal_delta(const TransactionRecord& record) {
  if (record.type != "expense")
    return;
  // Both, whatever the sample's category: a savings one needs the query.
  savings_goal_ids_for_category_name(record.category);
  db_.require_connection().prepare_ahead(GOAL_IDS_BY_CATEGORY_NAME_SQL);
  db_.require_connection().prepare_ahead(goal_delta_sql());
}

// Zero or a positive `sign` adds the amount to each goal linked to the category, a negative one
// takes it back. An expense of 2500 cents with sign -1 gives a delta of -2500 for every such goal.
// A null record, a non-expense, a row excluded from analytics or an amount not above zero changes
// nothing.
void SavingsGoalRepository::apply_savings_goal_delta_for_transaction(
    const TransactionRecord* record, int sign) {
  if (record == nullptr || record->type != "expense")
    return;
  if (core::is_analytics_excluded_transaction(transaction_facts(*record)))
    return;
  if (record->amount <= core::MONEY_ZERO)
    return;
  const core::Money delta = sign >= 0 ? record->amount : -record->amount;
  for (const std::int64_t goal : savings_goal_ids_for_category_name(record->category)) {
    apply_savings_goal_delta(goal, delta);
  }
}

std::vector<std::int64_t> SavingsGoalRepository::savings_goal_ids_for_category_name(
    const std::optional<std::string>& name) {
  std::vector<std::int64_t> ids;
  if (!name)
    return ids;
  const std::string trimmed(core::strip(*name));
  if (trimmed.empty())
    return ids;
  // Only the name of an expense category flagged savings can match, and the
  // savings look-up (kept by the ledger cache) holds every such name folded:
  // the query is spared for every other name.
  if (const std::string folded = core::fold_name(trimmed);
      !folded.empty() && !db_.categories.savings_lookup_shared()->names.contains(folded)) {
    return ids;
  }
  // Reached for a name found in the look-up, or one that folds to nothing and so can't be ruled
  // out by it. Several goals may share one category, and all are returned.
  Statement stmt = db_.require_connection().prepare(GOAL_IDS_BY_CATEGORY_NAME_SQL);
  stmt.bind(1, trimmed);
  while (stmt.step())
    ids.push_back(stmt.int64(0));
  return ids;
}

void SavingsGoalRepository::apply_savings_goal_delta(std::int64_t goal_id, core::Money delta) {
  if (delta.is_zero())
    return;
  const std::int64_t cents = core::money_to_cents(delta);
  // (The saved amount and a ledger amount both lie within the amount bound,
  // so the sum is exact; below zero it is kept at zero.)
  const int changed = db_.require_connection().execute(
      goal_delta_sql(),
      {cents, goal_id, cents, std::numeric_limits<std::int64_t>::min(), MAX_STORED_AMOUNT_CENTS});
  // No row changed means the goal is gone or the sum is over the bound. A missing goal is passed
  // over silently; for an existing one `checked_amount` gets the refused sum, so the caller sees
  // an error rather than a lost change.
  if (changed == 0) {
    if (const auto goal = query_one("g.id = ?", {goal_id}))
      checked_amount(goal->current_amount + delta);
  }
}

}  // namespace kelvo::db

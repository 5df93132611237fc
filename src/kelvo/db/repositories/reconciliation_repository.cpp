/*
 * Pairs ledger transactions with external movements, stores each pairing as a match row under a
 * group, and keeps the reconciled columns of the transactions in step with those rows. The match
 * rows are the source of truth: both clear methods and the reconcile method change them first and
 * then have the flags recomputed from what is left in the table. Each of these three runs inside
 * one atomic block, so an exception in a late step also undoes the earlier ones. The list methods
 * only read, and reconciling uses one of them to return what was stored.
 */
#include "kelvo/db/repositories/reconciliation_repository.hpp"

#include <algorithm>
#include <set>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

namespace {

using core::Value;

// The order here is fixed by read_match, which reads by position from 0 to 7. The m. prefix is
// needed because the query joins the groups table, which has an id column too.
constexpr const char* MATCH_COLUMNS =
    "m.id, m.reconciliation_group_id, m.system_transaction_id, m.external_reference, "
    "m.external_date, m.external_description, m.external_amount_cents, m.external_item_key";

// Expects id, account_id, date_from, date_to, created_at in that order; both SELECTs on
// reconciliation_groups must keep it.
ReconciliationGroupRecord read_group(const Statement& row) {
  return {row.text(0), row.int64(1), row.text(2), row.text(3), record_local_datetime(row.text(4))};
}

// Positions follow MATCH_COLUMNS. The amount is stored as integer cents and becomes a decimal only
// here.
ReconciliationMatchRecord read_match(const Statement& row) {
  return {row.text(0),
          row.text(1),
          row.int64(2),
          row.optional_text(3),
          row.text(4),
          row.optional_text(5),
          core::cents_to_decimal(row.value(6)),
          row.text(7)};
}

// Turns an id list into bind values once, so the same list can serve several statements with the
// same number of placeholders.
template <class T>
std::vector<Value> as_values(const std::vector<T>& items) {
  return {items.begin(), items.end()};
}

// The set both drops repeats and sorts: {3, 1, 3} becomes {1, 3}. Callers rely on this so that a
// transaction selected twice is paired and flagged once.
std::vector<std::int64_t> distinct_sorted(const std::vector<std::int64_t>& ids) {
  const std::set<std::int64_t> unique(ids.begin(), ids.end());
  return {unique.begin(), unique.end()};
}

}  // namespace

Json ReconciliationGroupRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["account_id"] = account_id;
  j["date_from"] = date_from;
  j["date_to"] = date_to;
  j["created_at"] = created_at;
  return j;
}

Json ReconciliationMatchRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["reconciliation_group_id"] = reconciliation_group_id;
  j["system_transaction_id"] = system_transaction_id;
  j["external_reference"] = optional_json(external_reference);
  j["external_date"] = external_date;
  j["external_description"] = optional_json(external_description);
  j["external_amount"] = money_json(external_amount);
  j["external_item_key"] = external_item_key;
  return j;
}

Json ReconciliationResult::to_json() const {
  Json matches_json = Json::array();
  for (const auto& m : matches)
    matches_json.push_back(m.to_json());
  Json j;
  j["group"] = group.to_json();
  j["matches"] = std::move(matches_json);
  j["created_match_ids"] = created_match_ids;
  return j;
}

std::vector<ReconciliationGroupRecord> ReconciliationRepository::list_reconciliation_groups(
    std::int64_t account_id, const std::string& date_from, const std::string& date_to) {
  // A group must lie wholly inside the window. With a window of 2024-01-01 to 2024-01-31, a group
  // from 2023-12-30 to 2024-01-05 is left out because its start is too early. Ids break ties
  // between groups with the same created_at.
  Statement stmt = db_.require_connection().prepare(
      "SELECT id, account_id, date_from, date_to, created_at FROM reconciliation_groups "
      "WHERE account_id = ? AND date_from >= ? AND date_to <= ? ORDER BY created_at DESC, id DESC");
  stmt.bind_all({account_id, date_from, date_to});
  std::vector<ReconciliationGroupRecord> out;
  while (stmt.step())
    out.push_back(read_group(stmt));
  return out;
}

std::vector<ReconciliationMatchRecord> ReconciliationRepository::list_reconciliation_matches(
    const MatchFilter& filter) {
  // WHERE 1 = 1 lets each filter below append its own AND clause without knowing whether it is the
  // first. Each clause must push its parameters at the same moment, since placeholders are filled
  // by position.
  std::string sql = std::string("SELECT ") + MATCH_COLUMNS +
                    " FROM reconciliation_matches m JOIN reconciliation_groups g "
                    "ON g.id = m.reconciliation_group_id WHERE 1 = 1";
  std::vector<Value> params;
  if (filter.account_id) {
    sql += " AND g.account_id = ?";
    params.emplace_back(*filter.account_id);
  }
  // The dates tested are those of the group's window, not the external_date of the match.
  if (filter.date_from) {
    sql += " AND g.date_from >= ?";
    params.emplace_back(*filter.date_from);
  }
  if (filter.date_to) {
    sql += " AND g.date_to <= ?";
    params.emplace_back(*filter.date_to);
  }
  // A list that is present but empty adds no condition, just like an absent one; IN () with
  // nothing inside is avoided this way.
  if (filter.transaction_ids && !filter.transaction_ids->empty()) {
    sql += " AND m.system_transaction_id IN (" + sql_placeholders(filter.transaction_ids->size()) +
           ")";
    for (const auto id : *filter.transaction_ids)
      params.emplace_back(id);
  }
  if (filter.group_ids && !filter.group_ids->empty()) {
    sql += " AND m.reconciliation_group_id IN (" + sql_placeholders(filter.group_ids->size()) + ")";
    for (const auto& id : *filter.group_ids)
      params.emplace_back(id);
  }
  sql += " ORDER BY m.external_date, m.id";
  Statement stmt = db_.require_connection().prepare(sql);
  stmt.bind_all(params);
  std::vector<ReconciliationMatchRecord> out;
  while (stmt.step())
    out.push_back(read_match(stmt));
  return out;
}

ReconciliationResult ReconciliationRepository::reconcile_transactions(
    const ReconcileRequest& request) {
  return db_.atomic([&]() -> ReconciliationResult {
    if (!db_.accounts.get_account_by_id(request.account_id)) {
      throw ValueError("Account " + std::to_string(request.account_id) + " not found.");
    }
    // Repeats are removed before pairing, otherwise a transaction listed twice would be paired
    // twice with the same movement.
    const std::vector<std::int64_t> ids = distinct_sorted(request.system_transaction_ids);
    if (ids.empty())
      throw ValueError("Select at least one system transaction.");
    if (request.external_rows.empty())
      throw ValueError("Select at least one external movement.");
    // All transactions are checked before the first insert: each must exist, belong to the
    // requested account and not be of a kind that analytics excludes.
    for (const std::int64_t id : ids) {
      const auto tx = db_.transactions.get_transaction_by_id(id);
      if (!tx)
        throw ValueError("Transaction " + std::to_string(id) + " not found.");
      if (tx->account_id != request.account_id) {
        throw ValueError("Selected transactions must belong to the active account.");
      }
      if (core::is_analytics_excluded_transaction(transaction_facts(*tx))) {
        throw ValueError("Transfers and balance adjustments cannot be reconciled.");
      }
    }
    // Amounts are read before writing, so a bad one refuses the whole request.
    std::vector<std::int64_t> amounts;
    // Runs parallel to external_rows: amounts[i] is the value in cents of row i, and the insert
    // loop depends on that shared index.
    amounts.reserve(request.external_rows.size());
    for (const ExternalRow& row : request.external_rows)
      amounts.push_back(core::money_to_cents(row.amount));

    const std::string group_id = core::generate_ulid();
    std::vector<std::string> created;
    db_.atomic([&] {
      Connection& c = db_.require_connection();
      c.execute(
          "INSERT INTO reconciliation_groups (id, account_id, date_from, date_to, created_at) "
          "VALUES (?, ?, ?, ?, ?)",
          {group_id, request.account_id, request.date_from, request.date_to,
           core::local_now_text()});
      // Prepared once and reused for the whole cross product: 2 transactions and 3 movements give
      // 6 runs.
      Statement insert = c.prepare(
          "INSERT OR IGNORE INTO reconciliation_matches (id, reconciliation_group_id, "
          "system_transaction_id, external_reference, external_date, external_description, "
          "external_amount_cents, external_item_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      for (const std::int64_t tx : ids) {
        for (std::size_t i = 0; i < request.external_rows.size(); ++i) {
          const ExternalRow& row = request.external_rows[i];
          const std::string match_id = core::generate_ulid();
          created.push_back(match_id);
          // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
          // reset has to come before bind_all.
          insert.reset();
          insert.bind_all({match_id, group_id, tx, Value(row.reference), row.date,
                           Value(row.description), amounts[i], row.external_item_key});
          insert.run();
        }
      }
      // Has to follow the inserts, because the flag is computed by looking for match rows in the
      // table.
      update_transaction_reconciled_flags(ids);
    });

    ReconciliationResult result;
    Statement group = db_.require_connection().prepare(
        "SELECT id, account_id, date_from, date_to, created_at FROM reconciliation_groups WHERE id "
        "= "
        "?");
    // The group is read back rather than built from the request, so the result carries created_at
    // in the form read_group gives it.
    group.bind(1, group_id);
    if (!group.step())
      throw RuntimeError("Failed to read reconciliation group " + group_id);
    result.group = read_group(group);
    // Only group_ids is set, so the account, date and transaction filters stay out of the query
    // and the new group's matches come back ordered by external date.
    result.matches = list_reconciliation_matches({.group_ids = std::vector<std::string>{group_id}});
    result.created_match_ids = std::move(created);
    return result;
  });
}

void ReconciliationRepository::update_transaction_reconciled_flags(
    const std::vector<std::int64_t>& transaction_ids) {
  Connection& c = db_.require_connection();
  // Taken once, so all transactions newly flagged in this call share the same time.
  const std::string now = core::local_now_seconds_text();
  for (const std::int64_t id : distinct_sorted(transaction_ids)) {
    // Both columns are derived from whether a match exists, so the call can be repeated and works
    // after adding as well as after removing matches. A transaction that already has a
    // reconciled_at keeps it while a match remains; an empty string counts as no time and is
    // replaced. Without a match the flag becomes 0 and the time NULL.
    const int changed = c.execute(
        "UPDATE transactions SET "
        "is_reconciled = CASE WHEN EXISTS (SELECT 1 FROM reconciliation_matches "
        "WHERE system_transaction_id = transactions.id) THEN 1 ELSE 0 END, "
        "reconciled_at = CASE WHEN EXISTS (SELECT 1 FROM reconciliation_matches "
        "WHERE system_transaction_id = transactions.id) "
        "THEN COALESCE(NULLIF(reconciled_at, ''), ?) ELSE NULL END "
        "WHERE id = ?",
        {now, id});
    // SQLite counts a matched row as changed even if its values stay the same, so zero means that
    // no such transaction exists. The exception also undoes the caller's deletions when this runs
    // inside its atomic block.
    if (changed == 0)
      throw ValueError("Transaction " + std::to_string(id) + " not found.");
  }
}

void ReconciliationRepository::cleanup_empty_groups(const std::vector<std::string>& group_ids) {
  Connection& c = db_.require_connection();
  for (const std::string& id : group_ids) {
    // The NOT EXISTS test keeps a group that still holds matches of other transactions, so callers
    // may pass any group they touched.
    c.execute(
        "DELETE FROM reconciliation_groups WHERE id = ? AND NOT EXISTS "
        "(SELECT 1 FROM reconciliation_matches WHERE reconciliation_group_id = ?)",
        {id, id});
  }
}

int ReconciliationRepository::clear_reconciliation_for_transactions(
    const std::vector<std::int64_t>& transaction_ids) {
  const std::vector<std::int64_t> ids = distinct_sorted(transaction_ids);
  if (ids.empty())
    return 0;
  const std::vector<Value> params = as_values(ids);
  return db_.atomic([&] {
    Connection& c = db_.require_connection();
    std::vector<std::string> groups;
    {
      // The groups must be collected before the delete, since the match rows are the only link
      // from a transaction to its groups.
      Statement stmt = c.prepare(
          "SELECT DISTINCT reconciliation_group_id FROM reconciliation_matches "
          "WHERE system_transaction_id IN (" +
          sql_placeholders(ids.size()) + ") ORDER BY 1");
      stmt.bind_all(params);
      while (stmt.step())
        groups.push_back(stmt.text(0));
    }
    // Counts match rows, not transactions: one transaction paired with three movements gives 3.
    const int removed =
        c.execute("DELETE FROM reconciliation_matches WHERE system_transaction_id IN (" +
                      sql_placeholders(ids.size()) + ")",
                  params);
    cleanup_empty_groups(groups);
    update_transaction_reconciled_flags(ids);
    return removed;
  });
}

int ReconciliationRepository::clear_reconciliation_groups(
    const std::vector<std::string>& group_ids) {
  std::vector<std::string> ids;
  for (const std::string& id : group_ids) {
    // Stripping serves only the blank test; the id itself is kept as given, including any
    // surrounding spaces.
    if (core::strip(id).empty())
      continue;
    // A linear search keeps the first occurrence and the caller's order.
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
      ids.push_back(id);
  }
  if (ids.empty())
    return 0;
  const std::vector<Value> params = as_values(ids);
  return db_.atomic([&] {
    Connection& c = db_.require_connection();
    std::vector<std::int64_t> transactions;
    {
      // Remembers which transactions lose a match. After the delete below there would be no way to
      // find them and their flags would stay set.
      Statement stmt = c.prepare(
          "SELECT DISTINCT system_transaction_id FROM reconciliation_matches "
          "WHERE reconciliation_group_id IN (" +
          sql_placeholders(ids.size()) + ")");
      stmt.bind_all(params);
      while (stmt.step())
        transactions.push_back(stmt.int64(0));
    }
    const int removed =
        c.execute("DELETE FROM reconciliation_matches WHERE reconciliation_group_id IN (" +
                      sql_placeholders(ids.size()) + ")",
                  params);
    // Matches go first, so at no point does a match row refer to a group already removed.
    c.execute(
        "DELETE FROM reconciliation_groups WHERE id IN (" + sql_placeholders(ids.size()) + ")",
        params);
    // A transaction may still have matches in another group; it then stays flagged with its
    // earlier reconciled_at.
    update_transaction_reconciled_flags(transactions);
    return removed;
  });
}

}  // namespace kelvo::db

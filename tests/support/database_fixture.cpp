/*
 * Runs plain SQL on the connection of the fixture's own database, so tests can add or sum rows
 * without its higher-level methods. The other methods reach the store through `sql`, which needs
 * the connection that the fixture's constructor opens.
 */
#include "support/database_fixture.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::test {

db::Connection& DatabaseTest::sql() {
  return db.backend().require_connection();
}

std::int64_t DatabaseTest::currency_sum(const std::string& type, const std::string& currency,
                                        const std::string& since) {
  // SUM over no rows is NULL, which COALESCE turns into 0. The inner join leaves out rows without
  // an account. Just the column is upper cased, so pass `currency` in capitals.
  db::Statement sum = sql().prepare(
      "SELECT COALESCE(SUM(t.amount_cents), 0) FROM transactions t JOIN accounts a ON a.id = "
      "t.account_id WHERE t.type = ? AND upper(a.currency) = ? AND t.date >= ?");
  sum.bind_all({core::Value(type), core::Value(currency), core::Value(since)});
  // An aggregate without GROUP BY yields one row even when nothing matches.
  sum.step();
  return sum.int64(0);
}

std::int64_t DatabaseTest::insert_transaction_row(
    std::optional<std::int64_t> account_id, const std::string& type, std::int64_t amount_cents,
    const std::string& date, const std::string& category, std::optional<std::int64_t> category_id,
    int is_transfer, const std::string& payment_method) {
  // An empty `category` is stored as NULL, not as empty text.
  sql().execute(
      "INSERT INTO transactions (account_id, type, amount_cents, category, category_id, "
      "payment_method, is_transfer, is_reconciled, date, created_at, sync_version) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, '2024-01-01 00:00:00', 1)",
      {core::Value(account_id), type, amount_cents,
       category.empty() ? core::Value() : core::Value(category), core::Value(category_id),
       payment_method, is_transfer, date});
  return sql().last_insert_rowid();
}

}  // namespace kelvo::test

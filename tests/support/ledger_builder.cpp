/*
 * Creates test records through the database facades and compares balances with transactions. For
 * each account it keeps the balance minus the effect of its transactions: measured for existing
 * accounts on construction, taken from the created record for new ones. The final check measures
 * the same difference again and expects it unchanged, so any write that moves a balance and the
 * ledger apart shows up.
 */
#include "support/ledger_builder.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::test {

LedgerBuilder::LedgerBuilder(db::Database& db) : db_(db) {
  opening_cents_ = drift();
}

std::map<std::int64_t, std::int64_t> LedgerBuilder::drift() const {
  return balance_drift(db_.backend().require_connection());
}

// Example: a balance of 7000 cents with an income of 5000 and an expense of 3000 gives 7000 -
// (5000 - 3000) = 5000, the opening balance. An account without transactions has a null sum, which
// COALESCE turns into 0, so its whole balance is returned.
std::map<std::int64_t, std::int64_t> LedgerBuilder::balance_drift(db::Connection& connection) {
  db::Statement rows = connection.prepare(
      "SELECT a.id, a.balance_cents - COALESCE((SELECT SUM(CASE WHEN t.type = 'income' "
      "THEN t.amount_cents ELSE -t.amount_cents END) FROM transactions t "
      "WHERE t.account_id = a.id), 0) FROM accounts a ORDER BY a.id");
  std::map<std::int64_t, std::int64_t> out;
  while (rows.step())
    out[rows.int64(0)] = rows.int64(1);
  return out;
}

std::int64_t LedgerBuilder::account(const std::string& name, const std::string& opening_balance,
                                    const std::string& account_type,
                                    const std::optional<std::string>& currency) {
  const db::AccountRecord created = db_.account.create({.name = name,
                                                        .account_type = account_type,
                                                        .opening_balance = opening_balance,
                                                        .currency = currency});
  // Uses the balance of the record as created, not the text passed in. Without this entry the
  // account would be reported as having no known opening balance.
  opening_cents_[created.id] = core::money_to_cents(created.balance);
  return created.id;
}

std::int64_t LedgerBuilder::category(const std::string& name, const std::string& cat_type,
                                     std::optional<std::int64_t> parent_id, bool is_savings) {
  return db_.category
      .create(
          {.name = name, .cat_type = cat_type, .parent_id = parent_id, .is_savings = is_savings})
      .id;
}

std::int64_t LedgerBuilder::expense(std::int64_t account_id, const std::string& amount,
                                    const std::string& date,
                                    const std::optional<std::string>& category) {
  return db_.transaction
      .create({.account_id = account_id,
               .tx_type = "expense",
               .amount = amount,
               .category = category,
               .tx_date = date})
      .id;
}

std::int64_t LedgerBuilder::income(std::int64_t account_id, const std::string& amount,
                                   const std::string& date,
                                   const std::optional<std::string>& category) {
  return db_.transaction
      .create({.account_id = account_id,
               .tx_type = "income",
               .amount = amount,
               .category = category,
               .tx_date = date})
      .id;
}

void LedgerBuilder::expect_balances_match_ledger() const {
  // Goes through the accounts that exist now; one deleted since it was noted is not checked.
  for (const auto& [id, cents] : drift()) {
    const auto opening = opening_cents_.find(id);
    if (opening == opening_cents_.end()) {
      // Reached for an account made after the builder but not through account(). The loop goes on,
      // so the other accounts are still checked.
      ADD_FAILURE() << "account " << id << " has no known opening balance";
      continue;
    }
    EXPECT_EQ(cents, opening->second)
        << "account " << id << ": balance minus ledger is "
        << core::cents_to_decimal(cents).to_string() << ", opening balance was "
        << core::cents_to_decimal(opening->second).to_string();
  }
}

}  // namespace kelvo::test

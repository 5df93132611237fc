#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "kelvo/core/money.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::test {

// Builds the records a test needs through the facades, and checks the
// ledger's one invariant: every account balance equals its opening balance
// plus the effect of its transactions (income adds, anything else subtracts).
//
// The opening balance of an account the builder did not create is taken when
// the builder is made (balance minus ledger at that moment), so build it
// while the file is consistent.
class LedgerBuilder {
 public:
  explicit LedgerBuilder(db::Database& db);

  std::int64_t account(const std::string& name, const std::string& opening_balance = "0",
                       const std::string& account_type = "bank",
                       const std::optional<std::string>& currency = std::nullopt);
  std::int64_t category(const std::string& name, const std::string& cat_type = "expense",
                        std::optional<std::int64_t> parent_id = std::nullopt,
                        bool is_savings = false);
  std::int64_t expense(std::int64_t account_id, const std::string& amount,
                       const std::string& date = "2024-01-15",
                       const std::optional<std::string>& category = std::nullopt);
  std::int64_t income(std::int64_t account_id, const std::string& amount,
                      const std::string& date = "2024-01-15",
                      const std::optional<std::string>& category = std::nullopt);

  // One test failure per account whose balance does not match its ledger,
  // and one per account the builder has no opening balance for.
  void expect_balances_match_ledger() const;

  // Balance minus ledger effect, in cents, per account id: the opening
  // balances a consistent file implies.
  static std::map<std::int64_t, std::int64_t> balance_drift(db::Connection& connection);

 private:
  std::map<std::int64_t, std::int64_t> drift() const;

  db::Database& db_;
  std::map<std::int64_t, std::int64_t> opening_cents_;
};

}  // namespace kelvo::test

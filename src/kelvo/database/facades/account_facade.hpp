/*
 * Declares the account operations reached through Database's account member. The object holds just
 * a reference to the shared backend, so it is cheap to build and keeps no account data between
 * calls.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/account.hpp"

namespace kelvo::db {

class DatabaseBackend;

class AccountFacade {
 public:
  // The backend is borrowed, not owned, and must outlive the facade; Database ensures this by
  // declaring its backend pointer before its facades.
  explicit AccountFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<AccountRecord> list(
      const std::optional<std::vector<std::string>>& account_types = std::nullopt);
  std::optional<AccountRecord> get(std::int64_t account_id);
  std::optional<AccountRecord> find_by_name(const std::string& name);
  std::optional<AccountRecord> find_by_global_id(const std::string& global_id);
  AccountRecord get_or_create(const std::string& name);
  AccountRecord create(const NewAccount& account);
  void update(const AccountChanges& changes);
  void remove(std::int64_t account_id);
  void set_default(std::int64_t account_id);
  // Gives a different record type from the other lookups, so its result can't stand in for an
  // AccountRecord.
  std::optional<DefaultAccountRecord> get_default();
  std::vector<AccountRecord> list_credit();
  bool is_credit(std::int64_t account_id);
  std::vector<AccountRecord> find_mentions(
      const std::string& text,
      const std::optional<std::vector<std::string>>& account_types = std::nullopt);
  AccountBalanceReport get_balance_report();
  AccountBalanceAsOf balance_as_of(
      std::int64_t account_id, const std::string& on_date,
      std::optional<std::int64_t> exclude_transaction_id = std::nullopt);
  void update_balance(std::int64_t account_id, const core::MoneyLike& delta);

 private:
  // A reference can't be reseated, so a facade stays with one backend for life and can't be
  // assigned to.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

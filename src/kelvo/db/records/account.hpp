/*
 * Plain value types for account data: full and reduced account rows, balance figures, and the
 * arguments for creating or changing an account. They check nothing themselves, so whoever fills
 * or reads them has to keep the values valid.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

// Equality compares every field, so two copies of one account differ as soon as `sync_version` or
// `updated_at` does.
struct AccountRecord {
  std::int64_t id = 0;
  std::string name;
  core::Money balance;
  std::string account_type;
  std::string currency;
  int is_default = 0;
  std::string created_at;
  std::optional<std::string> global_id;
  std::optional<std::string> updated_at;
  std::int64_t sync_version = 1;
  std::optional<std::string> last_modified_by_device_id;

  Json to_json() const;
  friend bool operator==(const AccountRecord&, const AccountRecord&) = default;
};

// The reduced record of the default account: the first seven keys.
struct DefaultAccountRecord {
  std::int64_t id = 0;
  std::string name;
  core::Money balance;
  std::string account_type;
  std::string currency;
  int is_default = 0;
  std::string created_at;

  Json to_json() const;
};

struct AccountBalanceRow {
  std::int64_t id = 0;
  std::string name;
  std::string account_type;
  std::string currency;
  core::Money balance;
  core::Money consolidated_balance;
};

struct AccountBalanceReport {
  std::string default_currency;
  std::vector<AccountBalanceRow> rows;
  core::Money consolidated_total;

  Json to_json() const;
};

// The date asked for is not held here, so the caller has to keep it beside the result.
struct AccountBalanceAsOf {
  std::int64_t account_id = 0;
  std::string currency;
  core::Money balance_as_of;

  Json to_json() const;
};

struct NewAccount {
  std::string name{};
  std::string account_type = "bank";
  core::MoneyLike opening_balance = 0;
  std::optional<std::string> currency{};
  std::optional<std::string> global_id{};
  std::optional<std::string> device_id{};
  bool is_default = false;
};

// `name` and `account_type` are plain strings: left out, they arrive as empty text and cannot be
// told from a given empty one. `is_default` left out stays distinct from false.
struct AccountChanges {
  std::int64_t account_id = 0;
  std::string name{};
  std::string account_type{};
  std::optional<std::string> currency{};
  std::optional<std::string> device_id{};
  std::optional<bool> is_default{};
};

}  // namespace kelvo::db

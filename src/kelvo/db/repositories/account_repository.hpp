#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/account.hpp"

namespace kelvo::db {

class Connection;
class DatabaseBackend;
class Statement;

// Bank, cash and credit accounts with their running balances.
class AccountRepository {
 public:
  explicit AccountRepository(DatabaseBackend& backend) : db_(backend) {}

  // Ordered by stored name (byte order); types are parsed, "card" is credit.
  std::vector<AccountRecord> get_accounts(
      const std::optional<std::vector<std::string>>& account_types = std::nullopt);
  // Case-folded match on the trimmed name; the lowest id wins.
  std::optional<AccountRecord> get_account_by_name(const std::string& name);
  std::optional<AccountRecord> get_account_by_id(std::int64_t account_id);
  std::optional<AccountRecord> get_account_by_global_id(const std::string& global_id);
  // Found by name, or created with `account_type` and `currency` ("bank"
  // and the default currency when nothing is given); an account found is
  // kept as it is.
  AccountRecord get_or_create_account(const std::string& name,
                                      const std::optional<std::string>& account_type = {},
                                      const std::optional<std::string>& currency = {});
  AccountRecord add_account(const NewAccount& account);
  void update_account(const AccountChanges& changes);
  void delete_account(std::int64_t account_id);
  void set_default_account(std::int64_t account_id);
  std::optional<DefaultAccountRecord> get_default_account();
  std::vector<AccountRecord> get_credit_accounts();
  bool is_credit_account(std::int64_t account_id);
  // Accounts named in free text, in order of appearance.
  std::vector<AccountRecord> find_account_mentions(
      const std::string& text,
      const std::optional<std::vector<std::string>>& account_types = std::nullopt);
  AccountBalanceReport get_account_balance_report();
  // The balance at the end of `on_date`.
  AccountBalanceAsOf get_account_balance_as_of(
      std::int64_t account_id, const std::string& on_date,
      std::optional<std::int64_t> exclude_transaction_id = std::nullopt);
  // balance = balance + delta, inside the database.
  void update_account_balance(std::int64_t account_id, const core::MoneyLike& delta);
  // Compiles the statement of `update_account_balance` without running it.
  void prepare_balance_update();

  // Builds a record from a row selected with ACCOUNT_COLUMNS.
  static AccountRecord read_record(const Statement& row);
  static constexpr const char* ACCOUNT_COLUMNS =
      "id, name, balance_cents, account_type, currency, is_default, created_at, global_id, "
      "updated_at, sync_version, last_modified_by_device_id";

 private:
  std::optional<AccountRecord> query_one(const std::string& where,
                                         std::initializer_list<core::Value> params);
  std::string normalize_currency(const std::optional<std::string>& currency);

  DatabaseBackend& db_;
};

// For a run of writes in one transaction that move many balances (an
// import's chunk): while one lives on a thread, `update_account_balance`
// on that thread's connection keeps each account's balance here, refusing
// a movement exactly when the store would (the balance read once, in the
// transaction, and summed exactly), and `finish` writes each balance once.
// Nothing on the thread may read a balance meanwhile: the store has the
// run's first ones. Unfinished, the sums are forgotten with the
// transaction, which the owner rolls back. An account whose stored balance
// is not an integer is moved in the store as usual.
class DeferredBalances {
 public:
  explicit DeferredBalances(DatabaseBackend& backend);
  ~DeferredBalances();
  DeferredBalances(const DeferredBalances&) = delete;
  DeferredBalances& operator=(const DeferredBalances&) = delete;

  bool active() const { return connection_ != nullptr; }
  // Writes the balances moved and ends the run; false (nothing written)
  // when the transaction is no longer open.
  bool finish();

 private:
  friend class AccountRepository;
  // Moves the account's kept balance by `cents`; false when it is not kept
  // (nothing done). Throws OverflowError as the store would refuse.
  bool move(std::int64_t account_id, std::int64_t cents);

  Connection* connection_ = nullptr;
  DeferredBalances* outer_ = nullptr;
  // Each account's balance now; nothing for one left to the store.
  std::map<std::int64_t, std::optional<std::int64_t>> balances_;
};

}  // namespace kelvo::db

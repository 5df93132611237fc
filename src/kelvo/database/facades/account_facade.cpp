/*
 * Gives callers short account operations and passes each one to the backend's accounts repository,
 * handing back its result unchanged. No method here checks arguments, caches records or opens a
 * transaction. Callers that need several of these calls to succeed or fail together wrap them in
 * Database::atomic.
 */
#include "kelvo/database/facades/account_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::vector<AccountRecord> AccountFacade::list(
    const std::optional<std::vector<std::string>>& account_types) {
  // An absent filter is passed on as absent, not turned into an empty list, so the repository can
  // tell the two apart.
  return backend_.accounts.get_accounts(account_types);
}

std::optional<AccountRecord> AccountFacade::get(std::int64_t account_id) {
  return backend_.accounts.get_account_by_id(account_id);
}

std::optional<AccountRecord> AccountFacade::find_by_name(const std::string& name) {
  return backend_.accounts.get_account_by_name(name);
}

std::optional<AccountRecord> AccountFacade::find_by_global_id(const std::string& global_id) {
  return backend_.accounts.get_account_by_global_id(global_id);
}

AccountRecord AccountFacade::get_or_create(const std::string& name) {
  // Returns a plain record where the finders above return an optional, so a caller has no empty
  // result to test for.
  return backend_.accounts.get_or_create_account(name);
}

AccountRecord AccountFacade::create(const NewAccount& account) {
  return backend_.accounts.add_account(account);
}

void AccountFacade::update(const AccountChanges& changes) {
  backend_.accounts.update_account(changes);
}

void AccountFacade::remove(std::int64_t account_id) {
  backend_.accounts.delete_account(account_id);
}

void AccountFacade::set_default(std::int64_t account_id) {
  // Takes just the new default's id; what happens to an earlier default is left to the repository.
  backend_.accounts.set_default_account(account_id);
}

std::optional<DefaultAccountRecord> AccountFacade::get_default() {
  return backend_.accounts.get_default_account();
}

std::vector<AccountRecord> AccountFacade::list_credit() {
  return backend_.accounts.get_credit_accounts();
}

bool AccountFacade::is_credit(std::int64_t account_id) {
  return backend_.accounts.is_credit_account(account_id);
}

std::vector<AccountRecord> AccountFacade::find_mentions(
    const std::string& text, const std::optional<std::vector<std::string>>& account_types) {
  return backend_.accounts.find_account_mentions(text, account_types);
}

AccountBalanceReport AccountFacade::get_balance_report() {
  return backend_.accounts.get_account_balance_report();
}

AccountBalanceAsOf AccountFacade::balance_as_of(
    std::int64_t account_id, const std::string& on_date,
    std::optional<std::int64_t> exclude_transaction_id) {
  // The optional exclusion is handed over untouched, so a caller can ask for the balance with one
  // transaction left out.
  return backend_.accounts.get_account_balance_as_of(account_id, on_date, exclude_transaction_id);
}

void AccountFacade::update_balance(std::int64_t account_id, const core::MoneyLike& delta) {
  // The amount is a change to the balance, not a new balance, so repeating the call is not
  // harmless.
  backend_.accounts.update_account_balance(account_id, delta);
}

}  // namespace kelvo::db

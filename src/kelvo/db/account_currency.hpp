#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelvo/core/value.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// The currency of a ledger row, the one rule every figure that adds rows
// follows: a row keeps the currency it was entered in for as long as it
// exists.
//
// - While its account exists, the account's currency (`core::currency_code`;
//   a blank code counts as the book's default currency).
// - Once the account is deleted, the account's currency as it went, which
//   the deletion writes on the row (`transactions.currency`,
//   `AccountRepository::delete_account`).
// - A row with neither (entered without an account, or left without one by
//   a build that did not write the column) is in the book's default
//   currency.
//
// `RowCurrency` reads the accounts once; it serves one read or one atomic
// block, not longer (an account written since may have moved its rows).

// Every account's currency, by id.
std::unordered_map<std::int64_t, std::string> read_account_currencies(Connection& connection);

// The book's default currency as `SettingRepository::get_default_currency`
// reads it, by SQL (for readers below the repositories).
std::string read_default_currency(Connection& connection);

class RowCurrency {
 public:
  // `default_currency`: `SettingRepository::get_default_currency`.
  RowCurrency(Connection& connection, std::string_view default_currency);
  RowCurrency(std::unordered_map<std::int64_t, std::string> accounts,
              std::string_view default_currency);

  const std::string& default_currency() const { return default_; }
  // A currency as rows are compared with it: its code, the default currency
  // for a blank one.
  std::string code(std::string_view currency) const;
  // The currency of a row with `account_id` and the currency it keeps
  // (`transactions.currency`).
  std::string of(std::optional<std::int64_t> account_id,
                 const std::optional<std::string>& kept = std::nullopt) const;
  // The same for the row of a query whose ledger alias is `alias` (with its
  // dot, "t."), as an SQL expression; its parameters are appended to
  // `params`. It tests the row's account id without its index, so that the
  // query's own window keeps driving the search.
  std::string sql(std::string_view alias, std::vector<core::Value>& params) const;
  // The condition that a row is in `currency` (`code`), in the same form,
  // cheaper than comparing `sql`: most rows are told by their account id.
  std::string in(std::string_view alias, std::string_view currency,
                 std::vector<core::Value>& params) const;
  // For each account, whether its rows are in `currency` (`code`): a row
  // whose account id is not among them is in it when `of(nullopt, kept)`
  // is. For readers that test many rows against one currency.
  std::unordered_map<std::int64_t, bool> accounts_in(std::string_view currency) const;
  // Every currency a row of the book can be in, in code order: the
  // accounts', the default one and those rows without an account keep.
  std::vector<std::string> currencies(Connection& connection) const;
  // Whether every row of the book is in the default currency: every
  // account is, and no row keeps another currency.
  bool single_currency(Connection& connection) const;

 private:
  std::unordered_map<std::int64_t, std::string> accounts_;
  std::string default_;
};

// The SQL condition that keeps the ledger rows in one currency
// (`RowCurrency::code`), for a query whose ledger alias is `alias`: `sql`
// takes the parameters `params`, in order.
struct CurrencyCondition {
  std::string sql;
  std::vector<core::Value> params;
};
CurrencyCondition currency_condition(const RowCurrency& rows, std::string_view currency,
                                     std::string_view alias);

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kelvo/core/value.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// The currency of a ledger row is its account's (`core::currency_code`);
// a row without an account, or naming one that is gone, has the currency
// "". Budget figures count only the rows in the budget's currency.

// Every account's currency, by id.
std::unordered_map<std::int64_t, std::string> read_account_currencies(Connection& connection);

// The currency of the rows of `account_id`.
std::string account_currency(Connection& connection, std::optional<std::int64_t> account_id);

// The SQL condition that keeps the ledger rows in one currency, for a query
// whose ledger alias is `alias` (with its dot, "t."): `sql` takes one
// parameter, `param`. It tests the row's account id without its index, so
// that the query's own window keeps driving the search.
struct CurrencyCondition {
  std::string sql;
  core::Value param;
};
CurrencyCondition currency_condition(Connection& connection, std::string_view currency,
                                     std::string_view alias);

}  // namespace kelvo::db

#include "kelvo/db/account_currency.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "kelvo/core/currency_totals.hpp"

namespace kelvo::db {

std::unordered_map<std::int64_t, std::string> read_account_currencies(Connection& connection) {
  std::unordered_map<std::int64_t, std::string> out;
  Statement s = connection.prepare("SELECT id, COALESCE(currency, '') FROM accounts");
  while (s.step())
    out[s.int64(0)] = core::currency_code(s.text(1));
  return out;
}

std::string account_currency(Connection& connection, std::optional<std::int64_t> account_id) {
  if (!account_id)
    return {};
  const auto currency =
      connection.scalar("SELECT currency FROM accounts WHERE id = ?", {*account_id});
  return currency && currency->is_text() ? core::currency_code(currency->as_text()) : std::string();
}

CurrencyCondition currency_condition(Connection& connection, std::string_view currency,
                                     std::string_view alias) {
  const std::string code = core::currency_code(currency);
  // The accounts in `code`; for "", those in any other currency.
  std::vector<std::int64_t> ids;
  for (const auto& [id, account] : read_account_currencies(connection)) {
    if ((account == code) != code.empty())
      ids.push_back(id);
  }
  // The "+" keeps the planner off the account index.
  const std::string list = fmt::format("+{}account_id IN (SELECT value FROM json_each(?))", alias);
  std::string sql =
      code.empty() ? fmt::format("({0}account_id IS NULL OR NOT {1})", alias, list) : list;
  return {.sql = std::move(sql), .param = core::Value(fmt::format("[{}]", fmt::join(ids, ",")))};
}

}  // namespace kelvo::db

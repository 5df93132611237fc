/*
 * Works out which currency a ledger row counts in, once in memory and once as SQL that a query can
 * embed. The account currencies are read into a map, and `RowCurrency` answers from that snapshot
 * and the default code. `of` and `code` decide single values, while `sql` and `in` write the same
 * rule as text and append its parameters in the order of the placeholders. The two forms must
 * change together, or totals computed in C++ and in SQL would differ.
 */
#include "kelvo/db/account_currency.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>

#include "kelvo/core/currency_totals.hpp"

namespace kelvo::db {

// A NULL currency is read as an empty text, and blank codes stay blank in the map. `RowCurrency`
// turns them into the default, so the map does not depend on that setting.
std::unordered_map<std::int64_t, std::string> read_account_currencies(Connection& connection) {
  std::unordered_map<std::int64_t, std::string> out;
  Statement s = connection.prepare("SELECT id, COALESCE(currency, '') FROM accounts");
  while (s.step())
    out[s.int64(0)] = core::currency_code(s.text(1));
  return out;
}

std::string read_default_currency(Connection& connection) {
  const auto stored =
      connection.scalar("SELECT value FROM settings WHERE key = 'default_currency'");
  // A missing setting, a value that is not text and an empty text all fall back to USD.
  if (!stored || !stored->is_text() || stored->as_text().empty())
    return "USD";
  return core::currency_code(stored->as_text());
}

RowCurrency::RowCurrency(Connection& connection, std::string_view default_currency)
    : accounts_(read_account_currencies(connection)),
      default_(core::currency_code(default_currency)) {}

// For a caller that already has the map. Its codes are taken as they are, without
// `core::currency_code`, so they should already have the form `read_account_currencies` gives;
// only the default is normalized here.
RowCurrency::RowCurrency(std::unordered_map<std::int64_t, std::string> accounts,
                         std::string_view default_currency)
    : accounts_(std::move(accounts)), default_(core::currency_code(default_currency)) {}

std::string RowCurrency::code(std::string_view currency) const {
  std::string out = core::currency_code(currency);
  return out.empty() ? default_ : out;
}

// An id that is not in the map leaves `account` unset, just like a row without an id, so a deleted
// account's rows are decided by `kept` and then the default.
std::string RowCurrency::of(std::optional<std::int64_t> account_id,
                            const std::optional<std::string>& kept) const {
  std::optional<std::string> account;
  if (account_id) {
    if (const auto it = accounts_.find(*account_id); it != accounts_.end())
      account = it->second;
  }
  return core::row_currency(account, kept, default_);
}

// Accounts in another currency are entered as false, not left out, so a missing id can only mean
// an account unknown to the snapshot.
std::unordered_map<std::int64_t, bool> RowCurrency::accounts_in(std::string_view currency) const {
  const std::string wanted = code(currency);
  std::unordered_map<std::int64_t, bool> out;
  for (const auto& [id, account] : accounts_)
    out.emplace(id, of(id) == wanted);
  return out;
}

// With default USD and accounts 1 USD, 2 EUR and 3 blank, the branches are EUR then USD, and the
// parameters are "[2]", "EUR", "[1,3]", "USD", then "USD" for the ELSE.
std::string RowCurrency::sql(std::string_view alias, std::vector<core::Value>& params) const {
  // The accounts by currency, in code order so a statement's text and
  // parameters are the same from one read to the next.
  std::map<std::string, std::vector<std::int64_t>> by_currency;
  std::vector<std::int64_t> all;
  for (const auto& [id, currency] : accounts_) {
    by_currency[currency.empty() ? default_ : currency].push_back(id);
    all.push_back(id);
  }
  std::string out = "CASE";
  for (auto& [currency, ids] : by_currency) {
    std::sort(ids.begin(), ids.end());
    // The "+" keeps the planner off the account index.
    out += fmt::format(" WHEN +{}account_id IN (SELECT value FROM json_each(?)) THEN ?", alias);
    // The ids travel as one JSON array, so the number of placeholders grows with the currencies,
    // not with the accounts.
    params.emplace_back(fmt::format("[{}]", fmt::join(ids, ",")));
    params.emplace_back(currency);
  }
  // A row whose account is gone: the currency it keeps (trimmed and upper
  // cased as `core::currency_code` gives it, for the ASCII codes currencies
  // are), else the default one.
  out += fmt::format(" ELSE COALESCE(NULLIF(upper(trim({}currency)), ''), ?) END", alias);
  params.emplace_back(default_);
  return out;
}

// A row matches through its account, or through its kept currency when its account is not in the
// snapshot. For EUR with accounts 1 USD and 2 EUR the lists are "[2]" and "[1,2]": a row of
// account 1 fails both halves, whatever it keeps. For a NULL account id the NOT IN test can be
// NULL, which COALESCE turns into 1 so that the kept currency still decides.
std::string RowCurrency::in(std::string_view alias, std::string_view currency,
                            std::vector<core::Value>& params) const {
  const std::string code = this->code(currency);
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> all;
  for (const auto& [id, account] : accounts_) {
    all.push_back(id);
    if ((account.empty() ? default_ : account) == code)
      ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  // The "+" keeps the planner off the account index.
  std::string out = fmt::format(
      "(+{0}account_id IN (SELECT value FROM json_each(?)) OR (COALESCE(NOT +{0}account_id IN "
      "(SELECT value FROM json_each(?)), 1) AND COALESCE(NULLIF(upper(trim({0}currency)), ''), ?) "
      "= ?))",
      alias);
  // These four follow the placeholders from left to right. They go at the end of `params`, so the
  // text must stand after the placeholders already filled there.
  params.emplace_back(fmt::format("[{}]", fmt::join(ids, ",")));
  params.emplace_back(fmt::format("[{}]", fmt::join(all, ",")));
  params.emplace_back(default_);
  params.emplace_back(code);
  return out;
}

std::vector<std::string> RowCurrency::currencies(Connection& connection) const {
  // Starting with the default means the result is never empty, and the set gives the code order
  // without duplicates.
  std::set<std::string> found{default_};
  for (const auto& [id, currency] : accounts_)
    found.insert(currency.empty() ? default_ : currency);
  // Rows keep a currency only once their account is deleted; those are
  // found through the index on the account id, one seek per currency.
  Statement kept = connection.prepare(
      "SELECT DISTINCT upper(trim(currency)) FROM transactions WHERE account_id IS NULL AND "
      "currency IS NOT NULL");
  while (kept.step()) {
    if (kept.is_null(0))
      continue;
    const std::string code = this->code(kept.text(0));
    found.insert(code);
  }
  return {found.begin(), found.end()};
}

bool RowCurrency::single_currency(Connection& connection) const {
  const std::vector<std::string> all = currencies(connection);
  // The default is in the list in every case, so a size of one means that nothing else was found.
  return all.size() == 1;
}

CurrencyCondition currency_condition(const RowCurrency& rows, std::string_view currency,
                                     std::string_view alias) {
  CurrencyCondition out;
  // `params` starts empty, so it holds just what this condition binds. A query that embeds `sql`
  // must insert them at the matching position among its own.
  out.sql = rows.in(alias, currency, out.params);
  return out;
}

}  // namespace kelvo::db

#include "support/ledger_totals_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace kelvo::test {

namespace {

std::vector<std::string> dump(db::Connection& c, const std::string& sql) {
  std::vector<std::string> rows;
  db::Statement s = c.prepare(sql);
  while (s.step()) {
    std::string line;
    for (int i = 0; i < s.column_count(); ++i)
      line += (i == 0 ? "" : "|") + s.value(i).to_text();
    rows.push_back(line);
  }
  return rows;
}

}  // namespace

std::vector<std::string> ledger_totals_mismatches(db::Connection& c) {
  // Scope 0: a text date within its calendar month, income or expense,
  // neither a transfer nor a balance adjustment (a day up to the 28th is in
  // every month, whether or not its first seven characters name one); 2: a
  // transfer or an adjustment; 1: the rest.
  const std::vector<std::string> expected = dump(
      c,
      "SELECT CASE typeof(date) WHEN 'text' THEN substr(date, 1, 7) ELSE '' END AS m, "
      "CASE WHEN typeof(date) = 'text' AND type IN ('income', 'expense') AND "
      "COALESCE(is_transfer, 0) = 0 AND LOWER(TRIM(COALESCE(payment_method, ''))) != "
      "'balance_adjustment' AND date >= substr(date, 1, 7) || '-01' AND (date <= "
      "date(substr(date, 1, 7) || '-01', '+1 month', '-1 day') OR substr(date, 9) <= '28') AND "
      "substr(date, 8, 1) = '-' THEN 0 "
      "WHEN (typeof(is_transfer) = 'integer' AND is_transfer <> 0) OR "
      "LOWER(TRIM(COALESCE(payment_method, ''))) = 'balance_adjustment' THEN 2 ELSE 1 END AS s, "
      "CASE typeof(type) WHEN 'text' THEN type ELSE '' END AS ty, "
      "CASE typeof(category_id) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 ELSE 2 END AS st, "
      "CASE typeof(category_id) WHEN 'integer' THEN category_id ELSE 0 END AS id, "
      "CASE typeof(category) WHEN 'text' THEN category ELSE '' END AS ca, "
      "CASE typeof(account_id) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 ELSE 2 END AS ast, "
      "CASE typeof(account_id) WHEN 'integer' THEN account_id ELSE 0 END AS aid, "
      "CASE typeof(currency) WHEN 'text' THEN currency ELSE '' END AS kc, "
      "SUM(CASE typeof(amount_cents) WHEN 'integer' THEN amount_cents ELSE 0 END), COUNT(*), "
      "SUM(typeof(amount_cents) <> 'integer' OR typeof(category_id) NOT IN ('integer', 'null') "
      "OR typeof(type) <> 'text' OR typeof(category) NOT IN ('text', 'null') OR "
      "typeof(payment_method) NOT IN ('text', 'null') OR typeof(is_transfer) NOT IN "
      "('integer', 'null') OR typeof(date) NOT IN ('text', 'integer', 'real') OR "
      "(payment_method LIKE '%balance!_adjustment%' ESCAPE '!' AND "
      "LOWER(TRIM(payment_method)) <> 'balance_adjustment') OR typeof(account_id) NOT IN "
      "('integer', 'null') OR typeof(currency) NOT IN ('text', 'null') OR "
      "COALESCE(currency GLOB '*[^ -~]*', 0)) "
      "FROM transactions GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9 ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9");
  const std::vector<std::string> stored =
      dump(c,
           "SELECT month, scope, type, category_state, category_id, category, account_state, "
           "account_id, kept_currency, amount_cents, row_count, odd_count FROM ledger_totals "
           "WHERE row_count <> 0 OR odd_count <> 0 OR amount_cents <> 0 ORDER BY 1, 2, 3, 4, 5, 6, "
           "7, 8, 9");
  std::vector<std::string> out;
  std::set_symmetric_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                                std::back_inserter(out));
  for (std::string& line : out) {
    line =
        (std::binary_search(expected.begin(), expected.end(), line) ? "rows: " : "table: ") + line;
  }
  return out;
}

}  // namespace kelvo::test

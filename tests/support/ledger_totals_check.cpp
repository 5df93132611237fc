/*
 * Compares the ledger_totals table with totals computed afresh from the transactions. Both checks
 * turn each side into lines of text joined by bars and return the lines found on one side only, so
 * an empty result means agreement. The first compares the table at its full detail; the second
 * folds it down to currency, month, scope and type, which also tests that the currency rule gives
 * the same answer in SQL as in C++.
 */
#include "support/ledger_totals_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

#include "kelvo/db/account_currency.hpp"

namespace kelvo::test {

namespace {

// Runs a query and gives one line per row, its columns as text with a bar between them.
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

// Each line holds the nine key columns, then the sum in cents, the number of rows and the number
// of odd rows. A lone income of 5000 cents dated 2024-01-15, paid in cash, with category text Pay,
// no category id, account 1 and no currency gives 2024-01|0|income|0|0|Pay|1|1||5000|1|0. In the
// state columns 0 stands for null, 1 for an integer and 2 for another type, so a missing id and an
// id of 0 stay apart.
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
  // Entries whose three figures are all zero are skipped, since grouping the transactions never
  // yields an empty group. An entry with no rows but a sum left over is kept and shows as a
  // mismatch.
  const std::vector<std::string> stored =
      dump(c,
           "SELECT month, scope, type, category_state, category_id, category, account_state, "
           "account_id, kept_currency, amount_cents, row_count, odd_count FROM ledger_totals "
           "WHERE row_count <> 0 OR odd_count <> 0 OR amount_cents <> 0 ORDER BY 1, 2, 3, 4, 5, 6, "
           "7, 8, 9");
  std::vector<std::string> out;
  std::set_symmetric_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                                std::back_inserter(out));
  // Says which side has the line: "rows" for the transactions, "table" for ledger_totals. A group
  // whose total differs gives two lines, one of each.
  for (std::string& line : out) {
    line =
        (std::binary_search(expected.begin(), expected.end(), line) ? "rows: " : "table: ") + line;
  }
  return out;
}

// Works out each currency twice: in SQL per transaction, and through rule.of() per table entry
// from its account and kept currency.
std::vector<std::string> ledger_currency_mismatches(db::Connection& c) {
  const db::RowCurrency rule(c, db::read_default_currency(c));
  std::vector<core::Value> params;
  // Fills params with the values that the expression's placeholders need; they are bound once the
  // statement is prepared.
  const std::string currency = rule.sql("t.", params);
  std::vector<std::string> expected;
  {
    // The month and scope cases are those of ledger_totals_mismatches with a table prefix, and the
    // two must change together. Grouping by position avoids repeating the currency expression and
    // its placeholders.
    db::Statement s = c.prepare(
        "SELECT " + currency +
        ", CASE typeof(t.date) WHEN 'text' THEN substr(t.date, 1, 7) ELSE '' END, "
        "CASE WHEN typeof(t.date) = 'text' AND t.type IN ('income', 'expense') AND "
        "COALESCE(t.is_transfer, 0) = 0 AND LOWER(TRIM(COALESCE(t.payment_method, ''))) != "
        "'balance_adjustment' AND t.date >= substr(t.date, 1, 7) || '-01' AND (t.date <= "
        "date(substr(t.date, 1, 7) || '-01', '+1 month', '-1 day') OR substr(t.date, 9) <= '28') "
        "AND substr(t.date, 8, 1) = '-' THEN 0 "
        "WHEN (typeof(t.is_transfer) = 'integer' AND t.is_transfer <> 0) OR "
        "LOWER(TRIM(COALESCE(t.payment_method, ''))) = 'balance_adjustment' THEN 2 ELSE 1 END, "
        "CASE typeof(t.type) WHEN 'text' THEN t.type ELSE '' END, "
        "SUM(CASE typeof(t.amount_cents) WHEN 'integer' THEN t.amount_cents ELSE 0 END), "
        "COUNT(*) FROM transactions t GROUP BY 1, 2, 3, 4");
    s.bind_all(params);
    while (s.step()) {
      expected.push_back(fmt::format("{}|{}|{}|{}|{}|{}", s.text(0), s.text(1), s.int64(2),
                                     s.text(3), s.int64(4), s.int64(5)));
    }
  }
  // Table entries that differ only in category, account or kept currency can share a key here and
  // are added up. Entries of 3000 cents in 1 row and 2000 cents in 2 rows become 5000 cents in 3
  // rows.
  std::map<std::tuple<std::string, std::string, std::int64_t, std::string>,
           std::pair<std::int64_t, std::int64_t>>
      table;
  {
    db::Statement s = c.prepare(
        "SELECT month, scope, type, account_state, account_id, kept_currency, amount_cents, "
        "row_count FROM ledger_totals WHERE row_count <> 0");
    while (s.step()) {
      // Only state 1 carries a real account id; in the other states the id column is a filler 0
      // and must not be looked up.
      const std::optional<std::int64_t> account =
          s.int64(3) == 1 ? std::optional<std::int64_t>(s.int64(4)) : std::nullopt;
      // An empty text means that the transactions kept no usable currency, so the rule is asked
      // without one.
      const std::optional<std::string> kept =
          s.text(5).empty() ? std::nullopt : std::optional<std::string>(s.text(5));
      // A new key starts with both figures at zero, so the first entry can be added like the rest.
      auto& [sum, rows] = table[{rule.of(account, kept), s.text(0), s.int64(1), s.text(2)}];
      sum += s.int64(6);
      rows += s.int64(7);
    }
  }
  std::vector<std::string> stored;
  for (const auto& [key, value] : table) {
    const auto& [code, month, scope, type] = key;
    // Must have the same layout as the expected lines above, or every group would differ.
    stored.push_back(
        fmt::format("{}|{}|{}|{}|{}|{}", code, month, scope, type, value.first, value.second));
  }
  // Both the set difference and the binary search below need the lines in string order, which
  // neither the SQL grouping nor the map's numeric scope promises.
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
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

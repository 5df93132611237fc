#include "kelvo/db/ledger_rules.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/transaction.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

namespace {

// A rule on the values of one column: `broken` is the SQL condition, on the
// column named by "{c}", of a value that breaks it.
struct ValueRule {
  std::string_view table;
  std::string_view column;
  std::string_view broken;
  // The catalog sentence of the rule.
  std::string_view rule;
  // The checks that apply it: a value the program cannot read is refused
  // at a start too; a value it reads but never writes, by a restore only.
  LedgerRules scope = LedgerRules::values;
};

constexpr std::string_view NOT_A_TYPE =
    "{c} IS NULL OR typeof({c}) <> 'text' OR ({c} COLLATE BINARY) NOT IN ('income', 'expense')";
// (A ledger row's type: any text; one that reads as income or expense,
// trimmed of the spaces `core::strip` takes off and in any case, is written
// so, since the balance reads the written text and the totals the read one.)
constexpr std::string_view NOT_A_ROW_TYPE =
    "{c} IS NULL OR typeof({c}) <> 'text' OR (lower(trim({c}, char(9, 10, 11, 12, 13, 32))) IN "
    "('income', 'expense') AND ({c} COLLATE BINARY) NOT IN ('income', 'expense'))";
// (Blank, or one of the program's codes as written: "{currencies}" lists
// them quoted.)
constexpr std::string_view NOT_A_CURRENCY =
    "{c} IS NOT NULL AND (typeof({c}) <> 'text' OR ({c} COLLATE BINARY) NOT IN ('', "
    "{currencies}))";
// (A whole number within the bound; a budget cell or a goal amount of
// another stored type is read as a number the pages cannot add.)
constexpr std::string_view NOT_WITHIN_BOUND =
    "typeof({c}) <> 'integer' OR {c} > {bound} OR {c} < -{bound}";
// (No whole number, or one outside the range the repositories write.)
constexpr std::string_view NOT_A_DAY = "typeof({c}) <> 'integer' OR {c} < 1 OR {c} > 28";
constexpr std::string_view NOT_A_MONTH = "typeof({c}) <> 'integer' OR {c} < 1 OR {c} > 12";
constexpr std::string_view NOT_A_YEAR = "typeof({c}) <> 'integer' OR {c} < 1900 OR {c} > 9999";
constexpr std::string_view OUT_OF_BOUND =
    "typeof({c}) = 'integer' AND ({c} > {bound} OR {c} < -{bound})";
// (A transfer's legs carry no bound of their own: only the cents range,
// which the balances they move keep.)
constexpr std::string_view ROW_OUT_OF_BOUND =
    "typeof({c}) = 'integer' AND ({c} > {bound} OR {c} < -{bound}) AND NOT {transfer}";

constexpr ValueRule VALUE_RULES[] = {
    // (Trimmed of the spaces `core::strip` takes off.)
    {"accounts", "currency", NOT_A_CURRENCY, "db.rule.currency"},
    {"accounts", "account_type",
     "{c} IS NOT NULL AND (typeof({c}) <> 'text' OR lower(trim({c}, char(9, 10, 11, 12, 13, "
     "32))) NOT IN ('', 'bank', 'cash', 'credit', 'card'))",
     "db.rule.account_type"},
    {"categories", "type", NOT_A_TYPE, "db.rule.type"},
    {"transactions", "type", NOT_A_ROW_TYPE, "db.rule.row_type"},
    // (SQLite's date() gives any day up to the 31st back as written; a
    // day number counted through julianday() is the calendar's.)
    // (The calendar's years run from 1 to 9999; SQLite's, from 0.)
    {"transactions", "date",
     "typeof({c}) <> 'text' OR length({c}) <> 10 OR (date(julianday({c})) COLLATE BINARY) IS NOT "
     "{c} OR substr({c}, 1, 4) = '0000'",
     "db.rule.date"},
    {"transactions", "amount_cents", ROW_OUT_OF_BOUND, "db.rule.amount"},
    {"transactions", "converted_amount_cents", ROW_OUT_OF_BOUND, "db.rule.amount"},
    {"transactions", "currency", NOT_A_CURRENCY, "db.rule.currency"},
    {"recurring_transactions", "type", NOT_A_TYPE, "db.rule.type"},
    {"recurring_transactions", "amount_cents", OUT_OF_BOUND, "db.rule.amount"},
    {"recurring_transactions", "day_of_month", NOT_A_DAY, "db.rule.day_of_month", LedgerRules::all},
    {"budget_master", "year", NOT_A_YEAR, "db.rule.year", LedgerRules::all},
    {"budget_detail", "year", NOT_A_YEAR, "db.rule.year", LedgerRules::all},
    {"budget_detail", "month", NOT_A_MONTH, "db.rule.month", LedgerRules::all},
    {"budget_detail", "amount_cents", NOT_WITHIN_BOUND, "db.rule.amount"},
    {"savings_goals", "target_amount_cents", NOT_WITHIN_BOUND, "db.rule.amount"},
    {"savings_goals", "target_amount_cents", "typeof({c}) = 'integer' AND {c} <= 0",
     "db.rule.goal_target", LedgerRules::all},
    {"savings_goals", "current_amount_cents", NOT_WITHIN_BOUND, "db.rule.amount"},
    {"savings_goals", "currency", NOT_A_CURRENCY, "db.rule.currency"},
};

// The program's currencies as an SQL list of quoted texts.
const std::string& quoted_currencies() {
  static const std::string list = [] {
    std::string out;
    for (const std::string_view code : CURRENCY_CODES)
      out += fmt::format("{}'{}'", out.empty() ? "" : ", ", code);
    return out;
  }();
  return list;
}

std::set<std::string> columns_of(Connection& file, std::string_view table) {
  std::set<std::string> columns;
  Statement stmt = file.prepare("SELECT lower(name) FROM pragma_table_info(?)");
  stmt.bind(1, Value(std::string(table)));
  while (stmt.step())
    columns.insert(stmt.text(0));
  return columns;
}

// A stored value as a sentence shows it: SQL's own quoting, a long text cut.
std::string shown(std::string value) {
  constexpr std::size_t LONGEST = 60;
  if (value.size() > LONGEST)
    value = value.substr(0, LONGEST) + "...";
  return value;
}

// The first row of a table that breaks one of its value rules: one pass,
// read from the table itself, first by row id.
std::optional<CatalogWords> value_fault(Connection& file, std::string_view table,
                                        LedgerRules scope) {
  const std::set<std::string> columns = columns_of(file, table);
  if (!columns.contains("id"))
    return std::nullopt;
  std::vector<const ValueRule*> rules;
  std::string which;
  std::string values;
  std::string any;
  const std::string bound = std::to_string(MAX_STORED_AMOUNT_CENTS);
  // A row is a transfer by its flag, read as an integer (the analytics'
  // reading); a layout without the flag has none.
  const std::string transfer =
      columns.contains("is_transfer")
          ? "(typeof(\"is_transfer\") = 'integer' AND \"is_transfer\" <> 0)"
          : "0";
  for (const ValueRule& rule : VALUE_RULES) {
    if (rule.table != table || !columns.contains(std::string(rule.column)) ||
        (rule.scope == LedgerRules::all && scope != LedgerRules::all))
      continue;
    const std::string column = quote_identifier(rule.column);
    const std::string broken =
        fmt::format(fmt::runtime(rule.broken), fmt::arg("c", column), fmt::arg("bound", bound),
                    fmt::arg("currencies", quoted_currencies()), fmt::arg("transfer", transfer));
    which += fmt::format(" WHEN {} THEN {}", broken, rules.size());
    // (One value per rule, in the rules' order, so a column under two
    // rules is quoted twice.)
    values += fmt::format(", quote({})", column);
    any += fmt::format("{}({})", any.empty() ? "" : " OR ", broken);
    rules.push_back(&rule);
  }
  if (rules.empty())
    return std::nullopt;
  Statement stmt = file.prepare(
      fmt::format("SELECT id, CASE{} END{} FROM {} NOT INDEXED WHERE {} ORDER BY id LIMIT 1", which,
                  values, quote_identifier(table), any));
  if (!stmt.step())
    return std::nullopt;
  const std::size_t broken = static_cast<std::size_t>(stmt.int64(1));
  const ValueRule& rule = *rules[broken];
  return CatalogWords{"db.rule.fault",
                      {{"table", std::string(table)},
                       {"row", stmt.optional_text(0).value_or("?")},
                       {"column", std::string(rule.column)},
                       {"value", shown(stmt.text(static_cast<int>(broken) + 2))}},
                      {{"rule", {std::string(rule.rule)}}}};
}

// The first row that points at a row that does not exist: a declared
// foreign key, or a category's parent (which no key declares).
std::optional<CatalogWords> reference_fault(Connection& file) {
  {
    Statement stmt =
        file.prepare("SELECT \"table\", rowid, parent FROM pragma_foreign_key_check LIMIT 1");
    if (stmt.step()) {
      return CatalogWords{"db.rule.dangling",
                          {{"table", stmt.text(0)},
                           {"row", stmt.optional_text(1).value_or("?")},
                           {"parent", stmt.text(2)}}};
    }
  }
  if (!columns_of(file, "categories").contains("parent_id"))
    return std::nullopt;
  {
    Statement stmt = file.prepare(
        "SELECT c.id FROM categories c WHERE c.parent_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
        "categories p WHERE p.id = c.parent_id) ORDER BY c.id LIMIT 1");
    if (stmt.step()) {
      return CatalogWords{"db.rule.dangling",
                          {{"table", std::string("categories")},
                           {"row", stmt.optional_text(0).value_or("?")},
                           {"parent", std::string("categories")}}};
    }
  }
  // A parent is a category of the same type, and no category is its own
  // parent or its own ancestor. The tree may be three levels deep: the
  // first-run seeding moves the default savings category, with its
  // subcategories, under the savings-goals group.
  {
    Statement stmt = file.prepare(
        "SELECT c.id, quote(c.parent_id) FROM categories c JOIN categories p ON p.id = "
        "c.parent_id WHERE (p.type COLLATE BINARY) IS NOT c.type ORDER BY c.id LIMIT 1");
    if (stmt.step()) {
      return CatalogWords{"db.rule.parent",
                          {{"row", stmt.optional_text(0).value_or("?")}, {"value", stmt.text(1)}}};
    }
  }
  // Walking up from each category, a walk that comes back to where it
  // began is a cycle; every walk ends within as many steps as there are
  // categories.
  Statement stmt = file.prepare(
      "WITH RECURSIVE up(start, id, steps) AS (SELECT id, parent_id, 1 FROM categories WHERE "
      "parent_id IS NOT NULL UNION ALL SELECT up.start, c.parent_id, up.steps + 1 FROM up JOIN "
      "categories c ON c.id = up.id WHERE c.parent_id IS NOT NULL AND up.id IS NOT up.start AND "
      "up.steps <= (SELECT COUNT(*) FROM categories)) SELECT c.id, quote(c.parent_id) FROM up "
      "JOIN categories c ON c.id = up.start WHERE up.id = up.start ORDER BY c.id LIMIT 1");
  if (!stmt.step())
    return std::nullopt;
  return CatalogWords{"db.rule.parent",
                      {{"row", stmt.optional_text(0).value_or("?")}, {"value", stmt.text(1)}}};
}

// The first account whose balance no opening balance within the money range
// gives with its ledger rows: the effect of the rows (income adds, any
// other type subtracts) summed per account in one pass, exactly.
std::optional<CatalogWords> balance_fault(Connection& file) {
  Statement stmt = file.prepare(
      "SELECT a.id, a.balance_cents, COALESCE(s.effect, 0) FROM accounts a LEFT JOIN (SELECT "
      "account_id, SUM(CASE type WHEN 'income' THEN amount_cents ELSE -amount_cents END) AS "
      "effect FROM transactions NOT INDEXED WHERE account_id IS NOT NULL GROUP BY account_id) s "
      "ON s.account_id = a.id ORDER BY a.id");
  while (stmt.step()) {
    const core::int128 opening = core::int128{stmt.int64(1)} - core::int128{stmt.int64(2)};
    if (opening > core::MAX_MONEY_CENTS || opening < -core::int128{core::MAX_MONEY_CENTS}) {
      return CatalogWords{
          "db.rule.balance",
          {{"row", stmt.int64(0)}, {"value", core::Money::from_cents(stmt.int64(1)).to_string()}}};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CatalogWords> ledger_rule_fault(Connection& file, LedgerRules rules) {
  std::vector<std::string_view> tables;
  for (const ValueRule& rule : VALUE_RULES) {
    if (tables.empty() || tables.back() != rule.table)
      tables.push_back(rule.table);
  }
  for (const std::string_view table : tables) {
    if (auto fault = value_fault(file, table, rules))
      return fault;
  }
  if (rules == LedgerRules::values)
    return std::nullopt;
  if (auto fault = reference_fault(file))
    return fault;
  // (Every amount is within its bound by now, so the sums are exact.)
  return balance_fault(file);
}

core::Money checked_amount(const core::MoneyLike& amount) {
  const core::Money value = core::money_to_decimal(amount);
  if (value.abs() > core::Money::from_cents(MAX_STORED_AMOUNT_CENTS))
    throw ValueError("Amount " + value.to_string() + " out of valid range [±1e+10]");
  return value;
}

void check_amount_cents(std::int64_t cents) {
  if (cents > MAX_STORED_AMOUNT_CENTS || cents < -MAX_STORED_AMOUNT_CENTS)
    checked_amount(core::Money::from_cents(cents));
}

std::string checked_currency(std::string_view given) {
  std::string code = core::upper(core::strip(given));
  if (!code.empty() && !known_currency(code))
    throw ValueError("Unknown currency code: " + core::repr(std::string(given)));
  return code;
}

std::string written_row_type(std::string_view type) {
  const std::string read = core::lower(core::strip(type));
  if (read == "income" || read == "expense")
    return read;
  return std::string(type);
}

std::vector<RuledColumn> ruled_columns() {
  std::vector<RuledColumn> out;
  for (const ValueRule& rule : VALUE_RULES)
    out.push_back({rule.table, rule.column, rule.rule, rule.scope});
  return out;
}

std::vector<CatalogWords> ledger_rule_warnings(Connection& file) {
  std::vector<CatalogWords> warnings;
  for (const std::string_view table : {"transactions", "recurring_transactions"}) {
    const std::string name(table);
    Statement stmt = file.prepare(
        fmt::format("SELECT COUNT(*), MIN(id) FROM {} WHERE typeof(amount_cents) = 'integer' AND "
                    "amount_cents <= 0",
                    quote_identifier(name)));
    stmt.step();
    if (const std::int64_t count = stmt.int64(0); count > 0) {
      warnings.push_back(
          {"db.restore.warning.amount",
           {{"count", count}, {"table", name}, {"first", stmt.optional_int64(1).value_or(0)}}});
    }
  }
  // The two legs of a transfer or card payment: the expense on the account
  // paid from, naming the account paid to, and the income on that account,
  // naming the other, on the same day, for the amount credited. Each such
  // tie counted from both sides; what is left over has one leg.
  Statement legs = file.prepare(
      "SELECT COUNT(*), MIN(first) FROM (SELECT MIN(id) AS first, SUM(CASE type WHEN 'expense' "
      "THEN 1 ELSE -1 END) AS left_over FROM transactions NOT INDEXED WHERE is_transfer = 1 AND "
      "to_account_id IS NOT NULL AND type IN ('income', 'expense') GROUP BY CASE type WHEN "
      "'expense' THEN account_id ELSE to_account_id END, CASE type WHEN 'expense' THEN "
      "to_account_id ELSE account_id END, date, CASE type WHEN 'expense' THEN "
      "COALESCE(converted_amount_cents, amount_cents) ELSE amount_cents END HAVING left_over <> "
      "0)");
  legs.step();
  if (const std::int64_t count = legs.int64(0); count > 0) {
    warnings.push_back({"db.restore.warning.transfer_leg",
                        {{"count", count}, {"first", legs.optional_int64(1).value_or(0)}}});
  }
  return warnings;
}

}  // namespace kelvo::db

#include "kelvo/db/repositories/report_repository.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/repositories/transaction_count.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

Money cents(const Statement& row, int column) {
  return Money::from_cents(row.is_null(column) ? 0 : row.int64(column));
}

// A value's part of a group key: values SQL groups together give the same
// text (integers and whole reals alike), others differ.
void append_group_key(std::string& key, const Value& v) {
  if (v.is_null()) {
    key += 'N';
  } else if (v.is_int() || (v.is_double() && std::trunc(v.as_double()) == v.as_double() &&
                            std::abs(v.as_double()) < 9.0e15)) {
    key += 'I';
    key += std::to_string(v.is_int() ? v.as_int() : static_cast<std::int64_t>(v.as_double()));
  } else if (v.is_double()) {
    key += 'R';
    key += fmt::format("{}", v.as_double());
  } else {
    const std::string text = v.to_text();
    key += 'T';
    key += std::to_string(text.size());
    key += ':';
    key += text;
  }
  key += ';';
}

// The same part of a key for a result column, read without making a value
// of it (`scratch` holds a text on the way).
void append_column_key(std::string& key, const Statement& row, int column, std::string& scratch) {
  switch (row.storage_type(column)) {
    case SQLITE_NULL:
      key += "N;";
      return;
    case SQLITE_INTEGER:
      key += 'I';
      key += std::to_string(row.int64(column));
      key += ';';
      return;
    case SQLITE_FLOAT:
      append_group_key(key, Value(row.real(column)));
      return;
    default:
      row.text_into(column, scratch);
      key += 'T';
      key += std::to_string(scratch.size());
      key += ':';
      key += scratch;
      key += ';';
  }
}

// SQLite's order of two values: NULL, then numbers by value, then text by
// its bytes. Negative, zero or positive.
int sqlite_order(const Value& a, const Value& b) {
  const auto rank = [](const Value& v) { return v.is_null() ? 0 : v.is_text() ? 2 : 1; };
  if (rank(a) != rank(b))
    return rank(a) - rank(b);
  if (a.is_null())
    return 0;
  if (a.is_text()) {
    const int c = a.as_text().compare(b.as_text());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  const auto number = [](const Value& v) {
    return v.is_int() ? static_cast<long double>(v.as_int())
                      : static_cast<long double>(v.as_double());
  };
  const long double x = number(a);
  const long double y = number(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool given(const std::optional<std::string>& text) {
  return text && !text->empty();
}

// The category a transaction belongs to: its category id, or for rows
// written before ids existed, the lowest-id category of the same type whose
// name matches after SQLite's own trim and lower. One category per row, so a
// row is never counted twice when two stored names match it.
constexpr const char* JOINED_CATEGORY =
    " LEFT JOIN categories c ON c.id = CASE WHEN tx.category_id IS NOT NULL "
    "THEN tx.category_id ELSE (SELECT c2.id FROM categories c2 WHERE c2.type = tx.type AND "
    "lower(trim(c2.name)) = lower(trim(COALESCE(tx.category, ''))) ORDER BY c2.id LIMIT 1) END";
const std::string CATEGORY_JOIN = std::string(" FROM transactions tx") + JOINED_CATEGORY;

constexpr const char* INCOME_SUM =
    "COALESCE(SUM(CASE WHEN tx.type = 'income' THEN tx.amount_cents ELSE 0 END), 0)";
// An expense without a joined category, or whose category has no flag,
// counts as operational.
constexpr const char* OPERATIONAL_EXPENSE_SUM =
    "COALESCE(SUM(CASE WHEN tx.type = 'expense' AND COALESCE(c.is_savings, 0) = 0 "
    "THEN tx.amount_cents ELSE 0 END), 0)";

void add_date_bounds(std::string& sql, std::vector<Value>& params, std::string_view column,
                     const std::optional<std::string>& since,
                     const std::optional<std::string>& until) {
  if (given(since)) {
    sql += " AND ";
    sql += column;
    sql += " >= ?";
    params.emplace_back(*since);
  }
  if (given(until)) {
    sql += " AND ";
    sql += column;
    sql += " <= ?";
    params.emplace_back(*until);
  }
}

Statement prepared(DatabaseBackend& db, const std::string& sql, const std::vector<Value>& params) {
  Statement stmt = db.require_connection().prepare(sql);
  stmt.bind_all(params);
  return stmt;
}

}  // namespace

Json SummaryRecord::to_json() const {
  Json j;
  j["total_income"] = money_json(total_income);
  j["total_expenses"] = money_json(total_expenses);
  j["savings"] = money_json(savings);
  j["net"] = money_json(net);
  return j;
}

Json FilteredSummaryRecord::to_json() const {
  Json j;
  j["income"] = money_json(income);
  j["expense"] = money_json(expense);
  j["net"] = money_json(net);
  return j;
}

Json CategorySummaryRecord::to_json() const {
  Json j;
  j["category"] = category;
  j["total_income"] = money_json(total_income);
  j["total_expenses"] = money_json(total_expenses);
  return j;
}

namespace {

// The expense categories that count as savings, as the summary's queries
// name them.
constexpr const char* SAVINGS_CATEGORIES =
    "FROM categories WHERE type = 'expense' AND COALESCE(is_savings, 0) <> 0";

}  // namespace

SummaryRecord ReportRepository::get_summary(const std::optional<std::string>& since_date) {
  Connection& c = db_.require_connection();
  return in_read_transaction(c, [&]() -> SummaryRecord {
    // The totals of `get_summary_in_one_aggregate`, summed as the rows are
    // read: SQL keeps the type and analytics tests, and the savings tests
    // are made here, the text test once per distinct category text instead
    // of once per row.
    std::unordered_set<std::int64_t> savings_ids;
    std::unordered_set<std::string> savings_names;
    {
      Statement ids = c.prepare(std::string("SELECT id ") + SAVINGS_CATEGORIES);
      while (ids.step())
        savings_ids.insert(ids.int64(0));
      Statement names =
          c.prepare(std::string("SELECT kelvo_fold_name(name) ") + SAVINGS_CATEGORIES);
      while (names.step()) {
        if (!names.is_null(0))
          savings_names.insert(names.text(0));
      }
    }
    std::string sql =
        "SELECT CASE WHEN t.type = 'income' THEN 1 WHEN t.type = 'expense' THEN 2 ELSE 0 END, "
        "t.amount_cents, t.category_id, t.category FROM transactions t WHERE " +
        core::analytics_included_scan_expr("t.");
    std::vector<Value> params;
    add_date_bounds(sql, params, "t.date", since_date, std::nullopt);
    Statement stmt = c.prepare(sql);
    stmt.bind_all(params);

    // income, operational expense, savings
    std::array<std::int64_t, 3> sums{};
    std::unordered_map<std::string, bool> text_is_savings;
    std::string text;
    while (stmt.step()) {
      const Statement::RowLock lock(stmt);
      const std::int64_t kind = stmt.int64(0);
      if (kind == 0)
        continue;
      const Value amount = stmt.value(1);
      if (amount.is_null())
        continue;
      // SQL adds other stored types (reals, numeric texts) its own way, and
      // fails on an integer sum past 64 bits: both are left to it.
      if (!amount.is_int())
        return get_summary_in_one_aggregate(since_date);
      std::size_t slot = 0;
      if (kind == 2) {
        // Only an integer equals a category id in SQL: an INTEGER column
        // keeps other values only when they are no integer at all.
        const Value category_id = stmt.value(2);
        bool savings = category_id.is_int() && savings_ids.contains(category_id.as_int());
        if (!savings && !stmt.is_null(3)) {
          stmt.text_into(3, text);
          auto it = text_is_savings.find(text);
          if (it == text_is_savings.end())
            it = text_is_savings.emplace(text, savings_names.contains(core::fold_name(text))).first;
          savings = it->second;
        }
        slot = savings ? 2 : 1;
      }
      if (__builtin_add_overflow(sums[slot], amount.as_int(), &sums[slot]))
        return get_summary_in_one_aggregate(since_date);
    }
    SummaryRecord s{
        Money::from_cents(sums[0]), Money::from_cents(sums[1]), Money::from_cents(sums[2]), {}};
    s.net = s.total_income - s.total_expenses;
    return s;
  });
}

namespace {

// True (1) for a row of `t` whose category id or folded category text names
// a savings category. A missing id or text is no match (COALESCE turns SQL's
// unknown into 0).
std::string savings_row_expr() {
  return std::string("COALESCE(t.category_id IN (SELECT id ") + SAVINGS_CATEGORIES +
         ") OR kelvo_fold_name(t.category) IN (SELECT kelvo_fold_name(name) " + SAVINGS_CATEGORIES +
         "), 0)";
}

}  // namespace

// An expense is savings when its category id or its folded category text
// names a savings category.
SummaryRecord ReportRepository::get_summary_in_one_aggregate(
    const std::optional<std::string>& since_date) {
  const std::string savings_row = savings_row_expr();
  std::string sql =
      "SELECT COALESCE(SUM(CASE WHEN t.type = 'income' THEN t.amount_cents END), 0), "
      "COALESCE(SUM(CASE WHEN t.type = 'expense' AND NOT " +
      savings_row +
      " THEN t.amount_cents END), 0), "
      "COALESCE(SUM(CASE WHEN t.type = 'expense' AND " +
      savings_row + " THEN t.amount_cents END), 0) FROM transactions t WHERE " +
      core::analytics_included_scan_expr("t.");
  std::vector<Value> params;
  add_date_bounds(sql, params, "t.date", since_date, std::nullopt);
  Statement stmt = prepared(db_, sql, params);
  stmt.step();
  SummaryRecord s{cents(stmt, 0), cents(stmt, 1), cents(stmt, 2), {}};
  s.net = s.total_income - s.total_expenses;
  return s;
}

std::vector<CurrencySummaryRecord> ReportRepository::get_summary_by_currency(
    const std::optional<std::string>& since_date) {
  Connection& c = db_.require_connection();
  const std::string fallback = db_.settings.get_default_currency();
  return in_read_transaction(c, [&]() -> std::vector<CurrencySummaryRecord> {
    const RowCurrency rows(c, fallback);
    // A book kept in the default currency alone needs no grouping: every
    // row is in it (the accounts are few, the ledger may be long).
    if (rows.single_currency(c)) {
      const SummaryRecord all = get_summary(since_date);
      if (all == SummaryRecord{} && !has_summary_rows(since_date))
        return {};
      return {{rows.default_currency(), all}};
    }
    const std::string savings_row = savings_row_expr();
    std::vector<Value> params;
    const std::string currency_of = rows.sql("t.", params);
    std::string sql = "SELECT " + currency_of +
                      ", "
                      "COALESCE(SUM(CASE WHEN t.type = 'income' THEN t.amount_cents END), 0), "
                      "COALESCE(SUM(CASE WHEN t.type = 'expense' AND NOT " +
                      savings_row +
                      " THEN t.amount_cents END), 0), "
                      "COALESCE(SUM(CASE WHEN t.type = 'expense' AND " +
                      savings_row +
                      " THEN t.amount_cents END), 0) FROM transactions t "
                      "WHERE t.type IN ('income', 'expense') AND " +
                      core::analytics_included_scan_expr("t.");
    add_date_bounds(sql, params, "t.date", since_date, std::nullopt);
    // By the first result column: a bare "currency" would name the column.
    sql += " GROUP BY 1 ORDER BY 1";
    Statement stmt = prepared(db_, sql, params);
    std::vector<CurrencySummaryRecord> out;
    while (stmt.step()) {
      SummaryRecord s{cents(stmt, 1), cents(stmt, 2), cents(stmt, 3), {}};
      s.net = s.total_income - s.total_expenses;
      out.push_back({stmt.text(0), s});
    }
    return out;
  });
}

bool ReportRepository::has_summary_rows(const std::optional<std::string>& since_date) {
  std::string sql =
      "SELECT EXISTS (SELECT 1 FROM transactions t WHERE t.type IN ('income', 'expense') AND " +
      core::analytics_included_scan_expr("t.");
  std::vector<Value> params;
  add_date_bounds(sql, params, "t.date", since_date, std::nullopt);
  sql += ")";
  Statement stmt = prepared(db_, sql, params);
  stmt.step();
  return stmt.int64(0) != 0;
}

core::SavingsLookup ReportRepository::savings_lookup_for(
    const std::optional<std::vector<CategoryRecord>>& categories) {
  if (!categories)
    return db_.categories.get_savings_lookup();
  std::vector<core::CategoryFacts> facts;
  facts.reserve(categories->size());
  for (const CategoryRecord& c : *categories)
    facts.push_back({c.type, c.is_savings, c.id, c.name});
  return core::build_savings_lookup(std::span<const core::CategoryFacts>(facts));
}

std::string ReportRepository::filtered_conditions(const FilteredSummaryQuery& q,
                                                  std::vector<Value>& params) {
  std::string sql = core::analytics_included_scan_expr("tx.");
  if (given(q.tx_type)) {
    sql += " AND tx.type = ?";
    params.emplace_back(*q.tx_type);
  }
  if (q.account_id) {
    sql += " AND tx.account_id = ?";
    params.emplace_back(*q.account_id);
  }
  add_date_bounds(sql, params, "tx.date", q.since_date, q.until_date);
  if (given(q.category)) {
    std::optional<CategoryRecord> named;
    if (q.include_children)
      named = db_.categories.get_category_by_name(*q.category);
    if (named) {
      Json names = Json::array();
      for (std::string& name : db_.categories.get_descendant_category_names(named->id))
        names.push_back(std::move(name));
      sql += " AND tx.category IN (SELECT value FROM json_each(?))";
      params.emplace_back(names.dump());
    } else {
      sql += " AND tx.category = ?";
      params.emplace_back(*q.category);
    }
  }
  if (q.tag_id) {
    sql += " AND tx.id IN (SELECT transaction_id FROM transaction_tags WHERE tag_id = ?)";
    params.emplace_back(*q.tag_id);
  }
  return sql;
}

FilteredSummaryRecord ReportRepository::summarize_financials_filtered(
    const FilteredSummaryQuery& q) {
  std::vector<Value> params;
  const std::string conditions = filtered_conditions(q, params);
  Statement stmt = prepared(db_,
                            std::string("SELECT ") + INCOME_SUM + ", " + OPERATIONAL_EXPENSE_SUM +
                                CATEGORY_JOIN + " WHERE " + conditions,
                            params);
  stmt.step();
  FilteredSummaryRecord s{cents(stmt, 0), cents(stmt, 1), {}};
  s.net = s.income - s.expense;
  return s;
}

namespace {

// "t.<column> IN (?, ?)" over `values`, with the values appended to
// `params`; "0" for no values.
std::string column_in(std::string_view column, const std::vector<Value>& values,
                      std::vector<Value>& params) {
  if (values.empty())
    return "0";
  std::string sql = fmt::format("t.{} IN (", column);
  for (std::size_t i = 0; i < values.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.push_back(values[i]);
  }
  return sql + ")";
}

// What makes a row savings, as `savings_row_expr` decides it, without
// folding a text per row: its category id is a savings category's, or its
// category text is one of the ledger's texts whose folded form is a savings
// category's folded name. The ledger's distinct texts are read through the
// category index, one seek each, and folded once.
struct SavingsRows {
  std::vector<Value> ids;
  std::vector<Value> texts;
};

SavingsRows savings_rows(Connection& c) {
  SavingsRows out;
  std::unordered_set<std::string> names;
  {
    Statement stmt =
        c.prepare(std::string("SELECT id, kelvo_fold_name(name) ") + SAVINGS_CATEGORIES);
    while (stmt.step()) {
      out.ids.push_back(stmt.value(0));
      if (!stmt.is_null(1))
        names.insert(stmt.text(1));
    }
  }
  if (!names.empty()) {
    Statement first = c.prepare("SELECT MIN(category) FROM transactions");
    Statement next = c.prepare("SELECT MIN(category) FROM transactions WHERE category > ?");
    Value text = first.step() ? first.value(0) : Value();
    while (text.is_text()) {
      if (names.contains(core::fold_name(text.as_text())))
        out.texts.push_back(text);
      next.reset();
      next.bind_all({text});
      text = next.step() ? next.value(0) : Value();
    }
  }
  return out;
}

// The test of `savings_rows` in SQL.
std::string savings_test(const SavingsRows& savings, std::vector<Value>& params) {
  std::string sql = "(" + column_in("category_id", savings.ids, params) + " OR ";
  return sql + column_in("category", savings.texts, params) + ")";
}

// One currency's part of a listing's totals.
struct CurrencyPart {
  Money income;
  Money expense;
  Money savings;
  std::int64_t count = 0;
};

// Adds to `parts` (one per currency of `currencies`) the income, all
// expense, savings and counted rows of the ledger rows that meet the
// analytics conditions and `filters` (with `filter_params`), each row in
// its own currency (`account_currency.hpp`). One pass; the rows are never
// grouped: SQLite groups by sorting.
void add_currency_parts(DatabaseBackend& db, const RowCurrency& rule,
                        const std::vector<std::string>& currencies, const SavingsRows& savings,
                        std::string_view from, const std::string& filters,
                        const std::vector<Value>& filter_params, std::vector<CurrencyPart>& parts) {
  std::vector<Value> params;
  std::string sql = "SELECT ";
  const char* separator = "";
  std::vector<Value> savings_params;
  const std::string savings_row = savings_test(savings, savings_params);
  for (std::size_t i = 0; i < currencies.size(); ++i) {
    // The currency's condition, written out in each of its sums.
    std::string in_currency = "1";
    std::vector<Value> ids;
    if (currencies.size() > 1)
      in_currency = rule.in("t.", currencies[i], ids);
    const auto sum = [&](std::string_view condition) {
      sql += fmt::format("{}COALESCE(SUM(CASE WHEN {} AND {} THEN t.amount_cents END), 0)",
                         separator, in_currency, condition);
      separator = ", ";
      params.insert(params.end(), ids.begin(), ids.end());
    };
    sum("t.type = 'income'");
    sum("t.type = 'expense'");
    sum("t.type = 'expense' AND " + savings_row);
    params.insert(params.end(), savings_params.begin(), savings_params.end());
    sql += fmt::format(", COUNT(CASE WHEN {} THEN 1 END)", in_currency);
    params.insert(params.end(), ids.begin(), ids.end());
  }
  sql += fmt::format(" FROM {} WHERE t.type IN ('income', 'expense') AND ", from) +
         core::analytics_included_scan_expr("t.") + filters;
  params.insert(params.end(), filter_params.begin(), filter_params.end());
  Statement stmt = prepared(db, sql, params);
  stmt.step();
  for (std::size_t i = 0; i < currencies.size(); ++i) {
    const int column = static_cast<int>(i) * 4;
    CurrencyPart& part = parts[i];
    part.income += cents(stmt, column);
    part.expense += cents(stmt, column + 1);
    part.savings += cents(stmt, column + 2);
    part.count += stmt.int64(column + 3);
  }
}

// A transactions-page date ("YYYY-MM-DD" of digits), or nothing.
std::optional<std::string> plain_date(const std::optional<std::string>& text) {
  if (!text || text->size() != 10 || (*text)[4] != '-' || (*text)[7] != '-')
    return std::nullopt;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if ((*text)[i] < '0' || (*text)[i] > '9')
      return std::nullopt;
  }
  return text;
}

// A date window's rows as the ledger totals (`month_totals.hpp`) give
// them: `visit` is handed the groups of the months that lie wholly in the
// window, and the rows of its first and last month are left to the caller,
// read through the date index under the conditions `edges` names. Nothing
// (with some groups perhaps handed already) when the table cannot give
// them exactly.
//
// With S and U the window's first and last day, Ms and Mu their months and
// Ms+ the text after Ms' last character one up (no text lies between Ms
// and Ms+ but those that start with Ms): the text dates in the window are
// those in [S, Ms+) (Ms' rows from S), in [Ms+, Mu) (which are exactly the
// rows whose month key lies there, short keys included) and in [Mu, U]
// (Mu's rows up to U). A date stored as a number sorts before every text
// and is under the key '': in a window with no first day, never in one
// with it. A date of another stored type is odd and is under '', which a
// window with no last day reads for its odd rows alone.
struct TotalsWindow {
  struct Edge {
    // " AND <date column> >= ? AND ..." and its parameters.
    std::string condition;
    std::vector<Value> params;
  };
  std::vector<Edge> edges;
  // The file has the ledger's date index, by which the edges are read.
  bool date_index = false;
};

std::optional<TotalsWindow> window_from_totals(
    Connection& c, const std::optional<std::string>& since_date,
    const std::optional<std::string>& until_date, std::string_view date_column,
    const std::function<void(const LedgerTotalsGroup&)>& visit) {
  const std::optional<std::string> since = plain_date(since_date);
  const std::optional<std::string> until = plain_date(until_date);
  std::optional<std::string> from_month;
  std::optional<std::string> until_month;
  if (since) {
    from_month = since->substr(0, 7);
    from_month->back() = static_cast<char>(from_month->back() + 1);
  }
  if (until)
    until_month = until->substr(0, 7);
  if (!read_ledger_totals(c, from_month, until_month, visit))
    return std::nullopt;
  if (since && !until) {
    // The odd rows a window with no last day would read.
    if (c.scalar("SELECT 1 FROM ledger_totals WHERE month = '' AND odd_count <> 0 LIMIT 1"))
      return std::nullopt;
  }
  TotalsWindow out;
  out.date_index = c.scalar(
                        "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                        "'idx_transactions_date' AND tbl_name = 'transactions'")
                       .has_value();
  const auto edge = [&](std::string_view below, const std::string& first, const std::string& last) {
    out.edges.push_back(
        {fmt::format(" AND {0} >= ? AND {0} {1} ?", date_column, below), {first, last}});
  };
  if (since && until && *from_month > *until_month) {
    // One month (or none): its rows from the first day to the last.
    edge("<=", *since, *until);
    return out;
  }
  if (since)
    edge("<", *since, *from_month);
  if (until)
    edge("<=", *until_month, *until);
  return out;
}

// Where a group of the ledger totals goes among `currencies`: the place of
// its rows' currency by the rule; nothing for one not among them.
class GroupCurrency {
 public:
  GroupCurrency(const RowCurrency& rule, const std::vector<std::string>& currencies) : rule_(rule) {
    for (std::size_t i = 0; i < currencies.size(); ++i)
      index_of_.emplace(currencies[i], i);
  }

  std::optional<std::size_t> of(const LedgerTotalsGroup& g) const {
    const std::optional<std::string> kept =
        g.kept_currency.empty() ? std::nullopt : std::optional<std::string>(g.kept_currency);
    const auto found = index_of_.find(rule_.of(g.account_id, kept));
    if (found == index_of_.end())
      return std::nullopt;
    return found->second;
  }

 private:
  const RowCurrency& rule_;
  std::unordered_map<std::string, std::size_t> index_of_;
};

// The totals of a listing whose only conditions are a date window, from
// the ledger totals: the months that lie wholly in the window from the
// table, the rows of its first and last month from the ledger through the
// date index. False (with `parts` and `matched` half filled) when the table
// cannot give them exactly.
bool totals_from_table(DatabaseBackend& db, const TransactionQuery& q, const RowCurrency& rule,
                       const std::vector<std::string>& currencies, const SavingsRows& savings,
                       std::vector<CurrencyPart>& parts, std::int64_t& matched) {
  Connection& c = db.require_connection();
  const GroupCurrency currency_of(rule, currencies);
  std::unordered_set<std::int64_t> savings_ids;
  for (const Value& id : savings.ids) {
    if (!id.is_int())
      return false;
    savings_ids.insert(id.as_int());
  }
  std::unordered_set<std::string> savings_texts;
  for (const Value& text : savings.texts)
    savings_texts.insert(text.as_text());
  // A group's '' is a row with no category text or with an empty one.
  if (savings_texts.contains(""))
    return false;
  bool exact = true;
  const std::optional<TotalsWindow> window =
      window_from_totals(c, q.since_date, q.until_date, "t.date", [&](const LedgerTotalsGroup& g) {
        matched += g.row_count;
        if (g.scope == 2 || (g.type != "income" && g.type != "expense"))
          return;
        const std::optional<std::size_t> at = currency_of.of(g);
        if (!at) {
          exact = false;
          return;
        }
        CurrencyPart& part = parts[*at];
        const Money amount = Money::from_cents(g.amount_cents);
        part.count += g.row_count;
        if (g.type == "income") {
          part.income += amount;
          return;
        }
        part.expense += amount;
        if ((g.category_id && savings_ids.contains(*g.category_id)) ||
            savings_texts.contains(g.category)) {
          part.savings += amount;
        }
      });
  if (!window || !exact)
    return false;

  // The edge months' rows, through the date index.
  const std::string from =
      window->date_index ? "transactions t INDEXED BY idx_transactions_date" : "transactions t";
  for (const TotalsWindow::Edge& edge : window->edges) {
    add_currency_parts(db, rule, currencies, savings, from, edge.condition, edge.params, parts);
    Statement count =
        prepared(db, "SELECT COUNT(*) FROM " + from + " WHERE 1 = 1" + edge.condition, edge.params);
    matched += count.step() ? count.int64(0) : 0;
  }
  return true;
}

// Whether a listing's only conditions are its date window (each bound a
// plain date or absent) and the ledger totals may serve its totals.
bool window_only(const TransactionQuery& q) {
  const auto given = [](const std::optional<std::string>& text) { return text && !text->empty(); };
  if (listing_totals_source() != ListingTotalsSource::table || q.tx_type.has_value() ||
      q.account_id || given(q.category) || given(q.payment_method) || !q.min_amount.is_absent() ||
      !q.max_amount.is_absent() || given(q.search) || q.tag_id || !q.account_ids.empty() ||
      !q.categories.empty()) {
    return false;
  }
  return (!given(q.since_date) || plain_date(q.since_date)) &&
         (!given(q.until_date) || plain_date(q.until_date));
}

}  // namespace

ListingWithCurrencyTotals ReportRepository::list_with_currency_totals(const TransactionQuery& q,
                                                                      std::int64_t listed) {
  Connection& c = db_.require_connection();
  const std::string fallback = db_.settings.get_default_currency();
  return in_read_transaction(c, [&] {
    ListingWithCurrencyTotals out;
    TransactionQuery first = q;
    first.limit = std::max<std::int64_t>(listed, 0);
    out.rows = db_.transactions.get_transactions(first);

    // For each currency its income, all expense and savings, and the number
    // of rows that count: from the ledger totals for a date window alone,
    // else from the rows the listing selects.
    const RowCurrency rule(c, fallback);
    const std::vector<std::string> currencies = rule.currencies(c);
    const SavingsRows savings = savings_rows(c);
    std::vector<CurrencyPart> parts(currencies.size());
    bool served = false;
    if (window_only(q)) {
      std::int64_t matched = 0;
      served = totals_from_table(db_, q, rule, currencies, savings, parts, matched);
      if (served)
        out.matched = matched;
      else
        parts.assign(currencies.size(), CurrencyPart{});
    }
    if (!served) {
      out.matched = count_transactions(db_, q);
      std::string filters;
      std::vector<Value> params;
      db_.transactions.append_filters(q, filters, params);
      add_currency_parts(db_, rule, currencies, savings, "transactions t", filters, params, parts);
    }
    for (std::size_t i = 0; i < currencies.size(); ++i) {
      const CurrencyPart& part = parts[i];
      if (part.count == 0)
        continue;
      core::FinancialSummary s;
      s.income = part.income;
      s.savings = part.savings;
      s.expense = part.expense - s.savings;
      s.net = s.income - s.expense;
      out.by_currency.push_back({currencies[i], s});
    }
    return out;
  });
}

namespace {

// One currency's part of a filtered summary.
struct FilteredPart {
  Money income;
  Money operational;
  std::int64_t count = 0;
};

// Adds to `parts` (one per currency of `currencies`) the income, the
// operational expense and the counted rows of the ledger rows of `from`
// (the ledger as "tx", its category joined as `CATEGORY_JOIN` joins it)
// that meet `conditions` (with `params`), each row in its own currency. One
// pass: each currency's sums test the row's currency themselves, so the
// rows are never sorted into groups.
void add_filtered_parts(DatabaseBackend& db, const RowCurrency& rule,
                        const std::vector<std::string>& currencies, std::string_view from,
                        const std::string& conditions, const std::vector<Value>& params,
                        std::vector<FilteredPart>& parts) {
  std::vector<Value> all;
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < currencies.size(); ++i) {
    std::string in_currency = "1";
    std::vector<Value> ids;
    if (currencies.size() > 1)
      in_currency = rule.in("tx.", currencies[i], ids);
    sql += fmt::format(
        "{0}COALESCE(SUM(CASE WHEN {1} AND tx.type = 'income' THEN tx.amount_cents END), 0), "
        "COALESCE(SUM(CASE WHEN {1} AND tx.type = 'expense' AND COALESCE(c.is_savings, 0) = 0 "
        "THEN tx.amount_cents END), 0), "
        "COUNT(CASE WHEN {1} AND tx.type IN ('income', 'expense') THEN 1 END)",
        i == 0 ? "" : ", ", in_currency);
    for (int copy = 0; copy < 3; ++copy)
      all.insert(all.end(), ids.begin(), ids.end());
  }
  sql += fmt::format(" {} WHERE {}", from, conditions);
  all.insert(all.end(), params.begin(), params.end());
  Statement stmt = prepared(db, sql, all);
  stmt.step();
  for (std::size_t i = 0; i < currencies.size(); ++i) {
    const int column = static_cast<int>(i) * 3;
    parts[i].income += cents(stmt, column);
    parts[i].operational += cents(stmt, column + 1);
    parts[i].count += stmt.int64(column + 2);
  }
}

// Whether an expense's category, joined as `CATEGORY_JOIN` joins it, leaves
// it operational: asked of SQLite once per category id and per type and
// category text, by the join's own expressions.
class JoinedCategory {
 public:
  explicit JoinedCategory(Connection& c)
      : by_id_(c.prepare("SELECT COALESCE((SELECT COALESCE(c.is_savings, 0) = 0 FROM categories c "
                         "WHERE c.id = ?), 1)")),
        by_text_(c.prepare(
            "SELECT COALESCE((SELECT COALESCE(c.is_savings, 0) = 0 FROM categories c WHERE c.id = "
            "(SELECT c2.id FROM categories c2 WHERE c2.type = ? AND lower(trim(c2.name)) = "
            "lower(trim(?)) ORDER BY c2.id LIMIT 1)), 1)")) {}

  bool operational(const LedgerTotalsGroup& g) {
    if (g.category_id) {
      const auto [it, added] = ids_.try_emplace(*g.category_id, true);
      if (added)
        it->second = ask(by_id_, {*g.category_id});
      return it->second;
    }
    const auto [it, added] = texts_.try_emplace({g.type, g.category}, true);
    if (added)
      it->second = ask(by_text_, {g.type, g.category});
    return it->second;
  }

 private:
  static bool ask(Statement& stmt, const std::vector<Value>& params) {
    stmt.reset();
    stmt.bind_all(params);
    return !stmt.step() || stmt.int64(0) != 0;
  }

  Statement by_id_;
  Statement by_text_;
  std::unordered_map<std::int64_t, bool> ids_;
  std::map<std::pair<std::string, std::string>, bool> texts_;
};

// The parts of a filtered summary whose conditions are a date window and at
// most a type, from the ledger totals and the window's edge months (see
// `window_from_totals`). False (with `parts` half filled) when the table
// cannot give them exactly.
bool filtered_parts_from_table(DatabaseBackend& db, const FilteredSummaryQuery& q,
                               const RowCurrency& rule, const std::vector<std::string>& currencies,
                               const std::string& type_condition,
                               const std::vector<Value>& type_params,
                               std::vector<FilteredPart>& parts) {
  Connection& c = db.require_connection();
  const GroupCurrency currency_of(rule, currencies);
  JoinedCategory joined(c);
  bool exact = true;
  const std::optional<TotalsWindow> window =
      window_from_totals(c, q.since_date, q.until_date, "tx.date", [&](const LedgerTotalsGroup& g) {
        if (g.scope == 2 || (g.type != "income" && g.type != "expense") ||
            (given(q.tx_type) && g.type != *q.tx_type)) {
          return;
        }
        const std::optional<std::size_t> at = currency_of.of(g);
        if (!at) {
          exact = false;
          return;
        }
        FilteredPart& part = parts[*at];
        part.count += g.row_count;
        if (g.type == "income")
          part.income += Money::from_cents(g.amount_cents);
        else if (joined.operational(g))
          part.operational += Money::from_cents(g.amount_cents);
      });
  if (!window || !exact)
    return false;
  const std::string from = std::string(" FROM transactions tx") +
                           (window->date_index ? " INDEXED BY idx_transactions_date" : "") +
                           JOINED_CATEGORY;
  for (const TotalsWindow::Edge& edge : window->edges) {
    std::vector<Value> params = type_params;
    params.insert(params.end(), edge.params.begin(), edge.params.end());
    add_filtered_parts(db, rule, currencies, from, type_condition + edge.condition, params, parts);
  }
  return true;
}

}  // namespace

std::vector<FilteredCurrencySummaryRecord>
ReportRepository::summarize_financials_filtered_by_currency(const FilteredSummaryQuery& q) {
  Connection& c = db_.require_connection();
  const std::string fallback = db_.settings.get_default_currency();
  return in_read_transaction(c, [&] {
    const RowCurrency rule(c, fallback);
    const std::vector<std::string> currencies = rule.currencies(c);
    std::vector<FilteredPart> parts(currencies.size());
    // A date window and at most a type: the whole months from the ledger
    // totals; any other condition, or a table that cannot give them, one
    // pass over the rows the conditions select.
    bool served = false;
    if (listing_totals_source() == ListingTotalsSource::table && !q.account_id &&
        !given(q.category) && !q.tag_id && (!given(q.since_date) || plain_date(q.since_date)) &&
        (!given(q.until_date) || plain_date(q.until_date))) {
      std::vector<Value> type_params;
      std::string type_condition = core::analytics_included_scan_expr("tx.");
      if (given(q.tx_type)) {
        type_condition += " AND tx.type = ?";
        type_params.emplace_back(*q.tx_type);
      }
      served =
          filtered_parts_from_table(db_, q, rule, currencies, type_condition, type_params, parts);
      if (!served)
        parts.assign(currencies.size(), FilteredPart{});
    }
    if (!served) {
      std::vector<Value> params;
      const std::string conditions = filtered_conditions(q, params);
      add_filtered_parts(db_, rule, currencies, CATEGORY_JOIN, conditions, params, parts);
    }
    std::vector<FilteredCurrencySummaryRecord> out;
    for (std::size_t i = 0; i < currencies.size(); ++i) {
      if (parts[i].count == 0)
        continue;
      FilteredSummaryRecord s{parts[i].income, parts[i].operational, {}};
      s.net = s.income - s.expense;
      out.push_back({currencies[i], s, parts[i].count});
    }
    return out;
  });
}

std::vector<std::string> ReportRepository::get_book_currencies() {
  Connection& c = db_.require_connection();
  const std::string fallback = db_.settings.get_default_currency();
  return in_read_transaction(c, [&] { return RowCurrency(c, fallback).currencies(c); });
}

namespace {

// Whether the rows of a date window alone (up to `after`, when given) are
// more than a third of the ledger's, by the ledger totals' counts: then one
// pass over the table reads them for less than the date index would, whose
// every entry costs a look-up of its row.
bool most_of_the_ledger(Connection& c, const TransactionQuery& q,
                        const std::optional<ListingPosition>& after) {
  if (!window_only(q) || !ledger_totals_kept(c))
    return false;
  const std::optional<std::string> since = plain_date(q.since_date);
  std::optional<std::string> until = plain_date(q.until_date);
  if (after && (!until || after->date < *until))
    until = after->date;
  Statement counts = c.prepare(
      "SELECT COALESCE(SUM(row_count), 0), COALESCE(SUM(CASE WHEN month >= ? AND month <= ? THEN "
      "row_count END), 0) FROM ledger_totals");
  counts.bind_all({since ? since->substr(0, 7) : std::string(),
                   until ? until->substr(0, 7) : std::string("\xff")});
  if (!counts.step())
    return false;
  return counts.int64(1) * 3 > counts.int64(0);
}

}  // namespace

ReportGroups ReportRepository::get_report_groups(const TransactionQuery& query,
                                                 const std::optional<ListingPosition>& after) {
  std::vector<Value> params;
  std::string filters = core::analytics_included_scan_expr("t.") + " AND t.date <> ''";
  db_.transactions.append_filters(query, filters, params);
  if (after) {
    filters += " AND (t.date < ? OR (t.date = ? AND t.id < ?))";
    params.emplace_back(after->date);
    params.emplace_back(after->date);
    params.emplace_back(after->id);
  }

  ReportGroups groups;
  {
    // The ledger groups: by month, account, type, category id, category and
    // subcategory, in the order of their newest date, then their highest id.
    // The rows are grouped here as they are read: SQLite groups by sorting,
    // which over a long range costs several times reading the rows.
    std::unordered_map<std::int64_t, std::optional<std::string>> account_names;
    {
      Statement names = db_.require_connection().prepare("SELECT id, name FROM accounts");
      while (names.step())
        account_names[names.int64(0)] = names.optional_text(1);
    }
    struct Group {
      ReportLedgerGroup out;
      Value newest_date;
      std::int64_t highest_id = 0;
    };
    std::vector<Group> found;
    std::unordered_map<std::string, std::size_t> index_of;
    std::string key;
    std::string scratch;
    Statement stmt =
        prepared(db_,
                 "SELECT substr(t.date, 1, 7), t.account_id, t.type, t.category_id, t.category, "
                 "t.subcategory, t.currency, t.amount_cents, t.date, t.id FROM " +
                     std::string(most_of_the_ledger(db_.require_connection(), query, after)
                                     ? "transactions t NOT INDEXED"
                                     : "transactions t") +
                     " WHERE " + filters,
                 params);
    while (stmt.step()) {
      const Statement::RowLock lock(stmt);
      key.clear();
      for (int column = 0; column < 7; ++column)
        append_column_key(key, stmt, column, scratch);
      const auto [it, added] = index_of.try_emplace(key, found.size());
      if (added) {
        Group g;
        g.out = {.month = stmt.text(0),
                 .type = stmt.text(2),
                 .category_id = stmt.optional_int64(3),
                 .category = stmt.optional_text(4),
                 .subcategory = stmt.optional_text(5)};
        if (!stmt.is_null(6))
          g.out.kept_currency = stmt.value(6).is_text() ? stmt.text(6) : std::string();
        if (const Value account = stmt.value(1); account.is_int()) {
          g.out.account_id = account.as_int();
          if (const auto name = account_names.find(account.as_int()); name != account_names.end())
            g.out.account_name = name->second;
        }
        g.newest_date = stmt.value(8);
        g.highest_id = stmt.int64(9);
        found.push_back(std::move(g));
      }
      Group& g = found[it->second];
      g.out.amount += core::cents_to_decimal(stmt.value(7));
      ++g.out.count;
      if (const Value date = stmt.value(8); sqlite_order(date, g.newest_date) > 0)
        g.newest_date = date;
      g.highest_id = std::max(g.highest_id, stmt.int64(9));
    }
    std::sort(found.begin(), found.end(), [](const Group& a, const Group& b) {
      const int dates = sqlite_order(a.newest_date, b.newest_date);
      return dates != 0 ? dates > 0 : a.highest_id > b.highest_id;
    });
    groups.ledger.reserve(found.size());
    for (Group& g : found)
      groups.ledger.push_back(std::move(g.out));
  }
  {
    Statement stmt = prepared(
        db_,
        "SELECT g.id, g.name, t.type, t.category_id, t.category, (SELECT COUNT(*) FROM "
        "transaction_tags x JOIN tags y ON y.id = x.tag_id WHERE x.transaction_id = t.id) AS n, "
        "SUM(t.amount_cents), COUNT(*), t.account_id, t.currency FROM transactions t JOIN "
        "transaction_tags tt ON tt.transaction_id = t.id JOIN tags g ON g.id = tt.tag_id WHERE " +
            filters +
            " GROUP BY g.id, t.type, t.category_id, t.category, n, t.account_id, t.currency "
            "ORDER BY MAX(t.date) DESC, MAX(t.id) DESC, g.name, g.id",
        params);
    while (stmt.step()) {
      groups.tags.push_back({.tag_id = stmt.int64(0),
                             .tag_name = stmt.is_null(1) ? std::string() : stmt.text(1),
                             .type = stmt.text(2),
                             .category_id = stmt.optional_int64(3),
                             .category = stmt.optional_text(4),
                             .tag_count = stmt.int64(5),
                             .amount = cents(stmt, 6),
                             .count = stmt.int64(7),
                             .account_id = stmt.optional_int64(8),
                             .kept_currency = stmt.optional_text(9)});
    }
  }
  return groups;
}

std::vector<CategorySummaryRecord> ReportRepository::get_category_summary(
    const CategorySummaryQuery& q) {
  std::string sql = std::string("SELECT COALESCE(c.name, tx.category, '') AS grp, ") + INCOME_SUM +
                    " AS inc, " + OPERATIONAL_EXPENSE_SUM + " AS exp" + CATEGORY_JOIN + " WHERE " +
                    core::analytics_included_scan_expr("tx.");
  std::vector<Value> params;
  add_date_bounds(sql, params, "tx.date", q.since_date, q.until_date);
  sql += " GROUP BY grp HAVING inc > 0 OR exp > 0 ORDER BY exp DESC, inc DESC, grp";
  Statement stmt = prepared(db_, sql, params);
  std::vector<CategorySummaryRecord> rows;
  while (stmt.step())
    rows.push_back({stmt.text(0), cents(stmt, 1), cents(stmt, 2)});
  if (!q.aggregate_by_parent)
    return rows;
  return roll_up_to_roots(std::move(rows));
}

std::vector<CategorySummaryRecord> ReportRepository::roll_up_to_roots(
    std::vector<CategorySummaryRecord> rows) {
  const std::vector<CategoryRecord> categories = db_.categories.get_categories();
  std::unordered_map<std::int64_t, const CategoryRecord*> by_id;
  std::unordered_map<std::string, const CategoryRecord*> by_name;
  for (const CategoryRecord& c : categories) {
    by_id[c.id] = &c;
    by_name[core::fold_name(c.name)] = &c;
  }

  std::vector<CategorySummaryRecord> roots;
  std::unordered_map<std::string, std::size_t> root_index;
  for (CategorySummaryRecord& row : rows) {
    std::string root_name = row.category;
    if (const auto found = by_name.find(core::fold_name(row.category)); found != by_name.end()) {
      const CategoryRecord* node = found->second;
      // Bounded by the number of categories, so a damaged parent chain that
      // loops ends.
      for (std::size_t steps = 0; node->parent_id && steps < categories.size(); ++steps) {
        const auto parent = by_id.find(*node->parent_id);
        if (parent == by_id.end())
          break;
        node = parent->second;
      }
      root_name = node->name;
    }
    const auto [it, inserted] = root_index.try_emplace(root_name, roots.size());
    if (inserted)
      roots.push_back({root_name, core::MONEY_ZERO, core::MONEY_ZERO});
    roots[it->second].total_income += row.total_income;
    roots[it->second].total_expenses += row.total_expenses;
  }
  std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    if (a.total_expenses != b.total_expenses)
      return a.total_expenses > b.total_expenses;
    return a.total_income > b.total_income;
  });
  return roots;
}

TagTransactionCounts ReportRepository::get_tag_transaction_counts(const DateBounds& bounds) {
  // From a first day (the tags page counts this month) the date window
  // drives the search, each of its rows looking up its links. Left to the
  // planner, it walks every link and looks up its row instead (always with
  // statistics for the links, and on a large ledger without them), which
  // costs tens of times more. Over all time the links drive it, as the
  // planner picks.
  const bool from_a_day = given(bounds.since_date);
  std::string sql = std::string("SELECT tt.tag_id, COUNT(*) FROM ") +
                    (from_a_day ? "transactions t CROSS JOIN transaction_tags tt"
                                : "transaction_tags tt JOIN transactions t") +
                    " ON t.id = tt.transaction_id WHERE " +
                    core::analytics_included_scan_expr("t.");
  std::vector<Value> params;
  add_date_bounds(sql, params, "t.date", bounds.since_date, bounds.until_date);
  sql += " GROUP BY tt.tag_id";
  Statement stmt = prepared(db_, sql, params);
  TagTransactionCounts counts;
  while (stmt.step())
    counts.emplace(stmt.int64(0), stmt.int64(1));
  return counts;
}

CategoryTransactionCounts ReportRepository::get_category_transaction_counts(
    const DateBounds& bounds) {
  std::string sql = "SELECT COALESCE(t.category, '') AS cat, COUNT(*) FROM transactions t WHERE " +
                    core::analytics_included_scan_expr("t.");
  std::vector<Value> params;
  add_date_bounds(sql, params, "t.date", bounds.since_date, bounds.until_date);
  sql += " GROUP BY cat";
  Statement stmt = prepared(db_, sql, params);
  CategoryTransactionCounts counts;
  while (stmt.step())
    counts.emplace(stmt.text(0), stmt.int64(1));
  return counts;
}

}  // namespace kelvo::db

/*
 * Stores and reads yearly budgets in SQL: a master row per budget, plus cells holding one amount
 * per category, year and month. Reads by id go through get_budget_by_id, which first fills in
 * absent cells and then selects the record with its totals, so fetching a budget can also write.
 * Creating, deleting and choosing budgets also maintain two pieces of shared state: the default
 * flag of a year and the setting that names the active budget. The matrix builder loads categories
 * and cells separately and joins them in memory into sorted rows with monthly and annual sums.
 * Amounts are integer cents in the database and Money in the records.
 */
#include "kelvo/db/repositories/budget_repository.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_rules.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

// The setting holds a budget's code, not its id, so it has to be resolved through budget_master on
// each read.
constexpr const char* ACTIVE_BUDGET_SETTING = "active_budget_code";

// The budget row with the sums of its cells. Outer joins give a budget
// without cells zero totals; the sums run over every year of its cells.
constexpr const char* BUDGET_TOTALS_SELECT =
    "SELECT bm.id, bm.code, bm.year, bm.is_default_year, bm.currency, bm.created_at, "
    "COALESCE(SUM(CASE WHEN c.type = 'income' THEN bd.amount_cents ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN c.type = 'expense' AND COALESCE(c.is_savings, 0) = 0 "
    "THEN bd.amount_cents ELSE 0 END), 0) "
    "FROM budget_master bm "
    "LEFT JOIN budget_detail bd ON bd.budget_id = bm.id "
    "LEFT JOIN categories c ON c.id = bd.category_id ";

// Appended after the optional WHERE text, hence the leading space. Grouping by bm.id collapses the
// joined cells to one row per budget; the order puts the newest year first and, within a year, the
// default ahead of the others.
constexpr const char* BUDGET_ORDER =
    " GROUP BY bm.id ORDER BY bm.year DESC, bm.is_default_year DESC, bm.code";

// Column numbers follow the select list of BUDGET_TOTALS_SELECT, so a change to that list has to
// be mirrored here.
BudgetRecord read_budget_record(const Statement& row) {
  BudgetRecord r;
  r.id = row.int64(0);
  r.code = row.text(1);
  r.year = row.int64(2);
  r.is_default_year = row.int64(3) != 0 ? 1 : 0;
  r.currency = row.text(4);
  r.created_at = record_local_datetime(row.text(5));
  r.total_income = core::cents_to_decimal(row.value(6));
  r.total_expenses = core::cents_to_decimal(row.value(7));
  // Savings cells are left out of the expense sum, so they do not lower the balance. With 500000
  // cents of income, 320000 of ordinary expenses and 50000 of expense-type savings, the balance is
  // 5000.00 - 3200.00 = 1800.00.
  r.balance = r.total_income - r.total_expenses;
  return r;
}

// Writes the months by position: element 0 is month 1 and element 11 is month 12.
Json month_amounts_json(const MonthAmounts& months) {
  Json out = Json::array();
  for (const Money& m : months)
    out.push_back(money_json(m));
  return out;
}

}  // namespace

// Months are 1-based here and in the database, while the matrix arrays are 0-based.
void BudgetRepository::check_month(std::int64_t month) {
  if (month < 1 || month > 12)
    throw ValueError("Budget month must be between 1 and 12");
}

// ------------------------------------------------------------------ records

Json BudgetRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["code"] = code;
  j["year"] = year;
  j["is_default_year"] = is_default_year;
  j["currency"] = currency;
  j["created_at"] = created_at;
  j["total_income"] = money_json(total_income);
  j["total_expenses"] = money_json(total_expenses);
  j["balance"] = money_json(balance);
  return j;
}

Json BudgetMatrixRow::to_json() const {
  Json j;
  j["category_id"] = category_id;
  j["name"] = name;
  j["type"] = type;
  j["color"] = color;
  j["months"] = month_amounts_json(months);
  j["annual_total"] = money_json(annual_total);
  return j;
}

Json BudgetMatrixTotals::to_json() const {
  Json j;
  j["income"] = month_amounts_json(income);
  j["expense"] = month_amounts_json(expense);
  j["balance"] = month_amounts_json(balance);
  j["income_annual"] = money_json(income_annual);
  j["expense_annual"] = money_json(expense_annual);
  j["balance_annual"] = money_json(balance_annual);
  return j;
}

Json BudgetMatrix::to_json() const {
  Json rows_json = Json::array();
  for (const BudgetMatrixRow& r : rows)
    rows_json.push_back(r.to_json());
  Json j;
  j["budget"] = budget.to_json();
  j["rows"] = std::move(rows_json);
  j["totals"] = totals.to_json();
  return j;
}

// ------------------------------------------------------------------ reading

std::string BudgetRepository::normalise_budget_code(const std::string& code) {
  // Only the surrounding whitespace goes; letter case is kept, so " Home " becomes "Home" and a
  // code of blanks throws.
  std::string trimmed(core::strip(code));
  if (trimmed.empty())
    throw ValueError("Budget code cannot be empty");
  return trimmed;
}

// Reads the bare master row without totals and without filling in cells, for callers that need
// only the code, year or flag.
std::optional<BudgetRepository::BudgetRow> BudgetRepository::read_row(std::int64_t budget_id) {
  Statement stmt = db_.require_connection().prepare(
      "SELECT id, code, year, is_default_year FROM budget_master WHERE id = ?");
  stmt.bind(1, budget_id);
  if (!stmt.step())
    return std::nullopt;
  return BudgetRow{stmt.int64(0), stmt.text(1), stmt.int64(2), stmt.int64(3) != 0};
}

// The where text is spliced into the SQL between the joins and the GROUP BY, so it must be a fixed
// fragment that refers to the bm alias. Values belong in params, in the order of the question
// marks.
std::vector<BudgetRecord> BudgetRepository::query_budgets(const std::string& where,
                                                          std::initializer_list<Value> params) {
  Statement stmt =
      db_.require_connection().prepare(std::string(BUDGET_TOTALS_SELECT) + where + BUDGET_ORDER);
  stmt.bind_all(params);
  std::vector<BudgetRecord> out;
  while (stmt.step())
    out.push_back(read_budget_record(stmt));
  return out;
}

// Goes straight to the query without filling in cells. Totals are unaffected, since an absent cell
// and a zero cell add the same.
std::vector<BudgetRecord> BudgetRepository::list_budgets(std::optional<std::int64_t> year) {
  if (year)
    return query_budgets("WHERE bm.year = ?", {*year});
  return query_budgets("", {});
}

std::optional<BudgetRecord> BudgetRepository::get_budget_by_id(std::int64_t budget_id) {
  const auto row = read_row(budget_id);
  if (!row)
    return std::nullopt;
  // The budget's year is needed to create its cells, which is why the plain row is read first. New
  // cells hold 0, so they leave the totals below unchanged.
  sync_budget_detail_rows(row->id, row->year);
  std::vector<BudgetRecord> found = query_budgets("WHERE bm.id = ?", {budget_id});
  if (found.empty())
    return std::nullopt;
  return std::move(found.front());
}

// Turns an absent budget into a ValueError, for callers that cannot go on without one.
BudgetRecord BudgetRepository::require_budget(std::int64_t budget_id) {
  auto budget = get_budget_by_id(budget_id);
  if (!budget)
    throw ValueError("Budget " + std::to_string(budget_id) + " not found");
  return std::move(*budget);
}

// An unknown code gives nullopt, but a blank one throws from normalise_budget_code.
std::optional<BudgetRecord> BudgetRepository::get_budget_by_code(const std::string& code) {
  const std::string normalized = normalise_budget_code(code);
  const auto id =
      db_.require_connection().scalar("SELECT id FROM budget_master WHERE code = ?", {normalized});
  if (!id || !id->is_int())
    return std::nullopt;
  return get_budget_by_id(id->as_int());
}

// Returns nullopt when no budget of the year is flagged; it does not fall back to an unflagged
// one. If several were flagged, the lowest id would win.
std::optional<BudgetRecord> BudgetRepository::get_default_budget_for_year(std::int64_t year) {
  const auto id = db_.require_connection().scalar(
      "SELECT id FROM budget_master WHERE year = ? AND is_default_year = 1 ORDER BY id LIMIT 1",
      {year});
  if (!id || !id->is_int())
    return std::nullopt;
  return get_budget_by_id(id->as_int());
}

bool BudgetRepository::has_explicit_default_budget_for_year(std::int64_t year) {
  const auto found = db_.require_connection().scalar(
      "SELECT EXISTS (SELECT 1 FROM budget_master WHERE year = ? AND is_default_year = 1)", {year});
  return found && found->is_int() && found->as_int() != 0;
}

// Tries the stored code first. A blank code, or one that matches no budget, falls through to the
// default budget of the current local year, and the result is nullopt if that year has none.
std::optional<BudgetRecord> BudgetRepository::get_active_budget() {
  const std::string code(core::strip(db_.settings.get_setting(ACTIVE_BUDGET_SETTING).value_or("")));
  if (!code.empty()) {
    const auto id =
        db_.require_connection().scalar("SELECT id FROM budget_master WHERE code = ?", {code});
    if (id && id->is_int()) {
      if (auto budget = get_budget_by_id(id->as_int()))
        return budget;
    }
  }
  const auto today = core::local_date(core::clock_now());
  return get_default_budget_for_year(static_cast<int>(today.year()));
}

// Tests for non-zero amounts rather than for rows, because sync_budget_detail_rows gives even an
// untouched budget a full set of zero cells.
bool BudgetRepository::budget_has_values(std::int64_t budget_id) {
  const auto found = db_.require_connection().scalar(
      "SELECT EXISTS (SELECT 1 FROM budget_detail WHERE budget_id = ? AND amount_cents <> 0)",
      {budget_id});
  return found && found->is_int() && found->as_int() != 0;
}

// ------------------------------------------------------------------ writing

void BudgetRepository::make_default(std::int64_t budget_id, std::int64_t year) {
  // Clearing comes before setting: the other way round, the clear would also wipe the flag just
  // set. The transaction keeps a failure between the two updates from leaving the year without a
  // default. The year passed in must be the budget's own, or the old default of its real year
  // stays flagged.
  db_.atomic([&] {
    Connection& c = db_.require_connection();
    c.execute(
        "UPDATE budget_master SET is_default_year = 0 WHERE year = ? AND is_default_year <> 0",
        {year});
    c.execute("UPDATE budget_master SET is_default_year = 1 WHERE id = ?", {budget_id});
  });
}

void BudgetRepository::set_default_budget_for_year(std::int64_t budget_id) {
  // The lookup runs in the same transaction as the update, so the year handed to make_default is
  // the one just read. make_default opens its own atomic block inside this one.
  db_.atomic([&] {
    const BudgetRecord budget = require_budget(budget_id);
    make_default(budget.id, budget.year);
  });
}

// Safe to repeat: cells that already exist keep their amounts, and only gaps are filled with 0.
// Three non-savings categories give 3 x 12 = 36 cells on the first call, and a category added
// later gets its 12 on the next.
void BudgetRepository::sync_budget_detail_rows(std::int64_t budget_id, std::int64_t year) {
  // One insert-if-absent per non-savings category and month, as one statement.
  db_.require_connection().execute(
      "WITH months(month) AS (VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10), (11), "
      "(12)) "
      "INSERT INTO budget_detail (budget_id, category_id, year, month, amount_cents) "
      "SELECT ?, c.id, ?, months.month, 0 FROM categories c CROSS JOIN months "
      "WHERE COALESCE(c.is_savings, 0) = 0 "
      "ON CONFLICT (budget_id, category_id, year, month) DO NOTHING",
      {budget_id, year});
}

BudgetRecord BudgetRepository::create_budget(const std::string& code, std::int64_t year,
                                             const std::optional<std::string>& currency) {
  const std::string normalized = normalise_budget_code(code);
  // A currency of only blanks counts as not given and falls back to the default setting; either
  // way the result is stripped and upper-cased.
  const bool currency_given = currency && !core::strip(*currency).empty();
  const std::string budget_currency =
      core::upper(core::strip(currency_given ? *currency : db_.settings.get_default_currency()));
  if (year < MIN_BUDGET_YEAR || year > MAX_BUDGET_YEAR) {
    throw BudgetValidationError("Budget year must be between 1900 and 9999");
  }
  // Only a year without a flagged budget hands the flag to the new one, so a second budget for the
  // same year does not displace the existing default.
  const bool year_has_default = has_explicit_default_budget_for_year(year);

  // Separate writes, in order: the row, the default flag, the cells, the
  // active setting.
  Connection& c = db_.require_connection();
  try {
    c.execute(
        "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) "
        "VALUES (?, ?, 0, ?, ?)",
        {normalized, year, budget_currency, core::local_now_text()});
  } catch (const IntegrityError& e) {
    // The constraint is recognised by the column name in the error text. Other integrity errors
    // are rethrown unchanged.
    if (std::string_view(e.what()).find("budget_master.code") == std::string_view::npos)
      throw;
    throw DuplicateBudgetCodeError("Budget code '" + normalized + "' already exists");
  }
  // Must be read before sync_budget_detail_rows, whose inserts into budget_detail would change the
  // last row id.
  const std::int64_t id = c.last_insert_rowid();
  if (!year_has_default)
    make_default(id, year);
  sync_budget_detail_rows(id, year);
  // A newly created budget becomes the active one at once, whatever its year.
  db_.settings.set_setting(ACTIVE_BUDGET_SETTING, normalized);

  auto created = get_budget_by_id(id);
  if (!created)
    throw RuntimeError("Failed to create budget " + normalized);
  return std::move(*created);
}

void BudgetRepository::delete_budget(std::int64_t budget_id) {
  // The code, year and flag are needed after the delete, so they are read beforehand. An unknown
  // id returns quietly.
  const auto row = read_row(budget_id);
  if (!row)
    return;
  Connection& c = db_.require_connection();
  c.execute("DELETE FROM budget_master WHERE id = ?", {budget_id});

  // The setting is touched only if it names the deleted budget; another active choice survives.
  const std::string active(
      core::strip(db_.settings.get_setting(ACTIVE_BUDGET_SETTING).value_or("")));
  if (active == row->code)
    db_.settings.set_setting(ACTIVE_BUDGET_SETTING, "");

  // Passes the default flag on within the same year. The deleted row is already gone, so it cannot
  // be picked again; if no budget of that year remains, the year simply has no default.
  if (row->is_default_year) {
    // The first remaining budget of the year in list order: the smallest code.
    const auto next = c.scalar(
        "SELECT id FROM budget_master WHERE year = ? ORDER BY is_default_year DESC, code LIMIT 1",
        {row->year});
    if (next && next->is_int())
      make_default(next->as_int(), row->year);
  }
}

void BudgetRepository::upsert_budget_amount(std::int64_t budget_id, std::int64_t category_id,
                                            std::int64_t year, std::int64_t month,
                                            const core::MoneyLike& amount) {
  // Both range checks and the amount check come before the write, so a rejected value leaves the
  // table untouched.
  check_month(month);
  if (year < MIN_BUDGET_YEAR || year > MAX_BUDGET_YEAR)
    throw BudgetValidationError("Budget year must be between 1900 and 9999");
  const std::int64_t cents = core::money_to_cents(checked_amount(amount));
  // Sets the cell rather than adding to it: writing 5000 cents over 3000 leaves 5000.
  db_.require_connection().execute(
      "INSERT INTO budget_detail (budget_id, category_id, year, month, amount_cents) VALUES (?, ?, "
      "?, ?, ?) "
      "ON CONFLICT (budget_id, category_id, year, month) DO UPDATE SET amount_cents = "
      "excluded.amount_cents",
      {budget_id, category_id, year, month, cents});
}

// Moves the cells of one category to another across all budgets and years, adding amounts where
// both have a cell. For one budget and month, source 1500 and target 3000 become a single target
// cell of 4500.
void BudgetRepository::merge_budget_details_for_categories(std::int64_t source_category_id,
                                                           std::int64_t target_category_id) {
  // Merging a category into itself would double each of its cells and then delete them all, since
  // every cell would match itself.
  if (source_category_id == target_category_id)
    return;
  db_.atomic([&] {
    // The order of the steps matters. Relabelling the source cells first would collide with target
    // cells of the same budget, year and month, and deleting them first would lose the amounts
    // still to be added.
    Connection& c = db_.require_connection();
    // A cell that would hold more than the amount bound of a write refuses
    // the merge (each cell is within it, so the sum is exact).
    Statement past = c.prepare(
        "SELECT t.amount_cents, s.amount_cents FROM budget_detail t JOIN budget_detail s ON "
        "s.budget_id = t.budget_id AND s.year = t.year AND s.month = t.month AND s.category_id = ? "
        "WHERE t.category_id = ? AND abs(t.amount_cents + s.amount_cents) > ? LIMIT 1");
    // The source id is bound first because its question mark stands in the join condition, ahead
    // of the WHERE clause.
    past.bind_all({source_category_id, target_category_id, MAX_STORED_AMOUNT_CENTS});
    if (past.step())
      check_amount_cents(past.int64(0) + past.int64(1));
    // Where the target already has the cell, it takes the source's cents...
    c.execute(
        "UPDATE budget_detail SET amount_cents = amount_cents + ("
        "  SELECT s.amount_cents FROM budget_detail s WHERE s.category_id = ? "
        "  AND s.budget_id = budget_detail.budget_id AND s.year = budget_detail.year "
        "  AND s.month = budget_detail.month) "
        "WHERE category_id = ? AND EXISTS ("
        "  SELECT 1 FROM budget_detail s WHERE s.category_id = ? "
        "  AND s.budget_id = budget_detail.budget_id AND s.year = budget_detail.year "
        "  AND s.month = budget_detail.month)",
        {source_category_id, target_category_id, source_category_id});
    // ... and the source cell goes.
    c.execute(
        "DELETE FROM budget_detail WHERE category_id = ? AND EXISTS ("
        "  SELECT 1 FROM budget_detail t WHERE t.category_id = ? "
        "  AND t.budget_id = budget_detail.budget_id AND t.year = budget_detail.year "
        "  AND t.month = budget_detail.month)",
        {source_category_id, target_category_id});
    // Every other source cell now belongs to the target.
    c.execute("UPDATE budget_detail SET category_id = ? WHERE category_id = ?",
              {target_category_id, source_category_id});
  });
}

// ------------------------------------------------------------------- matrix

BudgetMatrix BudgetRepository::get_budget_matrix(std::int64_t budget_id) {
  BudgetMatrix matrix;
  matrix.budget = require_budget(budget_id);
  // Only cells of the budget's own year enter the matrix.
  const std::int64_t year = matrix.budget.year;
  sync_budget_detail_rows(budget_id, year);
  Connection& c = db_.require_connection();

  // Carries the output row together with its sort keys, so the folded name is computed once per
  // category instead of in every comparison.
  struct Category {
    BudgetMatrixRow row;
    bool income = false;
    std::string folded;
  };
  std::vector<Category> categories;
  {
    Statement stmt = c.prepare(
        "SELECT id, name, type, color FROM categories WHERE COALESCE(is_savings, 0) = 0 ORDER BY "
        "name, id");
    while (stmt.step()) {
      Category cat;
      cat.row.category_id = stmt.int64(0);
      cat.row.name = stmt.text(1);
      cat.row.type = stmt.text(2);
      cat.row.color = stmt.text(3);
      cat.income = cat.row.type == "income";
      cat.folded = core::casefold(cat.row.name);
      categories.push_back(std::move(cat));
    }
  }

  // Keyed by category id and 1-based month, so cells can be read in whatever order the query
  // returns them.
  std::map<std::pair<std::int64_t, std::int64_t>, Money> cells;
  {
    Statement stmt = c.prepare(
        "SELECT category_id, month, amount_cents FROM budget_detail WHERE budget_id = ? AND year = "
        "?");
    stmt.bind_all({budget_id, year});
    while (stmt.step())
      cells[{stmt.int64(0), stmt.int64(1)}] = core::cents_to_decimal(stmt.value(2));
  }

  // Income rows come first, then the rest, each group by case-folded name. Stability keeps the
  // query's order for names that fold alike, such as "Food" and "food".
  std::stable_sort(categories.begin(), categories.end(), [](const Category& a, const Category& b) {
    if (a.income != b.income)
      return a.income;
    return a.folded < b.folded;
  });

  BudgetMatrixTotals& totals = matrix.totals;
  // A type other than "income" counts as expense. A cell that is not found counts as zero, so the
  // row still has 12 months.
  for (Category& cat : categories) {
    BudgetMatrixRow& row = cat.row;
    for (int m = 0; m < 12; ++m) {
      const auto cell = cells.find({row.category_id, m + 1});
      const Money amount = cell == cells.end() ? Money() : cell->second;
      row.months[static_cast<std::size_t>(m)] = amount;
      row.annual_total += amount;
      (cat.income ? totals.income : totals.expense)[static_cast<std::size_t>(m)] += amount;
    }
    // The row is moved out only after its amounts have been added to the totals; its Category is
    // not used again.
    matrix.rows.push_back(std::move(row));
  }
  // Annual figures are built from the monthly totals, so they agree with the columns. Income of
  // 2000 and expenses of 1500 in every month give a balance of 500 a month and 24000 - 18000 =
  // 6000 for the year.
  for (std::size_t m = 0; m < 12; ++m) {
    totals.balance[m] = totals.income[m] - totals.expense[m];
    totals.income_annual += totals.income[m];
    totals.expense_annual += totals.expense[m];
  }
  totals.balance_annual = totals.income_annual - totals.expense_annual;
  return matrix;
}

}  // namespace kelvo::db

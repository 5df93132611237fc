// The plan set against the ledger: comparison, monthly tracking, the
// proposal from history and the monthly reassignment.

#include "kelvo/db/records/budget_analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

// Padded with zeros so that dates compare as text in calendar order, as the windows of the queries
// below need: (2024, 3, 1) gives "2024-03-01".
std::string date_text(std::int64_t year, unsigned month, unsigned day) {
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

// The calendar month of a stored transaction date, as SQLite's date
// functions read it (nothing for text they cannot read as a date). Stored
// dates are "YYYY-MM-DD", read here; anything else is handed to SQLite, which
// also reads times, offsets and days past a month's end.
std::optional<int> stored_date_month(Connection& c, const std::string& date) {
  // The dash test comes after the parse, which shows that the text is a date; a date the parser
  // takes in another layout is left to SQLite.
  if (const auto parsed = core::parse_calendar_date(date); parsed && date[4] == '-')
    return static_cast<int>(static_cast<unsigned>(parsed->month()));
  Statement month = c.prepare("SELECT CAST(strftime('%m', ?) AS INTEGER)");
  month.bind_all({date});
  // strftime gives NULL for text it cannot read, and the cast keeps it NULL; without this test
  // such a date would be taken for a month number.
  if (!month.step() || month.is_null(0))
    return std::nullopt;
  return static_cast<int>(month.int64(0));
}

// An amount divided by 12, to the cent, ties away from zero.
Money monthly_average(Money total) {
  // Rounds the magnitude and puts the sign back, so that negative totals mirror positive ones. 100
  // cents give 8, as the rest 4 doubled is below 12; 102 give 9, as the rest 6 doubled reaches 12;
  // -102 give -9.
  const core::int128 cents = total.cents();
  const core::int128 magnitude = cents < 0 ? -cents : cents;
  core::int128 quotient = magnitude / 12;
  if ((magnitude % 12) * 2 >= 12)
    ++quotient;
  return Money::from_cents(cents < 0 ? -quotient : quotient);
}

Json periods_json(const std::vector<BudgetComparisonCell>& cells) {
  Json out = Json::array();
  for (const BudgetComparisonCell& cell : cells)
    out.push_back(cell.to_json());
  return out;
}

// Variance is real minus budget, so a positive one means overspending for an expense but extra
// earnings for an income.
BudgetComparisonAnnual annual_with_variance(Money budget, Money real) {
  return {budget, real, real - budget};
}

}  // namespace

// ------------------------------------------------------------------ records

Json BudgetPeriod::to_json() const {
  Json j;
  j["key"] = key;
  j["label"] = label;
  j["months"] = months;
  return j;
}

Json BudgetComparisonCell::to_json() const {
  Json j;
  j["label"] = label;
  j["budget"] = money_json(budget);
  j["real"] = money_json(real);
  j["variance"] = money_json(variance);
  return j;
}

Json BudgetComparisonAnnual::to_json() const {
  Json j;
  j["budget"] = money_json(budget);
  j["real"] = money_json(real);
  j["variance"] = money_json(variance);
  return j;
}

Json BudgetComparisonRow::to_json() const {
  Json j;
  j["category_id"] = category_id;
  j["name"] = name;
  j["type"] = type;
  j["periods"] = periods_json(periods);
  j["annual_budget"] = money_json(annual_budget);
  j["annual_real"] = money_json(annual_real);
  j["annual_variance"] = money_json(annual_variance);
  // Such a row has no category name: get_budget_comparison leaves it empty, and the label key
  // stands in for it. Ordinary rows omit both keys, so a reader must treat them as optional.
  if (is_uncategorized) {
    j["label_key"] = UNCATEGORIZED_LABEL_KEY;
    j["is_uncategorized"] = true;
  }
  return j;
}

Json BudgetComparisonTotals::to_json() const {
  Json j;
  j["income"] = periods_json(income);
  j["expense"] = periods_json(expense);
  j["balance"] = periods_json(balance);
  j["income_annual"] = income_annual.to_json();
  j["expense_annual"] = expense_annual.to_json();
  j["balance_annual"] = balance_annual.to_json();
  return j;
}

Json BudgetComparison::to_json() const {
  Json periods_array = Json::array();
  for (const BudgetPeriod& p : periods)
    periods_array.push_back(p.to_json());
  Json rows_array = Json::array();
  for (const BudgetComparisonRow& r : rows)
    rows_array.push_back(r.to_json());
  Json j;
  j["budget"] = budget.to_json();
  j["granularity"] = granularity;
  j["periods"] = std::move(periods_array);
  j["rows"] = std::move(rows_array);
  j["totals"] = totals.to_json();
  j["excluded_transactions"] = excluded_transactions;
  return j;
}

Json BudgetTrackingRow::to_json() const {
  Json j;
  j["category_id"] = category_id;
  j["name"] = name;
  j["assigned"] = money_json(assigned);
  j["executed"] = money_json(executed);
  j["available"] = money_json(available);
  j["status"] = status;
  if (is_uncategorized) {
    j["label_key"] = UNCATEGORIZED_LABEL_KEY;
    j["is_uncategorized"] = true;
  }
  return j;
}

Json BudgetTrackingTotals::to_json() const {
  Json j;
  j["assigned"] = money_json(assigned);
  j["executed"] = money_json(executed);
  j["available"] = money_json(available);
  return j;
}

Json BudgetTrackingValidations::to_json() const {
  Json j;
  j["has_defined_budget"] = has_defined_budget;
  j["is_partial_budget"] = is_partial_budget;
  return j;
}

// The pointer leads into `rows`, so it holds only while this tracking lives and its rows are not
// changed. The uncategorized row is found too, by its pseudo id.
const BudgetTrackingRow* BudgetTracking::find_row(std::int64_t category_id) const {
  for (const BudgetTrackingRow& row : rows) {
    if (row.category_id == category_id)
      return &row;
  }
  return nullptr;
}

Json BudgetTracking::to_json() const {
  Json rows_array = Json::array();
  for (const BudgetTrackingRow& r : rows)
    rows_array.push_back(r.to_json());
  Json j;
  j["budget"] = budget.to_json();
  j["year"] = year;
  j["month"] = month;
  j["rows"] = std::move(rows_array);
  j["totals"] = totals.to_json();
  j["validations"] = validations.to_json();
  j["excluded_transactions"] = excluded_transactions;
  return j;
}

Json BudgetProposal::to_json() const {
  Json j;
  j["applied"] = applied;
  // Two shapes: an applied proposal gives the source year and the number of cells, a refused one
  // gives the reason instead.
  if (applied) {
    j["source_year"] = optional_json(source_year);
    j["applied_cells"] = optional_json(applied_cells);
  } else {
    j["reason"] = optional_json(reason);
  }
  return j;
}

Json BudgetReassignment::to_json() const {
  Json j;
  j["source_category_id"] = source_category_id;
  j["target_category_id"] = target_category_id;
  j["amount"] = money_json(amount);
  j["tracking"] = tracking.to_json();
  return j;
}

Money BudgetExecutionTotals::category_amount(std::int64_t category_id, int month) const {
  // Months without transactions have no entry, so a missing key reads as zero and callers can add
  // up months without testing.
  const auto it = by_category.find({category_id, month});
  return it == by_category.end() ? Money() : it->second;
}

Money BudgetExecutionTotals::uncategorized_amount(const std::string& type, int month) const {
  const auto it = uncategorized.find({type, month});
  return it == uncategorized.end() ? Money() : it->second;
}

// ------------------------------------------------------------------ periods

std::vector<BudgetPeriod> BudgetRepository::budget_periods(const std::string& granularity) {
  // In each of the four splits the months 1 to 12 appear exactly once, so the periods of a row add
  // up to its year. get_budget_comparison relies on this when it sums years apart from periods.
  if (granularity == "annual")
    return {{"annual", "Anual", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}};
  if (granularity == "semiannual")
    return {{"s1", "S1", {1, 2, 3, 4, 5, 6}}, {"s2", "S2", {7, 8, 9, 10, 11, 12}}};
  if (granularity == "monthly") {
    static constexpr std::array<const char*, 12> LABELS = {
        "Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
    std::vector<BudgetPeriod> periods;
    for (int m = 1; m <= 12; ++m) {
      // Months count from 1 and the labels from 0: month 3 gives the key "m03", the label "Mar"
      // and the months {3}.
      periods.push_back({fmt::format("m{:02}", m), LABELS[static_cast<std::size_t>(m - 1)], {m}});
    }
    return periods;
  }
  // Reached for any other text, an unknown granularity included: quarters are the fallback, not an
  // error.
  return {{"q1", "T1", {1, 2, 3}},
          {"q2", "T2", {4, 5, 6}},
          {"q3", "T3", {7, 8, 9}},
          {"q4", "T4", {10, 11, 12}}};
}

// ----------------------------------------------------------- actual amounts

BudgetExecutionTotals BudgetRepository::get_budget_execution_totals(
    std::int64_t year, const std::string& currency, const std::vector<std::int64_t>& category_ids,
    const std::vector<std::string>& types, std::optional<std::int64_t> month) {
  // Without a month the window is the whole year. Both ends belong to it: month 2 of 2024 gives
  // "2024-02-01" to "2024-02-29".
  const unsigned first_month = month ? static_cast<unsigned>(*month) : 1U;
  const unsigned last_month = month ? static_cast<unsigned>(*month) : 12U;
  const std::string from = date_text(year, first_month, 1);
  const std::string to =
      date_text(year, last_month, core::days_in_month(static_cast<int>(year), last_month));

  Connection& c = db_.require_connection();

  // The categories and accounts are read once, so that the rows are read
  // without joins: a given id counts for both types unless its category is a
  // savings one (then for incomes only), and an id that names no category
  // counts as uncategorized, as the row it names is missing.
  std::unordered_set<std::int64_t> counted(category_ids.begin(), category_ids.end());
  std::unordered_set<std::int64_t> savings;
  // Starts with the given ids and loses each one found below; what is left names no category.
  // Those ids also stay in `counted`, so their transactions pass the category test and end up as
  // uncategorized.
  std::unordered_set<std::int64_t> missing(category_ids.begin(), category_ids.end());
  {
    // The ids travel as one JSON array in a single parameter, so the statement's text does not
    // depend on how many there are.
    Statement known = c.prepare(
        "SELECT c.id, COALESCE(c.is_savings, 0) = 0 FROM categories c "
        "WHERE c.id IN (SELECT value FROM json_each(?))");
    known.bind_all({ids_json(category_ids)});
    while (known.step()) {
      missing.erase(known.int64(0));
      // The second column is 1 for an ordinary category and 0 for a savings one; a NULL flag
      // counts as ordinary.
      if (known.int64(1) == 0) {
        savings.insert(known.int64(0));
        counted.erase(known.int64(0));
      }
    }
  }
  // Only the rows in the budget's currency count (`account_currency.hpp`).
  const RowCurrency row_currency(c, db_.settings.get_default_currency());
  // The budget's code goes through the same RowCurrency as the transactions, so that the two can
  // be compared as plain text.
  const std::string budget_currency = row_currency.code(currency);
  // Most rows are told by their account alone.
  const std::unordered_map<std::int64_t, bool> account_counts =
      row_currency.accounts_in(budget_currency);

  // The rows of the date window (a month or a year), which drives the
  // search; the "+" keeps the planner off the type index, whose two values
  // span the whole ledger. The type and category tests are made here, and
  // the rows summed as they are read: SQLite groups by sorting, and sorting
  // a year of a large ledger costs more than twice reading it, while the
  // sums need one pass and a slot per category and month.
  // The currency a row keeps is read only for a row without an account (a
  // column near the end of the row costs each row the walk to it), and for
  // the rare row whose account is not known, by its id.
  Statement stmt = c.prepare(
      "SELECT t.category_id, t.date, t.account_id, t.type, t.amount_cents, CASE WHEN "
      "t.account_id IS NULL THEN t.currency END, t.id FROM transactions t "
      "WHERE " +
      core::analytics_included_scan_expr("t.") + " AND t.date >= ? AND t.date <= ?");
  stmt.bind_all({from, to});
  // Reads the row that `stmt` stands on, so it must be called before the next step. Column 5 is
  // filled only for a row without an account, which is why a row with an unknown account needs the
  // second query.
  const auto kept_currency = [&]() -> std::optional<std::string> {
    if (stmt.is_null(2))
      return stmt.optional_text(5);
    Statement kept = c.prepare("SELECT currency FROM transactions WHERE id = ?");
    kept.bind_all({stmt.value(6)});
    return kept.step() ? kept.optional_text(0) : std::nullopt;
  };

  // Per category, the sum of each month that has rows.
  using MonthSums = std::array<std::optional<Money>, 13>;
  // The month number is the index, so slot 0 stays unused and the array has 13 slots. Sums are
  // optional, to tell a month without rows from one whose rows add up to zero.
  std::unordered_map<std::int64_t, MonthSums> by_category;
  BudgetExecutionTotals totals;
  std::string type;
  std::string date;
  while (stmt.step()) {
    stmt.text_into(3, type);
    // The type is tested first, so that rows of other types cost neither a date nor a currency
    // look-up.
    if (std::find(types.begin(), types.end(), type) == types.end())
      continue;
    // Rows without a category always count; a category id counts when it is
    // one of the given ones (a savings one for incomes only).
    const Value category = stmt.value(0);
    if (!category.is_null()) {
      if (!category.is_int())
        continue;
      const std::int64_t id = category.as_int();
      // An id outside `counted` still passes when it is a savings category and the type is not
      // "expense". An expense in a savings category is dropped here and does not appear among the
      // excluded transactions.
      if (!counted.contains(id) && !(type != "expense" && savings.contains(id)))
        continue;
    }
    stmt.text_into(1, date);
    const std::optional<int> row_month = stored_date_month(c, date);
    // A row whose date gives no month is left out without being counted as excluded.
    if (!row_month)
      continue;
    const Value account_id = stmt.value(2);
    // The search ends in end() for a row without an account, and also for an account the map does
    // not know; both are then judged by the currency kept on the row.
    const auto account =
        account_id.is_int() ? account_counts.find(account_id.as_int()) : account_counts.end();
    const bool counts = account != account_counts.end()
                            ? account->second
                            : row_currency.of(std::nullopt, kept_currency()) == budget_currency;
    // This test comes last so that excluded_transactions counts just the rows that passed the
    // type, category and date tests and fail on currency alone. Moved up, it would also count rows
    // the budget has no interest in.
    if (!counts) {
      ++totals.excluded_transactions;
      continue;
    }
    const Money amount = core::cents_to_decimal(stmt.value(4));
    // Rows without a category and rows whose category no longer exists share one sum per type and
    // month.
    if (category.is_null() || missing.contains(category.as_int())) {
      totals.uncategorized[{type, *row_month}] += amount;
    } else {
      std::optional<Money>& sum =
          by_category[category.as_int()][static_cast<std::size_t>(*row_month)];
      sum = sum.value_or(Money()) + amount;
    }
  }
  // Copies just the months that have a sum; the others stay absent, which the look-ups read as
  // zero.
  for (const auto& [category_id, months] : by_category) {
    for (int m = 1; m <= 12; ++m) {
      if (const auto& sum = months[static_cast<std::size_t>(m)])
        totals.by_category[{category_id, m}] = *sum;
    }
  }
  return totals;
}

// --------------------------------------------------------------- comparison

BudgetComparison BudgetRepository::get_budget_comparison(std::int64_t budget_id,
                                                         const std::string& granularity) {
  // The planned side comes from the matrix, the real side from one reading of the ledger. Rows are
  // built with their budget first, then get their real amounts, then the uncategorized rows join,
  // and only then are variances and totals worked out, since these need both sides complete.
  BudgetMatrix matrix = get_budget_matrix(budget_id);
  BudgetComparison result;
  result.budget = matrix.budget;
  result.granularity = granularity;
  result.periods = budget_periods(granularity);

  std::vector<std::int64_t> ids;
  for (const BudgetMatrixRow& m : matrix.rows) {
    BudgetComparisonRow row;
    row.category_id = m.category_id;
    row.name = m.name;
    row.type = m.type;
    for (const BudgetPeriod& period : result.periods) {
      BudgetComparisonCell cell;
      cell.label = period.label;
      // The matrix keeps its months from index 0, whereas the execution totals are asked by month
      // number, from 1.
      for (const int month : period.months)
        cell.budget += m.months[static_cast<std::size_t>(month - 1)];
      row.periods.push_back(std::move(cell));
    }
    row.annual_budget = m.annual_total;
    ids.push_back(m.category_id);
    result.rows.push_back(std::move(row));
  }

  // Called once, after the loop has gathered the ids: the whole year is read in one pass and then
  // shared out to rows and periods from memory.
  const BudgetExecutionTotals actuals = get_budget_execution_totals(
      result.budget.year, result.budget.currency, ids, {"income", "expense"});
  result.excluded_transactions = actuals.excluded_transactions;

  for (BudgetComparisonRow& row : result.rows) {
    for (std::size_t p = 0; p < result.periods.size(); ++p) {
      for (const int month : result.periods[p].months) {
        row.periods[p].real += actuals.category_amount(row.category_id, month);
      }
    }
    // Summed from the months and not from the cells, so the year does not depend on the chosen
    // granularity.
    for (int month = 1; month <= 12; ++month)
      row.annual_real += actuals.category_amount(row.category_id, month);
  }

  for (const auto& [type, pseudo_id] :
       {std::pair<std::string, std::int64_t>{"income", UNCATEGORIZED_INCOME_CATEGORY_ID},
        std::pair<std::string, std::int64_t>{"expense", UNCATEGORIZED_EXPENSE_CATEGORY_ID}}) {
    Money year_total;
    for (int month = 1; month <= 12; ++month)
      year_total += actuals.uncategorized_amount(type, month);
    // The row is added only for a positive year total. Without it nothing of this type's
    // uncategorized amounts reaches the totals, which are summed from the rows.
    if (year_total <= Money())
      continue;
    BudgetComparisonRow row;
    row.category_id = pseudo_id;
    row.type = type;
    row.is_uncategorized = true;
    // Budgets stay at zero here, so the variance worked out below equals the real amount.
    for (const BudgetPeriod& period : result.periods) {
      BudgetComparisonCell cell;
      cell.label = period.label;
      for (const int month : period.months)
        cell.real += actuals.uncategorized_amount(type, month);
      row.periods.push_back(std::move(cell));
    }
    row.annual_real = year_total;
    result.rows.push_back(std::move(row));
  }

  BudgetComparisonTotals& totals = result.totals;
  for (const BudgetPeriod& period : result.periods) {
    // One zero cell per period is made beforehand, because the loop below adds into `side[p]` by
    // index. Both lists must therefore follow the order of result.periods.
    totals.income.push_back({period.label, {}, {}, {}});
    totals.expense.push_back({period.label, {}, {}, {}});
  }
  Money income_budget, income_real, expense_budget, expense_real;
  for (BudgetComparisonRow& row : result.rows) {
    const bool income = row.type == "income";
    // Any type other than "income" is added to the expense side.
    std::vector<BudgetComparisonCell>& side = income ? totals.income : totals.expense;
    for (std::size_t p = 0; p < row.periods.size(); ++p) {
      BudgetComparisonCell& cell = row.periods[p];
      cell.variance = cell.real - cell.budget;
      side[p].budget += cell.budget;
      side[p].real += cell.real;
    }
    row.annual_variance = row.annual_real - row.annual_budget;
    (income ? income_budget : expense_budget) += row.annual_budget;
    (income ? income_real : expense_real) += row.annual_real;
  }
  for (std::size_t p = 0; p < result.periods.size(); ++p) {
    BudgetComparisonCell& in = totals.income[p];
    BudgetComparisonCell& out = totals.expense[p];
    in.variance = in.real - in.budget;
    out.variance = out.real - out.budget;
    // The balance is income less expense on each side, and its variance compares the two. Planned
    // 100 in and 80 out give 20, real 90 in and 85 out give 5, so the variance is -15.
    const Money balance_budget = in.budget - out.budget;
    const Money balance_real = in.real - out.real;
    totals.balance.push_back(
        {result.periods[p].label, balance_budget, balance_real, balance_real - balance_budget});
  }
  totals.income_annual = annual_with_variance(income_budget, income_real);
  totals.expense_annual = annual_with_variance(expense_budget, expense_real);
  totals.balance_annual =
      annual_with_variance(income_budget - expense_budget, income_real - expense_real);
  return result;
}

// ----------------------------------------------------------------- tracking

BudgetTracking BudgetRepository::get_monthly_budget_tracking(std::int64_t budget_id,
                                                             std::int64_t year,
                                                             std::int64_t month) {
  const BudgetRecord budget = require_budget(budget_id);
  // Must pass before month_index is derived: month 1 becomes index 0 and month 12 index 11, and
  // another value would read outside the matrix row.
  check_month(month);
  if (year != budget.year) {
    throw ValueError(
        fmt::format("Monthly budget tracking is only available for budget year {}.", budget.year));
  }
  const BudgetMatrix matrix = get_budget_matrix(budget_id);
  const auto month_index = static_cast<std::size_t>(month - 1);

  // Points into matrix.rows, so the matrix must outlive this list and stay unchanged, which its
  // const ensures.
  std::vector<const BudgetMatrixRow*> expense_rows;
  std::vector<std::int64_t> ids;
  for (const BudgetMatrixRow& row : matrix.rows) {
    if (row.type != "expense")
      continue;
    expense_rows.push_back(&row);
    ids.push_back(row.category_id);
  }
  const BudgetExecutionTotals actuals =
      get_budget_execution_totals(budget.year, budget.currency, ids, {"expense"}, month);

  BudgetTracking tracking;
  tracking.budget = matrix.budget;
  tracking.year = year;
  tracking.month = month;
  tracking.excluded_transactions = actuals.excluded_transactions;
  const int month_number = static_cast<int>(month);
  for (const BudgetMatrixRow* m : expense_rows) {
    BudgetTrackingRow row;
    row.category_id = m->category_id;
    row.name = m->name;
    row.assigned = m->months[month_index];
    row.executed = actuals.category_amount(m->category_id, month_number);
    // A category with neither plan nor spending in the month gets no row. reassign_monthly_budget
    // finds its categories in these rows, so such a category can neither give nor receive an
    // amount there.
    if (row.assigned <= Money() && row.executed <= Money())
      continue;
    row.available = row.assigned - row.executed;
    // With 100 assigned, 120 executed is "over", 100 is "matched", and 40 is "available" with 60
    // left.
    row.status = row.executed > row.assigned ? "over"
                 : row.available.is_zero()   ? "matched"
                                             : "available";
    tracking.rows.push_back(std::move(row));
  }
  const Money uncategorized = actuals.uncategorized_amount("expense", month_number);
  // Uncategorized spending has no plan, so its row is "over" with the whole amount as a negative
  // available. It is left out when there is none.
  if (uncategorized > Money()) {
    BudgetTrackingRow row;
    row.category_id = UNCATEGORIZED_EXPENSE_CATEGORY_ID;
    row.executed = uncategorized;
    row.available = -uncategorized;
    row.status = "over";
    row.is_uncategorized = true;
    tracking.rows.push_back(std::move(row));
  }

  std::vector<std::pair<BudgetTrackingRow, std::string>> keyed;
  for (BudgetTrackingRow& row : tracking.rows) {
    // Folded once per row and kept beside it, so that the sort does not fold names at each
    // comparison. The name is read before the row is moved.
    std::string folded = core::casefold(row.name);
    keyed.emplace_back(std::move(row), std::move(folded));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Keeps the uncategorized row last; by its empty name it would come first.
    if (a.first.is_uncategorized != b.first.is_uncategorized)
      return !a.first.is_uncategorized;
    return a.second < b.second;
  });
  tracking.rows.clear();
  std::size_t assigned_rows = 0;
  for (auto& [row, folded] : keyed) {
    tracking.totals.assigned += row.assigned;
    tracking.totals.executed += row.executed;
    if (row.assigned > Money())
      ++assigned_rows;
    tracking.rows.push_back(std::move(row));
  }
  tracking.totals.available = tracking.totals.assigned - tracking.totals.executed;
  tracking.validations.has_defined_budget = assigned_rows > 0;
  // Partial means that some rows have an amount assigned and others do not: 2 of 3 sets both
  // flags, 3 of 3 just the first, 0 of 3 neither. The uncategorized row counts as one without, so
  // uncategorized spending alone makes a full plan partial.
  tracking.validations.is_partial_budget =
      assigned_rows > 0 && assigned_rows < tracking.rows.size();
  return tracking;
}

// ----------------------------------------------------------------- proposal

std::optional<std::int64_t> BudgetRepository::find_budget_source_year(std::int64_t budget_year) {
  // The lowest budget year is refused at once, without a look at the ledger.
  if (budget_year <= MIN_BUDGET_YEAR)
    return std::nullopt;
  Connection& c = db_.require_connection();
  const core::SavingsLookup savings = db_.categories.get_savings_lookup();

  // The distinct (type, category, month) combinations of the window; the
  // savings rule reads nothing else, so the ledger is never walked row by row.
  Statement stmt = c.prepare(
      "SELECT DISTINCT t.type, t.category_id, t.category, substr(t.date, 1, 7) "
      "FROM transactions t WHERE " +
      core::analytics_included_expr("t.") + " AND t.date >= ? AND t.date <= ?");
  // The window ends with the year before the budget's, so the budget year itself cannot be its own
  // source.
  stmt.bind_all({std::string("1900-01-01"), date_text(budget_year - 1, 12, 31)});

  std::map<std::int64_t, std::set<std::string>> active_months;
  while (stmt.step()) {
    // Savings expenses do not make a month active: a month that holds nothing else does not count
    // towards the three.
    if (core::is_savings_expense(stmt.text(0), stmt.optional_int64(1), stmt.optional_text(2),
                                 savings))
      continue;
    const std::string prefix = stmt.text(3);
    // A date too short for a year and month, or whose first four characters are not a number, is
    // passed over.
    if (prefix.size() < 7)
      continue;
    const auto year = core::parse_int(std::string_view(prefix).substr(0, 4));
    if (!year)
      continue;
    // The set keeps a month once, although the query returns it for each type and category met in
    // it.
    active_months[*year].insert(prefix);
  }
  // Goes from the latest year back and takes the first with three different months. For a 2023
  // budget, two months in 2022 and twelve in 2021 give 2021.
  for (auto it = active_months.rbegin(); it != active_months.rend(); ++it) {
    if (it->second.size() >= 3)
      return it->first;
  }
  return std::nullopt;
}

BudgetProposal BudgetRepository::propose_budget(std::int64_t budget_id) {
  return db_.atomic([&]() -> BudgetProposal {
    const BudgetRecord budget = require_budget(budget_id);
    // Shared by both refusals, no fitting source year and too little usable history, so a caller
    // cannot tell them apart. Nothing has been written when it is returned.
    const BudgetProposal refusal{false, BUDGET_PROPOSAL_REFUSAL_REASON, std::nullopt, std::nullopt};
    const auto source_year = find_budget_source_year(budget.year);
    if (!source_year)
      return refusal;

    Connection& c = db_.require_connection();
    const core::SavingsLookup savings = db_.categories.get_savings_lookup();

    // The non-savings categories, and the look-up from (type, folded name) to
    // the lowest id.
    std::vector<std::int64_t> category_ids;
    std::map<std::pair<std::string, std::string>, std::int64_t> by_name;
    {
      Statement stmt = c.prepare(
          "SELECT id, name, type FROM categories WHERE COALESCE(is_savings, 0) = 0 ORDER BY id");
      while (stmt.step()) {
        category_ids.push_back(stmt.int64(0));
        // try_emplace keeps the first entry, and the rows come by rising id, so of two categories
        // of one type whose names fold alike the lower id gets the history.
        by_name.try_emplace({stmt.text(2), core::fold_name(stmt.text(1))}, stmt.int64(0));
      }
    }

    // The source year's amounts, summed by the store per type, category,
    // account currency and month: every rule below reads only these.
    const RowCurrency row_currency(c, db_.settings.get_default_currency());
    std::vector<Value> params;
    // Adds its own parameters to `params`. Its text stands in the SELECT list, ahead of the date
    // placeholders, so the dates may be appended only after this call.
    const std::string currency_of = row_currency.sql("t.", params);
    Statement stmt =
        c.prepare("SELECT t.type, t.category_id, t.category, " + currency_of +
                  ", substr(t.date, 1, 7), SUM(t.amount_cents) FROM transactions t WHERE " +
                  core::analytics_included_expr("t.") +
                  " AND t.date >= ? AND t.date <= ? "
                  "GROUP BY 1, 2, 3, 4, 5");
    params.emplace_back(date_text(*source_year, 1, 1));
    params.emplace_back(date_text(*source_year, 12, 31));
    stmt.bind_all(params);

    const std::string budget_currency = row_currency.code(budget.currency);
    bool any_transaction = false;
    std::map<std::int64_t, Money> annual_totals;
    std::set<std::string> used_months;
    while (stmt.step()) {
      const std::string stored_type = stmt.text(0);
      const std::optional<std::string> category = stmt.optional_text(2);
      if (core::is_savings_expense(stored_type, stmt.optional_int64(1), category, savings))
        continue;
      any_transaction = true;
      const std::string type(core::strip(stored_type));
      if (type != "income" && type != "expense")
        continue;
      if (!category || core::strip(*category).empty())
        continue;
      if (stmt.text(3) != budget_currency)
        continue;
      // Matched by type and by the category text kept on the transaction, not by its id. Text that
      // fits no present category of that type, savings ones left out, adds nothing.
      const auto match = by_name.find({type, core::fold_name(*category)});
      if (match == by_name.end())
        continue;
      annual_totals[match->second] += core::cents_to_decimal(stmt.value(5));
      used_months.insert(stmt.text(4));
    }
    // The source year was chosen by months of any currency and category. Months are counted again
    // here from the rows that really fed the totals, since a year can have three active months and
    // still too few in the budget's currency.
    if (!any_transaction || used_months.size() < 3)
      return refusal;

    std::int64_t applied_cells = 0;
    db_.atomic([&] {
      for (const std::int64_t id : category_ids) {
        const auto total = annual_totals.find(id);
        // Divided by 12 however many months had transactions: 600.00 spent within three months
        // gives 50.00 a month. A category without history is given zero, and that zero is written
        // too.
        const Money average =
            monthly_average(total == annual_totals.end() ? Money() : total->second);
        for (int month = 1; month <= 12; ++month) {
          upsert_budget_amount(budget.id, id, budget.year, month, average);
          // Counts the cells written, twelve per category whether or not the amount is zero: 5
          // categories give 60.
          ++applied_cells;
        }
      }
    });
    return BudgetProposal{true, std::nullopt, *source_year, applied_cells};
  });
}

// ------------------------------------------------------------- reassignment

BudgetReassignment BudgetRepository::reassign_monthly_budget(std::int64_t budget_id,
                                                             std::int64_t year, std::int64_t month,
                                                             std::int64_t source_category_id,
                                                             std::int64_t target_category_id,
                                                             const core::MoneyLike& amount) {
  return db_.atomic([&]() -> BudgetReassignment {
    if (source_category_id == target_category_id) {
      throw ValueError("Source and target categories must be different.");
    }
    const Money value = core::money_to_decimal(amount);
    if (value <= Money())
      throw ValueError("Reassignment amount must be greater than zero.");

    // This call also refuses an unknown budget, a bad month and a year other than the budget's,
    // and it supplies the assigned and available amounts that the checks and writes below use.
    const BudgetTracking tracking = get_monthly_budget_tracking(budget_id, year, month);
    const BudgetTrackingRow* source = tracking.find_row(source_category_id);
    if (!source)
      throw ValueError("Source category is not eligible for reassignment.");
    const BudgetTrackingRow* target = tracking.find_row(target_category_id);
    if (!target)
      throw ValueError("Target category is not available in the monthly report.");
    // Tested before the amount, so that a spent-up or overspent source gets its own message
    // instead of the one about exceeding what is available.
    if (source->available <= Money())
      throw ValueError("Source category has no available amount.");
    // The full available amount may be moved: a source with 100 assigned and 40 executed can give
    // up to 60, and giving 60 leaves it "matched".
    if (value > source->available)
      throw ValueError("Reassignment amount cannot exceed source available amount.");

    const BudgetRecord budget = require_budget(budget_id);
    db_.atomic([&] {
      // Both new amounts come from the tracking read before the writes, so the first write does
      // not affect the second. The sum of the two stays the same: 100 and 50 with 30 moved become
      // 70 and 80.
      upsert_budget_amount(budget.id, source_category_id, budget.year, month,
                           source->assigned - value);
      upsert_budget_amount(budget.id, target_category_id, budget.year, month,
                           target->assigned + value);
    });
    // Tracked anew inside the same atomic block, so the result shows the moved amounts; the
    // earlier tracking still holds the old ones.
    return BudgetReassignment{source_category_id, target_category_id, value,
                              get_monthly_budget_tracking(budget_id, year, month)};
  });
}

}  // namespace kelvo::db

/*
 * Gathers from the database what a monthly report needs and hands it to the payload builders. The
 * master report reads whole transactions for several overlapping month windows, while the
 * per-currency variant has SQL sum the rows into groups and builds one set of amount sections for
 * each currency. Both share the month check and the budget snapshot, and both fill a ReportInputs
 * before building. Budget alerts stand apart: they compare the active budget with actual spending
 * for the current calendar month.
 */
#include "kelvo/reports/master_backend.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/currency_totals.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/reports/payload.hpp"
#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

namespace {

// Both report functions call this first, so an invalid month throws before the view counter is
// raised or a row is read.
void check_report_month(int year, int month) {
  if (year < 1900 || year > 9999)
    throw ValueError("year out of range");
  if (month < 1 || month > 12)
    throw ValueError("month out of range");
}

// Shared by read_month and the master report's own filtering of the raw rows, so both draw the
// same line between included and excluded transactions.
bool counts_in_analytics(const db::TransactionRecord& row) {
  return !core::is_analytics_excluded_transaction(db::transaction_facts(row));
}

// The limit applies to the listed rows before the analytics filter, so excluded rows use up places
// in it too.
TransactionList read_month(db::DatabaseBackend& db, int year, int month, bool analytics_only) {
  const auto [first, last] = month_bounds(year, month);
  db::TransactionQuery q;
  q.limit = MONTH_TRANSACTION_LIMIT;
  q.since_date = core::format_iso_date(first);
  q.until_date = core::format_iso_date(last);
  std::vector<db::TransactionListRecord> listed = db.transactions.get_transactions(q);
  std::vector<ReportTransaction> out;
  out.reserve(listed.size());
  for (db::TransactionListRecord& row : listed) {
    if (analytics_only && !counts_in_analytics(row))
      continue;
    // Keeps just the base record of the listed row; the fields that the list record adds are
    // dropped. The row is moved from, so `listed` must not be read afterwards.
    out.push_back(std::move(static_cast<db::TransactionRecord&>(row)));
  }
  return TransactionList(std::move(out));
}

}  // namespace

Json BudgetAlert::to_json() const {
  Json j;
  j["name"] = name;
  j["budget_amount"] = budget_amount;
  j["spent_amount"] = spent_amount;
  // A ratio, not a percentage: 150 spent of 200 is written as 0.75, and overspending gives more
  // than 1.
  j["progress"] = progress;
  j["status"] = status;
  return j;
}

TransactionList transactions_for_month(db::DatabaseBackend& db, int year, int month) {
  return read_month(db, year, month, true);
}

// Has three outcomes: nothing at all without a default budget for the year, rows alone when the
// counted amounts add up to zero or less, and otherwise budget, grouped amounts and rows. Callers
// must therefore not take the presence of rows as proof of a usable budget.
BudgetPeriodSnapshot budget_period_snapshot(db::DatabaseBackend& db, int year, int month) {
  std::optional<db::BudgetRecord> budget = db.budgets.get_default_budget_for_year(year);
  if (!budget)
    return {};
  // The inner join leaves out details whose category does not exist. Ordering by detail id fixes
  // the order of the rows and, through it, which of two equal names is stored last below.
  db::Statement stmt = db.require_connection().prepare(
      "SELECT c.id, c.type, c.name, c.is_savings, d.amount_cents FROM budget_detail d "
      "JOIN categories c ON c.id = d.category_id "
      "WHERE d.budget_id = ? AND d.year = ? AND d.month = ? ORDER BY d.id");
  stmt.bind_all({budget->id, year, month});
  std::vector<BudgetSnapshotRow> rows;
  while (stmt.step()) {
    rows.push_back({stmt.optional_int64(0), stmt.text(1), stmt.text(2),
                    stmt.is_null(3) ? 0 : static_cast<int>(stmt.int64(3)),
                    core::Money::from_cents(stmt.is_null(4) ? 0 : stmt.int64(4))});
  }
  BudgetAmountsByType grouped;
  // Creates both keys up front, so they exist in this order even when the month has no cells of
  // one type.
  grouped["income"];
  grouped["expense"];
  double total = 0.0;
  for (const BudgetSnapshotRow& row : rows) {
    if (row.type != "income" && row.type != "expense")
      continue;
    // Budgeted savings are not operational expense, so they stay out of the grouped amounts but
    // remain in `rows`.
    if (row.type == "expense" && row.is_savings == 1)
      continue;
    // Assigns instead of adding: if two cells share type and name, the one with the higher detail
    // id stands.
    grouped[row.type][row.name] = row.amount.to_double();
  }
  for (const auto& [type, amounts] : grouped) {
    for (const auto& [name, amount] : amounts)
      total += amount;
  }
  // Income and expense are added together only to see whether anything is budgeted. A month with a
  // single savings cell of 100 totals 0 here, so it returns its rows without a budget.
  if (total <= 0)
    return {std::nullopt, std::nullopt, std::move(rows)};
  return {std::move(budget), std::move(grouped), std::move(rows)};
}

Json get_kelvo_master_report(db::DatabaseBackend& db, int year, int month,
                             double relevance_threshold,
                             const std::optional<core::NumberFormatConfig>& number_format) {
  check_report_month(year, month);
  db.feedback.increment_achievement_counter("kelvo_report_views");

  ReportInputs in;
  in.year = year;
  in.month = month;
  // The windows below overlap (the report month alone is in four of them):
  // each month is read once.
  std::map<std::pair<int, int>, TransactionList> read_months;
  // The reference stays valid while later months are added, because std::map does not move its
  // elements. An empty month is remembered as well and is not queried again.
  const auto month_rows = [&](int y, int m) -> const TransactionList& {
    auto [it, added] = read_months.try_emplace({y, m});
    if (added)
      it->second = transactions_for_month(db, y, m);
    return it->second;
  };
  // Offsets cross year ends: for March 2024, -3 is December 2023. The result holds its own copy of
  // the list, so moving from it leaves the cached month intact.
  const auto shifted = [&](int delta) {
    const auto [y, m] = core::shift_month(year, month, delta);
    return MonthTransactions{y, m, month_rows(y, m)};
  };
  // The report month's analytics rows are its listed rows without the
  // excluded ones.
  in.month_transactions_raw = read_month(db, year, month, false);
  std::vector<ReportTransaction> analytics_rows;
  analytics_rows.reserve(in.month_transactions_raw.size());
  std::copy_if(in.month_transactions_raw.begin(), in.month_transactions_raw.end(),
               std::back_inserter(analytics_rows), counts_in_analytics);
  // Must come before the first use of month_rows for this month, or the month would be queried a
  // second time.
  read_months[{year, month}] = TransactionList(std::move(analytics_rows));
  in.month_transactions = read_months[{year, month}];
  in.previous_transactions = shifted(-1).transactions;
  // Empty months are skipped here but kept in the six-month windows below, which is why the two
  // averages divide differently.
  for (int delta = -3; delta <= -1; ++delta) {
    MonthTransactions m = shifted(delta);
    if (!m.transactions.empty())
      in.trailing_3.push_back(std::move(m.transactions));
  }
  // For March 2024 this covers September 2023 to February 2024, the next loop October to March and
  // the last one January to March: seven distinct months in all.
  for (int delta = -6; delta <= -1; ++delta)
    in.comparison_trailing_6.push_back(shifted(delta));
  for (int delta = -5; delta <= 0; ++delta)
    in.historical_6.push_back(shifted(delta));
  for (int m = 1; m <= month; ++m)
    in.ytd_months.push_back({year, m, month_rows(year, m)});

  // Tags are fetched in one call for the analytics rows; excluded rows in the raw list get no
  // tags.
  std::vector<std::int64_t> ids;
  ids.reserve(in.month_transactions.size());
  for (const ReportTransaction& tx : in.month_transactions)
    ids.push_back(tx.id);
  in.tags_by_tx = db.tags.get_transactions_tags_bulk(ids);

  BudgetPeriodSnapshot snapshot = budget_period_snapshot(db, year, month);
  in.budget = std::move(snapshot.budget);
  in.budget_monthly_by_type = std::move(snapshot.amounts_by_type);
  in.budget_category_rows = std::move(snapshot.rows);

  in.accounts = db.accounts.get_accounts();
  for (const db::AccountRecord& a : in.accounts)
    in.account_balance_total += a.balance.to_double();
  in.categories = db.categories.get_categories();
  in.savings_goals = db.savings_goals.get_savings_goals();
  in.category_relations = db.categories.list_category_relations();

  in.language =
      normalize_report_language(core::Value(db.settings.get_setting("language").value_or("en")));
  in.number_format = number_format;
  in.relevance_threshold = relevance_threshold;
  return build_report_payload(in);
}

namespace {

// One month's analytics rows summed per currency and per what the amount
// sections tell apart: each group becomes one row of the summed amount.
// With `tagged`, expense rows are told apart by their tags too, and each
// group's row carries them in `tags`.
class CurrencyGroups {
 public:
  // Prepares the untagged statement first and the tagged one second; month() picks by that
  // position. The currency expression's parameters are kept because each later binding needs them
  // again.
  explicit CurrencyGroups(db::DatabaseBackend& db, const db::RowCurrency& rows) {
    currency_of_ = rows.sql("t.", currency_params_);
    for (const bool tagged : {false, true}) {
      // The tag ids are sorted before being joined, so two expenses with the same tags yield the
      // same key and fall into one group. Income and untagged expenses have a null key. With tags
      // told apart, 10.00 and 5.00 under the same tags and 2.50 without become 15.00 and 2.50;
      // otherwise they become one row of 17.50, if all else is equal.
      const std::string tag_key =
          tagged ? "CASE WHEN t.type = 'expense' THEN (SELECT group_concat(id) FROM (SELECT g.id "
                   "FROM transaction_tags l JOIN tags g ON g.id = l.tag_id WHERE "
                   "l.transaction_id = t.id ORDER BY g.name, g.id)) END"
                 : "NULL";
      // Grouping by column position covers the currency, type, category id, category, subcategory
      // and tag key, so a change to the selected columns must be matched there and in the indexes
      // that month() reads.
      statements_.push_back(db.require_connection().prepare(
          "SELECT " + currency_of_ + ", t.type, t.category_id, t.category, t.subcategory, " +
          tag_key +
          ", SUM(t.amount_cents) FROM transactions t WHERE t.type IN ('income', 'expense') AND " +
          core::analytics_included_scan_expr("t.") +
          " AND t.date >= ? AND t.date <= ? GROUP BY 1, 2, 3, 4, 5, 6"));
    }
    // Loads the tags once, so month() can turn ids into summaries without a query for each group.
    db::Statement names =
        db.require_connection().prepare("SELECT id, name, icon, color, created_at FROM tags");
    while (names.step()) {
      tags_.emplace(names.int64(0), db::TagSummary{names.int64(0), names.text(1), names.text(2),
                                                   names.text(3), names.text(4)});
    }
  }

  // Currency code to the month's rows.
  std::map<std::string, TransactionList> month(int year, int month, bool tagged,
                                               db::TagsByOwner& tags) {
    const auto [first, last] = month_bounds(year, month);
    db::Statement& stmt = statements_[tagged ? 1 : 0];
    // The statement is reused for each month and has to be reset before new values are bound.
    stmt.reset();
    // Order matters: the currency expression comes first in the SQL, so its parameters precede the
    // two dates.
    std::vector<core::Value> params = currency_params_;
    params.emplace_back(core::format_iso_date(first));
    params.emplace_back(core::format_iso_date(last));
    stmt.bind_all(params);
    std::map<std::string, TransactionList> out;
    while (stmt.step()) {
      ReportTransaction row;
      // A running number, not a database id, since a group stands for many transactions. It keeps
      // counting across months, so the keys put into `tags` do not collide.
      row.id = ++last_id_;
      row.type = stmt.text(1);
      if (const core::Value id = stmt.value(2); id.is_int())
        row.category_id = id.as_int();
      row.category = stmt.optional_text(3);
      row.subcategory = stmt.optional_text(4);
      row.amount = core::cents_to_decimal(stmt.value(6));
      // A group can span many days, so its row carries the first day of the month.
      row.date = core::format_iso_date(first);
      // Without tags no entry is made in `tags`, so a lookup by row id finds nothing.
      if (!stmt.is_null(5)) {
        std::vector<db::TagSummary>& own = tags[row.id];
        const std::string ids = stmt.text(5);
        // The ids of the row's tags, in the order the report lists them.
        for (const char* at = ids.data(); at < ids.data() + ids.size(); ++at) {
          std::int64_t id = 0;
          const auto [end, error] = std::from_chars(at, ids.data() + ids.size(), id);
          if (error == std::errc()) {
            if (const auto tag = tags_.find(id); tag != tags_.end())
              own.push_back(tag->second);
          }
          // Moves to the comma, and the loop's increment steps past it. For "4,9" the first pass
          // reads 4 and stops at the comma, the second reads 9 and reaches the end.
          at = std::find(end, ids.data() + ids.size(), ',');
        }
      }
      out[stmt.text(0)].push_back(std::move(row));
    }
    return out;
  }

 private:
  // The currency of a row (`account_currency.hpp`) and its parameters.
  std::string currency_of_;
  std::vector<core::Value> currency_params_;
  std::vector<db::Statement> statements_;
  std::unordered_map<std::int64_t, db::TagSummary> tags_;
  std::int64_t last_id_ = 0;
};

}  // namespace

// Gives one entry per currency, in code order, or an empty array if a single currency is in use.
// The work runs inside one read transaction, so months, tags and budget come from the same state
// of the database.
Json get_kelvo_master_report_by_currency(
    db::DatabaseBackend& db, int year, int month,
    const std::optional<core::NumberFormatConfig>& number_format) {
  check_report_month(year, month);
  db::Connection& c = db.require_connection();
  const std::string fallback = core::currency_code(db.settings.get_default_currency());
  return db::in_read_transaction(c, [&]() -> Json {
    Json out = Json::array();
    // A book kept in the default currency alone has nothing to tell apart.
    const db::RowCurrency row_currency(c, fallback);
    if (row_currency.single_currency(c))
      return out;
    CurrencyGroups groups(db, row_currency);
    // The months of the year to date and of the trend, each read once.
    std::set<std::pair<int, int>> months;
    for (int m = 1; m <= month; ++m)
      months.insert({year, m});
    // The trend's six months and the comparisons' six before the month.
    for (int delta = -6; delta <= 0; ++delta)
      months.insert(core::shift_month(year, month, delta));
    std::map<std::pair<int, int>, std::map<std::string, TransactionList>> rows;
    std::map<std::string, db::TagsByOwner> tags;
    std::set<std::string> codes;
    for (const auto& [y, m] : months) {
      db::TagsByOwner month_tags;
      const bool report_month = y == year && m == month;
      // Tags are told apart in the report month alone; the other months need just their sums,
      // which keeps their groups fewer.
      auto& by_code = rows[{y, m}] = groups.month(y, m, report_month, month_tags);
      for (const auto& [code, list] : by_code) {
        // A currency seen in any of these months gets an entry, even if the report month itself
        // has no rows in it.
        codes.insert(code);
        if (report_month) {
          for (const ReportTransaction& row : list) {
            if (auto found = month_tags.find(row.id); found != month_tags.end())
              tags[code].emplace(row.id, std::move(found->second));
          }
        }
      }
    }

    // Reused for each currency: what is set here is common to them all, while the loop below must
    // replace or clear each field that differs.
    ReportInputs in;
    in.year = year;
    in.month = month;
    in.categories = db.categories.get_categories();
    in.category_relations = db.categories.list_category_relations();
    in.language =
        normalize_report_language(core::Value(db.settings.get_setting("language").value_or("en")));
    in.number_format = number_format;
    // The budget is of one currency: only that currency's figures are set
    // against it.
    BudgetPeriodSnapshot budget = budget_period_snapshot(db, year, month);
    // Resolved through the same object as the rows' currencies, so that the two codes can be
    // compared directly.
    const std::string budget_code =
        budget.budget ? row_currency.code(budget.budget->currency) : std::string();
    // A currency without rows in a month gives an empty list, which trailing_3 drops and the other
    // windows keep.
    const auto of = [&](int y, int m, const std::string& code) {
      const auto& by_code = rows[{y, m}];
      const auto found = by_code.find(code);
      return found == by_code.end() ? TransactionList() : found->second;
    };
    for (const std::string& code : codes) {
      in.month_transactions = of(year, month, code);
      // The grouped query has already left out excluded rows, so the raw list equals the filtered
      // one here.
      in.month_transactions_raw = in.month_transactions;
      in.previous_transactions = of(core::shift_month(year, month, -1).first,
                                    core::shift_month(year, month, -1).second, code);
      // Without clearing, the months of the previous currency would stay in the window and enter
      // this one's averages.
      in.trailing_3.clear();
      for (int delta = -3; delta <= -1; ++delta) {
        const auto [y, m] = core::shift_month(year, month, delta);
        if (TransactionList list = of(y, m, code); !list.empty())
          in.trailing_3.push_back(std::move(list));
      }
      in.comparison_trailing_6.clear();
      for (int delta = -6; delta <= -1; ++delta) {
        const auto [y, m] = core::shift_month(year, month, delta);
        in.comparison_trailing_6.push_back({y, m, of(y, m, code)});
      }
      const bool budgeted = code == budget_code;
      in.budget = budgeted ? budget.budget : std::nullopt;
      in.budget_monthly_by_type = budgeted ? budget.amounts_by_type : std::nullopt;
      in.budget_category_rows = budgeted ? budget.rows : std::nullopt;
      // Moving is fine because each code is visited once.
      in.tags_by_tx = std::move(tags[code]);
      in.ytd_months.clear();
      for (int m = 1; m <= month; ++m)
        in.ytd_months.push_back({year, m, of(year, m, code)});
      in.historical_6.clear();
      for (int delta = -5; delta <= 0; ++delta) {
        const auto [y, m] = core::shift_month(year, month, delta);
        in.historical_6.push_back({y, m, of(y, m, code)});
      }
      Json sections = build_amount_sections(in);
      Json entry;
      entry["currency"] = code;
      for (auto& [key, value] : sections.items())
        entry[key] = std::move(value);
      out.push_back(std::move(entry));
    }
    return out;
  });
}

// Covers expense rows only, savings categories included if the comparison lists them as expenses,
// and answers with an empty list when no budget is active.
std::vector<BudgetAlert> get_budget_alerts(db::DatabaseBackend& db) {
  const std::optional<db::BudgetRecord> budget = db.budgets.get_active_budget();
  if (!budget)
    return {};
  const db::BudgetComparison comparison = db.budgets.get_budget_comparison(budget->id, "monthly");
  const auto today = core::local_date(core::clock_now());
  // Periods count from zero, so March reads index 2. A row with too few periods is skipped below.
  const std::size_t index = static_cast<unsigned>(today.month()) - 1;
  std::vector<BudgetAlert> alerts;
  for (const db::BudgetComparisonRow& row : comparison.rows) {
    if (row.type != "expense" || index >= row.periods.size())
      continue;
    const db::BudgetComparisonCell& cell = row.periods[index];
    BudgetAlert a;
    a.name = row.name;
    a.budget_amount = cell.budget.to_double();
    a.spent_amount = cell.real.to_double();
    // Without a budgeted amount the ratio stays 0, which avoids a division by zero and leaves the
    // status "ok" whatever was spent.
    a.progress = a.budget_amount > 0 ? a.spent_amount / a.budget_amount : 0.0;
    // Checked before the warning, since a ratio of 1 meets both conditions. With a budget of 200,
    // spending 149 is "ok", 150 is "warning" and exactly 200 is already "exceeded".
    if (a.budget_amount > 0 && a.spent_amount >= a.budget_amount)
      a.status = "exceeded";
    else if (a.budget_amount > 0 && a.progress >= 0.75)
      a.status = "warning";
    else
      a.status = "ok";
    alerts.push_back(std::move(a));
  }
  return alerts;
}

}  // namespace kelvo::reports

#include "kelvo/reports/master_backend.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/reports/payload.hpp"
#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

namespace {

bool counts_in_analytics(const db::TransactionRecord& row) {
  return !core::is_analytics_excluded_transaction(db::transaction_facts(row));
}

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
  j["progress"] = progress;
  j["status"] = status;
  return j;
}

TransactionList transactions_for_month(db::DatabaseBackend& db, int year, int month) {
  return read_month(db, year, month, true);
}

BudgetPeriodSnapshot budget_period_snapshot(db::DatabaseBackend& db, int year, int month) {
  std::optional<db::BudgetRecord> budget = db.budgets.get_default_budget_for_year(year);
  if (!budget)
    return {};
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
  grouped["income"];
  grouped["expense"];
  double total = 0.0;
  for (const BudgetSnapshotRow& row : rows) {
    if (row.type != "income" && row.type != "expense")
      continue;
    if (row.type == "expense" && row.is_savings == 1)
      continue;
    grouped[row.type][row.name] = row.amount.to_double();
  }
  for (const auto& [type, amounts] : grouped) {
    for (const auto& [name, amount] : amounts)
      total += amount;
  }
  if (total <= 0)
    return {std::nullopt, std::nullopt, std::move(rows)};
  return {std::move(budget), std::move(grouped), std::move(rows)};
}

Json get_kelvo_master_report(db::DatabaseBackend& db, int year, int month,
                             double relevance_threshold,
                             const std::optional<core::NumberFormatConfig>& number_format) {
  if (year < 1900 || year > 9999)
    throw ValueError("year out of range");
  if (month < 1 || month > 12)
    throw ValueError("month out of range");
  db.feedback.increment_achievement_counter("kelvo_report_views");

  ReportInputs in;
  in.year = year;
  in.month = month;
  // The windows below overlap (the report month alone is in four of them):
  // each month is read once.
  std::map<std::pair<int, int>, TransactionList> read_months;
  const auto month_rows = [&](int y, int m) -> const TransactionList& {
    auto [it, added] = read_months.try_emplace({y, m});
    if (added)
      it->second = transactions_for_month(db, y, m);
    return it->second;
  };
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
  read_months[{year, month}] = TransactionList(std::move(analytics_rows));
  in.month_transactions = read_months[{year, month}];
  in.previous_transactions = shifted(-1).transactions;
  for (int delta = -3; delta <= -1; ++delta) {
    MonthTransactions m = shifted(delta);
    if (!m.transactions.empty())
      in.trailing_3.push_back(std::move(m.transactions));
  }
  for (int delta = -6; delta <= -1; ++delta)
    in.comparison_trailing_6.push_back(shifted(delta));
  for (int delta = -5; delta <= 0; ++delta)
    in.historical_6.push_back(shifted(delta));
  for (int m = 1; m <= month; ++m)
    in.ytd_months.push_back({year, m, month_rows(year, m)});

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

std::vector<BudgetAlert> get_budget_alerts(db::DatabaseBackend& db) {
  const std::optional<db::BudgetRecord> budget = db.budgets.get_active_budget();
  if (!budget)
    return {};
  const db::BudgetComparison comparison = db.budgets.get_budget_comparison(budget->id, "monthly");
  const auto today = core::local_date(core::clock_now());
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
    a.progress = a.budget_amount > 0 ? a.spent_amount / a.budget_amount : 0.0;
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

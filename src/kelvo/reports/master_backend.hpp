#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kelvo/reports/inputs.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::db {
class DatabaseBackend;
}

// What the master report reads from storage, and the two budget views of a
// month. The report engine itself reads nothing.
namespace kelvo::reports {

// At most this many rows are read per month (newest first).
inline constexpr std::int64_t MONTH_TRANSACTION_LIMIT = 50000;

// The budget of a report month: the default budget of the year, its month
// amounts by type ("income" and "expense", savings categories left out) and
// every cell of the month. A month whose amounts add up to 0 or less gives
// no budget and no amounts, only the cells.
struct BudgetPeriodSnapshot {
  std::optional<db::BudgetRecord> budget;
  std::optional<BudgetAmountsByType> amounts_by_type;
  std::optional<std::vector<BudgetSnapshotRow>> rows;
};

// One expense category of the active budget in the current month.
struct BudgetAlert {
  std::string name;
  double budget_amount = 0.0;
  double spent_amount = 0.0;
  // 1.0 = fully spent.
  double progress = 0.0;
  // "ok", "warning" or "exceeded".
  std::string status;

  Json to_json() const;
  friend bool operator==(const BudgetAlert&, const BudgetAlert&) = default;
};

// The month's transactions without transfers and balance adjustments; the
// row limit applies before they are removed.
TransactionList transactions_for_month(db::DatabaseBackend& db, int year, int month);

BudgetPeriodSnapshot budget_period_snapshot(db::DatabaseBackend& db, int year, int month);

// ValueError "year out of range" (1900 to 9999) and then "month out of
// range", before anything is read or written. Counts the view first, as its
// own committed write, then reads every window and builds the payload.
// `number_format` gives the figures of its sentences the book's separators.
Json get_kelvo_master_report(db::DatabaseBackend& db, int year, int month,
                             double relevance_threshold = 0.1,
                             const std::optional<core::NumberFormatConfig>& number_format = {});

// The report's sections that add amounts, its ratios and the advisor's
// sentences of one currency's figures (`build_amount_sections`) once per
// currency of the accounts, with no conversion: a list of records, in code
// order, each `currency` and those sections computed from that currency's
// rows alone; the budget counts only in its own currency, and the sentences'
// figures are written with `number_format`. The rows are summed by SQL, grouped by currency and by
// what the sections tell apart (type, category, subcategory, tags); a row without an account, or
// whose account is gone, is in the default currency. Empty when every account is in the default
// currency, which then holds every row. The year and month are checked as `get_kelvo_master_report`
// does; nothing is written.
Json get_kelvo_master_report_by_currency(
    db::DatabaseBackend& db, int year, int month,
    const std::optional<core::NumberFormatConfig>& number_format = {});

// The expense rows of the active budget in today's month; none without an
// active budget.
std::vector<BudgetAlert> get_budget_alerts(db::DatabaseBackend& db);

}  // namespace kelvo::reports

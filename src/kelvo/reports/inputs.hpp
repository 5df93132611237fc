#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/budget.hpp"
#include "kelvo/db/records/category.hpp"
#include "kelvo/db/records/savings_goal.hpp"
#include "kelvo/db/records/tag.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {

// One budget cell of the report month, joined to its category.
struct BudgetSnapshotRow {
  std::optional<std::int64_t> category_id;
  // The category's type and name.
  std::string type;
  std::string name;
  int is_savings = 0;
  core::Money amount;

  friend bool operator==(const BudgetSnapshotRow&, const BudgetSnapshotRow&) = default;
};

// "income" and "expense", each category name to its budgeted amount.
using BudgetAmountsByType = OrderedMap<AmountMap>;

// Everything one master report is computed from.
struct ReportInputs {
  int year = 0;
  int month = 0;
  // The report month without transfers and balance adjustments.
  TransactionList month_transactions;
  // The report month with every row, for the credit-card statistics.
  TransactionList month_transactions_raw;
  TransactionList previous_transactions;
  // The months among the three before the report month that have
  // transactions, oldest first.
  std::vector<TransactionList> trailing_3;
  // The six months before the report month, oldest first, empty ones kept.
  std::vector<MonthTransactions> comparison_trailing_6;
  // The six months ending with the report month, oldest first.
  std::vector<MonthTransactions> historical_6;
  // January to the report month of the report year.
  std::vector<MonthTransactions> ytd_months;
  std::vector<db::CategoryRecord> categories;
  // The tags of the report month's transactions, by transaction id.
  db::TagsByOwner tags_by_tx;
  std::optional<db::BudgetRecord> budget;
  std::optional<BudgetAmountsByType> budget_monthly_by_type;
  std::optional<std::vector<BudgetSnapshotRow>> budget_category_rows;
  std::vector<db::AccountRecord> accounts;
  double account_balance_total = 0.0;
  // Newest created first.
  std::vector<db::GoalRecord> savings_goals;
  double relevance_threshold = 0.1;
  std::string language = "en";
  // The separators of the figures in the sentences; nothing writes them
  // plain, "." and no grouping.
  std::optional<core::NumberFormatConfig> number_format{};
  std::vector<db::CategoryRelationRecord> category_relations;
};

}  // namespace kelvo::reports

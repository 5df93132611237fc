#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/db/records/tag.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

// A map that keeps its keys in the order they were first inserted.
template <class Key, class Value>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  // The value under `key`, inserted value-initialised when absent.
  Value& operator[](const Key& key) {
    const auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted)
      entries_.emplace_back(key, Value{});
    return entries_[it->second].second;
  }
  const Value* find(const Key& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const Key& key) const { return index_.contains(key); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  std::vector<Entry> entries_;
  std::map<Key, std::size_t> index_;
};

// Lists for the report filter bar: the same lists as the transactions page's.
using ReportFilterOptions = TransactionsFilterOptions;

// The filters of the reports page; each applies only when given.
struct ReportFilters {
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> tx_type{};
  std::optional<std::string> category{};
  std::optional<std::int64_t> tag_id{};
  bool include_children = false;

  friend bool operator==(const ReportFilters&, const ReportFilters&) = default;
};

struct ReportsFlow {
  double income = 0.0;
  double expense = 0.0;
  double net = 0.0;

  friend bool operator==(const ReportsFlow&, const ReportsFlow&) = default;
};

// One currency's flows in the range and in the two periods it is compared
// with, and the rows each earlier period has (none: nothing to compare with).
struct ReportsCurrencyComparison {
  std::string currency;
  ReportsFlow current;
  ReportsFlow previous;
  ReportsFlow yoy;
  std::int64_t previous_rows = 0;
  std::int64_t yoy_rows = 0;

  friend bool operator==(const ReportsCurrencyComparison&,
                         const ReportsCurrencyComparison&) = default;
};

struct ReportsComparisons {
  // Every currency's rows added as they are.
  ReportsFlow current;
  ReportsFlow previous;
  ReportsFlow yoy;
  // The same per currency of the rows of any of the three periods, in code
  // order; each comparison is made within one currency.
  std::vector<ReportsCurrencyComparison> by_currency{};
  // The range's length: `months` whole calendar months, else `days` days
  // (0 for comparisons that do not say).
  int months = 0;
  std::int64_t days = 0;

  friend bool operator==(const ReportsComparisons&, const ReportsComparisons&) = default;
};

struct ReportsIncomeExpense {
  double income = 0.0;
  double expense = 0.0;

  friend bool operator==(const ReportsIncomeExpense&, const ReportsIncomeExpense&) = default;
};

// The three periods of a report range.
struct ReportPeriods {
  std::string since;
  std::string until;
  std::string previous_since;
  std::string previous_until;
  std::string yoy_since;
  std::string yoy_until;

  friend bool operator==(const ReportPeriods&, const ReportPeriods&) = default;
};

// Fixed labels of the aggregation, the same in both languages.
inline constexpr std::string_view REPORTS_NO_ACCOUNT = "No account";
inline constexpr std::string_view REPORTS_UNCATEGORIZED = "(uncategorized)";
inline constexpr std::string_view REPORTS_UNTAGGED = "(untagged)";
// Joins a category and its subcategory in a child label.
inline constexpr std::string_view REPORTS_CHILD_SEPARATOR = " \u203a ";

// The sums of the reports page's kinds over a set of rows. Every map keeps
// its keys in the order they first occur among the transactions in listing
// order (newest first); the builder breaks ranking ties by that order.
struct ReportsFigures {
  InsertionOrderedMap<std::string, ReportsIncomeExpense> by_month;
  InsertionOrderedMap<std::pair<std::string, std::string>, ReportsIncomeExpense> by_month_account;
  InsertionOrderedMap<std::string, double> by_tag_amount;
  InsertionOrderedMap<std::string, std::int64_t> by_tag_count;
  InsertionOrderedMap<std::string, InsertionOrderedMap<std::string, double>> by_tag_category;
  InsertionOrderedMap<std::string, double> category_root_data;
  InsertionOrderedMap<std::string, InsertionOrderedMap<std::string, double>> category_children_data;

  friend bool operator==(const ReportsFigures&, const ReportsFigures&) = default;
};

// Everything the reports page draws, reduced once. Transfers and balance
// adjustments are in `transactions` and in no total. The figures it derives
// from add the rows of every currency as they are; `by_currency` holds the
// same figures per currency of the rows' accounts, and the page shows those
// when there is more than one.
struct ReportsLoadedState : ReportsFigures {
  std::vector<db::TransactionListRecord> transactions;
  db::TagsByOwner tags_by_tx;
  // Currency code to the figures of its rows, in the order the currencies
  // first occur; one entry when every counted row is of one currency.
  InsertionOrderedMap<std::string, ReportsFigures> by_currency;
  // The currency of each account, for the amounts of the listed rows.
  AccountCurrencies currencies;
  // Nothing for a state built from a transaction list.
  std::optional<ReportsComparisons> comparisons;
  std::optional<db::BudgetComparison> budget_comparison;
  db::AccountBalanceReport account_balance_report;
  // Savings category names, trimmed and case-folded.
  std::set<std::string> savings_categories;
};

// Loads and reduces what the reports page shows. `load_report_state` runs on
// the page's worker thread; the service holds nothing but the database.
class ReportsViewService {
 public:
  // The most transactions one load lists for the transaction pages.
  static constexpr std::int64_t TRANSACTION_LIMIT = 20000;

  // `transaction_limit` is the most transactions a load lists.
  explicit ReportsViewService(db::Database& db, std::int64_t transaction_limit = TRANSACTION_LIMIT)
      : db_(db), transaction_limit_(std::max<std::int64_t>(transaction_limit, 1)) {}

  ReportFilterOptions load_filter_options();
  db::AccountBalanceReport load_account_balance_report();
  // The monthly comparison of the year's default budget; nothing without one
  // or when the comparison fails on the budget's own rules.
  std::optional<db::BudgetComparison> load_budget_comparison(std::int64_t year);

  // ValueError for a date that is not ISO, before any query. The list holds
  // the newest transactions up to the limit; the totals cover every matching
  // one, those beyond the list summed by grouped queries.
  ReportsLoadedState load_report_state(const std::string& since, const std::string& until,
                                       const ReportFilters& filters = {});

  // The state of a given list (the assistant's report), without comparisons.
  ReportsLoadedState build_state_from_transactions(
      std::vector<db::TransactionListRecord> transactions, std::int64_t year);
  // The same from the transaction records of a report payload.
  ReportsLoadedState build_state_from_transactions(const Json& transactions, std::int64_t year);

  // The previous period and the year-ago period (365 days back) of a range.
  static ReportPeriods report_periods(const std::string& since, const std::string& until);

  // The three periods' flows, per currency and added.
  ReportsComparisons comparisons_for(const ReportPeriods& periods, const ReportFilters& filters);
  ReportsFlow summary_for_period(const std::string& since, const std::string& until,
                                 const ReportFilters& filters = {});
  ReportsFlow summary_from_transactions(const std::vector<db::TransactionListRecord>& rows);

 private:
  AccountCurrencies account_currencies();

  db::Database& db_;
  std::int64_t transaction_limit_;
};

}  // namespace kelvo::app::view_services

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/category.hpp"
#include "kelvo/db/records/report.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

class DatabaseBackend;
struct TransactionQuery;

// Aggregate questions over the ledger. Transfers and balance adjustments
// take part in no total and no count. Every total is one SQL aggregate.
class ReportRepository {
 public:
  explicit ReportRepository(DatabaseBackend& backend) : db_(backend) {}

  // The totals of every transaction dated on or after `since_date` (all
  // when it is not given).
  SummaryRecord get_summary(const std::optional<std::string>& since_date = std::nullopt);
  // The same totals as one SQL aggregate, which folds the category text of
  // every expense row. `get_summary` adds the rows itself and leaves to this
  // the ledgers it cannot add exactly: amounts stored as other than integers,
  // sums past 64 bits.
  SummaryRecord get_summary_in_one_aggregate(
      const std::optional<std::string>& since_date = std::nullopt);
  // The same rows summed per currency of their account (no conversion), in
  // code order; a currency without income or expense rows is left out, and
  // the totals of all currencies add up to `get_summary`'s. One SQL
  // aggregate, skipped when every account is in the default currency.
  std::vector<CurrencySummaryRecord> get_summary_by_currency(
      const std::optional<std::string>& since_date = std::nullopt);

  FilteredSummaryRecord summarize_financials_filtered(const FilteredSummaryQuery& query = {});
  // The same per currency of the rows, in code order; a currency without a
  // counted row is left out.
  std::vector<FilteredCurrencySummaryRecord> summarize_financials_filtered_by_currency(
      const FilteredSummaryQuery& query);

  // The first `listed` rows of the listing of `query` (whatever its own
  // limit), the number of rows it selects and their totals per currency,
  // read from one state of the ledger. The totals are one SQL aggregate under
  // the listing's own conditions (so over the indexes they use), one set of
  // sums per currency of the book's rows (`account_currency.hpp`); the count
  // is the listing's.
  ListingWithCurrencyTotals list_with_currency_totals(const TransactionQuery& query,
                                                      std::int64_t listed);

  // Every currency a row of the book can be in (`RowCurrency::currencies`),
  // in code order: one when every row is in the default currency.
  std::vector<std::string> get_book_currencies();

  // Income and operational expense per category, largest expense first;
  // categories with neither are left out.
  std::vector<CategorySummaryRecord> get_category_summary(const CategorySummaryQuery& query = {});

  // The rows `get_transactions` would list for `query` (without its limit),
  // transfers, balance adjustments and rows without a date left out, summed
  // by two grouped queries. With `after`, only the rows the listing puts
  // after that position.
  ReportGroups get_report_groups(const TransactionQuery& query,
                                 const std::optional<ListingPosition>& after = std::nullopt);

  TagTransactionCounts get_tag_transaction_counts(const DateBounds& bounds = {});
  CategoryTransactionCounts get_category_transaction_counts(const DateBounds& bounds = {});

  // The savings categories of `summarize_financials`: not given, the stored
  // ones; given empty, none.
  core::SavingsLookup savings_lookup_for(
      const std::optional<std::vector<CategoryRecord>>& categories);

 private:
  // The WHERE conditions of a filtered summary (ledger alias "tx."), its
  // parameters appended to `params`.
  std::string filtered_conditions(const FilteredSummaryQuery& query,
                                  std::vector<core::Value>& params);
  // Whether any income or expense row (transfers and balance adjustments
  // left out) is dated on or after `since_date`.
  bool has_summary_rows(const std::optional<std::string>& since_date);
  std::vector<CategorySummaryRecord> roll_up_to_roots(std::vector<CategorySummaryRecord> rows);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db

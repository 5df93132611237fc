#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/category.hpp"
#include "kelvo/db/records/report.hpp"
#include "kelvo/db/records/transaction.hpp"

// reports/master_backend.hpp.
namespace kelvo::reports {
struct BudgetAlert;
struct BudgetPeriodSnapshot;
}  // namespace kelvo::reports

namespace kelvo::db {

class DatabaseBackend;
struct TransactionQuery;

// The `report` facade: forwards to the report repository. `get_summary` and
// `summary`, and `get_category_summary` and `category_summary`, are one
// operation under two names.
class ReportFacade {
 public:
  explicit ReportFacade(DatabaseBackend& backend) : backend_(backend) {}

  SummaryRecord summary(const std::optional<std::string>& since_date = std::nullopt);
  SummaryRecord get_summary(const std::optional<std::string>& since_date = std::nullopt);
  std::vector<CurrencySummaryRecord> summary_by_currency(
      const std::optional<std::string>& since_date = std::nullopt);

  template <class Rows>
  core::FinancialSummary summarize_financials(
      const Rows& transactions,
      const std::optional<std::vector<CategoryRecord>>& categories = std::nullopt) {
    return core::summarize_financial_kpis(transactions, savings_lookup_for(categories));
  }
  template <class Row>
  core::FinancialSummaryDict summarize_financials_as_dict(
      const std::vector<Row>& transactions,
      const std::optional<std::vector<CategoryRecord>>& categories = std::nullopt) {
    const core::FinancialSummary s = summarize_financials(transactions, categories);
    return {{{"income", s.income}, {"expense", s.expense}, {"savings", s.savings}, {"net", s.net}}};
  }

  FilteredSummaryRecord summarize_financials_filtered(const FilteredSummaryQuery& query = {});
  std::vector<FilteredCurrencySummaryRecord> summarize_financials_filtered_by_currency(
      const FilteredSummaryQuery& query);
  // The first `listed` rows of a listing, the count of all its rows and
  // their totals per currency, from one state of the ledger.
  ListingWithCurrencyTotals list_with_currency_totals(const TransactionQuery& query,
                                                      std::int64_t listed);
  // Every currency a row of the book can be in, in code order.
  std::vector<std::string> book_currencies();

  std::vector<CategorySummaryRecord> category_summary(const CategorySummaryQuery& query = {});
  std::vector<CategorySummaryRecord> get_category_summary(const CategorySummaryQuery& query = {});

  // The rows of a transaction filter summed by month, account, category and
  // tag, for the reports page (optionally only those listed after a row).
  ReportGroups report_groups(const TransactionQuery& query,
                             const std::optional<ListingPosition>& after = std::nullopt);

  TagTransactionCounts tag_transaction_counts(const DateBounds& bounds = {});
  CategoryTransactionCounts category_transaction_counts(const DateBounds& bounds = {});

  struct MasterReportRequest {
    int year = 0;
    int month = 0;
    double relevance_threshold = 0.1;
    // The separators of the figures in the report's sentences; nothing
    // writes them plain ("12.5", "1068.50").
    std::optional<core::NumberFormatConfig> number_format{};
  };
  // The master-report payload of one month (counts one report view).
  Json get_kelvo_master_report(const MasterReportRequest& request);
  // The master report's amount sections, ratios and advisor sentences once
  // per currency of the accounts (empty for a book in one currency), their
  // sentences' figures with `number_format`'s separators.
  Json get_kelvo_master_report_by_currency(
      int year, int month, const std::optional<core::NumberFormatConfig>& number_format = {});
  std::vector<reports::BudgetAlert> get_budget_alerts();
  reports::BudgetPeriodSnapshot budget_period_snapshot(int year, int month);

 private:
  // The savings categories of `summarize_financials`: not given, the stored
  // ones; given empty, none.
  core::SavingsLookup savings_lookup_for(
      const std::optional<std::vector<CategoryRecord>>& categories);

  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

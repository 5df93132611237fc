#pragma once

#include "kelvo/db/backend.hpp"
#include "kelvo/reports/master_backend.hpp"

namespace kelvo::db {

// The `report` facade: forwards to the report repository. `get_summary` and
// `summary`, and `get_category_summary` and `category_summary`, are one
// operation under two names.
class ReportFacade {
 public:
  explicit ReportFacade(DatabaseBackend& backend) : backend_(backend) {}

  SummaryRecord summary(const std::optional<std::string>& since_date = std::nullopt) {
    return backend_.reports.get_summary(since_date);
  }
  SummaryRecord get_summary(const std::optional<std::string>& since_date = std::nullopt) {
    return summary(since_date);
  }

  template <class Rows>
  core::FinancialSummary summarize_financials(
      const Rows& transactions,
      const std::optional<std::vector<CategoryRecord>>& categories = std::nullopt) {
    return backend_.reports.summarize_financials(transactions, categories);
  }
  template <class Row>
  core::FinancialSummaryDict summarize_financials_as_dict(
      const std::vector<Row>& transactions,
      const std::optional<std::vector<CategoryRecord>>& categories = std::nullopt) {
    return backend_.reports.summarize_financials_as_dict(transactions, categories);
  }

  FilteredSummaryRecord summarize_financials_filtered(const FilteredSummaryQuery& query = {}) {
    return backend_.reports.summarize_financials_filtered(query);
  }

  std::vector<CategorySummaryRecord> category_summary(const CategorySummaryQuery& query = {}) {
    return backend_.reports.get_category_summary(query);
  }
  std::vector<CategorySummaryRecord> get_category_summary(const CategorySummaryQuery& query = {}) {
    return category_summary(query);
  }

  // The rows of a transaction filter summed by month, account, category and
  // tag, for the reports page (optionally only those listed after a row).
  ReportGroups report_groups(const TransactionQuery& query,
                             const std::optional<ListingPosition>& after = std::nullopt) {
    return backend_.reports.get_report_groups(query, after);
  }

  TagTransactionCounts tag_transaction_counts(const DateBounds& bounds = {}) {
    return backend_.reports.get_tag_transaction_counts(bounds);
  }
  CategoryTransactionCounts category_transaction_counts(const DateBounds& bounds = {}) {
    return backend_.reports.get_category_transaction_counts(bounds);
  }

  struct MasterReportRequest {
    int year = 0;
    int month = 0;
    double relevance_threshold = 0.1;
  };
  // The master-report payload of one month (counts one report view).
  Json get_kelvo_master_report(const MasterReportRequest& request) {
    return reports::get_kelvo_master_report(backend_, request.year, request.month,
                                            request.relevance_threshold);
  }
  std::vector<reports::BudgetAlert> get_budget_alerts() {
    return reports::get_budget_alerts(backend_);
  }
  reports::BudgetPeriodSnapshot budget_period_snapshot(int year, int month) {
    return reports::budget_period_snapshot(backend_, year, month);
  }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

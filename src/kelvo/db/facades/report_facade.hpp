/*
 * Passes report queries through to the `reports` repository of a backend and hands its results
 * back unchanged. No state is kept between calls beyond the backend reference. Where an operation
 * has two names, one calls the other, so a change to the forwarding is made once.
 */
#pragma once

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

// The `report` facade: forwards to the report repository. `get_summary` and
// `summary`, and `get_category_summary` and `category_summary`, are one
// operation under two names.
class ReportFacade {
 public:
  // Only a reference is kept, so the backend must outlive the facade.
  explicit ReportFacade(DatabaseBackend& backend) : backend_(backend) {}

  SummaryRecord summary(const std::optional<std::string>& since_date = std::nullopt) {
    return backend_.reports.get_summary(since_date);
  }
  SummaryRecord get_summary(const std::optional<std::string>& since_date = std::nullopt) {
    return summary(since_date);
  }

  // The rows come from the caller instead of a query made here. Being a template over the row
  // type, the body has to stay in the header.
  template <class Row>
  core::FinancialSummary summarize_financials(
      const std::vector<Row>& transactions,
      const std::optional<std::vector<CategoryRecord>>& categories = std::nullopt) {
    return backend_.reports.summarize_financials(transactions, categories);
  }
  // Takes the same input as `summarize_financials`; only the form of the result differs.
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

  TagTransactionCounts tag_transaction_counts(const DateBounds& bounds = {}) {
    return backend_.reports.get_tag_transaction_counts(bounds);
  }
  CategoryTransactionCounts category_transaction_counts(const DateBounds& bounds = {}) {
    return backend_.reports.get_category_transaction_counts(bounds);
  }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

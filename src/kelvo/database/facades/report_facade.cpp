/*
 * Answers report requests along two routes. Summaries, listings, groups and counts go to the
 * reports repository of the backend, while the master reports, budget alerts and budget snapshot
 * go to free functions in the reports namespace that receive the whole backend. The paired summary
 * names meet in one method each, so a change to the short name also reaches the long one. No
 * results are kept between calls.
 */
#include "kelvo/database/facades/report_facade.hpp"

#include "kelvo/core/json.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/reports/master_backend.hpp"

namespace kelvo::db {

SummaryRecord ReportFacade::summary(const std::optional<std::string>& since_date) {
  return backend_.reports.get_summary(since_date);
}

SummaryRecord ReportFacade::get_summary(const std::optional<std::string>& since_date) {
  // Goes through the short name rather than the repository, so the two cannot drift apart.
  return summary(since_date);
}

std::vector<CurrencySummaryRecord> ReportFacade::summary_by_currency(
    const std::optional<std::string>& since_date) {
  return backend_.reports.get_summary_by_currency(since_date);
}

std::vector<FilteredCurrencySummaryRecord> ReportFacade::summarize_financials_filtered_by_currency(
    const FilteredSummaryQuery& query) {
  return backend_.reports.summarize_financials_filtered_by_currency(query);
}

FilteredSummaryRecord ReportFacade::summarize_financials_filtered(
    const FilteredSummaryQuery& query) {
  return backend_.reports.summarize_financials_filtered(query);
}

std::vector<std::string> ReportFacade::book_currencies() {
  return backend_.reports.get_book_currencies();
}

ListingWithCurrencyTotals ReportFacade::list_with_currency_totals(const TransactionQuery& query,
                                                                  std::int64_t listed) {
  return backend_.reports.list_with_currency_totals(query, listed);
}

std::vector<CategorySummaryRecord> ReportFacade::category_summary(
    const CategorySummaryQuery& query) {
  return backend_.reports.get_category_summary(query);
}

std::vector<CategorySummaryRecord> ReportFacade::get_category_summary(
    const CategorySummaryQuery& query) {
  return category_summary(query);
}

ReportGroups ReportFacade::report_groups(const TransactionQuery& query,
                                         const std::optional<ListingPosition>& after) {
  return backend_.reports.get_report_groups(query, after);
}

TagTransactionCounts ReportFacade::tag_transaction_counts(const DateBounds& bounds) {
  return backend_.reports.get_tag_transaction_counts(bounds);
}

CategoryTransactionCounts ReportFacade::category_transaction_counts(const DateBounds& bounds) {
  return backend_.reports.get_category_transaction_counts(bounds);
}

Json ReportFacade::get_kelvo_master_report(const MasterReportRequest& request) {
  // The reports:: qualifier is needed: inside the class the bare name would find this member
  // instead of the free function. The request is unpacked by position, and its year and month
  // default to 0, so the caller has to fill in both.
  return reports::get_kelvo_master_report(backend_, request.year, request.month,
                                          request.relevance_threshold, request.number_format);
}

Json ReportFacade::get_kelvo_master_report_by_currency(
    int year, int month, const std::optional<core::NumberFormatConfig>& number_format) {
  return reports::get_kelvo_master_report_by_currency(backend_, year, month, number_format);
}

// The class header only forward-declares the alert and snapshot types; returning them here needs
// their full definitions, which come from the master backend include.
std::vector<reports::BudgetAlert> ReportFacade::get_budget_alerts() {
  return reports::get_budget_alerts(backend_);
}

reports::BudgetPeriodSnapshot ReportFacade::budget_period_snapshot(int year, int month) {
  return reports::budget_period_snapshot(backend_, year, month);
}

core::SavingsLookup ReportFacade::savings_lookup_for(
    const std::optional<std::vector<CategoryRecord>>& categories) {
  // The optional is passed on whole because an absent list and an empty one mean different things.
  // Replacing an empty list with std::nullopt here would make the summaries use the stored savings
  // categories instead of none.
  return backend_.reports.savings_lookup_for(categories);
}

}  // namespace kelvo::db

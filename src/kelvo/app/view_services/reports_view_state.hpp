#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/reports_view_service.hpp"

namespace kelvo::app::view_services {

struct PresentationCell {
  std::string text{};
  // "positive", "negative" or "neutral".
  std::optional<std::string> signal{};
  // "adjustment", "transfer", "income", "savings", "expense" or "other".
  std::optional<std::string> badge_kind{};
  bool align_right = false;

  friend bool operator==(const PresentationCell&, const PresentationCell&) = default;
};

struct PresentationRow {
  std::vector<PresentationCell> cells{};

  friend bool operator==(const PresentationRow&, const PresentationRow&) = default;
};

// `color_key` is an analytics semantic role text. `currency` is the code of
// the currency the values are in when a chart draws several, else empty; a
// chart gives each currency its own value axis.
struct BarChartSeries {
  std::string name{};
  std::vector<double> values{};
  std::string color_key{};
  std::string currency{};

  friend bool operator==(const BarChartSeries&, const BarChartSeries&) = default;
};

struct LineChartSeries {
  std::string name{};
  std::vector<std::pair<double, double>> points{};
  std::string color_key{};
  std::string currency{};

  friend bool operator==(const LineChartSeries&, const LineChartSeries&) = default;
};

struct PieChartSlice {
  std::string label{};
  double value = 0.0;
  std::string color{};
  // The code of the slice's currency in a chart of several; each currency
  // is drawn as a pie of its own. Empty otherwise.
  std::string currency{};

  friend bool operator==(const PieChartSlice&, const PieChartSlice&) = default;
};

struct BarChartState {
  std::string title{};
  std::vector<std::string> categories{};
  std::vector<BarChartSeries> series{};
  // The value axis' amounts are written in it.
  core::NumberFormatConfig number_format{};
};

struct BarLineChartState {
  std::string title{};
  std::vector<std::string> categories{};
  std::vector<BarChartSeries> bar_series{};
  std::vector<LineChartSeries> line_series{};
  core::NumberFormatConfig number_format{};
};

struct PieChartState {
  std::string title{};
  std::vector<PieChartSlice> slices{};
  // 0.0 draws a full pie.
  double hole_size = 0.0;
};

struct ReportsComparisonState {
  std::string previous_text{};
  std::string yoy_text{};
};

struct ReportsTableSection {
  std::vector<PresentationRow> rows{};
  BarChartState chart{};
};

struct ReportsCategorySection {
  std::string title{};
  bool back_enabled = false;
  std::vector<PresentationRow> rows{};
  std::vector<PresentationRow> top_rows{};
  PieChartState chart{};
};

struct ReportsCashFlowSection {
  std::vector<PresentationRow> rows{};
  BarLineChartState chart{};
};

struct ReportsTagSection {
  std::vector<PresentationRow> rows{};
  std::vector<std::string> matrix_headers{};
  std::vector<PresentationRow> matrix_rows{};
  PieChartState chart{};
};

struct ReportsBudgetSection {
  std::vector<PresentationRow> rows{};
  BarChartState chart{};
};

struct ReportsAccountBalanceSection {
  std::string summary_text{};
  std::vector<PresentationRow> rows{};
};

struct ReportsTransactionItem {
  PresentationRow row{};
  std::vector<std::pair<std::string, std::string>> detail_fields{};
};

struct ReportsTransactionPage {
  std::vector<ReportsTransactionItem> items{};
  std::string page_text{};
  bool previous_enabled = false;
  bool next_enabled = false;
};

struct ReportsPresentationState {
  ReportsComparisonState comparisons{};
  ReportsTableSection total{};
  ReportsCategorySection category{};
  ReportsTableSection account_trend{};
  ReportsCashFlowSection cash_flow{};
  ReportsTagSection tag{};
  ReportsBudgetSection budget{};
  ReportsAccountBalanceSection account_balance{};
  ReportsTransactionPage transactions{};
};

// How a transaction's kind is shown in the list.
struct TransactionPresentation {
  std::string type_text{};
  std::string badge_kind{};

  friend bool operator==(const TransactionPresentation&, const TransactionPresentation&) = default;
};

// The Type cell of a transaction: its badge text in `language` and kind.
TransactionPresentation present_transaction_type(const db::TransactionRecord& tx,
                                                 const std::set<std::string>& savings_categories,
                                                 std::string_view language = "en");

// (current - base) / |base| * 100, or 0 when |base| is below 1e-9.
double percent_change(double current, double base);

struct ReportsBuildOptions {
  // Nothing for the parent categories, else the parent whose children show.
  std::optional<std::string> category_root{};
  std::int64_t page_index = 0;
  // At least 1.
  std::int64_t page_size = 100;
};

// Turns a loaded state into every table, chart and text of the reports page.
// Each build reads the presentation settings afresh; nothing else.
class ReportsViewStateBuilder {
 public:
  explicit ReportsViewStateBuilder(db::Database& db) : db_(db) {}

  // ValueError for a page size below 1.
  ReportsPresentationState build_state(const ReportsLoadedState& state,
                                       const ReportsBuildOptions& options = {});
  ReportsAccountBalanceSection build_account_balance_preview(
      const db::AccountBalanceReport& report);

  // The same with a given context, for callers that hold one.
  static ReportsPresentationState build_state(const PresentationContext& context,
                                              const ReportsLoadedState& state,
                                              const ReportsBuildOptions& options);
  static ReportsAccountBalanceSection build_account_balance(const PresentationContext& context,
                                                            const db::AccountBalanceReport& report);

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services

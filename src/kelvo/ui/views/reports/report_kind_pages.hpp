#pragma once

#include <QColor>
#include <QStackedWidget>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/reports_view_state.hpp"

class QChartView;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

// The theme's colour for secondary texts, as "#rrggbb".
QString muted_text_color(const QWidget* widget);

// Fills a table from presentation rows in one pass: the cell texts, each
// non-empty signal and badge kind under its item role, right-aligned cells
// centred vertically. The table keeps its columns.
void bind_table_rows(QTableWidget* table,
                     const std::vector<app::view_services::PresentationRow>& rows);

// The seven report pages of the reports page, one per report kind in kind
// order: their sub-titles, charts and tables. A bind refills what changed
// since the last one; a changed chart is made anew (deleting the one it
// replaces) when its page is shown, at once for the page on screen.
class ReportKindPages : public QStackedWidget {
  Q_OBJECT
 public:
  explicit ReportKindPages(QWidget* parent = nullptr);

  // The sub-titles, the Back button and the column headers in the language
  // stored now.
  void retranslate(db::Database& db);
  // Every section but the comparisons and the audit trail.
  void bind(const app::view_services::ReportsPresentationState& state);
  void bind_account_balance(const app::view_services::ReportsAccountBalanceSection& section);

 Q_SIGNALS:
  // A slice of the category pie was clicked (delivered from the event loop).
  void category_slice_clicked(const QString& label);
  void category_back_requested();

 private:
  QWidget* build_total_page();
  QWidget* build_category_page();
  QWidget* build_account_trend_page();
  QWidget* build_cash_flow_page();
  QWidget* build_tag_page();
  QWidget* build_budget_page();
  QWidget* build_account_balance_page();
  // Makes the kind's chart from the bound state when it is out of date.
  void bind_chart(int kind);

  std::optional<app::view_services::ReportsPresentationState> bound_;
  std::array<bool, 7> chart_stale_{};
  // The text and grid colours the charts were last made with.
  std::pair<QColor, QColor> bound_colors_;

  std::vector<QLabel*> sub_titles_;
  QChartView* total_chart_ = nullptr;
  QTableWidget* total_table_ = nullptr;
  QLabel* category_level_ = nullptr;
  QPushButton* category_back_ = nullptr;
  QChartView* category_chart_ = nullptr;
  QTableWidget* top5_table_ = nullptr;
  QTableWidget* category_table_ = nullptr;
  QChartView* account_trend_chart_ = nullptr;
  QTableWidget* account_trend_table_ = nullptr;
  QChartView* cash_flow_chart_ = nullptr;
  QTableWidget* cash_flow_table_ = nullptr;
  QChartView* tag_chart_ = nullptr;
  QTableWidget* tag_table_ = nullptr;
  QTableWidget* tag_matrix_ = nullptr;
  QChartView* budget_chart_ = nullptr;
  QTableWidget* budget_table_ = nullptr;
  QLabel* balance_summary_ = nullptr;
  QTableWidget* balance_table_ = nullptr;
};

}  // namespace kelvo::ui

#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/analysis_messages.hpp"
#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QAbstractSeries;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace kelvo::ui {

class AsyncTask;
class CardWidget;
class WaterfallChartWidget;

using KelvoAnalysisViewContext = PageContext<app::view_services::KelvoAnalysisService>;

// The monthly analysis: for the month in the pickers, the master report as
// KPI cards, the income waterfall, a year-to-date chart, the top expense
// categories and tags with their drill-downs, expenses per income category
// and a trend chart. The report loads on its own thread, only when asked
// (Update report, or a command's analysis request), one load at a time; a
// request made while one runs is dropped. After a load the page can post
// the analysis texts for the chat pane.
class KelvoAnalysisView : public Page {
  Q_OBJECT
 public:
  explicit KelvoAnalysisView(const KelvoAnalysisViewContext& context, QWidget* parent = nullptr);
  // Waits for a running load.
  ~KelvoAnalysisView() override;

  // Re-reads the language and redraws the loaded report (no query).
  void refresh() override;
  // The report `previous` (another analysis page) shows, and its pickers,
  // are this page's: drawn again in this page's language, with no query.
  void take_over(Page& previous) override;
  // Loads the month in the pickers; with `emit_to_assistant` the analysis
  // texts are posted once it arrives.
  void run_report(bool emit_to_assistant = false);
  // Sets the pickers from a command's analysis period (`preset`, `from`,
  // `to`); loads nothing. Anything but a keyed record is ignored.
  void set_requested_period(const std::optional<Json>& period);

  bool is_loading() const { return !worker_.isNull(); }
  // The period of the report on screen.
  std::optional<std::pair<int, int>> loaded_period() const { return loaded_period_; }

 Q_SIGNALS:
  void assistant_message_requested(const QString& text, const QString& title);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString text(const char* key, const char* fallback) const;
  void build_layout();
  QTableWidget* make_table(const char* object_name, const QStringList& headers);
  // The waterfall's legend and summary in the theme's muted text colour.
  void apply_secondary_text_styles();
  void set_status(const QString& text, const QString& color = QStringLiteral("#9FB3C8"));
  std::pair<int, int> selected_period() const;

  void mark_report_pending();
  void load_report(bool emit_to_assistant);
  void on_report_loaded(Json payload, bool emit_to_assistant, int year, int month);
  void on_report_error();
  void on_report_finished();
  // Runs an outcome's handler, then `on_report_finished`.
  void then_finish(const std::function<void()>& handle);
  void stop_worker();

  void render_payload();
  void render_ytd_chart();
  void render_waterfall_chart();
  WaterfallChartWidget* make_waterfall(QWidget* parent, const QString& name);
  void render_trend_chart();
  void render_income_vs_expense_section();
  void on_top_category_selected(int row);
  void on_top_tag_selected(int row);
  // The drill-down of the section's row; the section's empty title (or
  // `empty_text` without a report) for a row outside its rows.
  static void show_drilldown(const app::view_services::KelvoAnalysisDrilldownSection* section,
                             int row, const QString& empty_text, QLabel* title,
                             QTableWidget* table);
  // Replaces the view's chart, deleting the one it had.
  static void replace_chart(QChartView* view, QChart* chart);
  // A text of the view state as the charts draw it (rich text): as written.
  static std::string escaped(const std::string& text);
  // The chart with the page's small axis labels.
  static QChart* with_axis_font(QChart* chart);

  KelvoAnalysisViewContext context_;
  app::view_services::KelvoAnalysisMessageBuilder message_builder_;
  app::view_services::KelvoAnalysisViewStateBuilder view_state_builder_;

  std::string language_;
  std::optional<Json> payload_;
  std::optional<app::view_services::KelvoAnalysisViewState> view_state_;
  std::optional<std::pair<int, int>> loaded_period_;
  QPointer<AsyncTask> worker_;

  QScrollArea* scroll_ = nullptr;
  QComboBox* month_combo_ = nullptr;
  QSpinBox* year_spin_ = nullptr;
  QPushButton* update_btn_ = nullptr;
  QLabel* status_lbl_ = nullptr;
  // Says that the month's figures add several currencies, with each one's
  // net; hidden otherwise.
  QLabel* mixed_note_ = nullptr;
  // The first currency's chart, or the month's; the code above it shows
  // only for a month of several currencies.
  WaterfallChartWidget* waterfall_ = nullptr;
  QLabel* waterfall_code_ = nullptr;
  QVBoxLayout* waterfalls_ = nullptr;
  // The codes and charts of the other currencies, made at each render.
  QList<QWidget*> extra_waterfalls_;
  QLabel* waterfall_legend_ = nullptr;
  QLabel* waterfall_summary_ = nullptr;
  CardWidget* income_card_ = nullptr;
  CardWidget* expense_card_ = nullptr;
  CardWidget* balance_card_ = nullptr;
  CardWidget* savings_card_ = nullptr;
  QChartView* ytd_chart_ = nullptr;
  QTableWidget* top_categories_ = nullptr;
  QLabel* category_detail_title_ = nullptr;
  QTableWidget* category_detail_ = nullptr;
  QTableWidget* top_tags_ = nullptr;
  QLabel* tag_detail_title_ = nullptr;
  QTableWidget* tag_detail_ = nullptr;
  QLabel* income_vs_expense_title_ = nullptr;
  QTableWidget* income_vs_expense_ = nullptr;
  QComboBox* trend_combo_ = nullptr;
  QChartView* trend_chart_ = nullptr;
};

}  // namespace kelvo::ui

#pragma once

#include <QDate>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kelvo/app/view_services/reports_view_service.hpp"
#include "kelvo/app/view_services/reports_view_state.hpp"
#include "kelvo/core/json_fwd.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"
#include "kelvo/ui/views/reports/report_kinds.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo::ui {

class AsyncTask;
class DateEntryEdit;
class ReportAuditTrail;
class ReportKindPages;

using ReportsViewContext = PageContext<app::view_services::ReportsViewService>;

// The dates and filters of one report request, as the widgets held them
// when Apply was pressed.
struct ReportRequestSnapshot {
  std::string since;
  std::string until;
  app::view_services::ReportFilters filters;

  friend bool operator==(const ReportRequestSnapshot&, const ReportRequestSnapshot&) = default;
};

// The reports: seven report kinds over a date range and four cross filters.
// Filters only mark the shown report out of date; Apply loads on a worker
// thread of its own (with its own database connection), and a result whose
// request no longer matches the widgets is dropped. The Reports menu picks
// the kind, a command's report directive hands over its data, and the page
// sends a summary for the chat pane.
class ReportsView : public Page {
  Q_OBJECT
 public:
  static constexpr std::int64_t AUDIT_PAGE_SIZE = 100;

  // What the worker runs for a request; the service's load unless replaced.
  using ReportLoader = std::function<app::view_services::ReportsLoadedState(
      const std::string& since, const std::string& until,
      const app::view_services::ReportFilters& filters)>;

  explicit ReportsView(const ReportsViewContext& context, QWidget* parent = nullptr);
  // Waits for a running load, whose result is then never applied.
  ~ReportsView() override;

  void refresh() override;
  // Selects a report kind (0 to 6; anything else is ignored).
  void set_report_type(int report_kind);
  // Shows the assistant's report, when it carries transactions, and always
  // sends its one-line summary.
  void set_report_payload(const Json& payload);

  // True while a load runs.
  bool load_running() const;
  // Replaces what the worker runs; the replacement must be safe to call on
  // another thread. Used by tests to hold a load.
  void set_report_loader(ReportLoader loader) { loader_ = std::move(loader); }

 Q_SIGNALS:
  void assistant_message_requested(const QString& text, const QString& title);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Period { Month, LastThreeMonths, Year, Custom };

  void build_filter_frame(QVBoxLayout* layout);
  void retranslate();
  void refresh_filter_options();
  void reset_cross_filters();
  void set_period(Period period);
  void mark_report_pending();
  void apply_report();
  ReportRequestSnapshot current_snapshot() const;
  bool should_apply_completed_request(const ReportRequestSnapshot& snapshot) const;
  void on_report_loaded(const ReportRequestSnapshot& snapshot,
                        app::view_services::ReportsLoadedState state);
  void on_report_failed(const ReportRequestSnapshot& snapshot, const QString& message);
  void on_worker_finished(const AsyncTask* task);
  void stop_worker();

  void set_loaded_state(app::view_services::ReportsLoadedState state);
  void rebuild_presentation_state();
  void bind_presentation_state();
  void bind_account_balance_preview();
  void on_category_slice_clicked(const QString& label);
  void category_drill_up();
  void change_tx_page(int step);
  void open_tx_detail(int row);

  void set_report_status(const QString& text, const QString& color = QStringLiteral("#9FB3C8"));
  QString t(std::string_view key) const;

  db::Database& db_;
  const ViewSeams& seams_;
  AsyncWork& async_;
  app::view_services::ReportsViewService& service_;
  app::view_services::ReportsViewStateBuilder builder_;
  ReportLoader loader_;

  std::string language_;
  std::optional<app::view_services::ReportsLoadedState> loaded_state_;
  std::optional<app::view_services::ReportsPresentationState> presentation_;
  bool has_loaded_data_ = false;
  bool dirty_ = false;
  std::optional<std::string> category_drill_root_;
  std::int64_t audit_page_ = 0;
  QPointer<AsyncTask> worker_;
  std::optional<ReportRequestSnapshot> in_flight_;

  QLabel* title_ = nullptr;
  QLabel* type_label_ = nullptr;
  QComboBox* kind_combo_ = nullptr;
  QLabel* range_label_ = nullptr;
  DateEntryEdit* from_date_ = nullptr;
  DateEntryEdit* to_date_ = nullptr;
  QPushButton* apply_btn_ = nullptr;
  QLabel* account_label_ = nullptr;
  QComboBox* account_combo_ = nullptr;
  QLabel* tx_type_label_ = nullptr;
  QComboBox* tx_type_combo_ = nullptr;
  QLabel* category_label_ = nullptr;
  QComboBox* category_combo_ = nullptr;
  QLabel* tag_label_ = nullptr;
  QComboBox* tag_combo_ = nullptr;
  QCheckBox* include_children_ = nullptr;
  QPushButton* clear_btn_ = nullptr;
  QPushButton* period_month_ = nullptr;
  QPushButton* period_3m_ = nullptr;
  QPushButton* period_year_ = nullptr;
  QPushButton* period_custom_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* previous_label_ = nullptr;
  QLabel* yoy_label_ = nullptr;
  ReportKindPages* pages_ = nullptr;
  ReportAuditTrail* audit_ = nullptr;
};

}  // namespace kelvo::ui

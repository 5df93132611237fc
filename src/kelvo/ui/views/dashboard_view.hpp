#pragma once

#include <QDate>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/db/records/report.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace kelvo::ui {

class AsyncTask;
class CardWidget;

// Month offsets of the period buttons, in button order.
inline constexpr std::array<int, 3> DASHBOARD_FILTER_MONTHS{0, 3, 6};

// The first day of the month `months` before the month of `today`
// (stepping back over year ends); `today`'s own month for 0.
QDate dashboard_since_date(const QDate& today, int months);

// The page the window opens on: income, expense, net and savings since the
// chosen period's start (future-dated rows included), and the ten newest
// transactions of that period, editable and deletable in place. It never
// refreshes by itself.
class DashboardView : public Page {
  Q_OBJECT
 public:
  explicit DashboardView(const ViewContext& context, QWidget* parent = nullptr);
  ~DashboardView() override;

  void refresh() override;
  // While the file is being checked before its first refresh: the cards
  // show no figures and a note says why.
  void show_checking();

  // Chooses the period button at `index` (0-2), restyles them, refreshes.
  void choose_period(int index);
  int period_index() const { return period_; }
  void edit_selected();
  void delete_selected();
  // The Edit/Delete menu for a right-click at `pos` (viewport coordinates):
  // that row becomes current; nothing over the empty area.
  std::unique_ptr<QMenu> context_menu_at(const QPoint& pos);
  std::optional<db::TransactionListRecord> selected_transaction() const;

 private:
  void build();
  // The page's own texts in the stored language.
  void set_texts();
  void set_headers();
  void load();
  // The cards of the period's totals, each currency's part of them.
  void show_totals(const std::vector<db::CurrencySummaryRecord>& groups);
  void restyle_periods();
  void open_context_menu(const QPoint& pos);
  QString text(const char* key) const;

  ViewContext context_;
  // Edits go through the transactions service, which writes a row's fields
  // and its tags in one block.
  app::view_services::TransactionsViewService service_;
  int period_ = 0;
  std::vector<db::TransactionListRecord> rows_;

  QLabel* title_ = nullptr;
  QButtonGroup* periods_ = nullptr;
  std::array<QPushButton*, 3> period_buttons_{};
  CardWidget* income_ = nullptr;
  CardWidget* expense_ = nullptr;
  CardWidget* net_ = nullptr;
  CardWidget* savings_ = nullptr;
  QLabel* check_note_ = nullptr;
  QLabel* recent_title_ = nullptr;
  QTableWidget* table_ = nullptr;
  // The period's totals being summed off the window's thread.
  QPointer<AsyncTask> totals_task_;
};

}  // namespace kelvo::ui

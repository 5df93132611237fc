#pragma once

#include <QDate>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace kelvo::ui {

class AsyncTask;
class DateEntryEdit;
class TransactionsTableModel;

using TransactionsViewContext = PageContext<app::view_services::TransactionsViewService>;

// The ledger's movements: a filter bar, the table of the newest 1000 rows
// that match it, their totals, and the record commands. Every command that
// writes ends with a reload under the filter bar's current values; nothing
// is reselected afterwards.
class TransactionsView : public Page {
  Q_OBJECT
 public:
  explicit TransactionsView(const TransactionsViewContext& context, QWidget* parent = nullptr);
  ~TransactionsView() override;

  // Reloads with the filter bar as it stands.
  void refresh() override;

  // The toolbar's commands; the menus call the first three.
  void open_add_dialog();
  void open_transfer_dialog();
  void open_credit_payment_dialog();
  void edit_selected();
  void delete_selected();
  void duplicate_selected();
  // The context menu's quick changes.
  void change_account();
  void change_category();
  void change_date();
  // Resets the filter bar to its defaults, then reloads.
  void clear_filters();

  // The context menu for a right-click at `pos` (viewport coordinates):
  // that row becomes the current, selected row; nothing below the last row.
  std::unique_ptr<QMenu> context_menu_at(const QPoint& pos);

  // The row record of the current row, while a cell is selected.
  std::optional<db::TransactionListRecord> selected_transaction() const;
  TransactionsTableModel* model() const { return model_; }

  // Counts a filter's totals; the service's `load_totals` unless replaced
  // (tests hold a count back with it). Called on a worker thread.
  using TotalsLoader = std::function<app::view_services::TransactionsTotals(
      const app::view_services::TransactionsFilter&)>;
  void set_totals_loader(TotalsLoader loader) { totals_loader_ = std::move(loader); }
  // Whether the totals of the last load are still being counted.
  bool counting() const { return !counted_.has_value(); }
  // Whether the rows of the last load's search are still being read.
  bool searching() const { return searching_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Puts the four totals in one row when they fit the frame, else two or
  // one to a row, so long figures never widen the page.
  void arrange_totals();

  void build();
  // Reloads with the filter bar as it stands, after refusing a date it
  // cannot read with a message.
  void apply_filters();
  void load();
  void refill_filters(const app::view_services::TransactionsFilterOptions& options);
  // The list and its filters' choices from `state`, with the totals bar as
  // it stands.
  void show_rows(app::view_services::TransactionsViewState state);
  // The count and totals of every row of `filter`, off the window's thread:
  // the newest request's arrive, older ones are dropped.
  void count_totals(const app::view_services::TransactionsFilter& filter);
  // The totals bar for `counted_`: "…" and the counting note while none.
  void show_totals(const app::view_services::PresentationContext& presentation);
  void show_highlighted_message(const app::view_services::OperationFeedback& feedback);
  // True (after the refusal message) for a balance adjustment.
  bool refuse_balance_adjustment(const db::TransactionListRecord& row);
  void open_context_menu(const QPoint& pos);
  void retranslate();
  QString text(const char* key) const;

  ViewContext context_;
  app::view_services::TransactionsViewService& service_;
  app::view_services::TransactionsFilterOptions options_;

  QLabel* title_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* duplicate_ = nullptr;
  QPushButton* transfer_ = nullptr;
  QPushButton* credit_payment_ = nullptr;
  QLabel* from_label_ = nullptr;
  DateEntryEdit* from_ = nullptr;
  QLabel* to_label_ = nullptr;
  DateEntryEdit* to_ = nullptr;
  QLabel* account_label_ = nullptr;
  QComboBox* account_ = nullptr;
  QLabel* category_label_ = nullptr;
  QComboBox* category_ = nullptr;
  QLabel* search_label_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* tag_label_ = nullptr;
  QComboBox* tag_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* clear_ = nullptr;
  // The filter dates of the last load; a field whose text cannot be read
  // leaves its own in force.
  QDate from_in_force_;
  QDate to_in_force_;
  QTableView* table_ = nullptr;
  TransactionsTableModel* model_ = nullptr;
  QLabel* income_ = nullptr;
  QLabel* expense_ = nullptr;
  QLabel* net_ = nullptr;
  QLabel* savings_ = nullptr;
  QLabel* mixed_note_ = nullptr;
  // Says when the list shows only the newest of the filter's rows.
  QLabel* listed_note_ = nullptr;
  QFrame* totals_ = nullptr;
  QGridLayout* totals_grid_ = nullptr;
  int totals_per_row_ = 0;
  // The last load's count and totals, once counted.
  std::optional<app::view_services::TransactionsTotals> counted_;
  TotalsLoader totals_loader_;
  // A search's rows, read off the window's thread, and the last load's
  // count; a newer load cancels both.
  bool searching_ = false;
  bool count_failed_ = false;
  QPointer<AsyncTask> rows_task_;
  QPointer<AsyncTask> totals_task_;
};

}  // namespace kelvo::ui

#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

#include "kelvo/app/view_services/budget_analysis_view_service.hpp"
#include "kelvo/db/records/budget.hpp"
#include "kelvo/db/records/budget_analysis.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

class CardWidget;

// The budget workspace's monthly tracking: for one month of a budget's
// year, what each expense category was assigned, what was spent, what is
// left and whether it is overdrawn, with the move of part of an unspent
// assignment to another category. The panel remembers whose month it holds,
// so the page can tell when it is another budget's.
class BudgetTrackingPanel : public QWidget {
  Q_OBJECT
 public:
  BudgetTrackingPanel(db::Database& db, int today_month, int today_year, QWidget* parent = nullptr);

  // The year picker follows the budget's year.
  void set_year(std::int64_t year);
  // Reads and shows the chosen month of `budget`; false when the budget,
  // month or year is refused (the hint then says why and the panel is
  // emptied).
  bool run(const db::BudgetRecord& budget);
  // Empties the table, cards and pickers and forgets whose month they were;
  // the hint shows `hint`.
  void clear(const QString& hint = {});
  void set_hint(const QString& hint);
  // Forgets the record shown, leaving the table as it is.
  void forget_record() { tracking_.reset(); }
  // The budget whose month the table and the pickers hold.
  std::optional<std::int64_t> budget_id() const { return budget_id_; }
  const std::optional<db::BudgetTracking>& tracking() const { return tracking_; }
  // Moves the typed amount between the picked categories of the month shown;
  // true when it was stored, else the reason has been shown. While the
  // month and year pickers name another month than the table shows, the
  // move is refused until that month is run.
  bool reassign();
  void fit_category_column();

 Q_SIGNALS:
  void run_requested();
  void reassign_requested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // At least every row's least height at that width: the table asks for no
  // height of its own (it takes what the rows leave), which would otherwise
  // let the wrapped reassignment row slide under it.
  int heightForWidth(int width) const override;

 private:
  void populate(const db::BudgetTracking& tracking);
  void clear_outputs();
  // The table as tall as its header and rows.
  void fit_table_to_rows();
  // "Available:" with nothing to move from, and the amount field's hint.
  void show_nothing_available();
  void on_source_changed();
  std::int64_t month() const;
  QString text(const char* key, const char* default_text = "") const;

  db::Database& db_;
  app::view_services::BudgetAnalysisViewService analysis_;
  // Today's month when the month picker holds none.
  std::int64_t default_month_ = 1;
  std::optional<db::BudgetTracking> tracking_;
  std::optional<std::int64_t> budget_id_;
  // The year and month whose rows the table holds.
  std::optional<std::pair<std::int64_t, std::int64_t>> shown_month_;

  QComboBox* month_combo_ = nullptr;
  QSpinBox* year_spin_ = nullptr;
  QPushButton* run_button_ = nullptr;
  CardWidget* assigned_card_ = nullptr;
  CardWidget* executed_card_ = nullptr;
  CardWidget* available_card_ = nullptr;
  QLabel* hint_ = nullptr;
  QTableWidget* table_ = nullptr;
  QComboBox* source_ = nullptr;
  QLabel* available_ = nullptr;
  QComboBox* target_ = nullptr;
  QLineEdit* amount_ = nullptr;
  QPushButton* reassign_button_ = nullptr;
};

}  // namespace kelvo::ui

#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/budget.hpp"

class QLabel;
class QStackedWidget;
class QTableWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

class FrozenColumnTable;

// The plan's annual totals, as its cards show them.
struct BudgetPlanTotals {
  core::Money income;
  core::Money expense;
  core::Money balance;
  QString currency;
};

// The budget workspace's editor: the plan of one budget as a grid of
// categories by month with its section, subtotal and balance rows, or the
// placeholder while no plan is shown. A typed month cell (an amount or an
// "=" formula in the user's number format) is stored into the budget whose
// plan the grid holds, and the row total, the subtotals and the balance
// follow from the grid's own amounts without reading storage again. The
// page tells the panel which budget it shows and asks before each write.
class BudgetPlanPanel : public QWidget {
  Q_OBJECT
 public:
  explicit BudgetPlanPanel(db::Database& db, QWidget* parent = nullptr);

  // Reads the budget's plan into the grid and shows it.
  void load(const db::BudgetRecord& budget);
  // Forgets the plan: no rows, no loaded budget.
  void clear();
  // Shows the grid when it holds the plan of `budget_id`, else the
  // placeholder.
  void show_for(std::optional<std::int64_t> budget_id);
  // The placeholder's hint.
  void set_hint(const QString& hint);
  // The budget whose plan the grid holds.
  std::optional<std::int64_t> loaded_budget_id() const;
  // The loaded plan's totals as last loaded or recomputed.
  const std::optional<BudgetPlanTotals>& totals() const { return totals_; }
  // Set while the grid is being filled.
  bool loading() const { return loading_; }
  // True while the grid, not the placeholder, is in front.
  bool grid_in_front() const;
  // Marks a cell whose value was refused: the message as its tooltip, the
  // cell current and in view.
  void mark_cell(int row, int column, const QString& message);
  void fit_category_column();

  // Asked before a typed cell is stored; false refuses the write, and the
  // cell shows again what it holds.
  void set_write_check(std::function<bool()> check) { write_check_ = std::move(check); }

  // Pastes the clipboard's text at the current cell, as Ctrl+V does with no
  // cell editor open: one value goes into the cell as if typed there; a
  // block (rows of tab-separated values) fills the cells from there, each
  // value read by the cell's reader, all stored in one write or, when one
  // is refused or falls outside the month cells, none with the reason.
  void paste_text(const QString& text);

 Q_SIGNALS:
  // The totals changed (a load or an edit).
  void totals_changed();
  // A typed value that cannot be stored, with why; sent once the cell's
  // signal has returned.
  void value_refused(int row, int column, const QString& message);
  // Storing the cell failed; sent once the cell's signal has returned.
  void store_failed(const QString& message, int level);
  // Typed or pasted values were stored; sent once the cell's signal has
  // returned. What an earlier refusal said no longer holds.
  void values_stored();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill_placeholder_table();
  void populate(const db::BudgetMatrix& matrix);
  void reset_bookkeeping();
  // Widens the columns' needs by the texts of rows `first` to `last`.
  void measure_rows(int first, int last);
  bool shows_currency_after_edit(int row, int column) const;
  void apply_amount_widths();
  // The widths an edit asked for, once the person no longer works in the
  // grid (neither its focus nor the pointer in it): a column moving under
  // the pointer would send the next click to another month.
  void apply_widths_when_idle();
  bool works_in_grid() const;
  // The grid's room changed: at once when the window changed size, and
  // otherwise (a card grown by an amount just stored, a scroll bar come or
  // gone) once the person no longer works in the grid.
  void on_viewport_resized();
  // True for the twelve month cells of a category row: the cells a value
  // enters.
  bool takes_values(int row, int column) const;
  // The cell's one reader: the amount the entry stands for, or why it
  // cannot be stored.
  std::variant<core::Money, QString> read_cell(const QString& entry) const;
  void refuse(int row, int column, const QString& message);
  void on_cell_changed(int row, int column);
  void recompute(int row, int column, core::Money amount);
  // Runs `work` once the grid's cell signal has returned: reloading the grid
  // inside it would delete the item being changed.
  void after_cell_signal(std::function<void()> work);
  QString text(const char* key, const char* default_text = "") const;

  db::Database& db_;
  std::function<bool()> write_check_;
  std::optional<db::BudgetRecord> loaded_;
  // The currency of the plan the grid holds or is being filled with.
  QString currency_;
  std::optional<BudgetPlanTotals> totals_;
  bool loading_ = false;

  // Grid bookkeeping, reset by every fill.
  std::map<std::int64_t, int> category_rows_;
  std::map<std::int64_t, std::string> category_types_;
  std::optional<int> income_total_row_;
  std::optional<int> expense_total_row_;
  std::optional<int> balance_row_;
  // The width each column's texts need, from the fill and the edits since.
  std::array<int, 14> amount_widths_{};
  // The room the delegate and the style add around a text, per weight
  // (DemiBold or not), measured once per fill so that an edit measures its
  // texts as the fill did.
  std::map<bool, int> text_room_;
  // An edit measured wider texts while the person worked in the grid.
  bool widths_pending_ = false;
  // The grid's room changed while the person worked in it.
  bool room_pending_ = false;
  // The window's size when the grid's room was last shared out.
  QSize window_size_;

  QStackedWidget* plan_stack_ = nullptr;
  FrozenColumnTable* plan_table_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QTableWidget* placeholder_table_ = nullptr;
  QLabel* placeholder_hint_ = nullptr;
};

}  // namespace kelvo::ui

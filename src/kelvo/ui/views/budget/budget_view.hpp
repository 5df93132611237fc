#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/budget_analysis_view_service.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/database/facades/budget_facade.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTableWidgetItem;

namespace kelvo::ui {

class CardWidget;

// The item role of an amount cell that holds its amount as a number; the
// page's arithmetic reads this role, never the displayed text.
inline constexpr int BUDGET_AMOUNT_ROLE = Qt::UserRole + 1;
// The category column is this share of the table's width, and never
// narrower than the minimum.
inline constexpr double CATEGORY_COLUMN_WIDTH_RATIO = 0.2;
inline constexpr int CATEGORY_COLUMN_MIN_WIDTH = 160;

// What the budget creation form hands back once accepted.
struct BudgetDraft {
  std::string code;
  std::int64_t year = 0;
  std::string currency;
};

// Opens the budget creation form modally over `parent`; nothing when the
// user does not accept it.
using BudgetCreateForm =
    std::function<std::optional<BudgetDraft>(const ViewContext& context, QWidget* parent)>;

// The program's own creation form, run through the context's `run_dialog`.
std::optional<BudgetDraft> run_budget_create_dialog(const ViewContext& context, QWidget* parent);

struct BudgetViewContext : ViewContext {
  // Unset means the program's own form.
  BudgetCreateForm create_form;
};

// The page's own state.
struct BudgetViewState {
  // The budget selected in the picker.
  std::optional<std::int64_t> current_budget_id;
  // The budget whose plan the grid and the plan cards show.
  std::optional<std::int64_t> loaded_budget_id;
  // The last monthly tracking shown.
  std::optional<db::BudgetTracking> current_monthly_tracking;
  // The budget list as last read.
  std::vector<db::BudgetRecord> budget_list_cache;
  // The list must be read again at the next refresh.
  bool budget_list_dirty = true;
  // Set while the grid is being filled, so that edit signals are ignored.
  bool loading_budget_table = false;
};

// The budget workspace: pick a yearly budget, load its plan as a grid of
// categories by month, type amounts or "=" formulas into the month cells
// and see the plan's totals on three cards. The toolbar also creates,
// proposes, deletes and marks the default budget of a year. Two more modes
// set the plan against actual amounts per period (with a workbook export)
// and follow one month's spending per category, moving unspent assignment
// between categories. Entering the page reads at most the budget list; the
// plan and both modes are read only on request.
class BudgetView : public Page {
  Q_OBJECT
 public:
  enum class Mode { Editor, Comparison, Tracking };

  explicit BudgetView(const ViewContext& context, QWidget* parent = nullptr);
  explicit BudgetView(const BudgetViewContext& context, QWidget* parent = nullptr);

  // Reads the budget list when it is stale and applies the selection rule.
  void refresh() override;
  // The create command: the creation form, then the new budget's plan.
  void open_create_dialog();

  const BudgetViewState& state() const { return state_; }
  Mode mode() const { return mode_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_ui();
  QWidget* build_toolbar();
  QWidget* build_editor_panel();
  QWidget* build_comparison_panel();
  QWidget* build_tracking_panel();
  void fill_placeholder_table();

  // Selection and states.
  std::vector<db::BudgetRecord> load_budget_list();
  void apply_budget_selection_state(const std::vector<db::BudgetRecord>& budgets);
  void on_budget_changed(int index);
  void mark_budget_pending();
  void clear_budget_outputs();
  void set_budget_enabled(bool enabled);
  void set_budget_view_mode(Mode mode);
  // A mode button turned off: the editor, pending when the selected budget
  // is not the loaded one.
  void leave_mode();
  std::optional<db::BudgetRecord> selected_budget();
  void set_budget_status(const QString& text, const QString& color = QStringLiteral("#9FB3C8"));
  void set_tracking_year(std::int64_t year);
  void select_in_picker(std::optional<std::int64_t> budget_id);
  // Puts every panel and card on the selected budget: the plan grid and its
  // cards show only when they hold that budget's plan, and a mode's panel
  // that holds another budget's figures is emptied back to its hint.
  void show_selected_budget();
  // True when the grid on screen is the selected budget's.
  bool plan_on_screen() const;
  // Forgets everything read from a file that has been closed since (a
  // restore replaces it); true when it did.
  bool forget_if_file_changed();

  // The plan grid.
  void load_budget();
  void populate_budget_table(const db::BudgetMatrix& matrix);
  void fit_month_columns(const db::BudgetMatrix& matrix);
  void on_budget_cell_changed(int row, int column);
  void refresh_budget_row_and_summaries(int row, int column, core::Money amount);
  // Runs `work` once the grid's cell signal has returned: reloading the grid
  // inside it would delete the item being changed.
  void after_cell_signal(std::function<void()> work);
  void reject_cell_value(int row, int column, const QString& message);
  void show_plan_cards(core::Money income, core::Money expense, core::Money balance,
                       const QString& currency);
  void clear_plan_cards();
  // The write refused: the cell shows what it holds, the plan goes back to
  // its hint, and the page says why.
  void refuse_cell_write(int row, int column);
  void set_category_column_widths();

  // The comparison with actual amounts.
  void on_toggle_compare(bool on);
  void refresh_comparison();
  void populate_comparison_table(const app::view_services::ComparisonView& view);
  void clear_comparison_table();
  void fit_comparison_columns();
  void fit_comparison_category_column();
  void on_export_comparison_excel();
  std::string current_granularity() const;

  // The monthly tracking and reassignment.
  void on_toggle_monthly_tracking(bool on);
  void refresh_monthly_tracking();
  void populate_monthly_tracking(const db::BudgetTracking& tracking);
  // Empties the tracking table, cards and reassignment pickers.
  void clear_tracking_outputs();
  void on_reassign_source_changed();
  void on_apply_reassignment();
  std::int64_t tracking_month() const;

  // The commands.
  // The selected budget a command works on; nothing (after starting over)
  // when the file was replaced since the page read it.
  std::optional<db::BudgetRecord> command_budget();
  void on_propose_budget();
  void on_delete_budget();
  void on_set_default_budget();

  QString text(const char* key, const char* default_text = "") const;
  QString title() const;

  ViewContext context_;
  BudgetCreateForm create_form_;
  BudgetViewState state_;
  Mode mode_ = Mode::Editor;
  std::uint64_t generation_ = 0;
  app::view_services::BudgetAnalysisViewService analysis_;
  // Today's month when the month picker holds none.
  std::int64_t default_month_ = 1;

  // Grid bookkeeping, reset by every fill.
  std::map<std::int64_t, int> category_rows_;
  std::map<std::int64_t, std::string> category_types_;
  std::optional<int> income_total_row_;
  std::optional<int> expense_total_row_;
  std::optional<int> balance_row_;
  // The loaded plan's annual totals, for its cards when it is shown again.
  struct PlanTotals {
    core::Money income;
    core::Money expense;
    core::Money balance;
    QString currency;
  };
  std::optional<PlanTotals> loaded_totals_;
  // The budgets whose figures the comparison and the tracking panels hold.
  std::optional<std::int64_t> compared_budget_id_;
  std::optional<std::int64_t> tracked_budget_id_;

  QComboBox* picker_ = nullptr;
  QPushButton* load_button_ = nullptr;
  QPushButton* new_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QPushButton* set_default_button_ = nullptr;
  QPushButton* propose_button_ = nullptr;
  QPushButton* compare_button_ = nullptr;
  QPushButton* tracking_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QLabel* granularity_label_ = nullptr;
  QComboBox* granularity_combo_ = nullptr;
  QLabel* status_label_ = nullptr;
  CardWidget* income_card_ = nullptr;
  CardWidget* expense_card_ = nullptr;
  CardWidget* balance_card_ = nullptr;
  QLabel* warning_label_ = nullptr;
  QStackedWidget* content_stack_ = nullptr;
  QWidget* editor_panel_ = nullptr;
  QWidget* comparison_panel_ = nullptr;
  QWidget* tracking_panel_ = nullptr;
  QStackedWidget* plan_stack_ = nullptr;
  QTableWidget* plan_table_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QTableWidget* placeholder_table_ = nullptr;
  QLabel* placeholder_hint_ = nullptr;
  QLabel* comparison_hint_ = nullptr;
  QTableWidget* comparison_table_ = nullptr;
  // The width each comparison column's texts need, from the last fill.
  std::vector<int> comparison_widths_;
  QLabel* tracking_hint_ = nullptr;
  QComboBox* tracking_month_combo_ = nullptr;
  QSpinBox* tracking_year_spin_ = nullptr;
  QPushButton* tracking_run_button_ = nullptr;
  CardWidget* tracking_assigned_card_ = nullptr;
  CardWidget* tracking_executed_card_ = nullptr;
  CardWidget* tracking_available_card_ = nullptr;
  QTableWidget* tracking_table_ = nullptr;
  QComboBox* reassign_source_ = nullptr;
  QLabel* reassign_available_ = nullptr;
  QComboBox* reassign_target_ = nullptr;
  QLineEdit* reassign_amount_ = nullptr;
  QPushButton* reassign_button_ = nullptr;
};

}  // namespace kelvo::ui

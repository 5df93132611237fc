#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/db/records/budget.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/budget/budget_plan_panel.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/views/page.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace kelvo::ui {

class BudgetComparisonPanel;
class BudgetTrackingPanel;
class CardWidget;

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

// The page's state as one record.
struct BudgetViewState {
  // The budget selected in the picker: the budget the page shows.
  std::optional<std::int64_t> current_budget_id;
  // The budget whose plan the grid holds.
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
//
// The budget selected in the picker is the budget the page shows: each of
// the three panels remembers whose figures it holds, and one that holds
// another budget's is shown as waiting for its own (or is read again),
// never under the picker's name. A cell is written only from the grid on
// screen, into the budget whose plan it holds, which is then the selected
// one.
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

  BudgetViewState state() const;
  Mode mode() const { return mode_; }

  // While the tracking shows all its rows the page is as tall as its wrapped
  // texts need at its width too, so that the page scrolls to its end.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_ui();
  QWidget* build_toolbar();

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
  void select_in_picker(std::optional<std::int64_t> budget_id);
  // Puts every panel and card on the selected budget: the grid and the plan
  // cards show only the selected budget's plan, and a mode's panel holding
  // another budget's figures goes back to its hint.
  void show_selected_budget();
  // The plan cards: the selected budget's plan totals (the grid's when it
  // holds that plan, else those read with the comparison or the tracking on
  // screen), else zero.
  void update_plan_cards();
  std::optional<BudgetPlanTotals> selected_plan_totals() const;
  // Reads the plan totals of a budget a mode shows without its grid.
  void read_mode_totals(const db::BudgetRecord& budget);
  // The deficit warning shows while the page is enabled and it has a text.
  void show_warning();
  // True when the grid on screen holds the selected budget's plan.
  bool plan_on_screen() const;
  // Asked by the grid before a cell is stored.
  bool may_write_cell();
  // Forgets everything read from a file that has been closed since (a
  // restore replaces it); true when it did.
  bool forget_if_file_changed();

  // The plan grid.
  void load_budget();
  void on_value_refused(int row, int column, const QString& message);

  // The comparison with actual amounts.
  void on_toggle_compare(bool on);
  void refresh_comparison();
  void on_export_comparison_excel();
  std::string current_granularity() const;

  // The monthly tracking and reassignment.
  void on_toggle_monthly_tracking(bool on);
  void refresh_monthly_tracking();
  void on_apply_reassignment();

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
  std::optional<std::int64_t> current_budget_id_;
  std::vector<db::BudgetRecord> budget_list_cache_;
  bool budget_list_dirty_ = true;
  Mode mode_ = Mode::Editor;
  std::uint64_t generation_ = 0;
  // The plan totals of the budget the comparison or the tracking was last
  // read for, when its grid was not the loaded one.
  std::optional<std::pair<std::int64_t, BudgetPlanTotals>> mode_totals_;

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
  BudgetPlanPanel* plan_ = nullptr;
  BudgetComparisonPanel* comparison_ = nullptr;
  BudgetTrackingPanel* tracking_ = nullptr;
};

}  // namespace kelvo::ui

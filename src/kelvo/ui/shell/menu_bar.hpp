#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "kelvo/ui/views/reports/report_kinds.hpp"

class QAction;
class QMainWindow;

// The main window's menu bar, built from one fixed table of menus and
// actions in the window's language. The table names what each action does
// through `MenuActions`, so the bar can be built (and tested) apart from the
// window.
namespace kelvo::ui {

// While true the Mobile menu is left out, so nothing in the interface starts
// the mobile sync server.
inline constexpr bool HIDE_MOBILE = true;

// What the actions do, one entry per table row. An action whose operation
// is unset is built disabled.
struct MenuActions {
  std::function<void()> import_csv;
  std::function<void()> export_csv;
  std::function<void()> backup;
  std::function<void()> restore;
  std::function<void()> exit;
  std::function<void()> open_accounts;
  std::function<void()> add_account;
  std::function<void()> open_reconciliation;
  std::function<void()> open_transactions;
  std::function<void()> add_transaction;
  std::function<void()> transfer;
  std::function<void()> credit_payment;
  std::function<void()> open_budget;
  std::function<void()> add_budget;
  std::function<void()> open_categories;
  std::function<void()> add_income_category;
  std::function<void()> add_expense_category;
  std::function<void()> open_tags;
  std::function<void()> add_tag;
  std::function<void()> open_recurring;
  std::function<void()> add_recurring;
  std::function<void()> apply_recurring;
  // Called with the entry's fixed report kind (0 to 3).
  std::function<void(int)> open_report_type;
  std::function<void()> open_kelvo_analysis;
  std::function<void()> open_goals;
  std::function<void()> add_goal;
  std::function<void()> contribute_goal;
  std::function<void()> open_compound_interest;
  std::function<void()> open_loan_amortization;
  std::function<void()> open_goal_simulator;
  std::function<void()> mobile_sync;
  // The two View toggles run after their checked state has changed.
  std::function<void()> toggle_sidebar;
  std::function<void()> toggle_prompt_panel;
  std::function<void()> open_settings;
  std::function<void()> about;
  std::function<void()> open_documentation;
};

// The View toggles of the bar just built.
struct MenuToggles {
  QPointer<QAction> sidebar;
  QPointer<QAction> prompt;
};

class MenuBuilder {
 public:
  // Empties the window's menu bar (the menus of an earlier build are deleted
  // with their actions) and builds the table in `language`. Every action
  // belongs to its menu; the two toggles start checked as given. The Mobile
  // menu stands between Tools and View unless `hide_mobile` is set.
  static MenuToggles build(QMainWindow& window, const QString& language, const MenuActions& actions,
                           bool sidebar_shown = true, bool prompt_shown = true,
                           bool hide_mobile = HIDE_MOBILE);
};

}  // namespace kelvo::ui

// The window's menu bar: the fixed menu table of MenuBuilder, tied to the
// window's operations, and its rebuild after a settings save.
#include <QFrame>

#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/menu_bar.hpp"

namespace kelvo::ui {

// Ties each menu entry to a window operation through a lambda that captures this, then lets
// MenuBuilder create the menus in language_. It runs for the first build and again through
// rebuild_menus(), so it reads the language and the panels' visibility afresh each time.
void MainWindow::build_menu() {
  MenuActions actions;
  actions.import_csv = [this] { on_import_csv(); };
  actions.export_csv = [this] { on_export_csv(); };
  actions.backup = [this] { on_backup(); };
  actions.restore = [this] { on_restore(); };
  // Leaving goes through QWidget::close(), so the window gets its close event first, as it does
  // when its title bar button is used.
  actions.exit = [this] { close(); };
  actions.open_accounts = [this] { menu_open_accounts(); };
  actions.add_account = [this] { menu_add_account(); };
  actions.open_reconciliation = [this] { menu_open_reconciliation(); };
  actions.open_transactions = [this] { menu_open_transactions(); };
  actions.add_transaction = [this] { menu_add_transaction(); };
  actions.transfer = [this] { menu_transfer(); };
  actions.credit_payment = [this] { menu_credit_payment(); };
  actions.open_budget = [this] { menu_open_budget(); };
  actions.add_budget = [this] { menu_add_budget(); };
  actions.open_categories = [this] { menu_open_categories(); };
  actions.add_income_category = [this] { menu_add_income_category(); };
  actions.add_expense_category = [this] { menu_add_expense_category(); };
  actions.open_tags = [this] { menu_open_tags(); };
  actions.add_tag = [this] { menu_add_tag(); };
  actions.open_recurring = [this] { menu_open_recurring(); };
  actions.add_recurring = [this] { menu_add_recurring(); };
  actions.apply_recurring = [this] { menu_apply_recurring(); };
  // The one entry that carries a value: the kind given by the menu is passed on unchanged.
  actions.open_report_type = [this](int kind) { open_report_type(kind); };
  actions.open_kelvo_analysis = [this] { menu_open_kelvo_analysis(); };
  actions.open_goals = [this] { menu_open_goals(); };
  actions.add_goal = [this] { menu_add_goal(); };
  actions.contribute_goal = [this] { menu_contribute_goal(); };
  actions.toggle_sidebar = [this] { toggle_sidebar(); };
  actions.toggle_prompt_panel = [this] { toggle_prompt_panel(); };
  actions.open_settings = [this] { menu_open_settings(); };
  actions.open_compound_interest = [this] { menu_open_compound_interest(); };
  actions.open_loan_amortization = [this] { menu_open_loan_amortization(); };
  actions.open_goal_simulator = [this] { menu_open_goal_simulator(); };
  actions.mobile_sync = [this] { on_mobile_sync(); };
  actions.about = [this] { on_about(); };
  actions.open_documentation = [this] { on_open_documentation(); };

  // A rebuild while a panel is hidden keeps its toggle unchecked.
  const bool sidebar_shown = sidebar_panel_ == nullptr || sidebar_panel_->isVisibleTo(this);
  // isVisibleTo(this) tells whether the panel would show once the window does. isVisible() would
  // be false for both panels while the window itself is not on the screen yet, and both toggles
  // would start unchecked. A panel not created yet counts as shown.
  const bool prompt_shown = footer_ == nullptr || footer_->isVisibleTo(this);
  const MenuToggles toggles = MenuBuilder::build(*this, language_, actions, sidebar_shown,
                                                 prompt_shown, seams_.hide_mobile);
  // Must be taken over after every build, since the builder deletes the previous actions;
  // toggle_sidebar() and toggle_prompt_panel() read the checked state through these two.
  act_sidebar_ = toggles.sidebar;
  act_prompt_ = toggles.prompt;
}

void MainWindow::rebuild_menus() {
  // The builder deletes the menus (and their actions) of the previous build,
  // so repeated saves leave nothing behind.
  build_menu();
}

}  // namespace kelvo::ui

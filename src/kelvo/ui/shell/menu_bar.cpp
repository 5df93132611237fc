/*
 * Turns a fixed table of rows into the window's menu bar. build() first retires the menus marked
 * by an earlier build, then walks the table once: a menu row opens a menu, and the rows after it
 * become that menu's entries. Action rows name a member of MenuActions, which is looked up in the
 * object passed in and copied into the connection. A changed callback or language therefore takes
 * effect with the next build. The two View toggles are handed back so that the caller can reach
 * their checked state.
 */
#include "kelvo/ui/shell/menu_bar.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <string>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"

namespace kelvo::ui {
namespace {

using Operation = std::function<void()> MenuActions::*;

// Marks the menus a build made, so the next build deletes exactly those.
constexpr const char* BUILT_MENU_PROPERTY = "kelvo_built_menu";

// The null fields tell the kinds of row apart: `menu_key` set means a menu, both keys null a
// separator, and `key` alone an entry.
struct Row {
  // A row with a menu key opens a new menu; the rows after it are its
  // entries until the next menu row.
  const char* menu_key = nullptr;
  // The action's catalog key; nullptr for a separator.
  const char* key = nullptr;
  // A pointer to a member, not a function, so the table stays constant and works with whichever
  // MenuActions object build() is given.
  Operation operation = nullptr;
  // A Reports entry passes its fixed kind instead of calling `operation`.
  int report_kind = -1;
  // Key text as QKeySequence reads it, such as "Ctrl+Q"; nullptr leaves the action without a
  // shortcut.
  const char* shortcut = nullptr;
  bool checkable = false;
};

Row menu(const char* key) {
  return Row{.menu_key = key};
}
Row action(const char* key, Operation operation, const char* shortcut = nullptr) {
  return Row{.key = key, .operation = operation, .shortcut = shortcut};
}
Row toggle(const char* key, Operation operation, const char* shortcut) {
  return Row{.key = key, .operation = operation, .shortcut = shortcut, .checkable = true};
}
// Leaves `operation` null, so build() must handle report rows before it looks up an operation.
Row report(const char* key, int kind) {
  return Row{.key = key, .report_kind = kind};
}
// An all-default row: with both keys null, build() draws a line in the current menu.
Row separator() {
  return Row{};
}

using A = MenuActions;
// clang-format off
const Row MENU_TABLE[] = {
    menu("menu.file"),
    action("menu.file.import_csv", &A::import_csv),
    action("menu.file.export_csv", &A::export_csv),
    separator(),
    action("menu.file.backup", &A::backup),
    action("menu.file.restore", &A::restore),
    separator(),
    action("menu.file.exit", &A::exit, "Ctrl+Q"),
    menu("menu.accounts"),
    action("menu.accounts.view", &A::open_accounts),
    action("menu.accounts.add", &A::add_account),
    action("menu.accounts.reconcile", &A::open_reconciliation),
    menu("menu.transactions"),
    action("menu.transactions.view", &A::open_transactions),
    action("menu.transactions.add", &A::add_transaction),
    action("menu.transactions.transfer", &A::transfer),
    action("menu.transactions.card_payment", &A::credit_payment),
    menu("menu.budget"),
    action("menu.budget.view", &A::open_budget),
    action("menu.budget.add", &A::add_budget),
    menu("menu.categories"),
    action("menu.categories.view", &A::open_categories),
    action("menu.categories.add_income", &A::add_income_category),
    action("menu.categories.add_expense", &A::add_expense_category),
    menu("menu.tags"),
    action("menu.tags.view", &A::open_tags),
    action("menu.tags.add", &A::add_tag),
    menu("menu.recurring"),
    action("menu.recurring.view", &A::open_recurring),
    action("menu.recurring.add", &A::add_recurring),
    action("menu.recurring.apply", &A::apply_recurring),
    menu("menu.reports"),
    report("menu.reports.total", REPORT_TOTAL),
    report("menu.reports.category", REPORT_CATEGORY),
    report("menu.reports.account_trend", REPORT_ACCOUNT_TREND),
    report("menu.reports.cash_flow", REPORT_CASH_FLOW),
    separator(),
    action("menu.reports.kelvo_analysis", &A::open_kelvo_analysis),
    menu("menu.goals"),
    action("menu.goals.view", &A::open_goals),
    action("menu.goals.add", &A::add_goal),
    action("menu.goals.contribute", &A::contribute_goal),
    menu("menu.tools"),
    action("menu.tools.compound_interest", &A::open_compound_interest),
    action("menu.tools.loan_amortization", &A::open_loan_amortization),
    action("menu.tools.goal_simulator", &A::open_goal_simulator),
    menu("menu.mobile"),
    action("menu.mobile.sync", &A::mobile_sync),
    menu("menu.view"),
    toggle("menu.view.toggle_sidebar", &A::toggle_sidebar, "Ctrl+B"),
    toggle("menu.view.toggle_prompt", &A::toggle_prompt_panel, "Ctrl+P"),
    menu("menu.settings"),
    action("menu.settings.open", &A::open_settings, "Ctrl+,"),
    menu("menu.help"),
    action("menu.help.info", &A::about),
    action("menu.help.docs", &A::open_documentation),
};
// clang-format on

// Menus and actions carry their catalog key (dots as underscores) as their
// object name, so tests and the review tool can find them.
QString object_name(const char* key) {
  // Example: "menu.file.exit" becomes "menu_file_exit".
  return QString::fromLatin1(key).replace(QLatin1Char('.'), QLatin1Char('_'));
}

}  // namespace

MenuToggles MenuBuilder::build(QMainWindow& window, const QString& language,
                               const MenuActions& actions, bool sidebar_shown, bool prompt_shown,
                               bool hide_mobile) {
  QMenuBar* bar = window.menuBar();
  // clear() only takes the menus off the bar; the menus (and the actions
  // they own) of the previous build are deleted here, later, so a rebuild
  // started from one of their own triggers stays safe.
  for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
    // Menus without the mark were added by other code. They are taken off the bar by clear() but
    // not deleted.
    if (old->property(BUILT_MENU_PROPERTY).toBool()) {
      // Deletion waits for the event loop, so the old menu is still a child of the bar if another
      // build runs before that. Dropping the mark keeps that build from picking it up again.
      old->setProperty(BUILT_MENU_PROPERTY, false);
      old->deleteLater();
    }
  }
  bar->clear();

  const std::string lang = language.toStdString();
  MenuToggles toggles;
  QMenu* current = nullptr;
  bool skipping = false;
  for (const Row& row : MENU_TABLE) {
    if (row.menu_key != nullptr) {
      // Worked out afresh at each menu row, so a skip ends at the next menu. With `hide_mobile`
      // set, "menu.mobile" turns it on, "menu.mobile.sync" is passed over, and "menu.view" turns
      // it off.
      skipping = hide_mobile && std::string_view(row.menu_key) == "menu.mobile";
      if (skipping)
        continue;
      current = new QMenu(catalog_text(row.menu_key, lang), bar);
      current->setObjectName(object_name(row.menu_key));
      current->setProperty(BUILT_MENU_PROPERTY, true);
      bar->addMenu(current);
      continue;
    }
    // While skipping, `current` still points to the menu before the hidden one, so without this
    // test the hidden entries would land in Tools. The null test drops entries placed before the
    // first menu row.
    if (skipping || current == nullptr)
      continue;
    if (row.key == nullptr) {
      current->addSeparator();
      continue;
    }
    // The menu is the parent, so deleting the menu deletes the action too, and the pointers in
    // MenuToggles then become null.
    auto* item = new QAction(catalog_text(row.key, lang), current);
    item->setObjectName(object_name(row.key));
    if (row.shortcut != nullptr)
      item->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
    current->addAction(item);

    if (row.report_kind >= 0) {
      // The callback and the kind are copied into the connection below, so `actions` need not
      // outlive this call.
      item->setEnabled(static_cast<bool>(actions.open_report_type));
      QObject::connect(item, &QAction::triggered, item,
                       [run = actions.open_report_type, kind = row.report_kind] {
                         if (run)
                           run(kind);
                       });
      continue;
    }
    // A reference here, but the lambda below captures it by value and so holds its own copy of the
    // function.
    const std::function<void()>& run = actions.*(row.operation);
    item->setEnabled(static_cast<bool>(run));
    if (row.checkable) {
      item->setCheckable(true);
      // A checkable row that is not the sidebar counts as the prompt toggle. A third toggle would
      // need its own case here, or it would take over the prompt's state and pointer.
      const bool sidebar = row.operation == &A::toggle_sidebar;
      item->setChecked(sidebar ? sidebar_shown : prompt_shown);
      (sidebar ? toggles.sidebar : toggles.prompt) = item;
    }
    // `triggered` fires on the user's click or shortcut and not on setChecked(), so code can set a
    // toggle's state without running its operation.
    QObject::connect(item, &QAction::triggered, item, [run] {
      if (run)
        run();
    });
  }
  return toggles;
}

}  // namespace kelvo::ui

/*
 * Compares the window's menu bar with one table of titles, entries and shortcuts in two languages,
 * then triggers entries by object name and looks at what the window did. The fixture builds each
 * window over the test database with seams that note a dialog's class and cancel it at once, so a
 * trigger shows up as a page index, a refresh count and a class name. Settings and seams have to
 * be in place before the window is built. Menus replaced by a rebuild are deleted later, so the
 * rebuild test flushes pending deletions before it counts objects.
 */
#include "kelvo/ui/shell/menu_bar.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QUrl>

#include "kelvo/ui/dialogs/category_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::FakePipeline;
using fakes::RecordingBoxes;

struct Entry {
  // Both texts are UTF-8 and are read back with fromUtf8, since the ellipsis lies outside Latin-1.
  const char* en;
  const char* es;
  // Read with fromLatin1 and parsed by QKeySequence, so it stays plain text such as "Ctrl+Q".
  // Entries that name none take the default and are compared in the same way.
  const char* shortcut = "";
};
struct MenuRow {
  const char* en;
  const char* es;
  // "-" marks a separator.
  std::vector<Entry> entries;
};

// The order of rows and entries is part of the expectation, because expect_table compares by
// index. A new entry also changes the total of 38 checked there.
const std::vector<MenuRow>& expected_menus() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<MenuRow> menus = {
      {"File",
       "Archivo",
       {{"Import transactions…", "Importar transacciones…"},
        {"Export transactions…", "Exportar transacciones…"},
        {"-", "-"},
        {"Backup database…", "Respaldar base de datos…"},
        {"Restore database…", "Restaurar base de datos…"},
        {"-", "-"},
        {"Exit", "Salir", "Ctrl+Q"}}},
      {"Accounts",
       "Cuentas",
       {{"View accounts", "Ver cuentas"},
        {"Add account", "Agregar cuenta"},
        {"Reconcile account", "Conciliar cuenta"}}},
      {"Transactions",
       "Transacciones",
       {{"View transactions", "Ver transacciones"},
        {"Add transaction", "Agregar transacción"},
        {"Transfer between accounts", "Transferir entre cuentas"},
        {"Credit Card Payment", "Pago de tarjeta de credito"}}},
      {"Budget",
       "Presupuesto",
       {{"View budget", "Ver presupuesto"}, {"New budget", "Nuevo presupuesto"}}},
      {"Categories",
       "Categorías",
       {{"View categories", "Ver categorías"},
        {"Add income category", "Agregar categoría de ingreso"},
        {"Add expense category", "Agregar categoría de gasto"}}},
      {"Tags", "Etiquetas", {{"View tags", "Ver etiquetas"}, {"Create tag", "Crear etiqueta"}}},
      {"Recurring",
       "Recurrentes",
       {{"View recurring transactions", "Ver transacciones recurrentes"},
        {"Add recurring transaction", "Agregar transacción recurrente"},
        {"Apply recurring…", "Aplicar movimientos…"}}},
      {"Reports",
       "Reportes",
       {{"Total income and expenses", "Total ingresos y gastos"},
        {"Category breakdown", "Desglose por categoría"},
        {"Account trend", "Tendencia de cuenta"},
        {"Cash flow", "Flujo de efectivo"},
        {"-", "-"},
        {"KELVO Analysis", "Análisis KELVO"}}},
      {"Goals",
       "Metas",
       {{"View goals", "Ver metas"},
        {"Add goal", "Agregar meta"},
        {"Contribute to goal", "Contribuir a meta"}}},
      {"Tools",
       "Herramientas",
       {{"Compound Interest Calculator", "Calculadora de Interés Compuesto"},
        {"Loan Calculator", "Calculadora de Préstamos"},
        {"Savings Goal Simulator", "Simulador de Metas de Ahorro"}}},
      {"View",
       "Ver",
       {{"Show / hide sidebar", "Mostrar/Ocultar barra lateral", "Ctrl+B"},
        {"Show / hide prompt panel", "Mostrar/Ocultar panel de prompt", "Ctrl+P"}}},
      {"Settings", "Ajustes", {{"Open main settings", "Abrir panel principal", "Ctrl+,"}}},
      {"Help", "Ayuda", {{"Information", "Información"}, {"Documentation", "Documentación"}}},
  };
  return menus;
}

// Walks the bar's own action list, which gives the menus in the order the user sees them; a search
// through child objects would not promise that order. An action on the bar without a menu is
// skipped.
QList<QMenu*> bar_menus(QMainWindow& window) {
  QList<QMenu*> menus;
  for (QAction* action : window.menuBar()->actions()) {
    if (action->menu() != nullptr)
      menus << action->menu();
  }
  return menus;
}

// Every action that belongs to a menu of the bar, separators left out.
QList<QAction*> bar_actions(QMainWindow& window) {
  // The pointers belong to the menus, so a list taken before a rebuild must not be used after it.
  QList<QAction*> actions;
  for (QMenu* menu : bar_menus(window)) {
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator())
        actions << action;
    }
  }
  return actions;
}

// The ASSERT macros return from this function only; after a failed size check the calling test
// goes on with its next line.
void expect_table(QMainWindow& window, bool spanish) {
  const QList<QMenu*> menus = bar_menus(window);
  const auto& expected = expected_menus();
  // Checked before the loop indexes the menus, which would run past the end if the bar had fewer
  // than the table.
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
  int actions = 0;
  for (std::size_t m = 0; m < expected.size(); ++m) {
    QMenu* menu = menus[static_cast<qsizetype>(m)];
    EXPECT_EQ(menu->title(), QString::fromUtf8(spanish ? expected[m].es : expected[m].en));
    const QList<QAction*> items = menu->actions();
    // Separators count here: the File row has 7 items, 5 actions and 2 separators.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].entries.size())) << expected[m].en;
    for (std::size_t i = 0; i < expected[m].entries.size(); ++i) {
      const Entry& entry = expected[m].entries[i];
      QAction* item = items[static_cast<qsizetype>(i)];
      // The string_view compares characters; == on two const char pointers would compare
      // addresses.
      if (std::string_view(entry.en) == "-") {
        EXPECT_TRUE(item->isSeparator()) << expected[m].en << " " << i;
        continue;
      }
      ++actions;
      EXPECT_EQ(item->text(), QString::fromUtf8(spanish ? entry.es : entry.en));
      EXPECT_EQ(item->shortcut(), QKeySequence(QString::fromLatin1(entry.shortcut))) << entry.en;
      // Qt reads an ampersand in an action's text as a mnemonic mark. This still fails when one
      // was put into both the table and the bar, which the text comparison above would accept.
      EXPECT_FALSE(item->text().contains(QLatin1Char('&'))) << entry.en;
    }
  }
  // The sum over the 13 menus: 5+3+4+2+3+2+3+5+3+3+2+1+2. It catches an entry dropped from the
  // table and the bar alike, which the loops would accept.
  EXPECT_EQ(actions, 38);
}

// Windows are locals of the test bodies, so they are gone before the pipeline, the boxes and the
// dialog list that the seams refer to.
class MenuBarTest : public test::DatabaseTest {
 protected:
  // Class names of the dialogs the pages ran; each is cancelled.
  QStringList dialogs;
  // Reads the fixture's members at the moment of the call, so whatever a test wants to change, in
  // the database or in open_url, comes first. The fixed date keeps results independent of the day
  // the tests run.
  std::unique_ptr<MainWindow> make_window() {
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.today = [] { return QDate(2025, 3, 9); };
    seams.icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
    if (open_url)
      seams.open_url = open_url;
    // Answers without showing the dialog, so no nested event loop blocks the test and the page
    // takes its cancel path. The class name comes from Qt's meta object and includes the
    // namespace, which is why expectations read "kelvo::ui::TagDialog"; a dialog without Q_OBJECT
    // would report its base class.
    seams.run_dialog = [this](QDialog& dialog) {
      dialogs << QString::fromLatin1(dialog.metaObject()->className());
      return static_cast<int>(QDialog::Rejected);
    };
    return std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
  }
  // Searches by object name, which lets the tests find an entry whatever language its text is in.
  // Gives null when no entry has the name.
  static QAction* action(MainWindow& w, const char* name) {
    for (QAction* item : bar_actions(w)) {
      if (item->objectName() == QLatin1String(name))
        return item;
    }
    return nullptr;
  }
  // deleteLater only posts an event, and an ordinary pass through the event queue may leave it
  // there. Asking for this event type by name, with a null receiver for all objects, carries the
  // deletions out now.
  static void drop_deleted() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::function<bool(const QUrl&)> open_url;
};

TEST_F(MenuBarTest, TheTableInBothLanguagesWithoutAMobileMenu) {
  for (const bool spanish : {false, true}) {
    SCOPED_TRACE(spanish ? "es" : "en");
    // Stored before the window exists, so the bar is built in that language from the start and not
    // by a later rebuild.
    db.setting.set("language", spanish ? "es" : "en");
    auto w = make_window();
    expect_table(*w, spanish);
    for (QMenu* menu : bar_menus(*w))
      EXPECT_NE(menu->objectName(), QStringLiteral("menu_mobile"));
    // Every entry is tied to a window operation.
    for (QAction* item : bar_actions(*w))
      EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    // Compares pointers: the accessors must hand out the very actions that sit in the bar, or
    // checking one would not change what the user sees.
    EXPECT_EQ(w->sidebar_action(), action(*w, "menu_view_toggle_sidebar"));
    EXPECT_EQ(w->prompt_action(), action(*w, "menu_view_toggle_prompt"));
    EXPECT_TRUE(w->sidebar_action()->isCheckable() && w->sidebar_action()->isChecked());
    EXPECT_TRUE(w->prompt_action()->isCheckable() && w->prompt_action()->isChecked());
  }
}

// Covers three builds on one window: a direct one in Spanish, then two through the window, which
// bring back its own language.
TEST_F(MenuBarTest, ARebuildInAnotherLanguageReplacesEveryMenuAndLeavesNothingBehind) {
  auto w = make_window();
  // Clears deletions still pending from the window's construction, which would otherwise inflate
  // the baseline count.
  drop_deleted();
  const qsizetype objects_before = w->findChildren<QObject*>().size();
  // A QPointer turns null when its object is destroyed, so it can show later that the old action
  // is really gone.
  QPointer<QAction> old_sidebar = w->sidebar_action();

  // What a settings save in Spanish does to the bar.
  MenuActions actions;
  // The only operation that is set, so that one toggle comes out enabled and the other disabled.
  actions.toggle_sidebar = [&w] { w->toggle_sidebar(); };
  // The last two arguments are the starting check states, sidebar then prompt, as the checks below
  // show.
  const MenuToggles toggles = MenuBuilder::build(*w, QStringLiteral("es"), actions, false, true);
  expect_table(*w, true);
  EXPECT_FALSE(toggles.sidebar->isChecked());
  EXPECT_TRUE(toggles.prompt->isChecked());
  // Operations left unset give disabled entries.
  EXPECT_TRUE(toggles.sidebar->isEnabled());
  EXPECT_FALSE(toggles.prompt->isEnabled());

  // Two rebuilds with no flush between them, so the second one meets menus that may still be
  // waiting for deletion.
  w->rebuild_menus();
  w->rebuild_menus();
  drop_deleted();
  expect_table(*w, false);
  EXPECT_TRUE(old_sidebar.isNull());
  // With three builds behind it, one object leaked per build would give objects_before + 3.
  EXPECT_EQ(w->findChildren<QObject*>().size(), objects_before);
  int file_menus = 0;
  for (QMenu* menu : bar_menus(*w))
    file_menus += menu->title() == QStringLiteral("File") ? 1 : 0;
  EXPECT_EQ(file_menus, 1);
}

TEST_F(MenuBarTest, EachEntryOpensItsPageAndThenItsEditor) {
  struct Case {
    const char* action;
    int page;
    // Holds a dialog's class name, or "set_report_type:" and an index for the reports page.
    const char* call;  // "" for a plain page switch
  };
  const Case cases[] = {
      {"menu_accounts_view", VIEW_ACCOUNTS, ""},
      {"menu_accounts_add", VIEW_ACCOUNTS, "kelvo::ui::AccountDialog"},
      {"menu_accounts_reconcile", VIEW_ACCOUNTS, "kelvo::ui::ReconciliationDialog"},
      {"menu_transactions_view", VIEW_TRANSACTIONS, ""},
      {"menu_transactions_add", VIEW_TRANSACTIONS, "kelvo::ui::TransactionDialog"},
      {"menu_transactions_transfer", VIEW_TRANSACTIONS, "kelvo::ui::TransferDialog"},
      {"menu_transactions_card_payment", VIEW_TRANSACTIONS, "kelvo::ui::TransferDialog"},
      {"menu_budget_view", VIEW_BUDGET, ""},
      {"menu_budget_add", VIEW_BUDGET, "kelvo::ui::BudgetCreateDialog"},
      {"menu_tags_view", VIEW_TAGS, ""},
      {"menu_tags_add", VIEW_TAGS, "kelvo::ui::TagDialog"},
      {"menu_recurring_view", VIEW_RECURRING, ""},
      {"menu_recurring_add", VIEW_RECURRING, "kelvo::ui::RecurringDialog"},
      // Without rules, applying a month opens no month dialog.
      {"menu_recurring_apply", VIEW_RECURRING, ""},
      {"menu_reports_total", VIEW_REPORTS, "set_report_type:0"},
      {"menu_reports_category", VIEW_REPORTS, "set_report_type:1"},
      {"menu_reports_account_trend", VIEW_REPORTS, "set_report_type:2"},
      {"menu_reports_cash_flow", VIEW_REPORTS, "set_report_type:3"},
      {"menu_reports_kelvo_analysis", VIEW_KELVO_ANALYSIS, ""},
      {"menu_goals_view", VIEW_GOALS, ""},
      {"menu_settings_open", VIEW_SETTINGS, ""},
  };
  // One window serves all rows, so each row moves to another page, clears the dialogs and compares
  // refreshes with a count taken just before.
  auto w = make_window();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Start from another page, so the switch is visible.
    w->navigate(c.page == VIEW_DASHBOARD ? VIEW_TAGS : VIEW_DASHBOARD);
    // Taken after the move away and before the trigger, so only refreshes caused by the entry are
    // counted.
    const int refreshes = w->page(c.page)->refresh_count();
    dialogs.clear();
    QAction* item = action(*w, c.action);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    // Runs the connected slots before it returns, and the dialog seam answers at once, so the
    // results can be checked without waiting.
    item->trigger();
    EXPECT_EQ(stack->currentIndex(), c.page);
    // Reconcile refreshes again once its window closes, and applying a month
    // with no rules loaded reloads them first.
    const bool again = QLatin1String(c.action) == QLatin1String("menu_accounts_reconcile") ||
                       QLatin1String(c.action) == QLatin1String("menu_recurring_apply");
    // From a count of 4, a plain entry must lead to 5, and the two special ones to 6.
    EXPECT_EQ(w->page(c.page)->refresh_count(), refreshes + (again ? 2 : 1));
    const QStringList expected = *c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{};
    // A page's entry runs its editor; the reports page shows the kind the
    // entry names.
    if (c.page == VIEW_REPORTS) {
      // The reports page shows the kind the entry names.
      auto* kinds = w->page(c.page)->findChild<QComboBox*>(QStringLiteral("reports_kind_combo"));
      // Stops the test before the null combo box would be read.
      ASSERT_NE(kinds, nullptr);
      // Rebuilds the text from the index shown: index 2 gives "set_report_type:2", the account
      // trend row.
      EXPECT_EQ(QStringLiteral("set_report_type:") + QString::number(kinds->currentIndex()),
                QString::fromLatin1(c.call));
    } else {
      EXPECT_EQ(dialogs, expected);
    }
  }
}

TEST_F(MenuBarTest, TheBudgetEntriesShowTheBudgetPageAndTheNewOneItsForm) {
  db.budget.create("plan", 2025, "USD");
  auto w = make_window();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  auto* status = w->page(VIEW_BUDGET)->findChild<QLabel*>(QStringLiteral("budget_status"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->text().isEmpty());  // not refreshed before it is shown
  action(*w, "menu_budget_view")->trigger();
  EXPECT_EQ(stack->currentIndex(), VIEW_BUDGET);
  EXPECT_TRUE(status->text().startsWith(QStringLiteral("The page is ready.")));
  EXPECT_TRUE(dialogs.isEmpty());
  // Leaves the page first; otherwise the index check after the next trigger would hold even if
  // nothing had switched.
  w->navigate(VIEW_DASHBOARD);
  action(*w, "menu_budget_add")->trigger();
  EXPECT_EQ(stack->currentIndex(), VIEW_BUDGET);
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvo::ui::BudgetCreateDialog")});
}

TEST_F(MenuBarTest, TheCategoryEntriesShowTheirPageAndTheAddEntriesTheForm) {
  auto w = make_window();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  action(*w, "menu_categories_view")->trigger();
  EXPECT_EQ(stack->currentIndex(), VIEW_CATEGORIES);
  EXPECT_TRUE(dialogs.isEmpty());
  // The dialog list is not cleared between the two entries, so it must end with exactly one form
  // for each.
  for (const char* entry : {"menu_categories_add_income", "menu_categories_add_expense"}) {
    w->navigate(VIEW_DASHBOARD);
    action(*w, entry)->trigger();
    EXPECT_EQ(stack->currentIndex(), VIEW_CATEGORIES);
  }
  EXPECT_EQ(dialogs, (QStringList{QStringLiteral("kelvo::ui::CategoryDialog"),
                                  QStringLiteral("kelvo::ui::CategoryDialog")}));
}

TEST_F(MenuBarTest, TheGoalEntriesOpenTheGoalFormAndTheContribution) {
  // Stored before the window is built, so a goal exists when the contribution entry is triggered.
  db.savings_goal.create({.name = "Trip", .target_amount = core::MoneyLike("900")});
  auto w = make_window();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  for (const char* entry : {"menu_goals_add", "menu_goals_contribute"}) {
    w->navigate(VIEW_DASHBOARD);
    action(*w, entry)->trigger();
    EXPECT_EQ(stack->currentIndex(), VIEW_GOALS);
  }
  // The order follows the loop: the goal form first, then the contribution.
  EXPECT_EQ(dialogs, (QStringList{QStringLiteral("kelvo::ui::SavingsGoalDialog"),
                                  QStringLiteral("kelvo::ui::ContributeGoalDialog")}));
}

TEST_F(MenuBarTest, TheViewTogglesHideAndShowTheirPanels) {
  auto w = make_window();
  // A child of a window that is not shown never counts as visible, so without this the checks for
  // hidden panels would prove nothing.
  w->show();
  auto* sidebar = w->findChild<QWidget*>(QStringLiteral("sidebar_panel"));
  auto* logo = w->findChild<QWidget*>(QStringLiteral("logo_panel"));
  auto* footer = w->findChild<QWidget*>(QStringLiteral("footer"));
  w->activateWindow();
  // Shortcuts are delivered only to an active window, so the test stops here if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // Goes through the keyboard, so the Ctrl+B binding is tested together with the toggle.
  QTest::keyClick(w.get(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_FALSE(w->sidebar_action()->isChecked());
  EXPECT_FALSE(sidebar->isVisible());
  EXPECT_FALSE(logo->isVisible());
  // A rebuild while the sidebar is hidden keeps its toggle unchecked.
  w->rebuild_menus();
  // Asks the window for the action again, because the rebuild has replaced the earlier one.
  EXPECT_FALSE(w->sidebar_action()->isChecked());
  QTest::keyClick(w.get(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(w->sidebar_action()->isChecked());
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_TRUE(logo->isVisible());

  // Triggers the action directly: the first time hides the footer and the second brings it back.
  w->prompt_action()->trigger();
  EXPECT_FALSE(footer->isVisible());
  w->prompt_action()->trigger();
  EXPECT_TRUE(footer->isVisible());
}

TEST_F(MenuBarTest, DocumentationHandsItsAddressToTheBrowserAndExitClosesTheWindow) {
  QStringList opened;
  // Set before make_window, which copies it into the seams. The list it fills is declared before
  // the window and so outlives it.
  open_url = [&opened](const QUrl& url) {
    opened << url.toString();
    return true;
  };
  auto w = make_window();
  action(*w, "menu_help_docs")->trigger();
  EXPECT_EQ(opened.size(), 1);
  // Shown first, or the window would count as not visible even if the exit entry did nothing.
  w->show();
  action(*w, "menu_file_exit")->trigger();
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace kelvo::ui

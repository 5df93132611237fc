#include "kelvo/ui/shell/main_window.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <array>
#include <functional>

#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/dialogs/category_dialog.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"
#include "kelvo/ui/views/reports/report_kinds.hpp"
#include "kelvo/ui/views/reports/reports_view.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "support/damaged_file.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::FakePipeline;
using fakes::RecordingBoxes;

class MainWindowTest : public test::DatabaseTest {
 protected:
  std::unique_ptr<MainWindow> make_window(std::optional<QString> alert = std::nullopt) {
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.today = [this] { return today; };
    seams.icons_folder = icons_folder;
    seams.run_first_setup = wizard;
    if (run_dialog)
      seams.run_dialog = run_dialog;
    return std::make_unique<MainWindow>(db, pipeline, std::move(alert), std::move(seams));
  }
  // Refreshes per page; -1 for a page that is no placeholder and keeps no
  // count.
  std::vector<int> counts(MainWindow& w) {
    std::vector<int> out;
    for (int id = 0; id < PAGE_COUNT; ++id)
      out.push_back(w.page(id)->refresh_count());
    return out;
  }

  FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  QDate today{2025, 3, 9};
  QString icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
  FirstSetupRunner wizard;
  // Class names of the dialogs the pages ran; each is cancelled.
  QStringList dialogs;
  std::function<int(QDialog&)> run_dialog = [this](QDialog& dialog) {
    dialogs << QString::fromLatin1(dialog.metaObject()->className());
    return static_cast<int>(QDialog::Rejected);
  };
};

TEST_F(MainWindowTest, PagesInIdOrderAndSidebarTexts) {
  auto w = make_window();
  const std::vector<const char*> classes{
      "kelvo::ui::DashboardView",    "kelvo::ui::TransactionsView", "kelvo::ui::AccountsView",
      "kelvo::ui::BudgetView",       "kelvo::ui::CategoriesView",   "kelvo::ui::TagsView",
      "kelvo::ui::RecurringView",    "kelvo::ui::ReportsView",      "kelvo::ui::KelvoAnalysisView",
      "kelvo::ui::SavingsGoalsView", "kelvo::ui::SettingsView"};
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->count(), PAGE_COUNT);
  for (int id = 0; id < PAGE_COUNT; ++id) {
    // Built when first asked for.
    Page* page = w->page(id);
    EXPECT_STREQ(page->metaObject()->className(), classes[static_cast<size_t>(id)]);
    EXPECT_EQ(stack->widget(id), page);
  }
  auto* list = w->findChild<QListWidget*>(QStringLiteral("nav_list"));
  ASSERT_NE(list, nullptr);
  const QStringList english{QStringLiteral("🏠  Dashboard"),
                            QStringLiteral("📋  Transactions"),
                            QStringLiteral("🏦  Accounts"),
                            QStringLiteral("🪣  Budgets"),
                            QStringLiteral("📁  Categories"),
                            QStringLiteral("🔖  Tags"),
                            QStringLiteral("🔄  Recurring"),
                            QStringLiteral("📊  Reports"),
                            QStringLiteral("📈  KELVO Analysis"),
                            QStringLiteral("🎯  Goals"),
                            QString::fromUtf8("\u2699\uFE0F   Settings")};
  ASSERT_EQ(list->count(), PAGE_COUNT);
  for (int row = 0; row < PAGE_COUNT; ++row)
    EXPECT_EQ(list->item(row)->text(), english[row]);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(stack->currentIndex(), 0);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("KELVO – Personal Finance Assistant"));
  EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("sidebar_panel"))->width(), 170);
  EXPECT_LE(w->findChild<QWidget*>(QStringLiteral("footer"))->maximumHeight(), 140);
}

TEST_F(MainWindowTest, NoPageMakesTheWindowTallerThanItsScreenRoomAndEachGetsItsWidth) {
  // A 1280 x 800 screen gives the window 1088 x 704; the dashboard it opens
  // on fits that, whatever the minimum sizes of the other pages. A taller
  // page (the budget page) scrolls inside the window; a wider one widens
  // the window, so nothing of it is cut off at the side.
  const QSize screen_size = compute_window_size(QSize(1280, 800));
  auto w = make_window();
  w->show();
  QApplication::processEvents();
  const QSize needed = w->minimumSizeHint();
  EXPECT_LE(needed.width(), screen_size.width());
  EXPECT_LE(needed.height(), screen_size.height());

  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  ASSERT_NE(stack, nullptr);
  for (int id = 0; id < PAGE_COUNT; ++id) {
    // Built before it is shown, as navigating builds it.
    Page* shown = w->page(id);
    stack->setCurrentIndex(id);
    QApplication::processEvents();
    const QSize page_needs = shown->minimumSizeHint();
    EXPECT_GE(stack->minimumSizeHint().width(), page_needs.width()) << id;
    EXPECT_GE(stack->minimumSizeHint().height(), page_needs.height()) << id;
    EXPECT_GE(w->minimumSizeHint().width(), page_needs.width()) << id;
    EXPECT_LE(w->minimumSizeHint().height(), screen_size.height()) << id;
  }

  // Contents that grow wider on the page on show widen the window.
  stack->setCurrentIndex(VIEW_SETTINGS);
  QApplication::processEvents();
  Page* page = w->page(VIEW_SETTINGS);
  const int before = page->minimumSizeHint().width();
  auto* wide = new QWidget();
  wide->setMinimumWidth(before + 300);
  page->layout()->addWidget(wide);
  QApplication::processEvents();
  ASSERT_GE(page->minimumSizeHint().width(), before + 300);
  // The new minimum climbs one layout per turn of the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return w->minimumSizeHint().width() >= page->minimumSizeHint().width();
  })) << w->minimumSizeHint().width()
      << " < " << page->minimumSizeHint().width();
}

TEST_F(MainWindowTest, NoPageMakesTheWindowWiderThanA1280PixelScreenInEitherLanguage) {
  // Each page shown as the user shows it, from the sidebar, on the room a
  // 1280 x 800 screen gives; a window once widened never narrows again, so
  // the width is checked after every page.
  constexpr int SCREEN_WIDTH = 1280;
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    db.setting.set("language", language);
    auto w = make_window();
    w->resize(compute_window_size(QSize(SCREEN_WIDTH, 800)));
    w->show();
    QApplication::processEvents();
    auto* list = w->findChild<QListWidget*>(QStringLiteral("nav_list"));
    ASSERT_NE(list, nullptr);
    for (int id = 0; id < PAGE_COUNT; ++id) {
      list->setCurrentRow(id);
      QApplication::processEvents();
      EXPECT_LE(w->minimumSizeHint().width(), SCREEN_WIDTH) << list->item(id)->text().toStdString();
      EXPECT_LE(w->width(), SCREEN_WIDTH) << list->item(id)->text().toStdString();
    }
  }
}

TEST_F(MainWindowTest, SpanishTextsComeFromTheStoredLanguage) {
  db.setting.set("language", "es");
  db.setting.set("username", "");
  auto w = make_window();
  auto* list = w->findChild<QListWidget*>(QStringLiteral("nav_list"));
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("🏠  Panel"));
  EXPECT_EQ(list->item(8)->text(), QStringLiteral("📈  Análisis KELVO"));
  EXPECT_EQ(list->item(10)->text(), QString::fromUtf8("\u2699\uFE0F   Ajustes"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("KELVO – Asistente de Finanzas Personales"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
            QStringLiteral("●  Listo"));
  EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(
      QString::fromUtf8("Bienvenido, Usuario\u2003|\u2003100% offline")))
      << w->statusBar()->currentMessage().toStdString();
}

// Every table and tree of every page shows the one empty-state text, in the
// book's language, exactly while it has no rows: the tags and recurring
// tables of this book are empty, its category trees and accounts are not.
TEST_F(MainWindowTest, EveryPageTableShowsTheEmptyStateTextOnlyWhileEmpty) {
  db.setting.set("language", "es");
  kelvo::test::LedgerBuilder b(db);
  const std::int64_t bank = b.account("Bank", "100");
  b.category("Food");
  b.expense(bank, "12.50", "2025-03-05", "Food");
  auto w = make_window();
  w->show();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  ASSERT_NE(stack, nullptr);
  int empty = 0;
  int filled = 0;
  for (int id = 0; id < PAGE_COUNT; ++id) {
    w->navigate(id);
    QApplication::processEvents();
    for (QAbstractItemView* view : w->page(id)->findChildren<QAbstractItemView*>()) {
      // The page's own tables: not the lists of its combo boxes, the frozen
      // first column of a budget grid or the grid's stand-in before Load.
      if (!qobject_cast<QTableView*>(view) && !qobject_cast<QTreeView*>(view))
        continue;
      const QString name = view->objectName();
      if (view->window() != w.get() || name.endsWith(QStringLiteral("_frozen")) ||
          name.contains(QStringLiteral("placeholder")))
        continue;
      SCOPED_TRACE(name.toStdString() + " on page " + std::to_string(id));
      auto* label = view->viewport()->findChild<QLabel*>(QStringLiteral("empty_state"),
                                                         Qt::FindDirectChildrenOnly);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), QStringLiteral("Aún no hay nada que mostrar aquí."));
      const bool has_rows = view->model() != nullptr && view->model()->rowCount() > 0;
      EXPECT_EQ(label->isHidden(), has_rows);
      ++(has_rows ? filled : empty);
    }
  }
  EXPECT_GE(empty, 5);
  EXPECT_GE(filled, 3);
}

TEST_F(MainWindowTest, ConstructionRefreshesTheDashboardOnce) {
  db.setting.set("username", "Ana");
  auto w = make_window();
  EXPECT_EQ(counts(*w), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(w->active_model_path(), "/models/tiny.gguf");
  EXPECT_EQ(w->statusBar()->currentMessage(),
            QStringLiteral("Welcome, Ana | 100% offline - no data leaves your device."));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
            QStringLiteral("●  Ready"));
}

TEST_F(MainWindowTest, NavigationAndRefreshRules) {
  auto w = make_window();
  auto* list = w->findChild<QListWidget*>(QStringLiteral("nav_list"));
  // A click on a sidebar row navigates and refreshes that page once.
  list->setCurrentRow(VIEW_ACCOUNTS);
  EXPECT_EQ(counts(*w), (std::vector<int>{1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1}));
  // The row already selected emits nothing.
  list->setCurrentRow(VIEW_ACCOUNTS);
  EXPECT_EQ(w->page(VIEW_ACCOUNTS)->refresh_count(), 1);
  // A menu entry for another page moves the row without a second refresh,
  // then opens the dialog.
  w->menu_add_transaction();
  EXPECT_EQ(list->currentRow(), VIEW_TRANSACTIONS);
  EXPECT_EQ(w->page(VIEW_TRANSACTIONS)->refresh_count(), 1);
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvo::ui::TransactionDialog")});
  // A menu entry for the page on screen reloads it.
  w->menu_open_transactions();
  EXPECT_EQ(w->page(VIEW_TRANSACTIONS)->refresh_count(), 2);
  // After a command only the dashboard and the page on screen reload.
  w->refresh_all();
  EXPECT_EQ(counts(*w), (std::vector<int>{2, 3, 1, 0, 1, 0, 0, 0, 0, 0, 1}));
  w->navigate(VIEW_DASHBOARD);
  w->refresh_all();
  EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), 4);
}

TEST_F(MainWindowTest, MenuHandlersOpenTheirPageAndEntryPoint) {
  auto w = make_window();
  struct Row {
    std::function<void(MainWindow&)> handler;
    int page;
    const char* call;
  };
  const std::vector<Row> rows{
      {&MainWindow::menu_add_account, VIEW_ACCOUNTS, "kelvo::ui::AccountDialog"},
      {&MainWindow::menu_open_reconciliation, VIEW_ACCOUNTS, "kelvo::ui::ReconciliationDialog"},
      {&MainWindow::menu_transfer, VIEW_TRANSACTIONS, "kelvo::ui::TransferDialog"},
      {&MainWindow::menu_credit_payment, VIEW_TRANSACTIONS, "kelvo::ui::TransferDialog"},
      {&MainWindow::menu_add_budget, VIEW_BUDGET, "kelvo::ui::BudgetCreateDialog"},
      {&MainWindow::menu_add_tag, VIEW_TAGS, "kelvo::ui::TagDialog"},
      {&MainWindow::menu_add_recurring, VIEW_RECURRING, "kelvo::ui::RecurringDialog"},
      // Without rules, applying a month opens no month dialog.
      {&MainWindow::menu_apply_recurring, VIEW_RECURRING, nullptr},
      {[](MainWindow& m) { m.open_report_type(3); }, VIEW_REPORTS, "set_report_type:3"},
      {&MainWindow::menu_open_kelvo_analysis, VIEW_KELVO_ANALYSIS, nullptr},
      {&MainWindow::menu_open_settings, VIEW_SETTINGS, nullptr},
  };
  for (const auto& row : rows) {
    // The entry point runs the form it names; the reports page shows the
    // kind the call names.
    dialogs.clear();
    row.handler(*w);
    EXPECT_EQ(w->findChild<QStackedWidget*>(QStringLiteral("page_stack"))->currentIndex(),
              row.page);
    if (row.page == VIEW_REPORTS) {
      auto* kinds = w->page(row.page)->findChild<QComboBox*>(QStringLiteral("reports_kind_combo"));
      ASSERT_NE(kinds, nullptr);
      EXPECT_EQ(QStringLiteral("set_report_type:") + QString::number(kinds->currentIndex()),
                QString::fromLatin1(row.call));
    } else {
      EXPECT_EQ(dialogs, row.call ? QStringList{QString::fromLatin1(row.call)} : QStringList{});
    }
  }
}

TEST_F(MainWindowTest, TheNewBudgetEntryShowsTheBudgetPageThenItsCreationForm) {
  auto w = make_window();
  w->menu_add_budget();
  EXPECT_EQ(w->findChild<QStackedWidget*>(QStringLiteral("page_stack"))->currentIndex(),
            VIEW_BUDGET);
  // Shown means refreshed: the page has said what to do without budgets.
  EXPECT_EQ(w->page(VIEW_BUDGET)->findChild<QLabel*>(QStringLiteral("budget_status"))->text(),
            QStringLiteral("Create a budget to get started."));
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvo::ui::BudgetCreateDialog")});
}

TEST_F(MainWindowTest, TheCategoryEntriesShowTheCategoriesPageThenTheFormOfTheirType) {
  QStringList types;
  run_dialog = [&types](QDialog& dialog) {
    if (auto* form = dynamic_cast<CategoryDialog*>(&dialog))
      types << form->type_combo()->currentData().toString();
    return static_cast<int>(QDialog::Rejected);
  };
  auto w = make_window();
  w->menu_add_income_category();
  EXPECT_EQ(w->findChild<QStackedWidget*>(QStringLiteral("page_stack"))->currentIndex(),
            VIEW_CATEGORIES);
  w->navigate(VIEW_DASHBOARD);
  w->menu_add_expense_category();
  EXPECT_EQ(w->findChild<QStackedWidget*>(QStringLiteral("page_stack"))->currentIndex(),
            VIEW_CATEGORIES);
  EXPECT_EQ(types, (QStringList{QStringLiteral("income"), QStringLiteral("expense")}));
}

TEST_F(MainWindowTest, TheGoalEntriesShowTheGoalsPageThenTheirForm) {
  QStringList forms;
  run_dialog = [&forms](QDialog& dialog) {
    forms << dialog.objectName();
    return static_cast<int>(QDialog::Rejected);
  };
  db.savings_goal.create({.name = "Trip", .target_amount = core::MoneyLike("900")});
  auto w = make_window();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  w->menu_add_goal();
  EXPECT_EQ(stack->currentIndex(), VIEW_GOALS);
  w->navigate(VIEW_DASHBOARD);
  w->menu_contribute_goal();
  EXPECT_EQ(stack->currentIndex(), VIEW_GOALS);
  // Shown means refreshed: the goal is there to contribute to.
  EXPECT_EQ(forms, (QStringList{QStringLiteral("savings_goal_dialog"),
                                QStringLiteral("contribute_goal_dialog")}));
}

TEST_F(MainWindowTest, PanelToggles) {
  auto w = make_window();
  w->show();
  auto* sidebar = w->findChild<QWidget*>(QStringLiteral("sidebar_panel"));
  auto* logo = w->findChild<QWidget*>(QStringLiteral("logo_panel"));
  auto* footer = w->findChild<QWidget*>(QStringLiteral("footer"));
  ASSERT_TRUE(w->sidebar_action()->isChecked());
  w->sidebar_action()->trigger();
  EXPECT_FALSE(sidebar->isVisible());
  EXPECT_FALSE(logo->isVisible());
  EXPECT_TRUE(footer->isVisible());
  w->prompt_action()->trigger();
  EXPECT_FALSE(footer->isVisible());
  w->prompt_action()->trigger();
  EXPECT_TRUE(footer->isVisible());
  EXPECT_FALSE(logo->isVisible());  // hidden with the sidebar, it stays hidden
  w->sidebar_action()->trigger();
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_TRUE(logo->isVisible());
}

TEST_F(MainWindowTest, LogoPanelPictureOrNameFallback) {
  today = QDate(2025, 12, 20);
  {
    auto w = make_window();
    auto* avatar = w->findChild<QLabel*>(QStringLiteral("avatar_label"));
    ASSERT_FALSE(avatar->pixmap().isNull());
    EXPECT_LE(avatar->pixmap().width(), 82);
    EXPECT_LE(avatar->pixmap().height(), 82);
  }
  // Only the everyday picture exists: the seasonal one is missing, so the
  // panel shows the product name and tries no other picture.
  QFile::copy(QStringLiteral(KELVO_SOURCE_ICONS "/brenvo.png"),
              QString::fromStdString((dir / "brenvo.png").string()));
  icons_folder = QString::fromStdString(dir.path().string());
  auto w = make_window();
  auto* avatar = w->findChild<QLabel*>(QStringLiteral("avatar_label"));
  EXPECT_TRUE(avatar->pixmap().isNull());
  EXPECT_EQ(avatar->text(), QStringLiteral("KELVO"));
  EXPECT_EQ(avatar->font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(avatar->font().pointSize(), 22);
}

TEST_F(MainWindowTest, StoredThemeIsNormalisedAndApplied) {
  db.setting.set("theme", "nope.xml");
  auto w = make_window();
  EXPECT_EQ(w->theme_id(), QStringLiteral("dark_teal.xml"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor(QStringLiteral("#1DE9B6")));
  w->apply_window_theme(QStringLiteral("light_blue.xml"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(QStringLiteral("#F5F6F8")));
  w->refresh_sidebar_style();
  EXPECT_EQ(w->findChild<QListWidget*>(QStringLiteral("nav_list"))->styleSheet(),
            QStringLiteral("QListWidget{border:none;background:transparent;outline:0;}"));
}

TEST_F(MainWindowTest, FirstRunSetUpRunsOnlyWhenNotCompleted) {
  int runs = 0;
  QPointer<Page> before_wizard;
  wizard = [&](const ViewContext&, QWidget* parent) {
    ++runs;
    // The wizard is shown under the preview theme, after the widgets exist.
    EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor(QStringLiteral("#1E88E5")));
    auto* window = qobject_cast<MainWindow*>(parent);
    EXPECT_TRUE(window != nullptr && window->page(VIEW_DASHBOARD) != nullptr);
    if (window != nullptr)
      before_wizard = window->page(VIEW_DASHBOARD);
    db.setting.set("theme", "dark_pink.xml");
    db.setting.set("onboarding_completed", "1");
    return WizardOutcome::Completed;
  };
  auto w = make_window(QStringLiteral("alert text"));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(w->startup_cancelled());
  EXPECT_EQ(w->theme_id(), QStringLiteral("dark_pink.xml"));
  // The dashboard shown before the wizard is built again in the language
  // chosen there, and shows what the wizard stored; the old one is gone
  // once the event loop has run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(before_wizard.isNull());
  EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), 1);
  // The welcome comes first and the alert joins its batch, which opens on
  // the welcome.
  const QStringList& blocks = w->chat_state().messages();
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_TRUE(blocks[0].contains(QStringLiteral("Initial setup completed.")));
  EXPECT_TRUE(blocks[1].contains(QStringLiteral("alert text")));
  EXPECT_TRUE(w->findChild<QTextBrowser*>(QStringLiteral("response_browser"))
                  ->toPlainText()
                  .contains(QStringLiteral("Initial setup completed.")));
  w.reset();
  make_window();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(MainWindowTest, CancelledFirstRunSetUpSetsTheFlag) {
  db.setting.set("onboarding_completed", "true");
  wizard = [](const ViewContext&, QWidget*) { return WizardOutcome::Cancelled; };
  auto w = make_window(QStringLiteral("never shown"));
  EXPECT_TRUE(w->startup_cancelled());
  EXPECT_FALSE(w->findChild<QTextBrowser*>(QStringLiteral("response_browser"))
                   ->toPlainText()
                   .contains(QStringLiteral("never shown")));
}

// Only the dashboard is built with the window; any other page when it is
// first asked for, once, at the index of its id, and the page on show stays
// on show.
TEST_F(MainWindowTest, PagesAreBuiltWhenFirstAskedFor) {
  auto w = make_window();
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  ASSERT_NE(stack, nullptr);
  EXPECT_NE(w->pages().built(VIEW_DASHBOARD), nullptr);
  for (int id = 1; id < PAGE_COUNT; ++id)
    EXPECT_EQ(w->pages().built(id), nullptr) << id;

  w->navigate(VIEW_TAGS);
  Page* tags = w->pages().built(VIEW_TAGS);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->refresh_count(), 1);
  // Before the page on show, after it, the last.
  for (const int id : {VIEW_TRANSACTIONS, VIEW_GOALS, VIEW_SETTINGS}) {
    Page* page = w->page(id);
    ASSERT_NE(page, nullptr) << id;
    EXPECT_EQ(stack->indexOf(page), id);
    EXPECT_EQ(w->page(id), page);
    EXPECT_EQ(stack->currentWidget(), tags) << id;
  }
  EXPECT_EQ(stack->count(), PAGE_COUNT);
  EXPECT_EQ(w->pages().built(VIEW_REPORTS), nullptr);
  EXPECT_EQ(tags->refresh_count(), 1);
}

// While the file's check runs beside the construction (the program's
// start), the window shows none of the file's data; once it has passed the
// dashboard reads it, and a file the check refuses is refused without a
// page ever reading it.
TEST_F(MainWindowTest, ThePagesFirstDataWaitsForTheFilesCheck) {
  const auto settle = [&](MainWindow& w) {
    for (int i = 0; i < 500 && db.check_pending() && !w.startup_refusal(); ++i)
      QTest::qWait(5);
  };
  db.close();
  db.connect_checking_aside();
  ASSERT_TRUE(db.check_pending());
  {
    auto w = make_window();
    EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), 0);
    settle(*w);
    EXPECT_FALSE(db.check_pending());
    EXPECT_FALSE(w->startup_refusal());
    EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), 1);
  }

  db.close();
  test::add_filler_pages(dir / "kelvo.db");
  test::damage_a_filler_page(dir / "kelvo.db");
  db.connect_checking_aside();
  ASSERT_TRUE(db.check_pending());
  auto w = make_window();
  settle(*w);
  ASSERT_TRUE(w->startup_refusal());
  EXPECT_NE(w->startup_refusal()->find("(PRAGMA quick_check) found"), std::string::npos);
  EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), 0);
  EXPECT_FALSE(w->isVisible());
}

// A file whose date index lacks a row of its table, started after another
// tool wrote it: the check rebuilds the index, and the window tells the
// person so once it shows the file's data.
TEST_F(MainWindowTest, TheStartSaysWhichIndexesItRebuiltFromTheirTables) {
  db.close();
  test::add_row_the_date_index_lacks(dir / "kelvo.db");
  db.connect_checking_aside();
  ASSERT_TRUE(db.check_pending());
  auto w = make_window();
  for (int i = 0; i < 500 && db.check_pending() && !w->startup_refusal(); ++i)
    QTest::qWait(5);
  QApplication::processEvents();
  ASSERT_FALSE(w->startup_refusal());
  const QString chat =
      w->findChild<QTextBrowser*>(QStringLiteral("response_browser"))->toPlainText();
  EXPECT_TRUE(chat.contains(QStringLiteral("idx_transactions_date"))) << chat.toStdString();
  EXPECT_TRUE(chat.contains(QStringLiteral("nothing was lost"))) << chat.toStdString();
}

TEST_F(MainWindowTest, TheWindowKeepsTheWidthItIsGivenOnA1280PixelScreenWithLongAmounts) {
  // A month whose dashboard figures run to five digits before the cents, in
  // the language whose texts are the longest on the cards.
  test::LedgerBuilder ledger{db};
  const std::int64_t dollars = ledger.account("Checking", "0", "bank", "USD");
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  ledger.income(dollars, "3000", "2025-03-01", "Salary");
  ledger.expense(dollars, "2088.41", "2025-03-05", "Food");
  ledger.expense(pesos, "26450", "2025-03-03", "Housing");
  ledger.income(pesos, "1234567.89", "2025-03-04", "Salary");
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    db.setting.set("language", language);
    db.setting.set("number_thousands_separator", language == std::string("es") ? "." : ",");
    db.setting.set("number_decimal_separator", language == std::string("es") ? "," : ".");
    auto w = make_window();
    const QSize given = compute_window_size(QSize(1280, 800));
    w->resize(given);
    w->show();
    QApplication::processEvents();
    EXPECT_LE(w->minimumSizeHint().width(), given.width());
    EXPECT_EQ(w->width(), given.width());
    // The transactions page's four totals, with seven digits before the
    // cents, go to a second row rather than widening the window; each is
    // read whole.
    w->findChild<QListWidget*>(QStringLiteral("nav_list"))->setCurrentRow(VIEW_TRANSACTIONS);
    QApplication::processEvents();
    EXPECT_LE(w->minimumSizeHint().width(), given.width());
    EXPECT_EQ(w->width(), given.width());
    for (const char* name : {"transactions_total_income", "transactions_total_expense",
                             "transactions_total_net", "transactions_total_savings"}) {
      const auto* total = w->findChild<QLabel*>(QLatin1String(name));
      ASSERT_NE(total, nullptr) << name;
      EXPECT_FALSE(total->text().isEmpty()) << name;
      EXPECT_GE(total->width(), total->sizeHint().width()) << name;
    }
  }
}

// A box that opens while the window's input waits for the check (an error
// of a page's first data, say) takes its own clicks and keys: OK, Return
// and Escape close it at once, and the window's input still waits.
TEST_F(MainWindowTest, ABoxOpenedWhileTheFileIsCheckedCanBeClosed) {
  db.close();
  db.connect_checking_aside();
  ASSERT_TRUE(db.check_pending());
  auto w = make_window();
  w->show();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  const auto open_box = [&] {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("KELVO"),
                                             QStringLiteral("Unsupported account type"),
                                             QMessageBox::Ok, w.get());
    box->show();
    QApplication::setActiveWindow(box.get());
    return box;
  };
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    auto box = open_box();
    QTest::keyClick(box.get(), key);
    EXPECT_FALSE(box->isVisible());
  }
  auto box = open_box();
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(box->isVisible());
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  for (int i = 0; i < 500 && db.check_pending(); ++i)
    QTest::qWait(5);
}

// Typing into the prompt field reads nothing from the file: while the check
// runs what is typed there shows at once; Enter, which sends it, waits for
// the check, and so does everything after it, in order.
TEST_F(MainWindowTest, WhileTheFileIsCheckedTextTypedIntoThePromptShowsAtOnce) {
  {
    test::LedgerBuilder ledger{db};
    ledger.account("Bank", "100");
  }
  db.close();
  db.connect_checking_aside();
  ASSERT_TRUE(db.check_pending());
  auto w = make_window();
  w->show();
  auto* input = w->findChild<QLineEdit*>(QStringLiteral("input"));
  ASSERT_NE(input, nullptr);
  // (No turn of the event loop: the check must still be running.)
  QApplication::setActiveWindow(w.get());
  input->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), input);
  QTest::keyClicks(input, QStringLiteral("spent 30"));
  EXPECT_EQ(input->text(), QStringLiteral("spent 30"));
  QTest::keyClick(input, Qt::Key_Backspace);
  EXPECT_EQ(input->text(), QStringLiteral("spent 3"));
  QTest::keyClick(input, Qt::Key_Return);
  QTest::keyClicks(input, QStringLiteral("x"));
  // Sent only once the check passed; what came after Enter follows it.
  EXPECT_TRUE(pipeline.calls().empty());
  EXPECT_EQ(input->text(), QStringLiteral("spent 3"));
  for (int i = 0; i < 500 && db.check_pending(); ++i)
    QTest::qWait(5);
  ASSERT_FALSE(db.check_pending());
  QCoreApplication::processEvents();
  for (int i = 0; i < 200 && pipeline.calls().empty(); ++i)
    QTest::qWait(5);
  ASSERT_EQ(pipeline.calls().size(), 1u);
  EXPECT_EQ(pipeline.calls()[0], "assistant:spent 3");
}

// While the file's check runs the dashboard says so instead of showing
// figures that are not the book's, and the pointer is busy. What is clicked
// and typed meanwhile is kept and done, in order, once the check passed.
TEST_F(MainWindowTest, WhileTheFileIsCheckedInputIsKeptAndDoneOnceItPassed) {
  db.setting.set("default_currency", "USD");
  {
    test::LedgerBuilder ledger{db};
    ledger.expense(ledger.account("Bank", "100"), "30", "2025-03-02");
  }
  db.close();
  db.connect_checking_aside();
  ASSERT_TRUE(db.check_pending());
  auto w = make_window();
  w->show();
  // No turn of the event loop yet: the check has not been settled.
  Page* dashboard = w->page(VIEW_DASHBOARD);
  EXPECT_EQ(dashboard->refresh_count(), 0);
  const QString checking = QStringLiteral("Checking the file before showing its figures\u2026");
  auto* note = w->findChild<QLabel*>(QStringLiteral("dashboard_check_note"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), checking);
  EXPECT_EQ(w->statusBar()->currentMessage(), checking);
  auto* expense = w->findChild<CardWidget*>(QStringLiteral("dashboard_card_expense"));
  ASSERT_NE(expense, nullptr);
  EXPECT_EQ(expense->value_label()->text(), QStringLiteral("\u2026"));
  // The table is titled, not numbered.
  auto* recent = w->findChild<QTableWidget*>(QStringLiteral("dashboard_recent_table"));
  EXPECT_EQ(recent->horizontalHeaderItem(0)->text(), QStringLiteral("Date"));
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

  // A click on the sidebar's Tags row, then a few keys in the prompt.
  auto* list = w->findChild<QListWidget*>(QStringLiteral("nav_list"));
  auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
  auto* input = w->findChild<QLineEdit*>(QStringLiteral("input"));
  ASSERT_NE(input, nullptr);
  const QRect tags_row = list->visualItemRect(list->item(VIEW_TAGS));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tags_row.center());
  QTest::keyClicks(input, QStringLiteral("hola"));
  EXPECT_EQ(stack->currentIndex(), VIEW_DASHBOARD);
  EXPECT_EQ(input->text(), QString());

  for (int i = 0; i < 500 && db.check_pending(); ++i)
    QTest::qWait(5);
  ASSERT_FALSE(db.check_pending());
  QCoreApplication::processEvents();
  EXPECT_EQ(stack->currentIndex(), VIEW_TAGS);
  EXPECT_EQ(list->currentRow(), VIEW_TAGS);
  EXPECT_EQ(input->text(), QStringLiteral("hola"));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(note->isVisibleTo(w.get()));
  EXPECT_NE(w->statusBar()->currentMessage(), checking);
  EXPECT_EQ(dashboard->refresh_count(), 1);
  // The totals are summed off the window's thread.
  for (int i = 0; i < 400 && expense->value_label()->text() == QStringLiteral("\u2026"); ++i)
    QTest::qWait(5);
  EXPECT_EQ(expense->value_label()->text(), QStringLiteral("USD 30.00"));
}

// Shows every page as the user does and fills what a page fills on demand:
// every report kind applied, the budget loaded, tracked and compared, the
// analysis loaded; `check` runs after each.
void show_every_page_filled(MainWindow& w, const std::function<void(const std::string&)>& check) {
  for (int id = 0; id < PAGE_COUNT; ++id) {
    w.navigate(id);
    QApplication::processEvents();
    if (id == VIEW_REPORTS) {
      auto* page = w.findChild<ReportsView*>();
      for (int kind = 0; kind < REPORT_KIND_COUNT; ++kind) {
        page->set_report_type(kind);
        page->findChild<QPushButton*>(QStringLiteral("reports_apply_btn"))->click();
        fakes::wait_for([&] { return !page->load_running(); });
        QApplication::processEvents();
        check("report kind " + std::to_string(kind));
      }
    } else if (id == VIEW_KELVO_ANALYSIS) {
      auto* page = w.findChild<KelvoAnalysisView*>();
      fakes::wait_for([&] { return !page->is_loading(); });
    } else if (id == VIEW_BUDGET) {
      for (const char* button :
           {"budget_load", "budget_tracking", "budget_tracking_run", "budget_compare"}) {
        w.findChild<QPushButton*>(QLatin1String(button))->click();
        QApplication::processEvents();
        check(button);
      }
    }
    QApplication::processEvents();
    check("page " + std::to_string(id));
  }
}

// A page's contents never widen the window: not its buttons' texts in
// either language, not the data that fills it (long names of accounts,
// categories, tags, goals and budgets, amounts in several currencies, a
// year of rows), at the size a 1280 x 800 screen gives.
TEST_F(MainWindowTest, NoPageNorTheDataThatFillsItWidensTheWindow) {
  kelvo::test::LedgerBuilder book(db);
  const std::int64_t bank = book.account("Bank", "100");
  book.category("Food");
  book.expense(bank, "12.50", "2025-03-05", "Food");
  const QSize given = compute_window_size(QSize(1280, 800));
  const auto keeps_its_width = [&](MainWindow& w) {
    return [&](const std::string& where) {
      EXPECT_EQ(w.width(), given.width()) << where;
      EXPECT_LE(w.minimumSizeHint().width(), given.width()) << where;
      // Nor is anything cut off at the side of an area that scrolls only up
      // and down.
      for (const QScrollArea* area : w.findChildren<QScrollArea*>()) {
        if (area->isVisible() && area->widget() != nullptr &&
            area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
          EXPECT_LE(area->widget()->width(), area->viewport()->width())
              << where << " " << area->objectName().toStdString();
        }
      }
    };
  };
  std::vector<std::unique_ptr<MainWindow>> windows;
  // Spanish first: the window built last leaves its language to the Qt texts.
  constexpr std::array<const char*, 2> LANGUAGES{"es", "en"};
  for (const char* language : LANGUAGES) {
    SCOPED_TRACE(language);
    db.setting.set("language", language);
    auto& w = *windows.emplace_back(make_window());
    w.resize(given);
    w.show();
    QApplication::processEvents();
    show_every_page_filled(w, keeps_its_width(w));
  }

  // The data arrives: a year of the demo book and records whose names run
  // long, in three currencies.
  db.setting.seed_demo_data("2025-03-09");
  const std::string long_text = "con un nombre larguisimo " + std::string(80, 'W');
  const std::int64_t pesos = book.account("Cuenta en pesos " + long_text, "0", "bank", "MXN");
  const std::int64_t euros = book.account("Tarjeta en euros " + long_text, "0", "credit", "EUR");
  const std::int64_t category = book.category("Categoria " + long_text);
  book.income(pesos, "1234567.89", "2025-03-04", "Salary");
  book.expense(euros, "26450", "2025-03-03", "Categoria " + long_text);
  db.tag.create({.name = "Etiqueta " + long_text});
  db.savings_goal.create(
      {.name = "Meta " + long_text, .target_amount = core::MoneyLike("9999999")});
  for (const auto& budget : db.budget.list())
    db.budget.upsert_amount(budget.id, category, 2025, 3, "500");
  db.budget.upsert_amount(db.budget.create("Presupuesto " + long_text, 2025, "MXN").id, category,
                          2025, 3, "500");
  for (std::size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(LANGUAGES[i]);
    db.setting.set("language", LANGUAGES[i]);
    show_every_page_filled(*windows[i], keeps_its_width(*windows[i]));
  }
}

// A page scrolls only as far as its own rows need: a taller page built
// before it (the budget's tracking lists every row) does not make it
// scroll.
TEST_F(MainWindowTest, APageScrollsOnlyAsFarAsItsOwnRowsNeed) {
  db.setting.seed_demo_data("2025-03-09");
  auto w = make_window();
  w->resize(compute_window_size(QSize(1280, 800)));
  w->show();
  auto* area = w->findChild<QScrollArea*>(QStringLiteral("page_scroll"));
  ASSERT_NE(area, nullptr);
  const auto scroll_range = [&](int page) {
    w->navigate(page);
    QApplication::processEvents();
    return area->verticalScrollBar()->maximum();
  };
  const int transactions_alone = scroll_range(VIEW_TRANSACTIONS);
  show_every_page_filled(*w, [](const std::string&) {});
  w->navigate(VIEW_BUDGET);
  for (const char* button : {"budget_tracking", "budget_tracking_run"}) {
    w->findChild<QPushButton*>(QLatin1String(button))->click();
    QApplication::processEvents();
  }
  ASSERT_GT(area->verticalScrollBar()->maximum(), transactions_alone);
  EXPECT_EQ(scroll_range(VIEW_TRANSACTIONS), transactions_alone);
}

}  // namespace
}  // namespace kelvo::ui

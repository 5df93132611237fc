#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/version.hpp"
#include "kelvo/ui/dialogs/about_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::FakeController;
using fakes::FakePipeline;
using fakes::RecordingBoxes;

// Stands in for the calculator dialogs so that no dialog opens. Each run is logged by a short name
// in call order, and the goal simulator hands back whatever outcome the test has put in
// beforehand.
class RecordingCalculators final : public CalculatorDialogs {
 public:
  void run_compound_interest(const CalculatorRequest& request) override {
    record("compound", request);
  }
  void run_loan_amortization(const CalculatorRequest& request) override { record("loan", request); }
  GoalSimulatorOutcome run_goal_simulator(const CalculatorRequest& request) override {
    record("goal", request);
    return outcome;
  }
  GoalSimulatorOutcome outcome;
  QStringList calls;
  // Overwritten by each run, so it describes the latest call; the order of earlier ones survives
  // in calls.
  CalculatorRequest last;

 private:
  void record(const char* name, const CalculatorRequest& request) {
    calls << QString::fromLatin1(name);
    last = request;
  }
};

// Holds the doubles that outlive the window under test. Tests keep their window in a local
// variable, so it is destroyed before the pipeline and database it works on.
class LifecycleTest : public test::DatabaseTest {
 protected:
  // Marks the first setup as done so that windows open without the wizard. Tests of the first run
  // overwrite this setting before they call make_window.
  LifecycleTest() { db.setting.set("onboarding_completed", "1"); }

  // Builds and shows a window from the fixture's current fields. The wizard, run_dialog and the
  // delay are copied into the seams here, so assigning them afterwards does not reach a window
  // that already exists. The date is different: it is read through the fixture at the time the
  // window asks for it.
  std::unique_ptr<MainWindow> make_window(std::optional<QString> alert = std::nullopt) {
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.today = [this] { return today; };
    seams.application_controller = std::make_shared<FakeController>();
    seams.run_first_setup = wizard;
    // Reports success without starting a browser; the address is kept so a test can compare it.
    seams.open_url = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    seams.calculators = calculators;
    // Assigned only when a test supplies one, so the seam otherwise keeps its own default instead
    // of being replaced by an empty function.
    if (run_dialog)
      seams.run_dialog = run_dialog;
    // Leaving the seam alone when no delay is given lets a test check the default interval of 2000
    // ms.
    if (daily_delay)
      seams.daily_message_delay = *daily_delay;
    auto w = std::make_unique<MainWindow>(db, pipeline, std::move(alert), std::move(seams));
    // Needed by the visibility checks: Qt reports a child widget as visible only when its
    // ancestors are shown too.
    w->show();
    return w;
  }
  // Looks a widget up by type and object name. A missing one is recorded as a failure with its
  // name, but the function still returns null, because the fatal ASSERT macros can't be used in a
  // function that returns a value.
  template <class T>
  static T* child(MainWindow& w, const char* name) {
    auto* found = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QString status(MainWindow& w) { return child<QLabel>(w, "status_label")->text(); }
  static QComboBox* mode_switch(MainWindow& w) { return child<QComboBox>(w, "mode_switch"); }
  static SettingsView* settings(MainWindow& w) { return w.pages().settings(); }
  // Reads the titles from the menu bar's actions on each call, so lists taken before and after a
  // language change can be compared.
  static QStringList menu_titles(MainWindow& w) {
    QStringList titles;
    for (QAction* action : w.menuBar()->actions())
      titles << action->text();
    return titles;
  }
  // Returns the reload dialog only while it is on screen. A hidden dialog may still be a child of
  // the window, so finding the object alone would not show that the window is busy.
  static QProgressDialog* busy_dialog(MainWindow& w) {
    for (auto* dialog : w.findChildren<QProgressDialog*>(QStringLiteral("reload_progress"))) {
      if (dialog->isVisible())
        return dialog;
    }
    return nullptr;
  }
  // What the settings page emits after a successful save, in its order.
  static void save_settings(MainWindow& w, const QString& username, const QString& language,
                            const QString& theme_id) {
    // The order matters: the model reload reacts to the first signal and the save notice comes
    // with the second, replacing any status bar text the reload left. Nothing is written to the
    // database here, so a test that changes the language stores the setting itself first.
    Q_EMIT settings(w)->settings_saved(username);
    Q_EMIT settings(w)->language_changed(language);
    Q_EMIT settings(w)->theme_changed(theme_id);
  }

  // Shared by all windows a test builds, so its counts of reloads and warm-ups carry on from one
  // window to the next.
  FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::shared_ptr<RecordingCalculators> calculators = std::make_shared<RecordingCalculators>();
  FirstSetupRunner wizard;
  std::vector<QUrl> opened;
  // A fixed date keeps the once-a-day rule repeatable; it is the day expected in the stored
  // setting as 2025-03-09.
  QDate today{2025, 3, 9};
  std::optional<std::chrono::milliseconds> daily_delay;
  std::function<int(QDialog&)> run_dialog;
};

TEST_F(LifecycleTest, ConstructionBringsTheEngineStateIn) {
  // Set before construction, because the window has to pick up an engine that is already running
  // without asking for a reload.
  pipeline.ready = true;
  auto w = make_window();
  EXPECT_TRUE(mode_switch(*w)->isVisible());
  EXPECT_EQ(settings(*w)->engine_label()->text(),
            QStringLiteral("Engine: deterministic assistant parser and the local chat model "
                           "tiny.gguf"));
  EXPECT_TRUE(pipeline.reloads.empty());
}

TEST_F(LifecycleTest, SavingReloadsTheModelBehindABusyDialogThenUnlocks) {
  db.setting.set("username", "Ana");
  auto w = make_window();
  // Proves that the hook ran to its end. A failed ASSERT inside the lambda leaves only the lambda,
  // so the flag would stay false and the check after the emission would fail as well.
  bool checked = false;
  // Runs inside the reload call, the one moment at which the locked state of the window can be
  // observed.
  pipeline.on_reload = [&](const std::optional<std::string>&) {
    // While the reload blocks: a modal busy dialog, the prompt bar locked
    // and the label naming the mode.
    QProgressDialog* busy = busy_dialog(*w);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(busy->windowTitle(), QStringLiteral("KELVO"));
    EXPECT_EQ(busy->labelText(), QStringLiteral("Updating model for mode Assistant mode..."));
    // Equal minimum and maximum of 0 make Qt show a busy indicator with no percentage, since the
    // length of a reload is not known.
    EXPECT_EQ(busy->minimum(), 0);
    EXPECT_EQ(busy->maximum(), 0);
    // No button at all means the dialog offers no way to cancel a reload under way.
    EXPECT_EQ(busy->findChild<QPushButton*>(), nullptr);
    EXPECT_FALSE(child<QLineEdit>(*w, "input")->isEnabled());
    EXPECT_EQ(status(*w), QStringLiteral("Updating model for mode Assistant mode..."));
    // The progress text goes to the label and the dialog; the status bar keeps its welcome line
    // during the reload.
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("Welcome, Ana | 100% offline - no data leaves your device."));
    // The engine becomes available during the reload, so the mode switch seen afterwards must come
    // from the window reading the pipeline again.
    pipeline.ready = true;
    checked = true;
  };
  // The slots run within the emission, so by the next line the reload is over and the busy dialog
  // has to be hidden.
  Q_EMIT settings(*w)->settings_saved(QStringLiteral("Ana"));
  EXPECT_TRUE(checked);
  ASSERT_EQ(pipeline.reloads.size(), 1U);
  EXPECT_EQ(pipeline.reloads[0], "/models/tiny.gguf");
  EXPECT_EQ(busy_dialog(*w), nullptr);
  EXPECT_TRUE(child<QLineEdit>(*w, "input")->isEnabled());
  EXPECT_EQ(status(*w), QStringLiteral("●  Ready"));
  // The reloaded engine brings the mode switch up.
  EXPECT_TRUE(mode_switch(*w)->isVisible());
  EXPECT_EQ(settings(*w)->engine_label()->text(),
            QStringLiteral("Engine: deterministic assistant parser and the local chat model "
                           "tiny.gguf"));
}

TEST_F(LifecycleTest, SavingWithoutALanguageChangeConfirmsInTheChat) {
  auto w = make_window();
  // The language sent is the one the window already uses, which takes the path without a rebuild
  // of the menus.
  save_settings(*w, QStringLiteral("Ana"), QStringLiteral("en"), QStringLiteral("dark_pink.xml"));
  ASSERT_EQ(w->chat_state().messages().size(), 1);
  EXPECT_TRUE(w->chat_state().messages()[0].contains(
      QStringLiteral("Configuration was saved successfully.")));
  EXPECT_EQ(w->statusBar()->currentMessage(),
            QStringLiteral("Configuration was saved successfully."));
  EXPECT_EQ(w->theme_id(), QStringLiteral("dark_pink.xml"));
  // The palette belongs to the application, not to this window, so the check shows that the theme
  // was applied and not just remembered as an id.
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor(QStringLiteral("#FF4081")));
  EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(LifecycleTest, ANewLanguageRebuildsTheMenusAndConfirmsTheSave) {
  auto w = make_window();
  const QStringList english = menu_titles(*w);
  ASSERT_TRUE(english.contains(QStringLiteral("File")));
  // Stored before the signals go out, as after a real save, so that code reading the setting
  // during the reaction finds the new language.
  db.setting.set("language", "es");
  save_settings(*w, QStringLiteral("Ana"), QStringLiteral("es"), QStringLiteral("dark_teal.xml"));
  const QStringList spanish = menu_titles(*w);
  // The same number of titles together with exactly one "Archivo" rules out new menus being added
  // beside the old ones.
  EXPECT_EQ(spanish.size(), english.size());
  EXPECT_EQ(spanish.count(QStringLiteral("Archivo")), 1);
  EXPECT_FALSE(spanish.contains(QStringLiteral("File")));
  // The old menus are gone, not kept hidden under the bar.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // (The bar's own overflow menu, shown on a narrow screen, is not one of
  // them.)
  qsizetype built_menus = 0;
  // Only direct children are taken, so submenus are not counted, and the name prefix leaves out
  // the menu that Qt itself may add to the bar.
  for (QMenu* menu : w->menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
    built_menus += menu->objectName().startsWith(QStringLiteral("menu_")) ? 1 : 0;
  // Had the old menus stayed alive under the bar, this count would be higher than the number of
  // titles.
  EXPECT_EQ(built_menus, english.size());
  // The View toggles are the new ones, still checked.
  ASSERT_NE(w->prompt_action(), nullptr);
  // The action is fetched from the window again after the rebuild; a pointer kept from before
  // could refer to a deleted action.
  EXPECT_EQ(w->prompt_action()->text(), QStringLiteral("Mostrar/Ocultar panel de prompt"));
  EXPECT_TRUE(w->prompt_action()->isChecked());
  // Nothing waits for a restart: the save is confirmed as any other.
  ASSERT_FALSE(w->chat_state().messages().isEmpty());
  EXPECT_TRUE(w->chat_state().messages().back().contains(
      QStringLiteral("La configuración se almacenó correctamente.")));
  // The window's own texts follow at once.
  EXPECT_EQ(child<QListWidget>(*w, "nav_list")->item(0)->text(), QStringLiteral("🏠  Panel"));
  EXPECT_EQ(child<QPushButton>(*w, "send_btn")->text(), QStringLiteral("Enviar"));
  // The pages follow as well.
  EXPECT_EQ(w->pages().dashboard()->findChild<QLabel*>(QStringLiteral("page_title"))->text(),
            QStringLiteral("Panel"));
}

// The pages are built again in the new language; the analysis keeps the
// month it had loaded, on screen and in its pickers.
TEST_F(LifecycleTest, ANewLanguageKeepsTheAnalysisMonthLoaded) {
  auto w = make_window();
  w->navigate(VIEW_KELVO_ANALYSIS);
  QApplication::processEvents();
  auto* page = w->findChild<KelvoAnalysisView*>();
  ASSERT_NE(page, nullptr);
  // The combo index starts at 0, so index 1 is February; with the year 2024 the loaded period
  // becomes the pair (2024, 2).
  page->findChild<QComboBox*>(QStringLiteral("analysis_month_combo"))->setCurrentIndex(1);
  page->findChild<QSpinBox*>(QStringLiteral("analysis_year_spin"))->setValue(2024);
  page->run_report();
  // The report loads asynchronously. The period must be loaded before the language changes, or
  // there would be nothing for the rebuilt page to take over.
  fakes::wait_for([&] { return !page->is_loading(); });
  QApplication::processEvents();
  ASSERT_EQ(page->loaded_period(), std::make_pair(2024, 2));

  db.setting.set("language", "es");
  save_settings(*w, QStringLiteral("Ana"), QStringLiteral("es"), QStringLiteral("dark_teal.xml"));
  // Delivers pending deferred deletions so that the replaced page is gone before the search;
  // otherwise both the old and the new page could be found.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  const QList<KelvoAnalysisView*> pages = w->findChildren<KelvoAnalysisView*>();
  ASSERT_EQ(pages.size(), 1);
  KelvoAnalysisView* rebuilt = pages.front();
  EXPECT_NE(rebuilt, page);
  EXPECT_EQ(rebuilt->loaded_period(), std::make_pair(2024, 2));
  // The month number held as item data must still be 2, while the visible text changes to the new
  // language. Checking both separates the kept selection from the translated label.
  EXPECT_EQ(
      rebuilt->findChild<QComboBox*>(QStringLiteral("analysis_month_combo"))->currentData().toInt(),
      2);
  EXPECT_EQ(rebuilt->findChild<QComboBox*>(QStringLiteral("analysis_month_combo"))->currentText(),
            QStringLiteral("Febrero"));
  EXPECT_EQ(rebuilt->findChild<QSpinBox*>(QStringLiteral("analysis_year_spin"))->value(), 2024);
}

TEST_F(LifecycleTest, ChatModeWithoutAModelFallsBackToTheAssistant) {
  auto w = make_window();
  // Stored after the window is up, so the fallback is exercised by the save and not already by the
  // startup.
  db.setting.set("llm_interaction_mode", "chat");
  // Qt calls slots in the order they were connected. The window connected its own when it was
  // built, so the lambda below runs after the reload reaction and before the language signal,
  // which is when the warning can still be read.
  QString warning_seen;
  // The warning is in the status bar once the reload reaction is done...
  QObject::connect(settings(*w), &SettingsView::settings_saved, w.get(),
                   [&] { warning_seen = w->statusBar()->currentMessage(); });
  save_settings(*w, QStringLiteral("Ana"), QStringLiteral("en"), QStringLiteral("dark_teal.xml"));
  EXPECT_EQ(
      warning_seen,
      QStringLiteral("Chat mode requires an active GGUF model. Returning to assistant mode."));
  // The stored setting is corrected along with the switch, so the next start does not ask for chat
  // mode again.
  EXPECT_EQ(db.setting.get("llm_interaction_mode"), "assistant");
  EXPECT_FALSE(mode_switch(*w)->isVisible());
  EXPECT_EQ(mode_switch(*w)->currentData().toString(), QStringLiteral("assistant"));
  // ...and the notice of the language reaction replaces it.
  EXPECT_EQ(w->statusBar()->currentMessage(),
            QStringLiteral("Configuration was saved successfully."));
}

TEST_F(LifecycleTest, AFailedReloadIsReportedAndLeavesTheWindowMatchingThePipeline) {
  // Both the engine and the stored mode are in place before the window is built, so it starts in
  // chat mode and the later change can be put down to the failed reload.
  pipeline.ready = true;
  db.setting.set("llm_interaction_mode", "chat");
  auto w = make_window();
  ASSERT_TRUE(mode_switch(*w)->isVisible());
  ASSERT_EQ(mode_switch(*w)->currentData().toString(), QStringLiteral("chat"));
  // The old engine is gone when the new one fails to come up.
  pipeline.on_reload = [this](const std::optional<std::string>&) {
    // Cleared before the throw: the window must look at the pipeline again after a failure and not
    // assume that the earlier engine still runs.
    pipeline.ready = false;
    throw kelvo::RuntimeError("the model file is damaged");
  };
  // The exception has to be handled inside the window's slot. The busy dialog must be closed and
  // the input unlocked on this path too.
  Q_EMIT settings(*w)->settings_saved(QStringLiteral("Ana"));
  EXPECT_EQ(busy_dialog(*w), nullptr);
  EXPECT_TRUE(child<QLineEdit>(*w, "input")->isEnabled());
  EXPECT_EQ(status(*w), QStringLiteral("●  Ready"));
  ASSERT_EQ(w->chat_state().messages().size(), 1);
  // The error text reaches the user as a chat message; no message box is expected for it.
  EXPECT_TRUE(w->chat_state().messages()[0].contains(QStringLiteral("the model file is damaged")));
  EXPECT_TRUE(boxes->shown.isEmpty());
  // Chat mode is not left on without an engine behind it.
  EXPECT_FALSE(mode_switch(*w)->isVisible());
  EXPECT_EQ(mode_switch(*w)->currentData().toString(), QStringLiteral("assistant"));
  EXPECT_EQ(db.setting.get("llm_interaction_mode"), "assistant");
  EXPECT_EQ(w->selected_interaction_mode(), QStringLiteral("assistant"));
}

TEST_F(LifecycleTest, TheModeSwitchStoresTheModeWithoutReloading) {
  pipeline.ready = true;
  auto w = make_window();
  QComboBox* mode = mode_switch(*w);
  // The item is found by its stored data, not by its label, so the test does not depend on the
  // wording or order of the entries.
  mode->setCurrentIndex(mode->findData(QStringLiteral("chat")));
  EXPECT_EQ(db.setting.get("llm_interaction_mode"), "chat");
  EXPECT_TRUE(pipeline.reloads.empty());
  EXPECT_EQ(w->selected_interaction_mode(), QStringLiteral("chat"));
  // Once the engine is gone, choosing chat again is turned back with the
  // warning, and putting the switch back fires no second change.
  mode->setCurrentIndex(mode->findData(QStringLiteral("assistant")));
  pipeline.ready = false;
  // Attached after the earlier changes of the switch, so it counts just those caused by the next
  // selection.
  QSignalSpy changes(mode, &QComboBox::currentIndexChanged);
  mode->setCurrentIndex(mode->findData(QStringLiteral("chat")));
  // The one change is the selection of chat. Returning to assistant must happen with the signal
  // held back, or the handler would run a second time and the count would be 2.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(db.setting.get("llm_interaction_mode"), "assistant");
  EXPECT_EQ(mode->currentData().toString(), QStringLiteral("assistant"));
  EXPECT_FALSE(mode->isVisible());
  EXPECT_EQ(
      w->statusBar()->currentMessage(),
      QStringLiteral("Chat mode requires an active GGUF model. Returning to assistant mode."));
  EXPECT_TRUE(pipeline.reloads.empty());
}

TEST_F(LifecycleTest, ModelStateMessagesAndTheWarningOnlyWhenAskedFor) {
  auto w = make_window();
  // Carries both a status message and a mode warning, so the two ways of applying it can be told
  // apart by which text lands in the status bar.
  ai::ModelLifecycleState state;
  state.active_model_path = "/models/other.gguf";
  state.engine_info = "TransactionParserEngine";
  state.status_message = "Using LLM model defined by CLI.";
  state.mode_warning = "Chat mode requires an active GGUF model.";
  state.forced_mode = "assistant";
  w->apply_model_lifecycle_state(state);
  EXPECT_EQ(w->active_model_path(), "/models/other.gguf");
  // The ordinary path shows the status message and leaves the warning out, although the state
  // contains one.
  EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Using LLM model defined by CLI."));
  EXPECT_EQ(settings(*w)->engine_label()->text(),
            QStringLiteral("Engine: deterministic assistant parser (no GGUF model loaded)"));
  // The download path takes the same state but lets the warning win over the status message.
  w->apply_download_model_lifecycle_state(state);
  EXPECT_EQ(w->statusBar()->currentMessage(),
            QStringLiteral("Chat mode requires an active GGUF model."));
  // An unknown forced mode selects nothing.
  state.forced_mode = "turbo";
  w->apply_model_lifecycle_state(state);
  // The earlier selection stays: a mode that is not among the items must not leave the switch
  // without a current entry.
  EXPECT_EQ(mode_switch(*w)->currentData().toString(), QStringLiteral("assistant"));
}

TEST_F(LifecycleTest, TheDailyMessageArrivesOnceADayAfterTheDelay) {
  // One millisecond spares the test the normal wait, while the message still arrives through the
  // timer.
  daily_delay = std::chrono::milliseconds(1);
  auto w = make_window();
  // The timer needs the event loop, so nothing can appear until events are processed by the wait
  // below.
  EXPECT_TRUE(w->chat_state().messages().isEmpty());
  ASSERT_TRUE(fakes::wait_for([&] { return !w->chat_state().messages().isEmpty(); }));
  EXPECT_TRUE(w->chat_state().messages()[0].contains(QStringLiteral("Having a budget")));
  // The day comes from the injected date, not from the system clock, and is what keeps a second
  // start on that day quiet.
  EXPECT_EQ(db.setting.get("_last_daily_message"), "2025-03-09");
  auto* timer = w->findChild<QTimer*>(QStringLiteral("daily_message_timer"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_FALSE(timer->isActive());
  // The first window is destroyed while the database stays, which makes the next one equal to a
  // restart on the same day.
  w.reset();

  // A second start on the same day shows nothing.
  w = make_window();
  timer = w->findChild<QTimer*>(QStringLiteral("daily_message_timer"));
  // Waiting for the timer to run out gives the empty chat its meaning; checked earlier, it would
  // be empty simply because the delay had not passed.
  ASSERT_TRUE(fakes::wait_for([&] { return !timer->isActive(); }));
  QApplication::processEvents();
  EXPECT_TRUE(w->chat_state().messages().isEmpty());
}

// The daily message is recorded on the GUI thread's connection, which makes
// what the idle warm-up read stale: the warm-up runs again, after the first
// when that one is still under way. A start that records nothing warms once.
TEST_F(LifecycleTest, TheWarmUpRunsAgainAfterTheDailyMessageWroteIt) {
  daily_delay = std::chrono::milliseconds(1);
  // Keeps the first warm-up blocked, so the daily message is written while it is still under way.
  pipeline.hold_warm_up();
  auto w = make_window();
  ASSERT_TRUE(fakes::wait_for([&] { return !w->chat_state().messages().isEmpty(); }));
  // The second warm-up has to wait its turn; a value of 2 here would mean that both ran at once.
  EXPECT_EQ(pipeline.warm_up_threads().size(), 1U);
  pipeline.release_warm_up();
  ASSERT_TRUE(fakes::wait_for([&] { return pipeline.warm_up_threads().size() == 2; }));
  // Waits for commands on both sides of the event processing, because handling the events of a
  // finished command may start another. Without the second wait an extra warm-up could be missed.
  const auto settle = [&] {
    w->wait_for_commands();
    QApplication::processEvents();
    w->wait_for_commands();
  };
  settle();
  // Checked once things are quiet, so it also shows that the second warm-up does not bring on a
  // third.
  EXPECT_EQ(pipeline.warm_up_threads().size(), 2U);
  w.reset();

  // The same day again: no message, nothing written, one warm-up.
  w = make_window();
  auto* timer = w->findChild<QTimer*>(QStringLiteral("daily_message_timer"));
  ASSERT_TRUE(fakes::wait_for([&] { return !timer->isActive(); }));
  settle();
  EXPECT_TRUE(w->chat_state().messages().isEmpty());
  // The pipeline is shared by both windows, so the expected 3 is the 2 of the first start plus a
  // single one for this start.
  EXPECT_EQ(pipeline.warm_up_threads().size(), 3U);
}

TEST_F(LifecycleTest, TheDailyTimerWaitsTwoSecondsAndNotAfterACancelledStart) {
  {
    auto w = make_window();
    auto* timer = w->findChild<QTimer*>(QStringLiteral("daily_message_timer"));
    ASSERT_NE(timer, nullptr);
    // No delay was set in the fixture, so this is the default of the seam.
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(timer->isActive());
  }
  // Anything that does not count as completed brings the wizard up, here "0"; the scope above has
  // already closed the first window.
  db.setting.set("onboarding_completed", "0");
  wizard = [](const ViewContext&, QWidget*) { return WizardOutcome::Cancelled; };
  auto w = make_window(QStringLiteral("alert"));
  // After a cancelled wizard the timer must not exist at all, which is stricter than being present
  // but stopped.
  EXPECT_EQ(w->findChild<QTimer*>(QStringLiteral("daily_message_timer")), nullptr);
}

TEST_F(LifecycleTest, FirstRunWelcomeInTheChosenLanguageThenTheAlertInOneBatch) {
  db.setting.set("onboarding_completed", "");
  // Plays a user who finishes the setup: the choices are written to the database, and the window
  // is expected to read them after the wizard returns.
  wizard = [this](const ViewContext&, QWidget*) {
    db.setting.set("language", "es");
    db.setting.set("username", "Ana");
    db.setting.set("onboarding_completed", "1");
    return WizardOutcome::Completed;
  };
  auto w = make_window(QStringLiteral("modelo perdido"));
  const QStringList& blocks = w->chat_state().messages();
  // Two blocks in this order: the welcome in the language just chosen, then the alert given to the
  // constructor.
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_TRUE(blocks[0].contains(QStringLiteral("¡Bienvenido a KELVO!")));
  EXPECT_TRUE(blocks[1].contains(QStringLiteral("modelo perdido")));
  // Both messages arrive together and the view stands on the first, so the welcome is read before
  // the alert. Added one by one, they could leave the view on the last one instead.
  EXPECT_EQ(child<QLabel>(*w, "chat_counter_lbl")->text(), QStringLiteral("1 / 2"));
  EXPECT_EQ(status(*w), QStringLiteral("●  Revisa el mensaje reciente"));
  // The status bar holds the alert for now.
  EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("modelo perdido"));
}

// The language chosen in the wizard is the window's in the same session:
// the menus, the sidebar, the prompt bar, the chat pane and the pages (the
// one built before the wizard and those built after it), as after a
// restart.
TEST_F(LifecycleTest, TheWizardsLanguageIsTheWholeWindowsAtOnce) {
  db.setting.set("onboarding_completed", "");
  wizard = [this](const ViewContext&, QWidget*) {
    db.setting.set("language", "es");
    db.setting.set("onboarding_completed", "1");
    return WizardOutcome::Completed;
  };
  auto w = make_window();
  // The window is created before the wizard stores "es", so its language has to be read again once
  // the wizard completes.
  EXPECT_EQ(w->language(), QStringLiteral("es"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("KELVO – Asistente de Finanzas Personales"));
  // The name the toolkit writes after each dialog's title, too.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(),
            QStringLiteral("KELVO – Asistente de Finanzas Personales"));
  const QStringList menus = menu_titles(*w);
  EXPECT_TRUE(menus.contains(QStringLiteral("Archivo")));
  EXPECT_FALSE(menus.contains(QStringLiteral("File")));
  auto* nav = child<QListWidget>(*w, "nav_list");
  EXPECT_EQ(nav->item(0)->text(), QStringLiteral("🏠  Panel"));
  // Rows count from 0, so index 10 is the eleventh entry; checking it as well as the first covers
  // the list beyond its start.
  EXPECT_EQ(nav->item(10)->text(), QStringLiteral("⚙️   Ajustes"));
  const struct {
    const char* name;
    const char* text;
  } buttons[] = {
      {"send_btn", "Enviar"},
      {"chat_clear_btn", "Limpiar"},
      {"chat_prev_btn", "Anterior"},
      {"chat_next_btn", "Siguiente"},
      {"quick_add_income_btn", "➕ Añadir ingreso"},
  };
  // The labels contain characters outside Latin-1 and are therefore decoded as UTF-8, while the
  // object names are plain ASCII. The name is attached to a failure, since all rows share one
  // check.
  for (const auto& button : buttons)
    EXPECT_EQ(child<QPushButton>(*w, button.name)->text(), QString::fromUtf8(button.text))
        << button.name;
  EXPECT_EQ(child<QLineEdit>(*w, "input")->placeholderText(),
            QStringLiteral("Escribe un movimiento o comando…"));
  EXPECT_EQ(mode_switch(*w)->itemText(0), QStringLiteral("Modo Asistente"));
  EXPECT_EQ(child<QLabel>(*w, "assistant_title")->text(), QStringLiteral("KELVO Asistente"));
  // The pages: the dashboard, built before the wizard, and a page built on
  // its first visit.
  EXPECT_EQ(w->pages().dashboard()->findChild<QLabel*>(QStringLiteral("page_title"))->text(),
            QStringLiteral("Panel"));
  w->navigate(VIEW_BUDGET);
  EXPECT_EQ(w->pages().budget()->findChild<QLabel*>(QStringLiteral("page_title"))->text(),
            QStringLiteral("Presupuestos"));
  w->navigate(VIEW_SETTINGS);
  EXPECT_EQ(w->pages().settings()->findChild<QLabel*>(QStringLiteral("page_title"))->text(),
            QStringLiteral("Ajustes"));
}

// A warning shown inside the wizard leaves nothing to review once the window
// opens.
TEST_F(LifecycleTest, TheWindowOpensReadyAfterAWizardThatWarned) {
  db.setting.set("onboarding_completed", "");
  wizard = [this](const ViewContext&, QWidget* parent) {
    // Sent from inside the wizard, while the window is still starting. Its effect on the status
    // label must not outlast the start.
    show_user_message(parent, QStringLiteral("Validation"), QStringLiteral("Enter a name."),
                      MessageLevel::Warning);
    db.setting.set("language", "en");
    db.setting.set("onboarding_completed", "1");
    return WizardOutcome::Completed;
  };
  auto w = make_window();
  EXPECT_EQ(status(*w), QStringLiteral("●  Ready"));
}

TEST_F(LifecycleTest, AboutShowsTheProductAndClosesWithOk) {
  QString title;
  QStringList texts;
  // Registered before the dialog is opened, because the dialog is read and closed from within this
  // callback; the values are copied out since they are compared after it has closed.
  fakes::when_modal_shown<AboutDialog>([&](AboutDialog& dialog) {
    title = dialog.windowTitle();
    // The order of the names fixes the order of the collected texts, so it has to match the
    // expected list below.
    for (const char* name : {"about_name", "about_subtitle", "about_version", "about_license",
                             "about_details", "about_company"})
      texts << dialog.findChild<QLabel*>(QLatin1String(name))->text();
    EXPECT_GE(dialog.minimumWidth(), 480);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  auto w = make_window();
  w->on_about();
  EXPECT_EQ(title, QStringLiteral("KELVO Information"));
  EXPECT_EQ(texts, (QStringList{
                       QStringLiteral("KELVO"),
                       QStringLiteral("Personal Finance Assistant"),
                       QStringLiteral("Version: ") + w->application_version(),
                       QStringLiteral("License: Proprietary"),
                       QStringLiteral("Personal finance assistant that respects your privacy and "
                                      "does not share your data with anyone."),
                       QStringLiteral("Developed by Tarsel"),
                   }));
}

TEST_F(LifecycleTest, AboutLogosAndTheVersionFallback) {
  {
    AboutDialog dialog(QStringLiteral("es"), QStringLiteral("1.2.3"),
                       QStringLiteral(KELVO_SOURCE_ICONS));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Información de KELVO"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("about_version"))->text(),
              QStringLiteral("Versión: 1.2.3"));
    // The heights of the scaled pictures, 88 and 48, are the same as the minimum heights checked
    // below for labels without a picture, so the layout holds its space in both cases.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("about_logo"))->pixmap().height(), 88);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("about_maker_logo"))->pixmap().height(), 48);
  }
  // Without the pictures the labels stay empty and keep their space.
  AboutDialog dialog(QStringLiteral("en"), QStringLiteral("1.2.3"),
                     QString::fromStdString(dir.path().string()));
  auto* logo = dialog.findChild<QLabel*>(QStringLiteral("about_logo"));
  EXPECT_TRUE(logo->pixmap().isNull());
  EXPECT_EQ(logo->minimumHeight(), 88);
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("about_maker_logo"))->minimumHeight(), 48);

  // The application version is global to the process. It is saved here and put back at the end so
  // that other tests do not see the changed value.
  const QString previous = QCoreApplication::applicationVersion();
  QCoreApplication::setApplicationVersion(QString());
  auto w = make_window();
  // With no version set on the application, the one built into the program is used.
  EXPECT_EQ(w->application_version(), QString::fromLatin1(APP_VERSION));
  QCoreApplication::setApplicationVersion(QStringLiteral("9.9.9"));
  // The same window now gives the new value, so the version is looked up on each call and not kept
  // from construction.
  EXPECT_EQ(w->application_version(), QStringLiteral("9.9.9"));
  QCoreApplication::setApplicationVersion(previous);
}

TEST_F(LifecycleTest, DocumentationGoesToTheBrowserSilently) {
  auto w = make_window();
  w->on_open_documentation();
  ASSERT_EQ(opened.size(), 1U);
  // Compared as a QUrl with the program's constant, so the test follows the constant if the
  // address changes.
  EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(DOCUMENTATION_URL)));
  EXPECT_TRUE(opened[0].isValid());
  EXPECT_TRUE(boxes->shown.isEmpty());
  EXPECT_TRUE(w->chat_state().messages().isEmpty());
}

TEST_F(LifecycleTest, CalculatorsGetTheLanguageAndTheRawCurrency) {
  // An empty setting falls back to USD for the request.
  db.setting.set("default_currency", "");
  auto w = make_window();
  w->menu_open_compound_interest();
  EXPECT_EQ(calculators->last.default_currency, QStringLiteral("USD"));
  EXPECT_EQ(calculators->last.parent, w.get());
  EXPECT_EQ(calculators->last.language, QStringLiteral("en"));
  db.setting.set("default_currency", " eur");
  // Leading space and lower case are deliberate: the value must reach the calculator as stored,
  // neither trimmed nor put in upper case. Changing it after the window is built also shows that
  // it is read at each opening.
  w->menu_open_loan_amortization();
  EXPECT_EQ(calculators->last.default_currency, QStringLiteral(" eur"));
  EXPECT_EQ(calculators->calls, (QStringList{QStringLiteral("compound"), QStringLiteral("loan")}));
}

TEST_F(LifecycleTest, TheGoalSimulatorOpensTheGoalFormOnlyWhenAskedTo) {
  // The goal form is cancelled; the name it opened with is kept.
  QStringList goal_forms;
  // Answers dialogs without showing them. The class name picks out the goal form, whose name field
  // is read before the form is rejected; other dialogs are rejected without being noted.
  run_dialog = [&goal_forms](QDialog& dialog) {
    if (dialog.inherits("kelvo::ui::SavingsGoalDialog"))
      goal_forms << dialog.findChild<QLineEdit*>(QStringLiteral("name_edit"))->text();
    return static_cast<int>(QDialog::Rejected);
  };
  auto w = make_window();
  auto* stack = child<QStackedWidget>(*w, "page_stack");
  // Covers the three combinations in which at least one of the two flags is false. None may leave
  // the dashboard or open a goal form.
  const std::vector<GoalSimulatorOutcome> closed_without_goal{
      {false, true, {}}, {true, false, {}}, {false, false, {}}};
  for (const auto& outcome : closed_without_goal) {
    calculators->outcome = outcome;
    w->menu_open_goal_simulator();
    EXPECT_EQ(stack->currentIndex(), VIEW_DASHBOARD);
    EXPECT_TRUE(goal_forms.isEmpty());
  }
  // With both flags true the window moves to the goals page and opens the form with the values
  // passed along, here the name "Trip".
  calculators->outcome = {true, true, {{QStringLiteral("name"), QStringLiteral("Trip")}}};
  w->menu_open_goal_simulator();
  EXPECT_EQ(stack->currentIndex(), VIEW_GOALS);
  // The page stays on the goals even though the form was rejected, and exactly one form was
  // opened.
  EXPECT_EQ(goal_forms, QStringList{QStringLiteral("Trip")});
}

TEST_F(LifecycleTest, TheBuiltInSimulatorLeadsOnToTheGoalForm) {
  // The seams are filled in by hand and the calculators left out, so the window uses its own
  // calculator dialogs instead of the recording ones.
  ShellSeams seams;
  seams.message_boxes = boxes;
  seams.today = [this] { return today; };
  QStringList ran;
  // Records each dialog by object name and presses the create button where there is one. Returning
  // the dialog's own result passes on what that click caused; an untouched QDialog has the result
  // 0, which is Rejected.
  seams.run_dialog = [&ran](QDialog& dialog) {
    ran << dialog.objectName();
    if (auto* create = dialog.findChild<QPushButton*>(QStringLiteral("create_goal_button")))
      create->click();
    return dialog.result();
  };
  MainWindow w(db, pipeline, std::nullopt, std::move(seams));
  w.menu_open_compound_interest();
  w.menu_open_loan_amortization();
  // The first two calculators open one dialog each and lead nowhere further.
  EXPECT_EQ(ran.size(), 2);
  w.menu_open_goal_simulator();
  // The simulator adds two more entries, itself and then the goal form, which proves both the step
  // from one to the other and its order.
  EXPECT_EQ(ran, (QStringList{QStringLiteral("compound_interest_dialog"),
                              QStringLiteral("loan_amortization_dialog"),
                              QStringLiteral("goal_scenario_dialog"),
                              QStringLiteral("savings_goal_dialog")}));
  // The simulator's notice reaches the window's boxes, then the goal form opens.
  ASSERT_EQ(boxes->boxes.size(), 1U);
  // The notice must belong to the main window, whose address can be compared directly as it lives
  // on the stack here.
  EXPECT_EQ(boxes->boxes[0].parent, &w);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Create goal"));
  EXPECT_EQ(w.findChild<QStackedWidget*>(QStringLiteral("page_stack"))->currentIndex(), VIEW_GOALS);
}

TEST_F(LifecycleTest, ClosingEndsTheCommandThenShutsThePipelineDown) {
  auto w = make_window();
  // Atomic because the command and the shutdown hook may run on different threads.
  std::atomic<bool> command_done{false};
  bool done_at_shutdown = false;
  pipeline.handler = [&](const std::string&) {
    command_done = true;
    return ai::ActionResult{};
  };
  // Takes a snapshot at the moment of shutdown. Looking at command_done after the close would not
  // show which of the two came first.
  pipeline.on_shutdown = [&] { done_at_shutdown = command_done; };
  // Set before the text is sent, so the command is still held up when the window starts to close.
  pipeline.hold();
  auto* input = child<QLineEdit>(*w, "input");
  input->setText(QStringLiteral("spent 30 on groceries"));
  w->send();
  // Closing waits for the command on this thread, so the release has to come from another one. The
  // 50 ms give close() time to begin while the command is still blocked.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipeline.release();
  });
  w->close();
  // A std::thread must be joined before it is destroyed, or the program is terminated; doing it
  // ahead of the checks also means the release has finished.
  releaser.join();
  EXPECT_EQ(pipeline.shutdowns, 1);
  EXPECT_TRUE(done_at_shutdown);
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace kelvo::ui

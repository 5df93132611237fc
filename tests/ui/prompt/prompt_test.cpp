/*
 * Drives the main window through its prompt bar, chat and quick actions and checks what the user
 * would see and what gets stored. A test types a command, presses Enter and waits until the field
 * is enabled again, which tells that the worker's result has been applied on the GUI thread; the
 * chat and status are read after that. A fake pipeline, which can be held and released, decides
 * how and when a command ends, while the tests on stored sentences run ai::Pipeline against the
 * fixture's database. The last tests cover the worker threads: warm-ups beside commands, and
 * windows closed or destroyed while one runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kelvo/core/errors.hpp"
#include "kelvo/ui/prompt/assistant_pipeline.hpp"
#include "kelvo/ui/prompt/command_coordinator.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::FakeController;
using fakes::FakePipeline;
using fakes::RecordingBoxes;

// The window on the program's own pipeline and controller, without a chat
// model.
struct AssistantWindow {
  AssistantWindow(db::Database& db, std::shared_ptr<MessageBoxes> boxes)
      : assistant(db, nullptr, std::nullopt,
                  [](const std::optional<std::string>&, std::string_view) {
                    return std::unique_ptr<ai::BaseEngine>();
                  }),
        seam(assistant),
        window(db, seam, std::nullopt, seams_of(db, std::move(boxes), assistant)) {
    window.show();
  }
  // Static because it runs in the constructor's initializer list, before the window exists. The
  // controller gets the same pipeline that the window's commands go through.
  static ShellSeams seams_of(db::Database& db, std::shared_ptr<MessageBoxes> boxes,
                             ai::Pipeline& assistant) {
    ShellSeams seams;
    seams.message_boxes = std::move(boxes);
    seams.application_controller = std::make_shared<AssistantController>(db, assistant);
    return seams;
  }
  // The order of these three members matters. Each is built from the one before it, and
  // destruction runs backwards, so the window, which waits for its running command, is gone before
  // the pipeline that command uses.
  ai::Pipeline assistant;
  AssistantPipeline seam;
  MainWindow window;
};

class PromptTest : public kelvo::test::DatabaseTest {
 protected:
  // Stored before a test builds its window, so each window finds onboarding already done.
  PromptTest() { db.setting.set("onboarding_completed", "1"); }

  // Settings that a window reads while it is built, such as the language, must be stored before
  // this call. The boxes and the controller are shared with the fixture, so a test can look at
  // them afterwards or drop the controller beforehand.
  std::unique_ptr<MainWindow> make_window(std::optional<QString> alert = std::nullopt) {
    ShellSeams seams;
    seams.message_boxes = boxes;
    // A fixed day makes relative periods predictable: "this_month" is March 2025 whenever the test
    // runs.
    seams.today = [] { return QDate(2025, 3, 9); };
    seams.application_controller = controller;
    auto w = std::make_unique<MainWindow>(db, pipeline, std::move(alert), std::move(seams));
    w->show();
    return w;
  }
  template <class T>
  T* child(MainWindow& w, const char* name) {
    auto* found = w.findChild<T*>(QLatin1String(name));
    // ASSERT_NE cannot be used in a function that returns a value. A missing widget is therefore
    // reported by name and null is still returned, which callers then dereference.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString status(MainWindow& w) { return child<QLabel>(w, "status_label")->text(); }
  QString counter(MainWindow& w) { return child<QLabel>(w, "chat_counter_lbl")->text(); }
  QString shown(MainWindow& w) { return child<QTextBrowser>(w, "response_browser")->toPlainText(); }
  // Returns as soon as the command has been started, not when it has ended. setText replaces
  // whatever the field held, such as the text of an earlier quick action.
  void type_and_send(MainWindow& w, const QString& command) {
    auto* input = child<QLineEdit>(w, "input");
    input->setText(command);
    QTest::keyClick(input, Qt::Key_Return);
  }
  // Ends the sentence in the prompt with `rest`, sends it and gives the
  // cents of the rows it stored.
  std::int64_t finish_and_count_cents(MainWindow& w, const QString& rest) {
    // Remembering the highest id first lets the sum below cover just the rows this sentence adds.
    // COALESCE turns the NULL of an empty table into 0.
    const std::int64_t before = count("SELECT COALESCE(MAX(id), 0) FROM transactions");
    auto* input = child<QLineEdit>(w, "input");
    // Inserts at the cursor, which a quick action leaves at the end, so the filled-in amount is
    // kept: "spent 4.20 on " becomes "spent 4.20 on coffee" and should count 420 cents.
    input->insert(rest);
    QTest::keyClick(input, Qt::Key_Return);
    wait_until_ready(w);
    return count("SELECT COALESCE(SUM(amount_cents), 0) FROM transactions WHERE id > " +
                 std::to_string(before));
  }
  // Waits until the command has been applied on the GUI thread.
  void wait_until_ready(MainWindow& w) {
    // Works only after a command was sent: sending locks the field before type_and_send returns,
    // so an enabled field then means the command has ended. A timeout leaves only this helper, as
    // ASSERT does, and the test goes on with a recorded failure.
    auto* input = child<QLineEdit>(w, "input");
    ASSERT_TRUE(fakes::wait_for([input] { return input->isEnabled(); }));
  }

  // Outlives the windows, which are locals of the test bodies and wait for their threads when they
  // go, so no worker is left using the fake after it is destroyed.
  FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>();
};

TEST_F(PromptTest, BuiltEmptyWithItsTextsAndHiddenQuickActions) {
  auto w = make_window();
  EXPECT_EQ(counter(*w), QStringLiteral("0 / 0"));
  EXPECT_EQ(shown(*w), QStringLiteral("The response will appear here…"));
  for (const char* name : {"chat_clear_btn", "chat_prev_btn", "chat_next_btn"})
    EXPECT_FALSE(child<QPushButton>(*w, name)->isEnabled()) << name;
  EXPECT_EQ(child<QPushButton>(*w, "chat_clear_btn")->text(), QStringLiteral("Clear"));
  EXPECT_EQ(child<QPushButton>(*w, "send_btn")->text(), QStringLiteral("Send"));
  EXPECT_EQ(child<QPushButton>(*w, "send_btn")->width(), 80);
  EXPECT_EQ(child<QLineEdit>(*w, "input")->placeholderText(),
            QStringLiteral("Enter a transaction or command... e.g. \"received 500 salary\" or "
                           "\"spent 30 on groceries\""));
  // isVisible is also false for a child of a window that is not shown. make_window shows it, so
  // false here means that the frame and the switch themselves are hidden.
  EXPECT_FALSE(child<QFrame>(*w, "quick_btns_frame")->isVisible());
  EXPECT_FALSE(child<QComboBox>(*w, "mode_switch")->isVisible());
}

TEST_F(PromptTest, SpanishTexts) {
  db.setting.set("language", "es");
  auto w = make_window();
  EXPECT_EQ(shown(*w), QStringLiteral("La respuesta aparecerá aquí…"));
  EXPECT_EQ(child<QPushButton>(*w, "chat_prev_btn")->text(), QStringLiteral("Anterior"));
  EXPECT_EQ(child<QPushButton>(*w, "send_btn")->text(), QStringLiteral("Enviar"));
  EXPECT_EQ(child<QLineEdit>(*w, "input")->placeholderText(),
            QStringLiteral("Escribe un movimiento o comando…"));
  EXPECT_EQ(child<QPushButton>(*w, "quick_add_expense_btn")->text(),
            QStringLiteral("➖ Añadir gasto"));
}

TEST_F(PromptTest, BlocksOfOneEventFormOneBatch) {
  auto w = make_window();
  w->append_chat_assistant(QStringLiteral("first"));
  w->append_chat_assistant(QStringLiteral("  second  "));
  w->append_chat_assistant(QStringLiteral(" \t "));  // dropped
  // Both calls fall into one turn of the event loop and so form one batch. The view stays on the
  // first block, the second is stored trimmed, and the blank one does not count.
  EXPECT_EQ(counter(*w), QStringLiteral("1 / 2"));
  EXPECT_EQ(shown(*w), QStringLiteral("first"));
  EXPECT_TRUE(child<QPushButton>(*w, "chat_next_btn")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*w, "chat_prev_btn")->isEnabled());
  child<QPushButton>(*w, "chat_next_btn")->click();
  EXPECT_EQ(shown(*w), QStringLiteral("second"));
  child<QPushButton>(*w, "chat_prev_btn")->click();
  // Once the event loop has turned, a new block starts a batch and the view
  // jumps to it although the user paged back.
  ASSERT_TRUE(fakes::wait_for([&] { return !w->chat_state().pending_batch_start().has_value(); }));
  w->append_chat_assistant(QStringLiteral("third <b>bold</b> & co\n  indented"));
  EXPECT_EQ(counter(*w), QStringLiteral("3 / 3"));
  // The tags, the ampersand and the indent come back as they were sent. Had the text been taken as
  // markup, the tags would be missing from the plain text.
  EXPECT_EQ(shown(*w), QStringLiteral("third <b>bold</b> & co\n  indented"));
  child<QPushButton>(*w, "chat_clear_btn")->click();
  EXPECT_EQ(counter(*w), QStringLiteral("0 / 0"));
  EXPECT_EQ(shown(*w), QStringLiteral("The response will appear here…"));
  for (const char* name : {"chat_clear_btn", "chat_prev_btn", "chat_next_btn"})
    EXPECT_FALSE(child<QPushButton>(*w, name)->isEnabled()) << name;
}

TEST_F(PromptTest, QuickActionsPrefillTheFieldAndSendNothing) {
  auto w = make_window();
  const std::vector<std::pair<const char*, QString>> rows{
      {"quick_add_income_btn", QStringLiteral("received 0 from ")},
      {"quick_add_expense_btn", QStringLiteral("spent 0 on ")},
      {"quick_report_btn", QStringLiteral("report")},
  };
  auto* frame = child<QFrame>(*w, "quick_btns_frame");
  auto* input = child<QLineEdit>(*w, "input");
  for (const auto& [name, expected] : rows) {
    // Each press hides the frame, so it has to be shown again for the next button.
    frame->setVisible(true);
    child<QPushButton>(*w, name)->click();
    EXPECT_EQ(input->text(), expected) << name;
    // The cursor waits at the end for the rest of the sentence. The 0 in the text is used because
    // no earlier sentence has left an amount.
    EXPECT_EQ(input->cursorPosition(), expected.size());
    EXPECT_FALSE(frame->isVisible());
  }
  EXPECT_TRUE(pipeline.calls().empty());
}

TEST_F(PromptTest, SendRunsTheCommandAndAppliesItsDirective) {
  db.setting.set("llm_interaction_mode", "chat");
  auto w = make_window();
  // hasFocus is true only in the active window, so without this the focus check after the reply
  // could fail for a reason outside the prompt bar.
  QApplication::setActiveWindow(w.get());
  // Building and showing the window may already have refreshed the page, so the test compares with
  // this count and not with 0.
  const int dashboard_before = w->page(VIEW_DASHBOARD)->refresh_count();
  // Must come before sending. Otherwise the worker could finish first and the checks on the locked
  // bar would depend on timing.
  pipeline.hold();
  type_and_send(*w, QStringLiteral("  spent 30 on groceries  "));
  // While the command runs the prompt bar is locked.
  auto* input = child<QLineEdit>(*w, "input");
  EXPECT_FALSE(input->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*w, "send_btn")->isEnabled());
  EXPECT_FALSE(child<QComboBox>(*w, "mode_switch")->isEnabled());
  EXPECT_EQ(status(*w), QStringLiteral("●  Processing..."));
  EXPECT_TRUE(input->text().isEmpty());
  EXPECT_TRUE(w->command_running());
  // A locked field ignores Enter: no second command starts.
  input->setText(QStringLiteral("again"));
  QTest::keyClick(input, Qt::Key_Return);
  pipeline.release();
  wait_until_ready(*w);
  // The stored mode is ignored while the switch is hidden.
  EXPECT_EQ(pipeline.calls(), std::vector<std::string>{"assistant:spent 30 on groceries"});
  EXPECT_EQ(shown(*w), QStringLiteral("Recorded: spent 30 on groceries"));
  EXPECT_EQ(status(*w), QStringLiteral("●  Ready"));
  EXPECT_TRUE(input->hasFocus());
  EXPECT_FALSE(child<QFrame>(*w, "quick_btns_frame")->isVisible());
  // A command that succeeds refreshes the dashboard exactly once.
  EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), dashboard_before + 1);
  // The history holds the command as it was sent, without its outer spaces. The "again" typed into
  // the locked field never entered it.
  QTest::keyClick(input, Qt::Key_Up);
  EXPECT_EQ(input->text(), QStringLiteral("spent 30 on groceries"));
}

TEST_F(PromptTest, SavedSettingsDuringACommandKeepThePromptBarLocked) {
  // The lock is the only guard against a second command: the model reload
  // after a settings save must not lift it while a command still runs.
  auto w = make_window();
  pipeline.hold();
  type_and_send(*w, QStringLiteral("spent 30 on groceries"));
  ASSERT_TRUE(w->command_running());
  // Raises the page's own signal, so the window reacts as it does to a save without the page
  // having to be filled in.
  Q_EMIT static_cast<SettingsView*>(w->page(VIEW_SETTINGS))->settings_saved(QStringLiteral("Ana"));
  auto* input = child<QLineEdit>(*w, "input");
  EXPECT_FALSE(input->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*w, "send_btn")->isEnabled());
  pipeline.release();
  wait_until_ready(*w);
  EXPECT_TRUE(input->isEnabled());
  EXPECT_EQ(pipeline.calls(), std::vector<std::string>{"assistant:spent 30 on groceries"});
}

TEST_F(PromptTest, BlankEnterDoesNothing) {
  auto w = make_window();
  type_and_send(*w, QStringLiteral("   "));
  EXPECT_TRUE(child<QLineEdit>(*w, "input")->isEnabled());
  EXPECT_FALSE(w->command_running());
  EXPECT_EQ(status(*w), QStringLiteral("●  Ready"));
  // Nothing signals that a command did not start, so a short wait gives a wrongly started worker
  // time to reach the pipeline.
  QTest::qWait(20);
  EXPECT_TRUE(pipeline.calls().empty());
}

TEST_F(PromptTest, VisibleModeSwitchChoosesChatMode) {
  db.setting.set("llm_interaction_mode", "chat");
  pipeline.ready = true;
  auto w = make_window();
  auto* mode = child<QComboBox>(*w, "mode_switch");
  // The switch takes over the stored mode even while it is hidden; only its effect on commands
  // depends on being visible.
  EXPECT_EQ(mode->currentData().toString(), QStringLiteral("chat"));
  EXPECT_EQ(mode->itemText(0), QStringLiteral("Assistant mode"));
  w->set_mode_switch_visible(true);
  EXPECT_EQ(w->selected_interaction_mode(), QStringLiteral("chat"));
  type_and_send(*w, QStringLiteral("hello"));
  wait_until_ready(*w);
  // The mode is read for each command as it is sent, so changing the item affects the next one:
  // "hello" goes out as chat and "report" as assistant.
  mode->setCurrentIndex(0);
  type_and_send(*w, QStringLiteral("report"));
  wait_until_ready(*w);
  EXPECT_EQ(pipeline.calls(), (std::vector<std::string>{"chat:hello", "assistant:report"}));
}

TEST_F(PromptTest, UnknownStoredModeLeavesTheFirstItem) {
  db.setting.set("llm_interaction_mode", "turbo");
  auto w = make_window();
  // findData gives -1 for a value without an item, and passing that on would leave the box with no
  // selection. The first item, the assistant mode, must stay chosen.
  EXPECT_EQ(child<QComboBox>(*w, "mode_switch")->currentIndex(), 0);
}

TEST_F(PromptTest, QuickActionsFollowActionNone) {
  auto w = make_window();
  pipeline.handler = [](const std::string&) {
    ai::ActionResult result;
    // The action "none" is what brings up the quick actions; the message goes to the chat like
    // that of other results.
    result.action = "none";
    result.message = "I did not understand.";
    return result;
  };
  type_and_send(*w, QStringLiteral("blah"));
  wait_until_ready(*w);
  EXPECT_TRUE(child<QFrame>(*w, "quick_btns_frame")->isVisible());
  EXPECT_EQ(shown(*w), QStringLiteral("I did not understand."));
  // Takes the default handler back from a fresh fake, so the next command succeeds again.
  pipeline.handler = FakePipeline().handler;
  type_and_send(*w, QStringLiteral("spent 5 on coffee"));
  // Checked before the wait on purpose: the frame goes away when the command is sent, not only
  // when its reply arrives.
  EXPECT_FALSE(child<QFrame>(*w, "quick_btns_frame")->isVisible());
  wait_until_ready(*w);
  EXPECT_FALSE(child<QFrame>(*w, "quick_btns_frame")->isVisible());
}

TEST_F(PromptTest, ReportAndAnalysisDirectivesReachTheirPages) {
  auto w = make_window();
  pipeline.handler = [](const std::string& text) {
    ai::ActionResult result;
    result.success = true;
    if (text == "report") {
      result.action = "report";
      result.message = "Report ready";
      // The summary names no income on purpose. The posted text below must then show it as 0.00,
      // next to 12.50 for the expense of 12.5 and -12.50 for the net.
      result.data = {{"report_type", "summary"},
                     {"transactions", Json::array({{{"id", 1},
                                                    {"type", "expense"},
                                                    {"amount", 12.5},
                                                    {"category", "Food"},
                                                    {"date", "2025-03-01"}}})},
                     {"summary", {{"total_expenses", 12.5}, {"net", -12.5}}}};
    } else {
      result.action = "data_analysis";
      result.message = "Opening the analysis";
      result.data = {{"period", {{"preset", "this_month"}}}};
    }
    return result;
  };
  type_and_send(*w, QStringLiteral("report"));
  wait_until_ready(*w);
  auto* stack = child<QStackedWidget>(*w, "page_stack");
  // A report fills its page without opening it, so the dashboard stays in front. The analysis
  // further down does switch pages.
  EXPECT_EQ(stack->currentIndex(), VIEW_DASHBOARD);
  // The reports page shows the payload's transactions and posts its summary
  // after the reply.
  EXPECT_EQ(w->page(VIEW_REPORTS)
                ->findChild<QTableWidget*>(QStringLiteral("reports_audit_table"))
                ->rowCount(),
            1);
  EXPECT_EQ(shown(*w), QStringLiteral("Report ready"));
  // The reply and the summary belong to one batch, so the view rests on the reply and the summary
  // is one page further.
  child<QPushButton>(*w, "chat_next_btn")->click();
  EXPECT_EQ(
      shown(*w),
      QStringLiteral(
          "Summary requested (selected period). Income: 0.00 | Expense: 12.50 | Net: -12.50."));

  type_and_send(*w, QStringLiteral("analysis"));
  wait_until_ready(*w);
  EXPECT_EQ(stack->currentIndex(), VIEW_KELVO_ANALYSIS);
  // This month's analysis runs on the page.
  auto* analysis = dynamic_cast<KelvoAnalysisView*>(w->page(VIEW_KELVO_ANALYSIS));
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(status(*w), QStringLiteral("●  Ready"));
  // The page loads its period on its own, and the command may have ended before that.
  // wait_until_ready does not cover it, hence the second wait.
  ASSERT_TRUE(fakes::wait_for([analysis] { return analysis->loaded_period().has_value(); }));
  // "this_month" is resolved with the fixture's day, 9 March 2025, which gives year 2025 and month
  // 3.
  EXPECT_EQ(analysis->loaded_period(), std::make_pair(2025, 3));
}

struct ErrorCase {
  const char* name;
  // A function rather than a stored exception, so that the throw happens inside the pipeline's
  // handler while the command runs.
  std::function<ai::ActionResult()> raise;
  const char* language;
  QString expected;
};

TEST_F(PromptTest, FailedCommandsShowTheirTextInTheChatAndUnlock) {
  // An error's own text is shown trimmed. Blank text and a thrown int, which has no what() to ask,
  // both fall back to the general sentence in the window's language.
  const std::vector<ErrorCase> cases{
      {"own text", []() -> ai::ActionResult { throw OperationalError("  database is locked  "); },
       "en", QStringLiteral("database is locked")},
      {"empty text", []() -> ai::ActionResult { throw RuntimeError("   "); }, "en",
       QStringLiteral("I couldn't complete the request. Review the details and try again.")},
      {"not an exception", []() -> ai::ActionResult { throw 42; }, "es",
       QStringLiteral("No pude completar la solicitud. Revisa los datos e intenta de nuevo.")},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    db.setting.set("language", c.language);
    auto w = make_window();
    QApplication::setActiveWindow(w.get());
    const int dashboard_before = w->page(VIEW_DASHBOARD)->refresh_count();
    // Holding the case by reference works because the list outlives the loop and each command has
    // ended before the next case begins.
    pipeline.handler = [&c](const std::string&) { return c.raise(); };
    type_and_send(*w, QStringLiteral("spent 30 on groceries"));
    wait_until_ready(*w);
    EXPECT_EQ(shown(*w), c.expected);
    EXPECT_EQ(w->statusBar()->currentMessage(), c.expected);
    // "Attention required" gives way to "Ready" once the command has ended.
    EXPECT_EQ(status(*w), std::string(c.language) == "es" ? QStringLiteral("●  Listo")
                                                          : QStringLiteral("●  Ready"));
    EXPECT_TRUE(child<QLineEdit>(*w, "input")->hasFocus());
    EXPECT_FALSE(child<QFrame>(*w, "quick_btns_frame")->isVisible());
    // A failed command leaves the dashboard alone, in contrast to the one refresh after a success,
    // and reports in the chat and status bar without opening a box.
    EXPECT_EQ(w->page(VIEW_DASHBOARD)->refresh_count(), dashboard_before);
    EXPECT_TRUE(boxes->boxes.empty());
  }
}

TEST_F(PromptTest, WithoutAControllerAResultIsReportedAsAFailure) {
  // Must come before make_window, which hands the controller on. The pipeline still succeeds here;
  // it is applying its result that fails, and the user gets the same general sentence as for a
  // failed command.
  controller.reset();
  auto w = make_window();
  type_and_send(*w, QStringLiteral("spent 30 on groceries"));
  wait_until_ready(*w);
  EXPECT_EQ(shown(*w),
            QStringLiteral("I couldn't complete the request. Review the details and try again."));
}

TEST_F(PromptTest, StartUpAlertIsAWarningInTheChat) {
  auto w = make_window(QStringLiteral("El modelo seleccionado 'x' ya no está disponible"));
  EXPECT_EQ(shown(*w), QStringLiteral("El modelo seleccionado 'x' ya no está disponible"));
  // No command runs here, so nothing sets the status back to "Ready" and the hint stays. The alert
  // itself is shown as passed in, Spanish text in an English window.
  EXPECT_EQ(status(*w), QStringLiteral("●  Review latest message"));
  EXPECT_TRUE(boxes->boxes.empty());
}

// A copy a killed restore left beside the file, which the start could not
// tell it made (no claim: a file system without extended attributes), is
// named with its size in the chat in the window's language, once per start.
TEST_F(PromptTest, StartUpNamesTheCopyItLeftBesideTheFile) {
  const std::filesystem::path copy = dir / "kelvo.restore-k1lled00.db";
  const auto path = QString::fromStdString(copy.string());
  const std::vector<std::pair<const char*, QString>> cases = {
      {"en",
       QStringLiteral("KELVO left '%1' (12345 bytes) where it is: it looks like a file that "
                      "a restore, backup or export cut short left beside the database, but "
                      "KELVO cannot tell that it made it (the disk keeps no mark of that), so "
                      "remove it yourself if you do not need it.")
           .arg(path)},
      {"es", QStringLiteral("KELVO dejó '%1' (12345 bytes) donde está: parece un archivo que dejó "
                            "junto a la base de datos una restauración, un respaldo o una "
                            "exportación que se interrumpió, pero KELVO no puede saber si lo hizo "
                            "él (el disco no guarda esa marca), así que elimínalo tú si no lo "
                            "necesitas.")
                 .arg(path)},
  };
  for (const auto& [language, expected] : cases) {
    SCOPED_TRACE(language);
    db.setting.set("language", language);
    // Closing and connecting again plays a new start for each language, with the copy written in
    // between so that this start finds it. The language has to be stored before the database is
    // closed.
    db.close();
    // The stream is a temporary and closes at the end of the statement, so all 12345 bytes, the
    // size named in the message, are written before the database is opened again.
    std::ofstream(copy, std::ios::binary) << std::string(12345, 'x');
    db.connect();
    auto w = make_window();
    EXPECT_EQ(shown(*w), expected);
    EXPECT_EQ(status(*w), std::string_view(language) == "es"
                              ? QStringLiteral("●  Revisa el mensaje reciente")
                              : QStringLiteral("●  Review latest message"));
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(boxes->boxes.empty());
  }
}

TEST_F(PromptTest, HiddenPromptPanelComesBackForAProductMessage) {
  auto w = make_window();
  // Triggering the checked action hides the panel. The message must bring back both the panel and
  // the check mark, or the next trigger would do the opposite of what the menu shows.
  w->prompt_action()->trigger();
  ASSERT_FALSE(child<QWidget>(*w, "footer")->isVisible());
  w->notify_user_info(QStringLiteral("KELVO Advisor"), QStringLiteral("Save a little more"));
  EXPECT_TRUE(child<QWidget>(*w, "footer")->isVisible());
  EXPECT_TRUE(w->prompt_action()->isChecked());
  EXPECT_EQ(shown(*w), QStringLiteral("Save a little more"));
}

TEST_F(PromptTest, MessagesFromAPageDialogOpenTheirBoxOverTheWindow) {
  auto w = make_window();
  // Declared after the window, so it is destroyed first and takes itself off the page's list of
  // children. Otherwise the page would try to delete an object that lives on the stack.
  QDialog dialog(w->page(VIEW_ACCOUNTS));
  show_user_message(&dialog, QStringLiteral("Validation"), QStringLiteral("Name required"),
                    MessageLevel::Warning);
  ASSERT_EQ(boxes->boxes.size(), 1U);
  // The dialog was passed in, but the box belongs to the main window, which is found through the
  // page the dialog hangs on.
  EXPECT_EQ(boxes->boxes[0].parent, w.get());
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Name required"));
  // An exception with a prefix: the caller's title, the described level.
  w->notify_exception(QStringLiteral("Import"), ValueError("Transaction file is empty."),
                      QStringLiteral("Could not import"));
  ASSERT_EQ(boxes->boxes.size(), 2U);
  EXPECT_EQ(boxes->boxes[1].title, QStringLiteral("Import"));
  // The prefix and the exception's own text are joined by a line break, and a ValueError counts as
  // a warning.
  EXPECT_EQ(boxes->boxes[1].text, QStringLiteral("Could not import\nTransaction file is empty."));
  EXPECT_EQ(boxes->boxes[1].level, MessageLevel::Warning);
}

TEST_F(PromptTest, ACommandWritingWhileTheWindowSavesKeepsTheTwoApart) {
  auto w = make_window();
  // Set on the worker and polled on the GUI thread, so it has to be atomic.
  std::atomic<bool> inside{false};
  pipeline.handler = [&](const std::string&) -> ai::ActionResult {
    db.atomic([&] {
      db.setting.set("command_note", "written");
      inside = true;
      // Keeps the block open long enough for the GUI thread to see the flag and try its own save
      // while the command's write is still pending.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      throw ValueError("The command was rolled back.");
    });
    // Not reached, because the exception leaves through atomic, which rolls the block back; it
    // only gives the lambda a value on every path.
    return {};
  };
  type_and_send(*w, QStringLiteral("spent 30 on groceries"));
  ASSERT_TRUE(fakes::wait_for([&] { return inside.load(); }));
  // A save on the GUI thread while the command's block is open neither
  // joins nor is lost with it.
  db.setting.set("dialog_note", "saved");
  wait_until_ready(*w);
  EXPECT_EQ(shown(*w), QStringLiteral("The command was rolled back."));
  // The two writes end differently: the window's save stays, while the command's note is gone with
  // its rolled back block.
  EXPECT_EQ(db.setting.get("dialog_note"), "saved");
  EXPECT_EQ(db.setting.get("command_note"), std::nullopt);
}

TEST_F(PromptTest, TheAssistantRecordsASentenceAndRepliesInTheChat) {
  AssistantWindow assistant(db, boxes);
  MainWindow& w = assistant.window;
  const std::int64_t before = count("SELECT COUNT(*) FROM transactions");
  type_and_send(w, QStringLiteral("spent 30 on groceries"));
  wait_until_ready(w);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), before + 1);
  EXPECT_EQ(count("SELECT amount_cents FROM transactions ORDER BY id DESC LIMIT 1"), 3000);
  // Comparing the expenses with the count of all rows holds only while the rows that were there
  // before are expenses too, or there are none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE type = 'expense'"), before + 1);
  const QString reply = shown(w);
  EXPECT_FALSE(reply.isEmpty());
  EXPECT_NE(reply, QStringLiteral("The response will appear here…"));
  // The wording of the reply is left open; only the amount has to appear in it.
  EXPECT_TRUE(reply.contains(QStringLiteral("30"))) << reply.toStdString();
  EXPECT_EQ(status(w), QStringLiteral("●  Ready"));
  EXPECT_FALSE(child<QFrame>(w, "quick_btns_frame")->isVisible());
  EXPECT_TRUE(boxes->boxes.empty());
}

// After the assistant asked whether a sentence's amount came in or went out,
// the quick actions start from that amount, written the book's way, instead
// of 0; the sentence they start then stores that amount.
TEST_F(PromptTest, QuickActionsKeepTheAmountOfASentenceAskedBack) {
  // One way of writing numbers with a sentence that names no direction. `filled` is the text the
  // button must produce from its amount, `stored_cents` what the finished sentence stores, and
  // `from_zero` the button's text when no amount was kept.
  struct Book {
    const char* language;
    const char* thousands;
    const char* decimal;
    const char* sentence;
    const char* button;
    const char* filled;
    std::int64_t stored_cents;
    const char* from_zero;
  };
  // Amounts with cents are written back with two decimals, so "1,500.5" returns as "1,500.50".
  // Whole ones get none: with "." for thousands, "1.500" is fifteen hundred, returns as "1.500"
  // and stores 150000 cents.
  const Book books[] = {
      {"en", ",", ".", "4.20 coffee", "quick_add_expense_btn", "spent 4.20 on ", 420,
       "spent 0 on "},
      {"en", ",", ".", "1,500.5 stuff", "quick_add_income_btn", "received 1,500.50 from ", 150050,
       "received 0 from "},
      {"es", ".", ",", "4,20 café", "quick_add_expense_btn", "gaste 4,20 en ", 420, "gaste 0 en "},
      {"es", ".", ",", "1.500 café", "quick_add_expense_btn", "gaste 1.500 en ", 150000,
       "gaste 0 en "},
      {"es", " ", ",", "1 500 café", "quick_add_expense_btn", "gaste 1 500 en ", 150000,
       "gaste 0 en "},
      {"en", "_", ".", "2_000 stuff", "quick_add_income_btn", "received 2_000 from ", 200000,
       "received 0 from "},
  };
  for (const Book& book : books) {
    SCOPED_TRACE(std::string(book.sentence) + " in thousands '" + book.thousands + "'");
    db.setting.set("language", book.language);
    db.setting.set("number_thousands_separator", book.thousands);
    db.setting.set("number_decimal_separator", book.decimal);
    AssistantWindow assistant(db, boxes);
    MainWindow& w = assistant.window;
    auto* input = child<QLineEdit>(w, "input");
    auto* frame = child<QFrame>(w, "quick_btns_frame");

    type_and_send(w, QString::fromUtf8(book.sentence));
    wait_until_ready(w);
    ASSERT_TRUE(frame->isVisible()) << shown(w).toStdString();
    // Pressing the button only fills the field. The sentence is completed and sent by
    // finish_and_count_cents below.
    child<QPushButton>(w, book.button)->click();
    EXPECT_EQ(input->text().toStdString(), book.filled);

    EXPECT_EQ(finish_and_count_cents(w, QStringLiteral("coffee")), book.stored_cents)
        << shown(w).toStdString();

    // A sentence answered without an amount starts the quick actions from 0,
    // and so does one whose amount is no plain total: about so much, a
    // count with its price, several amounts.
    for (const char* sentence : {"blah", "around 60 stuff", "unos 60 café", "3 coffees at 4 each",
                                 "dinner 30 and 5 tip"}) {
      SCOPED_TRACE(sentence);
      // Replaces the text left by the previous button press. Every sentence of this list must also
      // clear the amount kept before it, or the button would not start from 0.
      type_and_send(w, QString::fromUtf8(sentence));
      wait_until_ready(w);
      ASSERT_TRUE(frame->isVisible()) << shown(w).toStdString();
      child<QPushButton>(w, book.button)->click();
      EXPECT_EQ(input->text().toStdString(), book.from_zero);
    }
  }
}

// The kept amount is handed to the prompt when the quick action is pressed:
// written then in the separators set at that moment, so that separators
// changed on the settings page while the actions were shown read it back as
// the same amount.
TEST_F(PromptTest, AQuickActionWritesTheKeptAmountInTheSeparatorsSetWhenPressed) {
  // The first pair of separators is set when the sentence is typed, the `then_` pair when the
  // button is pressed. `filled` must follow the second pair while `stored_cents` still matches the
  // first reading.
  struct Change {
    const char* thousands;
    const char* decimal;
    const char* sentence;
    const char* then_thousands;
    const char* then_decimal;
    const char* filled;
    std::int64_t stored_cents;
  };
  // In the first row "1.500,5" is read as 1500.50 and written as "1,500.50" after the change,
  // which stores 150050 cents. Text kept in the old form would meet separators with swapped
  // meanings.
  const Change changes[] = {
      {".", ",", "1.500,5 café", ",", ".", "gaste 1,500.50 en ", 150050},
      {",", ".", "1,500.5 café", ".", ",", "gaste 1.500,50 en ", 150050},
      {" ", ",", "1 500,25 café", "_", ".", "gaste 1_500.25 en ", 150025},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.sentence);
    db.setting.set("language", "es");
    db.setting.set("number_thousands_separator", change.thousands);
    db.setting.set("number_decimal_separator", change.decimal);
    AssistantWindow assistant(db, boxes);
    MainWindow& w = assistant.window;
    auto* input = child<QLineEdit>(w, "input");
    type_and_send(w, QString::fromUtf8(change.sentence));
    wait_until_ready(w);
    ASSERT_TRUE(child<QFrame>(w, "quick_btns_frame")->isVisible()) << shown(w).toStdString();

    // The person's way: the settings page's two lists, then Save.
    w.navigate(VIEW_SETTINGS);
    QWidget* page = w.pages().settings();
    for (const auto& [name, separator] : {std::pair{"settings_thousands", change.then_thousands},
                                          std::pair{"settings_decimal", change.then_decimal}}) {
      auto* combo = page->findChild<QComboBox*>(QLatin1String(name));
      ASSERT_NE(combo, nullptr) << name;
      // findData gives -1 when the list does not offer the separator, so the check below stops
      // before the box is left without a choice.
      const int index = combo->findData(QString::fromLatin1(separator));
      ASSERT_GE(index, 0) << separator;
      combo->setCurrentIndex(index);
    }
    // Pressed only after both lists are set. Halfway through they can agree: going from "." and
    // "," to "," and ".", the first step leaves "," in both.
    page->findChild<QPushButton*>(QStringLiteral("settings_save"))->click();
    QCoreApplication::processEvents();
    // Makes sure the change was really stored. If the page had refused it, the checks below would
    // fail for the wrong reason.
    ASSERT_EQ(db.setting.get("number_decimal_separator").value_or(""), change.then_decimal);

    child<QPushButton>(w, "quick_add_expense_btn")->click();
    EXPECT_EQ(input->text().toStdString(), change.filled);
    EXPECT_EQ(finish_and_count_cents(w, QStringLiteral("coffee")), change.stored_cents)
        << shown(w).toStdString();
  }
}

// Once shown, the window warms the assistant on a worker; meanwhile the
// prompt bar takes and runs commands as ever, and closing waits for it.
TEST_F(PromptTest, TheIdleWarmUpRunsOnAWorkerAndBlocksNothing) {
  // Held before the window is built, because the window asks for the warm-up by itself once it is
  // shown.
  pipeline.hold_warm_up();
  auto w = make_window();
  ASSERT_TRUE(fakes::wait_for([this] { return !pipeline.warm_up_threads().empty(); }));
  EXPECT_NE(pipeline.warm_up_threads().front(), std::this_thread::get_id());
  // A warm-up does not count as a running command, which is why the prompt bar stays open during
  // it.
  EXPECT_FALSE(w->command_running());
  type_and_send(*w, QStringLiteral("spent 30 on groceries"));
  wait_until_ready(*w);
  EXPECT_EQ(pipeline.calls(), (std::vector<std::string>{"assistant:spent 30 on groceries"}));
  EXPECT_TRUE(shown(*w).contains(QStringLiteral("Recorded: spent 30 on groceries")));

  // The release has to come from another thread, since destroying the window blocks this one until
  // the warm-up ends. The delay lets the destruction start waiting first.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipeline.release_warm_up();
  });
  w.reset();  // waits for the warm-up's thread
  releaser.join();
  // Neither the command nor the closing started a second warm-up.
  EXPECT_EQ(pipeline.warm_up_threads().size(), 1U);
}

// Asked for again while a warm-up runs, the coordinator runs one more after
// it (however often it was asked); asked while a command runs, none.
TEST_F(PromptTest, AWarmUpAskedForDuringOneFollowsItAndNoneStartsBesideACommand) {
  // Uses the coordinator without a window, so the only warm-ups are those the test asks for and
  // their number can be checked exactly.
  CommandCoordinator coordinator(pipeline);
  // Waits twice because handling the events of a finished run may start the follow-up warm-up.
  // After the second wait that one has ended too, and the counts no longer change.
  const auto settle = [&] {
    coordinator.wait_for_running();
    QApplication::processEvents();
    coordinator.wait_for_running();
  };
  pipeline.hold_warm_up();
  coordinator.warm_up();
  ASSERT_TRUE(fakes::wait_for([this] { return pipeline.warm_up_threads().size() == 1; }));
  coordinator.warm_up();
  coordinator.warm_up();
  EXPECT_EQ(pipeline.warm_up_threads().size(), 1U);
  pipeline.release_warm_up();
  // The two requests made during the first run are merged into one follow-up, so the total is 2
  // and not 3. Settling afterwards shows that no third one comes late.
  ASSERT_TRUE(fakes::wait_for([this] { return pipeline.warm_up_threads().size() == 2; }));
  settle();
  EXPECT_EQ(pipeline.warm_up_threads().size(), 2U);

  pipeline.hold();
  bool done = false;
  // Both callbacks set the flag, so the wait below ends whether the command succeeds or fails.
  coordinator.execute(
      QStringLiteral("spent 5 on tea"), QString::fromLatin1(ASSISTANT_MODE),
      [&](const ai::ActionResult&) { done = true; }, [&](const QString&) { done = true; });
  // Waits until the command is inside the pipeline, so that the warm-up is certain to be asked for
  // while it runs.
  ASSERT_TRUE(fakes::wait_for([this] { return pipeline.calls().size() == 1; }));
  coordinator.warm_up();
  pipeline.release();
  ASSERT_TRUE(fakes::wait_for([&] { return done; }));
  settle();
  // The request made beside the command was dropped, not postponed: even after settling, the count
  // is still 2.
  EXPECT_EQ(pipeline.warm_up_threads().size(), 2U);

  // Idle again, it warms.
  coordinator.warm_up();
  ASSERT_TRUE(fakes::wait_for([this] { return pipeline.warm_up_threads().size() == 3; }));
  // Lets the last warm-up finish before the coordinator goes out of scope.
  settle();
}

TEST_F(PromptTest, ClosingWaitsForARunningCommand) {
  auto w = make_window();
  pipeline.hold();
  type_and_send(*w, QStringLiteral("spent 30 on groceries"));
  ASSERT_TRUE(w->command_running());
  // close() blocks the GUI thread until the command has ended, so a release placed after it here
  // would never be reached. This thread lets the command go while close() is waiting.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipeline.release();
  });
  w->close();
  EXPECT_FALSE(w->command_running());
  // Needed before the end of the test: a std::thread destroyed while still joinable terminates the
  // program.
  releaser.join();
  // The result may still be delivered to the closed window; then it goes.
  QTest::qWait(10);
  w.reset();
  EXPECT_EQ(pipeline.calls().size(), 1U);
}

TEST_F(PromptTest, DestroyingTheWindowWaitsForItsCommand) {
  auto w = make_window();
  pipeline.hold();
  type_and_send(*w, QStringLiteral("spent 30 on groceries"));
  // Same arrangement as for closing, but here the window is destroyed without being closed first,
  // so its destruction alone has to wait for the command.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipeline.release();
  });
  w.reset();  // must not abort with a thread still running
  releaser.join();
  // Gives the event loop a turn with the window already gone, so that anything still queued from
  // the command is dealt with inside this test.
  QTest::qWait(10);
  EXPECT_EQ(pipeline.calls().size(), 1U);
}

}  // namespace
}  // namespace kelvo::ui

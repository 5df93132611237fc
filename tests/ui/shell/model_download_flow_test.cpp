/*
 * Drives the model download from the window's start call to the activated model, against a local
 * HTTPS server. Server handlers can stop at a gate, which holds a transfer half done while the
 * test looks at the dialog or cancels; opening the gate lets it finish. Reports reach the window
 * through the event loop, so the tests wait on conditions instead of reading results at once.
 * Outcomes are read from the dialog, the chat pane, the status label, the saved model preference,
 * the fake pipeline's list of reloads and the models folder.
 */
#include "kelvo/ui/shell/model_download_flow.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProgressDialog>
#include <filesystem>
#include <fstream>
#include <string>

#include "ai/support/loopback_https_server.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "support/database_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

namespace fs = std::filesystem;
using fakes::FakePipeline;
using fakes::Gate;
using fakes::RecordingBoxes;
using fakes::wait_for;
using test::LoopbackHttpsServer;

constexpr std::size_t MiB = 1048576;
// The one text expected for a lost connection, a failed activation and a refused start alike. It
// is English, so tests that look for it leave the language alone.
const QString GENERIC_ERROR =
    QStringLiteral("The model could not be downloaded or activated. Please try again.");

std::string body_of(std::size_t size) {
  return std::string(size, 'g');
}

// Lists whatever lies in the folder, so a partial file left by a broken transfer shows up too. The
// order is unspecified; the tests only ask whether the list is empty.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

class ModelDownloadFlowTest : public test::DatabaseTest {
 protected:
  // The download goes to the user models folder, where the lifecycle finds
  // the chosen model.
  void SetUp() override {
    // Kept so that TearDown can put it back; the environment is shared by all tests of the
    // process.
    saved_models_dir_ = qgetenv("KELVO_MODELS_DIR");
    qputenv("KELVO_MODELS_DIR", QByteArray::fromStdString(models.path().string()));
  }
  void TearDown() override {
    // The order matters: the gate opens first so that no handler stays blocked, and the window
    // goes while its database and models folder still exist.
    gate.open();
    window.reset();
    qputenv("KELVO_MODELS_DIR", saved_models_dir_);
    test::DatabaseTest::TearDown();
  }

  // A window whose default download comes from the server and goes to the
  // test's models folder.
  MainWindow& make_window(LoopbackHttpsServer& server) {
    // The window is kept in the fixture and a reference is returned, so a second call would
    // destroy the first window.
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.today = [] { return QDate(2025, 3, 9); };
    seams.icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
    // Holds a reference to the test's local server, so a download may be started only while the
    // test body runs.
    seams.model_download_source = [this, &server] {
      ModelDownloadSource source;
      // The last part of the address is the file name that the session handle, the saved
      // preference and the models folder are checked for.
      source.url = server.url("/models/tiny.gguf");
      source.dest_dir = models.path();
      // The server's own certificate serves as the trust root, so the TLS check stays on and still
      // accepts the local server.
      source.options.ca_certificates = server.certificate_file();
      source.options.timeout = std::chrono::seconds(10);
      return source;
    };
    window = std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
    return *window;
  }
  // Gives null when the window has no such dialog. Looked up on each call, so callers get the
  // current one.
  QProgressDialog* dialog() const {
    return window->findChild<QProgressDialog*>(QStringLiteral("model_download_dialog"));
  }
  // A dialog that was never created and one that has been hidden both count as closed.
  bool dialog_open() const {
    QProgressDialog* d = dialog();
    return d != nullptr && d->isVisible();
  }
  QString status_label() const {
    return window->findChild<QLabel*>(QStringLiteral("status_label"))->text();
  }
  QStringList chat() const { return window->chat_state().messages(); }
  // Looks for a part of a message, since some messages carry more than the tested words, such as a
  // path.
  bool chat_has(const QString& text) const {
    for (const QString& message : chat()) {
      if (message.contains(text))
        return true;
    }
    return false;
  }
  // Not the same as an open dialog: a cancel closes the dialog at once, while the transfer takes a
  // little longer to end.
  bool download_running() const { return window->download_coordinator().is_running(); }
  // 5 MiB with their length; the last 3 MiB wait for the gate.
  LoopbackHttpsServer::Handler held_at_forty_percent() {
    // 2 of 5 MiB is 40 percent. With the rest held back the dialog rests at 40, so a test can wait
    // for that value without the risk of missing it.
    return [this](const std::string&, LoopbackHttpsServer::Connection& c) {
      const std::string body = body_of(5 * MiB);
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
      c.send(body.substr(0, 2 * MiB));
      gate.wait();
      c.send(body.substr(2 * MiB));
    };
  }

  FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  test::TempDir models;
  Gate gate;
  // Declared after the pipeline, the boxes, the folder and the gate, so it would be destroyed
  // before them even without the reset in TearDown.
  std::unique_ptr<MainWindow> window;
  QByteArray saved_models_dir_;
};

TEST_F(ModelDownloadFlowTest, ProgressThenActivationInChatModeAndSuccessInTheChatPane) {
  LoopbackHttpsServer server(held_at_forty_percent());
  // Declared after the server, so it is destroyed before it on every way out of the test, a failed
  // ASSERT included. A handler still waiting at the gate has to be released before the server is
  // taken down.
  const Gate::Opener opener{gate};
  // A chat engine runs, so the stored chat mode stands.
  db.setting.set("llm_interaction_mode", "chat");
  pipeline.ready = true;
  MainWindow& w = make_window(server);
  QStringList reload_status;
  // Runs in the middle of the activation, the one moment when the updating text can be seen, and
  // records it from the label and from the dialog.
  pipeline.on_reload = [&](const std::optional<std::string>&) {
    reload_status << status_label() << dialog()->labelText();
    pipeline.ready = true;
  };

  const auto session = w.start_default_model_download();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->handle.filename, "tiny.gguf");
  QProgressDialog* d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->windowTitle(), QStringLiteral("KELVO – Model Download"));
  EXPECT_EQ(d->labelText(), QStringLiteral("Downloading tiny.gguf…"));
  EXPECT_EQ(d->windowModality(), Qt::WindowModal);
  EXPECT_EQ(d->findChild<QAbstractButton*>()->text(), QStringLiteral("Cancel"));

  ASSERT_TRUE(wait_for([&] { return d->value() == 40; })) << d->value();
  gate.open();
  // The dialog stays open through the reload, as the text recorded there shows, so its closing
  // marks the end of the activation and not just of the transfer.
  ASSERT_TRUE(wait_for([&] { return !dialog_open(); }));

  const QString path = QString::fromStdString((models / "tiny.gguf").string());
  // The same text twice: first from the status label, then from the dialog.
  EXPECT_EQ(reload_status, (QStringList{QStringLiteral("Updating model for mode Chat mode..."),
                                        QStringLiteral("Updating model for mode Chat mode...")}));
  ASSERT_EQ(pipeline.reloads.size(), 1U);
  // The pipeline gets the full path, while the preference stores only the file name.
  EXPECT_EQ(pipeline.reloads[0], path.toStdString());
  EXPECT_EQ(db.setting.get("preferred_model"), "tiny.gguf");
  EXPECT_TRUE(chat_has(QStringLiteral("Model downloaded:\n") + path))
      << chat().join("|").toStdString();
  EXPECT_EQ(status_label(), QStringLiteral("●  Ready"));
  EXPECT_EQ(w.active_model_path(), path.toStdString());
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_FALSE(session->cancelled);
}

TEST_F(ModelDownloadFlowTest, WithoutALengthTheDialogStaysAtZeroUntilTheEnd) {
  const std::string body = body_of(2 * MiB);
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    // With no length the end of the body is the closing of the connection, so no percentage can be
    // worked out on the way.
    c.send("HTTP/1.0 200 OK\r\n\r\n");
    c.send(body);
    gate.wait();
  });
  const Gate::Opener opener{gate};
  MainWindow& w = make_window(server);
  std::vector<int> values;
  // Records the dialog's value when the activation starts, before the dialog closes.
  pipeline.on_reload = [&](const std::optional<std::string>&) {
    values.push_back(dialog()->value());
  };
  ASSERT_NE(w.start_default_model_download(), nullptr);
  QProgressDialog* d = dialog();
  // Nothing is meant to change here, so there is no condition to wait for; the fixed pause gives
  // reports of the 2 MiB already sent time to arrive.
  QTest::qWait(300);
  EXPECT_EQ(d->value(), 0);
  gate.open();
  ASSERT_TRUE(wait_for([&] { return !dialog_open(); }));
  // A single 100 says two things: the bar was filled before the activation, and the activation ran
  // once.
  EXPECT_EQ(values, std::vector<int>{100});
  EXPECT_TRUE(chat_has(QStringLiteral("Model downloaded:")));
}

TEST_F(ModelDownloadFlowTest, CancelAtFortyPercentLeavesNothingAndSaysNothing) {
  LoopbackHttpsServer server(held_at_forty_percent());
  const Gate::Opener opener{gate};
  // An earlier choice, there to show that a cancelled download does not overwrite it.
  db.setting.set("preferred_model", "older.gguf");
  MainWindow& w = make_window(server);
  const auto session = w.start_default_model_download();
  ASSERT_NE(session, nullptr);
  QProgressDialog* d = dialog();
  ASSERT_TRUE(wait_for([&] { return d->value() == 40; }));

  // The dialog's Cancel button.
  d->findChild<QAbstractButton*>()->click();
  // Already set when the click returns, although the transfer itself has not ended yet.
  EXPECT_TRUE(session->cancelled);
  EXPECT_FALSE(dialog_open());
  // A second cancel changes nothing, and late reports of the download (sent
  // here while it is still ending) are ignored.
  session->cancel();
  // The task may be gone by now, hence the null check. If the report were not ignored, 4 of 5 MiB
  // would move the dialog to 80.
  if (AsyncTask* task = session->handle.task.data())
    task->report_progress(static_cast<qint64>(4 * MiB), static_cast<qint64>(5 * MiB));
  // The gate is still closed, so the download has to end through the cancel and not because the
  // server sent the rest.
  ASSERT_TRUE(wait_for([&] { return !download_running(); }));
  gate.open();
  // Turns the event loop a little longer, so that a stray message or box would have appeared
  // before the checks below.
  QTest::qWait(50);

  EXPECT_TRUE(entries(models.path()).empty());
  EXPECT_EQ(db.setting.get("preferred_model"), "older.gguf");
  EXPECT_TRUE(pipeline.reloads.empty());
  EXPECT_TRUE(chat().isEmpty()) << chat().join("|").toStdString();
  EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(ModelDownloadFlowTest, ADownloadCancelledAfterItEndedButBeforeItsReportArrivesSaysNothing) {
  const std::string body = body_of(MiB);
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    c.send(body);
  });
  db.setting.set("preferred_model", "older.gguf");
  MainWindow& w = make_window(server);
  const auto session = w.start_default_model_download();
  ASSERT_NE(session, nullptr);
  // The file is complete and the report of it is queued for the GUI thread,
  // which has not turned since: the user's cancel comes first.
  ASSERT_NE(session->handle.task.data(), nullptr);
  // Blocks this thread until the task ends, without running the event loop, so the report stays
  // queued. Using wait_for here would deliver it and lose the case under test.
  session->handle.task->wait();
  // The click cancels in a direct call, ahead of anything in the queue.
  dialog()->findChild<QAbstractButton*>()->click();
  EXPECT_TRUE(session->cancelled);
  ASSERT_TRUE(wait_for([&] { return !download_running(); }));
  QTest::qWait(50);

  EXPECT_EQ(db.setting.get("preferred_model"), "older.gguf");
  EXPECT_TRUE(pipeline.reloads.empty());
  EXPECT_TRUE(chat().isEmpty()) << chat().join("|").toStdString();
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_FALSE(dialog_open());
}

TEST_F(ModelDownloadFlowTest, TheDialogSpeaksTheLanguageChosenAfterTheWindowOpened) {
  LoopbackHttpsServer server(held_at_forty_percent());
  const Gate::Opener opener{gate};
  MainWindow& w = make_window(server);
  // Changes the language of a window that already exists, so the dialog has to take its texts when
  // the download starts.
  w.on_language_changed(QStringLiteral("es"));
  const auto session = w.start_default_model_download();
  ASSERT_NE(session, nullptr);
  QProgressDialog* d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->labelText(), QStringLiteral("Descargando tiny.gguf…"));
  d->findChild<QAbstractButton*>()->click();
  ASSERT_TRUE(wait_for([&] { return !download_running(); }));
  gate.open();
}

TEST_F(ModelDownloadFlowTest, ALostConnectionShowsTheGenericErrorInTheChatPane) {
  const std::string body = body_of(3 * MiB);
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    // Ends 10 bytes past a full MiB, well short of the 3 MiB announced; the difference from the
    // stated length is what exposes the loss.
    c.send(body.substr(0, MiB + 10));
    // The connection closes with two thirds of the body missing.
  });
  MainWindow& w = make_window(server);
  ASSERT_NE(w.start_default_model_download(), nullptr);
  ASSERT_TRUE(wait_for([&] { return chat_has(GENERIC_ERROR); }));
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(status_label(), QStringLiteral("●  Attention required"));
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_TRUE(pipeline.reloads.empty());
  // The preference may be unset or hold another model; it just must not name the file that failed.
  EXPECT_FALSE(db.setting.get("preferred_model").value_or("").ends_with("tiny.gguf"));
  // The error can reach the chat before the download has fully ended, so the folder is read only
  // after this.
  ASSERT_TRUE(wait_for([&] { return !download_running(); }));
  EXPECT_TRUE(entries(models.path()).empty());
}

TEST_F(ModelDownloadFlowTest, AModelAlreadyOnDiskIsActivatedWithoutTheNetwork) {
  LoopbackHttpsServer server([](const std::string&, LoopbackHttpsServer::Connection& c) {
    // Any request would fail with this answer, so a success message can only come from the file on
    // disk.
    c.send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
  });
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // window looks for it.
  std::ofstream(models / "tiny.gguf") << "model";
  db.setting.set("language", "es");
  MainWindow& w = make_window(server);
  // The settings page's download button.
  Q_EMIT dynamic_cast<SettingsView*>(w.page(VIEW_SETTINGS))->download_default_model_requested();
  ASSERT_TRUE(wait_for([&] { return chat_has(QStringLiteral("Modelo descargado:")); }))
      << chat().join("|").toStdString();
  // Not even a check of the file's size or date may reach the server.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(db.setting.get("preferred_model"), "tiny.gguf");
  EXPECT_EQ(status_label(), QStringLiteral("●  Listo"));
}

TEST_F(ModelDownloadFlowTest, AFailedActivationShowsTheGenericError) {
  // The handler sends nothing, because the file written below makes a transfer unnecessary and
  // leaves the activation as the only step that can fail.
  LoopbackHttpsServer server([](const std::string&, LoopbackHttpsServer::Connection&) {});
  std::ofstream(models / "tiny.gguf") << "model";
  MainWindow& w = make_window(server);
  pipeline.on_reload = [](const std::optional<std::string>&) {
    throw std::runtime_error("cannot load");
  };
  ASSERT_NE(w.start_default_model_download(), nullptr);
  ASSERT_TRUE(wait_for([&] { return chat_has(GENERIC_ERROR); }));
  // The exception's own text must stay out of the chat; the user sees the generic message only.
  EXPECT_FALSE(chat_has(QStringLiteral("cannot load")));
  EXPECT_FALSE(dialog_open());
}

TEST_F(ModelDownloadFlowTest, ANewDownloadWaitsUntilACancelledOneHasEnded) {
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(4 * MiB) + "\r\n\r\n");
    c.send(body_of(MiB));
    gate.wait();
  });
  const Gate::Opener opener{gate};
  MainWindow& w = make_window(server);
  const auto first = w.start_default_model_download();
  ASSERT_NE(first, nullptr);
  // 1 of 4 MiB gives 25; waiting for it makes sure the transfer is under way before the cancel.
  ASSERT_TRUE(wait_for([&] { return dialog()->value() == 25; }));
  first->cancel();
  // The transfer notices the cancel at its next poll, up to a second later.
  ASSERT_TRUE(download_running());
  // The first transfer still counts as running, so the start is refused with null. Unlike a
  // cancel, a refusal is reported in the chat.
  EXPECT_EQ(w.start_default_model_download(), nullptr);
  EXPECT_TRUE(chat_has(GENERIC_ERROR));
  ASSERT_TRUE(wait_for([&] { return !download_running(); }));
  // Empty after both calls: the cancelled transfer removed its partial file and the refused one
  // wrote none.
  EXPECT_TRUE(entries(models.path()).empty());
}

}  // namespace
}  // namespace kelvo::ui

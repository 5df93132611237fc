// The main window's side of the sync server, against a real server on the
// loopback address: the Mobile menu, the 500 ms poll, start, refresh and
// stop from the session dialog, and closing the window under a held
// connection.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>

#include "kelvo/sync/mobile_sync_server.hpp"
#include "kelvo/ui/dialogs/mobile_sync/mobile_sync_session_dialog.hpp"
#include "kelvo/ui/shell/file_actions.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "support/database_fixture.hpp"
#include "sync/sync_client.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using namespace std::chrono_literals;
using fakes::FakePipeline;
using fakes::RecordingBoxes;
using fakes::wait_for;

// Announces nothing and, when told to, fails the way a DNS-SD daemon that
// refuses the registration does.
class TestPublisher final : public sync::ZeroconfPublisher {
 public:
  // Shares the address source with the server's options, so the publisher and the server see the
  // same addresses.
  TestPublisher(std::shared_ptr<sync::AddressSource> addresses, bool fail)
      : addresses_(std::move(addresses)), fail_(fail) {}
  // Takes no notice of the port or the key and value pairs. With fail_ set it throws before any
  // address is looked up, and the text of the exception later appears in the error box.
  Announcement start(int, const std::vector<std::pair<std::string, std::string>>&) override {
    if (fail_)
      throw RuntimeError("Failed to register the mobile sync service");
    return {false, sync::discover_local_addresses(*addresses_)};
  }
  // Nothing was registered, so there is nothing to withdraw.
  void stop() override {}

 private:
  std::shared_ptr<sync::AddressSource> addresses_;
  bool fail_;
};

// Linux lists one folder per thread of the process under this path. An error ends the loop and
// returns the count reached so far.
std::size_t process_threads() {
  std::error_code ec;
  std::size_t count = 0;
  // The constructor and increment are the forms that report through ec instead of throwing, as
  // threads may come and go during the walk.
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// A missing label gives an empty string. The callers compare with texts that are not empty, so a
// missing label fails there instead of crashing.
QString window_label_text(const QWidget& root, const char* name) {
  const auto* label = root.findChild<QLabel*>(QLatin1String(name));
  return label == nullptr ? QString() : label->text();
}

// Holds the database, the recorders and the settings of the server that a window will make. The
// windows are locals of the test bodies, so they and their servers are gone before the fixture
// closes the database they refer to.
class MobileSyncWindowTest : public test::DatabaseTest {
 protected:
  // Stored before any window exists. The last test reads this setting back to show that the
  // database still works after the window is gone.
  MobileSyncWindowTest() { db.setting.set("onboarding_completed", "1"); }

  // Builds a window whose server comes from the factory below. Set pairing_ttl, fail_announce and
  // the language setting before calling this: the server is made while the window is constructed,
  // so later changes do not reach it.
  std::unique_ptr<MainWindow> make_window(bool hide_mobile = false) {
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
    // An hour is longer than any test here takes, so the daily message cannot land among the chat
    // lines and boxes that the tests compare.
    seams.daily_message_delay = std::chrono::hours(1);
    seams.hide_mobile = hide_mobile;
    // The factory captures the fixture and reads its members when it is called, not when it is set
    // up.
    seams.make_mobile_sync_server = [this](db::Database& database) {
      ++servers_made;
      sync::MobileSyncServerOptions options;
      options.pairing_ttl = pairing_ttl;
      // Only this machine can reach the server. This also makes the start raise the LAN warning
      // that the menu test expects.
      options.http.bind_address = "127.0.0.1";
      options.http.handshake_timeout = 3s;
      // Much longer than the 3 s that the closing test allows, so a stop that merely waited for a
      // held request to time out would fail there.
      options.http.request_timeout = 20s;
      options.address_source = std::make_shared<test::FixedAddresses>();
      // The address source must already be set, as the publisher is given a copy of that pointer.
      options.publisher = std::make_unique<TestPublisher>(options.address_source, fail_announce);
      // Puts the server's temporary folders under the fixture's folder, where the failed start
      // test looks for leftovers.
      options.temp_root = dir.path();
      return std::make_unique<sync::MobileSyncServer>(database, std::move(options));
    };
    return std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
  }

  // Null when the Mobile menu is hidden. It is looked up on every call because rebuilding the
  // menus may replace the action.
  static QAction* sync_action(MainWindow& window) {
    return window.findChild<QAction*>(QStringLiteral("menu_mobile_sync"));
  }
  // All messages in one string, so that a test can search for a text, count it, or compare the
  // places of two texts to check their order.
  static QString chat(const MainWindow& window) {
    return window.chat_state().messages().join(QLatin1Char('\n'));
  }
  // Needs a server that has a status. Tests that try the port after a stop read it into a local
  // first.
  static unsigned short port_of(MainWindow& window) {
    return static_cast<unsigned short>(window.mobile_sync_server().status()->port);
  }

  FakePipeline pipeline;
  // Shared with the window through the seams: the window writes its boxes into the object the test
  // reads.
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  // Long enough that no pairing window expires in a test that does not shorten it.
  std::chrono::milliseconds pairing_ttl = 10min;
  bool fail_announce = false;
  // Counts calls of the factory, to show that a window makes one server and keeps it.
  int servers_made = 0;
};

TEST_F(MobileSyncWindowTest, MobileMenuStandsBetweenToolsAndViewOnlyWhenShown) {
  // The texts are null in the hidden cases. They are never read there, as the loop continues
  // before the title checks.
  struct Case {
    bool hide;
    const char* language;
    const char* menu_title;
    const char* action_text;
  };
  const Case cases[] = {
      {false, "en", "Mobile", "Sync with Mobile"},
      {false, "es", "Movil", "Sincronizar con Movil"},
      {true, "en", nullptr, nullptr},
      {true, "es", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hide ? "hidden " : "shown ") + c.language);
    // Set before the window is built, since its menus take their texts during construction.
    db.setting.set("language", c.language);
    auto window = make_window(c.hide);
    QStringList order;
    // The order of the actions is the order on the bar. Entries without a submenu are skipped, so
    // the places below count menus only.
    for (QAction* entry : window->menuBar()->actions()) {
      if (auto* menu = entry->menu())
        order << menu->objectName();
    }
    const qsizetype tools = order.indexOf(QStringLiteral("menu_tools"));
    // indexOf gives -1 for a missing menu, and the checks of the following places would then look
    // at the wrong entries.
    ASSERT_GE(tools, 0);
    if (c.hide) {
      EXPECT_FALSE(order.contains(QStringLiteral("menu_mobile")));
      // value() gives an empty string past the end of the list, so a missing menu fails the
      // comparison instead of reading out of range.
      EXPECT_EQ(order.value(tools + 1), QStringLiteral("menu_view"));
      EXPECT_EQ(sync_action(*window), nullptr);
      continue;
    }
    ASSERT_EQ(order.value(tools + 1), QStringLiteral("menu_mobile"));
    EXPECT_EQ(order.value(tools + 2), QStringLiteral("menu_view"));
    auto* menu = window->findChild<QMenu*>(QStringLiteral("menu_mobile"));
    EXPECT_EQ(menu->title(), QString::fromUtf8(c.menu_title));
    ASSERT_NE(sync_action(*window), nullptr);
    EXPECT_EQ(sync_action(*window)->text(), QString::fromUtf8(c.action_text));
    EXPECT_TRUE(sync_action(*window)->isEnabled());
    // A settings save rebuilds the bar with the menu in place.
    window->rebuild_menus();
    EXPECT_NE(sync_action(*window), nullptr);
  }
}

TEST_F(MobileSyncWindowTest, OneStoppedServerAndAPollThatShowsNothingWhileItIsStopped) {
  auto window = make_window();
  // The server exists as soon as the window does, but it runs only after a start.
  EXPECT_EQ(servers_made, 1);
  EXPECT_FALSE(window->mobile_sync_server().is_running());
  auto* timer = window->findChild<QTimer*>(QStringLiteral("mobile_sync_event_timer"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 500);
  EXPECT_FALSE(timer->isSingleShot());

  const QStringList chat_before = window->chat_state().messages();
  // Ticks fall at about 500 and 1000 ms, so 1100 ms leaves room for two of them.
  QTest::qWait(1100);
  // One direct call besides the timer, so at least one poll has run even if the ticks came late.
  window->flush_mobile_sync_events();
  EXPECT_EQ(window->chat_state().messages(), chat_before);
  EXPECT_TRUE(boxes->shown.isEmpty());
  // The dialog is made on the first successful start, not with the window.
  EXPECT_EQ(window->mobile_sync_dialog(), nullptr);
  EXPECT_EQ(servers_made, 1);
}

TEST_F(MobileSyncWindowTest, MenuStartsTheServerShowsTheDialogAndPostsTheEvents) {
  auto window = make_window();
  // Triggering the action takes the path of a user's click on the menu entry.
  sync_action(*window)->trigger();
  ASSERT_TRUE(window->mobile_sync_server().is_running()) << boxes->shown.join("\n").toStdString();
  // A copy of the first status, to compare with the one after the second start.
  const sync::MobileSyncServerStatus status = *window->mobile_sync_server().status();
  MobileSyncSessionDialog* dialog = window->mobile_sync_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->parentWidget(), window.get());
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_code"),
            QString::fromStdString(status.pairing_code));
  // The port is not fixed in advance, so the expected text is taken from the server's own status.
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_port"), QString::number(status.port));
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_summary"),
            QString::fromUtf8("Active \u2014 0 device(s) paired"));
  // On loopback alone the start warns that phones may not reach the desktop.
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_warning"),
            QString::fromUtf8(sync::LAN_WARNING_TEXT.data()));

  // The events went to the chat pane (their title carries the product
  // word): the start, then its LAN warning, which also marks the status.
  const QString started = QStringLiteral(
                              "Sincronizacion movil activa. Codigo temporal: %1. "
                              "Direcciones LAN: 127.0.0.1. Puerto: %2.")
                              .arg(QString::fromStdString(status.pairing_code))
                              .arg(status.port);
  // No wait is needed: the events are already in the chat when the trigger returns, without a tick
  // of the timer.
  const QString posted = chat(*window);
  EXPECT_TRUE(posted.contains(started)) << posted.toStdString();
  // Checks the order as well as the presence. A missing warning has index -1, which is not greater
  // than the start's place.
  EXPECT_GT(posted.indexOf(QString::fromUtf8(sync::LAN_WARNING_TEXT.data())),
            posted.indexOf(started));
  EXPECT_EQ(window_label_text(*window, "status_label"), QStringLiteral("●  Review latest message"));
  EXPECT_TRUE(boxes->shown.isEmpty());
  // The window has already taken the events out of the server's queue, so the next poll cannot
  // post them twice.
  EXPECT_TRUE(window->mobile_sync_server().drain_events().empty());

  // A second start renews the window on the same port in the same dialog.
  dialog->hide();
  sync_action(*window)->trigger();
  // The dialog was hidden just before, so the same pointer and a visible window mean that it was
  // shown again, not made anew.
  EXPECT_EQ(window->mobile_sync_dialog(), dialog);
  EXPECT_TRUE(dialog->isVisible());
  const sync::MobileSyncServerStatus renewed = *window->mobile_sync_server().status();
  EXPECT_EQ(renewed.port, status.port);
  // The new token is the proof of the renewal; the code is checked only to see that the dialog
  // shows the current one.
  EXPECT_NE(renewed.pairing_token, status.pairing_token);
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_code"),
            QString::fromStdString(renewed.pairing_code));
}

TEST_F(MobileSyncWindowTest, RefreshPairAndStopFromTheDialogButtons) {
  auto window = make_window();
  window->on_mobile_sync();
  MobileSyncSessionDialog* dialog = window->mobile_sync_dialog();
  ASSERT_NE(dialog, nullptr);
  const sync::MobileSyncServerStatus first = *window->mobile_sync_server().status();
  // Kept for the request after the stop.
  const unsigned short port = port_of(*window);

  QTest::mouseClick(dialog->refresh_button(), Qt::LeftButton);
  const sync::MobileSyncServerStatus second = *window->mobile_sync_server().status();
  EXPECT_EQ(second.port, first.port);
  // A refresh replaces the code and token, while the port and the certificate stay as they were.
  EXPECT_EQ(second.tls_fingerprint_sha256, first.tls_fingerprint_sha256);
  EXPECT_NE(second.pairing_token, first.pairing_token);
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_code"),
            QString::fromStdString(second.pairing_code));

  // A phone pairs with the renewed token; the old one no longer works.
  const test::SyncAnswer stale =
      test::https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                       Json{{"pairing_token", first.pairing_token}, {"device_id", "old"}}.dump());
  // The old token is tried while the new one is still unused, so the 401 is due to the token and
  // not to a pairing that has already taken place.
  EXPECT_EQ(stale.status, 401) << stale.body;
  const test::SyncAnswer paired =
      test::https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                       Json{{"pairing_token", second.pairing_token},
                            {"device_id", "phone-1"},
                            {"device_name", "Pixel 8"}}
                           .dump());
  ASSERT_EQ(paired.status, 200) << paired.body;
  // The next tick counts the device and posts the pairing notice.
  ASSERT_TRUE(wait_for([&] {
    return window_label_text(*dialog, "mobile_sync_summary") ==
           QString::fromUtf8("Active \u2014 1 device(s) paired");
  }));
  // The request named no platform, so "android" in the notice is the default.
  EXPECT_TRUE(wait_for([&] {
    return chat(*window).contains(QStringLiteral("Nuevo emparejamiento movil: Pixel 8 (android)."));
  }));
  // Two notices: one from the start and one from the refresh, which posts the same text with the
  // new code.
  EXPECT_EQ(chat(*window).count(QStringLiteral("Sincronizacion movil activa")), 2);

  QTest::mouseClick(dialog->stop_button(), Qt::LeftButton);
  // Checked straight after the click, so the stop has to be complete when the button's handler
  // returns.
  EXPECT_FALSE(window->mobile_sync_server().is_running());
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_summary"),
            QStringLiteral("Server is not running. Start it from the Mobile menu."));
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_code"), QStringLiteral("-"));
  EXPECT_TRUE(window->chat_state().messages().last().contains(
      QStringLiteral("Mobile sync server stopped.")));
  // Status 0 means that no HTTP answer came at all: nothing listens on the port any more.
  EXPECT_EQ(test::https_call(port, "GET", "/api/mobile/v1/status").status, 0);
  // Later ticks keep the stopped state.
  QTest::qWait(600);
  // 600 ms is longer than the 500 ms interval, so at least one tick has passed. It must not bring
  // back the old code or count.
  EXPECT_EQ(window_label_text(*dialog, "mobile_sync_summary"),
            QStringLiteral("Server is not running. Start it from the Mobile menu."));
  EXPECT_TRUE(boxes->shown.isEmpty());
}

// A restore replaces the file the server's requests read and write: the
// server stops for it (the phones' sessions end, as the change feed they
// acknowledged may be gone) and starts again after with a new pairing
// window.
TEST_F(MobileSyncWindowTest, ARestoreStopsTheServerAndStartsItAgain) {
  const std::filesystem::path saved = dir / "saved.db";
  // The backup is made before any phone pairs, so the restored data knows of no device.
  db.backup.create(saved);
  auto window = make_window();
  window->on_mobile_sync();
  ASSERT_TRUE(window->mobile_sync_server().is_running());
  const sync::MobileSyncServerStatus before = *window->mobile_sync_server().status();
  const test::SyncAnswer paired = test::https_call(
      port_of(*window), "POST", "/api/mobile/v1/pair", std::nullopt,
      Json{{"pairing_token", before.pairing_token}, {"device_id", "phone-1"}}.dump());
  ASSERT_EQ(paired.status, 200) << paired.body;
  const std::string session = paired.text("token");
  // Shows that the session works before the restore; otherwise the 401 at the end would prove
  // nothing.
  ASSERT_EQ(test::https_call(port_of(*window), "GET", "/api/mobile/v1/master-data", session).status,
            200);
  // Cleared so that the single entry expected below can only come from the restore.
  boxes->shown.clear();

  // The question to replace the data comes once the file is checked.
  boxes->answer_yes = true;
  window->file_actions().restore(QString::fromStdString(saved.string()));
  // The one entry is the closing message; the question answered with yes is not recorded in this
  // list.
  ASSERT_EQ(boxes->shown.size(), 1);
  EXPECT_TRUE(boxes->shown.front().startsWith(QStringLiteral("Restore completed")))
      << boxes->shown.front().toStdString();
  ASSERT_TRUE(window->mobile_sync_server().is_running());
  const sync::MobileSyncServerStatus after = *window->mobile_sync_server().status();
  // A new token means that the server really went through a new start and did not just stay up
  // during the restore.
  EXPECT_NE(after.pairing_token, before.pairing_token);
  EXPECT_EQ(window_label_text(*window->mobile_sync_dialog(), "mobile_sync_code"),
            QString::fromStdString(after.pairing_code));
  EXPECT_EQ(window->mobile_sync_server().service().paired_device_count(), 0u);
  // The port is asked for again, as the server that started after the restore need not have the
  // old one. The old session is refused there.
  EXPECT_EQ(test::https_call(port_of(*window), "GET", "/api/mobile/v1/master-data", session).status,
            401);
}

TEST_F(MobileSyncWindowTest, AFailedStartOpensOneBoxAndNoDialog) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    db.setting.set("language", language);
    // Must be set before make_window, whose factory hands the value to the publisher.
    fail_announce = true;
    // The recorder outlives the window of the first language, so both lists are emptied before the
    // second.
    boxes->boxes.clear();
    boxes->shown.clear();
    auto window = make_window();
    window->on_mobile_sync();
    EXPECT_FALSE(window->mobile_sync_server().is_running());
    // The dialog must not open for a server that did not start.
    EXPECT_EQ(window->mobile_sync_dialog(), nullptr);
    ASSERT_EQ(boxes->boxes.size(), 1u);
    const bool spanish = std::string_view(language) == "es";
    EXPECT_EQ(boxes->boxes[0].title, spanish ? QStringLiteral("Error de sincronizacion movil")
                                             : QStringLiteral("Mobile Sync Error"));
    // A translated sentence, a line break and then the exception's own text, which stays in
    // English in both languages.
    EXPECT_EQ(boxes->boxes[0].text,
              (spanish ? QStringLiteral("Ocurrio un error al iniciar el servidor de "
                                        "sincronizacion movil:\n")
                       : QStringLiteral("An error occurred while starting the mobile sync "
                                        "server:\n")) +
                  QStringLiteral("Failed to register the mobile sync service"));
    EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Error);
    EXPECT_EQ(boxes->boxes[0].parent, window.get());
    // The undone start leaves no certificate folder behind.
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path().string()))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
  }
}

TEST_F(MobileSyncWindowTest, AnExpiredPairingWindowReachesTheDialogAndTheChatThroughThePoll) {
  // Long enough that a loaded machine still sees the server running before
  // the window closes; the waits below allow ten seconds.
  pairing_ttl = 2s;
  auto window = make_window();
  window->on_mobile_sync();
  MobileSyncSessionDialog* dialog = window->mobile_sync_dialog();
  // The dialog has to be open first, as the test is about the news reaching a dialog that is
  // already showing a code.
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(window->mobile_sync_server().is_running());
  // Only the event loop runs: the server stops itself, the window's timer
  // brings both news.
  EXPECT_TRUE(wait_for([&] {
    return window_label_text(*dialog, "mobile_sync_summary") ==
           QStringLiteral("Server is not running. Start it from the Mobile menu.");
  }));
  EXPECT_FALSE(window->mobile_sync_server().is_running());
  // The second news is the event. The server words it in Spanish, and it reaches the chat
  // unchanged although the dialog is in English.
  EXPECT_TRUE(wait_for([&] {
    return chat(*window).contains(QStringLiteral(
        "La ventana de emparejamiento movil expiro sin conexiones y el servicio local se detuvo."));
  }));
}

TEST_F(MobileSyncWindowTest, ClosingTheWindowUnderAHeldConnectionEndsEveryServerThread) {
  auto window = make_window();
  window->show();
  // Counted after the window is shown and before the server starts, so threads that showing the
  // window may begin belong to the base and the server's do not.
  const std::size_t threads_before = process_threads();
  window->on_mobile_sync();
  ASSERT_TRUE(window->mobile_sync_server().is_running());
  const unsigned short port = port_of(*window);

  // A phone that connected and is still sending its request.
  test::TlsClient phone(port);
  ASSERT_TRUE(phone.connected());
  ASSERT_TRUE(phone.handshake());
  // The empty line that ends the headers is left out, so the server keeps the connection open and
  // waits for the rest.
  phone.send("GET /api/mobile/v1/status HTTP/1.0\r\nHost: desktop\r\n");
  // Waits until the server has taken the connection over; closing earlier would not test a stop
  // with a request under way.
  ASSERT_TRUE(wait_for([&] { return window->mobile_sync_server().active_connections() == 1; }));
  // The path is copied now, because it is needed after the stop to check that the folder is gone.
  const auto certificates = window->mobile_sync_server().certificate_folder();
  ASSERT_TRUE(certificates && std::filesystem::exists(*certificates));

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(window->close());
  // The stop ran inside the close, within its bounded wait, before anything
  // could close the database.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // close() does not destroy the window, which is still owned here, so its server can be asked
  // about its state.
  EXPECT_FALSE(window->mobile_sync_server().is_running());
  EXPECT_EQ(window->mobile_sync_server().active_connections(), 0u);
  EXPECT_FALSE(std::filesystem::exists(*certificates));
  // The phone's side sees the end as well: its connection is closed, not left hanging.
  EXPECT_TRUE(phone.closed_within(2s));
  EXPECT_EQ(test::https_call(port, "GET", "/api/mobile/v1/status").status, 0);

  window.reset();
  // A finished thread may stay listed for a moment, hence the wait. Fewer threads than before is
  // also fine, since others may have ended meanwhile.
  EXPECT_TRUE(wait_for([&] { return process_threads() <= threads_before; }))
      << process_threads() << " threads, " << threads_before << " before";
  // The database is still usable and closes after the server (the fixture).
  EXPECT_TRUE(db.setting.get("onboarding_completed"));
}

}  // namespace
}  // namespace kelvo::ui

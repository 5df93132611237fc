// The window's side of the mobile sync server: the one server made with the
// window, the 500 ms tick that brings its status and events to the GUI
// thread, the start (Mobile menu, the dialog's refresh) and the stop.
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include "kelvo/core/logging.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/sync/mobile_sync_server.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/mobile_sync/mobile_sync_session_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {
namespace {

constexpr int MOBILE_SYNC_TICK_MS = 500;
// How long a pause waits for requests a stop left inside their handlers.
constexpr std::chrono::seconds REQUESTS_IN_FLIGHT_WAIT{30};

// Built on the first call, so the logger doesn't depend on the order in which static objects are
// set up.
const core::Logger& mobile_sync_log() {
  static const core::Logger instance("kelvo.ui.main_window_sync");
  return instance;
}

}  // namespace

void MainWindow::build_mobile_sync() {
  // The seam may be unset or may return null; in both cases the real server is made below, so the
  // pointer is non-null once this function returns.
  if (seams_.make_mobile_sync_server)
    mobile_sync_server_ = seams_.make_mobile_sync_server(db_);
  if (!mobile_sync_server_)
    mobile_sync_server_ = std::make_unique<sync::MobileSyncServer>(db_);
  // The timer is only created here. start_mobile_sync_timer() uses it without a null check, so
  // this function has to run first.
  mobile_sync_event_timer_ = new QTimer(this);
  mobile_sync_event_timer_->setObjectName(QStringLiteral("mobile_sync_event_timer"));
}

void MainWindow::start_mobile_sync_timer() {
  mobile_sync_event_timer_->setInterval(MOBILE_SYNC_TICK_MS);
  connect(mobile_sync_event_timer_, &QTimer::timeout, this, [this] { flush_mobile_sync_events(); });
  mobile_sync_event_timer_->start();
}

void MainWindow::flush_mobile_sync_events() {
  if (!mobile_sync_server_)
    return;
  // One guard covers both steps: if reading the status throws, the events are not drained on this
  // tick and the next tick tries again.
  guarded(this, [&] {
    if (mobile_sync_dialog_) {
      mobile_sync_dialog_->set_status(mobile_sync_server_->status(),
                                      mobile_sync_server_->service().paired_device_count());
    }
    for (const sync::MobileSyncServerEvent& event : mobile_sync_server_->drain_events()) {
      notify_user_message(QString::fromStdString(event.title),
                          QString::fromStdString(event.message),
                          message_level_from_text(QString::fromStdString(event.level)));
    }
  });
}

// Fills `status` only on success. A failure is shown to the user here, so callers just return on
// false and must not report it again. The server must exist, as there is no null check.
bool MainWindow::start_mobile_sync_server(std::optional<sync::MobileSyncServerStatus>& status) {
  try {
    status = mobile_sync_server_->start();
    return true;
  } catch (...) {
    // Has to be called inside the catch block, because it describes the exception being handled at
    // this moment.
    const ErrorDescriptor described = describe_current_exception(language_);
    const QString body = catalog_text("mobile.sync.error.body", language_, {},
                                      {{"error", described.message.toStdString()}});
    notify_user_message(text("mobile.sync.error.title"), body, described.level);
    return false;
  }
}

void MainWindow::on_mobile_sync() {
  std::optional<sync::MobileSyncServerStatus> status;
  if (!start_mobile_sync_server(status))
    return;
  guarded(this, [&] {
    MobileSyncSessionDialog& dialog = mobile_sync_session_dialog();
    // The dialog gets the status that start() just returned, so it is current before the window
    // appears.
    dialog.set_status(status, mobile_sync_server_->service().paired_device_count());
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
  });
  // Brings over events raised by the start at once instead of up to 500 ms later.
  flush_mobile_sync_events();
}

MobileSyncSessionDialog& MainWindow::mobile_sync_session_dialog() {
  // The dialog is built on first use and then reused. The buttons are connected only in this
  // branch, so opening it again doesn't add a second handler that would restart or stop twice per
  // click.
  if (!mobile_sync_dialog_) {
    auto* dialog = new MobileSyncSessionDialog(language_, this);
    connect(dialog->refresh_button(), &QPushButton::clicked, this,
            [this] { restart_mobile_sync_session(); });
    connect(dialog->stop_button(), &QPushButton::clicked, this,
            [this] { stop_mobile_sync_session(); });
    mobile_sync_dialog_ = dialog;
  }
  return *mobile_sync_dialog_;
}

MobileSyncSessionDialog* MainWindow::mobile_sync_dialog() const {
  return mobile_sync_dialog_;
}

void MainWindow::restart_mobile_sync_session() {
  // A new pairing window on the same port and certificate.
  on_mobile_sync();
}

void MainWindow::stop_mobile_sync_session() {
  // If the stop throws, the dialog keeps its last status and no "stopped" message appears.
  if (!guarded(this, [&] { mobile_sync_server_->stop(); }))
    return;
  if (mobile_sync_dialog_)
    mobile_sync_dialog_->set_status(std::nullopt);
  notify_user_info(text("app.name"), text("mobile.sync.stopped"));
}

// Returns true only when this call stopped a running server, which is the value
// resume_mobile_sync() takes as `was_running`. An exception from stop() goes on to the caller.
bool MainWindow::pause_mobile_sync() {
  if (!mobile_sync_server_ || !mobile_sync_server_->is_running())
    return false;
  mobile_sync_server_->stop();
  // A request still inside its handler writes through the connection the
  // restore is about to close, into the file it replaces.
  const auto until = std::chrono::steady_clock::now() + REQUESTS_IN_FLIGHT_WAIT;
  // Polls every 10 ms on the calling thread. With no request left the loop ends without sleeping,
  // and the steady clock keeps the deadline unaffected by changes to the system time.
  while (mobile_sync_server_->active_connections() > 0) {
    if (std::chrono::steady_clock::now() >= until) {
      mobile_sync_log().warning("Mobile sync requests still running after {} s",
                                REQUESTS_IN_FLIGHT_WAIT.count());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (mobile_sync_dialog_)
    mobile_sync_dialog_->set_status(std::nullopt);
  return true;
}

// Does nothing for a server that was not running before the pause, so a restore never turns sync
// on by itself. An existing dialog is updated, but none is created or brought to the front.
void MainWindow::resume_mobile_sync(bool was_running) {
  if (!was_running)
    return;
  std::optional<sync::MobileSyncServerStatus> status;
  if (!start_mobile_sync_server(status))
    return;
  if (mobile_sync_dialog_) {
    guarded(this, [&] {
      mobile_sync_dialog_->set_status(status, mobile_sync_server_->service().paired_device_count());
    });
  }
}

// Failures are logged and not shown or passed on, so the rest of the shutdown can continue.
void MainWindow::shut_down_mobile_sync() {
  if (!mobile_sync_server_)
    return;
  try {
    mobile_sync_server_->stop();
  } catch (const std::exception& error) {
    mobile_sync_log().error("Mobile sync server did not stop cleanly: {}", error.what());
  } catch (...) {
    mobile_sync_log().error("Mobile sync server did not stop cleanly");
  }
}

}  // namespace kelvo::ui

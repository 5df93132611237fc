// The window's side of the messages to the user: it is the notifier every
// widget below it reports to, and the host of its notification service.
#include <QLabel>

#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {

// Created on the first call, with the window as its host, and owned by the window from then on;
// later calls return the same object.
NotificationService& MainWindow::notification_handler() {
  if (!notification_service_)
    notification_service_ =
        std::make_unique<NotificationService>(static_cast<NotificationHost&>(*this));
  return *notification_service_;
}

void MainWindow::notify_user_message(const QString& title, const QString& message,
                                     MessageLevel level) {
  notify_user_message(nullptr, title, message, level);
}

// The proxy gets two callables instead of values: the service is created only when the proxy asks
// for it, and the language is the one set at the time of the call, so a change of language needs
// no new proxy.
MainWindowNotificationProxy& MainWindow::notification_proxy() {
  if (!notification_proxy_) {
    notification_proxy_ = std::make_unique<MainWindowNotificationProxy>(
        *this, [this]() -> NotificationService& { return notification_handler(); },
        [this] { return language_; });
  }
  return *notification_proxy_;
}

// The other notify_user_ methods end here; those without a widget pass null for it.
void MainWindow::notify_user_message(QWidget* widget, const QString& title, const QString& message,
                                     MessageLevel level) {
  notification_proxy().notify(widget, title, message, level);
}

void MainWindow::notify_user_info(const QString& title, const QString& message) {
  notify_user_message(title, message, MessageLevel::Info);
}

void MainWindow::notify_user_warning(const QString& title, const QString& message) {
  notify_user_message(title, message, MessageLevel::Warning);
}

void MainWindow::notify_user_error(const QString& title, const QString& message) {
  notify_user_message(title, message, MessageLevel::Error);
}

void MainWindow::notify_exception(const QString& title, const std::exception& error,
                                  const QString& prefix) {
  notification_proxy().notify_exception(title, error, prefix);
}

// The return value tells whether there was a label to write to; false means that nothing was
// shown.
bool MainWindow::set_notification_status(const QString& status_text) {
  if (status_label_ == nullptr)
    return false;
  set_status(status_text);
  return true;
}

// False until make_prompt_panel() has created the presenter. The check is needed here because
// append_chat_assistant() drops the message silently in that case.
bool MainWindow::append_notification_to_chat(const QString& message) {
  if (!chat_presenter_)
    return false;
  append_chat_assistant(message);
  return true;
}

}  // namespace kelvo::ui

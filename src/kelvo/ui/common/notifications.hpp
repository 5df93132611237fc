#pragma once

#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelvo/ui/common/seams.hpp"

class QAction;
class QStatusBar;
class QWidget;

// Every message the desktop program shows takes one road: a widget calls
// `show_user_message`, which finds the main window above it; the window hands
// the message to its notification service, which writes the status bar, sets
// the status label and then shows the text in the chat pane (titles carrying
// the product word) or in a modal box of the message's level.
namespace kelvo::ui {

// "info", "warning" and "error"; any other text counts as info.
MessageLevel message_level_from_text(const QString& level);

// How an exception is presented: a localised title, the exception's own
// text and a level.
struct ErrorDescriptor {
  QString title;
  QString message;
  MessageLevel level = MessageLevel::Error;
};

// The text of an error that carries catalog words (a file that is no plain
// file, a full disk, a database in use or replaced, a refused backup), in
// the language: its sentences joined by spaces. Nothing for any other error.
std::optional<std::string> worded_text(const std::exception& error, std::string_view language);

// The first matching kind wins, in this order: budget error, database error,
// CSV error, encoding error, operating-system or file error, other value
// error, runtime error, anything else. The message is the error's words in
// the language when it has them, else its own text.
ErrorDescriptor describe(const std::exception& error, const QString& language = "en");
// The same for the exception being handled; call it only inside a catch
// block. An exception that is no std::exception is "anything else" with an
// empty message.
ErrorDescriptor describe_current_exception(const QString& language = "en");

// True when the title, with its white space collapsed, trimmed and case-folded,
// contains the product word "kelvo" (also inside a longer word).
bool routes_to_chat(const QString& title);

// The object that takes every message of the widgets below it: the main window.
class UserNotifier {
 public:
  virtual ~UserNotifier() = default;
  // No anchor widget: a box that follows opens over the notifier's window.
  virtual void notify_user_message(const QString& title, const QString& message,
                                   MessageLevel level = MessageLevel::Info) = 0;
  virtual void notify_user_message(QWidget* widget, const QString& title, const QString& message,
                                   MessageLevel level = MessageLevel::Info) = 0;
  // The language the notifier presents errors in.
  virtual QString notification_language() const = 0;
};

// The nearest widget at or above `widget` that is a notifier; failing that,
// the widget's top-level window when it is one; else none.
UserNotifier* notification_target(QWidget* widget);

// Shows a message from any widget on the GUI thread. The text is trimmed and
// a blank text is dropped. With a notifier above the widget the message goes
// to it without the widget (so a box opens over the main window); without
// one a modal box of the level opens over the widget itself and nothing else
// happens.
void show_user_message(QWidget* widget, const QString& title, const QString& message,
                       MessageLevel level = MessageLevel::Info);

// The boxes `show_user_message` opens when no notifier is found; tests swap
// them for a recording fake. Returns the previous ones.
std::shared_ptr<MessageBoxes> set_fallback_message_boxes(std::shared_ptr<MessageBoxes> boxes);

// Presents the exception being handled at `anchor` through `describe` (in
// the language of the notifier above it, "en" without one) and
// `show_user_message`. Call it only inside a catch block.
void report_current_exception(QWidget* anchor);

// Runs `work` and reports any exception it raises at `anchor`, so nothing
// leaves a slot or event handler. Gives false when `work` failed.
template <class F>
bool guarded(QWidget* anchor, F&& work) {
  try {
    std::forward<F>(work)();
    return true;
  } catch (...) {
    report_current_exception(anchor);
    return false;
  }
}

// What the notification service uses of its window; each part may be absent
// (a null pointer), and is then left out.
class NotificationHost {
 public:
  virtual ~NotificationHost() = default;
  virtual QStatusBar* notification_status_bar() = 0;
  // Sets the status label under the logo; false when there is none.
  virtual bool set_notification_status(const QString& text) = 0;
  virtual QString notification_language() const = 0;
  // Appends a block to the chat pane; false when there is no chat pane.
  virtual bool append_notification_to_chat(const QString& text) = 0;
  virtual QWidget* notification_footer() = 0;
  // Fetched on every call: the menu rebuild replaces the action.
  virtual QAction* notification_prompt_action() = 0;
  virtual QWidget* notification_chat_content() = 0;
  // The parent of a box when the call gives none.
  virtual QWidget* notification_widget() = 0;
  virtual MessageBoxes& notification_boxes() = 0;
};

class NotificationService {
 public:
  explicit NotificationService(NotificationHost& host) : host_(host) {}

  void info(const QString& title, const QString& message, QWidget* parent = nullptr) {
    show(MessageLevel::Info, title, message, parent);
  }
  void warning(const QString& title, const QString& message, QWidget* parent = nullptr) {
    show(MessageLevel::Warning, title, message, parent);
  }
  void error(const QString& title, const QString& message, QWidget* parent = nullptr) {
    show(MessageLevel::Error, title, message, parent);
  }
  void show(MessageLevel level, const QString& title, const QString& message, QWidget* parent);

 private:
  NotificationHost& host_;
};

// The window's side of the road: hands messages to the window's
// notification service and presents exceptions through `describe`.
class MainWindowNotificationProxy {
 public:
  MainWindowNotificationProxy(QWidget& window, std::function<NotificationService&()> service,
                              std::function<QString()> language)
      : window_(window), service_(std::move(service)), language_(std::move(language)) {}

  void notify(const QString& title, const QString& text, MessageLevel level = MessageLevel::Info);
  void notify(QWidget* widget, const QString& title, const QString& text,
              MessageLevel level = MessageLevel::Info);
  // The described message, after the prefix and a line break when a prefix
  // is given, under the given title (not the descriptor's) at the
  // descriptor's level, over the window.
  void notify_exception(const QString& title, const std::exception& error,
                        const QString& prefix = QString());

 private:
  QWidget& window_;
  std::function<NotificationService&()> service_;
  std::function<QString()> language_;
};

}  // namespace kelvo::ui

/*
 * Turns exceptions into a titled, translated message with a level, and routes messages to where
 * the user sees them. describe picks the title and level from the kind table, and
 * show_user_message hands the result to the nearest UserNotifier among the widget's parents, or to
 * the fallback message boxes when there is none. NotificationService updates the host's status bar
 * and label, then chooses between the chat pane and a box. The fallback boxes are state shared by
 * the whole process.
 */
#include "kelvo/ui/common/notifications.hpp"

#include <QAction>
#include <QStatusBar>
#include <QWidget>
#include <filesystem>
#include <ios>
#include <string>
#include <system_error>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/worded_error.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"

namespace kelvo::ui {
namespace {

constexpr int STATUS_MS = 5000;
constexpr int ERROR_STATUS_MS = 7000;

// Titles and levels in the order the kinds are tried.
struct KindRow {
  bool (*matches)(const std::exception&);
  const char* title_key;
  MessageLevel level;
};

template <class Kind>
bool is_kind(const std::exception& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

// std::filesystem::filesystem_error and std::ios_base::failure both derive from std::system_error,
// so one cast covers them.
bool is_os_or_file_error(const std::exception& error) {
  // The standard library reports operating-system failures (files, folders,
  // streams) as system errors.
  return is_kind<FileError>(error) || is_kind<std::system_error>(error);
}

bool is_anything(const std::exception&) {
  return true;
}

// describe takes the first row that matches, so a kind that derives from another must stand above
// it, and the catch-all must stay last.
constexpr KindRow KIND_ROWS[] = {
    {&is_kind<BudgetError>, "error.budget.title", MessageLevel::Warning},
    {&is_kind<DatabaseError>, "error.database.title", MessageLevel::Error},
    {&is_kind<CsvError>, "error.csv.title", MessageLevel::Error},
    {&is_kind<EncodingError>, "error.encoding.title", MessageLevel::Error},
    {&is_os_or_file_error, "error.file.title", MessageLevel::Error},
    {&is_kind<ValueError>, "error.invalid_data.title", MessageLevel::Warning},
    {&is_kind<RuntimeError>, "error.operation_failed.title", MessageLevel::Error},
    {&is_anything, "error.unexpected.title", MessageLevel::Error},
};

// Built on first use rather than at program start. The reference lets set_fallback_message_boxes
// swap the pointer in place.
std::shared_ptr<MessageBoxes>& fallback_boxes() {
  static std::shared_ptr<MessageBoxes> boxes = make_qt_message_boxes();
  return boxes;
}

}  // namespace

MessageLevel message_level_from_text(const QString& level) {
  if (level == QLatin1String("error"))
    return MessageLevel::Error;
  if (level == QLatin1String("warning"))
    return MessageLevel::Warning;
  return MessageLevel::Info;
}

std::optional<std::string> worded_text(const std::exception& error, std::string_view language) {
  const auto* worded = dynamic_cast<const core::WordedError*>(&error);
  // An error without words gives nothing rather than an empty text, so describe falls back to
  // what().
  if (worded == nullptr || worded->words().empty())
    return std::nullopt;
  return i18n::tr_words(worded->words(), language);
}

ErrorDescriptor describe(const std::exception& error, const QString& language) {
  const std::optional<std::string> worded = worded_text(error, language.toStdString());
  const QString message =
      worded ? QString::fromStdString(*worded) : QString::fromUtf8(error.what());
  for (const KindRow& row : KIND_ROWS) {
    if (row.matches(error))
      return {catalog_text(row.title_key, language), message, row.level};
  }
  return {};  // not reached: the last row matches everything
}

ErrorDescriptor describe_current_exception(const QString& language) {
  try {
    // Rethrows the exception being handled to learn its type, so this must be called from within a
    // catch block; with no active exception, a bare throw ends the program.
    throw;
  } catch (const std::exception& error) {
    return describe(error, language);
  } catch (...) {
    return {catalog_text("error.unexpected.title", language), QString(), MessageLevel::Error};
  }
}

bool routes_to_chat(const QString& title) {
  // Matches the word anywhere in the title and in any case, so "KELVO Assistant" goes to the chat.
  return title.simplified().toCaseFolded().contains(QLatin1String("kelvo"));
}

UserNotifier* notification_target(QWidget* widget) {
  // The search starts at the widget itself, so a notifier passed in directly is its own target,
  // and the nearest parent wins over one further out.
  for (QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
    if (auto* notifier = dynamic_cast<UserNotifier*>(current))
      return notifier;
  }
  if (widget != nullptr)
    return dynamic_cast<UserNotifier*>(widget->window());
  return nullptr;
}

void show_user_message(QWidget* widget, const QString& title, const QString& message,
                       MessageLevel level) {
  const QString text = message.trimmed();
  // A blank message is dropped without a trace, so callers that must show something have to supply
  // a text, as report_current_exception does.
  if (text.isEmpty())
    return;
  if (UserNotifier* target = notification_target(widget)) {
    target->notify_user_message(title, text, level);
    return;
  }
  fallback_boxes()->show(widget, level, title, text);
}

std::shared_ptr<MessageBoxes> set_fallback_message_boxes(std::shared_ptr<MessageBoxes> boxes) {
  // After the swap the parameter holds the previous boxes, so the caller can keep them and put
  // them back later.
  std::swap(fallback_boxes(), boxes);
  return boxes;
}

void report_current_exception(QWidget* anchor) {
  // Call this only while an exception is being handled, as describe_current_exception rethrows it.
  // The language comes from the notifier that will show the message, and is English when there is
  // none.
  const UserNotifier* target = notification_target(anchor);
  const ErrorDescriptor descriptor = describe_current_exception(
      target != nullptr ? target->notification_language() : QStringLiteral("en"));
  // An exception without a text still needs something to show.
  const QString text =
      descriptor.message.trimmed().isEmpty() ? descriptor.title : descriptor.message;
  show_user_message(anchor, descriptor.title, text, descriptor.level);
}

void NotificationService::show(MessageLevel level, const QString& title, const QString& message,
                               QWidget* parent) {
  const QString text = message.trimmed();
  if (text.isEmpty())
    return;
  // The status bar and label change before the message is routed, so an
  // error sent to the chat pane still shows "Attention required".
  const QString lang = host_.notification_language();
  if (QStatusBar* bar = host_.notification_status_bar())
    bar->showMessage(text, level == MessageLevel::Error ? ERROR_STATUS_MS : STATUS_MS);
  // An Info message leaves the status label as it was, so an earlier warning or error label stays.
  if (level == MessageLevel::Error) {
    host_.set_notification_status(catalog_text("status.notification_error", lang));
  } else if (level == MessageLevel::Warning) {
    host_.set_notification_status(catalog_text("status.notification_warning", lang));
  }

  if (routes_to_chat(title)) {
    // Make sure the chat pane can be seen, even when the user hid it.
    if (QWidget* footer = host_.notification_footer())
      footer->show();
    if (QAction* toggle = host_.notification_prompt_action())
      toggle->setChecked(true);
    if (QWidget* content = host_.notification_chat_content())
      content->show();
    // Only a successful append ends here. If the chat does not take the text, the message box
    // below still shows it, so the message is not lost.
    if (host_.append_notification_to_chat(text))
      return;
  }
  QWidget* owner = parent != nullptr ? parent : host_.notification_widget();
  host_.notification_boxes().show(owner, level, title, text);
}

void MainWindowNotificationProxy::notify(const QString& title, const QString& text,
                                         MessageLevel level) {
  notify(nullptr, title, text, level);
}

void MainWindowNotificationProxy::notify(QWidget* widget, const QString& title, const QString& text,
                                         MessageLevel level) {
  // The service is fetched anew for each message rather than kept by the proxy.
  NotificationService& service = service_();
  switch (level) {
    case MessageLevel::Error:
      service.error(title, text, widget);
      break;
    case MessageLevel::Warning:
      service.warning(title, text, widget);
      break;
    case MessageLevel::Info:
      service.info(title, text, widget);
      break;
  }
}

void MainWindowNotificationProxy::notify_exception(const QString& title,
                                                   const std::exception& error,
                                                   const QString& prefix) {
  // Both a missing language function and an empty answer from it lead to English.
  const QString language = language_ ? language_() : QString();
  const ErrorDescriptor descriptor =
      describe(error, language.isEmpty() ? QStringLiteral("en") : language);
  // The prefix gets a line of its own above the error's text: "Import failed" and "Bad row" become
  // two lines.
  const QString message =
      prefix.isEmpty() ? descriptor.message : prefix + QLatin1Char('\n') + descriptor.message;
  notify(&window_, title, message, descriptor.level);
}

}  // namespace kelvo::ui

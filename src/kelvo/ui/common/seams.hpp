#pragma once

#include <QColor>
#include <QDate>
#include <QString>
#include <functional>
#include <memory>

class QDialog;
class QUrl;
class QWidget;

// The places where the desktop program meets the user's desk or the
// environment: modal message boxes, file pickers, today's date and running a
// dialog. Tests swap each for a fake so that nothing blocks.
namespace kelvo::ui {

enum class MessageLevel { Info, Warning, Error };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void show(QWidget* parent, MessageLevel level, const QString& title,
                    const QString& text) = 0;
  // True only when the user answers Yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // An empty text when the dialog was cancelled.
  virtual QString open_file(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filters) = 0;
  virtual QString save_file(QWidget* parent, const QString& title, const QString& proposed,
                            const QString& filters, QString* selected_filter) = 0;
};

// The Qt dialogs behind the two seams above.
std::shared_ptr<MessageBoxes> make_qt_message_boxes();
std::shared_ptr<FilePicker> make_qt_file_picker();

// How the first-run set-up ended.
enum class WizardOutcome { Completed, Cancelled };

// Hands a web address to the system browser.
bool open_url_in_browser(const QUrl& url);

// Runs the dialog modally and gives its result code.
int exec_dialog(QDialog& dialog);

// The standard colour picker with `initial` preset; an invalid colour when
// the user cancels.
QColor pick_color_with_dialog(QWidget* parent, const QColor& initial, const QString& title);

// Today's local date read from the program clock.
QDate clock_today();

// The seams the pages and dialogs use.
struct ViewSeams {
  std::shared_ptr<MessageBoxes> message_boxes = make_qt_message_boxes();
  std::shared_ptr<FilePicker> file_picker = make_qt_file_picker();
  // Today's local date.
  std::function<QDate()> today = clock_today;
  // Runs a dialog and gives its result code (QDialog::Accepted or
  // Rejected). Tests fill and accept or reject the dialog here instead of
  // waiting for a modal loop.
  std::function<int(QDialog&)> run_dialog = exec_dialog;
  // Picks a colour (invalid when cancelled).
  std::function<QColor(QWidget*, const QColor&, const QString&)> pick_color =
      pick_color_with_dialog;
};

}  // namespace kelvo::ui

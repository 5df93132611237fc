#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

// The places where the window meets the user's desk or the environment:
// modal message boxes, file pickers, today's date, the pictures folder, the
// first-run wizard and the assistant pipeline. Tests swap each for a fake so
// the window can be driven without anything blocking.
namespace kelvo::ui {

class MainWindow;

// The assistant pipeline as the window sees it.
class IPipeline {
 public:
  virtual ~IPipeline() = default;
  // The chat model the pipeline was built with, if any.
  virtual std::optional<std::string> model_path() const = 0;
  // Stops background work; a second call does nothing.
  virtual void shutdown() = 0;
};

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

enum class WizardOutcome { Completed, Cancelled };

struct ShellSeams {
  std::shared_ptr<MessageBoxes> message_boxes = make_qt_message_boxes();
  std::shared_ptr<FilePicker> file_picker = make_qt_file_picker();
  // Today's local date; by default from the program clock.
  std::function<QDate()> today;
  // Folder of the window's pictures; empty means the installed one.
  QString icons_folder;
  // Runs the first-run set-up over the window; unset means there is none.
  std::function<WizardOutcome(MainWindow&)> run_first_setup;
};

// Today's local date read from the program clock.
QDate clock_today();

}  // namespace kelvo::ui

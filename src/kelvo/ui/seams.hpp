#pragma once

#include <QDate>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/app/application_directive.hpp"

class QUrl;
class QWidget;

// The places where the window meets the user's desk or the environment:
// modal message boxes, file pickers, today's date, the pictures folder, the
// first-run wizard and the assistant pipeline. Tests swap each for a fake so
// the window can be driven without anything blocking.
namespace kelvo::ui {

class MainWindow;
struct ModelDownloadSource;
class CalculatorDialogs;

// The assistant pipeline as the window sees it. The model lifecycle reloads
// its chat engine through the engine-host part.
class IPipeline : public ai::ChatEngineHost {
 public:
  // The chat model the pipeline was built with, if any.
  virtual std::optional<std::string> model_path() const = 0;
  // Stops background work; a second call does nothing.
  virtual void shutdown() = 0;
  // Runs one sentence in assistant mode or in chat mode. Called on a
  // command's worker thread; failures the pipeline does not expect are
  // thrown and reach the window as an error text.
  virtual ai::ActionResult process(const std::string& text) = 0;
  virtual ai::ActionResult process_chat(const std::string& text) = 0;
};

// What the window does once a command's result is back: show the reply,
// open a report, run the monthly analysis, show the quick actions, refresh.
using ApplicationDirective = app::ApplicationDirective;

// Turns a command's result into a directive; runs on the GUI thread.
class IApplicationController {
 public:
  virtual ~IApplicationController() = default;
  virtual ApplicationDirective handle_result(const ai::ActionResult& result) = 0;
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

// Hands a web address to the system browser.
bool open_url_in_browser(const QUrl& url);

// The calculators this build offers (see calculator_entries.hpp).
std::shared_ptr<CalculatorDialogs> make_calculator_dialogs();

struct ShellSeams {
  std::shared_ptr<MessageBoxes> message_boxes = make_qt_message_boxes();
  std::shared_ptr<FilePicker> file_picker = make_qt_file_picker();
  // Today's local date; by default from the program clock.
  std::function<QDate()> today;
  // Folder of the window's pictures; empty means the installed one.
  QString icons_folder;
  // Runs the first-run set-up over the window; unset means there is none.
  std::function<WizardOutcome(MainWindow&)> run_first_setup;
  // Turns command results into directives; without one a result is
  // reported as a failed command.
  std::shared_ptr<IApplicationController> application_controller;
  // Where the default model is downloaded from and to; unset means the
  // model registry's address and writable models folder.
  std::function<ModelDownloadSource()> model_download_source;
  // How long after construction the day's contextual message is looked up.
  std::chrono::milliseconds daily_message_delay{2000};
  // Hands a web address to the system browser.
  std::function<bool(const QUrl&)> open_url = open_url_in_browser;
  // The Tools menu's three calculators.
  std::shared_ptr<CalculatorDialogs> calculators = make_calculator_dialogs();
};

// Today's local date read from the program clock.
QDate clock_today();

}  // namespace kelvo::ui

#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/dialogs/financial/calculator_entries.hpp"
#include "kelvo/ui/prompt/pipeline_seam.hpp"
#include "kelvo/ui/shell/menu_bar.hpp"

class QUrl;
class QWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::sync {
class MobileSyncServer;
}

// The seams of the main window: those its pages and dialogs get, plus the
// pictures folder, the first-run wizard, the assistant's controller, the
// model download's source, the browser and the calculators.
namespace kelvo::ui {

struct ModelDownloadSource;

// Runs the first-run set-up over `parent` with the pages' context.
using FirstSetupRunner = std::function<WizardOutcome(const ViewContext& context, QWidget* parent)>;

struct ShellSeams : ViewSeams {
  // Folder of the window's pictures; empty means the installed one.
  QString icons_folder;
  // Runs the first-run set-up over the window; unset means there is none.
  FirstSetupRunner run_first_setup;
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
  // Makes the window's mobile sync server, not started; unset means one
  // that listens on every address and announces itself on the network.
  std::function<std::unique_ptr<sync::MobileSyncServer>(db::Database&)> make_mobile_sync_server;
  // Leaves the Mobile menu out of the menu bar.
  bool hide_mobile = HIDE_MOBILE;
  // Builds the pages not shown yet while the painted window is idle, so that
  // the first visit of a page costs what later ones do; otherwise each is
  // built when first shown.
  bool build_pages_when_idle = false;
};

}  // namespace kelvo::ui

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/shell/command_line.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::db {
class Database;
}

// Pieces of the program's start-up that can be tested on their own.
namespace kelvo::ui {

// Looks a model up by its file name; nothing when it is not found.
using ModelFinder = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

struct ModelChoice {
  std::optional<std::string> model_path;
  // Shown by the window when the preferred model has disappeared.
  std::optional<std::string> startup_alert;
};

// The chat model for this run: `--model` unchanged; otherwise the stored
// preferred model when the finder locates it as an existing file. A preferred
// model that is gone clears the setting and gives the start-up alert. Without
// a finder the setting is left alone and no model is chosen.
ModelChoice choose_model(db::Database& db, const std::optional<std::string>& cli_model,
                         const ModelFinder& finder);

// Runs on every way out once the database is connected: the window goes
// first (its pages wait for their workers), then the pipeline is shut down,
// then the database is closed, even when the shut-down fails.
class StartupCleanup {
 public:
  StartupCleanup(db::Database& db, std::unique_ptr<MainWindow>& window,
                 std::unique_ptr<IPipeline>& pipeline)
      : db_(db), window_(window), pipeline_(pipeline) {}
  ~StartupCleanup();
  StartupCleanup(const StartupCleanup&) = delete;
  StartupCleanup& operator=(const StartupCleanup&) = delete;

 private:
  db::Database& db_;
  std::unique_ptr<MainWindow>& window_;
  std::unique_ptr<IPipeline>& pipeline_;
};

// What a start refused by the database says: the file, then why.
std::string startup_refusal_message(const std::filesystem::path& db_path, std::string_view cause);

// Whether windows of the toolkit's platform reach a screen a person sees:
// not those of "offscreen" or "minimal".
bool platform_shows_windows(const QString& platform_name);

// Waits for the upgrade of an older file that `connect_checking_aside` left
// running, with a box saying the file is being upgraded when `show` (the
// windows reach a screen), then ends the connect (`finish_connect`: its
// refusal or failure is thrown).
void wait_for_upgrade(db::Database& db, bool show);

// Reports a refused start: "Error: " and the message on standard error, and
// the message in an error box through `boxes` when given (the start-up gives
// them when its windows reach a screen), so that a start from a desktop
// menu does not end without a word.
void report_startup_refusal(const std::string& message, MessageBoxes* boxes);

// A start on a file that another window of the program has open for
// changes (`message` says so): the message on standard error, and through
// `boxes` the person chooses between opening the file read-only here and
// quitting. With no boxes (no screen) the start quits. True when the file
// was opened read-only; the refusals of that connect are thrown.
bool open_read_only_when_held(db::Database& db, const std::string& message, MessageBoxes* boxes);

// The line printed when the toolkit could not start because its display
// could not be reached, naming that display: the X display of DISPLAY, the
// Wayland display of WAYLAND_DISPLAY, or the platform QT_QPA_PLATFORM names.
// Nothing when the toolkit's messages (`toolkit_messages`, those it gave
// while starting) show another cause, such as a missing platform plugin.
std::optional<std::string> display_unreachable_message(
    const std::vector<std::string>& toolkit_messages, const EnvReader& env);

// Runs the whole program: the command line, the display check, the toolkit,
// the database, the window and the event loop. Returns the exit status.
int run_kelvo(int argc, char** argv);

}  // namespace kelvo::ui

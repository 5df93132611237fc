#include "kelvo/ui/shell/startup.hpp"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QProgressDialog>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/version.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/qt_translations.hpp"
#include "kelvo/ui/dialogs/setup/initial_setup_dialog.hpp"
#include "kelvo/ui/prompt/assistant_pipeline.hpp"
#include "kelvo/ui/shell/command_line.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {
namespace {

const core::Logger& startup_log() {
  static const core::Logger instance("kelvo.ui.startup");
  return instance;
}

// Qt's own messages go to the program log. A fatal one while the toolkit
// starts (no platform plugin could be loaded) ends the program with status 1.
bool g_toolkit_starting = false;
// What the toolkit said while starting, for the fatal message's cause.
std::vector<std::string>& toolkit_start_messages() {
  static std::vector<std::string> messages;
  return messages;
}

void qt_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  static const core::Logger qt_logger("qt");
  const std::string text = message.toStdString();
  if (g_toolkit_starting && type != QtFatalMsg)
    toolkit_start_messages().push_back(text);
  switch (type) {
    case QtDebugMsg:
      qt_logger.debug("{}", text);
      break;
    case QtInfoMsg:
      qt_logger.info("{}", text);
      break;
    case QtWarningMsg:
      qt_logger.warning("{}", text);
      break;
    case QtCriticalMsg:
      qt_logger.error("{}", text);
      break;
    case QtFatalMsg:
      if (g_toolkit_starting) {
        // A display that cannot be reached is said so; Qt's own text then
        // speaks of reinstalling, which would not help.
        const std::optional<std::string> unreachable =
            display_unreachable_message(toolkit_start_messages(), read_process_env);
        qt_logger.debug("{}", text);
        std::fputs(
            (unreachable ? *unreachable : "Error: Qt 6 is required to run KELVO. " + text + "\n")
                .c_str(),
            stderr);
        std::fflush(stderr);
        std::_Exit(1);
      }
      qt_logger.log(core::LogLevel::Critical, text);
      break;
  }
}

}  // namespace

StartupCleanup::~StartupCleanup() {
  window_.reset();
  if (pipeline_) {
    try {
      pipeline_->shutdown();
    } catch (const std::exception& error) {
      startup_log().error("Pipeline shutdown failed: {}", error.what());
    } catch (...) {
      startup_log().error("Pipeline shutdown failed");
    }
  }
  try {
    db_.close();
  } catch (const std::exception& error) {
    startup_log().error("Closing the database failed: {}", error.what());
  }
}

ModelChoice choose_model(db::Database& db, const std::optional<std::string>& cli_model,
                         const ModelFinder& finder) {
  ModelChoice choice;
  if (cli_model) {
    choice.model_path = cli_model;
    return choice;
  }
  if (!finder)
    return choice;
  const std::string stored = db.setting.get("preferred_model").value_or("");
  const std::string selected(core::strip(stored));
  if (selected.empty())
    return choice;
  const auto found = finder(selected);
  std::error_code ec;
  if (found && std::filesystem::is_regular_file(*found, ec)) {
    choice.model_path = found->string();
    startup_log().info("Loading user-selected model: {}", selected);
    return choice;
  }
  choice.startup_alert = "El modelo seleccionado '" + selected +
                         "' ya no está disponible en disco. El modo chat seguirá desactivado "
                         "hasta seleccionar otro modelo.";
  db.setting.set("preferred_model", "");
  return choice;
}

std::string startup_refusal_message(const std::filesystem::path& db_path, std::string_view cause) {
  return "Cannot open the database file " + core::repr(db_path.string()) + ": " +
         std::string(core::strip(cause));
}

std::optional<std::string> display_unreachable_message(
    const std::vector<std::string>& toolkit_messages, const EnvReader& env) {
  const auto said = [&](std::string_view words) {
    return std::any_of(toolkit_messages.begin(), toolkit_messages.end(),
                       [&](const std::string& m) { return m.find(words) != std::string::npos; });
  };
  const auto value = [&](const char* name) {
    return std::string(core::strip(env(name).value_or("")));
  };
  const std::string requested = value("QT_QPA_PLATFORM");
  // The platform's name without its options ("xcb:foo=1").
  const std::string platform = requested.substr(0, requested.find(':'));
  std::string display;
  if (said("could not connect to display")) {
    const std::string x = value("DISPLAY");
    display = x.empty() ? "the X display (DISPLAY is not set)" : "the X display \"" + x + "\"";
  } else if (said("wl_display") || said("Wayland compositor")) {
    const std::string wayland = value("WAYLAND_DISPLAY");
    display =
        "the Wayland display \"" + (wayland.empty() ? std::string("wayland-0") : wayland) + "\"";
  } else {
    return std::nullopt;
  }
  if (!platform.empty() && platform != "xcb" && platform != "wayland")
    display += " of the \"" + platform + "\" platform";
  return "Error: Could not reach " + display +
         " to show KELVO's window. Check that the display server is running and that you may "
         "use it; for a start without a screen set QT_QPA_PLATFORM=offscreen or use:  xvfb-run "
         "-a kelvo\n";
}

bool platform_shows_windows(const QString& platform_name) {
  return platform_name != QLatin1String("offscreen") && platform_name != QLatin1String("minimal");
}

void wait_for_upgrade(db::Database& db, bool show) {
  // The file's language is not known before it is open: English, as the
  // start's refusals.
  std::unique_ptr<QProgressDialog> progress;
  if (show) {
    progress = std::make_unique<QProgressDialog>(
        QString::fromStdString(i18n::tr("dashboard.upgrading", "en")), QString(), 0, 0);
    progress->setWindowTitle(QStringLiteral("KELVO"));
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
  }
  while (!db.check_ended()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  progress.reset();
  db.finish_connect();
}

bool open_read_only_when_held(db::Database& db, const std::string& message, MessageBoxes* boxes) {
  std::cerr << message << '\n' << std::flush;
  if (boxes == nullptr)
    return false;
  // The file's language is not known before it is open: English, as the
  // start's refusals.
  const std::string question = message + "\n\n" + i18n::tr("db.file.held.ask", "en");
  if (!boxes->ask_yes_no(nullptr, QStringLiteral("KELVO"), QString::fromStdString(question)))
    return false;
  db.connect_read_only();
  return true;
}

void report_startup_refusal(const std::string& message, MessageBoxes* boxes) {
  std::cerr << "Error: " << message << '\n' << std::flush;
  if (boxes != nullptr) {
    boxes->show(nullptr, MessageLevel::Error, QStringLiteral("KELVO"),
                QString::fromStdString(message));
  }
}

int run_kelvo(int argc, char** argv) {
  core::set_log_level(core::LogLevel::Info);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  const ParseResult parsed = parse_args(args, db::Database::default_path_for_display().string());
  if (parsed.exit_status) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return *parsed.exit_status;
  }
  const Options& options = parsed.options;
  if (options.debug)
    core::set_log_level(core::LogLevel::Debug);

  if (!display_available(read_process_env)) {
    std::fputs(no_display_message().c_str(), stderr);
    return 1;
  }

  // The toolkit is linked in, so "cannot be loaded" means its platform
  // plugin cannot start; that is caught before the database is touched.
  qInstallMessageHandler(qt_message_handler);
  g_toolkit_starting = true;
  QApplication app(argc, argv);
  g_toolkit_starting = false;

  db::Database db(options.db ? std::optional<std::filesystem::path>(*options.db) : std::nullopt);
  // A refusal at connect, or of the check that runs beside the window's
  // construction: on standard error, and in a box where there is a screen.
  const auto boxes_if_shown = [] {
    return platform_shows_windows(QGuiApplication::platformName()) ? make_qt_message_boxes()
                                                                   : nullptr;
  };
  const auto refused = [&](std::string_view cause) {
    const std::shared_ptr<MessageBoxes> boxes = boxes_if_shown();
    report_startup_refusal(startup_refusal_message(db.path(), cause), boxes.get());
  };
  try {
    try {
      // The check of every page runs beside the window's construction; the
      // window holds the file's data until it has passed (or refuses it).
      db.connect_checking_aside();
      // An older file is upgraded before anything reads it; the start shows
      // that meanwhile.
      if (db.upgrade_pending())
        wait_for_upgrade(db, platform_shows_windows(QGuiApplication::platformName()));
    } catch (const db::DatabaseHeldError& held) {
      // Only one window at a time changes a file: this one reads it, or
      // the start ends, as the person chooses.
      const std::shared_ptr<MessageBoxes> boxes = boxes_if_shown();
      if (!open_read_only_when_held(db, held.what(), boxes.get()))
        return boxes ? 0 : 1;
    }
  } catch (const DatabaseSchemaError& error) {
    refused(error.what());
    return 2;
  } catch (const std::exception& error) {
    refused(error.what());
    db.close();
    return 1;
  }

  // Qt's own buttons and pickers speak the stored language from the first box on.
  install_qt_translations(QString::fromStdString(db.setting.get("language").value_or("")));

  // The assistant outlives the clean-up, which shuts it down through its seam.
  std::unique_ptr<ai::Pipeline> assistant;
  std::unique_ptr<IPipeline> pipeline;
  std::unique_ptr<MainWindow> window;
  const StartupCleanup cleanup(db, window, pipeline);
  try {
    // The assistant's model look-up is not linked in yet, so the stored
    // preference is kept as it is.
    const ModelChoice model = choose_model(db, options.model, ModelFinder{});
    assistant = std::make_unique<ai::Pipeline>(db, nullptr, model.model_path);
    pipeline = std::make_unique<AssistantPipeline>(*assistant);
    ShellSeams seams;
    seams.application_controller = std::make_shared<AssistantController>(db, *assistant);
    seams.run_first_setup = run_initial_setup;
    seams.build_pages_when_idle = true;

    QApplication::setApplicationName(QStringLiteral("KELVO"));
    QApplication::setApplicationDisplayName(
        QStringLiteral("KELVO \u2013 Personal Finance Assistant"));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    std::optional<QIcon> icon;
    if (const auto icon_path = resolve_app_icon_path(default_icons_folder())) {
      QIcon loaded(*icon_path);
      if (!loaded.isNull()) {
        icon = loaded;
        QApplication::setWindowIcon(loaded);
      }
    }

    std::optional<QString> alert;
    if (model.startup_alert)
      alert = QString::fromStdString(*model.startup_alert);
    window = std::make_unique<MainWindow>(db, *pipeline, alert, std::move(seams));
    if (window->startup_refusal()) {
      refused(*window->startup_refusal());
      return 2;
    }
    if (window->startup_cancelled())
      return 0;
    if (icon)
      window->setWindowIcon(*icon);
    window->show();
    const int status = QApplication::exec();
    if (window->startup_refusal()) {
      refused(*window->startup_refusal());
      return 2;
    }
    return status;
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace kelvo::ui

// The window's lifecycle: the first-run set-up run from the constructor, the
// start-up messages, the model and interaction-mode state, the reactions to
// the settings page and the mode switch, the Help and Tools entries and the
// close handling.
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <string>

#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/version.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/qt_translations.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/dialogs/about_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {
namespace {

const core::Logger& lifecycle_log() {
  static const core::Logger instance("kelvo.ui.main_window_lifecycle");
  return instance;
}

constexpr int MODEL_STATUS_MS = 3500;
constexpr int MODE_WARNING_MS = 4500;

std::string setting_or(db::Database& db, const char* key, const char* fallback) {
  std::string value = db.setting.get(key).value_or(std::string());
  return value.empty() ? std::string(fallback) : value;
}

// "Updating model for mode {mode}..." in the language.
QString reloading_text(const QString& language, const QString& mode_label) {
  return catalog_text("status.reloading_model", language, {},
                      {{"mode", core::Value(mode_label.toStdString())}});
}

}  // namespace

void MainWindow::connect_page(int page_id, Page& page) {
  auto append = [this](const QString& message, const QString&) { append_chat_assistant(message); };
  switch (page_id) {
    case VIEW_REPORTS:
      connect(static_cast<ReportsView*>(&page), &ReportsView::assistant_message_requested, this,
              append);
      break;
    case VIEW_KELVO_ANALYSIS:
      connect(static_cast<KelvoAnalysisView*>(&page),
              &KelvoAnalysisView::assistant_message_requested, this, append);
      break;
    case VIEW_SETTINGS: {
      auto* settings = static_cast<SettingsView*>(&page);
      // The settings page emits these one after the other after a save.
      connect(settings, &SettingsView::settings_saved, this, &MainWindow::on_settings_saved);
      connect(settings, &SettingsView::language_changed, this, &MainWindow::on_language_changed);
      connect(settings, &SettingsView::theme_changed, this, &MainWindow::on_theme_changed);
      connect(settings, &SettingsView::download_default_model_requested, this,
              [this] { start_default_model_download(); });
      if (engine_)
        settings->set_engine(*engine_);
      break;
    }
    default:
      break;
  }
}

void MainWindow::connect_lifecycle_reactions() {
  // Connected after the stored mode was selected, so building fires nothing.
  connect(mode_switch_, &QComboBox::currentIndexChanged, this, [this] { on_mode_changed(); });
}

void MainWindow::run_first_setup_if_needed() {
  if (db_.setting.get("onboarding_completed").value_or(std::string()) == "1" ||
      !seams_.run_first_setup)
    return;
  // The wizard writes to the file: its check has to pass first.
  if (data_held()) {
    if (!settle_database_check())
      return;
    release_held_data();
  }
  // The wizard is shown under the preview theme; the chosen one follows it.
  theme::apply_theme(QString::fromLatin1(theme::PREVIEW_THEME));
  const WizardOutcome outcome = seams_.run_first_setup(pages_->context(), this);
  if (outcome == WizardOutcome::Cancelled) {
    startup_cancelled_ = true;
    return;
  }
  // The language chosen in the wizard is the window's from now on, its
  // pages' included; the pages built before it read what it stored, so
  // they are built again whatever the language.
  apply_window_theme(QString::fromStdString(db_.setting.get("theme").value_or(std::string())));
  pages_language_.clear();
  apply_language(QString::fromStdString(db_.setting.get("language").value_or(std::string())));
  show_welcome_status();
  notify_user_info(text("setup.welcome.title"), text("setup.welcome.body"));
  // A warning the wizard showed has been dealt with there: the window opens
  // with nothing to review.
  set_status(text("status.ready"));
}

void MainWindow::start_daily_message_timer() {
  daily_message_timer_ = new QTimer(this);
  daily_message_timer_->setObjectName(QStringLiteral("daily_message_timer"));
  daily_message_timer_->setSingleShot(true);
  daily_message_timer_->setInterval(seams_.daily_message_delay);
  connect(daily_message_timer_, &QTimer::timeout, this,
          &MainWindow::show_daily_contextual_message_if_needed);
  daily_message_timer_->start();
}

void MainWindow::show_daily_contextual_message_if_needed() {
  guarded(this, [this] {
    const QDate today = seams_.today();
    const std::chrono::year_month_day on_date{
        std::chrono::year(today.year()), std::chrono::month(static_cast<unsigned>(today.month())),
        std::chrono::day(static_cast<unsigned>(today.day()))};
    const auto message = db_.feedback.pop_daily_contextual_message(on_date);
    if (!message)
      return;
    // The message was recorded through this thread's connection: what the
    // idle warm-up read on the commands' connection is stale, so it runs
    // again.
    command_coordinator_->warm_up();
    if (message->message.empty())
      return;
    notify_user_info(text("kelvo.analysis.advisor"), QString::fromStdString(message->message));
  });
}

// ---------------------------------------------------------------- model state

void MainWindow::apply_model_lifecycle_state(const ai::ModelLifecycleState& state,
                                             bool show_mode_warning) {
  active_model_path_ = state.active_model_path;
  // Kept for the settings page when it has not been built yet. A chat
  // engine is ready exactly when the mode switch may show.
  AssistantEngine engine{.chat_ready = state.mode_visible};
  if (engine.chat_ready) {
    engine.model =
        !state.active_model_name.empty()
            ? QString::fromStdString(state.active_model_name)
            : QFileInfo(QString::fromStdString(state.active_model_path.value_or(""))).fileName();
  }
  engine_ = engine;
  if (auto* settings = static_cast<SettingsView*>(pages_->built(VIEW_SETTINGS)))
    settings->set_engine(*engine_);
  set_mode_switch_visible(state.mode_visible);
  if (state.forced_mode)
    set_mode_switch_value(QString::fromStdString(*state.forced_mode));
  if (state.status_message)
    status_bar_->showMessage(QString::fromStdString(*state.status_message), MODEL_STATUS_MS);
  if (show_mode_warning && state.mode_warning)
    status_bar_->showMessage(QString::fromStdString(*state.mode_warning), MODE_WARNING_MS);
}

void MainWindow::apply_download_model_lifecycle_state(const ai::ModelLifecycleState& state) {
  apply_model_lifecycle_state(state, true);
}

void MainWindow::sync_engine_info() {
  guarded(this, [this] {
    apply_model_lifecycle_state(model_lifecycle_->sync_engine_info(active_model_path_), false);
  });
}

void MainWindow::set_mode_switch_value(const QString& mode) {
  const int index = mode_switch_->findData(mode);
  if (index < 0 || index == mode_switch_->currentIndex())
    return;
  const QSignalBlocker blocker(mode_switch_);
  mode_switch_->setCurrentIndex(index);
}

std::string MainWindow::stored_interaction_mode() const {
  return setting_or(db_, "llm_interaction_mode", ASSISTANT_MODE);
}

QString MainWindow::current_mode_label() const {
  const std::string mode = stored_interaction_mode();
  return text(mode == ASSISTANT_MODE ? "settings.mode.assistant" : "settings.mode.chat");
}

void MainWindow::on_mode_changed() {
  guarded(this, [this] {
    QString mode = mode_switch_->currentData().toString();
    if (mode.isEmpty())
      mode = QString::fromLatin1(ASSISTANT_MODE);
    db_.setting.set("llm_interaction_mode", mode.toStdString());
    apply_model_lifecycle_state(model_lifecycle_->sync_engine_info(active_model_path_), true);
  });
}

// ---------------------------------------------------------------- settings reactions

void MainWindow::show_reload_progress(const QString& mode_label) {
  hide_reload_progress();
  reload_progress_ =
      new QProgressDialog(reloading_text(language_, mode_label), QString(), 0, 0, this);
  reload_progress_->setObjectName(QStringLiteral("reload_progress"));
  reload_progress_->setCancelButton(nullptr);
  reload_progress_->setMinimumDuration(0);
  reload_progress_->setWindowModality(Qt::ApplicationModal);
  reload_progress_->setAutoClose(false);
  reload_progress_->setAutoReset(false);
  reload_progress_->setWindowTitle(text("app.name"));
  reload_progress_->show();
  // Painted before the reload blocks the GUI thread.
  QCoreApplication::processEvents();
}

void MainWindow::hide_reload_progress() {
  if (!reload_progress_)
    return;
  reload_progress_->close();
  reload_progress_->deleteLater();
  reload_progress_ = nullptr;
}

void MainWindow::on_settings_saved(const QString& username) {
  QString mode_label;
  if (!guarded(this, [&] { mode_label = current_mode_label(); }))
    return;
  set_status(reloading_text(language_, mode_label));
  status_bar_->showMessage(catalog_text("status.welcome", language_, {},
                                        {{"username", core::Value(username.toStdString())}}));
  set_interaction_enabled(false);
  show_reload_progress(mode_label);

  // The reload blocks here, on the GUI thread; a command being parsed holds
  // the engine lock until it is done. A failure leaves the window showing
  // what the pipeline now runs.
  std::optional<ErrorDescriptor> failure;
  try {
    const std::string mode = stored_interaction_mode();
    apply_model_lifecycle_state(model_lifecycle_->reload_selected_model(active_model_path_, mode),
                                true);
  } catch (...) {
    failure = describe_current_exception(language_);
    lifecycle_log().error("Reloading the model after the settings were saved failed: {}",
                          failure->message.toStdString());
  }
  if (failure)
    sync_engine_info();

  hide_reload_progress();
  // A command still running keeps the prompt bar locked: its end unlocks it.
  set_interaction_enabled(!command_running());
  if (failure) {
    const QString shown = failure->message.trimmed();
    notify_user_message(text("app.name"), shown.isEmpty() ? text("chat.error.generic") : shown,
                        failure->level);
  }
  set_status(text("status.ready"));
}

void MainWindow::apply_language(const QString& language) {
  const QString before = language_;
  language_ = normalized_language(language);
  install_qt_translations(language_);
  setWindowTitle(text("app.title"));
  // The name the toolkit writes after every window's title (each dialog's)
  // reads in the window's language too.
  QGuiApplication::setApplicationDisplayName(text("app.title"));
  rebuild_menus();
  retext_sidebar();
  retext_prompt_panel();
  if (status_label_ != nullptr)
    set_status(catalog_text_in(status_label_->text(), before, language_));
  if (pages_language_ != language_) {
    pages_language_ = language_;
    guarded(this, [this] { pages_->rebuild_built(); });
    refresh_all();
  }
}

void MainWindow::on_language_changed(const QString& language) {
  // Everything follows at once, the pages included, so the save is
  // confirmed as any other: nothing is left for a restart.
  apply_language(language);
  notify_user_info(QStringLiteral("KELVO"), text("settings.saved.body"));
}

void MainWindow::on_theme_changed(const QString& theme_id) {
  apply_window_theme(theme_id);
  refresh_sidebar_style();
}

// ---------------------------------------------------------------- Help and Tools

QString MainWindow::application_version() const {
  const QString version =
      QCoreApplication::instance() != nullptr ? QCoreApplication::applicationVersion() : QString();
  return version.isEmpty() ? QString::fromLatin1(APP_VERSION) : version;
}

void MainWindow::on_about() {
  AboutDialog dialog(language_, application_version(), seams_.icons_folder, this);
  seams_.run_dialog(dialog);
}

void MainWindow::on_open_documentation() {
  // Nothing is reported either way: the browser shows what it can.
  guarded(this, [this] {
    if (seams_.open_url)
      seams_.open_url(QUrl(QString::fromLatin1(DOCUMENTATION_URL)));
  });
}

CalculatorRequest MainWindow::calculator_request() {
  return {this, language_, QString::fromStdString(setting_or(db_, "default_currency", "USD")),
          &seams_, core::get_number_format_config([this](std::string_view key) {
            return db_.setting.get(std::string(key));
          })};
}

void MainWindow::menu_open_compound_interest() {
  guarded(this, [this] { seams_.calculators->run_compound_interest(calculator_request()); });
}

void MainWindow::menu_open_loan_amortization() {
  guarded(this, [this] { seams_.calculators->run_loan_amortization(calculator_request()); });
}

void MainWindow::menu_open_goal_simulator() {
  std::optional<GoalSimulatorOutcome> outcome;
  guarded(this, [&] { outcome = seams_.calculators->run_goal_simulator(calculator_request()); });
  if (!outcome || !outcome->accepted || !outcome->should_open_goal_form)
    return;
  const QVariantMap prefill = outcome->goal_prefill;
  open_then(pages_->goals(), [&prefill](auto& v) { v.open_add_dialog(prefill); });
}

// ---------------------------------------------------------------- close

void MainWindow::closeEvent(QCloseEvent* event) {
  // A command still running keeps using the pipeline and the database: it
  // ends first, then the pipeline stops its background work.
  wait_for_commands();
  // The sync server's request threads write to the database, which closes
  // after the window: they end here, within the server's bounded stop.
  shut_down_mobile_sync();
  try {
    pipeline_.shutdown();
  } catch (const std::exception& error) {
    lifecycle_log().error("Pipeline shutdown failed: {}", error.what());
  } catch (...) {
    lifecycle_log().error("Pipeline shutdown failed");
  }
  QMainWindow::closeEvent(event);
}

}  // namespace kelvo::ui

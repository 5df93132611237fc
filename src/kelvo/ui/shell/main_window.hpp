#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/financial/calculator_entries.hpp"
#include "kelvo/ui/prompt/chat.hpp"
#include "kelvo/ui/prompt/command_coordinator.hpp"
#include "kelvo/ui/shell/navigation.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "kelvo/ui/shell/shell_seams.hpp"

class QAction;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTextBrowser;
class QTimer;

namespace kelvo::db {
class Database;
}

namespace kelvo::sync {
class MobileSyncServer;
struct MobileSyncServerStatus;
}  // namespace kelvo::sync

namespace kelvo::ai {
class ModelDownloadService;
class ModelLifecycle;
struct ModelLifecycleState;
}  // namespace kelvo::ai

namespace kelvo::ui {

class MainWindowFileActions;
class MobileSyncSessionDialog;
class ModelDownloadCoordinator;
class ModelDownloadFlow;
struct ModelDownloadSession;

// The program's one top-level window. It borrows the database and the
// pipeline from start-up and owns everything else of the desktop shell.
// Its method groups live in main_window.cpp (construction, navigation and
// menu handlers), main_window_layout.cpp (widget tree),
// main_window_shell.cpp (size, panel toggles, themes),
// main_window_notify.cpp (messages to the user), main_window_prompt.cpp
// (prompt bar, chat pane and command execution), main_window_lifecycle.cpp
// (first-run set-up, model state, settings reactions, Help and Tools, close),
// main_window_menus.cpp (the menu bar), main_window_files.cpp (the File
// menu's flows and the model download) and main_window_sync.cpp (the mobile
// sync server and its session dialog).
class MainWindow : public QMainWindow, public UserNotifier, private NotificationHost {
  Q_OBJECT
 public:
  MainWindow(db::Database& db, IPipeline& pipeline, std::optional<QString> startup_alert,
             ShellSeams seams = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Set when the first-run set-up ended without being completed.
  bool startup_cancelled() const { return startup_cancelled_; }
  // Set when the database's check, run beside the construction, refused the
  // file: the message of the refusal. The window is hidden and the event
  // loop asked to end with status 2.
  const std::optional<std::string>& startup_refusal() const { return startup_refusal_; }
  const QString& language() const { return language_; }
  const QString& theme_id() const { return theme_; }
  const std::optional<std::string>& active_model_path() const { return active_model_path_; }
  db::Database& database() { return db_; }
  ShellSeams& seams() { return seams_; }

  // Navigation and refresh.
  void navigate(int page_id);
  void refresh_all();
  // The page of the id, built now when it has not been shown yet; none for
  // an id out of range.
  Page* page(int page_id) const;
  PageStack& pages() { return *pages_; }

  // Menu handlers that open a page, then call its entry point.
  void menu_open_accounts();
  void menu_add_account();
  void menu_open_reconciliation();
  void menu_open_transactions();
  void menu_add_transaction();
  void menu_transfer();
  void menu_credit_payment();
  void menu_open_budget();
  void menu_add_budget();
  void menu_open_categories();
  void menu_add_income_category();
  void menu_add_expense_category();
  void menu_open_tags();
  void menu_add_tag();
  void menu_open_recurring();
  void menu_add_recurring();
  void menu_apply_recurring();
  void open_report_type(int report_kind);
  void menu_open_kelvo_analysis();
  void menu_open_goals();
  void menu_add_goal();
  void menu_contribute_goal();
  void menu_open_settings();

  // File menu (main_window_files.cpp): the flows of the file actions.
  void on_import_csv();
  void on_export_csv();
  void on_backup();
  void on_restore();
  MainWindowFileActions& file_actions() { return *file_actions_; }
  // Blocks until no background work uses the database (commands, an
  // import), so that a restore can close its connections.
  void wait_for_background_work();
  // After a restore: everything read from the replaced file is read again.
  void after_database_restored();

  // Model download (main_window_files.cpp): starts the default model's
  // download; the window keeps the latest session.
  std::shared_ptr<ModelDownloadSession> start_default_model_download();
  ModelDownloadCoordinator& download_coordinator() { return *download_coordinator_; }

  // Shell group.
  void resize_to_screen();
  void toggle_sidebar();
  void toggle_prompt_panel();
  void apply_window_theme(const QString& theme_id);
  void refresh_sidebar_style();
  void set_status(const QString& text);
  QAction* sidebar_action() const { return act_sidebar_; }
  QAction* prompt_action() const { return act_prompt_; }

  static QString sidebar_nav_stylesheet();

  // Messages to the user (see notifications.hpp).
  void notify_user_message(const QString& title, const QString& message,
                           MessageLevel level = MessageLevel::Info) override;
  void notify_user_message(QWidget* widget, const QString& title, const QString& message,
                           MessageLevel level = MessageLevel::Info) override;
  QString notification_language() const override { return language_; }
  void notify_user_info(const QString& title, const QString& message);
  void notify_user_warning(const QString& title, const QString& message);
  void notify_user_error(const QString& title, const QString& message);
  void notify_exception(const QString& title, const std::exception& error,
                        const QString& prefix = QString());
  NotificationService& notification_handler();

  // Chat pane.
  // Adds an assistant message to the chat pane; the title is not shown.
  void append_chat_assistant(const QString& text, const QString& title = QString());
  void clear_pending_chat_batch() { chat_state_.reset_pending_batch(); }
  void show_chat_message();
  const ChatState& chat_state() const { return chat_state_; }
  // Puts a quick-action template into the prompt field; sends nothing.
  void prefill(const QString& template_text);

  // Prompt commands.
  void send();
  QString selected_interaction_mode() const;
  void set_interaction_enabled(bool enabled);
  // Shown only while a chat engine is ready.
  void set_mode_switch_visible(bool visible);
  bool command_running() const;
  // Blocks until every running command has ended.
  void wait_for_commands();

  // Lifecycle group (main_window_lifecycle.cpp).
  ai::ModelLifecycle& model_lifecycle() { return *model_lifecycle_; }
  // Brings a model and interaction-mode state into the window; the mode
  // warning reaches the status bar only when asked for.
  void apply_model_lifecycle_state(const ai::ModelLifecycleState& state,
                                   bool show_mode_warning = false);
  // The state callback of the model download: applied with the warning.
  void apply_download_model_lifecycle_state(const ai::ModelLifecycleState& state);
  // The lifecycle's view of the active model, without the mode warning.
  void sync_engine_info();
  // Selects the mode on the switch without firing its change signal.
  void set_mode_switch_value(const QString& mode);
  // The stored interaction mode; the assistant when none is stored.
  std::string stored_interaction_mode() const;
  // The display name of the stored interaction mode.
  QString current_mode_label() const;
  // Reactions to the settings page, in the order it emits them.
  void on_settings_saved(const QString& username);
  void on_language_changed(const QString& language);
  void on_theme_changed(const QString& theme_id);
  void on_mode_changed();
  void show_daily_contextual_message_if_needed();
  // Help and Tools menu entries.
  void on_about();
  void on_open_documentation();
  void menu_open_compound_interest();
  void menu_open_loan_amortization();
  void menu_open_goal_simulator();
  QString application_version() const;
  // Builds the whole menu bar again in the window's current language
  // (main_window_menus.cpp); every menu and both View toggles are replaced.
  void rebuild_menus();
  // Makes `language` the window's: Qt's own texts, the title, the menus, the
  // sidebar, the prompt bar, the chat pane's buttons and the status label;
  // the pages built in another language are built again in it (those not
  // built yet read it when they are). The one way a language chosen during
  // a session (the first-run wizard, the settings page) reaches the window.
  void apply_language(const QString& language);
  // The sidebar's and the logo panel's texts in the window's language
  // (main_window_layout.cpp).
  void retext_sidebar();
  // The prompt bar's, the quick actions' and the chat pane's texts in the
  // window's language (main_window_prompt.cpp).
  void retext_prompt_panel();

  // Mobile sync (main_window_sync.cpp). The window's one server, made with
  // the window and never started by it on its own.
  sync::MobileSyncServer& mobile_sync_server() { return *mobile_sync_server_; }
  // Starts the server (or renews its pairing window) and shows the session
  // dialog; a failure to start is reported.
  void on_mobile_sync();
  // The session dialog's two buttons.
  void restart_mobile_sync_session();
  void stop_mobile_sync_session();
  // Around a restore: stops a running server (its paired sessions end with
  // it) and waits for the requests it was still serving; true when it was
  // running. `resume_mobile_sync` starts it again after, when it was.
  bool pause_mobile_sync();
  void resume_mobile_sync(bool was_running);
  // The 500 ms tick: the status to the session dialog, the server's events
  // to the notifications.
  void flush_mobile_sync_events();
  // The session dialog once a start has made it; none before.
  MobileSyncSessionDialog* mobile_sync_dialog() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class InputHold;

  // Start (main_window_startup.cpp). While the database's check runs beside
  // the construction, the pages' first data and all input wait for it;
  // false when nothing waits.
  bool hold_data_until_checked();
  // Finishes the database's connect once its check has ended (waiting for
  // it); false, with the refusal kept, when the file was refused.
  bool settle_database_check();
  void release_held_data();
  // Tells the person what the connect repaired in the file.
  void show_start_notices();
  bool data_held() const;
  // Builds the pages not shown yet, one per turn of the event loop.
  void start_building_pages_ahead();

  MainWindowNotificationProxy& notification_proxy();
  // NotificationHost.
  QStatusBar* notification_status_bar() override { return status_bar_; }
  bool set_notification_status(const QString& text) override;
  bool append_notification_to_chat(const QString& text) override;
  QWidget* notification_footer() override { return footer_; }
  QAction* notification_prompt_action() override { return act_prompt_; }
  QWidget* notification_chat_content() override { return chat_content_; }
  QWidget* notification_widget() override { return this; }
  MessageBoxes& notification_boxes() override { return *seams_.message_boxes; }

  // Command flow.
  void before_command();
  void start_command(const QString& command, const QString& mode);
  void on_result(const ai::ActionResult& result);
  void after_command_success(const ApplicationDirective& directive);
  void on_error(const QString& message);
  void after_command_error(const QString& message);
  void finish_command();
  QWidget* make_mode_switch(QWidget* parent);
  QWidget* make_reply_frame(QWidget* parent);
  QWidget* make_quick_actions(QWidget* parent);
  QWidget* make_input_row(QWidget* parent);

  QString text(const char* key) const;
  void build_menu();
  // File actions, model lifecycle and download flow, and their signals.
  void build_file_and_model_actions();
  void build_ui();
  QWidget* build_central_widget();
  QWidget* build_content_row();
  void build_status_bar();
  // The welcome line with the stored user name, with no time limit.
  void show_welcome_status();
  QWidget* make_sidebar();
  QWidget* make_stack();
  QWidget* make_footer();
  QWidget* make_logo_panel();
  QWidget* make_prompt_panel();
  void run_first_setup_if_needed();
  // The window's connections to a page, made as the page is built.
  void connect_page(int page_id, Page& page);
  void connect_lifecycle_reactions();
  void start_daily_message_timer();
  void show_reload_progress(const QString& mode_label);
  void hide_reload_progress();
  CalculatorRequest calculator_request();
  void build_mobile_sync();
  void start_mobile_sync_timer();
  MobileSyncSessionDialog& mobile_sync_session_dialog();
  // Ends the server's threads before anything they use goes away.
  void shut_down_mobile_sync();
  // Starts the server (or renews its pairing window); a failure is reported
  // and gives false.
  bool start_mobile_sync_server(std::optional<sync::MobileSyncServerStatus>& status);
  // Shows the page (which refreshes it), then calls its entry point; a
  // failure of the entry point is reported.
  template <class View, class Entry>
  void open_then(View* view, Entry&& entry) {
    navigate(pages_->index_of(view));
    guarded(this, [&] { entry(*view); });
  }

  db::Database& db_;
  IPipeline& pipeline_;
  ShellSeams seams_;
  QString language_;
  // The language the built pages were built in.
  QString pages_language_;
  QString theme_;
  std::optional<QString> startup_alert_;
  std::optional<std::string> active_model_path_;
  // The engine of the latest model state, for the settings page.
  std::optional<AssistantEngine> engine_;
  bool startup_cancelled_ = false;
  std::optional<std::string> startup_refusal_;
  InputHold* input_hold_ = nullptr;
  bool painted_ = false;
  bool building_ahead_ = false;

  QPointer<QAction> act_sidebar_;
  QPointer<QAction> act_prompt_;
  QFrame* sidebar_panel_ = nullptr;
  QListWidget* nav_list_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* footer_ = nullptr;
  QFrame* logo_panel_ = nullptr;
  QLabel* avatar_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  QTextBrowser* response_browser_ = nullptr;
  QFrame* chat_content_ = nullptr;
  QLabel* chat_counter_lbl_ = nullptr;
  QPushButton* chat_clear_btn_ = nullptr;
  QPushButton* chat_prev_btn_ = nullptr;
  QPushButton* chat_next_btn_ = nullptr;
  QFrame* quick_btns_frame_ = nullptr;
  // The amount of the sentence last answered without an action ("4.20
  // coffee": income or expense?), for the quick actions; none when it had
  // none. Kept as the number: a quick action hands it to the prompt in the
  // separators set when it is pressed.
  std::optional<double> kept_amount_;
  QComboBox* mode_switch_ = nullptr;
  HistoryLineEdit* input_ = nullptr;
  QPushButton* send_btn_ = nullptr;
  // Destroyed after everything below: the download and the commands have
  // ended before the pages wait for their own work and go.
  std::unique_ptr<PageStack> pages_;
  std::unique_ptr<NavigationCoordinator> navigation_;
  ChatState chat_state_;
  std::unique_ptr<MainWindowChatPresenter> chat_presenter_;
  std::unique_ptr<NotificationService> notification_service_;
  std::unique_ptr<MainWindowNotificationProxy> notification_proxy_;
  std::unique_ptr<ai::ModelLifecycle> model_lifecycle_;
  std::unique_ptr<ai::ModelDownloadService> download_service_;
  std::unique_ptr<ModelDownloadFlow> download_flow_;
  std::shared_ptr<ModelDownloadSession> download_session_;
  // Destroyed before the flow and the services: it cancels and waits for a
  // running download.
  std::unique_ptr<ModelDownloadCoordinator> download_coordinator_;
  // Waits for a running import when it goes.
  MainWindowFileActions* file_actions_ = nullptr;
  QPointer<QProgressDialog> reload_progress_;
  QTimer* daily_message_timer_ = nullptr;
  QTimer* mobile_sync_event_timer_ = nullptr;
  QPointer<MobileSyncSessionDialog> mobile_sync_dialog_;
  // Its request threads write through the database; it is stopped when the
  // window closes and destroyed first in the destructor.
  std::unique_ptr<sync::MobileSyncServer> mobile_sync_server_;
  // Declared last of the shell objects so it is destroyed first: it waits
  // for running commands before anything they report to goes away.
  std::unique_ptr<CommandCoordinator> command_coordinator_;
  QPointer<AsyncTask> command_task_;
};

}  // namespace kelvo::ui

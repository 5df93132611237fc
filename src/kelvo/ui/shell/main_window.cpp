#include "kelvo/ui/shell/main_window.hpp"

#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/sync/mobile_sync_server.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/shell/model_download_flow.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

std::string setting_or_empty(db::Database& db, const char* key) {
  return db.setting.get(key).value_or(std::string());
}

}  // namespace

MainWindow::MainWindow(db::Database& db, IPipeline& pipeline, std::optional<QString> startup_alert,
                       ShellSeams seams, QWidget* parent)
    : QMainWindow(parent), db_(db), pipeline_(pipeline), seams_(std::move(seams)) {
  command_coordinator_ = std::make_unique<CommandCoordinator>(pipeline_);
  model_lifecycle_ = std::make_unique<ai::ModelLifecycle>(db_, pipeline_);
  build_mobile_sync();
  if (!seams_.today)
    seams_.today = clock_today;
  if (seams_.icons_folder.isEmpty())
    seams_.icons_folder = default_icons_folder();

  // Language and theme are read once; a language chosen later reaches the
  // window through `apply_language`.
  language_ = qs(ui_lang(db_));
  pages_language_ = language_;
  theme_ = theme::normalize_theme(QString::fromStdString(setting_or_empty(db_, "theme")));
  startup_alert_ = std::move(startup_alert);
  active_model_path_ = pipeline_.model_path();

  setWindowTitle(text("app.title"));
  resize_to_screen();
  apply_window_theme(theme_);
  build_menu();
  build_ui();
  notification_handler();
  start_mobile_sync_timer();
  notification_proxy();
  connect_lifecycle_reactions();
  build_file_and_model_actions();
  // The pages' first data waits for the database's check when it runs
  // beside the construction.
  if (!hold_data_until_checked())
    refresh_all();
  sync_engine_info();
  run_first_setup_if_needed();
  if (startup_cancelled_ || startup_refusal_)
    return;
  if (!data_held())
    show_start_notices();
  // Shown after the set-up's welcome, in the same chat batch.
  if (startup_alert_)
    notify_user_warning(text("app.name"), *startup_alert_);
  // What the start left beside the file for the person to remove.
  if (!db_.files_left_beside().empty()) {
    notify_user_warning(text("app.name"), QString::fromStdString(i18n::tr_words(
                                              db_.files_left_beside(), language_.toStdString())));
  }
  // The day's message is recorded in the file: not before its check passed.
  if (!data_held() && daily_message_timer_ == nullptr)
    start_daily_message_timer();
  // Once the window is up and idle, a worker readies a connection for the
  // first command, so that it costs what later ones do.
  QTimer::singleShot(0, this, [this] { command_coordinator_->warm_up(); });
}

MainWindow::~MainWindow() {
  // Commands still running report to this window and use the pipeline and
  // the database: let them end first.
  wait_for_commands();
  // The sync server's threads end before the database they write to may
  // close; a connection still inside its handler finishes first.
  shut_down_mobile_sync();
  mobile_sync_server_.reset();
}

QString MainWindow::text(const char* key) const {
  return catalog_text(key, language_);
}

Page* MainWindow::page(int page_id) const {
  return pages_ ? pages_->page(page_id) : nullptr;
}

void MainWindow::navigate(int page_id) {
  if (page_id < 0 || page_id >= PAGE_COUNT || !navigation_)
    return;
  // Building and showing a page read storage; a failure is reported, never
  // thrown out of the slot.
  guarded(this, [&] {
    pages_->page(page_id);
    navigation_->go(page_id);
  });
}

void MainWindow::refresh_all() {
  if (stack_ == nullptr)
    return;
  guarded(this, [&] {
    page(VIEW_DASHBOARD)->refresh();
    if (stack_->currentIndex() != VIEW_DASHBOARD) {
      if (auto* shown = qobject_cast<Page*>(stack_->currentWidget()))
        shown->refresh();
    }
  });
}

void MainWindow::menu_open_accounts() {
  navigate(VIEW_ACCOUNTS);
}
void MainWindow::menu_add_account() {
  open_then(pages_->accounts(), [](auto& v) { v.open_add_dialog(); });
}
void MainWindow::menu_open_reconciliation() {
  open_then(pages_->accounts(), [](auto& v) { v.open_reconciliation_dialog(); });
}
void MainWindow::menu_open_transactions() {
  navigate(VIEW_TRANSACTIONS);
}
void MainWindow::menu_add_transaction() {
  open_then(pages_->transactions(), [](auto& v) { v.open_add_dialog(); });
}
void MainWindow::menu_transfer() {
  open_then(pages_->transactions(), [](auto& v) { v.open_transfer_dialog(); });
}
void MainWindow::menu_credit_payment() {
  open_then(pages_->transactions(), [](auto& v) { v.open_credit_payment_dialog(); });
}
void MainWindow::menu_open_budget() {
  navigate(VIEW_BUDGET);
}
void MainWindow::menu_add_budget() {
  open_then(pages_->budget(), [](auto& v) { v.open_create_dialog(); });
}
void MainWindow::menu_open_categories() {
  navigate(VIEW_CATEGORIES);
}
void MainWindow::menu_add_income_category() {
  open_then(pages_->categories(), [](auto& v) { v.open_add_income_dialog(); });
}
void MainWindow::menu_add_expense_category() {
  open_then(pages_->categories(), [](auto& v) { v.open_add_expense_dialog(); });
}
void MainWindow::menu_open_tags() {
  navigate(VIEW_TAGS);
}
void MainWindow::menu_add_tag() {
  open_then(pages_->tags(), [](auto& v) { v.open_add_dialog(); });
}
void MainWindow::menu_open_recurring() {
  navigate(VIEW_RECURRING);
}
void MainWindow::menu_add_recurring() {
  open_then(pages_->recurring(), [](auto& v) { v.open_add_dialog(); });
}
void MainWindow::menu_apply_recurring() {
  open_then(pages_->recurring(), [](auto& v) { v.apply_this_month(); });
}
void MainWindow::menu_open_kelvo_analysis() {
  navigate(VIEW_KELVO_ANALYSIS);
}
void MainWindow::menu_open_goals() {
  navigate(VIEW_GOALS);
}
void MainWindow::menu_contribute_goal() {
  open_then(pages_->goals(), [](auto& v) { v.open_contribute_dialog(); });
}
void MainWindow::menu_open_settings() {
  navigate(VIEW_SETTINGS);
}
void MainWindow::menu_add_goal() {
  open_then(pages_->goals(), [](auto& v) { v.open_add_dialog(); });
}
void MainWindow::open_report_type(int report_kind) {
  open_then(pages_->reports(), [report_kind](auto& v) { v.set_report_type(report_kind); });
}

}  // namespace kelvo::ui

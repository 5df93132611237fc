// The window's File menu flows and the default model's download: the file
// actions, the download coordinator and flow, and what they use of the
// window.
#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/prompt/command_coordinator.hpp"
#include "kelvo/ui/shell/file_actions.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/model_download_flow.hpp"

namespace kelvo::ui {

void MainWindow::build_file_and_model_actions() {
  file_actions_ = new MainWindowFileActions(*this);

  download_service_ = std::make_unique<ai::ModelDownloadService>(db_, model_lifecycle());
  download_coordinator_ = std::make_unique<ModelDownloadCoordinator>(
      seams_.model_download_source
          ? seams_.model_download_source
          : ModelDownloadCoordinator::SourceProvider(default_model_download_source));
  ModelDownloadWindowOps ops;
  ops.apply_state = [this](const ai::ModelLifecycleState& state) {
    guarded(this, [&] { apply_download_model_lifecycle_state(state); });
  };
  ops.refresh_settings = [this] {
    // A page not built yet reads the settings when it is first shown.
    if (Page* settings = pages_->built(VIEW_SETTINGS))
      guarded(this, [settings] { settings->refresh(); });
  };
  ops.active_model_path = [this] { return active_model_path_; };
  ops.interaction_mode = [this] {
    std::string mode = ASSISTANT_MODE;
    guarded(this, [&] { mode = stored_interaction_mode(); });
    return mode;
  };
  ops.set_status = [this](const QString& status_text) { set_status(status_text); };
  download_flow_ = std::make_unique<ModelDownloadFlow>(
      *this, [this] { return language_; }, *download_coordinator_, *download_service_,
      notification_handler(), std::move(ops));
}

void MainWindow::on_import_csv() {
  file_actions_->on_import_csv();
}
void MainWindow::on_export_csv() {
  file_actions_->on_export_csv();
}
void MainWindow::on_backup() {
  file_actions_->on_backup();
}
void MainWindow::on_restore() {
  file_actions_->on_restore();
}

void MainWindow::wait_for_background_work() {
  file_actions_->wait_for_import();
  wait_for_commands();
}

void MainWindow::after_database_restored() {
  // Each thread opens a fresh connection to the restored file on its next
  // call; the pages on screen read it again now, the others when shown.
  refresh_all();
}

std::shared_ptr<ModelDownloadSession> MainWindow::start_default_model_download() {
  std::shared_ptr<ModelDownloadSession> session = download_flow_->start_default_download();
  if (session)
    download_session_ = session;
  return session;
}

}  // namespace kelvo::ui

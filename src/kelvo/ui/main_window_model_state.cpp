// The window's side of the model state: the lifecycle over the pipeline,
// and showing its state (model path, engine text, mode switch, status).
#include <QComboBox>
#include <QSignalBlocker>
#include <QStatusBar>

#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/ui/main_window.hpp"

namespace kelvo::ui {
namespace {

constexpr int kModelStatusMs = 3500;
constexpr int kModeWarningMs = 4500;

}  // namespace

// Built on the first call over the window's database and pipeline, then the same object is
// returned each time.
ai::ModelLifecycle& MainWindow::model_lifecycle() {
  if (!model_lifecycle_)
    model_lifecycle_ = std::make_unique<ai::ModelLifecycle>(db_, pipeline_);
  return *model_lifecycle_;
}

void MainWindow::apply_model_lifecycle_state(const ai::ModelLifecycleState& state,
                                             bool show_mode_warning) {
  active_model_path_ = state.active_model_path;
  if (auto* settings = view<SettingsView>(VIEW_SETTINGS))
    settings->set_engine_info(QString::fromStdString(state.engine_info));
  if (mode_switch_ != nullptr) {
    mode_switch_->setVisible(state.mode_visible);
    if (state.forced_mode) {
      // Silences the switch until this block ends, so a forced mode doesn't reach its handlers as
      // if the user had picked it.
      const QSignalBlocker blocker(mode_switch_);
      const int index = mode_switch_->findData(QString::fromStdString(*state.forced_mode));
      // findData gives -1 for a mode the switch doesn't list; passing that on would clear the
      // selection, so the current one stays.
      if (index >= 0)
        mode_switch_->setCurrentIndex(index);
    }
  }
  if (status_bar_ != nullptr && state.status_message)
    status_bar_->showMessage(QString::fromStdString(*state.status_message), kModelStatusMs);
  // Comes after the status message because showMessage replaces the text on show: with both
  // present, the warning is what remains, for 4500 ms.
  if (status_bar_ != nullptr && show_mode_warning && state.mode_warning)
    status_bar_->showMessage(QString::fromStdString(*state.mode_warning), kModeWarningMs);
}

void MainWindow::apply_download_model_lifecycle_state(const ai::ModelLifecycleState& state) {
  apply_model_lifecycle_state(state, true);
}

}  // namespace kelvo::ui

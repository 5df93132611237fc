// Window-wide operations: size for the screen, the View menu's panel
// toggles, themes and the status label.
#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {

void MainWindow::resize_to_screen() {
  // Without a primary screen compute_window_size() gets no size. The available geometry leaves out
  // areas such as a taskbar.
  const QScreen* screen = QGuiApplication::primaryScreen();
  resize(compute_window_size(
      screen != nullptr ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt));
}

// Follows the action's checked state and does not flip it, so it must run after the action has
// changed. The logo goes with the sidebar.
void MainWindow::toggle_sidebar() {
  if (!act_sidebar_)
    return;
  const bool shown = act_sidebar_->isChecked();
  if (sidebar_panel_ != nullptr)
    sidebar_panel_->setVisible(shown);
  if (logo_panel_ != nullptr)
    logo_panel_->setVisible(shown);
}

void MainWindow::toggle_prompt_panel() {
  if (!act_prompt_)
    return;
  if (footer_ != nullptr)
    footer_->setVisible(act_prompt_->isChecked());
}

// Keeps the normalized id, so theme_ names the theme actually applied.
void MainWindow::apply_window_theme(const QString& theme_id) {
  theme_ = theme::normalize_theme(theme_id);
  theme::apply_theme(theme_);
}

void MainWindow::refresh_sidebar_style() {
  for (QWidget* widget :
       {static_cast<QWidget*>(nav_list_), static_cast<QWidget*>(sidebar_panel_)}) {
    if (widget == nullptr)
      continue;
    // Taking the sheet off and putting the same text back makes Qt style the widget anew.
    const QString sheet = widget->styleSheet();
    widget->setStyleSheet(QString());
    widget->setStyleSheet(sheet);
  }
}

// Dropped without a label; set_notification_status() checks first to report that.
void MainWindow::set_status(const QString& status_text) {
  if (status_label_ == nullptr)
    return;
  status_label_->setText(status_text);
}

}  // namespace kelvo::ui

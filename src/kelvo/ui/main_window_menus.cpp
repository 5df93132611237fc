// The menu bar's rebuild after a settings save.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "kelvo/ui/main_window.hpp"

namespace kelvo::ui {

void MainWindow::rebuild_menus() {
  // The old menus go with their actions, so repeated saves leave nothing
  // behind; the build starts from an empty bar.
  for (QAction* action : menuBar()->actions()) {
    if (QMenu* menu = action->menu())
      menu->deleteLater();
  }
  build_menu();
}

}  // namespace kelvo::ui

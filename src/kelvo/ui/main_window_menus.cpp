// The menu bar's rebuild after a settings save.
#include "kelvo/ui/main_window.hpp"

namespace kelvo::ui {

void MainWindow::rebuild_menus() {
  // Starts from an empty bar, so nothing is duplicated.
  build_menu();
}

}  // namespace kelvo::ui

/*
 * Switches the stack, then the sidebar row, using one index for both.
 */
#include "kelvo/ui/shell/navigation.hpp"

#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "kelvo/ui/views/page.hpp"

namespace kelvo::ui {

QWidget* NavigationCoordinator::go(int page_id) {
  stack_.setCurrentIndex(page_id);
  if (list_.currentRow() != page_id) {
    const QSignalBlocker blocker(&list_);
    list_.setCurrentRow(page_id);
  }
  QWidget* page = stack_.currentWidget();
  if (auto* shown = qobject_cast<Page*>(page))
    shown->refresh();
  return page;
}

}  // namespace kelvo::ui

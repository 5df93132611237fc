#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "kelvo/ui/common/view_context.hpp"

class QWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {
class AsyncWork;
class MainWindow;
struct ViewSeams;
}  // namespace kelvo::ui

// The pictures of pages and dialogs that scripts/screenshots can draw. Each
// page or dialog registers its parts in a file of its own beside this one;
// the review tool looks a part up by name.
namespace kelvo::test::screenshots {

// What a part is drawn on: a fresh database holding the demo data, the
// theme and language already set, seams that never block.
struct PartContext {
  db::Database& db;
  // "en" or "es".
  QString language;
  // A theme id such as "dark_teal.xml", already applied.
  QString theme_id;
  const ui::ViewSeams& seams;
  ui::AsyncWork& async;
  ui::ViewContext view_context() const { return {db, seams, async}; }
  // The main window on this database showing the page (a ui::PageId).
  std::function<std::unique_ptr<ui::MainWindow>(int page_id)> main_window;
};

struct Part {
  // The picture's name: the file of the page or dialog, plus the mode for
  // a dialog that has several ("transaction_dialog_edit").
  QString name;
  // The widget to draw; it is shown as a window of its own.
  std::function<std::unique_ptr<QWidget>(PartContext&)> build;
  // Drives the shown widget before its picture is taken (optional).
  std::function<void(QWidget&)> after_show = {};
};

// Registers a part; called once per part at namespace scope. Always true,
// so that the call can initialise a constant.
bool add_part(Part part);
// Every registered part, in name order.
std::vector<const Part*> registered_parts();
// The part of the name; none when no part has it.
const Part* find_part(const QString& name);

}  // namespace kelvo::test::screenshots

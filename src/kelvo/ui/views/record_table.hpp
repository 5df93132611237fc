#pragma once

#include <QString>
#include <Qt>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QTableWidget;
class QTableWidgetItem;

// What the record pages (accounts, tags, recurring) share about their
// tables: the same read-only set-up, plain cells and a context menu that
// tests can answer without a modal loop.
namespace kelvo::ui {

// Opens the menu at a screen position and gives the chosen entry; none when
// the user dismisses it.
using ContextMenuRunner = std::function<QAction*(QMenu& menu, const QPoint& global_pos)>;

// The Qt form: a modal popup at the position.
QAction* exec_context_menu(QMenu& menu, const QPoint& global_pos);

// Hidden vertical header, no editing, whole-row selection, alternating rows,
// a custom context menu and the shared table style.
void setup_record_table(QTableWidget* table, int columns);

// A cell showing `text` as plain text, with the alignment when one is given.
QTableWidgetItem* make_text_cell(const QString& text, Qt::Alignment alignment = {});

// Holds the table's column sizing while its cells are written, so that the
// columns that fit their contents measure them once when it goes rather than
// after every cell.
class FillGuard {
 public:
  explicit FillGuard(QTableWidget* table);
  ~FillGuard();
  FillGuard(const FillGuard&) = delete;
  FillGuard& operator=(const FillGuard&) = delete;

 private:
  QTableWidget* table_;
  std::vector<int> modes_;
};

}  // namespace kelvo::ui

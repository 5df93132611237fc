#pragma once

#include <QTableWidget>

class QTableView;

namespace kelvo::ui {

// A table whose first column stays in view while the others scroll
// sideways: a second view of the same items, showing only that column, lies
// over it and follows its width, its rows and its vertical scrolling. The
// cells under it are never scrolled into its shadow.
class FrozenColumnTable : public QTableWidget {
  Q_OBJECT
 public:
  FrozenColumnTable(int rows, int columns, QWidget* parent = nullptr);
  ~FrozenColumnTable() override;

  // The view that shows the first column; its delegate should paint as the
  // table's does.
  QTableView* frozen_view() const { return frozen_; }
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  // The width the cell's delegate asks for, with the grid line, as fitting
  // the column to its contents would measure it.
  int cell_width(const QModelIndex& index) const;

 Q_SIGNALS:
  // The cells' area changed size (the table's own size, a scroll bar shown
  // or hidden).
  void viewport_resized();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void updateGeometries() override;
  bool viewportEvent(QEvent* event) override;

 private:
  void hide_other_columns();
  void place_frozen_view();

  QTableView* frozen_ = nullptr;
};

}  // namespace kelvo::ui

/*
 * Lays a second view over the table's left edge that shares its model and selection but shows only
 * column 0. place_frozen_view() sets the overlay's position, size and look, and runs after each
 * resize, geometry update and change of that column's width. Signals from the headers and the two
 * vertical scroll bars keep rows and scrolling in step. moveCursor() and scrollTo() correct the
 * horizontal scrolling afterwards, so that the cell reached does not end up under the overlay.
 */
#include "kelvo/ui/views/budget/frozen_column_table.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace kelvo::ui {

FrozenColumnTable::FrozenColumnTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent), frozen_(new QTableView(this)) {
  // The model goes first: setting a model gives a view a fresh selection model, which would
  // replace the shared one.
  frozen_->setModel(model());
  frozen_->setSelectionModel(selectionModel());
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  frozen_->verticalHeader()->hide();
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bars below hand their values to each other unchanged, which works only while both
  // views count in the same unit, rows or pixels.
  frozen_->setVerticalScrollMode(verticalScrollMode());
  frozen_->setFrameShape(QFrame::NoFrame);
  viewport()->stackUnder(frozen_);
  hide_other_columns();

  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int size) {
            if (column == 0) {
              frozen_->setColumnWidth(0, size);
              place_frozen_view();
            }
          });
  connect(verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
  // The two connections do not loop, because a scroll bar emits valueChanged only when its value
  // really changes.
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(model(), &QAbstractItemModel::columnsInserted, this, [this] { hide_other_columns(); });
  connect(model(), &QAbstractItemModel::modelReset, this, [this] { hide_other_columns(); });
  frozen_->show();
}

FrozenColumnTable::~FrozenColumnTable() {
  // The items go after this part of the table: what they say on their way
  // out is no longer followed.
  model()->disconnect(this);
  // The headers are children of the table and outlive this body, so their lambdas, which use
  // frozen_, must be cut off here.
  horizontalHeader()->disconnect(this);
  verticalHeader()->disconnect(this);
  // The view itself is deleted later as a child; the null makes late calls to the helpers return.
  frozen_ = nullptr;
}

void FrozenColumnTable::hide_other_columns() {
  if (frozen_ == nullptr)
    return;
  for (int column = 0; column < model()->columnCount(); ++column)
    frozen_->setColumnHidden(column, column != 0);
  if (model()->columnCount() > 0)
    frozen_->setColumnWidth(0, columnWidth(0));
}

void FrozenColumnTable::place_frozen_view() {
  if (frozen_ == nullptr)
    return;
  frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
  // Setting a style sheet polishes the view and its parts again even when
  // it is the same sheet, and this runs at every change of the table's
  // geometry: follow the table's sheet only when it changed.
  const QString sheet = styleSheet() + QStringLiteral("QTableView{border:none;}");
  if (frozen_->styleSheet() != sheet)
    frozen_->setStyleSheet(sheet);
  if (frozen_->alternatingRowColors() != alternatingRowColors())
    frozen_->setAlternatingRowColors(alternatingRowColors());
  // The overlay covers the table's own header too. With a frame of 1, a visible row header 30
  // wide, a viewport 400 high and a column header of 24, it starts at x 31 and is 424 high.
  frozen_->setGeometry(
      verticalHeader()->isVisible() ? verticalHeader()->width() + frameWidth() : frameWidth(),
      frameWidth(), columnWidth(0), viewport()->height() + horizontalHeader()->height());
  frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
}

void FrozenColumnTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  place_frozen_view();
}

void FrozenColumnTable::updateGeometries() {
  QTableWidget::updateGeometries();
  place_frozen_view();
}

int FrozenColumnTable::cell_width(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return itemDelegateForIndex(index)->sizeHint(option, index).width() + (showGrid() ? 1 : 0);
}

bool FrozenColumnTable::viewportEvent(QEvent* event) {
  const bool handled = QTableWidget::viewportEvent(event);
  if (event->type() == QEvent::Resize && frozen_ != nullptr)
    Q_EMIT viewport_resized();
  return handled;
}

// The correction counts in scroll bar pixels: a cell at left 60 under a first column 100 wide,
// with the bar at 300, moves it to 260, and the cell then starts at 100.
QModelIndex FrozenColumnTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = QTableWidget::moveCursor(action, modifiers);
  // Moving left onto a cell under the first column scrolls it out.
  if (action == MoveLeft && current.column() > 0 &&
      visualRect(current).left() < frozen_->columnWidth(0))
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + visualRect(current).left() -
                                    frozen_->columnWidth(0));
  return current;
}

void FrozenColumnTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The base class scrolls first, since the test below needs the cell's final position.
  QTableWidget::scrollTo(index, hint);
  // A cell scrolled into view lies right of the first column, not under it.
  if (index.isValid() && index.column() > 0 && visualRect(index).left() < frozen_->columnWidth(0))
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + visualRect(index).left() -
                                    frozen_->columnWidth(0));
}

}  // namespace kelvo::ui

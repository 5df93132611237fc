/*
 * Places items in rows that wrap at the available width. One routine, arrange, does both the
 * measuring for heightForWidth and the placing for setGeometry, so the announced height and the
 * real rows follow the same rules. Empty items, such as hidden widgets, are skipped in sizes and
 * rows alike.
 */
#include "kelvo/ui/widgets/flow_layout.hpp"

#include <QWidget>
#include <algorithm>

namespace kelvo::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

// The layout owns its items, but not the widgets in them. takeAt gives null once the list is
// empty, which ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0))
    delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
}

int FlowLayout::count() const {
  return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
  return {};
}

bool FlowLayout::hasHeightForWidth() const {
  return true;
}

// Height 0 is fine here, as the rows depend only on the width.
int FlowLayout::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest control, as tall as one row.
  QSize size;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty())
      size = size.expandedTo(item->minimumSize());
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  // Everything on one row.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty())
      continue;
    // Spacing goes between controls only, so none is added before the first.
    if (width > 0)
      width += spacing();
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int row_height = 0;
  // The items of the row being laid, centred on its height once it is full.
  QList<QLayoutItem*> row;
  // No control wider than the row.
  const auto bounded = [&](const QLayoutItem* item) {
    QSize size = item->sizeHint();
    // With 200 of room, a hint of 300 and a minimum of 120 the item gets 200; with a minimum of
    // 250 it gets 250 and sticks out.
    size.setWidth(std::min(size.width(), std::max(area.width(), item->minimumSize().width())));
    return size;
  };
  // Runs only when a row is complete, because centring needs its final height: a control 20 high
  // in a row of 30 starts 5 lower.
  const auto finish_row = [&] {
    if (!apply)
      return;
    int left = area.x();
    for (QLayoutItem* item : row) {
      const QSize size = bounded(item);
      item->setGeometry(QRect(QPoint(left, y + (row_height - size.height()) / 2), size));
      left += size.width() + spacing();
    }
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty())
      continue;
    const QSize size = bounded(item);
    // In a width of 100 with spacing 10, controls of 40 and 50 end exactly at 100 and share a row;
    // a following 30 wraps. The first control of a row is placed even when too wide, which avoids
    // an empty row.
    if (!row.isEmpty() && x + size.width() > area.x() + area.width()) {
      finish_row();
      row.clear();
      y += row_height + spacing();
      x = area.x();
      row_height = 0;
    }
    row.append(item);
    x += size.width() + spacing();
    row_height = std::max(row_height, size.height());
  }
  // The last row has no following item to trigger its placing.
  finish_row();
  const QMargins margins = contentsMargins();
  // y already includes the top margin, so only the bottom one is added.
  return y + row_height - rect.y() + margins.bottom();
}

}  // namespace kelvo::ui

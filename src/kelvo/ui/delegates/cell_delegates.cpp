/*
 * Paints two kinds of table cell in fixed colours: a bordered signal cell with a marker at its
 * right edge, and a rounded badge for an entry's type. Each delegate reads a key from its own item
 * role, looks the key up in a colour table and draws the display text over the result. A key the
 * table does not know leaves the cell to the standard delegate. The colours do not follow the
 * theme.
 */
#include "kelvo/ui/delegates/cell_delegates.hpp"

#include <QPainter>
#include <QStyle>

#include "kelvo/ui/common/item_roles.hpp"

namespace kelvo::ui {
namespace {

CellColors colors(const char* background, const char* text, const char* border) {
  return {QColor(QLatin1String(background)), QColor(QLatin1String(text)),
          QColor(QLatin1String(border))};
}

// A selected cell keeps its own hue and is only brightened by a fifth: #173B36 has value 59 and
// goes to about 71.
QColor shown_background(const CellColors& c, const QStyleOptionViewItem& option) {
  return (option.state & QStyle::State_Selected) ? c.background.lighter(120) : c.background;
}

QFont weighted(const QStyleOptionViewItem& option, QFont::Weight weight) {
  QFont font = option.font;
  font.setWeight(weight);
  return font;
}

}  // namespace

// Keys are compared exactly, including case. The marker repeats the meaning as a shape, so it does
// not rest on colour alone.
std::optional<SignalCellStyle> signal_cell_style(const QString& signal) {
  if (signal == QLatin1String("positive"))
    return SignalCellStyle{colors("#173B36", "#7FE7D2", "#2F7D6E"), QStringLiteral("\u25B2")};
  if (signal == QLatin1String("negative"))
    return SignalCellStyle{colors("#472624", "#FFB0A3", "#9B4F47"), QStringLiteral("\u25BC")};
  if (signal == QLatin1String("neutral"))
    return SignalCellStyle{colors("#30363D", "#C4CCD5", "#58616C"), QStringLiteral("\u2022")};
  return std::nullopt;
}

std::optional<CellColors> type_badge_colors(const QString& kind) {
  if (kind == QLatin1String("income"))
    return colors("#173B36", "#4EC9B0", "#2F7D6E");
  if (kind == QLatin1String("expense"))
    return colors("#472624", "#F48771", "#9B4F47");
  if (kind == QLatin1String("transfer"))
    return colors("#3B3520", "#D7BA7D", "#8B7D3C");
  if (kind == QLatin1String("adjustment"))
    return colors("#24324D", "#7AA2F7", "#4B6FB6");
  if (kind == QLatin1String("savings"))
    return colors("#1F3650", "#569CD6", "#3D6D96");
  return std::nullopt;
}

void SignalCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const auto style = signal_cell_style(index.data(SIGNAL_CELL_ROLE).toString());
  if (!style) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // One pixel is left free on each side, so the borders of neighbouring cells do not touch.
  const QRect box = option.rect.adjusted(1, 1, -1, -1);
  const QVariant align_data = index.data(Qt::TextAlignmentRole);
  const Qt::Alignment alignment = align_data.isValid()
                                      ? Qt::Alignment::fromInt(align_data.toUInt())
                                      : Qt::Alignment(Qt::AlignVCenter | Qt::AlignLeft);

  // The view uses the same painter for other cells, so pen, brush and font must be put back at the
  // end.
  painter->save();
  painter->fillRect(box, shown_background(style->colors, option));
  painter->setPen(QPen(style->colors.border, 1));
  painter->setBrush(Qt::NoBrush);
  // A pen-drawn rectangle covers one extra pixel right and below.
  painter->drawRect(box.adjusted(0, 0, -1, -1));

  painter->setPen(style->colors.text);
  painter->setFont(weighted(option, QFont::DemiBold));
  // The 26 pixels kept free on the right are the marker's 12, its margin of 6 and a gap of 8, so
  // long text stops before the marker.
  painter->drawText(box.adjusted(8, 0, -26, 0), static_cast<int>(alignment.toInt()),
                    index.data(Qt::DisplayRole).toString());

  painter->setFont(weighted(option, QFont::Bold));
  // `right()` is the last pixel inside the box, hence the + 1. In a cell 100 wide starting at 0
  // the box covers 1 to 98 and the strip 81 to 92, which leaves 6 pixels.
  const QRect strip(box.right() - 6 - 12 + 1, box.top(), 12, box.height());
  painter->drawText(strip, Qt::AlignRight | Qt::AlignVCenter, style->marker);
  painter->restore();
}

void TypeBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // The colour follows the role's key, not the displayed text, so the wording can change without
  // affecting the badge.
  const auto badge = type_badge_colors(index.data(TYPE_BADGE_ROLE).toString());
  if (!badge) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The margin around the badge is not painted here and keeps what the view drew beneath it.
  const QRect rect = option.rect.adjusted(6, 4, -6, -4);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(badge->border, 1));
  painter->setBrush(shown_background(*badge, option));
  painter->drawRoundedRect(rect, 6, 6);

  painter->setPen(badge->text);
  painter->setFont(weighted(option, QFont::DemiBold));
  // With the badge's inset of 6, the text starts 14 pixels from the cell's edge.
  painter->drawText(rect.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

}  // namespace kelvo::ui

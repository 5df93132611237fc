#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>

namespace kelvo::ui {

// The fixed colours of a painted cell, whatever the theme does to items.
struct CellColors {
  QColor background;
  QColor text;
  QColor border;
};

// A numeric cell's signal ("positive", "negative", "neutral"): its colours
// and marker; nothing for any other value.
struct SignalCellStyle {
  CellColors colors;
  QString marker;
};
std::optional<SignalCellStyle> signal_cell_style(const QString& signal);
// A transaction's badge kind ("income", "expense", "transfer", "adjustment",
// "savings"); nothing for any other value ("other" included).
std::optional<CellColors> type_badge_colors(const QString& kind);

// Paints a cell whose SIGNAL_CELL_ROLE holds a signal as a framed coloured
// box with a trend marker at the right; other cells the standard way.
class SignalCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// Paints a Type cell whose TYPE_BADGE_ROLE holds a badge kind as a rounded
// coloured badge around its text; other cells the standard way.
class TypeBadgeDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace kelvo::ui

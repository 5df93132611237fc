/*
 * Builds, colours and paints the cells of the budget tables. A number travels two ways: AmountText
 * turns it into the shown text, while amount_item keeps the unformatted value on the item for
 * item_amount to read back. Row colours likewise take two steps: paint_row stores them on the
 * items, and RowBackgroundDelegate fills them in before the standard painting puts the text on
 * top.
 */
#include "kelvo/ui/views/budget/budget_table_items.hpp"

#include <QAbstractItemView>
#include <QBrush>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QTableWidget>
#include <algorithm>
#include <string_view>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/qt_text.hpp"

namespace kelvo::ui::budget {

// The format is copied here, so a later change of the setting shows only through a new AmountText.
AmountText::AmountText(db::Database& db)
    : format_(core::get_number_format_config(
          [&db](std::string_view key) { return db.setting.get(std::string(key)); })) {}

QString AmountText::plain(double amount) const {
  return qs(core::format_number(amount, format_, 2, true));
}

QString AmountText::with_currency(double amount, const QString& currency) const {
  // A code of nothing but blanks counts as none, and " eur " is shown as "EUR".
  const QString code = currency.trimmed().toUpper();
  return code.isEmpty() ? plain(amount) : code + QLatin1Char(' ') + plain(amount);
}

QTableWidgetItem* text_item(const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  // A new QTableWidgetItem is editable by default, so the flags are replaced as a whole rather
  // than added to.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable)
    flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  return item;
}

void set_demibold(QTableWidgetItem* item) {
  QFont font = item->font();
  font.setWeight(QFont::DemiBold);
  item->setFont(font);
}

QTableWidgetItem* amount_item(double amount, const QString& text, bool emphasis, bool editable) {
  auto* item = text_item(text, editable);
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Stored unrounded; item_amount rounds on reading. The item is in no table yet, so this sends no
  // change signal.
  item->setData(BUDGET_AMOUNT_ROLE, amount);
  if (emphasis)
    set_demibold(item);
  return item;
}

core::Money item_amount(const QTableWidgetItem* item) {
  if (item == nullptr)
    return {};
  const QVariant value = item->data(BUDGET_AMOUNT_ROLE);
  if (!value.isValid())
    return {};
  return core::round_money(value.toDouble());
}

void paint_row(QTableWidget* table, int row, const char* background) {
  const QColor color{QLatin1String(background)};
  const QColor text{QLatin1String(COLOR_NEUTRAL)};
  // Cells without an item stay unpainted. Each colour set on an item in a table makes the table
  // send cellChanged, so a slot on that signal must expect these calls.
  for (int column = 0; column < table->columnCount(); ++column)
    if (QTableWidgetItem* item = table->item(row, column)) {
      item->setBackground(color);
      item->setForeground(text);
    }
}

void paint_row_background(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) {
  const QVariant background = index.data(Qt::BackgroundRole);
  if (background.canConvert<QBrush>()) {
    const QBrush brush = background.value<QBrush>();
    if (brush.style() != Qt::NoBrush)
      painter->fillRect(option.rect, brush);
  }
}

void RowBackgroundDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  paint_row_background(painter, option, index);
  QStyledItemDelegate::paint(painter, option, index);
  // The current cell is framed, with or without the focus: the table style
  // draws no focus frame of its own.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  if (view == nullptr || view->selectionMode() == QAbstractItemView::NoSelection ||
      view->currentIndex() != index)
    return;
  // The painter is shared with the cells drawn next, so its pen and brush are put back afterwards.
  painter->save();
  QPen pen(option.palette.color(QPalette::Highlight), 2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // The 2-pixel pen reaches one pixel to each side of its line; inset by 1, the frame of a 100 by
  // 24 cell ends at the cell's edge and leaves the neighbours untouched.
  painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
  painter->restore();
}

QLabel* wrapped_label(const QString& object_name, const QString& style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

void fit_category_column(QTableWidget* table) {
  const int width = table->viewport()->width();
  // A viewport of 1000 gives 200, and 600 would give 120 and so takes 160; the minimum holds below
  // 800.
  if (width > 0)
    table->setColumnWidth(0, std::max(CATEGORY_COLUMN_MIN_WIDTH,
                                      static_cast<int>(CATEGORY_COLUMN_WIDTH_RATIO * width)));
}

}  // namespace kelvo::ui::budget

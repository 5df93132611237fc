#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <array>
#include <string>

#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

// The item role of an amount cell that holds its amount as a number; the
// page's arithmetic reads this role, never the displayed text.
inline constexpr int BUDGET_AMOUNT_ROLE = Qt::UserRole + 1;
// The category column is this share of the table's width, and never
// narrower than the minimum.
inline constexpr double CATEGORY_COLUMN_WIDTH_RATIO = 0.2;
inline constexpr int CATEGORY_COLUMN_MIN_WIDTH = 160;

}  // namespace kelvo::ui

// What the budget workspace's page and panels draw alike: the row colours,
// the table items, the amounts in the user's format, the month labels and
// the texts that more than one of them shows.
namespace kelvo::ui::budget {

inline constexpr const char* COLOR_IDLE = "#9FB3C8";
inline constexpr const char* COLOR_LOADED = "#4EC9B0";
inline constexpr const char* COLOR_WARNING = "#F7C16B";
inline constexpr const char* COLOR_NEGATIVE = "#F48771";
inline constexpr const char* COLOR_NEUTRAL = "#D6DEE8";
inline constexpr const char* COLOR_ASSIGNED = "#4D96FF";

inline constexpr const char* SECTION_BACKGROUND = "#263140";
inline constexpr const char* INCOME_BACKGROUND = "#21332E";
inline constexpr const char* EXPENSE_BACKGROUND = "#352826";
inline constexpr const char* BALANCE_BACKGROUND = "#223042";

// The table style's padding on both sides of a cell, the style's text
// margin on both sides (3 pixels each), the grid line and a little air.
inline constexpr int CELL_PADDING = 2 * 8 + 2 * 3 + 4;

inline constexpr std::array<const char*, 12> MONTH_KEYS{
    "budget.month.jan", "budget.month.feb", "budget.month.mar", "budget.month.apr",
    "budget.month.may", "budget.month.jun", "budget.month.jul", "budget.month.aug",
    "budget.month.sep", "budget.month.oct", "budget.month.nov", "budget.month.dec"};
inline constexpr std::array<const char*, 12> MONTH_DEFAULTS{
    "Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};

// What a card or a cell shows while it holds no figure read from the plan
// or the month (nothing loaded or run yet): never a zero that is not the
// plan's.
inline const QString NO_FIGURE = QStringLiteral("\u2014");

// Amounts in the user's number format, read once for one fill or one edit.
class AmountText {
 public:
  explicit AmountText(db::Database& db);
  const core::NumberFormatConfig& format() const { return format_; }
  QString plain(double amount) const;
  // The currency code and a blank before the amount; the bare amount
  // without a code.
  QString with_currency(double amount, const QString& currency) const;

 private:
  core::NumberFormatConfig format_;
};

// An enabled, selectable item, editable only when asked.
QTableWidgetItem* text_item(const QString& text, bool editable = false);
void set_demibold(QTableWidgetItem* item);
// A right-aligned item holding its amount under the amount role.
QTableWidgetItem* amount_item(double amount, const QString& text, bool emphasis = false,
                              bool editable = false);
// The amount an item holds, to the cent; a missing item or amount is 0.
core::Money item_amount(const QTableWidgetItem* item);
// The row's background on every cell, under the light text that reads on it
// in light themes as well as dark ones.
void paint_row(QTableWidget* table, int row, const char* background);
// Paints an item's own background, which the table style's item rule would
// keep the style from painting.
void paint_row_background(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index);

class RowBackgroundDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// A plain-text, word-wrapped label.
QLabel* wrapped_label(const QString& object_name, const QString& style, QWidget* parent);

// The category column of a table: a fifth of its viewport, never below the
// minimum; nothing for a table not laid out yet.
void fit_category_column(QTableWidget* table);

}  // namespace kelvo::ui::budget

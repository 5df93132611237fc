/*
 * Fills a read-only table with one budget's comparison, sizes its columns to their texts and
 * writes the same comparison to a workbook. show_comparison loads the figures, sets the hint,
 * fills the table and records the budget's id last, so the id changes only once the new rows are
 * in place. Each fill measures the texts once into widths_; a later resize only fits the category
 * column again from those stored numbers. A cell's signal travels in SIGNAL_CELL_ROLE, which both
 * the delegate and the measuring read.
 */
#include "kelvo/ui/views/budget/budget_comparison_panel.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/views/budget/frozen_column_table.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace analysis = app::view_services;
using namespace budget;

// The signal box's inset and marker strip, beyond a plain cell's padding.
constexpr int SIGNAL_BOX_ROOM = 32;

// The variance cells carry their signal's box; every cell is first given
// its row's own background, as in the plan grid.
class ComparisonCellDelegate : public SignalCellDelegate {
 public:
  using SignalCellDelegate::SignalCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Has to come before the base class paints: a background laid down afterwards would cover the
    // text and the signal's box.
    paint_row_background(painter, option, index);
    SignalCellDelegate::paint(painter, option, index);
  }
  // A variance's box draws its text between a wider inset and the marker
  // than a plain cell's padding, so its column needs that much more.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = SignalCellDelegate::sizeHint(option, index);
    // A cell without the role gives an empty string here, so only a signal that signal_cell_style
    // has a style for gets the extra width.
    if (signal_cell_style(index.data(SIGNAL_CELL_ROLE).toString()))
      size.rwidth() += SIGNAL_BOX_ROOM;
    return size;
  }
};

}  // namespace

BudgetComparisonPanel::BudgetComparisonPanel(const ViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context), analysis_(context.db) {
  setObjectName(QStringLiteral("budget_comparison_panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(sub_title(tr_db(context_.db, "budget.compare", "Comparar con real"), this));
  hint_ = wrapped_label(QStringLiteral("budget_comparison_hint"),
                        QStringLiteral("font-size:11px;color:#9FB3C8;"), this);
  layout->addWidget(hint_);
  // The member is declared as a plain QTableWidget, so this local of the derived type is what
  // reaches frozen_view() below.
  auto* table = new FrozenColumnTable(0, 0, this);
  table_ = table;
  table_->setObjectName(QStringLiteral("budget_comparison_table"));
  table->frozen_view()->setObjectName(QStringLiteral("budget_comparison_frozen"));
  // The frozen view paints through its own delegate, so it gets one of the same kind as the table.
  // setItemDelegate takes no ownership; the parent passed to the delegate is what deletes it.
  table->frozen_view()->setItemDelegate(new ComparisonCellDelegate(table->frozen_view()));
  table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->setVisible(false);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  set_empty_state(table_, ui_lang(context_.db));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setItemDelegate(new ComparisonCellDelegate(table_));
  layout->addWidget(table_, 1);
}

void BudgetComparisonPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_category_column();
}

void BudgetComparisonPanel::set_hint(const QString& hint) {
  hint_->setText(hint);
  set_empty_state(table_, ui_lang(context_.db));
}

// Afterwards budget_id() is none and widths_ is empty, so resizes leave the header alone until the
// next fill.
void BudgetComparisonPanel::clear(const QString& hint) {
  budget_id_.reset();
  clear_table();
  set_hint(hint);
}

void BudgetComparisonPanel::show_comparison(const db::BudgetRecord& budget,
                                            const std::string& granularity, const QString& view) {
  // Loaded before anything on screen changes: if this throws, the earlier table, hint and id stay
  // together.
  const analysis::ComparisonView comparison =
      analysis_.load_comparison(budget.id, granularity, view.toStdString());
  set_hint(qs(comparison.hint));
  populate(comparison);
  budget_id_ = budget.id;
}

void BudgetComparisonPanel::clear_table() {
  widths_.clear();
  // QTableWidget::clear removes items and headers but keeps the dimensions, so both counts are set
  // to zero as well.
  table_->clear();
  table_->setRowCount(0);
  table_->setColumnCount(0);
}

void BudgetComparisonPanel::populate(const analysis::ComparisonView& view) {
  using Kind = analysis::ComparisonLine::Kind;
  // Painting is held back until the columns are fitted, so the half-filled table is not drawn.
  table_->setUpdatesEnabled(false);
  clear_table();
  const int columns = static_cast<int>(view.headers.size());
  table_->setColumnCount(columns);
  QStringList headers;
  for (const std::string& header : view.headers)
    headers << qs(header);
  table_->setHorizontalHeaderLabels(headers);
  table_->setRowCount(static_cast<int>(view.lines.size()));

  for (int row = 0; row < static_cast<int>(view.lines.size()); ++row) {
    const analysis::ComparisonLine& line = view.lines[static_cast<std::size_t>(row)];
    table_->setItem(row, 0, text_item(qs(line.label)));
    for (int column = 1; column < columns; ++column) {
      // Column 0 is the label, so column 1 shows cells[0]. A line may have fewer cells than there
      // are headers: with 5 headers and 2 cells, columns 3 and 4 get empty items.
      const auto cell = static_cast<std::size_t>(column - 1);
      if (cell >= line.cells.size()) {
        table_->setItem(row, column, text_item(QString()));
        continue;
      }
      const analysis::ComparisonCell& source = line.cells[cell];
      auto* item = text_item(qs(source.text));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (!source.signal.empty()) {
        // Set only for a non-empty signal; fit_columns takes a valid role as the sign of bold text
        // and a box around it.
        item->setData(SIGNAL_CELL_ROLE, qs(source.signal));
        set_demibold(item);
      }
      table_->setItem(row, column, item);
    }
    switch (line.kind) {
      case Kind::Section:
        paint_row(table_, row, SECTION_BACKGROUND);
        break;
      case Kind::Subtotal:
        // A subtotal of any section other than "income" takes the expense colour.
        paint_row(table_, row, line.section == "income" ? INCOME_BACKGROUND : EXPENSE_BACKGROUND);
        break;
      case Kind::Balance:
        paint_row(table_, row, BALANCE_BACKGROUND);
        break;
      case Kind::Category:
        break;
    }
  }
  fit_columns();
  table_->setUpdatesEnabled(true);
}

void BudgetComparisonPanel::fit_columns() {
  // Each column fits its widest text, measured once per fill: asking the
  // header to fit its contents lays out every cell's text again, which on
  // the monthly view costs more than reading the comparison.
  widths_.assign(static_cast<std::size_t>(table_->columnCount()), 0);
  if (widths_.empty())
    return;
  QFont bold_font = table_->font();
  bold_font.setWeight(QFont::DemiBold);
  const QFontMetrics plain(table_->font());
  const QFontMetrics bold(bold_font);
  const QHeaderView* header_view = table_->horizontalHeader();
  for (int column = 0; column < table_->columnCount(); ++column) {
    // The header measures its own section, with its style's margins.
    int widest = header_view->sectionSizeHint(column);
    for (int row = 0; row < table_->rowCount(); ++row) {
      const QTableWidgetItem* item = table_->item(row, column);
      if (item == nullptr || item->text().isEmpty())
        continue;
      const bool signal = item->data(SIGNAL_CELL_ROLE).isValid();
      // A text 60 px wide needs 60 + 32 px with a signal and 60 px without, and the cell padding
      // is added to either on the next line.
      const int width = signal ? bold.horizontalAdvance(item->text()) + SIGNAL_BOX_ROOM
                               : plain.horizontalAdvance(item->text());
      widest = std::max(widest, width + CELL_PADDING);
    }
    widths_[static_cast<std::size_t>(column)] = widest;
  }
  QHeaderView* header = table_->horizontalHeader();
  // Column 0 is left out because its width depends on the sum of these; fit_category_column sets
  // it afterwards.
  for (int column = 1; column < table_->columnCount(); ++column) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, widths_[static_cast<std::size_t>(column)]);
  }
  fit_category_column();
}

void BudgetComparisonPanel::fit_category_column() {
  if (widths_.empty())
    return;
  // The category column takes the width the amounts leave; when they leave
  // less than its names need (the monthly view, a narrow window), it keeps
  // its names whole and the table scrolls sideways instead.
  int amounts = 0;
  for (std::size_t column = 1; column < widths_.size(); ++column)
    amounts += widths_[column];
  const int names = widths_.front();
  QHeaderView* header = table_->horizontalHeader();
  // With a viewport of 900 px, amounts of 600 and names of 250, the 300 px left are enough and the
  // column stretches. With amounts of 1200 nothing is left, and it is fixed at 250.
  if (table_->viewport()->width() - amounts >= names) {
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  } else {
    // The mode has to change first, because a section in Stretch mode is sized by the header and
    // cannot be set by resizeSection.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, names);
  }
}

// The workbook is made from the budget and granularity passed in, not from the table's cells, so
// it does not depend on what the panel shows.
void BudgetComparisonPanel::export_workbook(const db::BudgetRecord& budget,
                                            const std::string& granularity) {
  const QString proposed = qs(analysis::comparison_export_name(
      analysis::PresentationContext::from_db(context_.db), budget, granularity));
  const QString path = context_.seams.file_picker->save_file(
      this, tr_db(context_.db, "budget.export.dialog.title"), proposed,
      tr_db(context_.db, "budget.export.file_filter"), nullptr);
  // No path chosen: nothing is written and no message appears.
  if (path.isEmpty())
    return;
  // Going through UTF-16 keeps accented and other non-ASCII characters of the path, whatever the
  // system's narrow encoding.
  const analysis::ExportOutcome outcome = analysis_.export_comparison(
      std::filesystem::path(path.toStdU16String()), budget.id, granularity);
  if (outcome.written)
    notify_info(this, qs(outcome.title), qs(outcome.message));
  else
    notify_error(this, qs(outcome.title), qs(outcome.message));
}

}  // namespace kelvo::ui

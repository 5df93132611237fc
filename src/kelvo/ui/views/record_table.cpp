/*
 * Sets up read-only record tables and helps to fill them: the columns are created once, cells are
 * then written while a FillGuard stands, and the end of the guard brings the column sizing back.
 */
#include "kelvo/ui/views/record_table.hpp"

#include <QHeaderView>
#include <QMenu>
#include <QPoint>
#include <QTableWidget>

#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

QAction* exec_context_menu(QMenu& menu, const QPoint& global_pos) {
  return menu.exec(global_pos);
}

void setup_record_table(QTableWidget* table, int columns) {
  table->setColumnCount(columns);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setAlternatingRowColors(true);
  // Rows stay in the order they were written, so a row number can serve as an index into a page's
  // records.
  table->setSortingEnabled(false);
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  table->setStyleSheet(QLatin1String(TABLE_STYLE));
}

QTableWidgetItem* make_text_cell(const QString& text, Qt::Alignment alignment) {
  auto* item = new QTableWidgetItem(text);
  if (alignment != Qt::Alignment())
    item->setTextAlignment(alignment);
  return item;
}

FillGuard::FillGuard(QTableWidget* table) : table_(table) {
  QHeaderView* header = table_->horizontalHeader();
  for (int column = 0; column < header->count(); ++column) {
    modes_.push_back(static_cast<int>(header->sectionResizeMode(column)));
    // Interactive sections are not measured as cells change.
    header->setSectionResizeMode(column, QHeaderView::Interactive);
  }
}

FillGuard::~FillGuard() {
  QHeaderView* header = table_->horizontalHeader();
  // Both bounds matter if the column count changed while the guard stood: a column without a saved
  // mode keeps its current one.
  for (int column = 0; column < header->count() && column < static_cast<int>(modes_.size());
       ++column)
    header->setSectionResizeMode(
        column, static_cast<QHeaderView::ResizeMode>(modes_[static_cast<std::size_t>(column)]));
}

}  // namespace kelvo::ui

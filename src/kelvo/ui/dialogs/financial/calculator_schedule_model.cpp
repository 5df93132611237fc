/*
 * Serves a flat, read-only table that stores no cell texts: data() calls the function given to the
 * last reset() each time a view asks for display text. Whatever that function refers to must
 * therefore stay alive until the next reset().
 */
#include "kelvo/ui/dialogs/financial/calculator_schedule_model.hpp"

#include <utility>

namespace kelvo::ui {

CalculatorScheduleModel::CalculatorScheduleModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

void CalculatorScheduleModel::reset(int rows, CellText cell) {
  beginResetModel();
  // A negative count becomes an empty table, so -3 gives 0 rows.
  rows_ = rows < 0 ? 0 : rows;
  cell_ = std::move(cell);
  endResetModel();
}

int CalculatorScheduleModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells in a flat table have no children.
  return parent.isValid() ? 0 : rows_;
}

int CalculatorScheduleModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant CalculatorScheduleModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_ ||
      index.column() >= headers_.size() || !cell_)
    return {};
  return cell_(index.row(), index.column());
}

QVariant CalculatorScheduleModel::headerData(int section, Qt::Orientation orientation,
                                             int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < headers_.size() ? QVariant(headers_.at(section)) : QVariant();
  // Row headers count from 1, so section 0 shows 1.
  return section + 1;
}

Qt::ItemFlags CalculatorScheduleModel::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace kelvo::ui

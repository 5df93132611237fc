#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <functional>

namespace kelvo::ui {

// The schedule behind a calculator's table: fixed headers and a row count,
// each cell asked of a function when the view shows it, so a long schedule
// costs one reset however many rows it has.
class CalculatorScheduleModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using CellText = std::function<QString(int row, int column)>;

  explicit CalculatorScheduleModel(QStringList headers, QObject* parent = nullptr);

  // Replaces every row at once.
  void reset(int rows, CellText cell);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QStringList headers_;
  int rows_ = 0;
  CellText cell_;
};

}  // namespace kelvo::ui

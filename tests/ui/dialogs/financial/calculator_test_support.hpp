/*
 * Turns what a calculator dialog shows into plain strings and numbers that a test can compare and
 * print. The readers go through the dialog's accessors to its labels, table model and chart, and
 * keep nothing between calls. The two larger checks build on them: one compares the table's cells
 * with the text a cell function gives, the other holds the chart's points against its vertical
 * axis.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QStringList>
#include <QTableView>
#include <QValueAxis>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/ui/dialogs/financial/calculator_dialog.hpp"

// What the calculator tests read off a dialog: its texts, its table as the
// user sees it and its chart's lines.
namespace kelvo::ui::calculator_test {

// Searches all descendants by type and object name. A missing widget fails the test but still
// returns null, since a fatal assertion needs a void function, so a caller should check the
// pointer before relying on it.
template <class T>
T* child(QWidget& parent, const char* name) {
  auto* found = parent.findChild<T*>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

inline std::string message(const CalculatorDialog& d) {
  return d.message_label()->text().toStdString();
}
inline std::string summary(const CalculatorDialog& d) {
  return d.summary_label()->text().toStdString();
}

inline QStringList headers(const CalculatorDialog& d) {
  QStringList out;
  const QAbstractItemModel* model = d.schedule_table()->model();
  for (int c = 0; c < model->columnCount(); ++c)
    out << model->headerData(c, Qt::Horizontal).toString();
  return out;
}

inline int row_count(const CalculatorDialog& d) {
  return d.schedule_table()->model()->rowCount();
}

// Reads the model's display role, so the strings carry the separators and currency as shown in the
// table.
inline std::vector<std::string> table_row(const CalculatorDialog& d, int row) {
  std::vector<std::string> out;
  const QAbstractItemModel* model = d.schedule_table()->model();
  for (int c = 0; c < model->columnCount(); ++c)
    out.push_back(model->index(row, c).data().toString().toStdString());
  return out;
}

// The cells the view layer gives for a calculator row, in column order.
template <class Row, class Cell>
std::vector<std::string> expected_row(const Row& row, std::size_t columns, Cell cell,
                                      const std::string& currency,
                                      const core::NumberFormatConfig& format) {
  std::vector<std::string> out;
  for (std::size_t c = 0; c < columns; ++c)
    out.push_back(cell(row, c, currency, format));
  return out;
}

// The table holds exactly the view layer's cells for every row.
template <class Row, class Cell>
void expect_table(const CalculatorDialog& d, const std::vector<Row>& rows, std::size_t columns,
                  Cell cell) {
  // The row counts must agree before any cell is compared. A fatal assertion leaves just this
  // function, so the calling test goes on after it.
  ASSERT_EQ(row_count(d), static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Currency and number format come from the dialog itself, so the expected text is built with
    // the settings the dialog reports.
    ASSERT_EQ(table_row(d, static_cast<int>(r)),
              expected_row(rows[r], columns, cell, d.currency(), d.number_format()))
        << "row " << r;
  }
}

struct Line {
  std::string name;
  std::vector<std::pair<double, double>> points;
};

inline std::vector<Line> chart_lines(const CalculatorDialog& d) {
  std::vector<Line> out;
  for (QAbstractSeries* series : d.chart_view()->chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    // A series of another type is reported as a failure and then skipped, so the null pointer is
    // not used below.
    EXPECT_NE(line, nullptr);
    if (line == nullptr)
      continue;
    Line l{line->name().toStdString(), {}};
    for (const QPointF& p : line->points())
      l.points.emplace_back(p.x(), p.y());
    out.push_back(std::move(l));
  }
  return out;
}

// Only Qt::AlignBottom selects the horizontal axis, and any other alignment gives the vertical
// one. The result is null when there is no axis or it is not a value axis.
inline QValueAxis* axis(const CalculatorDialog& d, Qt::Alignment alignment) {
  const auto axes =
      d.chart_view()->chart()->axes(alignment == Qt::AlignBottom ? Qt::Horizontal : Qt::Vertical);
  EXPECT_EQ(axes.size(), 1);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
}

// Every point of every line lies within the vertical axis.
inline void expect_y_axis_spans_the_lines(const CalculatorDialog& d) {
  QValueAxis* y_axis = axis(d, Qt::AlignLeft);
  ASSERT_NE(y_axis, nullptr);
  // The limits are inclusive, so a point lying exactly on the top or bottom of the axis passes.
  for (const Line& line : chart_lines(d)) {
    for (const auto& [x, y] : line.points) {
      ASSERT_LE(y_axis->min(), y) << line.name << " at " << x;
      ASSERT_GE(y_axis->max(), y) << line.name << " at " << x;
    }
  }
}

// Selects by the item's data and not its text, so it works in any language. The assertion stops a
// missing value, for which findData gives -1, from clearing the selection.
inline void select_data(QComboBox* combo, int value) {
  const int index = combo->findData(value);
  ASSERT_GE(index, 0) << value;
  combo->setCurrentIndex(index);
}

}  // namespace kelvo::ui::calculator_test

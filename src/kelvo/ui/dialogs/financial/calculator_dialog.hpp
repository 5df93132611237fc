#pragma once

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/number_format.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/ui/dialogs/financial/calculator_schedule_model.hpp"

class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QTableView;
class QVBoxLayout;

namespace kelvo::ui {
class NumberMaskedSpinBox;
}

// The frame the three calculator dialogs share: a scroll area holding, from
// top to bottom, a message, the input form, a one-line summary, a line chart
// and the period-by-period schedule. A dialog adds its inputs, then
// recomputes on every change of one of them; each recomputation fills the
// schedule's model in one reset and replaces the chart whole.
namespace kelvo::ui {

// The input ranges the calculators share.
inline constexpr double CALCULATOR_AMOUNT_MAX = 1'000'000'000'000.0;
inline constexpr double CALCULATOR_RATE_MAX = 1000.0;
inline constexpr int CALCULATOR_RATE_DECIMALS = 4;

// One line of a calculator's chart.
struct ChartLine {
  QString name;
  QList<QPointF> points;
};

// The point for a chart: (period, value), or nothing when the value is
// beyond what a chart can draw (a projection that overflowed to infinity).
void append_chart_point(QList<QPointF>& points, qint64 period, double value);

class CalculatorDialog : public QDialog {
  Q_OBJECT
 public:
  QLabel* message_label() const { return message_; }
  QLabel* summary_label() const { return summary_; }
  QChartView* chart_view() const { return chart_view_; }
  QTableView* schedule_table() const { return table_; }
  CalculatorScheduleModel* schedule_model() const { return model_; }
  // The currency every amount is written in.
  const std::string& currency() const { return currency_; }
  // The separators the inputs read and every number is shown in.
  const core::NumberFormatConfig& number_format() const { return number_format_; }

 protected:
  // `currency` is trimmed and upper-cased ("USD" when that leaves nothing);
  // `column_keys` name the schedule's headers; `number_format` holds the
  // user's separators.
  CalculatorDialog(const QString& language, const QString& currency, const char* title_key,
                   std::span<const char* const> column_keys, int chart_minimum_height,
                   QWidget* parent, const core::NumberFormatConfig& number_format);

  QString text(const char* key) const;
  const std::string& language() const { return language_; }
  QVBoxLayout* content_layout() const { return content_; }

  // Inputs in the user's separators, added to the form in call order; each
  // change recomputes.
  QDoubleSpinBox* add_amount_input(const char* object_name, const char* label_key, double minimum,
                                   double maximum, int decimals, double value,
                                   const QString& suffix = QString());
  // One entry per label key, holding the matching value as its data.
  QComboBox* add_choice_input(const char* object_name, const char* label_key,
                              std::span<const std::string_view> item_keys,
                              std::span<const int> values);
  // The four frequencies in their order, Monthly first and chosen.
  QComboBox* add_frequency_input(const char* object_name, const char* label_key);
  static finance::PaymentFrequency chosen_frequency(const QComboBox* combo);
  // A row of the form without a label.
  void add_form_widget(QWidget* widget);

  // Recomputes everything the dialog shows from its inputs.
  virtual void recalculate() = 0;
  // Recomputes, unless an input holds text it cannot take as typed (no
  // number in the user's format, or one out of its range): then the message
  // names that input and why, and no figure is shown, so none is read as
  // the result of a number the person did not write.
  void request_recalculation();
  // Called when the inputs are refused and the figures cleared.
  virtual void forget_results() {}
  // The message for the first input that cannot take its text, or nothing.
  std::optional<QString> input_refusal() const;

  void show_texts(const std::string& message, const std::string& summary);
  void show_schedule(int rows, CalculatorScheduleModel::CellText cell);
  // The table shows `rows` (kept alive by the dialog until the next
  // recomputation), each cell written by `cell(row, column, currency,
  // number format)`.
  template <class Row, class Cell>
  void show_rows(const std::vector<Row>& rows, Cell cell) {
    show_schedule(static_cast<int>(rows.size()), [this, &rows, cell](int row, int column) {
      const auto index = static_cast<std::size_t>(row);
      if (index >= rows.size())
        return QString();
      return QString::fromStdString(
          cell(rows[index], static_cast<std::size_t>(column), currency_, number_format_));
    });
  }
  // One chart line per field of the rows, named by the catalog key beside it.
  template <class Row, std::size_t N>
  std::vector<ChartLine> lines_of(
      const std::vector<Row>& rows,
      const std::array<std::pair<const char*, double Row::*>, N>& fields) const {
    std::vector<ChartLine> lines;
    lines.reserve(N);
    for (const auto& [name_key, field] : fields) {
      ChartLine line{text(name_key), {}};
      line.points.reserve(static_cast<qsizetype>(rows.size()));
      for (const Row& row : rows)
        append_chart_point(line.points, row.period, row.*field);
      lines.push_back(std::move(line));
    }
    return lines;
  }
  // A new chart replaces the shown one, which is deleted. The x axis spans 1
  // to the larger of 1 and `total_periods`; the y axis follows the data.
  void show_chart(const char* title_key, std::span<const ChartLine> lines, const char* x_title_key,
                  const char* y_title_key, qint64 total_periods);

 private:
  struct AmountInput {
    NumberMaskedSpinBox* field;
    QString label;
  };
  void show_refusal(const QString& message);

  std::vector<AmountInput> inputs_;
  bool refused_ = false;
  std::string language_;
  std::string currency_;
  core::NumberFormatConfig number_format_;
  QLabel* message_ = nullptr;
  QFormLayout* form_ = nullptr;
  QLabel* summary_ = nullptr;
  QChartView* chart_view_ = nullptr;
  QTableView* table_ = nullptr;
  CalculatorScheduleModel* model_ = nullptr;
  QVBoxLayout* content_ = nullptr;
};

}  // namespace kelvo::ui

#include "kelvo/ui/widgets/chart_builders.hpp"

#include <QPalette>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "kelvo/core/text.hpp"
#include "kelvo/ui/common/qt_text.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

const QColor FALLBACK_SERIES_COLOR(QStringLiteral("#9FB3C8"));
const QColor FALLBACK_LEGEND_COLOR(QStringLiteral("#DDD"));

QBarSeries* make_bar_series(const std::vector<vs::BarChartSeries>& series) {
  auto* bars = new QBarSeries();
  for (const vs::BarChartSeries& entry : series) {
    auto* set = new QBarSet(qs(entry.name));
    set->setColor(chart_color(entry.color_key));
    QList<qreal> values;
    values.reserve(static_cast<qsizetype>(entry.values.size()));
    for (const double value : entry.values)
      values.push_back(value);
    set->append(values);
    bars->append(set);
  }
  return bars;
}

// Category labels longer than this in all (in characters, with a little
// room each) are slanted, which needs less width.
constexpr std::size_t UPRIGHT_LABEL_CHARACTERS = 80;

QBarCategoryAxis* make_category_axis(const std::vector<std::string>& categories) {
  auto* axis = new QBarCategoryAxis();
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(categories.size()));
  for (const std::string& category : categories)
    texts.push_back(qs(category));
  axis->append(texts);
  std::size_t characters = 0;
  for (const QString& text : texts)
    characters += static_cast<std::size_t>(text.size()) + 2;
  if (characters > UPRIGHT_LABEL_CHARACTERS)
    axis->setLabelsAngle(-45);
  return axis;
}

QColor text_color(const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  return text.isValid() ? text : FALLBACK_LEGEND_COLOR;
}

// Axis texts in the page's text colour too, so that they read on a dark
// theme as well as on a light one; round steps on the value axis.
void style_axes(QChart* chart, const QPalette& palette) {
  const QColor grid = palette.color(QPalette::Mid);
  for (QAbstractAxis* axis : chart->axes()) {
    axis->setLabelsColor(text_color(palette));
    if (grid.isValid())
      axis->setGridLineColor(grid);
  }
}

}  // namespace

QColor chart_color(std::string_view color_key) {
  if (color_key.starts_with('#'))
    return QColor(QString::fromUtf8(color_key.data(), static_cast<qsizetype>(color_key.size())));
  const std::string role_text = core::lower(core::strip(color_key));
  if (const auto role = vs::parse_analytics_semantic_role(role_text))
    return QColor(qs(vs::ANALYTICS_PALETTE.semantic_hex(*role)));
  return FALLBACK_SERIES_COLOR;
}

QChart* make_base_chart(const QString& title, const QPalette& palette) {
  auto* chart = new QChart();
  chart->setTitle(title);
  chart->setTitleBrush(text_color(palette));
  chart->setBackgroundVisible(false);
  chart->legend()->setVisible(true);
  chart->legend()->setLabelColor(text_color(palette));
  return chart;
}

QCategoryAxis* make_amount_axis() {
  auto* axis = new QCategoryAxis();
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  return axis;
}

void set_amount_axis_range(QCategoryAxis* axis, double low, double high,
                           const core::NumberFormatConfig& format, int decimals) {
  if (!(high > low))
    high = low + 1.0;
  for (const QString& label : axis->categoriesLabels())
    axis->remove(label);
  axis->setRange(low, high);
  axis->applyNiceNumbers();
  const double min = axis->min();
  const double max = axis->max();
  const int ticks = std::max(2, axis->tickCount());
  const double step = (max - min) / (ticks - 1);
  // The fewest decimals (up to two, as money has) that write the step
  // exactly, so that no two ticks read the same.
  int shown = std::clamp(decimals, 0, 2);
  while (shown < 2) {
    const double scaled = step * std::pow(10.0, shown);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::abs(scaled)))
      break;
    ++shown;
  }
  axis->setStartValue(min);
  for (int i = 0; i < ticks; ++i) {
    double value = i == ticks - 1 ? max : min + step * i;
    // A tick at zero computed as -1e-13 must not read "-0".
    if (std::abs(value) < std::abs(step) * 1e-6)
      value = 0.0;
    axis->append(qs(core::format_number(value, format, shown)), value);
  }
  // Appending keeps the range; set again in case a label repeated.
  axis->setRange(min, max);
}

QChart* make_bar_chart(const vs::BarChartState& state, const QPalette& palette) {
  QChart* chart = make_base_chart(qs(state.title), palette);
  QBarSeries* bars = make_bar_series(state.series);
  chart->addSeries(bars);
  QBarCategoryAxis* categories = make_category_axis(state.categories);
  QCategoryAxis* values = make_amount_axis();
  chart->addAxis(categories, Qt::AlignBottom);
  chart->addAxis(values, Qt::AlignLeft);
  // Series go into the chart before they attach, or attaching does nothing.
  bars->attachAxis(categories);
  bars->attachAxis(values);
  set_amount_axis_range(values, values->min(), values->max(), state.number_format);
  style_axes(chart, palette);
  return chart;
}

QChart* make_bar_line_chart(const vs::BarLineChartState& state, const QPalette& palette) {
  QChart* chart = make_base_chart(qs(state.title), palette);
  QBarSeries* bars = make_bar_series(state.bar_series);
  chart->addSeries(bars);

  const auto n = static_cast<int>(state.categories.size());
  auto* line_axis = new QValueAxis();
  line_axis->setRange(0, std::max(0, n - 1));
  line_axis->setTickCount(std::max(2, n));
  line_axis->setVisible(false);

  std::vector<QLineSeries*> lines;
  for (const vs::LineChartSeries& entry : state.line_series) {
    auto* line = new QLineSeries();
    line->setName(qs(entry.name));
    line->setColor(chart_color(entry.color_key));
    for (const auto& [x, y] : entry.points)
      line->append(x, y);
    chart->addSeries(line);
    lines.push_back(line);
  }

  QBarCategoryAxis* categories = make_category_axis(state.categories);
  QCategoryAxis* values = make_amount_axis();
  chart->addAxis(categories, Qt::AlignBottom);
  chart->addAxis(values, Qt::AlignLeft);
  chart->addAxis(line_axis, Qt::AlignBottom);
  bars->attachAxis(categories);
  bars->attachAxis(values);
  for (QLineSeries* line : lines) {
    line->attachAxis(line_axis);
    line->attachAxis(values);
  }
  // The bars and the lines live in two domains: the shared value axis is
  // given a range that holds both, with zero.
  double low = 0.0;
  double high = 0.0;
  for (const vs::BarChartSeries& entry : state.bar_series) {
    for (const double value : entry.values) {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  for (const vs::LineChartSeries& entry : state.line_series) {
    for (const auto& point : entry.points) {
      low = std::min(low, point.second);
      high = std::max(high, point.second);
    }
  }
  set_amount_axis_range(values, low, high, state.number_format);
  style_axes(chart, palette);
  return chart;
}

QChart* make_pie_chart(const vs::PieChartState& state, const QPalette& palette,
                       std::function<void(const QString& label)> on_slice_clicked) {
  QChart* chart = make_base_chart(qs(state.title), palette);
  auto* pie = new QPieSeries();
  if (state.hole_size > 0)
    pie->setHoleSize(state.hole_size);
  for (const vs::PieChartSlice& entry : state.slices) {
    auto* slice = pie->append(qs(entry.label), entry.value);
    slice->setColor(QColor(qs(entry.color)));
  }
  if (on_slice_clicked) {
    // The handler runs from the event loop: it may replace this very chart,
    // which must not go while it is still sending the click.
    QObject::connect(pie, &QPieSeries::clicked, pie,
                     [pie, handler = std::move(on_slice_clicked)](QPieSlice* slice) {
                       if (slice == nullptr)
                         return;
                       QTimer::singleShot(0, pie,
                                          [handler, label = slice->label()] { handler(label); });
                     });
  }
  chart->addSeries(pie);
  // Slice labels can be long: a column of them beside the pie has room.
  chart->legend()->setAlignment(Qt::AlignRight);
  return chart;
}

void replace_chart(QChartView* view, QChart* chart) {
  QChart* previous = view->chart();
  view->setChart(chart);
  if (previous != nullptr && previous != chart)
    delete previous;
}

}  // namespace kelvo::ui

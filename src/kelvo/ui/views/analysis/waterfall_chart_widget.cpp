/*
 * Turns step maps into parsed steps and paints them as a waterfall chart. `set_steps` parses and
 * stores the steps, and each paint asks `waterfall_geometry` for the layout afresh from those
 * steps and the current widget size, so no layout is cached. Painting then runs back to front:
 * frame, grid with axis amounts, zero line, and for each bar its connector, body, amount and
 * label.
 */
#include "kelvo/ui/views/analysis/waterfall_chart_widget.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStringList>
#include <algorithm>

#include "kelvo/core/json.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr double OUTER_RADIUS = 12.0;
constexpr double BAR_RADIUS = 6.0;
constexpr int FONT_POINTS = 9;

QColor color(const char* hex) {
  return QColor(QLatin1String(hex));
}

}  // namespace

// The empty text is looked up once here, so a later language change reaches the chart only through
// `set_empty_state_text`.
WaterfallChartWidget::WaterfallChartWidget(db::Database& db, QWidget* parent)
    : QWidget(parent),
      db_(db),
      empty_text_(tr_db(db, "kelvo.analysis.waterfall.no_data",
                        "There is not enough data to plot the waterfall.")) {
  setMinimumHeight(waterfall_minimum_height(0));
}

void WaterfallChartWidget::set_steps(const std::vector<Json>& steps) {
  steps_.clear();
  steps_.reserve(steps.size());
  for (const Json& step : steps)
    steps_.push_back(waterfall_step_from_map(step));
  setMinimumHeight(waterfall_minimum_height(steps_.size()));
  update();
}

void WaterfallChartWidget::set_empty_state_text(const QString& text) {
  empty_text_ = text;
  update();
}

void WaterfallChartWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPointSize(FONT_POINTS);
  painter.setFont(font);

  WaterfallGeometry g = waterfall_geometry(steps_, QRectF(rect()));
  // Large amounts need a wider axis than the usual one; the plot gives way.
  QStringList axis_labels;
  double widest = 0.0;
  for (const WaterfallGridLine& line : g.grid) {
    axis_labels << fmt_amount(db_, line.value, g.range.axis_decimals);
    widest = std::max(widest, painter.fontMetrics().horizontalAdvance(axis_labels.back()) + 2.0);
  }
  // Grid values depend on the steps alone, so the labels measured in the first layout still match
  // the second, and one repeat is enough because the new label box is at least `widest` wide. The
  // emptiness test guards `front()` when there are no steps.
  if (!g.grid.empty() && widest > g.grid.front().label_box.width())
    g = waterfall_geometry(steps_, QRectF(rect()), widest);

  painter.setPen(QPen(color(WATERFALL_BORDER), 1.0));
  painter.setBrush(color(WATERFALL_BACKGROUND));
  painter.drawRoundedRect(g.outer, OUTER_RADIUS, OUTER_RADIUS);

  if (g.empty()) {
    painter.setPen(color(WATERFALL_TEXT));
    painter.drawText(g.empty_text_box, Qt::AlignCenter | Qt::TextWordWrap, empty_text_);
    return;
  }

  for (std::size_t k = 0; k < g.grid.size(); ++k) {
    painter.setPen(QPen(color(WATERFALL_GRID), 1.0));
    painter.drawLine(g.grid[k].line);
    painter.setPen(color(WATERFALL_DEFAULT));
    painter.drawText(g.grid[k].label_box, Qt::AlignRight | Qt::AlignVCenter,
                     axis_labels.value(static_cast<qsizetype>(k)));
  }
  painter.setPen(QPen(color(WATERFALL_TEXT), 1.6));
  painter.drawLine(g.zero_line);

  QPen connector(color(WATERFALL_CONNECTOR), 1.2);
  connector.setStyle(Qt::DashLine);
  QFont value_font = font;
  value_font.setBold(true);
  for (const WaterfallBarGeometry& bar : g.bars) {
    if (bar.connector) {
      painter.setPen(connector);
      painter.drawLine(*bar.connector);
    }
    // The painter keeps its pen and font between calls, so the connector's pen is dropped here to
    // leave the bar without an outline, and the bold amount font is put back before the label.
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar.color);
    painter.drawRoundedRect(bar.bar, BAR_RADIUS, BAR_RADIUS);

    painter.setFont(value_font);
    painter.setPen(color(WATERFALL_VALUE_TEXT));
    painter.drawText(bar.value_box, Qt::AlignCenter, fmt_amount(db_, bar.value, 2));
    painter.setFont(font);
    painter.setPen(color(WATERFALL_TEXT));
    painter.drawText(bar.label_box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, bar.label);
  }
}

}  // namespace kelvo::ui

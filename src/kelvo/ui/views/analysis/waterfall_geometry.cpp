/*
 * Computes the rectangles, lines and colours of the waterfall without drawing them. Step maps are
 * first read into `WaterfallStep` values; `waterfall_geometry` then insets the plot, takes the
 * value range from `waterfall_range`, maps values to pixel heights with one linear function, and
 * lays out bars, connectors and texts in equal slots. Nothing is kept between calls, so a caller
 * may repeat the layout with a wider axis label.
 */
#include "kelvo/ui/views/analysis/waterfall_geometry.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/json.hpp"

namespace kelvo::ui {
namespace {

namespace vs = app::view_services;

// Margins of the drawing, in pixels.
constexpr double OUTER_INSET = 8.0;
constexpr double EMPTY_TEXT_INSET = 20.0;
constexpr double PLOT_LEFT = 56.0;
constexpr double PLOT_TOP = 26.0;
constexpr double PLOT_RIGHT = 22.0;
// Holds the bar labels below the plot: their box starts 16 below it and ends 10 above the bottom
// of `outer`, which leaves 78 of the 104 pixels for text.
constexpr double PLOT_BOTTOM = 104.0;
constexpr double AXIS_LABEL_LEFT = 6.0;
// With the left offset of 6 the label box ends at 50, 6 pixels short of the plot at 56; a wider
// label pushes the plot by the same amount, so the gap stays.
constexpr double AXIS_LABEL_WIDTH = 44.0;
constexpr double VALUE_CEILING_GAP = 10.0;
constexpr double LABEL_LINE_GAP = 16.0;
constexpr double LABEL_BOTTOM_GAP = 10.0;
constexpr int GRID_INTERVALS = 5;
constexpr double MAX_BAR_WIDTH = 72.0;
constexpr double BAR_SHARE = 0.58;
constexpr double MIN_BAR_HEIGHT = 2.0;
constexpr double VALUE_BOX_HEIGHT = 20.0;

// A number of the step map; an empty text or a missing key is 0.
double read_number(const Json& step, const char* key) {
  const auto it = step.find(key);
  return it == step.end() ? 0.0 : vs::payload::number(*it);
}

QString read_text(const Json& step, const char* key) {
  const auto it = step.find(key);
  return it == step.end() ? QString() : QString::fromStdString(vs::payload::text(*it));
}

QPointF rounded(double x, double y) {
  return QPointF(std::round(x), std::round(y));
}

}  // namespace

WaterfallStep waterfall_step_from_map(const Json& step) {
  WaterfallStep out;
  if (!step.is_object())
    return out;
  out.label = read_text(step, "label");
  out.kind = read_text(step, "kind");
  out.value = read_number(step, "value");
  out.start = read_number(step, "start");
  out.end = read_number(step, "end");
  // A missing, null or empty baseline leaves the optional unset, so the bar is drawn from `start`;
  // an explicit 0 is kept and draws it from zero instead.
  const auto baseline = step.find("baseline");
  const bool absent = baseline == step.end() || baseline->is_null() ||
                      (baseline->is_string() && baseline->get_ref<const std::string&>().empty());
  if (!absent)
    out.baseline = vs::payload::number(*baseline);
  return out;
}

QColor waterfall_bar_color(const QString& kind) {
  const auto parsed = vs::try_parse_waterfall_step_kind(core::Value(kind.trimmed().toStdString()));
  if (!parsed)
    return QColor(QLatin1String(WATERFALL_DEFAULT));
  return QColor(QString::fromStdString(vs::ANALYTICS_PALETTE.waterfall_hex(*parsed)));
}

QString wrap_waterfall_label(const QString& label) {
  const QStringList words =
      label.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.size() <= 1)
    return label;
  // Integer halving gives the second line the extra word of an odd count: three words split 1 and
  // 2, five split 2 and 3.
  const qsizetype first = std::max<qsizetype>(1, words.size() / 2);
  return words.mid(0, first).join(QLatin1Char(' ')) + QLatin1Char('\n') +
         words.mid(first).join(QLatin1Char(' '));
}

int waterfall_minimum_height(std::size_t step_count) {
  if (step_count <= 8)
    return 420;
  if (step_count <= 10)
    return 480;
  return 540;
}

WaterfallRange waterfall_range(const std::vector<WaterfallStep>& steps) {
  // Seeding with 0 keeps the zero line inside the range whatever the signs of the steps.
  std::vector<double> values{0.0};
  for (const WaterfallStep& step : steps) {
    values.push_back(step.start);
    values.push_back(step.end);
    if (step.baseline)
      values.push_back(*step.baseline);
  }
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double minimum = *low;
  const double maximum = *high;
  // The floors of 1 keep the range open when every value is zero: it is then -1 to 1. For values
  // from 0 to 1000 the pad is 120 and the range -120 to 1120.
  const double span = std::max(1.0, maximum - minimum);
  const double pad = std::max(1.0, 0.12 * span);
  WaterfallRange range;
  range.y_min = std::min(minimum - pad, -0.35 * pad);
  range.y_max = std::max(maximum + pad, 0.35 * pad);
  const bool fractional = std::any_of(
      values.begin(), values.end(), [](double v) { return std::abs(v - std::round(v)) >= 0.005; });
  // Tests the padded limits, not the step values: whole amounts from 0 to 900 pad up to 1008 and
  // so get no decimals.
  const bool small = std::max(std::abs(range.y_min), std::abs(range.y_max)) < 1000.0;
  range.axis_decimals = fractional || small ? 2 : 0;
  return range;
}

WaterfallGeometry waterfall_geometry(const std::vector<WaterfallStep>& steps,
                                     const QRectF& widget_rect, double axis_label_width) {
  WaterfallGeometry g;
  g.outer = widget_rect.adjusted(OUTER_INSET, OUTER_INSET, -OUTER_INSET, -OUTER_INSET);
  if (steps.empty()) {
    g.empty_text_box =
        g.outer.adjusted(EMPTY_TEXT_INSET, EMPTY_TEXT_INSET, -EMPTY_TEXT_INSET, -EMPTY_TEXT_INSET);
    return g;
  }
  const double label_width = std::max(AXIS_LABEL_WIDTH, std::ceil(axis_label_width));
  const double plot_left = PLOT_LEFT + (label_width - AXIS_LABEL_WIDTH);
  g.plot = g.outer.adjusted(plot_left, PLOT_TOP, -PLOT_RIGHT, -PLOT_BOTTOM);
  g.range = waterfall_range(steps);
  const QRectF plot = g.plot;
  const double y_min = g.range.y_min;
  const double y_max = g.range.y_max;
  const auto y_of = [&](double v) {
    return plot.top() + (y_max - v) / std::max(1.0, y_max - y_min) * plot.height();
  };

  // Both limits get a line, six in all; for -120 to 1120 they fall at -120, 128, 376 and so on, so
  // zero needs a line of its own.
  for (int k = 0; k <= GRID_INTERVALS; ++k) {
    const double v = y_min + (y_max - y_min) / GRID_INTERVALS * k;
    const double y = y_of(v);
    g.grid.push_back({v, QLineF(rounded(plot.left(), y), rounded(plot.right(), y)),
                      QRectF(g.outer.left() + AXIS_LABEL_LEFT, y - 10.0, label_width, 20.0)});
  }
  g.zero_line = QLineF(plot.left(), y_of(0.0), plot.right(), y_of(0.0));

  const double count = static_cast<double>(std::max<std::size_t>(1, steps.size()));
  g.slot_width = plot.width() / count;
  g.bar_width = std::min(MAX_BAR_WIDTH, BAR_SHARE * g.slot_width);
  const double value_ceiling = g.outer.top() + VALUE_CEILING_GAP;
  const double label_line = plot.bottom() + LABEL_LINE_GAP;

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const WaterfallStep& step = steps[i];
    const double slot_left = plot.left() + g.slot_width * static_cast<double>(i);
    const double center = slot_left + g.slot_width / 2.0;
    const double bar_left = center - g.bar_width / 2.0;
    const double draw_start = step.baseline.value_or(step.start);
    const double draw_end = step.end;
    const double top = y_of(std::max(draw_start, draw_end));
    const double bottom = y_of(std::min(draw_start, draw_end));
    // Pixel y grows downwards, so `bottom` is the larger number; a step without change still shows
    // as a bar 2 pixels high.
    const double height = std::max(MIN_BAR_HEIGHT, bottom - top);

    WaterfallBarGeometry bar;
    bar.bar = QRectF(bar_left, top, g.bar_width, height);
    bar.color = waterfall_bar_color(step.kind);
    // The first bar has no predecessor. Later connectors leave the slot's left edge at the level
    // where the previous step ended, and run flat when this step starts there.
    if (i > 0) {
      // Aimed at this step's start even when its bar is drawn from a
      // baseline.
      bar.connector =
          QLineF(rounded(slot_left, y_of(steps[i - 1].end)), rounded(bar_left, y_of(step.start)));
    }
    bar.value = step.value;
    // The sign of `value`, not the bar's direction, picks the side: positive amounts sit above the
    // bar, negative ones below, zero above the zero line. The lower clamp lets the 20 pixel box
    // reach at most 10 below the plot, clear of the labels that start at 16.
    double value_top = 0.0;
    if (step.value > 0)
      value_top = std::max(value_ceiling, top - 28.0);
    else if (step.value < 0)
      value_top = std::min(plot.bottom() - 10.0, bottom + 6.0);
    else
      value_top = y_of(0.0) - 28.0;
    bar.value_box = QRectF(slot_left, value_top, g.slot_width, VALUE_BOX_HEIGHT);
    bar.label = wrap_waterfall_label(step.label);
    bar.label_box = QRectF(slot_left, label_line, g.slot_width,
                           g.outer.bottom() - LABEL_BOTTOM_GAP - label_line);
    g.bars.push_back(std::move(bar));
  }
  return g;
}

}  // namespace kelvo::ui

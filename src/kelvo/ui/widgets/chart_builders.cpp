#include "kelvo/ui/widgets/chart_builders.hpp"

#include <QFontMetricsF>
#include <QPalette>
#include <QPen>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarLegendMarker>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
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

QBarSet* make_bar_set(const vs::BarChartSeries& entry, const QColor& color) {
  auto* set = new QBarSet(qs(entry.name));
  set->setColor(color);
  // The theme's light border would be all a narrow bar shows.
  set->setBorderColor(color);
  QList<qreal> values;
  values.reserve(static_cast<qsizetype>(entry.values.size()));
  for (const double value : entry.values)
    values.push_back(value);
  set->append(values);
  return set;
}

// The bars of `currency` only (every series when it is empty). Another
// currency's series keeps its place as an empty, unseen set, so that the
// bars of each currency stand beside the others' rather than over them.
QBarSeries* make_bar_series(const std::vector<vs::BarChartSeries>& series,
                            const std::vector<QColor>& colors, const std::string& currency = {}) {
  auto* bars = new QBarSeries();
  for (std::size_t i = 0; i < series.size(); ++i) {
    const vs::BarChartSeries& entry = series[i];
    if (currency.empty() || entry.currency == currency) {
      bars->append(make_bar_set(entry, colors[i]));
    } else {
      auto* place = new QBarSet(QString());
      place->setColor(Qt::transparent);
      place->setBorderColor(Qt::transparent);
      bars->append(place);
    }
  }
  return bars;
}

// The empty sets that keep other currencies' places have no legend entry.
void hide_place_markers(QChart* chart, QBarSeries* bars) {
  for (QLegendMarker* marker : chart->legend()->markers(bars)) {
    if (auto* bar = qobject_cast<QBarLegendMarker*>(marker);
        bar != nullptr && bar->barset()->count() == 0)
      marker->setVisible(false);
  }
}

// The currencies the series are in, in the order they first come; fewer
// than two means one value axis serves them all.
std::vector<std::string> chart_currencies(const std::vector<vs::BarChartSeries>& bars,
                                          const std::vector<vs::LineChartSeries>& lines = {}) {
  std::vector<std::string> out;
  const auto add = [&out](const std::string& code) {
    if (!code.empty() && std::find(out.begin(), out.end(), code) == out.end())
      out.push_back(code);
  };
  for (const vs::BarChartSeries& entry : bars)
    add(entry.currency);
  for (const vs::LineChartSeries& entry : lines)
    add(entry.currency);
  return out;
}

// The lowest and highest value, with zero, of the series in `currency`
// (of every series when `every`).
std::pair<double, double> currency_range(const std::vector<vs::BarChartSeries>& bars,
                                         const std::vector<vs::LineChartSeries>& lines,
                                         const std::string& currency, bool every = false) {
  double low = 0.0;
  double high = 0.0;
  for (const vs::BarChartSeries& entry : bars) {
    if (!every && entry.currency != currency)
      continue;
    for (const double value : entry.values) {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  for (const vs::LineChartSeries& entry : lines) {
    if (!every && entry.currency != currency)
      continue;
    for (const auto& point : entry.points) {
      low = std::min(low, point.second);
      high = std::max(high, point.second);
    }
  }
  return {low, high};
}

std::pair<double, double> value_range(const std::vector<vs::BarChartSeries>& bars,
                                      const std::vector<vs::LineChartSeries>& lines) {
  return currency_range(bars, lines, {}, true);
}

// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that is not below
// `value` (above 0).
double round_step_up(double value) {
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (factor * power >= value * (1.0 - 1e-9))
      return factor * power;
  }
  return 10.0 * power;
}

// Writes the ticks `min`, `min + step`, ... (`ticks` of them) on the axis in
// the book's format, with at least `decimals` decimals and as many more (up
// to two) as the step needs.
void label_amount_ticks(QCategoryAxis* axis, double min, double step, int ticks,
                        const core::NumberFormatConfig& format, int decimals);

constexpr int ALIGNED_STEPS = 5;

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
    axis->setTitleBrush(text_color(palette));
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

std::vector<QColor> series_colors(const std::vector<SeriesColorKey>& series) {
  std::vector<QColor> out(series.size());
  // Each colour and the currency whose series has it.
  std::vector<std::pair<QRgb, std::string>> owners;
  const auto owner = [&owners](const QColor& color) -> const std::string* {
    for (const auto& [rgb, currency] : owners) {
      if (rgb == color.rgb())
        return &currency;
    }
    return nullptr;
  };
  const auto fresh = [&owner] {
    for (const std::string& hex : vs::ANALYTICS_PALETTE.multicolor) {
      const QColor color(qs(hex));
      if (owner(color) == nullptr)
        return color;
    }
    // The palette used up: hues of their own, apart from each other.
    for (int step = 0;; ++step) {
      const QColor color = QColor::fromHsv((step * 47 + 17) % 360, 150 + (step / 8) % 3 * 30, 235);
      if (owner(color) == nullptr)
        return color;
    }
  };
  // The first currency's series keep their colours; the others keep theirs
  // unless a series of another currency has it.
  const std::string first = series.empty() ? std::string() : series.front().currency;
  for (const bool firsts : {true, false}) {
    for (std::size_t i = 0; i < series.size(); ++i) {
      if ((series[i].currency == first) != firsts)
        continue;
      QColor color = chart_color(series[i].color_key);
      const std::string* has = owner(color);
      if (has != nullptr && *has != series[i].currency)
        color = fresh();
      if (owner(color) == nullptr)
        owners.emplace_back(color.rgb(), series[i].currency);
      out[i] = color;
    }
  }
  return out;
}

namespace {

// The colours of bars, then lines, of a chart (see series_colors).
std::vector<QColor> chart_series_colors(const std::vector<vs::BarChartSeries>& bars,
                                        const std::vector<vs::LineChartSeries>& lines = {}) {
  std::vector<SeriesColorKey> keys;
  for (const vs::BarChartSeries& entry : bars)
    keys.push_back({entry.color_key, entry.currency});
  for (const vs::LineChartSeries& entry : lines)
    keys.push_back({entry.color_key, entry.currency});
  return series_colors(keys);
}

// The width the legend's visible entries take in one row: each its label,
// its marker and the room between entries.
qreal legend_row_width(QChart& chart) {
  QLegend& legend = *chart.legend();
  const QFontMetricsF metrics(legend.font());
  const qreal marker = metrics.height();
  qreal width = 0.0;
  for (const QLegendMarker* entry : legend.markers()) {
    if (entry->isVisible())
      width += metrics.horizontalAdvance(entry->label()) + marker * 2.5;
  }
  qreal left = 0.0;
  qreal top = 0.0;
  qreal right = 0.0;
  qreal bottom = 0.0;
  legend.getContentsMargins(&left, &top, &right, &bottom);
  return width + left + right + marker * 2.0;
}

// Set on a chart whose legend has its own place (the pie's column).
constexpr const char* LEGEND_PLACED = "kelvo_legend_placed";

void place_legend(QChart& chart) {
  if (chart.property(LEGEND_PLACED).toBool())
    return;
  const qreal room = chart.size().width() - chart.margins().left() - chart.margins().right();
  if (room <= 0.0)
    return;
  const Qt::Alignment wanted = legend_row_width(chart) <= room ? Qt::AlignTop : Qt::AlignRight;
  if (chart.legend()->alignment() != wanted)
    chart.legend()->setAlignment(wanted);
}

}  // namespace

void keep_legend_whole(QChart* chart) {
  // Weighed again whenever the chart is resized; entries added later are
  // weighed at the next size, and once the event loop runs.
  QObject::connect(chart, &QGraphicsWidget::geometryChanged, chart,
                   [chart] { place_legend(*chart); });
  QTimer::singleShot(0, chart, [chart] { place_legend(*chart); });
}

QChart* make_base_chart(const QString& title, const QPalette& palette) {
  auto* chart = new QChart();
  chart->setTitle(title);
  chart->setTitleBrush(text_color(palette));
  chart->setBackgroundVisible(false);
  chart->legend()->setVisible(true);
  chart->legend()->setLabelColor(text_color(palette));
  keep_legend_whole(chart);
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
  const int ticks = std::max(2, axis->tickCount());
  label_amount_ticks(axis, axis->min(), (axis->max() - axis->min()) / (ticks - 1), ticks, format,
                     decimals);
}

namespace {

void label_amount_ticks(QCategoryAxis* axis, double min, double step, int ticks,
                        const core::NumberFormatConfig& format, int decimals) {
  const double max = min + step * (ticks - 1);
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

// One value axis per currency, titled with its code and drawn in the colour
// of its currency's first series, each scaled to its own values (the bars of
// a small currency are as readable as a large one's), on alternate sides;
// they share the grid: the same number of round steps with zero on the same
// line.
std::vector<QCategoryAxis*> add_currency_axes(QChart* chart,
                                              const std::vector<std::string>& currencies,
                                              const std::vector<std::pair<double, double>>& ranges,
                                              const std::vector<QColor>& axis_colors,
                                              const core::NumberFormatConfig& format) {
  // The share of the height below zero is the largest any currency needs.
  double below = 0.0;
  bool any_above = false;
  for (const auto& [low, high] : ranges) {
    if (high - low > 0)
      below = std::max(below, -low / (high - low));
    any_above = any_above || high > 0;
  }
  int steps_below = static_cast<int>(std::ceil(below * ALIGNED_STEPS - 1e-9));
  if (any_above)
    steps_below = std::min(steps_below, ALIGNED_STEPS - 1);
  const int steps_above = ALIGNED_STEPS - steps_below;
  std::vector<QCategoryAxis*> axes;
  for (std::size_t i = 0; i < currencies.size(); ++i) {
    const auto [low, high] = ranges[i];
    double needed = 0.0;
    if (steps_above > 0)
      needed = std::max(needed, high / steps_above);
    if (steps_below > 0)
      needed = std::max(needed, -low / steps_below);
    const double step = needed > 0 ? round_step_up(needed) : 1.0;
    QCategoryAxis* axis = make_amount_axis();
    axis->setTitleText(qs(currencies[i]));
    if (i < axis_colors.size() && axis_colors[i].isValid()) {
      QPen pen(axis_colors[i]);
      pen.setWidth(3);
      axis->setLinePen(pen);
    }
    chart->addAxis(axis, i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
    label_amount_ticks(axis, -steps_below * step, step, ALIGNED_STEPS + 1, format, 0);
    if (i > 0)
      axis->setGridLineVisible(false);
    axes.push_back(axis);
  }
  return axes;
}

// The bars of several currencies, each currency's on its own axis.
// `colors` holds the bars' colours, then the lines'.
std::vector<QCategoryAxis*> add_currency_bars(QChart* chart, QBarCategoryAxis* categories,
                                              const std::vector<vs::BarChartSeries>& series,
                                              const std::vector<vs::LineChartSeries>& lines,
                                              const std::vector<std::string>& currencies,
                                              const std::vector<QColor>& colors,
                                              const core::NumberFormatConfig& format) {
  std::vector<QBarSeries*> bars;
  std::vector<std::pair<double, double>> ranges;
  std::vector<QColor> axis_colors;
  for (const std::string& currency : currencies) {
    // Lines alone have no bars to hold places for.
    if (!series.empty()) {
      bars.push_back(make_bar_series(series, colors, currency));
      // Every currency's places share a category: the bars take most of it.
      bars.back()->setBarWidth(0.9);
      chart->addSeries(bars.back());
      hide_place_markers(chart, bars.back());
    }
    ranges.push_back(currency_range(series, lines, currency));
    QColor first;
    for (std::size_t i = 0; i < series.size() + lines.size() && !first.isValid(); ++i) {
      const std::string& of =
          i < series.size() ? series[i].currency : lines[i - series.size()].currency;
      if (of == currency)
        first = colors[i];
    }
    axis_colors.push_back(first);
  }
  chart->addAxis(categories, Qt::AlignBottom);
  std::vector<QCategoryAxis*> axes =
      add_currency_axes(chart, currencies, ranges, axis_colors, format);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    bars[i]->attachAxis(categories);
    bars[i]->attachAxis(axes[i]);
  }
  return axes;
}

}  // namespace

QChart* make_bar_chart(const vs::BarChartState& state, const QPalette& palette) {
  QChart* chart = make_base_chart(qs(state.title), palette);
  if (const std::vector<std::string> currencies = chart_currencies(state.series);
      currencies.size() > 1) {
    add_currency_bars(chart, make_category_axis(state.categories), state.series, {}, currencies,
                      chart_series_colors(state.series), state.number_format);
    style_axes(chart, palette);
    return chart;
  }
  QBarSeries* bars = make_bar_series(state.series, chart_series_colors(state.series));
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
  const std::vector<std::string> currencies = chart_currencies(state.bar_series, state.line_series);
  const bool several = currencies.size() > 1;
  // Lines alone stand over the categories themselves; beside bars they need
  // an axis of their own (see the header).
  const bool lines_alone = state.bar_series.empty();
  const std::vector<QColor> colors = chart_series_colors(state.bar_series, state.line_series);
  QBarSeries* bars = several || lines_alone ? nullptr : make_bar_series(state.bar_series, colors);
  if (bars != nullptr)
    chart->addSeries(bars);

  std::vector<QLineSeries*> lines;
  for (std::size_t i = 0; i < state.line_series.size(); ++i) {
    const vs::LineChartSeries& entry = state.line_series[i];
    auto* line = new QLineSeries();
    line->setName(qs(entry.name));
    line->setColor(colors[state.bar_series.size() + i]);
    for (const auto& [x, y] : entry.points)
      line->append(x, y);
    chart->addSeries(line);
    lines.push_back(line);
  }

  QBarCategoryAxis* categories = make_category_axis(state.categories);
  QAbstractAxis* line_axis = categories;
  const auto add_line_axis = [&] {
    if (lines_alone)
      return;
    const auto n = static_cast<int>(state.categories.size());
    auto* own = new QValueAxis();
    own->setRange(0, std::max(0, n - 1));
    own->setTickCount(std::max(2, n));
    own->setVisible(false);
    chart->addAxis(own, Qt::AlignBottom);
    line_axis = own;
  };

  if (several) {
    // Each currency's bars and lines on its own axis.
    const std::vector<QCategoryAxis*> axes =
        add_currency_bars(chart, categories, state.bar_series, state.line_series, currencies,
                          colors, state.number_format);
    add_line_axis();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto at =
          std::find(currencies.begin(), currencies.end(), state.line_series[i].currency);
      lines[i]->attachAxis(line_axis);
      lines[i]->attachAxis(
          axes[at == currencies.end() ? 0 : static_cast<std::size_t>(at - currencies.begin())]);
    }
    style_axes(chart, palette);
    return chart;
  }

  QCategoryAxis* values = make_amount_axis();
  chart->addAxis(categories, Qt::AlignBottom);
  chart->addAxis(values, Qt::AlignLeft);
  add_line_axis();
  if (bars != nullptr) {
    bars->attachAxis(categories);
    bars->attachAxis(values);
  }
  for (QLineSeries* line : lines) {
    line->attachAxis(line_axis);
    line->attachAxis(values);
  }
  // The bars and the lines live in two domains: the shared value axis is
  // given a range that holds both, with zero.
  const auto [low, high] = value_range(state.bar_series, state.line_series);
  set_amount_axis_range(values, low, high, state.number_format);
  style_axes(chart, palette);
  return chart;
}

QChart* make_pie_chart(const vs::PieChartState& state, const QPalette& palette,
                       std::function<void(const QString& label)> on_slice_clicked) {
  QChart* chart = make_base_chart(qs(state.title), palette);
  // The currencies of the slices, in the order they first come: each is a
  // pie of its own, side by side, so that no slice is a share of amounts of
  // several currencies.
  std::vector<std::string> currencies;
  for (const vs::PieChartSlice& entry : state.slices) {
    if (std::find(currencies.begin(), currencies.end(), entry.currency) == currencies.end())
      currencies.push_back(entry.currency);
  }
  if (currencies.empty())
    currencies.emplace_back();
  const auto pies = static_cast<double>(currencies.size());
  for (std::size_t i = 0; i < currencies.size(); ++i) {
    auto* pie = new QPieSeries();
    pie->setName(qs(currencies[i]));
    if (state.hole_size > 0)
      pie->setHoleSize(state.hole_size);
    if (currencies.size() > 1) {
      pie->setHorizontalPosition((static_cast<double>(i) + 0.5) / pies);
      pie->setPieSize(std::min(0.7, 0.95 / pies));
    }
    for (const vs::PieChartSlice& entry : state.slices) {
      if (entry.currency != currencies[i])
        continue;
      auto* slice = pie->append(qs(entry.label), entry.value);
      slice->setColor(QColor(qs(entry.color)));
    }
    if (on_slice_clicked) {
      // The handler runs from the event loop: it may replace this very
      // chart, which must not go while it is still sending the click.
      QObject::connect(
          pie, &QPieSeries::clicked, pie, [pie, handler = on_slice_clicked](QPieSlice* slice) {
            if (slice == nullptr)
              return;
            QTimer::singleShot(0, pie, [handler, label = slice->label()] { handler(label); });
          });
    }
    chart->addSeries(pie);
  }
  // Slice labels can be long: a column of them beside the pie has room.
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->setProperty(LEGEND_PLACED, true);
  return chart;
}

void replace_chart(QChartView* view, QChart* chart) {
  QChart* previous = view->chart();
  view->setChart(chart);
  if (previous != nullptr && previous != chart)
    delete previous;
}

}  // namespace kelvo::ui

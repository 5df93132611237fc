#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/reports_view_state.hpp"
#include "kelvo/core/number_format.hpp"

class QCategoryAxis;
class QChart;
class QChartView;
class QPalette;

// Qt charts built from the chart states of the view services, in the one
// style the reports and analysis pages share: no chart background, the
// legend in the page's text colour, series colours from the analytics
// palette.
namespace kelvo::ui {

// The colour of a series' colour key: a key starting with "#" is the colour
// itself; otherwise the key, trimmed and lower-cased, names an analytics
// role whose palette colour is used; anything else is #9FB3C8.
QColor chart_color(std::string_view color_key);

// A series' colour key and its currency (empty for none).
struct SeriesColorKey {
  std::string color_key;
  std::string currency;
};
// The colour of each series of one chart, in order: its key's colour
// (chart_color), unless a series of another currency has that colour; such
// a series takes the first analytics palette colour no series has, then a
// hue of its own once the palette is used up. The first series' currency
// keeps every colour its keys give, so that no two currencies share one and
// each line or bar can be matched to its currency's axis.
std::vector<QColor> series_colors(const std::vector<SeriesColorKey>& series);

// An empty chart with the title, no background and the legend shown in the
// palette's text colour (#DDD when that colour is invalid), kept whole.
QChart* make_base_chart(const QString& title, const QPalette& palette);

// Keeps every legend entry of the chart whole at any size: the legend
// stands above the plot while its entries fit in one row across the chart,
// and in a column beside it when they do not (one row would cut each name
// short, "Ingreso ·…").
void keep_legend_whole(QChart* chart);

// A value axis whose tick labels are amounts written in the book's number
// format (its grouping and separators), where the toolkit's own labels
// would read "1000.00" whatever the book says. Its ticks come from
// `set_amount_axis_range`.
QCategoryAxis* make_amount_axis();

// Gives the axis the range [low, high] widened to round numbers and labels
// each tick with at least `decimals` decimals and as many more (up to two)
// as the step between ticks needs. An empty range becomes [low, low + 1].
void set_amount_axis_range(QCategoryAxis* axis, double low, double high,
                           const core::NumberFormatConfig& format, int decimals = 0);

// One bar set per series over a category axis at the bottom and an amount
// axis at the left.
QChart* make_bar_chart(const app::view_services::BarChartState& state, const QPalette& palette);

// Bars as above, and lines on a hidden value axis from 0 to n - 1 (n the
// number of categories) along the bottom, so a point at x = k stands over
// the k-th category; the lines share the bars' value axis. Without bars the
// lines stand on the category axis itself. Series of several currencies
// (their `currency`) are each drawn on that currency's own value axis,
// titled with its code, as the bar charts are.
QChart* make_bar_line_chart(const app::view_services::BarLineChartState& state,
                            const QPalette& palette);

// One pie series with a slice per entry in its own colour, holed when the
// state's hole size is above 0; slices of several currencies make one pie
// per currency, side by side, each of its own currency's slices. `on_slice_clicked`, when given,
// receives the label of a clicked slice from the event loop, so it may replace the chart.
QChart* make_pie_chart(const app::view_services::PieChartState& state, const QPalette& palette,
                       std::function<void(const QString& label)> on_slice_clicked = {});

// Sets `chart` on the view and deletes the chart it showed before, which the
// view does not do itself.
void replace_chart(QChartView* view, QChart* chart);

}  // namespace kelvo::ui

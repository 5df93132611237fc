#pragma once

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "kelvo/core/json_fwd.hpp"

// Where everything of the analysis page's waterfall goes, in widget pixels
// (x to the right, y downwards). The widget paints exactly this; nothing
// here paints or reads settings, so the layout can be checked number by
// number.
namespace kelvo::ui {

// One step of the waterfall as the chart reads it.
struct WaterfallStep {
  QString label;
  QString kind;
  double value = 0.0;
  double start = 0.0;
  double end = 0.0;
  // The level the bar is drawn from instead of `start`.
  std::optional<double> baseline;
};

// A step map (label, kind, value, start, end, baseline): a missing or
// empty number reads as 0, a missing or empty baseline as none.
WaterfallStep waterfall_step_from_map(const Json& step);

// The bar colour of a step kind (trimmed and lower-cased first); an empty
// or unknown kind gets the default colour.
QColor waterfall_bar_color(const QString& kind);

// One word or none: unchanged. Otherwise two lines joined by "\n", the
// first holding half of the words (rounded down, at least one).
QString wrap_waterfall_label(const QString& label);

// 420 up to eight steps, 480 up to ten, 540 above.
int waterfall_minimum_height(std::size_t step_count);

struct WaterfallRange {
  double y_min = 0.0;
  double y_max = 0.0;
  // Decimals of the grid labels: 0 or 2.
  int axis_decimals = 2;
};

// The value range over 0 and every start, end and baseline, padded so that
// zero always lies inside with room on both sides.
WaterfallRange waterfall_range(const std::vector<WaterfallStep>& steps);

struct WaterfallGridLine {
  double value = 0.0;
  QLineF line;
  // Where the value's label is written, right-aligned.
  QRectF label_box;
};

struct WaterfallBarGeometry {
  QRectF bar;
  QColor color;
  // From the previous step's end to this step's start; none for the first.
  std::optional<QLineF> connector;
  double value = 0.0;
  QRectF value_box;
  QString label;  // wrapped
  QRectF label_box;
};

struct WaterfallGeometry {
  QRectF outer;
  // Only without steps: where the empty-state text is centred.
  QRectF empty_text_box;
  QRectF plot;
  WaterfallRange range;
  std::vector<WaterfallGridLine> grid;
  QLineF zero_line;
  double slot_width = 0.0;
  double bar_width = 0.0;
  std::vector<WaterfallBarGeometry> bars;

  bool empty() const { return bars.empty(); }
};

// The whole layout of the chart in a widget of the given rectangle. The
// grid labels get a box 44 px wide; `axis_label_width`, the width of the
// widest grid label, widens the box and moves the plot's left edge by as
// much when the labels need more room.
WaterfallGeometry waterfall_geometry(const std::vector<WaterfallStep>& steps,
                                     const QRectF& widget_rect, double axis_label_width = 0.0);

// The chart's fixed colours.
inline constexpr const char* WATERFALL_BACKGROUND = "#2A394A";
inline constexpr const char* WATERFALL_BORDER = "#6E8198";
inline constexpr const char* WATERFALL_GRID = "#40556F";
inline constexpr const char* WATERFALL_TEXT = "#D6DEE8";
inline constexpr const char* WATERFALL_VALUE_TEXT = "#F5F7FA";
inline constexpr const char* WATERFALL_CONNECTOR = "#88A9C3";
inline constexpr const char* WATERFALL_DEFAULT = "#9FB3C8";

}  // namespace kelvo::ui

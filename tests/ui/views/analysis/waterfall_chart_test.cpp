/*
 * Checks a waterfall chart from its numbers up to its painted pixels. Step maps become steps,
 * steps give a padded value range, and steps with a widget rectangle give bars, connectors, grid
 * lines and text boxes, all compared with tables worked out by hand and without a widget. The last
 * two tests build the real widget on the fixture's database, feed it JSON steps and look at its
 * minimum height, empty text and colours. The painting test samples points taken from the first
 * geometry case, so a change to margins, padding or bar width must be carried through both.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <tuple>
#include <vector>

#include "kelvo/core/json.hpp"
#include "kelvo/ui/views/analysis/waterfall_chart_widget.hpp"
#include "kelvo/ui/views/analysis/waterfall_geometry.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::ui {
namespace {

// The arguments are not in the struct's order: the label comes last here and first in the step.
// Value, start and end are all doubles, so swapping them still compiles and only shows up as a
// wrong expectation.
WaterfallStep step(const char* kind, double value, double start, double end,
                   std::optional<double> baseline = std::nullopt, const char* label = "Step") {
  return {QString::fromUtf8(label), QString::fromUtf8(kind), value, start, end, baseline};
}

// A failure is reported at these lines and not at the caller's, so callers in loops set
// SCOPED_TRACE to tell which case broke.
void expect_rect(const QRectF& actual, const QRectF& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
  EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
  EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// The pad is 12% of the span, and at least 1: 0 to 1000 gives 120 on both sides, while 0 to 5
// would give 0.6 and so gets 1. Zero is part of the span even when every step lies below it. The
// axis drops its decimals in the cases that reach 1000 with whole values: 800 is whole but too
// small, and 1500.25 is large but not whole.
TEST(WaterfallRange, PadsAroundZeroAndPicksTheAxisDecimals) {
  const struct {
    const char* name;
    std::vector<WaterfallStep> steps;
    double y_min;
    double y_max;
    int decimals;
  } cases[] = {
      {"one step from 0 to 1000", {step("income_total", 1000, 0, 1000)}, -120, 1120, 0},
      {"steps between 0 and 800 stay below 1000",
       {step("income_total", 800, 0, 800), step("expense", -500, 800, 300)},
       -96,
       896,
       2},
      {"a step ending at 1500.25",
       {step("income_total", 1500.25, 0, 1500.25)},
       -180.03,
       1680.28,
       2},
      {"all steps at 0", {step("income_total", 0, 0, 0), step("expense", 0, 0, 0)}, -1, 1, 2},
      {"no steps", {}, -1, 1, 2},
      {"a small span keeps a pad of 1", {step("income_total", 5, 0, 5)}, -1, 6, 2},
      {"only below zero", {step("deficit_total", -2000, 0, -2000)}, -2240, 240, 0},
      {"a baseline widens the range",
       {step("income_total", 1000, 0, 1000), step("expense", -500, 1000, 500, 2000)},
       -240,
       2240,
       0},
      {"a value near a whole number counts as whole",
       {step("income_total", 2000.004, 0, 2000.004)},
       -240.00048,
       2240.00448,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WaterfallRange range = waterfall_range(c.steps);
    // This tolerance is wider than the 0.00048 by which the last case differs from a plain 2000,
    // so that case is really decided by the decimals below.
    EXPECT_NEAR(range.y_min, c.y_min, 0.01);
    EXPECT_NEAR(range.y_max, c.y_max, 0.01);
    EXPECT_EQ(range.axis_decimals, c.decimals);
  }
}

// The widget sizes below give a plot 400 px wide whose heights make one
// value unit a round number of pixels: the plot is the rectangle shrunk by 8,
// then by 56 at the left, 26 at the top, 22 at the right and 104 at the
// bottom.
TEST(WaterfallGeometry, PlacesBarsConnectorsAndLabels) {
  struct Bar {
    QRectF bar;
    // Empty for the first bar, which has no earlier step to join. Later ones run from the slot's
    // left edge to the bar's left edge, at the height of the step's start.
    std::optional<QLineF> connector;
    QRectF value_box;
  };
  const struct {
    const char* name;
    QRectF widget;
    std::vector<WaterfallStep> steps;
    std::vector<Bar> bars;
  } cases[] = {
      // Range -120..1120 over 310 px: 0.25 px per unit, y(v) = 34 + (1120 - v) / 4.
      {"an income then an expense",
       QRectF(0, 0, 494, 456),
       {step("income_total", 1000, 0, 1000), step("expense", -400, 1000, 600)},
       {{QRectF(128, 64, 72, 250), std::nullopt, QRectF(64, 36, 200, 20)},
        {QRectF(328, 64, 72, 100), QLineF(264, 64, 328, 64), QRectF(264, 170, 200, 20)}}},
      {"a bar drawn from its baseline keeps the connector on its start",
       QRectF(0, 0, 494, 456),
       {step("income_total", 1000, 0, 1000), step("savings_allocation", 600, 1000, 600, 0.0)},
       {{QRectF(128, 64, 72, 250), std::nullopt, QRectF(64, 36, 200, 20)},
        {QRectF(328, 164, 72, 150), QLineF(264, 64, 328, 64), QRectF(264, 136, 200, 20)}}},
      // Range -60..560 over 310 px: y(v) = 34 + (560 - v) / 2.
      {"a flat step is 2 px high and a zero value sits above the zero line",
       QRectF(0, 0, 494, 456),
       {step("month_balance", 0, 500, 500)},
       {{QRectF(228, 64, 72, 2), std::nullopt, QRectF(64, 286, 400, 20)}}},
      // Range -1120..120 over 124 px: y(v) = 34 + (120 - v) / 10; the plot
      // ends at 158, so the label stops 10 px above it.
      {"a negative value never goes lower than 10 px above the plot bottom",
       QRectF(0, 0, 494, 270),
       {step("deficit_total", -1000, 0, -1000)},
       {{QRectF(228, 46, 72, 100), std::nullopt, QRectF(64, 148, 400, 20)}}},
      // Range -120..1120 over 62 px: y(v) = 34 + (1120 - v) / 20; the
      // ceiling (outer top + 10) wins.
      {"a positive value never goes above the value ceiling",
       QRectF(0, 0, 494, 208),
       {step("income_total", 1000, 0, 1000)},
       {{QRectF(228, 40, 72, 50), std::nullopt, QRectF(64, 18, 400, 20)}}},
      // Eleven slots of 20 px: the bar takes 58% of the slot.
      {"narrow slots",
       QRectF(0, 0, 314, 456),
       std::vector<WaterfallStep>(11, step("expense", 0, 0, 0)),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WaterfallGeometry g = waterfall_geometry(c.steps, c.widget);
    // Stops the test here, since the loop below indexes the bars without a check.
    ASSERT_EQ(g.bars.size(), c.steps.size());
    // Runs over the expected bars and not the steps, because the narrow case lists none and is
    // checked by its widths further down.
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
      SCOPED_TRACE(i);
      expect_rect(g.bars[i].bar, c.bars[i].bar);
      expect_rect(g.bars[i].value_box, c.bars[i].value_box);
      // Has to be an assert: the lines below dereference both connectors.
      ASSERT_EQ(g.bars[i].connector.has_value(), c.bars[i].connector.has_value());
      if (c.bars[i].connector) {
        EXPECT_EQ(*g.bars[i].connector, *c.bars[i].connector);
      }
    }
    // The narrow case is recognised by its step count alone, so another case with eleven steps
    // would be held to these widths too.
    if (c.steps.size() == 11) {
      EXPECT_NEAR(g.slot_width, 20, 1e-9);
      EXPECT_NEAR(g.bar_width, 11.6, 1e-9);
      // The fourth slot starts at 124 and is centred at 134.
      EXPECT_NEAR(g.bars[3].bar.x(), 128.2, 1e-9);
      EXPECT_NEAR(g.bars[3].bar.width(), 11.6, 1e-9);
    }
  }
}

// Six lines cut the range into five equal parts: 1240 / 5 = 248 units, or 62 px, from the plot's
// bottom up to its top. Zero need not fall on one of them, so it has its own line at 34 + 1120 / 4
// = 314.
TEST(WaterfallGeometry, GridZeroLineAndLabelBoxes) {
  // Range -120..1120 over 310 px: y(v) = 34 + (1120 - v) / 4.
  const WaterfallGeometry g =
      waterfall_geometry({step("income_total", 1000, 0, 1000, std::nullopt, "Total net income"),
                          step("expense", -400, 1000, 600, std::nullopt, "Other expenses")},
                         QRectF(0, 0, 494, 456));
  expect_rect(g.outer, QRectF(8, 8, 478, 440));
  expect_rect(g.plot, QRectF(64, 34, 400, 310));
  ASSERT_EQ(g.grid.size(), 6u);
  const double values[] = {-120, 128, 376, 624, 872, 1120};
  const double ys[] = {344, 282, 220, 158, 96, 34};
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(g.grid[k].value, values[k], 1e-9);
    EXPECT_EQ(g.grid[k].line, QLineF(64, ys[k], 464, ys[k]));
    expect_rect(g.grid[k].label_box, QRectF(14, ys[k] - 10, 44, 20));
  }
  EXPECT_EQ(g.zero_line, QLineF(64, 314, 464, 314));
  // Labels run from 16 px under the plot to 10 px above the outer bottom.
  expect_rect(g.bars[0].label_box, QRectF(64, 360, 200, 78));
  expect_rect(g.bars[1].label_box, QRectF(264, 360, 200, 78));
  EXPECT_EQ(g.bars[0].label, QStringLiteral("Total\nnet income"));
  EXPECT_EQ(g.bars[1].label, QStringLiteral("Other\nexpenses"));
}

// The label column is 44 px at least and a wider text is rounded up to whole pixels: 60.5 becomes
// 61, which puts the plot at 14 + 61 + 6 = 81. The right edge stays put, so the plot gets
// narrower.
TEST(WaterfallGeometry, WideAxisLabelsMoveThePlotInsteadOfBeingCut) {
  const std::vector<WaterfallStep> steps{step("income_total", 1000, 0, 1000)};
  // Only the first entry names its type; the bare braces after it take theirs from that one.
  for (const auto& [width, plot_left, label_width] :
       {std::tuple{0.0, 64.0, 44.0}, {40.0, 64.0, 44.0}, {60.5, 81.0, 61.0}}) {
    SCOPED_TRACE(width);
    const WaterfallGeometry g = waterfall_geometry(steps, QRectF(0, 0, 494, 456), width);
    EXPECT_EQ(g.plot.left(), plot_left);
    EXPECT_EQ(g.plot.right(), 464);
    EXPECT_EQ(g.grid.front().label_box.left(), 14);
    EXPECT_EQ(g.grid.front().label_box.width(), label_width);
    // The labels end 6 px before the plot.
    EXPECT_EQ(g.grid.front().label_box.right() + 6, g.plot.left());
  }
}

// The text box is the outer box shrunk by 20 px on each side: 8 + 20 = 28 and 384 - 40 = 344.
TEST(WaterfallGeometry, WithoutStepsOnlyTheBoxAndTheEmptyText) {
  const WaterfallGeometry g = waterfall_geometry({}, QRectF(0, 0, 400, 300));
  EXPECT_TRUE(g.empty());
  expect_rect(g.outer, QRectF(8, 8, 384, 284));
  expect_rect(g.empty_text_box, QRectF(28, 28, 344, 244));
  EXPECT_TRUE(g.grid.empty());
}

// The first line gets half the words, rounded down: five words split into two and three. Runs of
// spaces and tabs become one space once a label is split, but a label of a single word comes back
// untouched, outer spaces included.
TEST(WaterfallLabels, WrapIntoTwoLinesAtHalfTheWords) {
  const struct {
    const char* label;
    const char* wrapped;
  } cases[] = {
      {"Income", "Income"},
      {"", ""},
      {"  Income ", "  Income "},
      {"Other expenses", "Other\nexpenses"},
      {"Total net income", "Total\nnet income"},
      {"Savings for the future", "Savings for\nthe future"},
      {"a b c d e", "a b\nc d e"},
      {"Other   expenses\tnow", "Other\nexpenses now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(wrap_waterfall_label(QString::fromUtf8(c.label)), QString::fromUtf8(c.wrapped));
  }
}

// Kinds match whatever their case and outer spaces, and an unknown or empty kind falls back to the
// grey.
TEST(WaterfallSteps, ColoursByKindAndLenientStepMaps) {
  const struct {
    const char* kind;
    const char* color;
  } colours[] = {
      {"income_total", "#2ec4b6"},  {"Expense ", "#ff6b6b"},
      {"financing", "#f4a261"},     {"SAVINGS_ALLOCATION", "#8ac926"},
      {"deficit_total", "#ff9f1c"}, {"surplus_total", "#4d96ff"},
      {"month_balance", "#4d96ff"}, {" final_total", "#00b8d9"},
      {"other", "#9fb3c8"},         {"", "#9fb3c8"},
  };
  for (const auto& c : colours) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(waterfall_bar_color(QString::fromUtf8(c.kind)).name(), QString::fromUtf8(c.color));
  }

  // The start is given as text and still read as a number, and the extra key does no harm. A
  // baseline of 0 must come out as a real baseline, distinct from having none, as it changes where
  // the bar is drawn from.
  const WaterfallStep full = waterfall_step_from_map(Json{{"label", "Rent"},
                                                          {"kind", "expense"},
                                                          {"value", -950.5},
                                                          {"start", "2000"},
                                                          {"end", 1049.5},
                                                          {"baseline", 0},
                                                          {"is_grouped", true}});
  EXPECT_EQ(full.label, QStringLiteral("Rent"));
  EXPECT_EQ(full.kind, QStringLiteral("expense"));
  EXPECT_DOUBLE_EQ(full.value, -950.5);
  EXPECT_DOUBLE_EQ(full.start, 2000);
  EXPECT_DOUBLE_EQ(full.end, 1049.5);
  ASSERT_TRUE(full.baseline.has_value());
  EXPECT_DOUBLE_EQ(*full.baseline, 0);

  // Null, empty text and a missing key count alike: 0 for a number, no value for the baseline.
  for (const Json& sparse : {Json{{"value", ""}, {"baseline", nullptr}},
                             Json{{"start", nullptr}, {"baseline", ""}}, Json::object()}) {
    SCOPED_TRACE(sparse.dump());
    const WaterfallStep read = waterfall_step_from_map(sparse);
    EXPECT_EQ(read.label, QString());
    EXPECT_EQ(read.value, 0);
    EXPECT_EQ(read.start, 0);
    EXPECT_EQ(read.end, 0);
    EXPECT_FALSE(read.baseline.has_value());
  }
}

class WaterfallWidgetTest : public test::DatabaseTest {};

// The height is 420 up to eight steps and then grows by 60 for every two steps begun: nine and ten
// give 480, eleven gives 540. The counts go up and down so that the height is also seen to shrink
// again.
TEST_F(WaterfallWidgetTest, MinimumHeightFollowsTheStepCount) {
  db.setting.set("language", "es");
  WaterfallChartWidget chart(db);
  EXPECT_EQ(chart.minimumHeight(), 420);
  EXPECT_EQ(chart.empty_state_text(),
            QStringLiteral("No hay datos suficientes para graficar la cascada."));
  const Json one{{"kind", "expense"}, {"value", -1}, {"start", 1}, {"end", 0}};
  for (const auto& [count, height] :
       {std::pair{9, 480}, {11, 540}, {10, 480}, {8, 420}, {0, 420}}) {
    SCOPED_TRACE(count);
    // The parentheses matter: braces would make a list of two JSON values, the count and the step.
    chart.set_steps(std::vector<Json>(static_cast<std::size_t>(count), one));
    EXPECT_EQ(chart.minimumHeight(), height);
    EXPECT_EQ(chart.steps().size(), static_cast<std::size_t>(count));
  }
}

TEST_F(WaterfallWidgetTest, PaintsEachBarInItsKindColourOnTheFramedBox) {
  WaterfallChartWidget chart(db);
  // The size of the first geometry case, so its coordinates hold here. It is taller than the 420
  // px minimum, which would otherwise override the resize.
  chart.resize(494, 456);
  chart.set_steps({Json{{"label", "Income"},
                        {"kind", "income_total"},
                        {"value", 1000},
                        {"start", 0},
                        {"end", 1000}},
                   Json{{"label", "Other expenses"},
                        {"kind", "Expense "},
                        {"value", -400},
                        {"start", 1000},
                        {"end", 600}}});
  QImage image(chart.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and the check outside the box needs a known colour.
  image.fill(Qt::black);
  // DrawChildren without DrawWindowBackground keeps the widget's own background out of the
  // picture, so the black fill survives wherever the chart paints nothing.
  chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // Bar centres (see the geometry above), and the box's background between
  // the bars, away from grid lines and texts.
  EXPECT_EQ(QColor(image.pixel(164, 200)).name(), QStringLiteral("#2ec4b6"));
  // The second bar spans y 64 to 164, so 120 hits it. At 250 the point is below the bar and its
  // value box (170 to 190), and between the grid lines at 220 and 282.
  EXPECT_EQ(QColor(image.pixel(364, 120)).name(), QStringLiteral("#ff6b6b"));
  EXPECT_EQ(QColor(image.pixel(364, 250)).name(), QStringLiteral("#2a394a"));
  // Outside the box the widget paints nothing.
  EXPECT_EQ(QColor(image.pixel(2, 2)).name(), QStringLiteral("#000000"));

  // The point that was inside the first bar must now show the box's background, which proves the
  // old steps are gone.
  chart.set_steps({});
  image.fill(Qt::black);
  chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(QColor(image.pixel(164, 200)).name(), QStringLiteral("#2a394a"));
}

}  // namespace
}  // namespace kelvo::ui

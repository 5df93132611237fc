#include "kelvo/ui/widgets/chart_builders.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPalette>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace vs = app::view_services;

TEST(ChartColorTest, AHexKeyIsItselfARoleNameItsPaletteColourAnythingElseTheFallback) {
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {
      {"#123456", "#123456"},  {"income", "#2EC4B6"},     {"Income ", "#2EC4B6"},
      {" EXPENSE", "#FF6B6B"}, {"net", "#4D96FF"},        {"secondary", "#00B8D9"},
      {"actual", "#FF6B6B"},   {"flow_total", "#00B8D9"}, {"teal", "#9FB3C8"},
      {"", "#9FB3C8"},         {"flow total", "#9FB3C8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(chart_color(c.key), QColor(QString::fromLatin1(c.expected)));
  }
}

TEST(ChartBuildersTest, ABarChartHasOneSetPerSeriesOverItsCategories) {
  QPalette palette;
  palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#112233")));
  const vs::BarChartState state{
      .title = "Totals",
      .categories = {"2025-01", "2025-02"},
      .series = {{"Income", {10.5, 20}, "income"}, {"Net", {-1, 2}, "#ABCDEF"}}};
  const std::unique_ptr<QChart> chart(make_bar_chart(state, palette));
  EXPECT_EQ(chart->title(), QStringLiteral("Totals"));
  EXPECT_FALSE(chart->isBackgroundVisible());
  EXPECT_TRUE(chart->legend()->isVisible());
  EXPECT_EQ(chart->legend()->labelColor(), QColor(QStringLiteral("#112233")));
  ASSERT_EQ(chart->series().size(), 1);
  auto* bars = qobject_cast<QBarSeries*>(chart->series().front());
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->count(), 2);
  EXPECT_EQ(bars->barSets()[0]->label(), QStringLiteral("Income"));
  EXPECT_EQ(bars->barSets()[0]->at(0), 10.5);
  EXPECT_EQ(bars->barSets()[1]->color(), QColor(QStringLiteral("#ABCDEF")));
  EXPECT_EQ(bars->barSets()[1]->at(0), -1.0);
  // The series is attached to a category axis and a value axis.
  QStringList kinds;
  for (QAbstractAxis* axis : bars->attachedAxes()) {
    if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) {
      EXPECT_EQ(categories->categories(), (QStringList{"2025-01", "2025-02"}));
    }
    kinds << QString::number(axis->type());
  }
  EXPECT_EQ(kinds.size(), 2);
}

// Two currencies of very different sizes: each has its own value axis,
// titled with its code and scaled to its own figures, so that the smaller
// one's bars are as tall as the larger one's; the axes share the grid, zero
// on the same line, and each currency's bars stand beside the other's. The
// lines of a bar-and-line chart follow their currency's axis.
TEST(ChartBuildersTest, EachCurrencyOfAChartHasItsOwnAxisScaledToItsFigures) {
  const std::vector<vs::BarChartSeries> bars{{"Income \u00B7 MXN", {0, 12000}, "income", "MXN"},
                                             {"Net \u00B7 MXN", {0, -14450}, "net", "MXN"},
                                             {"Income \u00B7 USD", {2034, 3110}, "income", "USD"},
                                             {"Net \u00B7 USD", {712.72, -546.38}, "net", "USD"}};
  vs::BarLineChartState flow{.title = "Flow", .categories = {"2026-11", "2026-12"}};
  flow.bar_series = bars;
  flow.line_series = {{"Cumulative \u00B7 MXN", {{0, 0}, {1, -14450}}, "secondary", "MXN"},
                      {"Cumulative \u00B7 USD", {{0, 712.72}, {1, 166.34}}, "secondary", "USD"}};
  // Shown, as the legend shows its entries only then.
  QChartView bar_view(make_bar_chart(
      {.title = "Totals", .categories = {"2026-11", "2026-12"}, .series = bars}, QPalette()));
  QChartView flow_view(make_bar_line_chart(flow, QPalette()));
  for (QChartView* view : {&bar_view, &flow_view}) {
    view->resize(800, 400);
    view->show();
  }
  QApplication::processEvents();
  for (QChart* chart : {bar_view.chart(), flow_view.chart()}) {
    SCOPED_TRACE(chart->title().toStdString());
    std::map<QString, QCategoryAxis*> axes;
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
      if (auto* amounts = qobject_cast<QCategoryAxis*>(axis))
        axes[amounts->titleText()] = amounts;
    }
    ASSERT_EQ(axes.size(), 2u);
    ASSERT_TRUE(axes.count("MXN") && axes.count("USD"));
    EXPECT_EQ(axes["MXN"]->alignment(), Qt::AlignLeft);
    EXPECT_EQ(axes["USD"]->alignment(), Qt::AlignRight);
    // Each axis holds its own figures and not much more.
    EXPECT_LE(axes["MXN"]->min(), -14450);
    EXPECT_GE(axes["MXN"]->max(), 12000);
    EXPECT_LE(axes["USD"]->min(), -546.38);
    EXPECT_GE(axes["USD"]->max(), 3110);
    EXPECT_LE(axes["USD"]->max(), 2.5 * 3110);
    // Zero on the same height of both.
    const auto zero_at = [](const QCategoryAxis* axis) {
      return -axis->min() / (axis->max() - axis->min());
    };
    EXPECT_NEAR(zero_at(axes["MXN"]), zero_at(axes["USD"]), 1e-9);
    EXPECT_EQ(axes["MXN"]->categoriesLabels().size(), axes["USD"]->categoriesLabels().size());

    // One bar series per currency, on its axis; the other currency's places
    // are empty and out of the legend.
    QStringList shown;
    for (QAbstractSeries* series : chart->series()) {
      if (auto* line = qobject_cast<QLineSeries*>(series)) {
        const QString code = line->name().right(3);
        EXPECT_TRUE(line->attachedAxes().contains(axes[code])) << code.toStdString();
        continue;
      }
      auto* set_series = qobject_cast<QBarSeries*>(series);
      ASSERT_NE(set_series, nullptr);
      ASSERT_EQ(set_series->count(), 4);
      QString code;
      for (QBarSet* set : set_series->barSets()) {
        if (set->count() > 0)
          code = set->label().right(3);
      }
      EXPECT_TRUE(set_series->attachedAxes().contains(axes[code])) << code.toStdString();
      for (QLegendMarker* marker : chart->legend()->markers(set_series)) {
        if (marker->isVisible())
          shown << marker->label();
      }
    }
    EXPECT_EQ(shown, (QStringList{"Income \u00B7 MXN", "Net \u00B7 MXN", "Income \u00B7 USD",
                                  "Net \u00B7 USD"}));
  }
}

TEST(ChartBuildersTest, AmountAxesAreLabelledInTheBooksSeparators) {
  const core::NumberFormatConfig spanish{".", ","};
  const core::NumberFormatConfig english{",", "."};
  const struct {
    const char* name;
    double low;
    double high;
    core::NumberFormatConfig format;
    int decimals;
    const char* first;
    const char* last;
  } cases[] = {
      {"grouped", 0, 12000, spanish, 0, "0", "15.000"},
      {"grouped english", 0, 12000, english, 0, "0", "15,000"},
      {"cents", 0, 1, spanish, 2, "0,00", "1,00"},
      // A step below one shows the decimals that tell ticks apart.
      {"fine step", 0, 1, spanish, 0, "0,0", "1,0"},
      {"negative", -2500, 2500, spanish, 0, "-3.000", "3.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QCategoryAxis* axis = make_amount_axis();
    const std::unique_ptr<QCategoryAxis> owned(axis);
    set_amount_axis_range(axis, c.low, c.high, c.format, c.decimals);
    QStringList labels = axis->categoriesLabels();
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.front(), QString::fromUtf8(c.first));
    EXPECT_EQ(labels.back(), QString::fromUtf8(c.last));
    EXPECT_EQ(labels.removeDuplicates(), 0);
    EXPECT_LE(axis->min(), c.low);
    EXPECT_GE(axis->max(), c.high);
  }

  // A bar chart's amount axis follows the state's format.
  const vs::BarChartState state{.title = "Totals",
                                .categories = {"2025-01"},
                                .series = {{"Income", {12000}, "income"}},
                                .number_format = spanish};
  const std::unique_ptr<QChart> chart(make_bar_chart(state, QPalette()));
  auto* values = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->categoriesLabels().value(1), QStringLiteral("5.000"))
      << values->categoriesLabels().join(QLatin1Char(' ')).toStdString();
}

TEST(ChartBuildersTest, TheLinesOfABarLineChartStandOnAHiddenAxisSizedByTheCategories) {
  const struct {
    int categories;
    double max;
    int ticks;
  } cases[] = {{0, 0, 2}, {1, 0, 2}, {2, 1, 2}, {12, 11, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.categories);
    vs::BarLineChartState state;
    for (int i = 0; i < c.categories; ++i)
      state.categories.push_back(std::to_string(i));
    state.bar_series = {{"Net flow", std::vector<double>(state.categories.size(), 1.0), "net"}};
    state.line_series = {{"Cumulative", {{0, 1}}, "secondary"}};
    const std::unique_ptr<QChart> chart(make_bar_line_chart(state, QPalette()));
    QLineSeries* line = nullptr;
    for (QAbstractSeries* series : chart->series()) {
      if (auto* found = qobject_cast<QLineSeries*>(series))
        line = found;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->color(), QColor(QStringLiteral("#00B8D9")));
    int hidden = 0;
    int shown_values = 0;
    for (QAbstractAxis* axis : line->attachedAxes()) {
      auto* values = qobject_cast<QValueAxis*>(axis);
      ASSERT_NE(values, nullptr);
      if (axis->orientation() == Qt::Horizontal) {
        ++hidden;
        EXPECT_FALSE(axis->isVisible());
        EXPECT_EQ(values->min(), 0.0);
        EXPECT_EQ(values->max(), c.max);
        EXPECT_EQ(values->tickCount(), c.ticks);
      } else {
        ++shown_values;
      }
    }
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(shown_values, 1);
  }
}

// Eight entries of a chart with two currencies do not fit in one row of a
// narrow chart: they stand in a column beside it, each name whole, and go
// back above the plot once the chart is wide enough.
TEST(ChartBuildersTest, LegendEntriesStayWholeAtAnyWidth) {
  vs::BarChartState state;
  state.categories = {"01/2026", "02/2026"};
  for (const char* name : {"Ingreso", "Gasto", "Balance", "Ahorro"}) {
    for (const char* code : {"MXN", "USD"}) {
      state.series.push_back({std::string(name) + " \u00B7 " + code, {1.0, 2.0}, "income"});
    }
  }
  QChartView view;
  view.setChart(make_bar_chart(state, QPalette()));
  QLegend* legend = view.chart()->legend();
  const QFontMetricsF metrics(legend->font());
  qreal widest = 0.0;
  for (const QLegendMarker* marker : legend->markers())
    widest = std::max(widest, metrics.horizontalAdvance(marker->label()));
  view.show();
  for (const int width : {480, 1800, 640}) {
    SCOPED_TRACE(width);
    view.resize(width, 420);
    QTest::qWait(0);
    QApplication::processEvents();
    const bool narrow = width < 1000;
    EXPECT_EQ(legend->alignment(), narrow ? Qt::AlignRight : Qt::AlignTop);
    if (narrow) {
      // The column is as wide as the longest name.
      EXPECT_GE(legend->geometry().width(), widest);
    }
  }
}

TEST(ChartBuildersTest, APieIsHoledOnlyWithAPositiveHoleAndReportsClickedLabelsLater) {
  const vs::PieChartState full{
      .title = "", .slices = {{"Rent", 90, "#112233"}, {"Food", 10, "#445566"}}, .hole_size = 0};
  QStringList clicked;
  const std::unique_ptr<QChart> chart(
      make_pie_chart(full, QPalette(), [&](const QString& label) { clicked << label; }));
  auto* pie = qobject_cast<QPieSeries*>(chart->series().front());
  ASSERT_NE(pie, nullptr);
  EXPECT_EQ(pie->holeSize(), 0.0);
  ASSERT_EQ(pie->count(), 2);
  EXPECT_EQ(pie->slices()[1]->label(), QStringLiteral("Food"));
  EXPECT_EQ(pie->slices()[1]->color(), QColor(QStringLiteral("#445566")));
  Q_EMIT pie->slices()[1]->clicked();
  // Delivered from the event loop, never during the click itself.
  EXPECT_TRUE(clicked.isEmpty());
  QTest::qWait(0);
  EXPECT_EQ(clicked, QStringList{QStringLiteral("Food")});

  vs::PieChartState holed = full;
  holed.hole_size = 0.4;
  const std::unique_ptr<QChart> donut(make_pie_chart(holed, QPalette()));
  EXPECT_DOUBLE_EQ(qobject_cast<QPieSeries*>(donut->series().front())->holeSize(), 0.4);
}

TEST(ChartBuildersTest, ReplacingAChartDeletesTheOneItReplaced) {
  QChartView view;
  QPointer<QChart> first = make_bar_chart({}, QPalette());
  replace_chart(&view, first);
  EXPECT_EQ(view.chart(), first.data());
  QPointer<QChart> second = make_pie_chart({}, QPalette());
  replace_chart(&view, second);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(view.chart(), second.data());
  // Setting the shown chart again keeps it.
  replace_chart(&view, second);
  EXPECT_FALSE(second.isNull());
}

// Series of several currencies never share a colour, whatever colour keys
// the view services gave them (the same role for each currency, a palette
// colour equal to another currency's role colour, more series than the
// palette holds); one currency keeps every key's colour.
TEST(ChartColorTest, NoTwoCurrenciesOfAChartShareAColour) {
  struct Case {
    const char* name;
    std::vector<SeriesColorKey> series;
  };
  std::vector<SeriesColorKey> many;
  for (const char* currency : {"PEN", "USD", "EUR"}) {
    for (const char* key : {"income", "expense", "net", "financing"})
      many.push_back({key, currency});
  }
  const std::vector<Case> cases{
      {"one role per currency", {{"income", "PEN"}, {"income", "USD"}}},
      {"a palette colour equal to a role's", {{"financing", "PEN"}, {"#F4A261", "USD"}}},
      {"the later currency first", {{"#FF6B6B", "CLP"}, {"expense", "USD"}, {"#FF6B6B", "CLP"}}},
      {"more series than the palette", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QColor> colors = series_colors(c.series);
    ASSERT_EQ(colors.size(), c.series.size());
    for (std::size_t i = 0; i < colors.size(); ++i) {
      EXPECT_TRUE(colors[i].isValid());
      for (std::size_t j = 0; j < i; ++j) {
        if (c.series[i].currency != c.series[j].currency) {
          EXPECT_NE(colors[i].rgb(), colors[j].rgb())
              << c.series[i].currency << " " << i << " and " << c.series[j].currency << " " << j;
        }
      }
    }
  }
  // One currency: the keys' own colours, repeated where a key repeats.
  const std::vector<QColor> one =
      series_colors({{"income", "PEN"}, {"net", "PEN"}, {"income", "PEN"}});
  EXPECT_EQ(
      one, (std::vector<QColor>{chart_color("income"), chart_color("net"), chart_color("income")}));
}

// A dark palette like the dark theme's.
QPalette dark_palette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(QStringLiteral("#1E1E1E")));
  palette.setColor(QPalette::Base, QColor(QStringLiteral("#1E1E1E")));
  palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#DDDDDD")));
  palette.setColor(QPalette::Mid, QColor(QStringLiteral("#555555")));
  return palette;
}

// The widest run of pixels of `color` (give or take a little) in any row.
int widest_run(const QImage& image, const QColor& color) {
  int widest = 0;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      const QColor at = image.pixelColor(x, y);
      const bool same = std::abs(at.red() - color.red()) < 24 &&
                        std::abs(at.green() - color.green()) < 24 &&
                        std::abs(at.blue() - color.blue()) < 24;
      run = same ? run + 1 : 0;
      widest = std::max(widest, run);
    }
  }
  return widest;
}

// Many bars of two currencies at the page's width in the dark theme: each
// set is drawn in its own colour, wide enough to be seen, and each currency
// gets colours of its own; its axis is drawn in its first series' colour. A
// chart view with no figures yet is no light box on the dark page.
TEST(ChartBuildersTest, BarsOfSeveralCurrenciesAreSeenInTheDarkTheme) {
  vs::BarChartState state{.title = "Accounts"};
  for (int month = 1; month <= 24; ++month)
    state.categories.push_back("m" + std::to_string(month));
  for (const char* currency : {"PEN", "USD"}) {
    for (const char* key : {"income", "expense", "net"}) {
      vs::BarChartSeries series{std::string(key) + " " + currency, {}, key, currency};
      for (int month = 1; month <= 24; ++month)
        series.values.push_back(100.0 + month);
      state.series.push_back(series);
    }
  }
  QChartView view(make_bar_chart(state, dark_palette()));
  view.setPalette(dark_palette());
  view.setBackgroundBrush(QColor(QStringLiteral("#1E1E1E")));
  view.resize(1000, 500);
  view.show();
  QApplication::processEvents();
  // The bars alone: the legend's markers are squares of the same colours.
  view.chart()->legend()->hide();
  QApplication::processEvents();
  const QImage image = view.grab().toImage();
  std::map<QRgb, QString> owner;
  for (QAbstractSeries* series : view.chart()->series()) {
    auto* bars = qobject_cast<QBarSeries*>(series);
    ASSERT_NE(bars, nullptr);
    for (QBarSet* set : bars->barSets()) {
      if (set->count() == 0)
        continue;
      SCOPED_TRACE(set->label().toStdString());
      EXPECT_GE(widest_run(image, set->color()), 3) << set->color().name().toStdString();
      const QString currency = set->label().right(3);
      const auto [at, fresh] = owner.emplace(set->color().rgb(), currency);
      EXPECT_TRUE(fresh || at->second == currency) << "shared with " << at->second.toStdString();
    }
  }
  for (QAbstractAxis* axis : view.chart()->axes(Qt::Vertical)) {
    SCOPED_TRACE(axis->titleText().toStdString());
    bool of_its_currency = false;
    for (const auto& [rgb, currency] : owner)
      of_its_currency = of_its_currency ||
                        (currency == axis->titleText() && axis->linePen().color().rgb() == rgb);
    EXPECT_TRUE(of_its_currency) << axis->linePen().color().name().toStdString();
  }

  QChartView empty;
  empty.setPalette(dark_palette());
  configure_chart_view(&empty, 200);
  empty.setBackgroundBrush(QColor(QStringLiteral("#1E1E1E")));
  empty.resize(400, 300);
  empty.show();
  QApplication::processEvents();
  const QImage blank = empty.grab().toImage();
  EXPECT_LT(blank.pixelColor(200, 150).lightness(), 128)
      << blank.pixelColor(200, 150).name().toStdString();
}

}  // namespace
}  // namespace kelvo::ui

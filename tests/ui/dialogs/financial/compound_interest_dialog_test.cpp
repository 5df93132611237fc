/*
 * Drives the compound interest dialog through its fields and compares what it shows with a view
 * computed separately by the view service, so no copy of the compounding formula lives here. A
 * test opens a dialog, changes fields reached through inputs(), then hands expect_shows() the
 * input it believes the dialog now holds; texts, table and chart are checked together. Literal
 * figures appear where the formatting itself is under test. Each field change recomputes at once,
 * so no test presses a calculate button.
 */
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"

#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <cmath>
#include <functional>

#include "calculator_test_support.hpp"
#include "field_typing.hpp"
#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/ui/common/layout_rules.hpp"

namespace kelvo::ui {
namespace {

using fakes::type_over;

using namespace calculator_test;
using finance::PaymentFrequency;
namespace vs = app::view_services;

// Borrowed pointers: the fields belong to the dialog, so an Inputs must not be used after its
// dialog is gone.
struct Inputs {
  QDoubleSpinBox* initial_fund;
  QDoubleSpinBox* annual_rate;
  QComboBox* capitalization;
  QDoubleSpinBox* years;
  QDoubleSpinBox* contribution;
};

// The braces fill Inputs in declaration order. Four of the fields have the same type, so a swapped
// pair here would compile and send values to the wrong field.
Inputs inputs(CompoundInterestDialog& d) {
  return {child<QDoubleSpinBox>(d, "initial_fund"), child<QDoubleSpinBox>(d, "annual_rate"),
          child<QComboBox>(d, "capitalization"), child<QDoubleSpinBox>(d, "years"),
          child<QDoubleSpinBox>(d, "periodic_contribution")};
}

// Everything the dialog shows agrees with the calculator's own result for
// `input`: texts, every table row and every chart point.
void expect_shows(const CompoundInterestDialog& d, const finance::CompoundInterestInput& input) {
  // Currency and language are fixed, so this check fits only dialogs opened in English with USD
  // and the default separators.
  const vs::CompoundInterestView expected = vs::compound_interest_view(input, "USD", "en");
  EXPECT_EQ(summary(d), expected.summary);
  EXPECT_EQ(message(d), expected.message);
  const auto& rows = expected.projection.rows;
  expect_table(d, rows, 8, vs::compound_interest_cell);
  const std::vector<Line> lines = chart_lines(d);
  // ASSERT leaves only this helper, not the calling test; it keeps the indexing below inside the
  // vector.
  ASSERT_EQ(lines.size(), 3U);
  // Point r of every line belongs to table row r. The amounts are compared as exact doubles, so a
  // chart fed from rounded table text would fail.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double x = static_cast<double>(rows[r].period);
    EXPECT_EQ(lines[0].points.at(r), std::make_pair(x, rows[r].final_balance));
    EXPECT_EQ(lines[1].points.at(r), std::make_pair(x, rows[r].cumulative_contribution));
    EXPECT_EQ(lines[2].points.at(r), std::make_pair(x, rows[r].cumulative_interest));
  }
  expect_y_axis_spans_the_lines(d);
  // Periods count from 1, so ten years of months give an axis from 1 to 120. The lower bound of 1
  // on the maximum keeps the axis from running backwards when there are no periods.
  QValueAxis* x_axis = axis(d, Qt::AlignBottom);
  ASSERT_NE(x_axis, nullptr);
  EXPECT_EQ(x_axis->min(), 1.0);
  EXPECT_EQ(x_axis->max(),
            static_cast<double>(std::max<std::int64_t>(1, expected.projection.total_periods)));
}

// No field is touched here, so the figures prove that the dialog computes once while opening.
TEST(CompoundInterestDialogTest, OpensComputedForItsDefaults) {
  CompoundInterestDialog d(QStringLiteral("en"), QStringLiteral("USD"));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Compound Interest Calculator"));
  // Its own size, or what its screen has room for.
  EXPECT_EQ(d.size(), compute_dialog_size(QSize(980, 760), d.screen()->availableGeometry().size()));
  auto* scroll = child<QScrollArea>(d, "calculator_scroll");
  EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(scroll->widgetResizable());

  const Inputs in = inputs(d);
  EXPECT_EQ(in.initial_fund->value(), 0.0);
  EXPECT_EQ(in.annual_rate->value(), 5.0);
  EXPECT_EQ(in.annual_rate->suffix(), QStringLiteral(" %"));
  EXPECT_EQ(in.annual_rate->decimals(), 4);
  EXPECT_EQ(in.capitalization->currentText(), QStringLiteral("Monthly"));
  EXPECT_EQ(in.capitalization->count(), 4);
  EXPECT_EQ(in.years->value(), 10.0);
  // The term cannot reach zero. Even 0.01 years at one period a year still gives one row, as the
  // "one period" case below shows.
  EXPECT_EQ(in.years->minimum(), 0.01);
  EXPECT_EQ(in.years->maximum(), 100.0);
  EXPECT_EQ(in.contribution->value(), 0.0);

  // 120 months of nothing: all zeros, and a share of 0 % rather than 0 / 0.
  EXPECT_EQ(row_count(d), 120);
  EXPECT_EQ(summary(d),
            "Final amount: USD 0.00 | Own capital: USD 0.00 | Interest earned: USD 0.00 "
            "(0.00% of total)");
  EXPECT_EQ(headers(d),
            (QStringList{"Period", "Label", "Initial balance", "Interest", "Contribution",
                         "Final balance", "Cumulative contribution", "Cumulative interest"}));
  EXPECT_EQ(table_row(d, 0),
            (std::vector<std::string>{"1", "Year 1 / Period 1", "USD 0.00", "USD 0.00", "USD 0.00",
                                      "USD 0.00", "USD 0.00", "USD 0.00"}));
  // The order is initial fund, rate in percent, frequency, years and contribution: the values the
  // fields were just seen to hold.
  expect_shows(d, {0.0, 5.0, PaymentFrequency::MONTHLY, 10.0, 0.0});

  QChart* chart = d.chart_view()->chart();
  EXPECT_EQ(chart->title(), QStringLiteral("Capital growth"));
  EXPECT_TRUE(chart->legend()->isVisible());
  const std::vector<Line> lines = chart_lines(d);
  EXPECT_EQ(lines[0].name, "Cumulative balance");
  EXPECT_EQ(lines[1].name, "Contributed capital");
  EXPECT_EQ(lines[2].name, "Cumulative interest");
  // A series is scaled only by the axes attached to it, so a line lacking one would be drawn out
  // of step with the labels.
  for (QAbstractSeries* series : chart->series())
    EXPECT_EQ(series->attachedAxes().size(), 2);
  EXPECT_EQ(axis(d, Qt::AlignBottom)->titleText(), QStringLiteral("Periods"));
  EXPECT_EQ(axis(d, Qt::AlignBottom)->labelFormat(), QStringLiteral("%.0f"));
  EXPECT_EQ(axis(d, Qt::AlignLeft)->titleText(), QStringLiteral("Cumulative amount"));
  // Amounts to the cent, in the book's separators.
  auto* amounts = qobject_cast<QCategoryAxis*>(axis(d, Qt::AlignLeft));
  // The cast gives null for any other axis type. A category axis takes its labels as ready text,
  // so the separators do not depend on how Qt formats numbers.
  ASSERT_NE(amounts, nullptr);
  ASSERT_GE(amounts->categoriesLabels().size(), 2);
  // The pattern takes "1,250.00" and "-0.05" but refuses "1250" and "1.250,00".
  for (const QString& label : amounts->categoriesLabels()) {
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^-?[0-9,]+\\.[0-9]{2}$")).match(label).hasMatch())
        << label.toStdString();
  }
}

TEST(CompoundInterestDialogTest, EveryInputChangeRecomputesEverything) {
  struct Case {
    const char* name;
    std::function<void(const Inputs&)> change;
    // The whole input after the change; fields the case leaves alone keep their defaults, apart
    // from the fund of 1,000.
    finance::CompoundInterestInput expected;
  };
  // From a fund of 1,000, so that every change moves the figures.
  const Case cases[] = {
      {"initial fund",
       [](const Inputs& in) { in.initial_fund->setValue(10000.0); },
       {10000.0, 5.0, PaymentFrequency::MONTHLY, 10.0, 0.0}},
      {"rate",
       [](const Inputs& in) { in.annual_rate->setValue(7.25); },
       {1000.0, 7.25, PaymentFrequency::MONTHLY, 10.0, 0.0}},
      {"frequency",
       [](const Inputs& in) { select_data(in.capitalization, 4); },
       {1000.0, 5.0, PaymentFrequency::QUARTERLY, 10.0, 0.0}},
      {"term",
       [](const Inputs& in) { in.years->setValue(2.5); },
       {1000.0, 5.0, PaymentFrequency::MONTHLY, 2.5, 0.0}},
      {"contribution",
       [](const Inputs& in) { in.contribution->setValue(100.0); },
       {1000.0, 5.0, PaymentFrequency::MONTHLY, 10.0, 100.0}},
      // The shortest term, yearly: one period, and an x axis from 1 to 1.
      {"one period",
       [](const Inputs& in) {
         // The item data is the number of periods in a year: 1 is annual and 4 quarterly. Here
         // 0.01 years x 1 is a hundredth of a period, which the schedule raises to one.
         select_data(in.capitalization, 1);
         in.years->setValue(0.01);
       },
       {1000.0, 5.0, PaymentFrequency::ANNUAL, 0.01, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case keeps one change from carrying over into the next.
    CompoundInterestDialog d(QStringLiteral("en"), QStringLiteral("USD"));
    inputs(d).initial_fund->setValue(1000.0);
    // Kept to prove that the change moved something. With the default fund of 0, a new rate would
    // leave every amount at zero and pass unnoticed.
    const std::string before = summary(d);
    c.change(inputs(d));
    EXPECT_NE(summary(d), before);
    expect_shows(d, c.expected);
  }
}

TEST(CompoundInterestDialogTest, ANewChartReplacesTheOldOneWhichIsDeleted) {
  CompoundInterestDialog d(QStringLiteral("en"), QStringLiteral("USD"));
  // A QPointer turns null when its object is destroyed. No events are processed between the change
  // and the check, so the old chart has to be deleted at once; a deferred deletion would fail
  // here.
  QPointer<QChart> first = d.chart_view()->chart();
  ASSERT_FALSE(first.isNull());
  inputs(d).initial_fund->setValue(500.0);
  QPointer<QChart> second = d.chart_view()->chart();
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  // Two periods a year over ten years: 20 points.
  select_data(inputs(d).capitalization, 2);
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(chart_lines(d).front().points.size(), 20U);
}

TEST(CompoundInterestDialogTest, AmountsKeepTheirSeparatorsWhateverTheLocale) {
  // The default locale is shared by the whole test program, so it is saved and put back. The inner
  // block makes the dialog live and die under the German one.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    // The currency code arrives padded and in lower case and must come out as EUR. German habits
    // would write the fund below as 1.234.567,50.
    CompoundInterestDialog d(QStringLiteral("es"), QStringLiteral(" eur "));
    inputs(d).initial_fund->setValue(1234567.5);
    inputs(d).years->setValue(1.0);
    inputs(d).annual_rate->setValue(0.0);
    EXPECT_EQ(summary(d),
              "Monto final: EUR 1,234,567.50 | Capital propio: EUR 1,234,567.50 | Intereses "
              "ganados: EUR 0.00 (0.00% del total)");
    // Row 11 is the last of twelve months and column 5 the final balance; at a rate of zero it
    // equals the fund.
    EXPECT_EQ(table_row(d, 11).at(5), "EUR 1,234,567.50");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Calculadora de Interés Compuesto"));
  }
  QLocale::setDefault(previous);
  // Without a currency the dialog falls back to USD. The 18 characters compared are the label, the
  // code and the space after it.
  CompoundInterestDialog blank(QStringLiteral("en"), QString());
  EXPECT_EQ(summary(blank).substr(0, 18), "Final amount: USD ");
}

TEST(CompoundInterestDialogTest, InputsAreReadAndFiguresShownInTheUsersSeparators) {
  struct Case {
    const char* thousands;
    const char* decimal;
    // The fund and rate as typed; the doubles below are what the fields must read from them.
    const char* fund;
    const char* rate;
    double fund_value;
    double rate_value;
    const char* final_text;
  };
  // 10,000 at 3.5 % compounded monthly for 10 years ends at 14,183.45.
  const Case cases[] = {
      {".", ",", "10.000", "3,5", 10000.0, 3.5, "EUR 14.183,45"},
      {" ", ",", "10 000", "3,5", 10000.0, 3.5, "EUR 14 183,45"},
      {",", ".", "10,000", "3.5", 10000.0, 3.5, "EUR 14,183.45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thousands) + c.decimal);
    CompoundInterestDialog d(QStringLiteral("en"), QStringLiteral("EUR"), nullptr,
                             {c.thousands, c.decimal});
    d.show();
    type_over(*inputs(d).initial_fund, QString::fromLatin1(c.fund));
    type_over(*inputs(d).annual_rate, QString::fromLatin1(c.rate));
    // The rate is the last field typed into, so it is made to read its text now instead of when
    // editing ends.
    inputs(d).annual_rate->interpretText();
    EXPECT_DOUBLE_EQ(inputs(d).initial_fund->value(), c.fund_value);
    EXPECT_DOUBLE_EQ(inputs(d).annual_rate->value(), c.rate_value);
    // The closing bar pins the end of the amount, so a longer number that starts the same does not
    // match.
    EXPECT_NE(summary(d).find(std::string("Final amount: ") + c.final_text + " |"),
              std::string::npos)
        << summary(d);
    EXPECT_EQ(table_row(d, 119).at(5), c.final_text);
    // The fields show their values in the same separators.
    EXPECT_EQ(inputs(d).annual_rate->text(), QString::fromLatin1(c.rate) + QStringLiteral("000 %"));
    // expect_shows() cannot serve here because it asks for USD, so the rows come from the dialog's
    // own view.
    expect_table(d, d.view().projection.rows, 8, vs::compound_interest_cell);
  }
}

TEST(CompoundInterestDialogTest, AGrowthBeyondTheNumberRangeDrawsOnlyWhatIsFinite) {
  // 1000 % a year monthly for 100 years ends far beyond the largest double.
  CompoundInterestDialog d(QStringLiteral("en"), QStringLiteral("USD"));
  // A twelfth of 1000 % multiplies the balance by about 1.8333 each month. Over 1,200 months that
  // is about 10^316, and with the fund of 1,000 about 10^319, while a double ends near 1.8 x
  // 10^308.
  const Inputs in = inputs(d);
  in.initial_fund->setValue(1000.0);
  in.annual_rate->setValue(1000.0);
  in.years->setValue(100.0);
  ASSERT_EQ(row_count(d), 1200);
  // The table keeps every row and writes the overflow as inf; only the chart leaves such points
  // out.
  EXPECT_EQ(table_row(d, 1199).at(5), "USD inf");
  const std::vector<Line> lines = chart_lines(d);
  ASSERT_EQ(lines.size(), 3U);
  // The balance and the interest leave the range; the contributions do not.
  EXPECT_LT(lines[0].points.size(), 1200U);
  EXPECT_EQ(lines[1].points.size(), 1200U);
  EXPECT_LT(lines[2].points.size(), 1200U);
  for (const Line& line : lines) {
    for (const auto& [x, y] : line.points)
      EXPECT_TRUE(std::isfinite(y)) << line.name << " at " << x;
  }
  // Drawing axes that span almost the whole number range still works.
  d.show();
  // grab() renders the dialog into a pixmap, which forces the chart to be painted.
  EXPECT_FALSE(d.grab().isNull());
}

}  // namespace
}  // namespace kelvo::ui

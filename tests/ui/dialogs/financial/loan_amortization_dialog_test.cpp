/*
 * Checks the loan calculator in both repayment methods, with figures from the view service for
 * full comparisons and literal amounts for cases that can be worked out by hand. Each test opens a
 * dialog, sets fields by name and reads the summary, message, table and chart back; every change
 * recomputes the whole schedule. expect_shows() ties table and chart to the same rows, so the two
 * cannot drift apart unnoticed.
 */
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScreen>

#include "calculator_test_support.hpp"
#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/ui/common/layout_rules.hpp"

namespace kelvo::ui {
namespace {

using namespace calculator_test;
using finance::AmortizationMethod;
using finance::PaymentFrequency;
namespace vs = app::view_services;

constexpr const char* FRENCH_MESSAGE =
    "Your payment will be almost constant. At first you pay more interest and toward the end you "
    "amortize more principal.";
constexpr const char* GERMAN_MESSAGE =
    "Your principal amortization is constant and payments decrease over time as the balance "
    "falls.";

// Takes the complete input the dialog should hold, defaults included, and computes the view again
// in English and USD; a dialog opened otherwise would not match.
void expect_shows(const LoanAmortizationDialog& d, const finance::LoanAmortizationInput& input) {
  const vs::LoanAmortizationView expected = vs::loan_amortization_view(input, "USD", "en");
  EXPECT_EQ(summary(d), expected.summary);
  EXPECT_EQ(message(d), expected.message);
  const auto& rows = expected.projection.rows;
  expect_table(d, rows, 9, vs::loan_amortization_cell);
  const std::vector<Line> lines = chart_lines(d);
  // Stops the helper here if a line is missing, since the loop indexes three of them.
  ASSERT_EQ(lines.size(), 3U);
  // The lines stand for balance, interest and principal, in that order. Each has one point per
  // payment, compared with the unrounded row.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double x = static_cast<double>(rows[r].period);
    EXPECT_EQ(lines[0].points.at(r), std::make_pair(x, rows[r].ending_balance));
    EXPECT_EQ(lines[1].points.at(r), std::make_pair(x, rows[r].interest));
    EXPECT_EQ(lines[2].points.at(r), std::make_pair(x, rows[r].principal_amortization));
  }
  expect_y_axis_spans_the_lines(d);
}

TEST(LoanAmortizationDialogTest, OpensComputedForItsDefaults) {
  // The currency is given in lower case and must still appear as USD in every amount below.
  LoanAmortizationDialog d(QStringLiteral("en"), QStringLiteral("usd"));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Loan Calculator"));
  // Its own size, or what its screen has room for.
  EXPECT_EQ(d.size(),
            compute_dialog_size(QSize(1080, 760), d.screen()->availableGeometry().size()));
  EXPECT_EQ(child<QDoubleSpinBox>(d, "loan_amount")->value(), 10000.0);
  EXPECT_EQ(child<QDoubleSpinBox>(d, "loan_amount")->minimum(), 0.01);
  EXPECT_EQ(child<QDoubleSpinBox>(d, "annual_rate")->value(), 12.0);
  EXPECT_EQ(child<QDoubleSpinBox>(d, "years")->maximum(), 50.0);
  EXPECT_EQ(child<QComboBox>(d, "frequency")->currentText(), QStringLiteral("Monthly"));
  auto* method = child<QComboBox>(d, "method");
  EXPECT_EQ(method->count(), 2);
  EXPECT_EQ(method->currentText(), QStringLiteral("French"));

  // Five years of monthly payments.
  EXPECT_EQ(row_count(d), 60);
  EXPECT_EQ(message(d), FRENCH_MESSAGE);
  // 12 % a year is 1 % a month, so the constant payment is 10,000 x 0.01 / (1 - 1.01^-60), about
  // 222.4445. Sixty of these make 13,346.67, slightly more than 60 x 222.44 = 13,346.40: totals
  // are summed before rounding.
  EXPECT_EQ(summary(d),
            "Initial payment: USD 222.44 | Final payment: USD 222.44 | Total paid: USD 13,346.67 "
            "| Total interest: USD 3,346.67");
  EXPECT_EQ(headers(d), (QStringList{"Period", "Label", "Initial balance", "Payment", "Interest",
                                     "Amortization", "Ending balance", "Cumulative interest",
                                     "Cumulative principal"}));
  expect_shows(d, {10000.0, 12.0, PaymentFrequency::MONTHLY, 5.0, AmortizationMethod::FRENCH});
  EXPECT_EQ(d.chart_view()->chart()->title(), QStringLiteral("Loan evolution"));
  EXPECT_EQ(chart_lines(d)[0].name, "Outstanding balance");
  EXPECT_EQ(chart_lines(d)[1].name, "Interest");
  EXPECT_EQ(chart_lines(d)[2].name, "Principal amortization");
  EXPECT_EQ(axis(d, Qt::AlignLeft)->titleText(), QStringLiteral("Amount"));
  EXPECT_EQ(axis(d, Qt::AlignBottom)->max(), 60.0);
}

TEST(LoanAmortizationDialogTest, TheGermanMethodLowersThePaymentEveryPeriod) {
  LoanAmortizationDialog d(QStringLiteral("en"), QStringLiteral("USD"));
  // Becomes null if the chart is destroyed, which shows below that the change of method deletes
  // the old chart and does not leave it behind.
  QPointer<QChart> french_chart = d.chart_view()->chart();
  select_data(child<QComboBox>(d, "method"), 1);
  EXPECT_EQ(message(d), GERMAN_MESSAGE);
  EXPECT_TRUE(french_chart.isNull());
  expect_shows(d, {10000.0, 12.0, PaymentFrequency::MONTHLY, 5.0, AmortizationMethod::GERMAN});
  const std::vector<Line> lines = chart_lines(d);
  // Constant principal; interest (and so the payment) falls period by period.
  for (std::size_t r = 1; r < lines[1].points.size(); ++r) {
    // The comparison is strict: the balance shrinks with every payment, so two equal interest
    // amounts in a row would be wrong.
    EXPECT_LT(lines[1].points[r].second, lines[1].points[r - 1].second) << r;
    // 10,000 / 60 has no exact binary form, so the comparison allows for the last few bits.
    EXPECT_DOUBLE_EQ(lines[2].points[r].second, lines[2].points[0].second) << r;
  }
  // Principal is 10,000 / 60 = 166.67 each month. The first payment adds 1 % of 10,000, giving
  // 266.67; the last adds 1 % of the remaining 166.67, giving 168.33.
  EXPECT_EQ(table_row(d, 0).at(3), "USD 266.67");
  EXPECT_EQ(table_row(d, 59).at(3), "USD 168.33");
}

TEST(LoanAmortizationDialogTest, WithoutInterestEveryPeriodRepaysTheSamePrincipal) {
  // Both methods must agree once there is no interest to tell them apart.
  for (const int method : {0, 1}) {
    SCOPED_TRACE(method);
    LoanAmortizationDialog d(QStringLiteral("en"), QStringLiteral("USD"));
    select_data(child<QComboBox>(d, "method"), method);
    child<QDoubleSpinBox>(d, "loan_amount")->setValue(12000.0);
    child<QDoubleSpinBox>(d, "years")->setValue(1.0);
    // A zero rate needs its own path in the French method, because the usual payment formula
    // becomes 0 / 0. The result is simply 12,000 / 12 = 1,000.
    child<QDoubleSpinBox>(d, "annual_rate")->setValue(0.0);
    EXPECT_EQ(summary(d),
              "Initial payment: USD 1,000.00 | Final payment: USD 1,000.00 | Total paid: USD "
              "12,000.00 | Total interest: USD 0.00");
    ASSERT_EQ(row_count(d), 12);
    for (int r = 0; r < 12; ++r) {
      EXPECT_EQ(table_row(d, r).at(4), "USD 0.00") << r;
      EXPECT_EQ(table_row(d, r).at(5), "USD 1,000.00") << r;
    }
    // The last payment must bring the balance to zero exactly as shown, without a stray cent or a
    // minus sign.
    EXPECT_EQ(table_row(d, 11).at(6), "USD 0.00");
  }
}

TEST(LoanAmortizationDialogTest, TheShortestTermIsOnePaymentOfEverything) {
  LoanAmortizationDialog d(QStringLiteral("es"), QStringLiteral("USD"));
  // Data 1 is one payment a year, so a term of 0.01 years is raised to a single period that bears
  // a full year's interest.
  select_data(child<QComboBox>(d, "frequency"), 1);
  child<QDoubleSpinBox>(d, "years")->setValue(0.01);
  ASSERT_EQ(row_count(d), 1);
  // 10,000 plus a year's 12 %: one payment of 11,200 that ends at nothing.
  EXPECT_EQ(table_row(d, 0),
            (std::vector<std::string>{"1", "Año 1 / Período 1", "USD 10,000.00", "USD 11,200.00",
                                      "USD 1,200.00", "USD 10,000.00", "USD 0.00", "USD 1,200.00",
                                      "USD 10,000.00"}));
  EXPECT_EQ(summary(d),
            "Cuota inicial: USD 11,200.00 | Cuota final: USD 11,200.00 | Total pagado: USD "
            "11,200.00 | Intereses totales: USD 1,200.00");
  // With one payment the axis starts and ends at 1; it must not be stretched to a second period
  // that has no row.
  EXPECT_EQ(axis(d, Qt::AlignBottom)->min(), 1.0);
  EXPECT_EQ(axis(d, Qt::AlignBottom)->max(), 1.0);
}

}  // namespace
}  // namespace kelvo::ui

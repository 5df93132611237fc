/*
 * Works out a loan's repayment schedule under one of two amortization methods and shows it as
 * texts, a table and a chart of balance, interest and principal. The constructor adds the inputs
 * and requests the first calculation; from then on each change of an input runs recalculate(),
 * which rebuilds the view and all that is drawn from it.
 */
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <array>

#include "kelvo/ui/widgets/dialog_widgets.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

// The position in this array is the value stored in the method box: 0 is FRENCH and 1 is GERMAN.
// Reordering it changes what recalculate() picks for each value.
constexpr std::array<finance::AmortizationMethod, 2> METHODS = {
    finance::AmortizationMethod::FRENCH, finance::AmortizationMethod::GERMAN};

}  // namespace

LoanAmortizationDialog::LoanAmortizationDialog(const QString& language, const QString& currency,
                                               QWidget* parent,
                                               const core::NumberFormatConfig& number_format)
    : CalculatorDialog(language, currency, "tools.loan_amortization.title",
                       vs::LOAN_AMORTIZATION_COLUMN_KEYS, 250, parent, number_format) {
  setObjectName(QStringLiteral("loan_amortization_dialog"));
  resize_within_screen(*this, QSize(1080, 760));
  // The minimum of 0.01 keeps a zero loan out of the calculation, as the one on the years does for
  // a zero term.
  loan_amount_ = add_amount_input("loan_amount", "tools.loan_amortization.loan_amount", 0.01,
                                  CALCULATOR_AMOUNT_MAX, 2, 10000.0);
  annual_rate_ =
      add_amount_input("annual_rate", "tools.loan_amortization.annual_rate", 0.0,
                       CALCULATOR_RATE_MAX, CALCULATOR_RATE_DECIMALS, 12.0, QStringLiteral(" %"));
  frequency_ = add_frequency_input("frequency", "tools.loan_amortization.frequency");
  years_ = add_amount_input("years", "tools.loan_amortization.years", 0.01, 50.0, 2, 5.0);
  const std::array<std::string_view, METHODS.size()> method_keys = {label_key(METHODS[0]),
                                                                    label_key(METHODS[1])};
  // Keys and values pair up by position, so both follow the order of METHODS.
  const std::array<int, METHODS.size()> method_values = {0, 1};
  method_ =
      add_choice_input("method", "tools.loan_amortization.method", method_keys, method_values);
  request_recalculation();
}

void LoanAmortizationDialog::recalculate() {
  // Any value other than 1 selects FRENCH, including the 0 that toInt() gives when the box has no
  // current entry.
  const finance::AmortizationMethod method =
      method_->currentData().toInt() == 1 ? METHODS[1] : METHODS[0];
  // The member keeps the rows alive for the table, which looks them up by reference long after
  // this method returns.
  view_ = vs::loan_amortization_view({loan_amount_->value(), annual_rate_->value(),
                                      chosen_frequency(frequency_), years_->value(), method},
                                     currency(), language(), number_format());
  show_texts(view_.message, view_.summary);
  const auto& rows = view_.projection.rows;
  show_rows(rows, vs::loan_amortization_cell);
  using Row = finance::LoanAmortizationRow;
  // All three lines share the period as x: a row of period 1 with interest 100 and principal 122
  // adds (1, 100) to the second line and (1, 122) to the third.
  const auto lines = lines_of<Row, 3>(
      rows, {{{"tools.loan_amortization.chart.balance", &Row::ending_balance},
              {"tools.loan_amortization.chart.interest", &Row::interest},
              {"tools.loan_amortization.chart.principal", &Row::principal_amortization}}});
  show_chart("tools.loan_amortization.chart.title", lines, "tools.loan_amortization.chart.axis_x",
             "tools.loan_amortization.chart.axis_y", view_.projection.total_periods);
}

}  // namespace kelvo::ui

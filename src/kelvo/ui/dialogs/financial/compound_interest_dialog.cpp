/*
 * Turns five inputs into a growth projection and shows it as texts, a schedule and a three-line
 * chart. The constructor builds the inputs and asks for the first calculation; afterwards each
 * change of an input leads back to recalculate(), which replaces the stored view and redraws
 * everything from it.
 */
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <array>

#include "kelvo/ui/widgets/dialog_widgets.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

CompoundInterestDialog::CompoundInterestDialog(const QString& language, const QString& currency,
                                               QWidget* parent,
                                               const core::NumberFormatConfig& number_format)
    : CalculatorDialog(language, currency, "tools.compound_interest.title",
                       vs::COMPOUND_INTEREST_COLUMN_KEYS, 250, parent, number_format) {
  setObjectName(QStringLiteral("compound_interest_dialog"));
  resize_within_screen(*this, QSize(980, 760));
  initial_fund_ = add_amount_input("initial_fund", "tools.compound_interest.initial_fund", 0.0,
                                   CALCULATOR_AMOUNT_MAX, 2, 0.0);
  // The suffix is display only: with the default, recalculate() passes on 5.0, not 0.05.
  annual_rate_ =
      add_amount_input("annual_rate", "tools.compound_interest.annual_rate", 0.0,
                       CALCULATOR_RATE_MAX, CALCULATOR_RATE_DECIMALS, 5.0, QStringLiteral(" %"));
  capitalization_ = add_frequency_input("capitalization", "tools.compound_interest.capitalization");
  years_ = add_amount_input("years", "tools.compound_interest.years", 0.01, 100.0, 2, 10.0);
  contribution_ =
      add_amount_input("periodic_contribution", "tools.compound_interest.periodic_contribution",
                       0.0, CALCULATOR_AMOUNT_MAX, 2, 0.0);
  // Comes last because recalculate() reads all five input pointers, which are null until their
  // fields are added.
  request_recalculation();
}

void CompoundInterestDialog::recalculate() {
  // Kept in a member, not a local, because the table's cell function holds a reference to these
  // rows and reads them whenever the view paints.
  view_ = vs::compound_interest_view(
      {initial_fund_->value(), annual_rate_->value(), chosen_frequency(capitalization_),
       years_->value(), contribution_->value()},
      currency(), language(), number_format());
  show_texts(view_.message, view_.summary);
  const auto& rows = view_.projection.rows;
  show_rows(rows, vs::compound_interest_cell);
  using Row = finance::CompoundInterestRow;
  // The count 3 is spelled out because it cannot be deduced from a braced list. Each field gives
  // one line: a row of period 2 with a final balance of 110 adds the point (2, 110) to the first.
  const auto lines = lines_of<Row, 3>(
      rows, {{{"tools.compound_interest.chart.balance", &Row::final_balance},
              {"tools.compound_interest.chart.contribution", &Row::cumulative_contribution},
              {"tools.compound_interest.chart.interest", &Row::cumulative_interest}}});
  show_chart("tools.compound_interest.chart.title", lines, "tools.compound_interest.chart.axis_x",
             "tools.compound_interest.chart.axis_y", view_.projection.total_periods);
}

}  // namespace kelvo::ui

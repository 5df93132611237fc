/*
 * Builds each calculator on the stack and runs it through the request's seams, so a dialog lives
 * exactly as long as the call that opened it. The compound interest and loan calculators drop the
 * result of the run, while the goal simulator's decision is copied into an outcome before its
 * dialog goes away.
 */
#include "kelvo/ui/dialogs/financial/calculator_entries.hpp"

#include <QDialog>

#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"

namespace kelvo::ui {
namespace {

// Without seams in the request, one default set is built on first use and kept until the program
// ends, so the goal dialog can hold the returned reference throughout its run.
const ViewSeams& seams_of(const CalculatorRequest& request) {
  static const ViewSeams defaults;
  return request.seams != nullptr ? *request.seams : defaults;
}

}  // namespace

std::shared_ptr<CalculatorDialogs> make_calculator_dialogs() {
  return std::make_shared<CalculatorDialogRunner>();
}

void CalculatorDialogRunner::run_compound_interest(const CalculatorRequest& request) {
  CompoundInterestDialog dialog(request.language, request.default_currency, request.parent,
                                request.number_format);
  seams_of(request).run_dialog(dialog);
}

void CalculatorDialogRunner::run_loan_amortization(const CalculatorRequest& request) {
  LoanAmortizationDialog dialog(request.language, request.default_currency, request.parent,
                                request.number_format);
  seams_of(request).run_dialog(dialog);
}

GoalSimulatorOutcome CalculatorDialogRunner::run_goal_simulator(const CalculatorRequest& request) {
  const ViewSeams& seams = seams_of(request);
  GoalScenarioDialog dialog(request.language, request.default_currency, seams, request.parent,
                            request.number_format);
  GoalSimulatorOutcome outcome;
  outcome.accepted = seams.run_dialog(dialog) == QDialog::Accepted;
  outcome.should_open_goal_form = dialog.should_open_goal_form();
  // A dialog closed without creating a goal has no prefill, and the outcome then keeps its empty
  // map.
  if (dialog.goal_prefill())
    outcome.goal_prefill = *dialog.goal_prefill();
  return outcome;
}

}  // namespace kelvo::ui

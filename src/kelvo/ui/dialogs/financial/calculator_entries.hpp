#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

#include "kelvo/core/number_format.hpp"

class QWidget;

namespace kelvo::ui {
struct ViewSeams;
}

// The Tools menu's three calculators as the window sees them: each runs its
// dialog modally over the window in the window's language with the stored
// default currency. The window only acts on what the goal simulator hands
// back; tests swap the dialogs for a recording fake.
namespace kelvo::ui {

struct CalculatorRequest {
  QWidget* parent = nullptr;
  QString language;
  // The stored `default_currency`, "USD" when empty; the dialogs trim and
  // upper-case it themselves.
  QString default_currency;
  // How the dialogs run and ask; the default seams when none are given.
  const ViewSeams* seams = nullptr;
  // The user's separators, which the calculators read and show.
  core::NumberFormatConfig number_format;
};

// How the savings-goal simulator was closed.
struct GoalSimulatorOutcome {
  bool accepted = false;
  // The user asked to turn the simulated figures into a goal.
  bool should_open_goal_form = false;
  // For the goal form: `target_amount` (a number) and `target_date`
  // ("YYYY-MM-DD"); empty unless the goal form is to open.
  QVariantMap goal_prefill;
};

class CalculatorDialogs {
 public:
  virtual ~CalculatorDialogs() = default;
  virtual void run_compound_interest(const CalculatorRequest& request) = 0;
  virtual void run_loan_amortization(const CalculatorRequest& request) = 0;
  virtual GoalSimulatorOutcome run_goal_simulator(const CalculatorRequest& request) = 0;
};

// The three calculator dialogs, each run through the request's seams.
class CalculatorDialogRunner final : public CalculatorDialogs {
 public:
  void run_compound_interest(const CalculatorRequest& request) override;
  void run_loan_amortization(const CalculatorRequest& request) override;
  GoalSimulatorOutcome run_goal_simulator(const CalculatorRequest& request) override;
};

// The calculators this build offers.
std::shared_ptr<CalculatorDialogs> make_calculator_dialogs();

}  // namespace kelvo::ui

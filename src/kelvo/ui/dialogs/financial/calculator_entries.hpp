#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

class QWidget;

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
};

// How the savings-goal simulator was closed.
struct GoalSimulatorOutcome {
  bool accepted = false;
  // The user asked to turn the simulated figures into a goal.
  bool should_open_goal_form = false;
  QVariantMap goal_prefill;
};

class CalculatorDialogs {
 public:
  virtual ~CalculatorDialogs() = default;
  virtual void run_compound_interest(const CalculatorRequest& request) = 0;
  virtual void run_loan_amortization(const CalculatorRequest& request) = 0;
  virtual GoalSimulatorOutcome run_goal_simulator(const CalculatorRequest& request) = 0;
};

// The calculators of a build that has no calculator dialogs: each entry
// tells the user, under the entry's own name, that it is not available.
class UnavailableCalculators final : public CalculatorDialogs {
 public:
  void run_compound_interest(const CalculatorRequest& request) override;
  void run_loan_amortization(const CalculatorRequest& request) override;
  GoalSimulatorOutcome run_goal_simulator(const CalculatorRequest& request) override;
};

// The calculators this build offers.
std::shared_ptr<CalculatorDialogs> make_calculator_dialogs();

}  // namespace kelvo::ui

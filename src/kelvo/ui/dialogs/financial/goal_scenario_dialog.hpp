#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/dialogs/financial/calculator_dialog.hpp"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

// Tools > Savings Goal Simulator: what it takes to reach a target amount
// within a term, with the contribution per period worked out or chosen. Its
// button turns the scenario into a new savings goal: the dialog closes and
// hands the goal form a prefill.
namespace kelvo::ui {

// The keys of the prefill the simulator hands to the goal form: the target
// amount as a number rounded to two decimals, and the target date as
// "YYYY-MM-DD" text. It carries no name.
inline constexpr const char* GOAL_PREFILL_TARGET_AMOUNT = "target_amount";
inline constexpr const char* GOAL_PREFILL_TARGET_DATE = "target_date";

class GoalScenarioDialog final : public CalculatorDialog {
  Q_OBJECT
 public:
  // The seams give the question box of an unreachable scenario and today's
  // date for the prefill.
  GoalScenarioDialog(const QString& language, const QString& currency, const ViewSeams& seams,
                     QWidget* parent = nullptr, const core::NumberFormatConfig& number_format = {});

  // True only once the create-goal step has accepted the dialog.
  bool should_open_goal_form() const { return should_open_goal_form_; }
  // Nothing until the create-goal step; then the target amount and date
  // under the keys above.
  const std::optional<QVariantMap>& goal_prefill() const { return goal_prefill_; }
  // The latest scenario; nothing before the first computation.
  const std::optional<app::view_services::GoalScenarioView>& scenario() const { return scenario_; }

 protected:
  void recalculate() override;
  // The automatic contribution shows nothing either: it was worked out
  // from inputs no longer on screen.
  void forget_results() override;

 private:
  void create_goal_from_scenario();

  const ViewSeams& seams_;
  QDoubleSpinBox* target_amount_ = nullptr;
  QDoubleSpinBox* years_ = nullptr;
  QComboBox* frequency_ = nullptr;
  QDoubleSpinBox* initial_amount_ = nullptr;
  QDoubleSpinBox* annual_rate_ = nullptr;
  QCheckBox* auto_contribution_ = nullptr;
  QDoubleSpinBox* contribution_ = nullptr;
  // The person's own contribution, back in the field when the automatic
  // mode is turned off; the field shows the scenario's while it is on.
  double own_contribution_ = 0.0;
  QPushButton* create_goal_ = nullptr;
  std::optional<app::view_services::GoalScenarioView> scenario_;
  bool should_open_goal_form_ = false;
  std::optional<QVariantMap> goal_prefill_;
};

}  // namespace kelvo::ui

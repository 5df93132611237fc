/*
 * Simulates saving towards a target and can hand the result on as the start of a new goal. The
 * contribution field has two roles: an input when the box is unticked, and a display of the
 * scenario's own figure when it is ticked, so code that writes to it blocks its signals. The
 * latest scenario feeds the table, the chart and the button, and is dropped when an input is
 * refused. The button closes the dialog as accepted once the prefill is filled in.
 */
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <chrono>

#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

// The seams are held by reference, not copied, so they must outlive the dialog.
GoalScenarioDialog::GoalScenarioDialog(const QString& language, const QString& currency,
                                       const ViewSeams& seams, QWidget* parent,
                                       const core::NumberFormatConfig& number_format)
    : CalculatorDialog(language, currency, "tools.goal_simulator.title",
                       vs::GOAL_SCENARIO_COLUMN_KEYS, 240, parent, number_format),
      seams_(seams) {
  setObjectName(QStringLiteral("goal_scenario_dialog"));
  resize_within_screen(*this, QSize(1080, 780));
  // The target becomes a goal's target: it takes what the goal form's
  // field takes, so the simulator computes only targets a goal can store.
  target_amount_ = add_amount_input("target_amount", "tools.goal_simulator.target_amount", 0.01,
                                    AMOUNT_FIELD_MAX, 2, 5000.0);
  years_ = add_amount_input("years", "tools.goal_simulator.years", 0.01, 100.0, 2, 2.0);
  frequency_ = add_frequency_input("frequency", "tools.goal_simulator.frequency");
  initial_amount_ = add_amount_input("initial_amount", "tools.goal_simulator.initial_amount", 0.0,
                                     CALCULATOR_AMOUNT_MAX, 2, 0.0);
  annual_rate_ =
      add_amount_input("annual_rate", "tools.goal_simulator.annual_rate", 0.0, CALCULATOR_RATE_MAX,
                       CALCULATOR_RATE_DECIMALS, 0.0, QStringLiteral(" %"));
  auto_contribution_ = new QCheckBox(text("tools.goal_simulator.auto_contribution"), this);
  auto_contribution_->setObjectName(QStringLiteral("auto_contribution"));
  // Ticked before the signal is connected, so this does not start a calculation while the
  // contribution field is still missing.
  auto_contribution_->setChecked(true);
  add_form_widget(auto_contribution_);
  contribution_ =
      add_amount_input("periodic_contribution", "tools.goal_simulator.periodic_contribution", 0.0,
                       CALCULATOR_AMOUNT_MAX, 2, 150.0);
  // Taken before the first calculation overwrites the field with the automatic figure, so 150 is
  // what comes back if the box is unticked straight away.
  own_contribution_ = contribution_->value();
  // Unticking restores the person's amount before recalculating; otherwise recalculate() would
  // store the automatic figure as their own. If they had typed 150 and the field now shows 208.33,
  // it returns to 150 first. The blocked signal leaves the single request at the end to do the
  // work.
  connect(auto_contribution_, &QCheckBox::toggled, this, [this](bool automatic) {
    // Automatic, the field is no input: text it holds is not refused.
    contribution_->setEnabled(!automatic);
    if (!automatic) {
      const QSignalBlocker blocker(contribution_);
      contribution_->setValue(own_contribution_);
    }
    request_recalculation();
  });

  create_goal_ = new QPushButton(text("tools.goal_simulator.btn_create_goal"), this);
  create_goal_->setObjectName(QStringLiteral("create_goal_button"));
  // Keeps Enter in an input field from pressing this button and creating a goal by accident.
  create_goal_->setAutoDefault(false);
  content_layout()->addWidget(create_goal_);
  connect(create_goal_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { create_goal_from_scenario(); }); });

  request_recalculation();
}

void GoalScenarioDialog::recalculate() {
  const bool automatic = auto_contribution_->isChecked();
  // Repeated here because the first calculation comes from the constructor, where no toggle has
  // set the field's state.
  contribution_->setEnabled(!automatic);
  // The empty last member stands for a contribution to be worked out; only manual mode fills it
  // in.
  finance::SavingsGoalSimulationInput input{target_amount_->value(),      years_->value(),
                                            chosen_frequency(frequency_), initial_amount_->value(),
                                            annual_rate_->value(),        std::nullopt};
  if (!automatic) {
    // Remembered on each manual calculation, so the amount survives a switch to automatic and
    // back.
    own_contribution_ = contribution_->value();
    input.periodic_contribution = own_contribution_;
  }
  scenario_ = vs::goal_scenario_view(input, currency(), language(), number_format());
  if (automatic) {
    // The disabled field shows the contribution the scenario uses, not one
    // it ignores; written without asking for another recalculation.
    const QSignalBlocker blocker(contribution_);
    // Only the display changes here: the rows and the chart below come from the scenario, not from
    // the field's rounded value.
    contribution_->setValue(scenario_->simulation.periodic_contribution);
  }
  show_texts(scenario_->message, scenario_->summary);
  const auto& rows = scenario_->simulation.rows;
  show_rows(rows, vs::goal_scenario_cell);
  using Row = finance::SavingsGoalSimulationRow;
  std::vector<ChartLine> lines =
      lines_of<Row, 1>(rows, {{{"tools.goal_simulator.chart.balance", &Row::ending_balance}}});
  // The target as a flat line over the same periods.
  ChartLine target{text("tools.goal_simulator.chart.target"), {}};
  target.points.reserve(static_cast<qsizetype>(rows.size()));
  for (const Row& row : rows)
    append_chart_point(target.points, row.period, scenario_->simulation.target_amount);
  lines.push_back(std::move(target));
  show_chart("tools.goal_simulator.chart.title", lines, "tools.goal_simulator.chart.axis_x",
             "tools.goal_simulator.chart.axis_y", scenario_->simulation.total_periods);
}

// Without a scenario the create button has nothing to turn into a goal. In manual mode the
// contribution stays, since it is the person's own input. The cast is needed because the member is
// held as a plain spin box, which lacks show_no_value().
void GoalScenarioDialog::forget_results() {
  scenario_.reset();
  if (auto_contribution_->isChecked()) {
    if (auto* field = qobject_cast<NumberMaskedSpinBox*>(contribution_)) {
      const QSignalBlocker blocker(field);
      field->show_no_value();
    }
  }
}

// A refused input, a missing scenario or a "no" to the unreachable question each returns early,
// leaving the dialog open and the prefill unset.
void GoalScenarioDialog::create_goal_from_scenario() {
  // An input the simulator refuses gives no scenario and no goal; the
  // button says why rather than doing nothing.
  if (const std::optional<QString> refusal = input_refusal()) {
    seams_.message_boxes->show(this, MessageLevel::Warning,
                               catalog_text("dialog.common.validation", language()), *refusal);
    return;
  }
  if (!scenario_)
    return;
  // The question is put only for an unreachable scenario; a reachable one goes straight on.
  if (!scenario_->simulation.is_reachable &&
      !seams_.message_boxes->ask_yes_no(this, text("tools.goal_simulator.dialog.unreachable_title"),
                                        text("tools.goal_simulator.dialog.unreachable_body")))
    return;
  show_user_message(this, text("tools.goal_simulator.dialog.create_title"),
                    text("tools.goal_simulator.dialog.create_body"), MessageLevel::Info);

  // The date comes from the seams rather than the system clock, so a caller can fix it. The casts
  // are there because chrono takes months and days as unsigned.
  const QDate today = seams_.today();
  const std::chrono::year_month_day day{std::chrono::year(today.year()),
                                        std::chrono::month(static_cast<unsigned>(today.month())),
                                        std::chrono::day(static_cast<unsigned>(today.day()))};
  const vs::GoalPrefill prefill = vs::goal_prefill(scenario_->simulation, day);
  QVariantMap record;
  record.insert(QLatin1String(GOAL_PREFILL_TARGET_AMOUNT), prefill.target_amount);
  record.insert(QLatin1String(GOAL_PREFILL_TARGET_DATE),
                QString::fromStdString(prefill.target_date));
  // Both results are set before accept(), which ends the modal run, after which the runner reads
  // them.
  goal_prefill_ = record;
  should_open_goal_form_ = true;
  accept();
}

}  // namespace kelvo::ui

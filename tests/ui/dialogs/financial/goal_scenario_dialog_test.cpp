/*
 * Runs the savings goal simulator with message boxes and a date supplied by the fixture, so no box
 * waits for a person and target dates are repeatable. In automatic mode the dialog works out the
 * contribution and shows it in a locked field; in manual mode the person's figure decides whether
 * the goal is reached. Tests of the create button look at three things together: what the boxes
 * recorded, how the dialog ended, and the prefill left for the goal form.
 */
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "calculator_test_support.hpp"
#include "field_typing.hpp"
#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using namespace calculator_test;
using finance::PaymentFrequency;
namespace vs = app::view_services;

// Message boxes that answer questions as told and record what they showed.
class AnsweringBoxes final : public MessageBoxes {
 public:
  // The level goes in as a number ahead of the title. Title and text are filled in by one arg()
  // call, so a percent marker inside the title is not replaced by the text.
  void show(QWidget*, MessageLevel level, const QString& title, const QString& text) override {
    shown << QStringLiteral("%1|%2: %3").arg(static_cast<int>(level)).arg(title, text);
  }
  // Reads `answer` at the moment of the call, so a test can refuse first and agree on the next
  // click with the same dialog.
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    asked << title + QStringLiteral(": ") + text;
    return answer;
  }
  // No by default: a question a test did not expect creates no goal.
  bool answer = false;
  QStringList shown;
  QStringList asked;
};

constexpr const char* UNREACHABLE_QUESTION =
    "Unreachable scenario: With this scenario you will not reach the goal. Do you want to create "
    "it anyway?";
// The leading 0 is the message level in the form show() records it.
const QString CREATE_INFO = QStringLiteral(
    "0|Create goal: The goal form will open with the simulated target amount and term so you can "
    "complete and save it manually.");

class GoalScenarioDialogTest : public ::testing::Test {
 protected:
  GoalScenarioDialogTest() {
    // One object serves both as the box in the seams and as the fallback, so messages from either
    // route end up in the same lists.
    seams.message_boxes = boxes;
    // A fixed day makes every target date a known sum of days.
    seams.today = [] { return QDate(2025, 3, 9); };
    previous_ = set_fallback_message_boxes(boxes);
  }
  // The fallback outlives a single test, so the earlier one is put back here. A destructor also
  // runs after a failed assertion, which keeps these boxes out of later tests.
  ~GoalScenarioDialogTest() override { set_fallback_message_boxes(previous_); }

  // The dialog is shown because tests use isVisible() to tell whether it closed; on a dialog never
  // shown that would be false from the start.
  std::unique_ptr<GoalScenarioDialog> make(const QString& language = QStringLiteral("en")) {
    auto d = std::make_unique<GoalScenarioDialog>(language, QStringLiteral("USD"), seams);
    d->show();
    return d;
  }
  // The box is unticked first: doing so puts the person's own figure back in the field, so the
  // wanted value has to be set after it.
  static void manual(GoalScenarioDialog& d, double contribution) {
    child<QCheckBox>(d, "auto_contribution")->setChecked(false);
    child<QDoubleSpinBox>(d, "periodic_contribution")->setValue(contribution);
  }
  static void create_goal(GoalScenarioDialog& d) {
    child<QPushButton>(d, "create_goal_button")->click();
  }

  // Shared, so the test can read the records while the seams and the fallback hold the same
  // object.
  std::shared_ptr<AnsweringBoxes> boxes = std::make_shared<AnsweringBoxes>();
  ViewSeams seams;

 private:
  std::shared_ptr<MessageBoxes> previous_;
};

TEST_F(GoalScenarioDialogTest, OpensComputedInAutomaticMode) {
  auto d = make();
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Savings Goal Simulator"));
  // Its own size, or what its screen has room for.
  EXPECT_EQ(d->size(),
            compute_dialog_size(QSize(1080, 780), d->screen()->availableGeometry().size()));
  EXPECT_TRUE(child<QCheckBox>(*d, "auto_contribution")->isChecked());
  auto* contribution = child<QDoubleSpinBox>(*d, "periodic_contribution");
  EXPECT_FALSE(contribution->isEnabled());
  // The disabled field shows the contribution the scenario uses.
  EXPECT_EQ(contribution->value(), 208.34);
  EXPECT_EQ(child<QDoubleSpinBox>(*d, "target_amount")->value(), 5000.0);
  EXPECT_EQ(child<QDoubleSpinBox>(*d, "years")->value(), 2.0);
  EXPECT_EQ(child<QDoubleSpinBox>(*d, "annual_rate")->suffix(), QStringLiteral(" %"));
  EXPECT_EQ(child<QPushButton>(*d, "create_goal_button")->text(),
            QStringLiteral("Create savings goal with this scenario"));

  ASSERT_TRUE(d->scenario().has_value());
  // The empty last value stands for automatic mode: no contribution is given, so the view works it
  // out.
  const vs::GoalScenarioView expected = vs::goal_scenario_view(
      {5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt}, "USD", "en");
  EXPECT_EQ(message(*d), "You need to save approximately USD 208.34 per period to reach the goal.");
  EXPECT_EQ(summary(*d), expected.summary);
  ASSERT_EQ(row_count(*d), 24);
  EXPECT_EQ(headers(*d), (QStringList{"Period", "Label", "Initial balance", "Interest",
                                      "Contribution", "Final balance", "Progress %"}));
  expect_table(*d, expected.simulation.rows, 7, vs::goal_scenario_cell);
  // Row 23 is the last month. 24 x 208.34 is 5,000.16, slightly over the goal, and still reads
  // 100.00%.
  EXPECT_EQ(table_row(*d, 23).back(), "100.00%");

  EXPECT_EQ(d->chart_view()->chart()->title(), QStringLiteral("Savings projection"));
  const std::vector<Line> lines = chart_lines(*d);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].name, "Cumulative savings");
  EXPECT_EQ(lines[1].name, "Target goal");
  ASSERT_EQ(lines[1].points.size(), 24U);
  // The goal is a flat line with a point for every period, so it spans the same width as the
  // savings.
  for (const auto& [x, y] : lines[1].points)
    EXPECT_EQ(y, 5000.0) << x;
  EXPECT_EQ(lines[0].points.back(),
            std::make_pair(24.0, expected.simulation.rows.back().ending_balance));
}

// What the disabled field shows is the contribution the summary uses, in
// the automatic mode; the person's own comes back when it is turned off.
TEST_F(GoalScenarioDialogTest, TheDisabledContributionIsTheOneTheScenarioUses) {
  auto d = make();
  auto* contribution = child<QDoubleSpinBox>(*d, "periodic_contribution");
  auto* automatic = child<QCheckBox>(*d, "auto_contribution");
  EXPECT_NE(summary(*d).find("Used contribution: USD 208.34"), std::string::npos) << summary(*d);
  EXPECT_EQ(contribution->value(), 208.34);
  // 2,400 over 24 months is exactly 100, and the locked field has to follow although nobody typed
  // in it.
  child<QDoubleSpinBox>(*d, "target_amount")->setValue(2400.0);
  EXPECT_EQ(contribution->value(), 100.0);
  automatic->setChecked(false);
  // This test has not entered 150: it is the field's own starting figure, set aside while
  // automatic mode showed 208.34 and then 100.
  EXPECT_EQ(contribution->value(), 150.0);
  EXPECT_NE(summary(*d).find("Used contribution: USD 150.00"), std::string::npos) << summary(*d);
  // A figure entered by hand must survive a round through automatic mode, which shows 100 in the
  // same field meanwhile.
  contribution->setValue(90.0);
  automatic->setChecked(true);
  EXPECT_EQ(contribution->value(), 100.0);
  automatic->setChecked(false);
  EXPECT_EQ(contribution->value(), 90.0);
  EXPECT_NE(summary(*d).find("Used contribution: USD 90.00"), std::string::npos) << summary(*d);
}

// The figures shown come from the inputs the simulator takes: a target of a
// cent gives a contribution of a cent that every row adds, and a target it
// refuses leaves no figure, the automatic contribution included, until the
// target reads again.
TEST_F(GoalScenarioDialogTest, TheFiguresShownAreTheSchedulesOfTheInputsTaken) {
  // Built directly, not through make(), because make() passes no number format.
  GoalScenarioDialog d(QStringLiteral("en"), QStringLiteral("USD"), seams, nullptr,
                       core::NumberFormatConfig{",", "."});
  d.show();
  auto* target = child<QDoubleSpinBox>(d, "target_amount");
  auto* contribution = child<NumberMaskedSpinBox>(d, "periodic_contribution");
  fakes::type_over(*target, QStringLiteral("0.01"));
  // A cent over 24 months is far less than a cent, so the contribution is raised to 0.01. The plan
  // then saves 24 x 0.01 = 0.24, well over its target.
  EXPECT_EQ(contribution->cleanText(), QStringLiteral("0.01"));
  ASSERT_EQ(row_count(d), 24);
  for (int row = 0; row < 24; ++row)
    EXPECT_EQ(table_row(d, row)[4], "USD 0.01") << row;
  EXPECT_EQ(table_row(d, 23)[5], "USD 0.24");
  EXPECT_NE(summary(d).find("Final amount: USD 0.24"), std::string::npos) << summary(d);

  // The first text has the separators the wrong way round for this format; the second is finer
  // than a cent.
  for (const char* refused : {"1.234,56", "0.001"}) {
    SCOPED_TRACE(refused);
    fakes::type_over(*target, QString::fromLatin1(refused));
    // Figures from the last good target must not stay on screen beside a text that was refused, so
    // summary, rows, contribution and scenario all go empty.
    EXPECT_TRUE(summary(d).empty()) << summary(d);
    EXPECT_EQ(row_count(d), 0);
    EXPECT_EQ(contribution->cleanText(), QString()) << "a contribution of no input taken";
    EXPECT_FALSE(d.scenario().has_value());
  }
  // The same dialog recovers without being reopened: 2,400 / 24 = 100.00.
  fakes::type_over(*target, QStringLiteral("2,400"));
  EXPECT_EQ(contribution->cleanText(), QStringLiteral("100.00"));
  EXPECT_EQ(row_count(d), 24);
}

// The calculators have no OK button: a button of their own closes them and
// is never what Enter presses.
TEST_F(GoalScenarioDialogTest, ItsOwnButtonClosesTheCalculator) {
  auto d = make(QStringLiteral("es"));
  auto* close = child<QPushButton>(*d, "calculator_close");
  EXPECT_EQ(close->text(), QStringLiteral("Cerrar"));
  EXPECT_FALSE(close->autoDefault());
  close->click();
  EXPECT_FALSE(d->isVisible());
  // Closing counts as a rejection, and the goal form is not asked for.
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_FALSE(d->should_open_goal_form());
}

TEST_F(GoalScenarioDialogTest, AChosenContributionShowsWhetherTheGoalIsReached) {
  auto d = make();
  // 24 x 150 = 3,600, which is 1,400 short of 5,000 and 72 % of it. The required 208.34 stays in
  // the summary for comparison.
  manual(*d, 150.0);
  EXPECT_TRUE(child<QDoubleSpinBox>(*d, "periodic_contribution")->isEnabled());
  EXPECT_EQ(summary(*d),
            "Required contribution: USD 208.34 | Used contribution: USD 150.00 | Final amount: "
            "USD 3,600.00 | Difference vs goal: -USD 1,400.00 | Completion: 72.00% | Status: not "
            "reachable");
  EXPECT_EQ(message(*d),
            "With this contribution you would reach USD 3,600.00. You would need USD 1,400.00 "
            "more to meet your goal.");
  EXPECT_EQ(table_row(*d, 23).at(5), "USD 3,600.00");

  // 24 x 250 = 6,000 passes the target, so the message changes from what is lacking to an offer to
  // save the plan.
  child<QDoubleSpinBox>(*d, "periodic_contribution")->setValue(250.0);
  EXPECT_EQ(message(*d),
            "With this contribution you would reach USD 6,000.00. You can save this plan as a "
            "goal.");
  // Back to automatic: the required contribution again, the field locked.
  child<QCheckBox>(*d, "auto_contribution")->setChecked(true);
  EXPECT_FALSE(child<QDoubleSpinBox>(*d, "periodic_contribution")->isEnabled());
  EXPECT_EQ(message(*d), "You need to save approximately USD 208.34 per period to reach the goal.");

  // Every other input recomputes too.
  child<QDoubleSpinBox>(*d, "target_amount")->setValue(12000.0);
  // 12,000 over 12 months gives 1,000.00. The target is set first and the message is read only
  // after both changes.
  child<QDoubleSpinBox>(*d, "years")->setValue(1.0);
  EXPECT_EQ(message(*d),
            "You need to save approximately USD 1,000.00 per period to reach the goal.");
  // Data 4 is quarterly, so one year leaves four rows.
  select_data(child<QComboBox>(*d, "frequency"), 4);
  EXPECT_EQ(row_count(*d), 4);
  // The initial amount comes off the target before it is divided: (12,000 - 4,000) / 4 = 2,000.
  child<QDoubleSpinBox>(*d, "initial_amount")->setValue(4000.0);
  EXPECT_EQ(message(*d),
            "You need to save approximately USD 2,000.00 per period to reach the goal.");
  // With a rate above zero the plain division no longer holds, so the expected text comes from the
  // view service.
  child<QDoubleSpinBox>(*d, "annual_rate")->setValue(8.0);
  EXPECT_EQ(summary(*d),
            vs::goal_scenario_view(
                {12000.0, 1.0, PaymentFrequency::QUARTERLY, 4000.0, 8.0, std::nullopt}, "USD", "en")
                .summary);
}

TEST_F(GoalScenarioDialogTest, CreatingAGoalHandsTheFormARoundedTargetAndDate) {
  auto d = make();
  child<QDoubleSpinBox>(*d, "target_amount")->setValue(1234.56);
  child<QDoubleSpinBox>(*d, "years")->setValue(0.5);
  // The prefill stays empty until the create button succeeds.
  EXPECT_FALSE(d->goal_prefill().has_value());
  create_goal(*d);

  // Automatic mode uses the contribution that reaches the goal, so there is nothing to ask; only
  // the notice is shown.
  EXPECT_TRUE(boxes->asked.isEmpty());
  EXPECT_EQ(boxes->shown, QStringList{CREATE_INFO});
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(d->should_open_goal_form());
  ASSERT_TRUE(d->goal_prefill().has_value());
  // Half a year is 182.5 days, which rounds to the even 182.
  const QVariantMap expected{{QStringLiteral("target_amount"), 1234.56},
                             {QStringLiteral("target_date"), QStringLiteral("2025-09-07")}};
  // Whole maps are compared, so the prefill may hold these two keys and no others. Rounding the
  // half day up to 183 would give a date one day later.
  EXPECT_EQ(*d->goal_prefill(), expected);
}

// The target becomes a goal's target: the simulator takes the targets the
// goal form's field takes, in every number setting, and Create goal says
// why it makes no goal of a target refused.
TEST_F(GoalScenarioDialogTest, ATargetOverTheGoalsMaximumIsRefusedHereAndCreatesNoGoal) {
  struct Case {
    const char* language;
    core::NumberFormatConfig format;
    const char* over;
    const char* maximum;
    // The limits as the message must write them, in the case's own language and separators.
    const char* range;
  };
  // The third case is a single cent over the limit, which shows that the limit is exact and not
  // rounded.
  const std::vector<Case> cases{
      {"en", {",", "."}, "50,000,000,000", "10000000000", "0.01 and 10,000,000,000.00"},
      {"es", {".", ","}, "50.000.000.000", "10000000000,00", "0,01 y 10.000.000.000,00"},
      {"en", {" ", ","}, "10000000000,01", "10 000 000 000", "0,01 and 10 000 000 000,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    // The boxes belong to the fixture and are shared by all the cases, so each starts with an
    // empty record.
    boxes->shown.clear();
    GoalScenarioDialog d(QString::fromLatin1(c.language), QStringLiteral("USD"), seams, nullptr,
                         c.format);
    d.show();
    auto* target = child<QDoubleSpinBox>(d, "target_amount");
    fakes::type_over(*target, QString::fromLatin1(c.over));
    EXPECT_NE(QString::fromStdString(message(d)).indexOf(QString::fromLatin1(c.range)), -1)
        << message(d);
    // Clicking with a refused target must show the limits in a box and leave the dialog open, so
    // the person can correct the figure.
    create_goal(d);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_NE(boxes->shown[0].indexOf(QString::fromLatin1(c.range)), -1)
        << boxes->shown[0].toStdString();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.should_open_goal_form());
    EXPECT_FALSE(d.goal_prefill().has_value());

    // The goal's own maximum is a target, and goes on to the form as it is.
    boxes->shown.clear();
    // The limit itself is accepted, whether typed without separators, with decimals or in groups.
    fakes::type_over(*target, QString::fromLatin1(c.maximum));
    create_goal(d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.goal_prefill().has_value());
    EXPECT_EQ(d.goal_prefill()->value(QStringLiteral("target_amount")).toDouble(), 1e10);
  }
}

TEST_F(GoalScenarioDialogTest, AnUnreachableScenarioAsksFirst) {
  auto d = make();
  // 24 x 150 = 3,600 falls short of 5,000, which makes the scenario unreachable.
  manual(*d, 150.0);
  boxes->answer = false;
  create_goal(*d);
  EXPECT_EQ(boxes->asked, QStringList{QString::fromUtf8(UNREACHABLE_QUESTION)});
  EXPECT_TRUE(boxes->shown.isEmpty());
  // A no must leave everything as it was: the dialog open, no notice and no prefill.
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->should_open_goal_form());
  EXPECT_FALSE(d->goal_prefill().has_value());

  // The same dialog is used again, so a refusal must not block a later yes. The list of questions
  // grows to two because it is not cleared.
  boxes->answer = true;
  create_goal(*d);
  EXPECT_EQ(boxes->asked.size(), 2);
  EXPECT_EQ(boxes->shown, QStringList{CREATE_INFO});
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(d->should_open_goal_form());
  ASSERT_TRUE(d->goal_prefill().has_value());
  // The goal receives the target of 5,000, not the 3,600 this plan would reach.
  EXPECT_EQ(d->goal_prefill()->value(QStringLiteral("target_amount")).toDouble(), 5000.0);
  // Two years are 730 days. No leap day lies between, so the date is the same day two years on.
  EXPECT_EQ(d->goal_prefill()->value(QStringLiteral("target_date")).toString(),
            QStringLiteral("2027-03-09"));
}

TEST_F(GoalScenarioDialogTest, ClosingOtherwiseHandsNothingOver) {
  auto d = make();
  d->reject();
  EXPECT_FALSE(d->should_open_goal_form());
  EXPECT_FALSE(d->goal_prefill().has_value());
  auto accepted = make();
  // accept() alone ends with an accepted result yet hands nothing over, so a caller has to ask
  // should_open_goal_form() and not rely on the result.
  accepted->accept();
  EXPECT_FALSE(accepted->should_open_goal_form());
  EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(GoalScenarioDialogTest, SpanishTextsKeepTheFixedMoneyForm) {
  auto d = make(QStringLiteral("es"));
  // No number format is passed, so the amounts keep the comma for thousands and the point for
  // decimals while the words are Spanish.
  manual(*d, 150.0);
  EXPECT_EQ(summary(*d),
            "Aporte requerido: USD 208.34 | Aporte usado: USD 150.00 | Monto final: USD 3,600.00 "
            "| Diferencia vs meta: -USD 1,400.00 | Cumplimiento: 72.00% | Estado: no alcanzable");
  EXPECT_EQ(message(*d),
            "Con este aporte llegarías a USD 3,600.00. Te faltarían USD 1,400.00 para cumplir tu "
            "objetivo.");
}

}  // namespace
}  // namespace kelvo::ui

/*
 * Checks which goal the contribution dialog points at and what its record hands on for storing.
 * Most tests build the dialog from a fixed list of goals in memory, change the chooser or press OK
 * through the fixture's helpers, and then read get_data. The last test uses goals stored in the
 * database and follows one amount from the amount field, through the record and the service, to
 * the stored balance.
 */
#include "kelvo/ui/dialogs/contribute_goal_dialog.hpp"

#include <QComboBox>

#include "dialog_test_support.hpp"
#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"

namespace kelvo::ui {
namespace {

db::GoalRecord goal(std::int64_t id, const std::string& name) {
  db::GoalRecord record;
  record.id = id;
  record.name = name;
  return record;
}

class ContributeGoalDialogTest : public dialog_test::RecordDialogTest {
 protected:
  // Ids 2 and 3 share the name "Trip" so that a match by id can be told from a match by name,
  // which lands on 2. The order counts as well, because id 1 is the expected result when neither
  // id nor name matches.
  const std::vector<db::GoalRecord> goals{goal(1, "Car"), goal(2, "Trip"), goal(3, "Trip"),
                                          goal(4, "House")};
};

TEST_F(ContributeGoalDialogTest, ThePagesSelectedGoalWinsThenTheNameThenTheFirst) {
  struct Case {
    const char* name;
    QString goal_name;
    std::optional<std::int64_t> selected_id;
    std::int64_t expected_id;
  };
  // With "Trip" and id 3 the answer is 3, although the name alone would give 2. Id 99 is in no
  // record, so "House" decides and gives 4, while "trip" differs in case and falls through to the
  // first goal, 1.
  const std::vector<Case> cases{
      {"selected id over a namesake", QStringLiteral("Trip"), 3, 3},
      {"selected id whatever the name", QStringLiteral("Car"), 4, 4},
      {"by name without an id", QStringLiteral("Trip"), std::nullopt, 2},
      {"by name when the id is gone", QStringLiteral("House"), 99, 4},
      {"the name must match exactly", QStringLiteral("trip"), std::nullopt, 1},
      {"nothing matches", QStringLiteral("Boat"), std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContributeGoalDialog dialog(db, c.goal_name, nullptr, goals, c.selected_id);
    auto* combo = child<QComboBox>(dialog, "goal_combo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(dialog.get_data().goal_id, c.expected_id);
  }
}

TEST_F(ContributeGoalDialogTest, TheTitleNamesTheGoalThatReceivesTheAmount) {
  ContributeGoalDialog dialog(db, QStringLiteral("Car"), nullptr, goals, 1);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Contribute to: Car"));
  auto* combo = child<QComboBox>(dialog, "goal_combo");
  // findData returns -1 for an unknown id, which would clear the selection, so the title check
  // also shows that each item carries its goal's id as data.
  combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(4)));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Contribute to: House"));
  EXPECT_EQ(dialog.get_data().goal_id, 4);

  // The setting is written before the second dialog is built, so its title comes out in Spanish.
  // That dialog has no goals, and its title uses the name it was given.
  set_language("es");
  ContributeGoalDialog spanish(db, QStringLiteral("Viaje"));
  EXPECT_EQ(spanish.windowTitle(), QStringLiteral("Contribuir a: Viaje"));
}

TEST_F(ContributeGoalDialogTest, WithoutAGoalListThereIsNoChooserAndNoGoalInTheRecord) {
  ContributeGoalDialog dialog(db, QStringLiteral("Car"));
  EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("goal_combo")), nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Contribute to: Car"));
  // OK is pressed without touching the amount, so the record holds the value the field starts
  // with, one cent.
  ASSERT_TRUE(accepted(dialog));
  const ContributeGoalData data = dialog.get_data();
  EXPECT_EQ(data.amount, core::Money::from_cents(1));
  EXPECT_EQ(data.goal_id, std::nullopt);
}

TEST_F(ContributeGoalDialogTest, AnAmountOfZeroKeepsTheDialogOpen) {
  ContributeGoalDialog dialog(db, QStringLiteral("Car"), nullptr, goals);
  EXPECT_TRUE(refuses_zero_amount(dialog, "amount_spin",
                                  QStringLiteral("Validation: Amount must be greater than zero.")));
}

TEST_F(ContributeGoalDialogTest, TheChosenGoalReceivesTheContribution) {
  app::view_services::SavingsGoalsViewService service(db);
  service.create({.name = "Car", .target_amount = "1000", .target_date = "2027-01-01"});
  service.create({.name = "Trip", .target_amount = "500", .target_date = "2027-01-01"});
  const auto stored = db.savings_goal.list();
  // The goals are looked up by name because the test gives no ids when creating them. Both
  // iterators point into `stored`, and the two assertions stop the test before an end iterator
  // could be dereferenced.
  const auto car = std::find_if(stored.begin(), stored.end(),
                                [](const db::GoalRecord& g) { return g.name == "Car"; });
  const auto trip = std::find_if(stored.begin(), stored.end(),
                                 [](const db::GoalRecord& g) { return g.name == "Trip"; });
  ASSERT_NE(car, stored.end());
  ASSERT_NE(trip, stored.end());

  ContributeGoalDialog dialog(db, QStringLiteral("Car"), nullptr, stored, car->id);
  auto* combo = child<QComboBox>(dialog, "goal_combo");
  // The dialog was opened on Car, so moving to Trip shows that the chooser decides and not the
  // constructor's arguments.
  combo->setCurrentIndex(combo->findText(QStringLiteral("Trip")));
  child<NumberMaskedSpinBox>(dialog, "amount_spin")->setValue(120.4);
  ASSERT_TRUE(accepted(dialog));
  const ContributeGoalData data = dialog.get_data();
  ASSERT_TRUE(data.goal_id.has_value());
  // The test passes the record on itself. The 120.4 typed becomes 12040 cents on Trip, and Car
  // must stay at zero.
  service.contribute(*data.goal_id, data.amount);
  EXPECT_EQ(db.savings_goal.get(trip->id).current_amount, core::Money::from_cents(12040));
  EXPECT_EQ(db.savings_goal.get(car->id).current_amount, core::MONEY_ZERO);
}

}  // namespace
}  // namespace kelvo::ui

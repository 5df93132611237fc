#include <QVariantMap>
#include <memory>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/savings_goal_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// The add form as the goal simulator hands it over: a target and a date,
// no name yet.
[[maybe_unused]] const bool SAVINGS_GOAL_DIALOG_ADD_REGISTERED = add_part({
    .name = "savings_goal_dialog_add",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      const QVariantMap scenario{{"target_amount", 12500.0}, {"target_date", "2028-06-30"}};
      return std::make_unique<kelvo::ui::SavingsGoalDialog>(context.db, std::nullopt, scenario);
    },
});

// The first goal of the demo ledger, being renamed.
[[maybe_unused]] const bool SAVINGS_GOAL_DIALOG_EDIT_REGISTERED = add_part({
    .name = "savings_goal_dialog_edit",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      const auto goals = context.db.savings_goal.list();
      std::optional<kelvo::db::GoalRecord> goal;
      if (!goals.empty())
        goal = goals.front();
      return std::make_unique<kelvo::ui::SavingsGoalDialog>(context.db, goal);
    },
});

}  // namespace

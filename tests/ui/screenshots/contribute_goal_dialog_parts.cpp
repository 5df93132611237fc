/*
 * Registers one picture, the contribution dialog built over the context's savings goals with the
 * last listed goal chosen beforehand.
 */
#include <QString>
#include <memory>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/contribute_goal_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// Opened from the goals page with its last goal selected.
[[maybe_unused]] const bool CONTRIBUTE_GOAL_DIALOG_REGISTERED = add_part({
    .name = "contribute_goal_dialog",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      const auto goals = context.db.savings_goal.list();
      QString name;
      std::optional<std::int64_t> selected;
      // back() on an empty list is undefined, so without goals the name stays empty and no id is
      // selected.
      if (!goals.empty()) {
        name = QString::fromStdString(goals.back().name);
        selected = goals.back().id;
      }
      return std::make_unique<kelvo::ui::ContributeGoalDialog>(context.db, name, nullptr, goals,
                                                               selected);
    },
});

}  // namespace

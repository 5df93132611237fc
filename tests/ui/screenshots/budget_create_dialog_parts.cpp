/*
 * Registers the budget creation form as a picture part, built directly on the demo database and
 * shown as it opens, with no fields filled in.
 */
#include <memory>

#include "kelvo/ui/dialogs/budget_create_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

[[maybe_unused]] const bool BUDGET_CREATE_DIALOG_REGISTERED = add_part({
    .name = "budget_create_dialog",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::BudgetCreateDialog>(context.db);
    },
});

}  // namespace

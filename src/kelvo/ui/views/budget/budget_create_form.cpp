/*
 * Runs the budget creation dialog through the context's run_dialog and returns the entered code,
 * year and currency, or nothing unless it was accepted.
 */
#include <QDialog>

#include "kelvo/ui/dialogs/budget_create_dialog.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"

namespace kelvo::ui {

std::optional<BudgetDraft> run_budget_create_dialog(const ViewContext& context, QWidget* parent) {
  BudgetCreateDialog dialog(context.db, parent);
  if (context.seams.run_dialog(dialog) != QDialog::Accepted)
    return std::nullopt;
  const BudgetCreateData data = dialog.get_data();
  return BudgetDraft{data.code, data.year, data.currency};
}

}  // namespace kelvo::ui

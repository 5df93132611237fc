#include "kelvo/ui/views/budget/budget_view.hpp"

namespace kelvo::ui {

std::optional<BudgetDraft> run_budget_create_dialog(const ViewContext& /*context*/,
                                                    QWidget* /*parent*/) {
  return std::nullopt;
}

}  // namespace kelvo::ui

#include "kelvo/ui/views/budget/budget_view.hpp"

namespace kelvo::ui {

BudgetView::BudgetView(const ViewContext& context, QWidget* parent)
    : PlaceholderPage(context, QStringLiteral("nav.budget"), parent) {}

}  // namespace kelvo::ui

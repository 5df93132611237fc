#include "kelvo/ui/views/savings_goals_view.hpp"

namespace kelvo::ui {

SavingsGoalsView::SavingsGoalsView(const SavingsGoalsViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.goals"), parent) {}

}  // namespace kelvo::ui

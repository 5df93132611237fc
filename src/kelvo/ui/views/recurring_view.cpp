#include "kelvo/ui/views/recurring_view.hpp"

namespace kelvo::ui {

RecurringView::RecurringView(const RecurringViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.recurring"), parent) {}

}  // namespace kelvo::ui

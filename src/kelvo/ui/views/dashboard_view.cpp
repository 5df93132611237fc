#include "kelvo/ui/views/dashboard_view.hpp"

namespace kelvo::ui {

DashboardView::DashboardView(const ViewContext& context, QWidget* parent)
    : PlaceholderPage(context, QStringLiteral("nav.dashboard"), parent) {}

}  // namespace kelvo::ui

#include "kelvo/ui/views/reports/reports_view.hpp"

namespace kelvo::ui {

ReportsView::ReportsView(const ReportsViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.reports"), parent) {}

}  // namespace kelvo::ui

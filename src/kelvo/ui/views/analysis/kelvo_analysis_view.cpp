#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"

namespace kelvo::ui {

KelvoAnalysisView::KelvoAnalysisView(const KelvoAnalysisViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.kelvo_analysis"), parent) {}

}  // namespace kelvo::ui

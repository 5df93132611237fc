#include "kelvo/ui/views/tags_view.hpp"

namespace kelvo::ui {

TagsView::TagsView(const TagsViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.tags"), parent) {}

}  // namespace kelvo::ui

#include "kelvo/ui/views/categories_view.hpp"

namespace kelvo::ui {

CategoriesView::CategoriesView(const CategoriesViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.categories"), parent) {}

}  // namespace kelvo::ui

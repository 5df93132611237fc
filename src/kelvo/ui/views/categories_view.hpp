#pragma once

#include <QString>

#include "kelvo/app/view_services/categories_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using CategoriesViewContext = PageContext<app::view_services::CategoriesViewService>;

// The income and expense categories; the Categories menu opens an add form
// of either type.
class CategoriesView : public ServicePlaceholderPage<app::view_services::CategoriesViewService> {
  Q_OBJECT
 public:
  explicit CategoriesView(const CategoriesViewContext& context, QWidget* parent = nullptr);
  void open_add_income_dialog() { record_call(QStringLiteral("open_add_income_dialog")); }
  void open_add_expense_dialog() { record_call(QStringLiteral("open_add_expense_dialog")); }
};

}  // namespace kelvo::ui

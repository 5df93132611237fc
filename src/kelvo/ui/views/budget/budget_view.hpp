#pragma once

#include <QString>

#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

// The budgets; the Budget menu opens its create form.
class BudgetView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit BudgetView(const ViewContext& context, QWidget* parent = nullptr);
  void open_create_dialog() { record_call(QStringLiteral("open_create_dialog")); }
};

}  // namespace kelvo::ui

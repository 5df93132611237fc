#pragma once

#include <QString>

#include "kelvo/app/view_services/recurring_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using RecurringViewContext = PageContext<app::view_services::RecurringViewService>;

// The recurring transactions; the Recurring menu opens the add form or
// applies the current month's.
class RecurringView : public ServicePlaceholderPage<app::view_services::RecurringViewService> {
  Q_OBJECT
 public:
  explicit RecurringView(const RecurringViewContext& context, QWidget* parent = nullptr);
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
  void apply_this_month() { record_call(QStringLiteral("apply_this_month")); }
};

}  // namespace kelvo::ui

#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using SavingsGoalsViewContext = PageContext<app::view_services::SavingsGoalsViewService>;

// The savings goals; the add form can come filled in from the goal
// simulator.
class SavingsGoalsView
    : public ServicePlaceholderPage<app::view_services::SavingsGoalsViewService> {
  Q_OBJECT
 public:
  explicit SavingsGoalsView(const SavingsGoalsViewContext& context, QWidget* parent = nullptr);
  void open_add_dialog(const std::optional<QVariantMap>& prefill = std::nullopt) {
    record_call(prefill ? QStringLiteral("open_add_dialog:prefill")
                        : QStringLiteral("open_add_dialog"));
  }
  void open_contribute_dialog() { record_call(QStringLiteral("open_contribute_dialog")); }
};

}  // namespace kelvo::ui

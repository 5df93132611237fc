#pragma once

#include <QString>

#include "kelvo/app/view_services/reports_view_service.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using ReportsViewContext = PageContext<app::view_services::ReportsViewService>;

// The reports; the Reports menu picks the report, a command's report
// directive hands over its data, and the page sends texts for the chat pane.
class ReportsView : public ServicePlaceholderPage<app::view_services::ReportsViewService> {
  Q_OBJECT
 public:
  explicit ReportsView(const ReportsViewContext& context, QWidget* parent = nullptr);
  void set_report_type(int report_kind) {
    record_call(QStringLiteral("set_report_type:") + QString::number(report_kind));
  }
  void set_report_payload(const Json&) { record_call(QStringLiteral("set_report_payload")); }

 Q_SIGNALS:
  void assistant_message_requested(const QString& text, const QString& title);
};

}  // namespace kelvo::ui

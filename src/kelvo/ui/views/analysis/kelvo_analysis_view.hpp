#pragma once

#include <QString>
#include <optional>

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using KelvoAnalysisViewContext = PageContext<app::view_services::KelvoAnalysisService>;

// The monthly analysis; a command's analysis directive names the period and
// runs it, and the page sends texts for the chat pane.
class KelvoAnalysisView : public ServicePlaceholderPage<app::view_services::KelvoAnalysisService> {
  Q_OBJECT
 public:
  explicit KelvoAnalysisView(const KelvoAnalysisViewContext& context, QWidget* parent = nullptr);
  void set_requested_period(const std::optional<Json>&) {
    record_call(QStringLiteral("set_requested_period"));
  }
  void run_report(bool emit_to_assistant) {
    record_call(QStringLiteral("run_report:") + (emit_to_assistant ? "1" : "0"));
  }

 Q_SIGNALS:
  void assistant_message_requested(const QString& text, const QString& title);
};

}  // namespace kelvo::ui

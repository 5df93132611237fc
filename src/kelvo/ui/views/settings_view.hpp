#pragma once

#include <QString>

#include "kelvo/app/view_services/settings_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using SettingsViewContext = PageContext<app::view_services::SettingsViewService>;

// The settings; after a save the page emits its signals in the order the
// window reacts to them.
class SettingsView : public ServicePlaceholderPage<app::view_services::SettingsViewService> {
  Q_OBJECT
 public:
  explicit SettingsView(const SettingsViewContext& context, QWidget* parent = nullptr);
  void set_engine_info(const QString& text) {
    record_call(QStringLiteral("set_engine_info:") + text);
  }

 Q_SIGNALS:
  void settings_saved(const QString& username);
  void language_changed(const QString& language);
  void theme_changed(const QString& theme_id);
  void download_default_model_requested();
};

}  // namespace kelvo::ui

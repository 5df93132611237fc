#include "kelvo/ui/views/settings_view.hpp"

namespace kelvo::ui {

SettingsView::SettingsView(const SettingsViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.settings"), parent) {}

}  // namespace kelvo::ui

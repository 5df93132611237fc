#pragma once

#include <QString>

#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

// The page the window opens on.
class DashboardView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit DashboardView(const ViewContext& context, QWidget* parent = nullptr);
};

}  // namespace kelvo::ui

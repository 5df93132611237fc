#pragma once

#include <QString>

#include "kelvo/app/view_services/tags_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using TagsViewContext = PageContext<app::view_services::TagsViewService>;

// The tags; the Tags menu opens its add form.
class TagsView : public ServicePlaceholderPage<app::view_services::TagsViewService> {
  Q_OBJECT
 public:
  explicit TagsView(const TagsViewContext& context, QWidget* parent = nullptr);
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
};

}  // namespace kelvo::ui

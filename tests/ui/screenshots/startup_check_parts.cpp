// The dashboard as the window shows it while the file is still being checked
// at start-up: no figures, and a line that says why.
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "kelvo/ui/views/dashboard_view.hpp"
#include "screenshots/part_registry.hpp"

namespace kelvo::test::screenshots {
namespace {

[[maybe_unused]] const bool CHECKING_DASHBOARD = add_part({
    .name = "dashboard_view_checking",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return context.main_window(ui::VIEW_DASHBOARD);
    },
    .after_show =
        [](QWidget& window) {
          if (auto* page = window.findChild<ui::DashboardView*>())
            page->show_checking();
        },
});

}  // namespace
}  // namespace kelvo::test::screenshots

// Pictures of the transactions page and the dashboard, each drawn in place
// in the main window on the demo data.
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "screenshots/part_registry.hpp"

namespace kelvo::test::screenshots {
namespace {

[[maybe_unused]] const bool REGISTERED_TRANSACTIONS = add_part({
    .name = "transactions_view",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return context.main_window(ui::VIEW_TRANSACTIONS);
    },
});

[[maybe_unused]] const bool REGISTERED_DASHBOARD = add_part({
    .name = "dashboard_view",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return context.main_window(ui::VIEW_DASHBOARD);
    },
});

}  // namespace
}  // namespace kelvo::test::screenshots

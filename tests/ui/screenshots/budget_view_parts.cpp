// Pictures of the budget workspace in the main window, on the demo data:
// entered (the selected budget waits for its load), with its plan loaded,
// set against actual amounts, and following the current month.
#include <QCoreApplication>
#include <QPushButton>
#include <functional>
#include <memory>

#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

std::unique_ptr<QWidget> budget_window(PartContext& context) {
  return context.main_window(kelvo::ui::VIEW_BUDGET);
}

[[maybe_unused]] const bool BUDGET_VIEW = add_part({
    .name = QStringLiteral("budget_view"),
    .build = budget_window,
    .after_show =
        [](QWidget& window) {
          if (auto* load = window.findChild<QPushButton*>(QStringLiteral("budget_load")))
            load->click();
          QCoreApplication::processEvents();
        },
});

[[maybe_unused]] const bool BUDGET_VIEW_PENDING = add_part({
    .name = QStringLiteral("budget_view_pending"),
    .build = budget_window,
});

// The window on the budget page with one of the toolbar's buttons pressed.
std::function<void(QWidget&)> press(const char* button) {
  return [button](QWidget& window) {
    if (auto* pressed = window.findChild<QPushButton*>(QLatin1String(button)))
      pressed->click();
    QCoreApplication::processEvents();
  };
}

[[maybe_unused]] const bool BUDGET_VIEW_COMPARISON = add_part({
    .name = QStringLiteral("budget_view_comparison"),
    .build = budget_window,
    .after_show = press("budget_compare"),
});

// The month's cards, its table and the reassignment row below it, all in
// the page's room.
[[maybe_unused]] const bool BUDGET_VIEW_TRACKING = add_part({
    .name = QStringLiteral("budget_view_tracking"),
    .build = budget_window,
    .after_show = press("budget_tracking"),
});

// The same two states in a window of 1024 x 700, the least the window is
// drawn for: the hint and the grid each keep their own room.
void at_least_size(QWidget& window) {
  window.resize(1024, 700);
  QCoreApplication::processEvents();
}

[[maybe_unused]] const bool BUDGET_VIEW_PENDING_SMALL = add_part({
    .name = QStringLiteral("budget_view_pending_1024"),
    .build = budget_window,
    .after_show = at_least_size,
});

[[maybe_unused]] const bool BUDGET_VIEW_SMALL = add_part({
    .name = QStringLiteral("budget_view_1024"),
    .build = budget_window,
    .after_show =
        [](QWidget& window) {
          at_least_size(window);
          if (auto* load = window.findChild<QPushButton*>(QStringLiteral("budget_load")))
            load->click();
          QCoreApplication::processEvents();
        },
});

[[maybe_unused]] const bool BUDGET_VIEW_COMPARISON_SMALL = add_part({
    .name = QStringLiteral("budget_view_comparison_1024"),
    .build = budget_window,
    .after_show =
        [](QWidget& window) {
          at_least_size(window);
          press("budget_compare")(window);
        },
});

[[maybe_unused]] const bool BUDGET_VIEW_TRACKING_SMALL = add_part({
    .name = QStringLiteral("budget_view_tracking_1024"),
    .build = budget_window,
    .after_show =
        [](QWidget& window) {
          at_least_size(window);
          press("budget_tracking")(window);
        },
});

}  // namespace

// Pictures of the main window after the language was switched on the
// settings page (from the picture's language to the other one), showing
// pages built before the switch: the settings page itself, the budget
// workspace with its plan loaded and the analysis page with its report.
#include <QComboBox>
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

void click(QWidget& window, const char* name) {
  if (auto* button = window.findChild<QPushButton*>(QLatin1String(name)))
    button->click();
  QCoreApplication::processEvents();
}

// Builds the settings page, the budget (loaded) and the analysis (loaded)
// in the picture's language, switches to the other one through the
// settings page, and shows `page_id`.
std::function<std::unique_ptr<QWidget>(PartContext&)> switched(int page_id) {
  return [page_id](PartContext& context) -> std::unique_ptr<QWidget> {
    std::unique_ptr<kelvo::ui::MainWindow> window = context.main_window(kelvo::ui::VIEW_BUDGET);
    click(*window, "budget_load");
    window->navigate(kelvo::ui::VIEW_KELVO_ANALYSIS);
    click(*window, "analysis_update_btn");
    window->pages().async().wait_for_all();
    QCoreApplication::processEvents();
    window->navigate(kelvo::ui::VIEW_SETTINGS);
    auto* language = window->findChild<QComboBox*>(QStringLiteral("settings_language"));
    if (language != nullptr)
      language->setCurrentIndex(language->findData(
          context.language == QLatin1String("es") ? QStringLiteral("en") : QStringLiteral("es")));
    click(*window, "settings_save");
    window->navigate(page_id);
    click(*window, page_id == kelvo::ui::VIEW_BUDGET ? "budget_load" : "analysis_update_btn");
    window->pages().async().wait_for_all();
    QCoreApplication::processEvents();
    return window;
  };
}

[[maybe_unused]] const bool SWITCHED_SETTINGS = add_part({
    .name = QStringLiteral("language_switched_settings"),
    .build = switched(kelvo::ui::VIEW_SETTINGS),
});

[[maybe_unused]] const bool SWITCHED_BUDGET = add_part({
    .name = QStringLiteral("language_switched_budget"),
    .build = switched(kelvo::ui::VIEW_BUDGET),
});

[[maybe_unused]] const bool SWITCHED_ANALYSIS = add_part({
    .name = QStringLiteral("language_switched_analysis"),
    .build = switched(kelvo::ui::VIEW_KELVO_ANALYSIS),
});

}  // namespace

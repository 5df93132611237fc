// Pictures of the categories, savings goals and settings pages, each drawn in
// place in the main window on the demo data.
#include <QWidget>
#include <memory>

#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

[[maybe_unused]] const bool CATEGORIES = add_part(
    {QStringLiteral("categories_view"), [](PartContext& context) -> std::unique_ptr<QWidget> {
       return context.main_window(kelvo::ui::VIEW_CATEGORIES);
     }});

[[maybe_unused]] const bool GOALS = add_part(
    {QStringLiteral("savings_goals_view"), [](PartContext& context) -> std::unique_ptr<QWidget> {
       return context.main_window(kelvo::ui::VIEW_GOALS);
     }});

[[maybe_unused]] const bool SETTINGS = add_part(
    {QStringLiteral("settings_view"), [](PartContext& context) -> std::unique_ptr<QWidget> {
       return context.main_window(kelvo::ui::VIEW_SETTINGS);
     }});

}  // namespace

// Pictures of the monthly analysis page after this month's report has
// loaded: in place in the main window (the waterfall and the top of the
// page), and the whole page drawn alone at full height, so that the cards,
// charts and tables below can be reviewed too.
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"
#include "screenshots/part_registry.hpp"
#include "ui_fakes.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// The page with a service of its own, for the picture of the whole page.
class WholePage final : public QWidget {
 public:
  explicit WholePage(PartContext& context) : service_(context.db) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new kelvo::ui::KelvoAnalysisView({context.view_context(), service_}, this));
    resize(1100, 2700);
  }

 private:
  kelvo::app::view_services::KelvoAnalysisService service_;
};

// Loads the month in the pickers and waits for it.
void load(QWidget& window) {
  auto* page = window.findChild<kelvo::ui::KelvoAnalysisView*>();
  if (page == nullptr)
    return;
  page->run_report(false);
  kelvo::ui::fakes::wait_for([page] { return !page->is_loading(); });
  // The load scrolls the page to its top once laid out.
  QTest::qWait(50);
}

[[maybe_unused]] const bool REGISTERED_IN_PLACE =
    add_part({QStringLiteral("kelvo_analysis_view"),
              [](PartContext& context) -> std::unique_ptr<QWidget> {
                return context.main_window(kelvo::ui::VIEW_KELVO_ANALYSIS);
              },
              load});

[[maybe_unused]] const bool REGISTERED_WHOLE =
    add_part({QStringLiteral("kelvo_analysis_view_full"),
              [](PartContext& context) -> std::unique_ptr<QWidget> {
                return std::make_unique<WholePage>(context);
              },
              load});

}  // namespace

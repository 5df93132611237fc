// The monthly analysis page on the generated ledger, through the real
// widgets under the offscreen platform: Update report for one month until
// the page is painted (cards, waterfall, charts and tables), and the redraw
// of a kept report that a refresh does. KELVO_BENCH_LEDGER_ROWS=1000000
// runs it on the million-row ledger.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <memory>

#include "bench_ledger.hpp"
#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"

namespace {

using kelvo::bench::ledger;

struct Page {
  Page() : service(*ledger().db) {
    view = std::make_unique<kelvo::ui::KelvoAnalysisView>(
        kelvo::ui::KelvoAnalysisViewContext{{*ledger().db, seams, async}, service});
    view->resize(1100, 900);
    view->show();
    view->findChild<QComboBox*>(QStringLiteral("analysis_month_combo"))->setCurrentIndex(5);
    view->findChild<QSpinBox*>(QStringLiteral("analysis_year_spin"))->setValue(2023);
    update = view->findChild<QPushButton*>(QStringLiteral("analysis_update_btn"));
    content = view->findChild<QScrollArea*>(QStringLiteral("analysis_scroll"))->widget();
  }
  // Paints the whole page, also what lies below the visible part.
  void paint() {
    QCoreApplication::processEvents();
    QImage image(content->size(), QImage::Format_ARGB32_Premultiplied);
    content->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }

  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::app::view_services::KelvoAnalysisService service;
  std::unique_ptr<kelvo::ui::KelvoAnalysisView> view;
  QPushButton* update = nullptr;
  QWidget* content = nullptr;
};

Page& page() {
  static Page instance;
  return instance;
}

// Update report for June 2023: the load on its thread, the rendering, the
// chat texts, and the painting of the page.
void BM_AnalysisApplyToPaintedPage(benchmark::State& state) {
  Page& p = page();
  for (auto _ : state) {
    p.update->click();
    while (p.view->is_loading())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    p.paint();
  }
}
// Each repetition is listed: the first load on the ledger also warms the
// storage caches of the worker's connection.
BENCHMARK(BM_AnalysisApplyToPaintedPage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

// A refresh of the loaded report: built again from the kept payload and
// painted, without a query.
void BM_AnalysisRefreshKeptReport(benchmark::State& state) {
  Page& p = page();
  if (!p.view->loaded_period()) {
    p.update->click();
    while (p.view->is_loading())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  for (auto _ : state) {
    p.view->refresh();
    p.paint();
  }
}
BENCHMARK(BM_AnalysisRefreshKeptReport)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kelvo::ui::theme::apply_theme(QStringLiteral("dark_teal.xml"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The page goes before the ledger it reads.
  page().view.reset();
  return 0;
}

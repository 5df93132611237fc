// The reports page through its real widgets under the offscreen platform:
// from a press on Apply, over a whole year of the generated ledger or over
// all of it (2015 to the ledger's today), until the page with the chosen
// kind's chart has been painted. The load runs on the page's worker thread
// as it does in the program; the clock runs while the GUI thread waits for
// it. The two-currency runs come last: they make the cash account's rows
// euros.
//
// KELVO_BENCH_LEDGER_ROWS=1000000 runs it on the million-row ledger.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

#include "bench_ledger.hpp"
#include "kelvo/app/view_services/reports_view_service.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/views/reports/reports_view.hpp"

namespace {

using kelvo::bench::ledger;
using kelvo::ui::ReportsView;

constexpr const char* KINDS[] = {"total", "category", "account_trend",  "cash_flow",
                                 "tag",   "budget",   "account_balance"};

struct Page {
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::app::view_services::ReportsViewService service{*ledger().db};
  std::unique_ptr<ReportsView> view;
  QLabel* status = nullptr;
  QPushButton* apply = nullptr;
  QDateEdit* from = nullptr;
  QDateEdit* to = nullptr;

  Page() {
    // "This year" is the ledger's 2024.
    seams.today = [] { return QDate(2024, 12, 31); };
    view = std::make_unique<ReportsView>(
        kelvo::ui::ReportsViewContext{{*ledger().db, seams, async}, service});
    view->resize(1280, 1800);
    view->show();
    status = view->findChild<QLabel*>(QStringLiteral("reports_status"));
    apply = view->findChild<QPushButton*>(QStringLiteral("reports_apply_btn"));
    from = view->findChild<QDateEdit*>(QStringLiteral("reports_from_date"));
    to = view->findChild<QDateEdit*>(QStringLiteral("reports_to_date"));
  }
  ~Page() { view.reset(); }

  // Apply, the load on its thread, its result bound on the GUI thread, and
  // the page painted. The year ends on the 31st and the 30th of December in
  // turn, so that every Apply brings new figures and the page redraws its
  // tables and chart as a changed filter would make it.
  void apply_and_paint() {
    const QString loading = QStringLiteral("Loading report...");
    to->setDate(QDate(2024, 12, to->date().day() == 31 ? 30 : 31));
    apply->click();
    while (status->text() == loading)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view->grab());
    // The ended worker goes now, not at the end of the run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// The periods: this year (the ledger's 2024) and all time.
constexpr const char* PERIODS[] = {"year", "all time"};

void apply_kind_and_paint(benchmark::State& state, const char* currencies) {
  Page page;
  page.view->set_report_type(static_cast<int>(state.range(0)));
  if (state.range(1) == 1)
    page.from->setDate(QDate(kelvo::bench::FIRST_YEAR, 1, 1));
  for (auto _ : state)
    page.apply_and_paint();
  if (page.status->text() != QStringLiteral("Report loaded with the selected filters."))
    state.SkipWithError(qPrintable(page.status->text()));
  state.SetLabel(
      fmt::format("{}, {}, {}", KINDS[state.range(0)], PERIODS[state.range(1)], currencies));
}

void BM_ReportsViewApplyToPaintedChart(benchmark::State& state) {
  apply_kind_and_paint(state, "one currency");
}
BENCHMARK(BM_ReportsViewApplyToPaintedChart)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Paging the audit trail rebuilds the presentation without a query and
// binds what changed: the audit trail.
void BM_ReportsViewAuditPageStep(benchmark::State& state) {
  Page page;
  page.apply_and_paint();
  auto* next = page.view->findChild<QPushButton*>(QStringLiteral("reports_audit_next"));
  auto* previous = page.view->findChild<QPushButton*>(QStringLiteral("reports_audit_previous"));
  bool forward = true;
  for (auto _ : state) {
    (forward ? next : previous)->click();
    forward = !forward;
    benchmark::DoNotOptimize(page.view->grab());
  }
}
BENCHMARK(BM_ReportsViewAuditPageStep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same in a book of two currencies: the cash account keeps euros from
// the first run on.
void BM_ReportsViewTwoCurrencies(benchmark::State& state) {
  static const bool euros = [] {
    ledger().db->backend().require_connection().execute(
        "UPDATE accounts SET currency = 'EUR' WHERE id = ?", {ledger().cash});
    return true;
  }();
  (void)euros;
  apply_kind_and_paint(state, "two currencies");
}
BENCHMARK(BM_ReportsViewTwoCurrencies)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // The ledger is built before the first measurement.
  benchmark::DoNotOptimize(ledger().db.get());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

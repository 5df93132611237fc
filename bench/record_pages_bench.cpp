// The categories, savings goals and settings pages refreshed on the generated
// ledger through the real widgets under the offscreen platform, the way the
// shell refreshes a page when it shows it: load, rebuild and lay out. The
// clock is pinned inside the ledger's last year, so the categories' month
// counts cover a full month of rows (about 830 at the default size).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_ledger.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/categories_view.hpp"
#include "kelvo/ui/views/savings_goals_view.hpp"
#include "kelvo/ui/views/settings_view.hpp"

namespace {

using kelvo::bench::ledger;

constexpr int GOALS = 24;

struct Context {
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::ui::ViewContext view() { return {*ledger().db, seams, async}; }
};

class BenchRuntime final : public kelvo::ui::SettingsRuntime {
 public:
  bool is_llama_cpp_available() const override { return true; }
  QStringList discover_models() const override {
    return {QStringLiteral("alpha.gguf"), QStringLiteral("beta.gguf"),
            QStringLiteral("gamma.gguf")};
  }
};

void BM_CategoriesViewRefresh(benchmark::State& state) {
  Context context;
  kelvo::app::view_services::CategoriesViewService service(*ledger().db);
  kelvo::ui::CategoriesView page({context.view(), service});
  page.resize(1200, 800);
  page.show();
  QApplication::processEvents();
  for (auto _ : state) {
    page.refresh();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_CategoriesViewRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SavingsGoalsViewRefresh(benchmark::State& state) {
  static const bool goals_made = [] {
    kelvo::app::view_services::SavingsGoalsViewService service(*ledger().db);
    for (int i = 0; i < GOALS; ++i) {
      const auto id =
          service
              .create({.name = fmt::format("Goal {:02}", i),
                       .target_amount = std::to_string(1000 + 250 * i),
                       .target_date =
                           i % 2 == 0 ? std::optional<std::string>("2026-12-31") : std::nullopt})
              .selected_id;
      service.contribute(*id, std::to_string(40 * i + 1));
    }
    return true;
  }();
  benchmark::DoNotOptimize(goals_made);
  Context context;
  kelvo::app::view_services::SavingsGoalsViewService service(*ledger().db);
  kelvo::ui::SavingsGoalsView page({context.view(), service});
  page.resize(1200, 800);
  page.show();
  page.refresh();
  QApplication::processEvents();
  for (auto _ : state) {
    page.refresh();
    // The old cards go with the deferred deletions the event loop runs.
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SavingsGoalsViewRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The storage part of the refresh above, for telling the two apart.
void BM_SavingsGoalsLoadState(benchmark::State& state) {
  kelvo::app::view_services::SavingsGoalsViewService service(*ledger().db);
  for (auto _ : state)
    benchmark::DoNotOptimize(service.load_state());
}
BENCHMARK(BM_SavingsGoalsLoadState)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SettingsViewRefresh(benchmark::State& state) {
  Context context;
  kelvo::app::view_services::SettingsViewService service(*ledger().db);
  kelvo::ui::SettingsView page({context.view(), service}, nullptr,
                               std::make_shared<BenchRuntime>());
  page.resize(1200, 800);
  page.show();
  QApplication::processEvents();
  for (auto _ : state) {
    page.refresh();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SettingsViewRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The offscreen platform says on every show that it cannot pass size hints
// on; the figures are easier to read without it.
void quiet_platform_notes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints")))
    return;
  std::fprintf(stderr, "%d: %s\n", static_cast<int>(type), qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet_platform_notes);
  QApplication app(argc, argv);
  kelvo::ui::theme::apply_theme(QStringLiteral("dark_teal.xml"));
  // Mid-June of the ledger's last year.
  const kelvo::core::ScopedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15) +
                                       std::chrono::hours(12));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

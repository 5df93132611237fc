// The calculator dialogs on their longest schedules: 1,200 periods (100
// years monthly) for the compound interest calculator and the goal
// simulator, 600 (50 years monthly) for the loan calculator. Each iteration
// changes one input, which recomputes the projection, refills the table and
// replaces the chart; the "Shown" variants then paint the whole dialog, the
// chart and the visible rows included, as the screen would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPixmap>
#include <memory>

#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"

namespace {

using namespace kelvo::ui;

QDoubleSpinBox* spin(QWidget& dialog, const char* name) {
  return dialog.findChild<QDoubleSpinBox*>(QLatin1String(name));
}

// Flips `input` between two values on every iteration, painting the dialog
// after each change when `paint` is set.
void run_changes(benchmark::State& state, CalculatorDialog& dialog, QDoubleSpinBox* input,
                 double first, double second, bool paint) {
  dialog.show();
  QApplication::processEvents();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    input->setValue(flip ? second : first);
    if (paint) {
      const QPixmap shown = dialog.grab();
      benchmark::DoNotOptimize(shown.cacheKey());
    }
  }
  state.counters["rows"] = dialog.schedule_model()->rowCount();
}

void compound_interest(benchmark::State& state, bool paint) {
  CompoundInterestDialog dialog(QStringLiteral("en"), QStringLiteral("USD"));
  spin(dialog, "initial_fund")->setValue(10000.0);
  spin(dialog, "periodic_contribution")->setValue(100.0);
  spin(dialog, "years")->setValue(100.0);
  run_changes(state, dialog, spin(dialog, "annual_rate"), 5.0, 6.0, paint);
}

void loan_amortization(benchmark::State& state, bool paint) {
  LoanAmortizationDialog dialog(QStringLiteral("en"), QStringLiteral("USD"));
  spin(dialog, "loan_amount")->setValue(250000.0);
  spin(dialog, "years")->setValue(50.0);
  run_changes(state, dialog, spin(dialog, "annual_rate"), 6.0, 7.0, paint);
}

void goal_simulator(benchmark::State& state, bool paint) {
  const ViewSeams seams;
  GoalScenarioDialog dialog(QStringLiteral("en"), QStringLiteral("USD"), seams);
  spin(dialog, "target_amount")->setValue(1000000.0);
  spin(dialog, "annual_rate")->setValue(4.0);
  spin(dialog, "years")->setValue(100.0);
  run_changes(state, dialog, spin(dialog, "initial_amount"), 0.0, 1000.0, paint);
}

// The projection and its texts alone, without widgets.
void BM_CompoundInterest1200Projection(benchmark::State& state) {
  for (auto _ : state) {
    auto view = kelvo::app::view_services::compound_interest_view(
        {10000.0, 5.0, kelvo::finance::PaymentFrequency::MONTHLY, 100.0, 100.0}, "USD", "en");
    benchmark::DoNotOptimize(view.projection.rows.data());
  }
}

void BM_CompoundInterest1200Recompute(benchmark::State& state) {
  compound_interest(state, false);
}
void BM_CompoundInterest1200Shown(benchmark::State& state) {
  compound_interest(state, true);
}
void BM_LoanAmortization600Recompute(benchmark::State& state) {
  loan_amortization(state, false);
}
void BM_LoanAmortization600Shown(benchmark::State& state) {
  loan_amortization(state, true);
}
void BM_GoalSimulator1200Recompute(benchmark::State& state) {
  goal_simulator(state, false);
}
void BM_GoalSimulator1200Shown(benchmark::State& state) {
  goal_simulator(state, true);
}

BENCHMARK(BM_CompoundInterest1200Projection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundInterest1200Recompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundInterest1200Shown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoanAmortization600Recompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoanAmortization600Shown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalSimulator1200Recompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalSimulator1200Shown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

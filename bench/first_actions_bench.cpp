// The first actions after the program starts against their tenth time: the
// main window over the generated ledger, shown under the offscreen platform
// and left idle for a moment as a person would, then one action ten times
// in a row. Each time starts where the first did, on the dashboard with the
// window active, so that every time does the same work (the switch to the
// action's page, the window giving way to the dialog). Counters: `first_ms`
// and `tenth_ms`.
//
// What the first time pays is mostly paid once per process (the first dialog
// of a kind, the first message box, the first statements of a save), so run
// one benchmark per process to see it:
//   bench_first_actions --benchmark_filter=BM_FirstNewBudgetDialog
//   bench_first_actions --benchmark_filter=BM_FirstTransactionSave
//   bench_first_actions --benchmark_filter=BM_FirstAccountDeleteConfirmation
//   bench_first_actions --benchmark_filter=BM_FirstVisitOfEachPage
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTableWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "bench_ledger.hpp"
#include "idle_pipeline.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "offscreen_bench_main.hpp"

namespace {

using kelvo::bench::IdlePipeline;
using kelvo::bench::ledger;
using Clock = std::chrono::steady_clock;

constexpr int TIMES = 10;

// The real message box, shown until it has painted, then answered No.
class ShownBoxes final : public kelvo::ui::MessageBoxes {
 public:
  void show(QWidget* parent, kelvo::ui::MessageLevel, const QString& title,
            const QString& text) override {
    answer(parent, QMessageBox::Information, title, text);
  }
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
    answer(parent, QMessageBox::Question, title, text);
    return false;
  }

 private:
  static void answer(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.show();
    QApplication::processEvents();
  }
};

// What a dialog does in these runs: shown until it has painted, then
// filled (when `fill` says so) and accepted, or closed.
std::function<bool(QDialog&)>& dialog_filler() {
  static std::function<bool(QDialog&)> fill;
  return fill;
}

struct Window {
  IdlePipeline pipeline;
  std::unique_ptr<kelvo::ui::MainWindow> window;

  Window() {
    kelvo::ui::ShellSeams seams;
    seams.message_boxes = std::make_shared<ShownBoxes>();
    seams.run_dialog = [](QDialog& dialog) {
      dialog.show();
      QApplication::processEvents();
      const bool accept = dialog_filler() && dialog_filler()(dialog);
      dialog.hide();
      return accept ? QDialog::Accepted : QDialog::Rejected;
    };
    seams.build_pages_when_idle = true;
    seams.daily_message_delay = std::chrono::hours(1);
    window = std::make_unique<kelvo::ui::MainWindow>(*ledger().db, pipeline, std::nullopt,
                                                     std::move(seams));
    window->resize(1280, 800);
    window->show();
    // Idle for a moment after the first paint, as a person looks before
    // acting.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 3000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
};

Window& window() {
  static Window instance;
  return instance;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Back where the program starts, untimed: the dashboard on show and the
// window active again, as the desktop makes it once a dialog has closed
// (the offscreen platform leaves it inactive).
void back_to_the_start() {
  kelvo::ui::MainWindow& w = *window().window;
  w.navigate(kelvo::ui::VIEW_DASHBOARD);
  QApplication::setActiveWindow(&w);
  QApplication::processEvents();
}

void first_and_tenth(benchmark::State& state, const std::function<void(int)>& action) {
  window();
  std::array<double, TIMES> times{};
  for (auto _ : state) {
    for (int i = 0; i < TIMES; ++i) {
      back_to_the_start();
      const Clock::time_point start = Clock::now();
      action(i);
      QApplication::processEvents();
      times[static_cast<std::size_t>(i)] = ms_since(start);
    }
  }
  state.counters["first_ms"] = times.front();
  state.counters["tenth_ms"] = times.back();
}

void BM_FirstNewBudgetDialog(benchmark::State& state) {
  dialog_filler() = nullptr;
  first_and_tenth(state, [](int) { window().window->menu_add_budget(); });
}
BENCHMARK(BM_FirstNewBudgetDialog)->Iterations(1)->Unit(benchmark::kMillisecond);

// The add dialog filled with an amount and saved: the row is stored.
void BM_FirstTransactionSave(benchmark::State& state) {
  dialog_filler() = [](QDialog& dialog) {
    auto* amount = dialog.findChild<kelvo::ui::FormulaAmountEdit*>();
    if (amount == nullptr)
      return false;
    amount->setValue(12.5);
    return true;
  };
  first_and_tenth(state, [](int) { window().window->menu_add_transaction(); });
  dialog_filler() = nullptr;
}
BENCHMARK(BM_FirstTransactionSave)->Iterations(1)->Unit(benchmark::kMillisecond);

// Delete asked for an account and answered No.
void BM_FirstAccountDeleteConfirmation(benchmark::State& state) {
  first_and_tenth(state, [](int) {
    kelvo::ui::MainWindow& w = *window().window;
    w.navigate(kelvo::ui::VIEW_ACCOUNTS);
    auto* accounts = w.pages().accounts();
    accounts->table()->selectRow(0);
    accounts->delete_selected();
  });
}
BENCHMARK(BM_FirstAccountDeleteConfirmation)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every page shown once after the dashboard (first) and again (tenth: the
// visits after the first cycle are the same page shown again).
void BM_FirstVisitOfEachPage(benchmark::State& state) {
  window();
  std::array<double, kelvo::ui::PAGE_COUNT> first{};
  std::array<double, kelvo::ui::PAGE_COUNT> later{};
  for (auto _ : state) {
    for (auto* times : {&first, &later}) {
      for (int id = 1; id < kelvo::ui::PAGE_COUNT; ++id) {
        const Clock::time_point start = Clock::now();
        window().window->navigate(id);
        QApplication::processEvents();
        (*times)[static_cast<std::size_t>(id)] = ms_since(start);
      }
    }
  }
  double worst_first = 0;
  double worst_ratio = 0;
  for (int id = 1; id < kelvo::ui::PAGE_COUNT; ++id) {
    const auto i = static_cast<std::size_t>(id);
    worst_first = std::max(worst_first, first[i]);
    worst_ratio = std::max(worst_ratio, first[i] / std::max(later[i], 0.001));
  }
  state.counters["worst_first_ms"] = worst_first;
  state.counters["worst_first_to_later"] = worst_ratio;
}
BENCHMARK(BM_FirstVisitOfEachPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kelvo::bench::run_offscreen_benchmarks(argc, argv);
}

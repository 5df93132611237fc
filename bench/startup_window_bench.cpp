// The window's thread during the program's start: the main window over the
// generated ledger, started as the program starts it (the check of every
// page beside the window's construction), shown under the offscreen
// platform, with a heartbeat timer on the window's thread. The longest gap
// between two beats after the first paint is how long a click or a key
// would have waited there at worst.
//
// Counters, in milliseconds:
//   `first_paint_ms`    from the connect to the window's first paint;
//   `check_ms`          from the connect to the check's end as the window
//                       takes it (its data no longer held);
//   `check_end_busy_ms` the longest beat gap around the check's end (the
//                       rest of the connect, the pages shown, the input
//                       kept meanwhile);
//   `longest_busy_ms`   the longest beat gap from the first paint until
//                       two seconds after the check's end (the pages built
//                       ahead included).
//
// The file: KELVO_BENCH_START_FILE names one that `bench_ledger_file`
// wrote (KELVO_BENCH_LEDGER_ROWS=1000000 bench_ledger_file big.db), which is
// started as it is; each start is closed cleanly, so the next one is clean
// too. Without it the generated ledger of KELVO_BENCH_LEDGER_ROWS rows is
// written first.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench_ledger.hpp"
#include "idle_pipeline.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "offscreen_bench_main.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvo::bench::IdlePipeline;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The file started: the one named, or the generated ledger written once.
const fs::path& start_file() {
  static const fs::path file = [] {
    if (const char* named = std::getenv("KELVO_BENCH_START_FILE"); named != nullptr && *named)
      return fs::path(named);
    static kelvo::bench::Ledger ledger;
    ledger.fill(kelvo::bench::ledger_rows());
    ledger.db->setting.set("onboarding_completed", "1");
    ledger.db->close();
    ledger.db->connect();
    ledger.db->close();
    return ledger.dir / "kelvo.db";
  }();
  return file;
}

// Notes the window's first paint.
class PaintWatch final : public QObject {
 public:
  std::optional<Clock::time_point> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint)
      painted = Clock::now();
    return QObject::eventFilter(watched, event);
  }
};

constexpr int BEAT_MS = 2;
constexpr auto AFTER_CHECK = std::chrono::seconds(2);

void BM_StartWindowThread(benchmark::State& state) {
  double first_paint = 0;
  double check = 0;
  double check_end_busy = 0;
  double longest_busy = 0;
  for (auto _ : state) {
    kelvo::db::Database db(start_file());
    IdlePipeline pipeline;
    kelvo::ui::ShellSeams seams;
    seams.build_pages_when_idle = true;
    seams.daily_message_delay = std::chrono::hours(1);

    const Clock::time_point start = Clock::now();
    db.connect_checking_aside();
    auto window =
        std::make_unique<kelvo::ui::MainWindow>(db, pipeline, std::nullopt, std::move(seams));
    PaintWatch paint;
    window->installEventFilter(&paint);
    window->resize(1280, 800);
    window->show();

    std::optional<Clock::time_point> checked;
    Clock::time_point last_beat = Clock::now();
    double worst = 0;
    double worst_at_end = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(BEAT_MS);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      const double gap = std::max(0.0, ms_between(last_beat, now) - BEAT_MS);
      last_beat = now;
      if (!paint.painted)
        return;
      worst = std::max(worst, gap);
      if (!checked && !db.check_pending() && !window->startup_refusal()) {
        checked = now;
        worst_at_end = gap;
      } else if (checked && now - *checked < std::chrono::milliseconds(300)) {
        worst_at_end = std::max(worst_at_end, gap);
      }
    });
    beat.start();
    while (!window->startup_refusal() && (!checked || Clock::now() - *checked < AFTER_CHECK))
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    beat.stop();
    if (window->startup_refusal()) {
      state.SkipWithError(window->startup_refusal()->c_str());
      return;
    }
    first_paint = ms_between(start, *paint.painted);
    check = ms_between(start, *checked);
    check_end_busy = worst_at_end;
    longest_busy = worst;
    window.reset();
    db.close();
  }
  state.counters["first_paint_ms"] = first_paint;
  state.counters["check_ms"] = check;
  state.counters["check_end_busy_ms"] = check_end_busy;
  state.counters["longest_busy_ms"] = longest_busy;
}
BENCHMARK(BM_StartWindowThread)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kelvo::bench::run_offscreen_benchmarks(argc, argv);
}

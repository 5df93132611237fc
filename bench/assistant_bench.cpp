// The assistant's report over the generated ledger: all time (every row of
// the ledger counts in its totals, and it lists the newest 1000; its totals
// from the ledger totals and, for comparison, from the rows), one year,
// and all time kept to two accounts (one condition of the listing, summed
// from the rows).
// KELVO_BENCH_LEDGER_ROWS=1000000 runs it over the million-row ledger.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "bench_ledger.hpp"
#include "kelvo/ai/executor_report.hpp"
#include "kelvo/ai/pipeline.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"

namespace {

using kelvo::Json;

Json report_record(const Json& period, const Json& filters = nullptr) {
  return {
      {"action", "report"}, {"report_type", "summary"}, {"period", period}, {"filters", filters}};
}

const Json ALL_TIME = {{"preset", "all_time"}, {"from", nullptr}, {"to", nullptr}};

void run_report(benchmark::State& state, const Json& record) {
  kelvo::bench::Ledger& l = kelvo::bench::ledger();
  const kelvo::ai::ExecutorReportBuilder builder(*l.db);
  std::size_t listed = 0;
  for (auto _ : state) {
    const kelvo::ai::ActionResult result = builder.build_report(record);
    listed = result.data.at("transactions").size();
    benchmark::DoNotOptimize(result.message.data());
  }
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["ledger_rows"] = static_cast<double>(kelvo::bench::ledger_rows());
}

void BM_AssistantReportAllTime(benchmark::State& state) {
  run_report(state, report_record(ALL_TIME));
}
BENCHMARK(BM_AssistantReportAllTime)->Unit(benchmark::kMillisecond);

// The same report with its totals summed from every row instead of the
// ledger totals the triggers keep.
void BM_AssistantReportAllTimeFromRows(benchmark::State& state) {
  kelvo::db::set_listing_totals_source(kelvo::db::ListingTotalsSource::rows);
  run_report(state, report_record(ALL_TIME));
  kelvo::db::set_listing_totals_source(kelvo::db::ListingTotalsSource::table);
}
BENCHMARK(BM_AssistantReportAllTimeFromRows)->Unit(benchmark::kMillisecond);

// The ledger's last year.
void BM_AssistantReportOneYear(benchmark::State& state) {
  const int year = kelvo::bench::FIRST_YEAR + kelvo::bench::YEARS - 1;
  run_report(state, report_record({{"preset", "custom"},
                                   {"from", fmt::format("{}-01-01", year)},
                                   {"to", fmt::format("{}-12-31", year)}}));
}
BENCHMARK(BM_AssistantReportOneYear)->Unit(benchmark::kMillisecond);

void BM_AssistantReportAllTimeTwoAccounts(benchmark::State& state) {
  run_report(state, report_record(ALL_TIME, {{"accounts", {"Bank", "Card"}}}));
}
BENCHMARK(BM_AssistantReportAllTimeTwoAccounts)->Unit(benchmark::kMillisecond);

// The first sentence after start against the tenth. Each iteration opens
// the database again, as a start does (no connection is kept for the
// command threads yet), then runs ten sentences, each on a thread of its own
// as the prompt bar runs them; `first_ms` and `tenth_ms` are their mean wall
// times. With argument 1 the window's idle warm-up runs first, on a thread
// of its own, as the window runs it once shown. The very first iteration
// also compiles the parser's patterns, once per process.
void BM_AssistantFirstAndTenthSentence(benchmark::State& state) {
  kelvo::bench::Ledger& l = kelvo::bench::ledger();
  kelvo::ai::Pipeline pipeline(*l.db);
  const bool warm = state.range(0) != 0;
  const auto on_thread = [](auto&& work) {
    std::thread worker(work);
    worker.join();
  };
  double first = 0;
  double tenth = 0;
  double runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    l.db->close();
    l.db->connect();
    if (warm)
      on_thread([&] { pipeline.warm_up(); });
    state.ResumeTiming();
    for (int i = 1; i <= 10; ++i) {
      const auto start = std::chrono::steady_clock::now();
      on_thread([&] {
        benchmark::DoNotOptimize(pipeline.process(fmt::format("spent {}.50 on coffee", i)));
      });
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (i == 1)
        first += ms;
      if (i == 10)
        tenth += ms;
    }
    ++runs;
  }
  state.counters["first_ms"] = first / runs;
  state.counters["tenth_ms"] = tenth / runs;
  state.counters["first_over_tenth"] = first / tenth;
  state.SetLabel(warm ? "warmed when idle" : "cold");
}
BENCHMARK(BM_AssistantFirstAndTenthSentence)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace

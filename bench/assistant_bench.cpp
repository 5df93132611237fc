// The assistant's report over the generated ledger: all time (every row of
// the ledger counts in its totals, and it lists the newest 1000), one year,
// and all time kept to two accounts (rows the listing cannot filter itself).
// KELVO_BENCH_LEDGER_ROWS=1000000 runs it over the million-row ledger.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_ledger.hpp"
#include "kelvo/ai/executor_report.hpp"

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

}  // namespace

// The monthly master report on the generated 100,000-transaction ledger.
#include <benchmark/benchmark.h>

#include "bench_ledger.hpp"

namespace {

using kelvo::bench::Ledger;
using kelvo::bench::ledger;

// One month of the generated years, read through the report facade: about
// thirty month windows, tags, budget snapshot, goals, and the whole engine.
void BM_MasterReportOneMonth(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    auto payload = l.db->report.get_kelvo_master_report({.year = 2023, .month = 6});
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_MasterReportOneMonth)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

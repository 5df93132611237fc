// The monthly master report on the generated 100,000-transaction ledger.
// The ledger and its generator are those of the ledger benchmarks, compiled
// in here so both programs time the same file; run this program with
// --benchmark_filter=MasterReport to time the report alone.
#include "ledger_bench.cpp"

namespace {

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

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

// The report's amount sections once per currency, as the analysis page
// reads them beside the report, with the card account kept in euros (run
// after the one-currency report above, which reads the ledger as generated).
void BM_MasterReportSectionsPerCurrency(benchmark::State& state) {
  Ledger& l = ledger();
  auto& c = l.db->backend().require_connection();
  const auto set_currency = [&](const kelvo::core::Value& currency) {
    kelvo::db::Statement update = c.prepare("UPDATE accounts SET currency = ? WHERE id = ?");
    update.bind_all({currency, kelvo::core::Value(l.card)});
    update.step();
  };
  const kelvo::core::Value kept = *c.scalar("SELECT currency FROM accounts WHERE id = ?", {l.card});
  set_currency(kelvo::core::Value(std::string("EUR")));
  for (auto _ : state) {
    auto sections = l.db->report.get_kelvo_master_report_by_currency(2023, 6);
    benchmark::DoNotOptimize(sections);
  }
  set_currency(kept);
}
BENCHMARK(BM_MasterReportSectionsPerCurrency)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

// The restore of the program's own backup of the generated ledger
// (KELVO_BENCH_LEDGER_ROWS rows, 100,000 unless set; 1,000,000 is the size
// to measure): the private copy, its checks, the rebuild into this build's
// tables, the ledger's rules, the full integrity check, the swap and the
// connect to the restored file.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_ledger.hpp"

namespace {

namespace fs = std::filesystem;
using kelvo::bench::ledger;
using kelvo::bench::ledger_rows;
using kelvo::bench::scratch_folder;

void BM_RestoreOfTheLedgersOwnBackup(benchmark::State& state) {
  auto& db = *ledger().db;
  const fs::path backup = scratch_folder() / "restore-bench-backup.db";
  fs::remove(backup);
  db.backup.create(backup);
  for (auto _ : state) {
    const auto result = db.backup.restore(backup);
    benchmark::DoNotOptimize(result);
    if (!result.warnings.empty())
      state.SkipWithError("the restore named rows of the generated ledger");
  }
  state.counters["rows"] = static_cast<double>(ledger_rows());
}
BENCHMARK(BM_RestoreOfTheLedgersOwnBackup)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The start of an older file: a generated schema-4 file of 300,000 ledger
// rows (KELVO_BENCH_MIGRATION_ROWS to change it) that reached version 4
// without the sync backfill, opened by a connect, which checks it, writes
// its pre-migration copy, upgrades it (sync identities and times, a change
// event per row) and makes the schema, the ledger's totals and statistics.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_ledger.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using kelvo::bench::scratch_folder;
using kelvo::db::Connection;
using kelvo::db::DatabaseRuntime;

std::int64_t migration_rows() {
  const char* set = std::getenv("KELVO_BENCH_MIGRATION_ROWS");
  return set != nullptr ? std::atoll(set) : 300'000;
}

// This build's tables with `rows` ledger rows over three years on two
// accounts, then taken back to version 4 as such a file was: no sync
// identities, times or events, none of the ledger's totals or triggers,
// and without the indexes the upgrade makes.
fs::path version4_file(std::int64_t rows) {
  const fs::path path = scratch_folder() / fmt::format("version4-{}.db", rows);
  if (fs::exists(path))
    return path;
  const fs::path made = scratch_folder() / "version4-making.db";
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(made.string() + suffix);
  {
    DatabaseRuntime runtime(made);
    runtime.connect();
    runtime.close();
    DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  Connection c(made, Connection::Mode::ReadWrite);
  c.exec_script(R"(
DROP TRIGGER IF EXISTS ledger_totals_insert;
DROP TRIGGER IF EXISTS ledger_totals_update;
DROP TRIGGER IF EXISTS ledger_totals_delete;
DROP TABLE IF EXISTS ledger_totals;
DROP TABLE IF EXISTS sqlite_stat1;
DROP TABLE IF EXISTS sqlite_stat4;
)");
  // Whatever else of the ledger's the schema step made.
  c.exec_script("BEGIN");
  {
    std::vector<std::string> triggers;
    kelvo::db::Statement list = c.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger'");
    while (list.step())
      triggers.push_back(list.text(0));
    list.reset();
    for (const std::string& name : triggers)
      c.exec_script(fmt::format("DROP TRIGGER \"{}\"", name));
  }
  c.exec_script(
      "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, created_at, "
      "sync_version) VALUES ('Card', 0, 'credit', 'USD', 0, '2023-01-01 09:00:00', 1)");
  c.execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO transactions (account_id, type, amount_cents, description, category, "
      "payment_method, is_transfer, is_reconciled, date, created_at, sync_version) "
      "SELECT 1 + i % 2, CASE WHEN i % 8 = 0 THEN 'income' ELSE 'expense' END, 100 + i % 9000, "
      "'Row ' || i, CASE i % 5 WHEN 0 THEN 'Food' WHEN 1 THEN 'Rent' WHEN 2 THEN 'Transport' "
      "WHEN 3 THEN 'Fun' ELSE 'Health' END, 'card', 0, 0, "
      "date('2023-01-01', '+' || (i % 1095) || ' days'), "
      "datetime('2023-01-01 10:00:00', '+' || (i % 1095) || ' days'), 1 FROM n",
      {rows});
  for (const char* step :
       {"UPDATE accounts SET global_id = NULL, updated_at = NULL",
        "UPDATE categories SET global_id = NULL, updated_at = NULL",
        "DELETE FROM transaction_sync_events", "DELETE FROM schema_version WHERE version = 5",
        "COMMIT", "PRAGMA user_version = 4", "PRAGMA journal_mode = DELETE"}) {
    try {
      c.exec_script(step);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", step, e.what());
      throw;
    }
  }
  c.close();
  fs::rename(made, path);
  return path;
}

void BM_StartOfASchema4File(benchmark::State& state) {
  const std::int64_t rows = migration_rows();
  const fs::path pristine = version4_file(rows);
  const fs::path work = scratch_folder() / "migrating" / "kelvo.db";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work.parent_path());
    fs::create_directories(work.parent_path());
    fs::copy_file(pristine, work);
    state.ResumeTiming();
    DatabaseRuntime runtime(work);
    runtime.connect();
    runtime.close();
    state.PauseTiming();
    DatabaseRuntime::reset_active_database_guard_for_tests();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_StartOfASchema4File)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Transaction files: a 50,000-row CSV, with and without the columns of
// the rows' kinds, imported into an empty file and into the generated
// 100,000-row ledger, and 50,000 rows exported as CSV and XLSX. Every imported row runs the
// ledger's whole create path.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "bench_ledger.hpp"
#include "kelvo/database/database.hpp"

namespace {

namespace fs = std::filesystem;
using kelvo::bench::scratch_folder;
using kelvo::db::Database;

constexpr int FILE_ROWS = 50'000;

// `rows` rows over one year: two accounts, six categories, 12% incomes, a
// tag on every fourth row. With `kinds`, the file also gives each row's
// account currency and type and ties one row in ten to the next as the two
// rows of a transfer, as an export of the program writes them.
fs::path generated_csv(int rows = FILE_ROWS, bool kinds = false) {
  const fs::path p = scratch_folder() / fmt::format("import-{}{}.csv", rows, kinds ? "-kinds" : "");
  if (!fs::exists(p)) {
    std::ofstream out(p, std::ios::binary);
    out << "date,type,amount,account_name,category,description,tags";
    out << (kinds ? ",account_currency,account_type,transfer_id\r\n" : "\r\n");
    std::mt19937 rng(7);
    const char* categories[] = {"Food", "Rent", "Transport", "Fun", "Health", "Salary"};
    for (int i = 0; i < rows; ++i) {
      const bool income = rng() % 100 < 12;
      const int day = static_cast<int>(rng() % 365);
      const std::string date = fmt::format("2025-{:02}-{:02}", day / 31 % 12 + 1, day % 28 + 1);
      const std::string amount = fmt::format("{}.{:02}", rng() % 500 + 1, rng() % 100);
      if (kinds && i % 10 == 0 && i + 1 < rows) {
        // A transfer from the bank to the wallet: its two rows.
        out << fmt::format(
            "{0},expense,{1},Bank,,Row {2} out,,USD,bank,{2}\r\n"
            "{0},income,{1},Wallet,,Row {2} in,,USD,cash,{2}\r\n",
            date, amount, i);
        ++i;
        continue;
      }
      const bool card = i % 5 == 0;
      out << fmt::format("{},{},{},{},{},Row {} shop {},{}", date, income ? "income" : "expense",
                         amount, card ? "Card" : "Bank",
                         income ? categories[5] : categories[rng() % 5], i, rng() % 300,
                         i % 4 == 0 ? fmt::format("\"t{}, t{}\"", i % 7, i % 3) : "");
      out << (kinds ? fmt::format(",USD,{},\r\n", card ? "credit" : "bank") : "\r\n");
    }
  }
  return p;
}

// The file the empty-file import filled; the exports read it.
std::unique_ptr<Database>& imported_db() {
  static std::unique_ptr<Database> db;
  return db;
}

// Closes the file the last run filled and opens a new one in `folder`: an
// empty file, or a copy of `from`.
void open_fresh(const std::string& folder, const fs::path& from = {}) {
  if (imported_db())
    imported_db()->close();
  const fs::path dir = scratch_folder() / folder;
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (!from.empty())
    fs::copy_file(from, dir / "kelvo.db");
  imported_db() = std::make_unique<Database>(dir / "kelvo.db");
  imported_db()->connect();
}

// The argument is the number of rows (50,000 is the target; smaller counts
// show how the cost per row grows with the ledger).
// The second argument is 1 for the file with the kinds' columns.
void BM_ImportCsvIntoEmptyFile(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const fs::path csv = generated_csv(rows, state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    open_fresh("empty");
    state.ResumeTiming();
    const auto result = imported_db()->io.import_transactions_file(csv);
    benchmark::DoNotOptimize(result);
    if (result.imported != rows)
      state.SkipWithError("not every row was imported");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ImportCsvIntoEmptyFile)
    ->Args({1'000, 0})
    ->Args({5'000, 0})
    ->Args({FILE_ROWS, 1})
    ->Args({FILE_ROWS, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The exports read the file the last import filled.
void BM_ExportCsv(benchmark::State& state) {
  if (!imported_db()) {
    state.SkipWithError("runs after BM_ImportCsvIntoEmptyFile");
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state)
    rows = imported_db()->io.export_transactions_file(scratch_folder() / "out.csv");
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

void BM_ExportXlsx(benchmark::State& state) {
  if (!imported_db()) {
    state.SkipWithError("runs after BM_ImportCsvIntoEmptyFile");
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state)
    rows = imported_db()->io.export_transactions_file(scratch_folder() / "out.xlsx");
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);

void BM_ImportXlsxIntoEmptyFile(benchmark::State& state) {
  if (!imported_db()) {
    state.SkipWithError("runs after BM_ImportCsvIntoEmptyFile");
    return;
  }
  const fs::path xlsx = scratch_folder() / "out.xlsx";
  const std::int64_t rows = imported_db()->io.export_transactions_file(xlsx);
  for (auto _ : state) {
    state.PauseTiming();
    open_fresh("empty-xlsx");
    state.ResumeTiming();
    benchmark::DoNotOptimize(imported_db()->io.import_transactions_file(xlsx));
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ImportXlsxIntoEmptyFile)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ImportCsv50kInto100kLedger(benchmark::State& state) {
  // One connected Database per process: the empty-file one goes first.
  if (imported_db()) {
    imported_db()->close();
    imported_db().reset();
  }
  // Every run imports into a copy of the same filled ledger, so that a
  // repetition does not find the rows of the one before.
  const fs::path filled = scratch_folder() / "filled.db";
  if (!fs::exists(filled)) {
    kelvo::bench::Ledger& l = kelvo::bench::ledger();
    l.db->close();
    fs::copy_file(l.db->path(), filled);
  }
  const fs::path csv = generated_csv(FILE_ROWS, state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    open_fresh("into-ledger", filled);
    state.ResumeTiming();
    const auto result = imported_db()->io.import_transactions_file(csv);
    benchmark::DoNotOptimize(result);
    if (result.imported != FILE_ROWS)
      state.SkipWithError("not every row was imported");
  }
  state.SetItemsProcessed(state.iterations() * FILE_ROWS);
}
// The argument is 1 for the file with the kinds' columns.
BENCHMARK(BM_ImportCsv50kInto100kLedger)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// Ledger operations on a generated 100,000-transaction ledger, all through
// the Database facades. Every create runs the whole write path: balance,
// goals, change log and the feedback message.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <random>

#include "bench_ledger.hpp"
#include "kelvo/db/database.hpp"

namespace {

using kelvo::bench::kLedgerSize;
using kelvo::bench::Ledger;
using kelvo::bench::ledger;

void BM_FillLedger(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(&ledger());
  state.SetItemsProcessed(kLedgerSize);
}
BENCHMARK(BM_FillLedger)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CreateOne(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.create({.account_id = l.bank,
                                                       .tx_type = "expense",
                                                       .amount = "12.34",
                                                       .category = "Food",
                                                       .tx_date = "2024-06-15"}));
  }
}
BENCHMARK(BM_CreateOne)->Unit(benchmark::kMicrosecond);

void BM_BulkCreate1000InOneBlock(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    l.db->backend().atomic([&] {
      for (int i = 0; i < 1000; ++i) {
        l.db->transaction.create({.account_id = l.bank,
                                  .tx_type = "expense",
                                  .amount = "3.50",
                                  .category = "Fun",
                                  .tx_date = "2024-07-01"});
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BulkCreate1000InOneBlock)->Unit(benchmark::kMillisecond);

void BM_ListDefault(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->transaction.list());
}
BENCHMARK(BM_ListDefault)->Unit(benchmark::kMicrosecond);

void BM_ListFiltered(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.list({.limit = 200,
                                                     .tx_type = "expense",
                                                     .account_id = l.bank,
                                                     .since_date = "2023-01-01",
                                                     .until_date = "2023-12-31",
                                                     .category = "Food",
                                                     .min_amount = "10"}));
  }
}
BENCHMARK(BM_ListFiltered)->Unit(benchmark::kMicrosecond);

void BM_ListSearch(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->transaction.list({.search = "shop 17"}));
}
BENCHMARK(BM_ListSearch)->Unit(benchmark::kMicrosecond);

void BM_ListAllOfAYear(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.list(
        {.limit = 1'000'000, .since_date = "2022-01-01", .until_date = "2022-12-31"}));
  }
}
BENCHMARK(BM_ListAllOfAYear)->Unit(benchmark::kMillisecond);

void BM_BuildMonthlyContext(benchmark::State& state) {
  Ledger& l = ledger();
  const auto tx = l.db->transaction.list({.limit = 1, .tx_type = "expense"}).front();
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->transaction.build_monthly_context(tx));
}
BENCHMARK(BM_BuildMonthlyContext)->Unit(benchmark::kMicrosecond);

}  // namespace

// Ledger operations on a generated 100,000-transaction ledger, all through
// the Database facades. Every create runs the whole write path: balance,
// goals, change log and the feedback message.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <random>

#include "kelvo/db/database.hpp"

namespace {

namespace fs = std::filesystem;
using kelvo::db::Database;

constexpr int kLedgerSize = 100'000;

struct Ledger {
  fs::path dir;
  std::unique_ptr<Database> db;
  std::int64_t bank = 0;
  std::int64_t card = 0;

  Ledger() {
    dir = fs::temp_directory_path() / fmt::format("kelvo-bench-{}", std::random_device{}());
    fs::create_directories(dir);
    db = std::make_unique<Database>(dir / "kelvo.db");
    db->connect();
    bank = db->account.create({.name = "Bank", .opening_balance = "1000000"}).id;
    card = db->account.create({.name = "Card", .account_type = "credit"}).id;
    auto& c = db->backend().require_connection();
    const char* categories[] = {"Food", "Rent", "Transport", "Fun", "Health", "Salary"};
    for (int i = 0; i < 6; ++i) {
      c.execute(
          "INSERT INTO categories (name, type, color, icon, is_savings, sync_version) "
          "VALUES (?, ?, '#888888', '', 0, 1)",
          {categories[i], i == 5 ? "income" : "expense"});
    }
  }
  ~Ledger() {
    db->close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Transactions spread over four years, written in batches of one atomic
  // block each, the way an import writes them.
  void fill(int count) {
    std::mt19937 rng(42);
    const char* categories[] = {"Food", "Rent", "Transport", "Fun", "Health", "Salary"};
    auto& backend = db->backend();
    for (int start = 0; start < count; start += 1000) {
      backend.atomic([&] {
        for (int i = start; i < std::min(count, start + 1000); ++i) {
          const int category = static_cast<int>(rng() % 6);
          const int day = static_cast<int>(rng() % (4 * 365));
          const int year = 2021 + day / 365;
          const int month = (day % 365) / 31 + 1;
          const int dom = (day % 31) % 28 + 1;
          db->transaction.create(
              {.account_id = (i % 5 == 0) ? card : bank,
               .tx_type = category == 5 ? "income" : "expense",
               .amount = static_cast<long>(rng() % 50000 + 100),
               .description = fmt::format("Payment {} at shop {}", i, rng() % 300),
               .category = categories[category],
               .tx_date = fmt::format("{:04}-{:02}-{:02}", year, month, dom)});
        }
      });
    }
  }
};

Ledger& empty_ledger() {
  static Ledger instance;
  return instance;
}

// The ledger filled once, then opened again the way the program finds it at
// start. BM_FillLedger times the filling when it runs first.
Ledger& ledger() {
  static const bool filled = [] {
    Ledger& l = empty_ledger();
    l.fill(kLedgerSize);
    l.db->close();
    l.db->connect();
    return true;
  }();
  (void)filled;
  return empty_ledger();
}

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

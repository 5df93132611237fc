// Ledger operations on the generated ledger (bench_ledger.hpp), all through
// the Database facades. Every create runs the whole write path: balance,
// goals, change log and the feedback message. The creates go into 2021,
// which no read below reads: the faster they run, the more rows they add,
// and the reads must measure the generated ledger, not that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bench_ledger.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/month_totals.hpp"

namespace {

using kelvo::bench::empty_ledger;
using kelvo::bench::Ledger;
using kelvo::bench::ledger;
using kelvo::bench::ledger_rows;

void BM_LoadLedger(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(&ledger());
  state.counters["rows"] = static_cast<double>(ledger_rows());
}
BENCHMARK(BM_LoadLedger)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CreateExpense(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.create({.account_id = l.bank,
                                                       .tx_type = "expense",
                                                       .amount = "12.34",
                                                       .category = "Groceries",
                                                       .tx_date = "2021-06-15"}));
  }
}
BENCHMARK(BM_CreateExpense)->Unit(benchmark::kMicrosecond);

void BM_CreateIncome(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.create({.account_id = l.bank,
                                                       .tx_type = "income",
                                                       .amount = "150",
                                                       .category = "Freelance",
                                                       .tx_date = "2021-06-16"}));
  }
}
BENCHMARK(BM_CreateIncome)->Unit(benchmark::kMicrosecond);

// An expense and an income created on a thread of their own, as the
// assistant's commands and the sync requests create them.
void BM_CreateOnANewThread(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    std::thread([&] {
      benchmark::DoNotOptimize(l.db->transaction.create({.account_id = l.bank,
                                                         .tx_type = "expense",
                                                         .amount = "12.34",
                                                         .category = "Groceries",
                                                         .tx_date = "2021-06-15"}));
      benchmark::DoNotOptimize(l.db->transaction.create({.account_id = l.bank,
                                                         .tx_type = "income",
                                                         .amount = "150",
                                                         .category = "Freelance",
                                                         .tx_date = "2021-06-16"}));
    }).join();
  }
}
BENCHMARK(BM_CreateOnANewThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One iteration is 1,000 creates into the same month; every repetition adds
// another 1,000, so flat times across repetitions mean the per-row cost does
// not grow as the month fills.
void BM_Create1000InOneBlock(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    l.db->atomic([&] {
      for (int i = 0; i < 1000; ++i) {
        l.db->transaction.create({.account_id = l.bank,
                                  .tx_type = i % 8 == 0 ? "income" : "expense",
                                  .amount = "3.50",
                                  .category = i % 8 == 0 ? "Refunds" : "Coffee",
                                  .tx_date = "2021-07-01"});
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Create1000InOneBlock)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The floor under every single create: one one-row write committed on its
// own, which is mostly the commit's sync to disk on this machine.
void BM_OneRowCommit(benchmark::State& state) {
  Ledger& l = ledger();
  std::int64_t i = 0;
  for (auto _ : state)
    l.db->backend().settings.set_setting("bench_commit", std::to_string(++i));
}
BENCHMARK(BM_OneRowCommit)->Unit(benchmark::kMicrosecond);

void BM_ListFirstPage(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->transaction.list());
}
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMicrosecond);

void BM_ListFiltered(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.list({.limit = 200,
                                                     .tx_type = "expense",
                                                     .account_id = l.bank,
                                                     .since_date = "2023-01-01",
                                                     .until_date = "2023-12-31",
                                                     .category = "Groceries",
                                                     .min_amount = "10"}));
  }
}
BENCHMARK(BM_ListFiltered)->Unit(benchmark::kMicrosecond);

// A narrow filter over a wide window: the rarest expense category over the
// whole ten years, where counting the category's rows pays off.
void BM_ListRareCategoryTenYears(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.list({.limit = 200,
                                                     .since_date = "2015-01-01",
                                                     .until_date = "2024-12-31",
                                                     .category = "Flights"}));
  }
}
BENCHMARK(BM_ListRareCategoryTenYears)->Unit(benchmark::kMicrosecond);

// A category common in the ledger and an account common in it that meet on
// few rows of a year: neither alone is selective, and the year is a tenth of
// the ledger. The pair is the expense category with at least 3,000 rows
// whose rows in the bank account in 2023 are fewest (but some). Argument 1
// fixes the date index, the way such a listing was read before the pair
// index, for comparison.
void BM_ListRareCategoryInAccount(benchmark::State& state) {
  Ledger& l = ledger();
  kelvo::db::set_listing_plan(state.range(0) == 1 ? kelvo::db::ListingPlan::date_index
                                                  : kelvo::db::ListingPlan::chosen);
  static const std::string category = [&l] {
    auto& c = l.db->backend().require_connection();
    kelvo::db::Statement pick = c.prepare(
        "SELECT t.category FROM transactions t WHERE t.type = 'expense' AND t.account_id = ? AND "
        "t.date >= '2023-01-01' AND t.date <= '2023-12-31' AND t.category IN (SELECT category "
        "FROM transactions GROUP BY category HAVING COUNT(*) >= 3000) GROUP BY t.category "
        "ORDER BY COUNT(*), t.category LIMIT 1");
    pick.bind_all({l.bank});
    return pick.step() ? pick.text(0) : std::string("Groceries");
  }();
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto listed = l.db->transaction.list({.limit = 200,
                                                .tx_type = "expense",
                                                .account_id = l.bank,
                                                .since_date = "2023-01-01",
                                                .until_date = "2023-12-31",
                                                .category = category,
                                                .min_amount = "1"});
    rows = listed.size();
    benchmark::DoNotOptimize(listed.data());
  }
  kelvo::db::set_listing_plan(kelvo::db::ListingPlan::chosen);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListRareCategoryInAccount)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ListSearch(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->transaction.list({.search = "Bakery"}));
}
BENCHMARK(BM_ListSearch)->Unit(benchmark::kMicrosecond);

void BM_ListAllOfAYear(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.list(
        {.limit = 10'000'000, .since_date = "2022-01-01", .until_date = "2022-12-31"}));
  }
}
BENCHMARK(BM_ListAllOfAYear)->Unit(benchmark::kMillisecond);

// The same year walked the way the export and the assistant's report walk
// a ledger: a chunk of records at a time.
void BM_ListAllOfAYearInChunks(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    std::int64_t cents = 0;
    l.db->transaction.list_in_chunks(
        {.limit = 10'000'000, .since_date = "2022-01-01", .until_date = "2022-12-31"}, 5000,
        [&](std::span<kelvo::db::TransactionListRecord> page) {
          for (const auto& row : page)
            cents += static_cast<std::int64_t>(row.amount.cents());
        });
    benchmark::DoNotOptimize(cents);
  }
}
BENCHMARK(BM_ListAllOfAYearInChunks)->Unit(benchmark::kMillisecond);

kelvo::db::TransactionRecord probe_expense(Ledger& l) {
  return l.db->transaction
      .list({.limit = 1,
             .tx_type = "expense",
             .since_date = "2023-05-01",
             .until_date = "2023-05-31",
             .category = "Groceries"})
      .front();
}

void BM_BuildMonthlyContext(benchmark::State& state) {
  Ledger& l = ledger();
  const auto tx = probe_expense(l);
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->transaction.build_monthly_context(tx));
}
BENCHMARK(BM_BuildMonthlyContext)->Unit(benchmark::kMicrosecond);

// The message chosen for a stored expense: the month context, every rule and
// the resolution (its event rows are written on the first round only).
void BM_FeedbackSelection(benchmark::State& state) {
  Ledger& l = ledger();
  const auto tx = probe_expense(l);
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->backend().feedback.select_best_operation_message(tx));
}
BENCHMARK(BM_FeedbackSelection)->Unit(benchmark::kMicrosecond);

void BM_BudgetComparison(benchmark::State& state) {
  static const char* granularity[] = {"monthly", "quarterly", "semiannual", "annual"};
  Ledger& l = ledger();
  const char* g = granularity[state.range(0)];
  state.SetLabel(g);
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->budget.compare(l.budget_2024, g));
}
BENCHMARK(BM_BudgetComparison)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_MonthlyBudgetTracking(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state)
    benchmark::DoNotOptimize(l.db->budget.get_monthly_tracking(l.budget_2024, 2024, 3));
}
BENCHMARK(BM_MonthlyBudgetTracking)->Unit(benchmark::kMillisecond);

}  // namespace

// One expense created in a month this connection has not cached, as after a
// write by another connection (which drops every cached figure): the
// feedback step reads that month and the two before it afresh. The months
// are drawn from the ten years; each row is deleted again untimed, so the
// ledger stays as generated. Argument 0 reads a month from the covering
// month index, 1 by reading its rows (as before that index), 2 creates in
// a month already cached, for comparison.
void BM_CreateExpenseInAnUncachedMonth(benchmark::State& state) {
  Ledger& l = ledger();
  const std::int64_t mode = state.range(0);
  kelvo::db::set_month_fill(mode == 1 ? kelvo::db::MonthFill::rows : kelvo::db::MonthFill::table);
  kelvo::bench::Random rng(99);
  auto& connection = l.db->backend().require_connection();
  std::chrono::steady_clock::duration slowest{};
  for (auto _ : state) {
    state.PauseTiming();
    const std::int64_t m = rng.below(kelvo::bench::YEARS * 12);
    const std::string date =
        mode == 2 ? std::string("2020-03-14")
                  : fmt::format("{:04}-{:02}-{:02}", kelvo::bench::FIRST_YEAR + m / 12, m % 12 + 1,
                                rng.below(28) + 1);
    if (mode != 2) {
      if (auto* cache = kelvo::db::LedgerCache::of(connection))
        cache->clear();
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const auto created = l.db->transaction.create({.account_id = l.bank,
                                                   .tx_type = "expense",
                                                   .amount = "12.34",
                                                   .category = "Groceries",
                                                   .tx_date = date});
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    l.db->transaction.remove(created.id);
    state.ResumeTiming();
  }
  kelvo::db::set_month_fill(kelvo::db::MonthFill::table);
  // The slowest single create (wall time), next to the mean.
  state.counters["max_us"] = std::chrono::duration<double, std::micro>(slowest).count();
  state.SetLabel(mode == 0 ? "month totals" : mode == 1 ? "month rows" : "cached month");
}
BENCHMARK(BM_CreateExpenseInAnUncachedMonth)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One income created after this connection's figures were dropped, as after
// a write by another connection (the window's daily message, a sync
// request): its feedback reads the all-time incomes afresh, from the ledger
// totals (argument 0) or from every income row (1), and its months from the
// ledger totals either way. Each row is deleted again untimed.
void BM_CreateIncomeAfterTheCacheWasDropped(benchmark::State& state) {
  Ledger& l = ledger();
  const bool rows = state.range(0) == 1;
  kelvo::db::set_income_fill(rows ? kelvo::db::IncomeFill::rows : kelvo::db::IncomeFill::table);
  auto& connection = l.db->backend().require_connection();
  for (auto _ : state) {
    state.PauseTiming();
    if (auto* cache = kelvo::db::LedgerCache::of(connection))
      cache->clear();
    state.ResumeTiming();
    const auto created = l.db->transaction.create({.account_id = l.bank,
                                                   .tx_type = "income",
                                                   .amount = "150",
                                                   .category = "Freelance",
                                                   .tx_date = "2020-03-16"});
    state.PauseTiming();
    l.db->transaction.remove(created.id);
    state.ResumeTiming();
  }
  kelvo::db::set_income_fill(kelvo::db::IncomeFill::table);
  state.SetLabel(rows ? "income rows" : "ledger totals");
}
BENCHMARK(BM_CreateIncomeAfterTheCacheWasDropped)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The ledger totals made again from the rows, as the first connect of this
// build makes them in a file whose table is of an earlier shape (or lacks a
// trigger): one pass over the ledger, in one block.
void BM_LedgerTotalsRebuilt(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    l.db->atomic([&] {
      kelvo::db::Connection& c = l.db->backend().require_connection();
      c.exec_script("DROP TRIGGER ledger_totals_update");
      kelvo::db::ensure_month_totals(c);
    });
  }
}
BENCHMARK(BM_LedgerTotalsRebuilt)->Unit(benchmark::kMillisecond)->Iterations(2);

// The book made one of two currencies: a euro account with a row a month,
// then (argument 2) with that account deleted, its rows staying in euros.
// Run last: from here on the book holds euros. The creates are a dollar
// expense (argument 0) and a euro one (argument 1, or a dollar one again
// once the euro account is gone), each the whole write path with its
// feedback; BM_OneRowCommit is the floor they are held to.
void BM_CreateInATwoCurrencyBook(benchmark::State& state) {
  Ledger& l = ledger();
  static std::int64_t euros = 0;
  if (euros == 0) {
    euros = l.db->account.create({.name = "Euros", .currency = "EUR"}).id;
    l.db->atomic([&] {
      for (int m = 0; m < 12 * 10; ++m) {
        l.db->transaction.create(
            {.account_id = euros,
             .tx_type = m % 4 == 0 ? "income" : "expense",
             .amount = "40",
             .category = m % 4 == 0 ? "Freelance" : "Groceries",
             .tx_date = fmt::format("{:04}-{:02}-12", 2015 + m / 12, m % 12 + 1)});
      }
    });
  }
  if (state.range(0) == 2 && l.db->account.get(euros))
    l.db->account.remove(euros);
  const std::int64_t account = state.range(0) == 1 ? euros : l.bank;
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.db->transaction.create({.account_id = account,
                                                       .tx_type = "expense",
                                                       .amount = "12.34",
                                                       .category = "Groceries",
                                                       .tx_date = "2021-06-15"}));
  }
  state.SetLabel(state.range(0) == 0   ? "dollars"
                 : state.range(0) == 1 ? "euros"
                                       : "dollars, euro account deleted");
}
BENCHMARK(BM_CreateInATwoCurrencyBook)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

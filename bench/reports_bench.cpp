// The reports page over a whole year of the generated ledger: one load with
// its comparisons, groups, budget comparison and balance report, then the
// view state the page binds for the kind on screen.
#include <benchmark/benchmark.h>

#include "bench_ledger.hpp"
#include "kelvo/app/view_services/reports_view_state.hpp"
#include "kelvo/db/backend.hpp"
#include "paired_timing.hpp"

namespace {

using kelvo::app::view_services::ReportsLoadedState;
using kelvo::app::view_services::ReportsPresentationState;
using kelvo::app::view_services::ReportsViewService;
using kelvo::app::view_services::ReportsViewStateBuilder;
using kelvo::bench::ledger;

// Report kind ids 0 to 6, in the page's order.
constexpr const char* KINDS[] = {"total", "category", "account_trend",  "cash_flow",
                                 "tag",   "budget",   "account_balance"};

void touch_section(const ReportsPresentationState& s, std::int64_t kind) {
  switch (kind) {
    case 0:
      benchmark::DoNotOptimize(s.total.rows.data());
      break;
    case 1:
      benchmark::DoNotOptimize(s.category.rows.data());
      break;
    case 2:
      benchmark::DoNotOptimize(s.account_trend.rows.data());
      break;
    case 3:
      benchmark::DoNotOptimize(s.cash_flow.rows.data());
      break;
    case 4:
      benchmark::DoNotOptimize(s.tag.rows.data());
      break;
    case 5:
      benchmark::DoNotOptimize(s.budget.rows.data());
      break;
    default:
      benchmark::DoNotOptimize(s.account_balance.rows.data());
      break;
  }
}

// What the page does for one kind: the worker's load, then the build.
void BM_ReportKindWholeYear(benchmark::State& state) {
  auto& db = *ledger().db;
  ReportsViewService service(db);
  ReportsViewStateBuilder builder(db);
  for (auto _ : state) {
    const ReportsLoadedState loaded = service.load_report_state("2024-01-01", "2024-12-31");
    const ReportsPresentationState built = builder.build_state(loaded);
    touch_section(built, state.range(0));
  }
  state.SetLabel(KINDS[state.range(0)]);
}
BENCHMARK(BM_ReportKindWholeYear)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The two halves on their own.
void BM_ReportLoadWholeYear(benchmark::State& state) {
  ReportsViewService service(*ledger().db);
  for (auto _ : state)
    benchmark::DoNotOptimize(service.load_report_state("2024-01-01", "2024-12-31"));
}
BENCHMARK(BM_ReportLoadWholeYear)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// All ten years: the list stops at its limit and grouped queries sum the
// older rows.
void BM_ReportLoadTenYears(benchmark::State& state) {
  ReportsViewService service(*ledger().db);
  for (auto _ : state)
    benchmark::DoNotOptimize(service.load_report_state("2015-01-01", "2024-12-31"));
}
BENCHMARK(BM_ReportLoadTenYears)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReportBuildWholeYear(benchmark::State& state) {
  auto& db = *ledger().db;
  const ReportsLoadedState loaded =
      ReportsViewService(db).load_report_state("2024-01-01", "2024-12-31");
  ReportsViewStateBuilder builder(db);
  for (auto _ : state)
    benchmark::DoNotOptimize(builder.build_state(loaded));
}
BENCHMARK(BM_ReportBuildWholeYear)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The dashboard's totals (`db.report.get_summary`) for its shortest and
// longest periods as the ledger's last month sees them, and the same totals
// as one SQL aggregate that folds the category text of every expense row
// (what the summary falls back on), the two taken in turns.
void BM_DashboardSummary(benchmark::State& state) {
  auto& db = *ledger().db;
  const std::string since = state.range(0) == 0 ? "2024-12-01" : "2024-06-01";
  kelvo::bench::PairedTiming timing("summary", "per_row_fold");
  for (auto _ : state) {
    kelvo::db::SummaryRecord s;
    kelvo::db::SummaryRecord reference;
    timing.time(0, [&] { s = db.report.get_summary(since); });
    timing.time(1, [&] { reference = db.backend().reports.get_summary_in_one_aggregate(since); });
    if (s.total_income != reference.total_income || s.total_expenses != reference.total_expenses ||
        s.savings != reference.savings)
      state.SkipWithError("the two ways disagree");
  }
  timing.report(state);
  state.SetLabel(state.range(0) == 0 ? "this month" : "six months");
}
BENCHMARK(BM_DashboardSummary)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same load once every transaction of the year carries one to three of
// six tags (registered last: it tags the shared ledger of this program).
void BM_ReportLoadWholeYearTagged(benchmark::State& state) {
  auto& db = *ledger().db;
  static const bool tagged = [&db] {
    std::vector<std::int64_t> tags;
    for (const char* name : {"home", "work", "kids", "trip", "health", "fun"})
      tags.push_back(db.tag.create({.name = name}).id);
    auto& c = db.backend().require_connection();
    db.atomic([&] {
      c.execute(
          "INSERT INTO transaction_tags (transaction_id, tag_id) SELECT t.id, g.id FROM "
          "transactions t JOIN tags g ON g.id <= (SELECT MIN(id) FROM tags) + t.id % 3 "
          "WHERE t.date BETWEEN '2024-01-01' AND '2024-12-31'");
    });
    return true;
  }();
  benchmark::DoNotOptimize(tagged);
  ReportsViewService service(db);
  ReportsViewStateBuilder builder(db);
  for (auto _ : state) {
    const ReportsLoadedState loaded = service.load_report_state("2024-01-01", "2024-12-31");
    benchmark::DoNotOptimize(builder.build_state(loaded).tag.rows.data());
  }
}
BENCHMARK(BM_ReportLoadWholeYearTagged)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

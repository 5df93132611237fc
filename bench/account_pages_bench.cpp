// The accounts, tags and recurring pages refreshed on the generated ledger,
// through the real widgets under the offscreen platform with the program's
// theme. Each refresh reloads the page's view state, refills its table and
// lets the page lay itself out. Goal: at most 30 ms each.
//
// To the ledger's three accounts the program adds 17 more (twenty in all),
// 40 tags on 6,000 rows spread over the ten years (about 300 of them in the
// current month, December 2024, pinned) and 30 recurring rules with tags.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "bench_ledger.hpp"
#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/recurring_view_service.hpp"
#include "kelvo/app/view_services/tags_view_service.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/views/accounts_view.hpp"
#include "kelvo/ui/views/recurring_view.hpp"
#include "kelvo/ui/views/tags_view.hpp"

namespace {

using kelvo::bench::ledger;

constexpr int TAGS = 40;
constexpr int TAGGED_ROWS = 6000;
constexpr int RULES = 30;
constexpr int EXTRA_ACCOUNTS = 17;

// The month the tags page counts: the ledger's last one.
const kelvo::core::ScopedClock& pinned_today() {
  static const kelvo::core::ScopedClock clock(
      std::chrono::sys_days(std::chrono::year(2024) / 12 / 20) + std::chrono::hours(12));
  return clock;
}

kelvo::db::Database& prepared() {
  static const bool ready = [] {
    auto& db = *ledger().db;
    pinned_today();
    for (int i = 0; i < EXTRA_ACCOUNTS; ++i)
      db.account.create({.name = fmt::format("Account {:02}", i),
                         .account_type = i % 3 == 0 ? "cash" : "bank",
                         .opening_balance = fmt::format("{}.50", 100 * i)});
    std::vector<std::int64_t> tags;
    for (int i = 0; i < TAGS; ++i)
      tags.push_back(
          db.tag.create({.name = fmt::format("Tag {:02}", i), .color = "#3366cc", .icon = "⭐"}).id);
    // Every 16th row of the ledger carries one or two tags, across all years,
    // and the last month's rows more often.
    db.atomic([&] {
      const auto rows = db.transaction.list({.limit = 100000});
      int tagged = 0;
      for (std::size_t i = 0; i < rows.size() && tagged < TAGGED_ROWS; ++i) {
        const bool this_month = rows[i].date >= "2024-12-01";
        if (!this_month && i % 16 != 0)
          continue;
        if (this_month && i % 3 != 0)
          continue;
        const std::size_t t = i % tags.size();
        db.tag.set_for_transaction(rows[i].id, {tags[t], tags[(t + 7) % tags.size()]});
        ++tagged;
      }
    });
    for (int i = 0; i < RULES; ++i) {
      kelvo::db::NewRecurring rule;
      rule.account_id = ledger().bank;
      const bool income = i % 4 == 0;
      rule.tx_type = income ? "income" : "expense";
      rule.amount = fmt::format("{}.25", 10 + i);
      rule.description = fmt::format("Rule {:02}", i);
      const auto& from = income ? ledger().income : ledger().expense;
      rule.category_id = from[static_cast<std::size_t>(i) % from.size()].id;
      rule.tag_ids = std::vector<std::int64_t>{tags[static_cast<std::size_t>(i) % tags.size()]};
      rule.day_of_month = 1 + i % 28;
      db.recurring.create(rule);
    }
    // Opened again, as the program finds the file at its next start.
    db.close();
    db.connect();
    return true;
  }();
  (void)ready;
  return *ledger().db;
}

struct Context {
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::ui::ViewContext view() { return {prepared(), seams, async}; }
};

template <class View, class Service>
void refresh_page(benchmark::State& state) {
  Context context;
  Service service(prepared());
  View page(kelvo::ui::PageContext<Service>{context.view(), service});
  page.resize(1200, 700);
  page.show();
  page.refresh();
  QApplication::processEvents();
  for (auto _ : state) {
    page.refresh();
    QApplication::processEvents();
  }
}

void BM_AccountsViewRefresh(benchmark::State& state) {
  refresh_page<kelvo::ui::AccountsView, kelvo::app::view_services::AccountsViewService>(state);
}
BENCHMARK(BM_AccountsViewRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TagsViewRefresh(benchmark::State& state) {
  refresh_page<kelvo::ui::TagsView, kelvo::app::view_services::TagsViewService>(state);
}
BENCHMARK(BM_TagsViewRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecurringViewRefresh(benchmark::State& state) {
  refresh_page<kelvo::ui::RecurringView, kelvo::app::view_services::RecurringViewService>(state);
}
BENCHMARK(BM_RecurringViewRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The offscreen platform says on every show that it cannot pass size hints
// on; the figures are easier to read without it.
void quiet_platform_notes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints")))
    return;
  std::fprintf(stderr, "%d: %s\n", static_cast<int>(type), qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet_platform_notes);
  QApplication app(argc, argv);
  kelvo::ui::theme::apply_theme(QStringLiteral("dark_teal.xml"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

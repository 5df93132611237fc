// The transactions page and the dashboard on the generated ledger, through
// the real widgets under the offscreen platform with the program's theme:
// the page's first paint with the newest 1000 rows of the whole ledger, a
// filter change, a scroll to the last row and back, and the dashboard's
// load. KELVO_BENCH_LEDGER_ROWS=1000000 runs them on the million-row ledger.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QScrollBar>
#include <QString>
#include <QTableView>
#include <chrono>
#include <cstdio>

#include "bench_ledger.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/dashboard_view.hpp"
#include "kelvo/ui/views/transactions_view.hpp"

namespace {

using kelvo::bench::ledger;

// The ledger ends in December 2024; the pages look at it from its last month.
const QDate TODAY(2024, 12, 20);

struct Context {
  Context() {
    seams.today = [] { return TODAY; };
  }
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::app::view_services::TransactionsViewService service{*ledger().db};
  kelvo::ui::TransactionsViewContext page() { return {{*ledger().db, seams, async}, service}; }
  kelvo::core::ScopedClock clock{
      std::chrono::sys_days(std::chrono::year(2024) / std::chrono::December / 20) +
      std::chrono::hours(12)};
};

QTableView* table_of(QWidget& page) {
  return page.findChild<QTableView*>(QStringLiteral("transactions_table"));
}

// The whole ledger: From on its first day, so the load takes its newest 1000.
void widen(QWidget& page) {
  page.findChild<QDateEdit*>(QStringLiteral("transactions_filter_from"))
      ->setDate(QDate(kelvo::bench::FIRST_YEAR, 1, 1));
}

void paint(QWidget& page) {
  table_of(page)->viewport()->repaint();
  QApplication::processEvents();
}

// Built, filled and painted: what the user waits for when the page opens.
void BM_TransactionsFirstPaint(benchmark::State& state) {
  Context context;
  for (auto _ : state) {
    kelvo::ui::TransactionsView page(context.page());
    page.resize(1280, 800);
    widen(page);
    page.refresh();
    page.show();
    paint(page);
    benchmark::DoNotOptimize(table_of(page)->model()->rowCount());
  }
}
BENCHMARK(BM_TransactionsFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Apply Filter with another account, then painted; the two accounts take
// turns.
void BM_TransactionsFilterChange(benchmark::State& state) {
  Context context;
  kelvo::ui::TransactionsView page(context.page());
  page.resize(1280, 800);
  widen(page);
  page.refresh();
  page.show();
  paint(page);
  auto* account = page.findChild<QComboBox*>(QStringLiteral("transactions_filter_account"));
  const int bank = account->findText(QStringLiteral("Bank"));
  const int cash = account->findText(QStringLiteral("Cash"));
  bool flip = false;
  for (auto _ : state) {
    account->setCurrentIndex(flip ? bank : cash);
    flip = !flip;
    page.refresh();
    paint(page);
    benchmark::DoNotOptimize(table_of(page)->model()->rowCount());
  }
}
BENCHMARK(BM_TransactionsFilterChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// From the first row to the last (the thousandth) and painted; the next
// iteration goes back up.
void BM_TransactionsScrollToLastRow(benchmark::State& state) {
  Context context;
  kelvo::ui::TransactionsView page(context.page());
  page.resize(1280, 800);
  widen(page);
  page.refresh();
  page.show();
  paint(page);
  QTableView* table = table_of(page);
  bool down = true;
  for (auto _ : state) {
    if (down)
      table->scrollToBottom();
    else
      table->scrollToTop();
    down = !down;
    paint(page);
    benchmark::DoNotOptimize(table->verticalScrollBar()->value());
  }
}
BENCHMARK(BM_TransactionsScrollToLastRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The page's state alone (the newest 1000 rows, their tags, and the totals
// of every row of the filter per currency): 17 days of December 2024
// (argument 0) or the whole ledger (1); the second argument 1 keeps the Cash
// account in euros for the run, so that the totals are summed per currency.
void BM_TransactionsStateTotals(benchmark::State& state) {
  Context context;
  kelvo::db::Database& db = *ledger().db;
  std::int64_t cash = 0;
  std::string stored;
  for (const kelvo::db::AccountRecord& account : db.account.list()) {
    if (account.name == "Cash") {
      cash = account.id;
      stored = account.currency;
    }
  }
  const bool euros = state.range(1) == 1;
  const auto set_cash_currency = [&](const std::string& code) {
    db.backend().require_connection().execute("UPDATE accounts SET currency = ? WHERE id = ?",
                                              {kelvo::core::Value(code), kelvo::core::Value(cash)});
  };
  if (euros)
    set_cash_currency("EUR");
  kelvo::app::view_services::TransactionsFilter filter;
  filter.since_date =
      state.range(0) == 0 ? "2024-12-01" : fmt::format("{}-01-01", kelvo::bench::FIRST_YEAR);
  filter.until_date = "2024-12-17";
  std::int64_t matched = 0;
  for (auto _ : state) {
    const auto loaded = context.service.load_state(filter);
    matched = loaded.matched;
    benchmark::DoNotOptimize(loaded.summary);
  }
  state.counters["rows"] = static_cast<double>(matched);
  if (euros)
    set_cash_currency(stored);
}
BENCHMARK(BM_TransactionsStateTotals)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The dashboard's refresh and its paint, on the period button of the
// argument (0: this month, 2: the last six months, the widest).
void BM_DashboardLoad(benchmark::State& state) {
  Context context;
  kelvo::ui::DashboardView page({*ledger().db, context.seams, context.async});
  page.resize(1280, 800);
  page.show();
  page.choose_period(static_cast<int>(state.range(0)));
  QApplication::processEvents();
  for (auto _ : state) {
    page.refresh();
    page.repaint();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_DashboardLoad)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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

// The transactions page and the dashboard on the generated ledger, through
// the real widgets under the offscreen platform with the program's theme:
// the page's first paint with the newest 1000 rows of the whole ledger, a
// filter change, a scroll to the last row and back, and the dashboard's
// load, each in a book of one currency and of two. KELVO_BENCH_LEDGER_ROWS=1000000
// runs them on the million-row ledger.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollBar>
#include <QString>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <memory>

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

// The Cash account in euros while it lives, so that the book holds two
// currencies and every total is summed per currency; nothing while `euros`
// is false.
class EurosForCash {
 public:
  explicit EurosForCash(bool euros) {
    if (!euros)
      return;
    for (const kelvo::db::AccountRecord& account : ledger().db->account.list()) {
      if (account.name == "Cash") {
        cash_ = account.id;
        stored_ = account.currency;
      }
    }
    set(cash_, "EUR");
  }
  ~EurosForCash() {
    if (cash_ != 0)
      set(cash_, stored_);
  }
  EurosForCash(const EurosForCash&) = delete;
  EurosForCash& operator=(const EurosForCash&) = delete;

 private:
  static void set(std::int64_t id, const std::string& code) {
    ledger().db->backend().require_connection().execute(
        "UPDATE accounts SET currency = ? WHERE id = ?",
        {kelvo::core::Value(code), kelvo::core::Value(id)});
  }
  std::int64_t cash_ = 0;
  std::string stored_;
};

// The page's totals, once the work that counts them has delivered.
void settle(Context& context) {
  // A search's rows start its count when they arrive: the work comes in
  // rounds, each delivered once its threads have ended.
  for (int round = 0; round < 3; ++round) {
    context.async.wait_for_all();
    QApplication::processEvents();
  }
}

// The page built, over the whole ledger (with `search` in the search field
// when it is true: a text no row holds, so that the search reads every row),
// shown and painted.
std::unique_ptr<kelvo::ui::TransactionsView> open_page(Context& context, bool search = false) {
  auto page = std::make_unique<kelvo::ui::TransactionsView>(context.page());
  page->resize(1280, 800);
  widen(*page);
  if (search)
    page->findChild<QLineEdit*>(QStringLiteral("transactions_filter_search"))
        ->setText(QStringLiteral("no such text"));
  page->refresh();
  page->show();
  paint(*page);
  return page;
}

// Built, filled and painted: what the user waits for when the page opens,
// from the ledger's first day (its newest 1000 rows shown); the first
// argument 1 keeps the Cash account in euros, the second 1 searches a text
// no row holds. The totals that read every row of the
// period are then waited for outside the timing, so that each iteration
// starts alone.
void BM_TransactionsFirstPaint(benchmark::State& state) {
  Context context;
  const EurosForCash euros(state.range(0) == 1);
  for (auto _ : state) {
    const auto page = open_page(context, state.range(1) == 1);
    benchmark::DoNotOptimize(table_of(*page)->model()->rowCount());
    state.PauseTiming();
    settle(context);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TransactionsFirstPaint)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// From the same start (the same arguments) to the totals of every row of
// the period shown: the whole wait for the figures, wherever they are
// counted.
void BM_TransactionsTotalsShown(benchmark::State& state) {
  Context context;
  const EurosForCash euros(state.range(0) == 1);
  for (auto _ : state) {
    const auto page = open_page(context, state.range(1) == 1);
    settle(context);
    paint(*page);
    benchmark::DoNotOptimize(table_of(*page)->model()->rowCount());
  }
}
BENCHMARK(BM_TransactionsTotalsShown)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Apply Filter with another account, then painted; the two accounts take
// turns.
void BM_TransactionsFilterChange(benchmark::State& state) {
  Context context;
  const auto opened = open_page(context);
  kelvo::ui::TransactionsView& page = *opened;
  settle(context);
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
    state.PauseTiming();
    settle(context);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TransactionsFilterChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// From the first row to the last (the thousandth) and painted; the next
// iteration goes back up.
void BM_TransactionsScrollToLastRow(benchmark::State& state) {
  Context context;
  const auto opened = open_page(context);
  kelvo::ui::TransactionsView& page = *opened;
  settle(context);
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
  const EurosForCash euros(state.range(1) == 1);
  kelvo::app::view_services::TransactionsFilter filter;
  filter.since_date =
      state.range(0) == 0 ? "2024-12-01" : fmt::format("{}-01-01", kelvo::bench::FIRST_YEAR);
  filter.until_date = "2024-12-17";
  std::int64_t matched = 0;
  for (auto _ : state) {
    const auto loaded = context.service.load_state(filter);
    matched = loaded.totals ? loaded.totals->matched : 0;
    benchmark::DoNotOptimize(loaded.totals);
  }
  state.counters["rows"] = static_cast<double>(matched);
}
BENCHMARK(BM_TransactionsStateTotals)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The dashboard's refresh and its paint, on the period button of the first
// argument (0: this month, 2: the last six months, the widest), in a book of
// one currency or (second argument 1) of two.
void BM_DashboardLoad(benchmark::State& state) {
  const EurosForCash euros(state.range(1) == 1);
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
BENCHMARK(BM_DashboardLoad)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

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

// The budget workspace on the generated ledger, through the real page under
// the offscreen platform with the program's theme: the plan of the 2024
// budget (every non-savings category, 61 rows, by twelve months) loaded and
// painted, one month cell typed to the recomputed totals and cards, the plan
// set against the year's actual amounts at each granularity, and June's
// tracking run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>
#include <memory>

#include "bench_ledger.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "offscreen_bench_main.hpp"

namespace {

using kelvo::bench::ledger;

struct Workspace {
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  std::unique_ptr<kelvo::ui::BudgetView> page;
  QPushButton* load = nullptr;
  QTableWidget* grid = nullptr;

  Workspace() {
    // The current year's default is the budget the page selects.
    seams.today = [] { return QDate(2024, 6, 1); };
    page =
        std::make_unique<kelvo::ui::BudgetView>(kelvo::ui::ViewContext{*ledger().db, seams, async});
    page->resize(1440, 900);
    page->show();
    page->refresh();
    load = page->findChild<QPushButton*>(QStringLiteral("budget_load"));
    grid = page->findChild<QTableWidget*>(QStringLiteral("budget_plan_table"));
    QApplication::processEvents();
  }
  // The first month cell of the last expense category.
  QTableWidgetItem* edited_cell() const { return grid->item(grid->rowCount() - 3, 6); }
};

void BM_BudgetPlanLoadAndPaint(benchmark::State& state) {
  Workspace workspace;
  for (auto _ : state) {
    workspace.load->click();
    QApplication::processEvents();
    workspace.page->repaint();
  }
  state.counters["rows"] = workspace.grid->rowCount();
  if (workspace.page->state().loaded_budget_id != ledger().budget_2024)
    state.SkipWithError("the 2024 budget was not loaded");
}
BENCHMARK(BM_BudgetPlanLoadAndPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each edit changes the amount, so each one stores the cell and recomputes
// the row, the three summary rows and the cards.
void edit_cell(benchmark::State& state, bool paint) {
  Workspace workspace;
  workspace.load->click();
  QApplication::processEvents();
  const QString values[] = {QStringLiteral("123.45"), QStringLiteral("=100+23.46")};
  // Start with the value the cell does not hold (an earlier run may have
  // left either), so that every edit is a change.
  int turn = workspace.edited_cell()->text() == QStringLiteral("123.45") ? 1 : 0;
  for (auto _ : state) {
    workspace.edited_cell()->setText(values[turn++ % 2]);
    QApplication::processEvents();
    if (paint)
      workspace.page->repaint();
  }
  // A recomputed balance shows the budget's currency before its amount.
  if (!workspace.grid->item(workspace.grid->rowCount() - 1, 13)->text().contains(QLatin1Char(' ')))
    state.SkipWithError("the summary rows were not recomputed");
}

void BM_BudgetCellEdit(benchmark::State& state) {
  edit_cell(state, false);
}
BENCHMARK(BM_BudgetCellEdit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same, with the page painted afterwards: the whole frame.
void BM_BudgetCellEditAndPaint(benchmark::State& state) {
  edit_cell(state, true);
}
BENCHMARK(BM_BudgetCellEditAndPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each turn switches the comparison off and on again, which reads the
// comparison afresh and fills the table, then paints the page.
void BM_BudgetComparison(benchmark::State& state) {
  Workspace workspace;
  auto* compare = workspace.page->findChild<QPushButton*>(QStringLiteral("budget_compare"));
  auto* granularity = workspace.page->findChild<QComboBox*>(QStringLiteral("budget_granularity"));
  auto* table = workspace.page->findChild<QTableWidget*>(QStringLiteral("budget_comparison_table"));
  compare->click();
  granularity->setCurrentIndex(static_cast<int>(state.range(0)));
  QApplication::processEvents();
  for (auto _ : state) {
    compare->click();
    compare->click();
    QApplication::processEvents();
    workspace.page->repaint();
  }
  state.SetLabel(granularity->currentData().toString().toStdString());
  state.counters["rows"] = table->rowCount();
  state.counters["columns"] = table->columnCount();
  if (table->rowCount() < 60)
    state.SkipWithError("the comparison was not filled");
}
// Quarterly, annual, semiannual and monthly, as the picker lists them.
BENCHMARK(BM_BudgetComparison)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tracking of June 2024 read and shown, then the page painted.
void BM_BudgetMonthlyTracking(benchmark::State& state) {
  Workspace workspace;
  workspace.page->findChild<QPushButton*>(QStringLiteral("budget_tracking"))->click();
  auto* run = workspace.page->findChild<QPushButton*>(QStringLiteral("budget_tracking_run"));
  auto* table = workspace.page->findChild<QTableWidget*>(QStringLiteral("budget_tracking_table"));
  QApplication::processEvents();
  for (auto _ : state) {
    run->click();
    QApplication::processEvents();
    workspace.page->repaint();
  }
  state.counters["rows"] = table->rowCount();
  if (table->rowCount() == 0)
    state.SkipWithError("the tracking was not filled");
}
BENCHMARK(BM_BudgetMonthlyTracking)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return kelvo::bench::run_offscreen_benchmarks(argc, argv);
}

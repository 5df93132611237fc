// The transaction editor opened for editing one row of the generated ledger
// (its accounts, 65 categories and 40 tags listed, the row's own tags
// ticked), shown and laid out under the offscreen platform with the
// program's theme; and the transfer editor opened the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QString>
#include <cstdio>
#include <optional>

#include "bench_ledger.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
#include "offscreen_bench_main.hpp"

namespace {

using kelvo::bench::ledger;

constexpr int TAGS = 40;

// The row the editor opens: a tagged expense in the middle of the ledger.
std::int64_t edited_row() {
  static const std::int64_t id = [] {
    auto& db = *ledger().db;
    std::vector<std::int64_t> tag_ids;
    for (int i = 0; i < TAGS; ++i)
      tag_ids.push_back(db.tag.create({.name = fmt::format("Tag {:02}", i)}).id);
    const auto rows = db.transaction.list(
        {.limit = 1, .tx_type = "expense", .until_date = std::string("2020-06-30")});
    const std::int64_t row = rows.at(0).id;
    db.tag.set_for_transaction(row, {tag_ids[3], tag_ids[17], tag_ids[29]});
    return row;
  }();
  return id;
}

struct Context {
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::ui::ViewContext view() { return {*ledger().db, seams, async}; }
};

// What a page does to open the editor on a row it shows: read the row,
// build the form, show it and let it lay itself out.
void BM_TransactionDialogOpenForEdit(benchmark::State& state) {
  const std::int64_t id = edited_row();
  Context context;
  for (auto _ : state) {
    const std::optional<kelvo::db::TransactionRecord> row = ledger().db->transaction.get(id);
    kelvo::ui::TransactionDialog dialog(context.view(), row);
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.get_data());
  }
}
BENCHMARK(BM_TransactionDialogOpenForEdit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TransactionDialogOpenNew(benchmark::State& state) {
  edited_row();
  Context context;
  for (auto _ : state) {
    kelvo::ui::TransactionDialog dialog(context.view());
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.get_data());
  }
}
BENCHMARK(BM_TransactionDialogOpenNew)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TransferDialogOpen(benchmark::State& state) {
  edited_row();
  Context context;
  for (auto _ : state) {
    kelvo::ui::TransferDialog dialog(context.view(), kelvo::ui::TransferDialogMode::Transfer);
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.get_data());
  }
}
BENCHMARK(BM_TransferDialogOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return kelvo::bench::run_offscreen_benchmarks(argc, argv);
}

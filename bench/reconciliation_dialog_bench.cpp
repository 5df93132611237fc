// The reconciliation window on the generated ledger, through the real widgets
// under the offscreen platform.
//
// - BM_ReconciliationLoadStatement: "Load Excel" on a 2,000-row statement
//   against a year (2024) of the bank account: the workbook read, both sides
//   matched with the suggestions, the tables and totals filled and the
//   window painted. Goal: at most 300 ms.
// - BM_ReconciliationRefresh: "Refresh" with that statement loaded (the
//   same work without reading the workbook).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTableView>
#include <cstdlib>
#include <memory>
#include <random>

#include "bench_ledger.hpp"
#include "kelvo/io/xlsx_writer.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"

namespace {

namespace fs = std::filesystem;
using kelvo::bench::ledger;
using kelvo::bench::Ledger;

constexpr int STATEMENT_ROWS = 2000;

// Counts messages instead of opening boxes; every question is answered Yes.
class QuietBoxes final : public kelvo::ui::MessageBoxes {
 public:
  void show(QWidget*, kelvo::ui::MessageLevel, const QString&, const QString&) override { ++shown; }
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
  int shown = 0;
};

class FixedPicker final : public kelvo::ui::FilePicker {
 public:
  QString open_file(QWidget*, const QString&, const QString&, const QString&) override {
    return path;
  }
  QString save_file(QWidget*, const QString&, const QString&, const QString&, QString*) override {
    return {};
  }
  QString path;
};

// A statement of the bank account's 2024 movements: most rows copy a ledger
// row (so suggestions are found), every tenth is a movement the ledger lacks.
fs::path write_statement(Ledger& l) {
  const fs::path path = l.dir / "statement-2000.xlsx";
  const auto rows =
      l.db->transaction.list_account_between(l.bank, "2024-01-01", "2024-12-31", STATEMENT_ROWS);
  kelvo::io::XlsxWriter writer(path, kelvo::io::XlsxWriter::Rows::in_order);
  kelvo::io::XlsxWorksheet sheet = writer.add_worksheet("Statement");
  const char* header[] = {"Date", "Reference", "Description", "Income", "Expense"};
  for (std::uint16_t c = 0; c < 5; ++c)
    sheet.write_string(0, c, header[c]);
  std::mt19937 rng(11);
  for (std::uint32_t r = 1; r <= STATEMENT_ROWS; ++r) {
    const auto& tx = rows[(r - 1) % rows.size()];
    const bool invented = r % 10 == 0;
    const double amount =
        invented ? static_cast<double>(rng() % 100000) / 100.0 + 0.01 : tx.amount.to_double();
    sheet.write_string(r, 0, tx.date);
    sheet.write_string(r, 1, fmt::format("REF-{:05}", r));
    sheet.write_string(r, 2, invented ? std::string("Bank charge") : tx.description.value_or(""));
    sheet.write_number(r, tx.type == "income" ? 3 : 4, amount);
  }
  writer.close();
  return path;
}

struct Window {
  Window() {
    Ledger& l = ledger();
    picker->path = QString::fromStdString(write_statement(l).string());
    seams.message_boxes = boxes;
    seams.file_picker = picker;
    seams.today = [] { return QDate(2024, 12, 31); };
    kelvo::ui::set_fallback_message_boxes(boxes);
    dialog = std::make_unique<kelvo::ui::ReconciliationDialog>(
        kelvo::ui::ViewContext{*l.db, seams, async}, nullptr,
        kelvo::ui::ReconciliationDialogOptions{.account_id = l.bank});
    dialog->findChild<QDateEdit*>("reconciliation_date_from")->setDate(QDate(2024, 1, 1));
    dialog->show();
    QApplication::processEvents();
    load = dialog->findChild<QPushButton*>("reconciliation_load_excel");
    refresh = dialog->findChild<QPushButton*>("reconciliation_refresh");
    statement = dialog->findChild<QTableView*>("reconciliation_statement_table");
    system = dialog->findChild<QTableView*>("reconciliation_system_table");
  }

  std::shared_ptr<QuietBoxes> boxes = std::make_shared<QuietBoxes>();
  std::shared_ptr<FixedPicker> picker = std::make_shared<FixedPicker>();
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  std::unique_ptr<kelvo::ui::ReconciliationDialog> dialog;
  QPushButton* load = nullptr;
  QPushButton* refresh = nullptr;
  QTableView* statement = nullptr;
  QTableView* system = nullptr;
};

Window& window() {
  static Window instance;
  return instance;
}

void report(benchmark::State& state, Window& w) {
  if (w.statement->model()->rowCount() != STATEMENT_ROWS)
    state.SkipWithError("the statement did not load");
  state.counters["statement_rows"] = w.statement->model()->rowCount();
  state.counters["ledger_rows"] = w.system->model()->rowCount();
}

void BM_ReconciliationLoadStatement(benchmark::State& state) {
  Window& w = window();
  for (auto _ : state) {
    w.load->click();
    w.dialog->repaint();
    QApplication::processEvents();
  }
  report(state, w);
}
BENCHMARK(BM_ReconciliationLoadStatement)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReconciliationRefresh(benchmark::State& state) {
  Window& w = window();
  if (w.statement->model()->rowCount() == 0)
    w.load->click();
  for (auto _ : state) {
    w.refresh->click();
    w.dialog->repaint();
    QApplication::processEvents();
  }
  report(state, w);
}
BENCHMARK(BM_ReconciliationRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  // The window goes before the ledger closes its database.
  window().dialog.reset();
  benchmark::Shutdown();
  return 0;
}

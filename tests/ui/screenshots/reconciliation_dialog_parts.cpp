// A picture of the reconciliation window on the default account over the
// last three months: a statement made from that account's movements (plus
// two the ledger lacks) loaded through "Load Excel", and its first row
// reconciled with its suggested transaction.
#include <fmt/format.h>

#include <QDate>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include "kelvo/database/database.hpp"
#include "kelvo/io/xlsx_writer.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"
#include "screenshots/part_registry.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test::screenshots {
namespace {

// Answers the file dialogs without showing one: opening returns the path stored beforehand, and
// saving returns an empty string, as a cancelled dialog would.
class StatementPicker final : public ui::FilePicker {
 public:
  QString open_file(QWidget*, const QString&, const QString&, const QString&) override {
    return path;
  }
  QString save_file(QWidget*, const QString&, const QString&, const QString&, QString*) override {
    return {};
  }
  QString path;
};

// The window's own seams: the picture's, with a picker that hands out the
// statement. They outlive every window the tool draws.
struct PictureSeams {
  TempDir dir;
  std::shared_ptr<StatementPicker> picker = std::make_shared<StatementPicker>();
  ui::ViewSeams seams;
};
// One instance is shared by every build in the process and lives until exit; a build replaces the
// seams in it before making its dialog.
PictureSeams& picture_seams() {
  static PictureSeams held;
  return held;
}

// Writes one sheet with a header, a row for each kept ledger movement and two closing rows, then
// returns the path of the file. Sheet name, headers and the two extra descriptions follow the
// language; the column order is the same in both.
QString write_statement(db::Database& db, std::int64_t account, const QDate& from, const QDate& to,
                        const std::filesystem::path& path, bool spanish) {
  const auto rows =
      db.transaction.list_account_between(account, from.toString(Qt::ISODate).toStdString(),
                                          to.toString(Qt::ISODate).toStdString(), 12);
  io::XlsxWriter writer(path);
  io::XlsxWorksheet sheet = writer.add_worksheet(spanish ? "Extracto" : "Statement");
  const char* const header_en[] = {"Date", "Reference", "Description", "Income", "Expense"};
  const char* const header_es[] = {"Fecha", "Referencia", "Descripcion", "Ingreso", "Gastos"};
  for (std::uint16_t c = 0; c < 5; ++c)
    sheet.write_string(0, c, spanish ? header_es[c] : header_en[c]);
  // Row 0 holds the header, so data starts at 1.
  std::uint32_t r = 1;
  // The sign of the amount picks the column: -4.5 is written as 4.5 under Expense (column 4), and
  // 1.25 goes under Income (column 3). The row number also makes the reference unique, so the
  // first data row gets BNK-1001.
  const auto add = [&](const std::string& date, const std::string& description, double amount) {
    sheet.write_string(r, 0, date);
    sheet.write_string(r, 1, fmt::format("BNK-{:04}", 1000 + r));
    sheet.write_string(r, 2, description);
    sheet.write_number(r, amount >= 0 ? 3 : 4, amount >= 0 ? amount : -amount);
    ++r;
  };
  for (const db::TransactionRecord& tx : rows) {
    // Balance adjustments and transfers stay off the statement, so it can hold fewer movements
    // than the query returned.
    if (tx.payment_method == "balance_adjustment" || tx.is_transfer == 1)
      continue;
    const double amount = tx.amount.to_double();
    // Any type other than income counts as money going out, so an expense of 20 is passed on as
    // -20.
    add(tx.date, tx.description.value_or(""), tx.type == "income" ? amount : -amount);
  }
  add(to.toString(Qt::ISODate).toStdString(), spanish ? "Comision bancaria" : "Bank charge", -4.5);
  add(to.toString(Qt::ISODate).toStdString(), spanish ? "Intereses" : "Interest", 1.25);
  // The workbook is closed before its path is returned, because the caller has the dialog load it
  // straight away.
  writer.close();
  return QString::fromStdString(path.string());
}

[[maybe_unused]] const bool RECONCILIATION_DIALOG_REGISTERED = add_part({
    .name = "reconciliation_dialog",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      PictureSeams& held = picture_seams();
      // The whole set is copied first and the picker replaced afterwards; in the other order the
      // copy would overwrite the statement picker.
      held.seams = context.seams;
      held.seams.file_picker = held.picker;
      // Messages of the flow go to the picture's recorder, not to boxes.
      ui::set_fallback_message_boxes(context.seams.message_boxes);
      std::optional<std::int64_t> account;
      if (const auto found = context.db.account.get_default())
        account = found->id;
      auto dialog = std::make_unique<ui::ReconciliationDialog>(
          ui::ViewContext{context.db, held.seams, context.async}, nullptr,
          ui::ReconciliationDialogOptions{.account_id = account});
      // The day comes from the seams and not from the system clock, so the range follows whatever
      // day the picture is set to.
      const QDate today = held.seams.today();
      // Going to the first of the month before stepping back gives two full months plus the
      // current one so far: on 17 May the range starts on 1 March.
      const QDate from = QDate(today.year(), today.month(), 1).addMonths(-2);
      dialog->findChild<QDateEdit*>("reconciliation_date_from")->setDate(from);
      if (account) {
        // The path has to be in the picker before the load button is clicked below, since that is
        // what open_file returns.
        held.picker->path = write_statement(context.db, *account, from, today,
                                            held.dir / "statement.xlsx", context.language == "es");
      }
      // click() runs directly connected slots before it returns, and the tables are read right
      // after it, so the load has to finish within the click.
      dialog->findChild<QPushButton*>("reconciliation_load_excel")->click();
      // The first statement row with its first suggestion.
      auto* statement = dialog->findChild<QTableView*>("reconciliation_statement_table");
      auto* system = dialog->findChild<QTableView*>("reconciliation_system_table");
      // Column 5 of the statement lists suggestions separated by commas; the first is kept, so
      // "12,15" gives "12". It is compared as text with the value stored under UserRole in the
      // system table's first column.
      const QString suggestion =
          statement->model()->index(0, 5).data().toString().section(',', 0, 0);
      for (int line = 0; line < system->model()->rowCount(); ++line) {
        if (system->model()->index(line, 0).data(Qt::UserRole).toString() == suggestion) {
          // Both sides must be selected before the reconcile button is clicked, as the pair is
          // taken from the two selections.
          statement->selectionModel()->select(
              statement->model()->index(0, 0),
              QItemSelectionModel::Select | QItemSelectionModel::Rows);
          system->selectionModel()->select(system->model()->index(line, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
          dialog->findChild<QPushButton*>("reconciliation_reconcile")->click();
          // Leaving at once keeps the loop from going on over a table that the reconciliation may
          // have changed.
          break;
        }
      }
      // The next row chosen, as the user leaves it for the next match.
      statement->selectionModel()->select(statement->model()->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
      return dialog;
    },
});

}  // namespace
}  // namespace kelvo::test::screenshots

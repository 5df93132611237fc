/*
 * Drives the reconciliation window through clicks, selections and typed dates, and checks its
 * tables, labels and messages together with the rows left in the database. The fixture fills the
 * ledger, a test builds a dialog over it, and Window finds the dialog's widgets by object name. A
 * statement goes in by writing a workbook, pointing the fake file picker at it and clicking the
 * load button, so statement() has to run before that click. Messages and questions collect in
 * boxes, which is cleared between steps so that a check sees the latest action alone.
 */
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <deque>
#include <fstream>
#include <variant>

#include "dialogs/dialog_fixture.hpp"
#include "field_typing.hpp"
#include "kelvo/io/xlsx_writer.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

using app::view_services::ReconciliationViewService;
using dialog_test::DialogTest;

// A statement cell: blank, text or number.
using Cell = std::variant<std::monostate, std::string, double>;
using Sheet = std::vector<std::vector<Cell>>;

// The columns a statement is expected to have. movement() fills its cells by position, so the
// order here and the indexes 3 and 4 there must change together.
const std::vector<Cell> HEADER = {std::string("Date"), std::string("Reference"),
                                  std::string("Description"), std::string("Income"),
                                  std::string("Expense")};

// One movement: an income when positive, an expense when negative.
std::vector<Cell> movement(const char* date, const char* reference, const char* description,
                           double amount) {
  std::vector<Cell> row = {std::string(date), std::string(reference), std::string(description),
                           std::monostate{}, std::monostate{}};
  // The sheet has no signs: -45.90 becomes 45.90 under Expense with Income left blank, and 500
  // goes under Income. Zero counts as income.
  row[amount >= 0 ? 3 : 4] = amount >= 0 ? amount : -amount;
  return row;
}

// The texts of a table, row by row.
std::vector<QStringList> cells(const QTableView* table) {
  std::vector<QStringList> rows;
  const QAbstractItemModel* model = table->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < model->columnCount(); ++c)
      row.push_back(model->index(r, c).data().toString());
    rows.push_back(row);
  }
  return rows;
}

QStringList headers(const QTableView* table) {
  QStringList texts;
  for (int c = 0; c < table->model()->columnCount(); ++c)
    texts.push_back(table->model()->headerData(c, Qt::Horizontal).toString());
  return texts;
}

// Handles to the widgets of one dialog, found by object name. The dialog owns them, so a Window
// must not be used after its dialog is gone.
struct Window {
  explicit Window(ReconciliationDialog& dialog)
      : account(dialog.findChild<QComboBox*>("reconciliation_account")),
        date_from(dialog.findChild<QDateEdit*>("reconciliation_date_from")),
        date_to(dialog.findChild<QDateEdit*>("reconciliation_date_to")),
        load(dialog.findChild<QPushButton*>("reconciliation_load_excel")),
        refresh(dialog.findChild<QPushButton*>("reconciliation_refresh")),
        reconcile(dialog.findChild<QPushButton*>("reconciliation_reconcile")),
        clear(dialog.findChild<QPushButton*>("reconciliation_clear")),
        external_summary(dialog.findChild<QLabel*>("reconciliation_external_summary")),
        system_summary(dialog.findChild<QLabel*>("reconciliation_system_summary")),
        difference(dialog.findChild<QLabel*>("reconciliation_difference")),
        statement(dialog.findChild<QTableView*>("reconciliation_statement_table")),
        system(dialog.findChild<QTableView*>("reconciliation_system_table")) {
    // A fatal assertion returns from its function and cannot be used in a constructor, so a
    // missing widget is recorded with EXPECT.
    EXPECT_TRUE(account && date_from && date_to && load && refresh && reconcile && clear &&
                external_summary && system_summary && difference && statement && system);
  }
  // Adds the lines to the table's selection as clicks would.
  static void select(QTableView* table, std::initializer_list<int> rows) {
    // The Select flag adds to what is already chosen and clears nothing; a test that needs a fresh
    // choice has to clear the selection first. The Rows flag widens the one index to its full
    // line.
    for (const int row : rows) {
      table->selectionModel()->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // The line of the system table holding the transaction.
  int system_line(std::int64_t transaction_id) const {
    // The transaction id sits in the user role of the first column. Looking lines up by id keeps
    // the tests independent of the table's sort order.
    for (int r = 0; r < system->model()->rowCount(); ++r) {
      if (system->model()->index(r, 0).data(Qt::UserRole).toLongLong() == transaction_id)
        return r;
    }
    // Fails the test but lets it go on, so the caller receives -1, which is no line of the table.
    ADD_FAILURE() << "no line for transaction " << transaction_id;
    return -1;
  }
  void select_transactions(std::initializer_list<std::int64_t> ids) const {
    for (const std::int64_t id : ids)
      select(system, {system_line(id)});
  }
  QString status_of(std::int64_t transaction_id) const {
    // Column 5 of the system table is Status. The statement table has its status in column 4, so
    // the two indexes are not interchangeable.
    return system->model()->index(system_line(transaction_id), 5).data().toString();
  }

  QComboBox* account;
  QDateEdit* date_from;
  QDateEdit* date_to;
  QPushButton* load;
  QPushButton* refresh;
  QPushButton* reconcile;
  QPushButton* clear;
  QLabel* external_summary;
  QLabel* system_summary;
  QLabel* difference;
  QTableView* statement;
  QTableView* system;
};

// A ledger whose amounts are chosen for matching against a statement line of -45.90: groceries
// equals it alone, part_one and part_two add up to it (20.00 + 25.90), and short_one misses it by
// 5.90. The members declared below are initialised before the constructor body runs, so ledger is
// ready for use there.
class ReconciliationDialogTest : public DialogTest {
 protected:
  ReconciliationDialogTest() {
    bank = ledger.account("Bank", "1000", "bank", "usd");
    // The forms open on the default account.
    db.account.set_default(bank);
    savings = ledger.account("Savings", "0", "bank", "USD");
    // Dated before June, so it is left out of the month's list but lowers the opening balance from
    // 1000 to 900.
    ledger.expense(bank, "100", "2024-05-20");
    groceries = ledger.expense(bank, "45.90", "2024-06-03");
    part_one = ledger.expense(bank, "20.00", "2024-06-04");
    part_two = ledger.expense(bank, "25.90", "2024-06-05");
    short_one = ledger.expense(bank, "40.00", "2024-06-06");
    salary = ledger.income(bank, "500", "2024-06-01");
    const auto pair = db.transaction.transfer_between_accounts({.from_account_id = bank,
                                                                .to_account_id = savings,
                                                                .amount = "50",
                                                                .tx_date = "2024-06-07"});
    // A transfer makes two transactions. The expense side, kept here, belongs to bank; the income
    // side of 50 is the only entry in savings.
    transfer = pair.expense.id;
  }

  // Writes the sheet (header first when given) and has the picker return it.
  QString statement(const Sheet& rows, const std::vector<Cell>& header = HEADER,
                    const std::string& name = "statement.xlsx") {
    // The default name is the same for each call, so a later statement replaces an earlier one in
    // the test's folder. A test that needs both files passes a name.
    const auto path = dir / name;
    io::XlsxWriter writer(path);
    io::XlsxWorksheet sheet = writer.add_worksheet("Statement");
    Sheet all = {header};
    all.insert(all.end(), rows.begin(), rows.end());
    // Row 0 is the header and the movements follow from row 1. A blank cell matches neither
    // branch, so nothing is written for it.
    for (std::uint32_t r = 0; r < all.size(); ++r) {
      for (std::uint16_t c = 0; c < all[r].size(); ++c) {
        if (const auto* text = std::get_if<std::string>(&all[r][c]))
          sheet.write_string(r, c, *text);
        else if (const auto* number = std::get_if<double>(&all[r][c]))
          sheet.write_number(r, c, *number);
      }
    }
    // The workbook has to be finished before the dialog opens it. The dialog reads it only when
    // the load button is clicked, not when the picker's path is set.
    writer.close();
    picker->path = QString::fromStdString(path.string());
    return picker->path;
  }

  // The number of stored pairs, not of reconciliations: one statement row matched to two
  // transactions counts as 2.
  std::int64_t matches() { return count("SELECT COUNT(*) FROM reconciliation_matches"); }

  test::LedgerBuilder ledger{db};
  ReconciliationViewService service{db};
  std::int64_t bank = 0;
  std::int64_t savings = 0;
  std::int64_t groceries = 0;
  std::int64_t part_one = 0;
  std::int64_t part_two = 0;
  std::int64_t short_one = 0;
  std::int64_t salary = 0;
  std::int64_t transfer = 0;
};

TEST_F(ReconciliationDialogTest, OpensOnTheDefaultAccountAndTheCurrentMonth) {
  // No account is given, so the dialog has to fall back on the default account set by the fixture.
  ReconciliationDialog dialog(context(), nullptr, {.service = &service});
  const Window window(dialog);

  EXPECT_EQ(dialog.windowTitle(), "Reconciliation");
  // Its own size, or what its screen has room for.
  EXPECT_EQ(dialog.size(),
            compute_dialog_size(QSize(1180, 720), dialog.screen()->availableGeometry().size()));
  EXPECT_TRUE(dialog.findChildren<QDialogButtonBox*>().isEmpty());
  ASSERT_EQ(window.account->count(), 3);
  // The account was created with its currency in lower case; the window shows it in capitals.
  EXPECT_EQ(window.account->itemText(0), "Bank (USD)");
  EXPECT_EQ(window.account->currentData().toLongLong(), bank);
  EXPECT_EQ(window.date_from->date(), QDate(2024, 6, 1));
  // The range ends on the 15th, not at the end of the month.
  EXPECT_EQ(window.date_to->date(), QDate(2024, 6, 15));

  EXPECT_EQ(headers(window.statement),
            QStringList({"Date", "Reference", "Description", "Amount", "Status", "Suggestion"}));
  EXPECT_EQ(headers(window.system),
            QStringList({"Date", "Description", "Amount", "Type", "Selectable", "Status"}));
  EXPECT_EQ(window.statement->model()->rowCount(), 0);
  // The month's rows in date order; May's expense stays out, the transfer
  // is listed but takes no part in matching.
  const std::vector<QStringList> expected = {
      {"2024-06-01", "500.00", "income", "yes", "pending"},
      {"2024-06-03", "-45.90", "expense", "yes", "pending"},
      {"2024-06-04", "-20.00", "expense", "yes", "pending"},
      {"2024-06-05", "-25.90", "expense", "yes", "pending"},
      {"2024-06-06", "-40.00", "expense", "yes", "pending"},
      {"2024-06-07", "-50.00", "expense", "no", "pending"},
  };
  std::vector<QStringList> shown = cells(window.system);
  ASSERT_EQ(shown.size(), expected.size());
  // The description is checked only for the transfer. That column is then taken out of each row,
  // so the expected table above has five texts per line where the window has six.
  EXPECT_EQ(shown[5][1], "Transfer to Savings");
  for (QStringList& row : shown)
    row.removeAt(1);
  EXPECT_EQ(shown, expected);
  const QModelIndex amount = window.system->model()->index(1, 2);
  // The cell shows formatted text, while its user role holds the signed number itself.
  EXPECT_EQ(amount.data(Qt::UserRole).toDouble(), -45.90);
  EXPECT_EQ(amount.data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(window.system->model()->index(1, 0).data(Qt::UserRole).toLongLong(), groceries);

  EXPECT_EQ(window.external_summary->text(),
            "External: opening 0.00 | income 0.00 | expense 0.00 | closing 0.00");
  // Opening: the balance at the end of May.
  EXPECT_EQ(window.system_summary->text(),
            "System: opening 900.00 | income 500.00 | expense 181.80 | closing 1,218.20");
  // Opening 900 is 1000 less May's 100. The expense total 181.80 is 45.90 + 20 + 25.90 + 40 + 50,
  // so the transfer counts in the totals although it is not selectable, and 900 + 500 - 181.80
  // gives 1,218.20.
  EXPECT_EQ(window.difference->text(), "Current matched difference: 0.00");
  EXPECT_EQ(window.system->selectionMode(), QAbstractItemView::MultiSelection);
  EXPECT_EQ(window.statement->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(window.system->verticalHeader()->isHidden());
}

TEST_F(ReconciliationDialogTest, ATypedRangeIsReadWholeAndTextItCannotReadIsNeverUsed) {
  ReconciliationDialog dialog(context(), nullptr, {.service = &service});
  dialog.show();
  const Window window(dialog);
  // An earlier year typed over the whole field is that year: May's expense
  // comes into the range.
  fakes::type_over(*window.date_from, QStringLiteral("2024-05-01"));
  EXPECT_EQ(window.date_from->date(), QDate(2024, 5, 1));
  // The six June lines and the one from May. The table follows the typed date without a click on
  // refresh.
  EXPECT_EQ(window.system->model()->rowCount(), 7);

  // A day that does not exist, a different order of parts, and a month that does not exist. None
  // of them may be silently turned into a nearby valid date.
  for (const char* typed : {"2024-02-30", "05/20/2024", "2024-13-01"}) {
    SCOPED_TRACE(typed);
    boxes->clear();
    fakes::type_over(*window.date_from, QString::fromLatin1(typed));
    window.refresh->click();
    // The list is compared whole, so typing the date and clicking refresh together may show this
    // message once and no more.
    EXPECT_EQ(boxes->shown(),
              QStringList{QStringLiteral("Validation: Enter a valid date as yyyy-mm-dd.")});
    // Nothing is loaded for a date nobody typed, and the text stays.
    EXPECT_EQ(window.system->model()->rowCount(), 7);
    EXPECT_EQ(window.date_from->text(), QString::fromLatin1(typed));
    // Reconciling over that range is refused the same way.
    boxes->clear();
    Window::select(window.system, {0});
    window.reconcile->click();
    EXPECT_EQ(boxes->shown().size(), 1);
    EXPECT_EQ(matches(), 0);
  }
}

TEST_F(ReconciliationDialogTest, LoadedStatementShowsStatusSuggestionsAndTotals) {
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  statement({movement("2024-06-03", "R-1", "Groceries", -45.90),
             movement("2024-06-01", "R-2", "Salary June", 500),
             movement("2024-06-09", "R-3", "Unknown", -7.25)});
  window.load->click();

  EXPECT_EQ(picker->titles, QStringList({"Load Excel"}));
  EXPECT_EQ(picker->filters, QStringList({"Excel Files (*.xlsx);;All Files (*)"}));
  EXPECT_EQ(boxes->shown(), QStringList({"Excel loaded: Loaded 3 valid row(s)."}));
  // Statement rows keep the order of the file, 3 June before 1 June, unlike the system table,
  // which goes by date. The last column suggests the id of a transaction with the same date and
  // amount; R-3 has no counterpart and stays blank.
  const std::vector<QStringList> expected = {
      {"2024-06-03", "R-1", "Groceries", "-45.90", "pending", QString::number(groceries)},
      {"2024-06-01", "R-2", "Salary June", "500.00", "pending", QString::number(salary)},
      {"2024-06-09", "R-3", "Unknown", "-7.25", "pending", ""},
  };
  EXPECT_EQ(cells(window.statement), expected);
  // The number behind the text keeps its sign, as in the system table.
  EXPECT_EQ(window.statement->model()->index(2, 3).data(Qt::UserRole).toDouble(), -7.25);
  // Opening 0, so closing is income less expense.
  EXPECT_EQ(window.external_summary->text(),
            "External: opening 0.00 | income 500.00 | expense 53.15 | closing 446.85");

  // The rows stay loaded when another account is chosen.
  window.account->setCurrentIndex(
      window.account->findData(QVariant::fromValue<qlonglong>(savings)));
  // The rows come from the file and not from the account, so they stay, but suggestions are worked
  // out again: savings holds only the +50 of the transfer, which fits none of them.
  EXPECT_EQ(window.statement->model()->rowCount(), 3);
  EXPECT_EQ(window.statement->model()->index(0, 5).data().toString(), "");
  EXPECT_EQ(window.system->model()->rowCount(), 1);
  EXPECT_EQ(window.system_summary->text(),
            "System: opening 0.00 | income 50.00 | expense 0.00 | closing 50.00");
}

TEST_F(ReconciliationDialogTest, WorkbookProblemsStopAndKeepTheRowsLoadedBefore) {
  // One second load over a window that already holds a row. A rows_after of 1 means the old row
  // was kept, 2 that the new rows took its place. The answers are used up by the questions the
  // dialog asks.
  struct Case {
    const char* name;
    Sheet rows;
    std::vector<Cell> header;
    std::deque<bool> answers;
    QStringList questions;
    QStringList shown;
    int rows_after;
  };
  const std::vector<Cell> short_header = {std::string("Date"), std::string("Description"),
                                          std::string("Income")};
  const std::vector<Cell> bad = {std::string("someday"), std::string("X"), std::string("Bad"), 5.0,
                                 std::monostate{}};
  // Good and bad rows alternate, so skipping a bad one must not end the reading of the sheet. The
  // date "someday" is what makes a row bad.
  const Sheet mixed = {movement("2024-06-03", "A", "Good", -45.90), bad,
                       movement("2024-06-04", "B", "Good too", -20), bad};
  const QString question =
      "Invalid rows detected: 2 row(s) are invalid and will be skipped. Continue with 2 valid "
      "row(s)?";
  // The question comes only when some rows are valid and some are not. With no valid row at all
  // there is nothing to continue with, so the dialog reports that straight away. Declining shows
  // no further message, because the user already knows.
  const std::vector<Case> cases = {
      {"missing reference and expense",
       {movement("2024-06-03", "A", "x", 1)},
       short_header,
       {},
       {},
       {"Excel validation: Missing required columns: Reference, Expense"},
       1},
      {"invalid rows declined", mixed, HEADER, {false}, {question}, {}, 1},
      {"invalid rows accepted",
       mixed,
       HEADER,
       {true},
       {question},
       {"Excel loaded: Loaded 2 valid row(s)."},
       2},
      {"every row invalid",
       {bad, bad},
       HEADER,
       {},
       {},
       {"Excel validation: The file has no valid rows to reconcile."},
       1},
      {"no rows at all",
       {},
       HEADER,
       {},
       {},
       {"Excel validation: The file has no valid rows to reconcile."},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
    const Window window(dialog);
    // Loads one row through the normal path, so that there is something a failed load could
    // wrongly wipe. The separate file name keeps it apart from the workbook of the case.
    statement({movement("2024-06-10", "OLD", "Loaded before", -1)}, HEADER, "before.xlsx");
    window.load->click();
    ASSERT_EQ(window.statement->model()->rowCount(), 1);
    boxes->clear();

    statement(c.rows, c.header);
    // Set after the clear above and before the click, as the question is asked while the click is
    // being handled.
    boxes->answers = c.answers;
    window.load->click();
    EXPECT_EQ(boxes->questions, c.questions);
    EXPECT_EQ(boxes->shown(), c.shown);
    // Two rows after accepting, not three: a successful load replaces the earlier rows and does
    // not add to them. The view and the dialog's own list are checked separately because
    // reconciling needs them to agree.
    ASSERT_EQ(window.statement->model()->rowCount(), c.rows_after);
    ASSERT_EQ(dialog.statement_rows().size(), static_cast<std::size_t>(c.rows_after));
    // Checks that the row left over is the old one, since a count of 1 alone would not show it.
    // The size was asserted first, so index 0 exists.
    if (c.rows_after == 1) {
      EXPECT_EQ(dialog.statement_rows()[0].reference, "OLD");
    }
  }
}

TEST_F(ReconciliationDialogTest, CancelledPickerAndUnreadableFileChangeNothing) {
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  statement({movement("2024-06-03", "R-1", "Groceries", -45.90)});
  window.load->click();
  boxes->clear();

  // An empty path is what the picker gives when the user cancels. This must end quietly: no
  // message and no change to the rows.
  picker->path.clear();
  window.load->click();
  EXPECT_TRUE(boxes->boxes.empty());

  // Plain text where a workbook is expected. This is reported as an Error, and the row loaded
  // before has to survive it in the list and in the table.
  const auto junk = dir / "statement.txt";
  std::ofstream(junk) << "Date,Reference\n2024-06-03,R-1\n";
  picker->path = QString::fromStdString(junk.string());
  window.load->click();
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Error);
  EXPECT_EQ(dialog.statement_rows().size(), 1u);
  EXPECT_EQ(window.statement->model()->rowCount(), 1);
  EXPECT_EQ(matches(), 0);
}

TEST_F(ReconciliationDialogTest, ReconcileStoresEveryPairAndAsksAboutADifference) {
  // Each case matches the same statement line of -45.90 against other transactions. stored is the
  // number of pairs: one line with two transactions gives 2.
  struct Case {
    const char* name;
    std::vector<std::int64_t> transactions;
    std::deque<bool> answers;
    QStringList questions;
    std::int64_t stored;
  };
  // The difference is the statement sum less the system sum: -45.90 - (-40.00) = -5.90.
  const QString difference_question =
      "Difference warning: Selected sums do not match (difference: -5.90). Continue?";
  const std::vector<Case> cases = {
      {"one exact expense", {groceries}, {}, {}, 1},
      {"two parts adding up", {part_one, part_two}, {}, {}, 2},
      {"short, declined", {short_one}, {false}, {difference_question}, 0},
      {"short, accepted", {short_one}, {true}, {difference_question}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database. Without this reset, a transaction reconciled in one case would
    // still count in the next one's totals of matches and reconciled transactions.
    sql().execute("DELETE FROM reconciliation_matches");
    sql().execute("DELETE FROM reconciliation_groups");
    sql().execute("UPDATE transactions SET is_reconciled = 0");
    ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
    const Window window(dialog);
    statement({movement("2024-06-10", "OTHER", "Not chosen", -3),
               movement("2024-06-03", "R-1", "Card purchase", -45.90)});
    window.load->click();
    boxes->clear();

    const std::vector<std::int64_t>& ids = c.transactions;
    Window::select(window.statement, {1});
    // The ids are in a vector and select_transactions takes an initializer list, so they go in one
    // at a time; the selection adds up.
    for (const std::int64_t id : ids)
      window.select_transactions({id});
    boxes->answers = c.answers;
    window.reconcile->click();

    EXPECT_EQ(boxes->questions, c.questions);
    EXPECT_EQ(matches(), c.stored);
    // A declined question ends the action without a message. Questions are kept apart from boxes,
    // so the question itself does not appear there.
    if (c.stored == 0) {
      EXPECT_TRUE(boxes->boxes.empty());
      EXPECT_EQ(window.statement->model()->index(1, 4).data().toString(), "pending");
      continue;
    }
    EXPECT_EQ(boxes->shown(), QStringList({"Reconciliation completed: Selected rows were "
                                           "reconciled successfully."}));
    EXPECT_EQ(window.statement->model()->index(1, 4).data().toString(), "reconciled");
    EXPECT_EQ(window.statement->model()->index(0, 4).data().toString(), "pending");
    for (const std::int64_t id : ids)
      EXPECT_EQ(window.status_of(id), "reconciled");
    // The flag on the transactions must agree with the stored pairs: both parts are marked, and
    // nothing else is.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE is_reconciled = 1"),
              static_cast<std::int64_t>(ids.size()));
    // An accepted difference does not vanish: the label goes on showing it after the reload.
    EXPECT_EQ(window.difference->text(), c.questions.isEmpty()
                                             ? "Current matched difference: 0.00"
                                             : "Current matched difference: -5.90");
    // The reload clears the selection.
    EXPECT_TRUE(window.system->selectionModel()->selectedRows().isEmpty());
  }
}

TEST_F(ReconciliationDialogTest, ChosenStatementRowsGoToStorageInTableOrder) {
  // Matches are stored as a cross product, with two statement rows and two transactions giving
  // four pairs. Both sides sum to -45.90, so no question comes up, and row B is left out to leave
  // a gap in the choice.
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  statement({movement("2024-06-04", "A", "First", -20), movement("2024-06-05", "B", "Second", -5),
             movement("2024-06-05", "C", "Third", -25.90)});
  window.load->click();
  // Clicked bottom row first.
  Window::select(window.statement, {2, 0});
  // Also chosen in reverse, so neither side's table order can come from the order of the clicks.
  window.select_transactions({part_two, part_one});
  window.reconcile->click();
  ASSERT_TRUE(boxes->questions.isEmpty());

  std::vector<std::pair<std::int64_t, std::string>> stored;
  // Reads the pairs in the order they were inserted. The transaction changes slowest: both
  // references for part_one, then both for part_two.
  auto rows = sql().prepare(
      "SELECT system_transaction_id, external_reference FROM reconciliation_matches "
      "ORDER BY rowid");
  while (rows.step())
    stored.emplace_back(rows.int64(0), rows.text(1));
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {part_one, "A"}, {part_one, "C"}, {part_two, "A"}, {part_two, "C"}};
  EXPECT_EQ(stored, expected);
}

TEST_F(ReconciliationDialogTest, EmptySelectionsWarnAndStoreNothing) {
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  statement({movement("2024-06-03", "R-1", "Card purchase", -45.90)});
  window.load->click();
  const QString need_both =
      "Selection required: Select at least one external row and one system transaction.";
  const QString need_system = "Selection required: Select at least one system transaction.";
  // The button is held as a pointer to a member of Window, so the table can name which one to
  // press and the loop can apply it to its own window.
  struct Case {
    const char* name;
    bool statement_row;
    bool system_line;
    QPushButton* Window::*button;
    QString shown;
  };
  // Reconcile needs a choice on both sides. Clear works from the system side alone, so a chosen
  // statement row does not help it.
  const Case cases[] = {
      {"reconcile, nothing", false, false, &Window::reconcile, need_both},
      {"reconcile, statement only", true, false, &Window::reconcile, need_both},
      {"reconcile, system only", false, true, &Window::reconcile, need_both},
      {"clear, nothing", false, false, &Window::clear, need_system},
      {"clear, statement only", true, false, &Window::clear, need_system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Selections add up, so what an earlier case chose has to be dropped before this one chooses.
    window.statement->clearSelection();
    window.system->clearSelection();
    if (c.statement_row)
      Window::select(window.statement, {0});
    if (c.system_line)
      window.select_transactions({groceries});
    boxes->clear();
    (window.*c.button)->click();
    EXPECT_EQ(boxes->shown(), QStringList({c.shown}));
    EXPECT_TRUE(boxes->questions.isEmpty());
    EXPECT_EQ(matches(), 0);
  }
}

// A statement line once reconciled takes part in no other reconciliation:
// it cannot be selected, and a selection that names it counts for nothing.
TEST_F(ReconciliationDialogTest, AReconciledStatementLineCannotBeChosenAgain) {
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  statement({movement("2024-06-03", "R-1", "Card purchase", -45.90),
             movement("2024-06-06", "R-2", "Shop", -40.00)});
  window.load->click();
  // Reconciles the first line with its exact counterpart, which leaves the second as the only
  // pending one.
  Window::select(window.statement, {0});
  window.select_transactions({groceries});
  window.reconcile->click();
  ASSERT_EQ(matches(), 1);
  ASSERT_EQ(window.statement->model()->index(0, 4).data().toString(), "reconciled");
  // Flags belong to single cells, so each column is checked: a click can land on any of them.
  for (int column = 0; column < window.statement->model()->columnCount(); ++column) {
    EXPECT_FALSE(
        window.statement->model()->index(0, column).flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(window.statement->model()->index(1, column).flags().testFlag(Qt::ItemIsSelectable));
  }
  // Selecting every line as a click would takes the pending one only.
  window.statement->selectAll();
  EXPECT_EQ(window.statement->selectionModel()->selectedRows().size(), 1);
  // Forced into the selection, the reconciled line is still no choice.
  window.statement->clearSelection();
  // Goes through the selection model directly, not through a click. With a pending transaction
  // chosen beside it, the message can only mean that the statement side counted as empty.
  Window::select(window.statement, {0});
  window.select_transactions({short_one});
  boxes->clear();
  window.reconcile->click();
  EXPECT_EQ(boxes->shown(), QStringList({"Selection required: Select at least one external row "
                                         "and one system transaction."}));
  EXPECT_EQ(matches(), 1);
}

// The window has no OK button: a button of its own closes it, in the
// window's language, and is never what Enter presses.
TEST_F(ReconciliationDialogTest, ItsOwnButtonClosesTheWindow) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    // The language is set before the dialog is built, since the button's text is expected in it
    // from the start.
    set_language(language);
    ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
    dialog.show();
    auto* close = dialog.findChild<QPushButton*>("reconciliation_close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), std::string(language) == "es" ? "Cerrar" : "Close");
    // A push button inside a QDialog is auto-default unless told otherwise, so the dialog has to
    // switch this off for Enter not to close the window.
    EXPECT_FALSE(close->autoDefault());
    close->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

TEST_F(ReconciliationDialogTest, ClearRemovesTheMatchesOfTheChosenTransactions) {
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  // One statement row matched to two transactions, so that clearing one of them leaves a match
  // behind.
  statement({movement("2024-06-04", "R-1", "Two parts", -45.90)});
  window.load->click();
  Window::select(window.statement, {0});
  window.select_transactions({part_one, part_two});
  window.reconcile->click();
  ASSERT_EQ(matches(), 2);
  boxes->clear();

  // The reload after reconciling emptied the selection, so part_two is not in it. groceries has no
  // match; choosing it is no error and adds nothing to the number removed.
  window.select_transactions({part_one, groceries});
  window.clear->click();
  EXPECT_EQ(boxes->shown(),
            QStringList({"Reconciliation cleared: Removed 1 reconciliation match(es)."}));
  EXPECT_EQ(matches(), 1);
  EXPECT_EQ(window.status_of(part_one), "pending");
  EXPECT_EQ(window.status_of(part_two), "reconciled");
  // The statement row stays reconciled as long as one of its matches is left, here the one with
  // part_two.
  EXPECT_EQ(window.statement->model()->index(0, 4).data().toString(), "reconciled");
}

TEST_F(ReconciliationDialogTest, StorageRefusingATransferIsReportedAndNothingIsStored) {
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  // The amount equals the transfer's, so there is no question about a difference and the attempt
  // gets as far as storage.
  statement({movement("2024-06-07", "T-1", "Transfer", -50)});
  window.load->click();
  boxes->clear();
  Window::select(window.statement, {0});
  window.select_transactions({transfer});
  window.reconcile->click();

  ASSERT_EQ(boxes->boxes.size(), 1u);
  // A refusal by the rules is a Warning, while an unreadable file is an Error.
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(boxes->boxes[0].text, "Transfers and balance adjustments cannot be reconciled.");
  EXPECT_EQ(matches(), 0);
  // Groups are counted as well as matches, so a group left behind without any pairs would be
  // noticed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 0);
  // Nothing reloaded: the choice is still there to correct.
  EXPECT_EQ(window.system->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(window.status_of(transfer), "pending");
}

TEST_F(ReconciliationDialogTest, MatchesOutsideTheRangeShowAsPendingAndSpanishTexts) {
  set_language("es");
  ReconciliationDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Window window(dialog);
  EXPECT_EQ(dialog.windowTitle(), "Conciliacion");
  EXPECT_EQ(window.load->text(), "Cargar Excel");
  statement({movement("2024-06-03", "R-1", "Compra", -45.90)});
  window.load->click();
  // The file picker is titled as the button, in the window's language.
  EXPECT_EQ(picker->titles, QStringList({"Cargar Excel"}));
  EXPECT_EQ(boxes->shown(), QStringList({"Excel cargado: Se cargaron 1 fila(s) validas."}));
  Window::select(window.statement, {0});
  window.select_transactions({groceries});
  window.reconcile->click();
  // Status words follow the window's language as well, so a test in Spanish cannot look for the
  // English ones.
  EXPECT_EQ(window.status_of(groceries), "conciliado");
  EXPECT_EQ(window.system->model()->index(0, 4).data().toString(), "si");
  EXPECT_EQ(window.statement->model()->index(0, 4).data().toString(), "conciliado");
  EXPECT_TRUE(window.external_summary->text().startsWith("Externo: inicial 0.00 | ingresos "));

  // A range the group does not lie within shows the statement row pending.
  window.date_from->setDate(QDate(2024, 6, 3));
  // The row and its transaction are both dated 3 June and still lie inside the narrowed range, so
  // the row's own date is not what decides. The group was made while the range began on 1 June.
  EXPECT_EQ(window.statement->model()->index(0, 4).data().toString(), "pendiente");
}

TEST_F(ReconciliationDialogTest, RunOpensTheWindowThroughTheDialogSeamOnTheRequestedAccount) {
  // Both start with values no real run gives, so the checks below fail if the dialog is never
  // opened.
  std::optional<std::int64_t> shown_account;
  int system_lines = -1;
  // Stands in for showing the dialog, which would otherwise wait for a user. The widgets are read
  // inside the call, while the dialog is sure to exist, and only plain values are carried out.
  seams.run_dialog = [&](QDialog& dialog) {
    // The cast to a reference throws if some other kind of dialog was opened.
    auto& window = dynamic_cast<ReconciliationDialog&>(dialog);
    shown_account = Window(window).account->currentData().toLongLong();
    system_lines = Window(window).system->model()->rowCount();
    return static_cast<int>(QDialog::Rejected);
  };
  run_reconciliation_dialog(context(), nullptr, {.account_id = savings});
  EXPECT_EQ(shown_account, savings);
  // The one line is the income side of the transfer. The default account would have shown six, so
  // this also proves that the requested account was the one loaded.
  EXPECT_EQ(system_lines, 1);
  EXPECT_TRUE(boxes->boxes.empty());
}

}  // namespace
}  // namespace kelvo::ui

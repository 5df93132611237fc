/*
 * Exercises the transactions page from filter to table, totals, forms and quick changes, on a real
 * database with the date fixed. Plain rows are read at once, while searches and totals are read on
 * other threads and arrive through the event loop. Tests of the finished page therefore use the
 * helper that waits, and tests of the states in between call the page's own refresh and hold the
 * loader back. Forms run through a replaced seam: a test stores a function that fills in and
 * closes the dialog before it calls the command. Results are checked both in the table and in the
 * database, as either could be wrong alone.
 */
#include "kelvo/ui/views/transactions_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>

#include "dialogs/dialog_fixture.hpp"
#include "field_typing.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
#include "kelvo/ui/views/transactions_table_model.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

using app::view_services::TransactionsViewService;

// Today is 2024-06-15: the page opens on 2024-06-01 .. 2024-06-15.
class TransactionsViewTest : public dialog_test::DialogTest {
 protected:
  // Replaces the running of dialogs, so no form waits for a person. The class name is noted before
  // anything else, which means that a cancelled form is listed too. With no drive function set the
  // form counts as cancelled; otherwise its own result after the drive is returned.
  TransactionsViewTest() {
    seams.run_dialog = [this](QDialog& dialog) {
      dialogs << QString::fromLatin1(dialog.metaObject()->className());
      if (!drive)
        return static_cast<int>(QDialog::Rejected);
      drive(dialog);
      return dialog.result();
    };
  }

  // Returns a page whose rows and totals have arrived, since the refresh helper waits for them.
  // Tests that need to see the page while it is still counting build it themselves.
  std::unique_ptr<TransactionsView> make_page(bool wait_for_totals = true) {
    auto page = std::make_unique<TransactionsView>(TransactionsViewContext{context(), service});
    page->resize(1200, 700);
    page->show();
    refresh(*page);
    if (wait_for_totals)
      counted();
    return page;
  }
  // The rows and totals the page reads off its thread, shown: a search's
  // rows start its count when they arrive, so the work comes in rounds,
  // each delivered once its threads have ended.
  void counted() {
    // With a search the first round delivers the rows, which starts the count, and the second
    // delivers the totals; the third is spare. Waiting comes before processEvents() because a
    // result only reaches the page as an event once its thread has posted it.
    for (int round = 0; round < 3; ++round) {
      async.wait_for_all();
      QCoreApplication::processEvents();
    }
  }
  // Unlike page.refresh(), this returns only when the threaded work has been delivered. Use the
  // page's own method to look at a state in between.
  void refresh(TransactionsView& page) {
    page.refresh();
    counted();
  }
  // Finds a widget by type and object name, so the tests do not depend on the layout. A miss is
  // recorded as a failure and null is returned, as ASSERT cannot be used in a function that
  // returns a value.
  template <class W>
  static W* child(QWidget& parent, const char* name) {
    auto* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static QTableView* table(QWidget& page) { return child<QTableView>(page, "transactions_table"); }
  // Reads the shown texts from the model in row order, so rows scrolled out of sight are included
  // and comparing the list also checks the sorting.
  static QStringList column(QWidget& page, int col) {
    QStringList texts;
    auto* model = table(page)->model();
    for (int r = 0; r < model->rowCount(); ++r)
      texts << model->index(r, col).data().toString();
    return texts;
  }
  static QStringList items(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
      texts << combo->itemText(i);
    return texts;
  }
  // Sets the current index as well as the selection. Tests call it again after a command that may
  // reload the table, instead of counting on the selection to survive.
  static void select_row(QWidget& page, int row) {
    QTableView* t = table(page);
    t->setCurrentIndex(t->model()->index(row, 0));
    t->selectRow(row);
  }
  // Selects the row that shows `description`.
  static void select_description(QWidget& page, const QString& description) {
    // Takes the first row with that text; indexOf gives -1 when there is none, and the ASSERT then
    // leaves this helper but not the test.
    const int row =
        static_cast<int>(column(page, TransactionsTableModel::DESCRIPTION).indexOf(description));
    ASSERT_GE(row, 0) << description.toStdString();
    select_row(page, row);
  }
  static void accept(QDialog& dialog) { dialog.accept(); }
  // Stores an expense behind the page's back, so it shows only after a refresh. The account falls
  // back to the bank. The category is just a text on the row: no category record is created, which
  // the test of quick changes without choices depends on.
  std::int64_t expense(const std::string& amount, const std::string& date,
                       const std::string& description, const std::string& category = "Food",
                       std::optional<std::int64_t> account = std::nullopt) {
    return db.transaction
        .create({.account_id = account.value_or(bank),
                 .tx_type = "expense",
                 .amount = amount,
                 .description = description,
                 .category = category,
                 .tx_date = date})
        .id;
  }

  TransactionsViewService service{db};
  test::LedgerBuilder ledger{db};
  // Members are initialised in the order they are declared, so the two accounts must stay below
  // the ledger that creates them.
  std::int64_t bank = ledger.account("Bank", "1000.00");
  std::int64_t wallet = ledger.account("Wallet", "200.00", "cash");
  // What the next dialogs do; left empty, each one is cancelled. It stays set until replaced, so
  // one function can serve several commands.
  std::function<void(QDialog&)> drive;
  QStringList dialogs;
};

// The list holds the newest 1000 rows; the totals are those of every row of
// the filter and the list says it shows only the newest. One more expense
// older than every listed row still adds to the expense.
TEST_F(TransactionsViewTest, TotalsCountEveryRowBeyondTheListedThousand) {
  db.atomic([&] {
    for (int i = 0; i < 1003; ++i) {
      // The first 1000 rows carry the later date, so the three left out of the list are the older
      // ones, of 11.00, 11.01 and 11.02. Adding up only the listed rows would give 5,995.00
      // instead of 6,028.03.
      insert_transaction_row(bank, "expense", 100 + i, i < 1000 ? "2024-06-10" : "2024-06-02",
                             "Food");
    }
  });
  auto page = make_page();
  auto* listed = child<QLabel>(*page, "transactions_listed_note");
  auto* expense = child<QLabel>(*page, "transactions_total_expense");
  EXPECT_EQ(table(*page)->model()->rowCount(), 1000);
  EXPECT_TRUE(listed->isVisible());
  EXPECT_EQ(listed->text(),
            QStringLiteral("Showing the newest 1,000 of 1,003 transactions; the totals count all "
                           "1,003."));
  // 1003 rows of 1.00 + i cents: 1,003.00 + 5,025.03.
  EXPECT_EQ(expense->text(), QStringLiteral("Expense: 6,028.03"));
  // Older than every other row, so it cannot enter the list, but the total must still grow by it:
  // 6,028.03 + 12.34 = 6,040.37.
  ledger.expense(bank, "12.34", "2024-06-01", "Food");
  refresh(*page);
  EXPECT_EQ(expense->text(), QStringLiteral("Expense: 6,040.37"));
  EXPECT_TRUE(listed->text().contains(QStringLiteral("of 1,004")));
  set_language("es");
  refresh(*page);
  // The figures keep their comma in Spanish, so the grouping sign does not follow the language of
  // the sentence.
  EXPECT_TRUE(
      listed->text().startsWith(QStringLiteral("Se muestran las 1,000 transacciones más "
                                               "recientes de 1,004")))
      << listed->text().toStdString();
}

// Totals of several currencies are never added: each total shows each
// currency's own figure, equal to SQL's sum of its rows, and a note says they
// are not converted; a book of one currency shows them as always.
TEST_F(TransactionsViewTest, TotalsOfSeveralCurrenciesArePerCurrencyAndNeverSummed) {
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  expense("2088.41", "2024-06-02", "groceries");
  auto page = make_page();
  auto* note = child<QLabel>(*page, "transactions_totals_mixed");
  auto* total = child<QLabel>(*page, "transactions_total_expense");
  // All rows so far are in one currency, so no note is shown and the total carries no currency
  // code.
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(total->text(), QStringLiteral("Expense: 2,088.41"));

  expense("26450.00", "2024-06-03", "rent", "Food", pesos);
  ledger.income(bank, "500.00", "2024-06-04");
  // Sums in cents with SQL from the start of the month, as a second source that does not go
  // through the page's own adding.
  const auto sql_sum = [&](const char* type, const char* currency) {
    return currency_sum(type, currency, "2024-06-01");
  };

  // Settles the stored figures first, so a wrong label further down points at the page and not at
  // the test's data: 2645000 cents are the 26,450.00 shown.
  ASSERT_EQ(sql_sum("expense", "MXN"), 2645000);
  ASSERT_EQ(sql_sum("expense", "USD"), 208841);
  ASSERT_EQ(sql_sum("income", "USD"), 50000);
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    refresh(*page);
    const bool spanish = std::string(language) == "es";
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), spanish ? QStringLiteral("monedas mezcladas, sin convertir")
                                    : QStringLiteral("mixed currencies, not converted"));
    EXPECT_EQ(total->text(), spanish
                                 ? QStringLiteral("Gasto: MXN 26,450.00 \u00B7 USD 2,088.41")
                                 : QStringLiteral("Expense: MXN 26,450.00 \u00B7 USD 2,088.41"));
    // The net is worked out within each currency. The pesos have no income, so theirs is
    // -26,450.00; the dollars have 500.00 - 2,088.41 = -1,588.41.
    EXPECT_EQ(child<QLabel>(*page, "transactions_total_net")->text(),
              spanish ? QStringLiteral("Balance: MXN -26,450.00 \u00B7 USD -1,588.41")
                      : QStringLiteral("Net: MXN -26,450.00 \u00B7 USD -1,588.41"));
    // No label shows a sum of the two currencies (28,538.41; -28,038.41).
    for (const char* name :
         {"transactions_total_income", "transactions_total_expense", "transactions_total_net",
          "transactions_total_savings", "transactions_totals_mixed", "transactions_listed_note"}) {
      const QString text = child<QLabel>(*page, name)->text();
      EXPECT_FALSE(text.contains(QStringLiteral("28,538")) ||
                   text.contains(QStringLiteral("28,038")))
          << name << ": " << text.toStdString();
    }
    // Each listed amount with its own currency.
    EXPECT_EQ(column(*page, TransactionsTableModel::AMOUNT),
              (QStringList{"USD 500.00", "MXN 26,450.00", "USD 2,088.41"}));
  }
  // Spanish badges on the same rows.
  EXPECT_EQ(column(*page, TransactionsTableModel::TYPE),
            (QStringList{"+ ingreso", "- gasto", "- gasto"}));
}

// Every total is drawn whole at any width the page is given: a figure that
// does not fit beside the others moves to a row of its own rather than lose
// its last digits.
TEST_F(TransactionsViewTest, EveryTotalIsDrawnWholeAtAnyWidth) {
  // Large figures in two currencies, both as income and as expense, make the labels long enough to
  // compete for room at the narrower widths.
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  expense("1852490.20", "2024-06-02", "house");
  expense("7413.55", "2024-06-03", "rent", "Food", pesos);
  ledger.income(bank, "2640981.37", "2024-06-04");
  ledger.income(pesos, "918273.64", "2024-06-05");
  // Under the window's own style sheet, as the person sees the page.
  const QString sheet = qApp->styleSheet();
  // The style sheet and the palette belong to the whole application, so both are kept here and put
  // back at the end; otherwise the theme would leak into the tests that run later.
  const QPalette palette = QApplication::palette();
  theme::apply_theme(QStringLiteral("dark_teal.xml"));
  auto page = make_page();
  for (const int width : {1280, 1110, 1024, 900, 760, 640}) {
    SCOPED_TRACE(width);
    page->resize(width, 700);
    // A resize only asks for a new layout. Running the events lets it settle before the labels are
    // measured.
    QCoreApplication::processEvents();
    for (const char* name : {"transactions_total_income", "transactions_total_expense",
                             "transactions_total_net", "transactions_total_savings"}) {
      const auto* label = child<QLabel>(*page, name);
      // Compares the room inside the label's margins with the width its text takes in its own
      // font. A label narrower than its text would cut off digits.
      const int drawn = label->contentsRect().width();
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      EXPECT_GE(drawn, needed) << name << ": " << label->text().toStdString();
    }
  }
  // The page goes first, so it is not restyled while the old look is put back.
  page.reset();
  qApp->setStyleSheet(sheet);
  QApplication::setPalette(palette);
}

// The totals read every row of the filter, so they are counted off the
// window's thread: the page shows its rows at once and says it is counting,
// in the book's language, then shows the totals when they arrive.
TEST_F(TransactionsViewTest, TheRowsShowBeforeTheTotalsArrive) {
  expense("12.50", "2024-06-02", "lunch");
  expense("7.25", "2024-06-03", "bus");
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    const bool spanish = std::string(language) == "es";
    // Holds the count back until the test says so, which makes the state in between last as long
    // as the checks need it and keeps them from racing a thread.
    std::promise<void> release;
    // A shared future can be copied into the loader and waited on more than once, which a plain
    // future does not allow.
    std::shared_future<void> released = release.get_future().share();
    // Built by hand because make_page() would wait for a count that cannot end yet.
    auto page = std::make_unique<TransactionsView>(TransactionsViewContext{context(), service});
    // Must be set before the first refresh, since that is what starts the count. After the wait it
    // returns the real totals.
    page->set_totals_loader([this, released](const app::view_services::TransactionsFilter& f) {
      released.wait();
      return service.load_totals(f);
    });
    page->resize(1200, 700);
    page->show();
    page->refresh();
    // Events run while the loader is still blocked: the page stays responsive and has nothing to
    // deliver yet.
    QCoreApplication::processEvents();
    // The rows are there; the totals are being counted.
    EXPECT_TRUE(page->counting());
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"bus", "lunch"}));
    auto* listed = child<QLabel>(*page, "transactions_listed_note");
    auto* total = child<QLabel>(*page, "transactions_total_expense");
    EXPECT_TRUE(listed->isVisible());
    EXPECT_EQ(listed->text(),
              spanish ? QStringLiteral("Contando los totales de todas las transacciones que "
                                       "coinciden\u2026")
                      : QStringLiteral("Counting the totals of every matching transaction\u2026"));
    EXPECT_EQ(total->text(),
              spanish ? QStringLiteral("Gasto: \u2026") : QStringLiteral("Expense: \u2026"));

    // Has to come before counted(), which waits for the threads; the other way round the test
    // would hang on its own loader.
    release.set_value();
    counted();
    EXPECT_FALSE(page->counting());
    // 12.50 + 7.25 = 19.75, worked out by the real service once it was let go.
    EXPECT_EQ(total->text(),
              spanish ? QStringLiteral("Gasto: 19.75") : QStringLiteral("Expense: 19.75"));
    // With every row listed and the count done there is nothing left to say, so the note goes away
    // again.
    EXPECT_FALSE(listed->isVisible());
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"bus", "lunch"}));
  }
}

// A search reads the text of every row until the page is full, so its rows
// are read off the window's thread too: the page says it is searching, then
// shows the rows and their totals; a load without a search drops it.
TEST_F(TransactionsViewTest, ASearchIsReadOffTheWindowsThread) {
  expense("12.50", "2024-06-02", "bread and milk");
  expense("7.25", "2024-06-03", "bus");
  auto page = make_page();
  auto* search = child<QLineEdit>(*page, "transactions_filter_search");
  auto* listed = child<QLabel>(*page, "transactions_listed_note");
  auto* total = child<QLabel>(*page, "transactions_total_expense");
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    const bool spanish = std::string(language) == "es";
    // Setting the text starts nothing by itself. The refresh is the page's own and does not wait,
    // so the checks below see the search while it is under way.
    search->setText(QStringLiteral("bread"));
    page->refresh();
    EXPECT_TRUE(page->searching());
    // The old rows are taken away at once, so rows that do not match are never shown under the new
    // search.
    EXPECT_EQ(table(*page)->model()->rowCount(), 0);
    EXPECT_EQ(listed->text(), spanish ? QStringLiteral("Buscando en las transacciones\u2026")
                                      : QStringLiteral("Searching the transactions\u2026"));
    // Needs more than one round of waiting: the rows arrive first, and only then does the count of
    // their totals start.
    counted();
    EXPECT_FALSE(page->searching());
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"bread and milk"}));
    EXPECT_EQ(total->text(),
              spanish ? QStringLiteral("Gasto: 12.50") : QStringLiteral("Expense: 12.50"));
    EXPECT_FALSE(listed->isVisible());
  }
  // A search still being read is dropped by a load without one.
  search->setText(QStringLiteral("bread"));
  // Starts a search that the next refresh, with the field cleared, makes out of date. Its rows may
  // still arrive afterwards and must not replace the full list.
  page->refresh();
  search->clear();
  page->refresh();
  counted();
  EXPECT_FALSE(page->searching());
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION),
            (QStringList{"bus", "bread and milk"}));
  // The loop left the language on Spanish, and the total covers both rows again: 12.50 + 7.25.
  EXPECT_EQ(total->text(), QStringLiteral("Gasto: 19.75"));
}

// A count that fails is reported, and the page no longer says it is
// counting; its figures are not made up.
TEST_F(TransactionsViewTest, ACountThatFailsIsReported) {
  expense("12.50", "2024-06-02", "lunch");
  auto page = std::make_unique<TransactionsView>(TransactionsViewContext{context(), service});
  // The loader throws away from the window's thread, so the page has to carry the error back and
  // report it there.
  page->set_totals_loader(
      [](const app::view_services::TransactionsFilter&) -> app::view_services::TransactionsTotals {
        throw std::runtime_error("the disk is gone");
      });
  page->resize(1200, 700);
  page->show();
  page->refresh();
  counted();
  // One failure gives one message, and it must contain the error's own text.
  EXPECT_EQ(boxes->boxes.size(), 1U);
  EXPECT_TRUE(boxes->shown().join(QString()).contains(QStringLiteral("the disk is gone")))
      << boxes->shown().join(QString()).toStdString();
  EXPECT_FALSE(child<QLabel>(*page, "transactions_listed_note")->isVisible());
  // The ellipsis stays in place of a figure. Showing 0.00 would look like a real total.
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_expense")->text(),
            QStringLiteral("Expense: \u2026"));
  // The rows were read separately, so a failed count does not take them away.
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"lunch"}));
}

// A count that arrives after a newer load's is dropped: the totals shown are
// always those of the filter in force.
TEST_F(TransactionsViewTest, AStaleCountIsDropped) {
  expense("10.00", "2024-06-02", "bank lunch");
  expense("3.00", "2024-06-03", "wallet bus", "Food", wallet);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Raised inside the loader, which runs on more than one thread at a time here, so it has to be
  // atomic.
  std::atomic<int> calls{0};
  auto page = std::make_unique<TransactionsView>(TransactionsViewContext{context(), service});
  page->set_totals_loader([&, released](const app::view_services::TransactionsFilter& f) {
    // The first request (every account) is held until the second has shown.
    ++calls;
    // An empty account means every account, which is the first request; the second asks for the
    // wallet and goes straight through. This makes the newer count end before the older one.
    if (!f.account_id)
      released.wait();
    return service.load_totals(f);
  });
  page->resize(1200, 700);
  page->show();
  page->refresh();
  auto* account = child<QComboBox>(*page, "transactions_filter_account");
  account->setCurrentIndex(account->findText(QStringLiteral("Wallet")));
  // Called on the page directly, as the helper would wait for the count that is still held.
  page->refresh();
  auto* total = child<QLabel>(*page, "transactions_total_expense");
  // Polls instead of calling counted(), which would wait for the held thread too. It sleeps for at
  // most 500 times 2 ms, about one second, before the check below fails.
  for (int i = 0; i < 500 && page->counting(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  ASSERT_FALSE(page->counting());
  EXPECT_EQ(total->text(), QStringLiteral("Expense: 3.00"));
  // The older count now ends; its totals (13.00) never show.
  release.set_value();
  counted();
  // Both counts did run, so the unchanged total means the late result was dropped and not that it
  // was never worked out.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(total->text(), QStringLiteral("Expense: 3.00"));
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"wallet bus"}));
}

// The Duplicate button carries a picture of the program's own instead of a
// glyph the usual fonts lack.
TEST_F(TransactionsViewTest, DuplicateButtonShowsTheProgramsOwnPicture) {
  for (const char* language : {"en", "es"}) {
    set_language(language);
    auto page = make_page();
    auto* button = child<QPushButton>(*page, "transactions_duplicate");
    EXPECT_FALSE(button->icon().isNull());
    // An icon may be set and still have nothing to draw, so its sizes are checked as well.
    EXPECT_FALSE(button->icon().availableSizes().isEmpty());
    EXPECT_EQ(button->text(), std::string(language) == "es" ? QStringLiteral("Duplicar")
                                                            : QStringLiteral("Duplicate"));
  }
}

TEST_F(TransactionsViewTest, OpensOnThisMonthWithEveryFilterOnItsFirstEntry) {
  ledger.category("Food");
  ledger.category("Salary", "income");
  const std::int64_t tag = db.tag.create({.name = "Trip", .color = "#FF0000"}).id;
  // The day before the period. The expense dated 2024-06-16 is the day after it; neither may
  // appear in the list or in the totals.
  expense("10.00", "2024-05-31", "last month");
  const std::int64_t tagged = expense("25.50", "2024-06-03", "lunch");
  db.tag.set_for_transaction(tagged, {tag});
  db.transaction.create({.account_id = bank,
                         .tx_type = "income",
                         .amount = "1500.00",
                         .description = "pay",
                         .category = "Salary",
                         .tx_date = "2024-06-10"});
  // One transfer is stored as two movements, one in each account, which is why its date appears
  // twice in the list.
  db.transaction.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = wallet, .amount = "40", .tx_date = "2024-06-12"});
  expense("5.00", "2024-06-16", "tomorrow");
  auto page = make_page();

  EXPECT_EQ(child<QDateEdit>(*page, "transactions_filter_from")->date(), QDate(2024, 6, 1));
  EXPECT_EQ(child<QDateEdit>(*page, "transactions_filter_to")->date(), QDate(2024, 6, 15));
  auto* accounts = child<QComboBox>(*page, "transactions_filter_account");
  // The file's own default account is listed too.
  EXPECT_EQ(items(accounts), (QStringList{"All Accounts", "Bank", "General", "Wallet"}));
  EXPECT_EQ(accounts->currentIndex(), 0);
  auto* categories = child<QComboBox>(*page, "transactions_filter_category");
  EXPECT_EQ(categories->currentText(), QStringLiteral("All Categories"));
  EXPECT_TRUE(items(categories).contains(QStringLiteral("Salary")));
  EXPECT_EQ(items(child<QComboBox>(*page, "transactions_filter_tag")),
            (QStringList{"All Tags", "Trip"}));

  // Newest first; the transfer's two legs show as transfers.
  EXPECT_EQ(column(*page, TransactionsTableModel::DATE),
            (QStringList{"2024-06-12", "2024-06-12", "2024-06-10", "2024-06-03"}));
  EXPECT_EQ(column(*page, TransactionsTableModel::TYPE),
            (QStringList{"\u2194 transfer", "\u2194 transfer", "+ income", "- expense"}));
  EXPECT_EQ(column(*page, TransactionsTableModel::AMOUNT).last(), QStringLiteral("25.50"));
  // The fourth row and column 4, the description, is the tagged lunch. Its badges travel in a role
  // of their own, each as a name and a colour, with the colour turned to lower case.
  const QModelIndex description = table(*page)->model()->index(3, 4);
  EXPECT_EQ(description.data().toString(), QStringLiteral("lunch"));
  EXPECT_EQ(description.data(TAG_BADGES_ROLE).toList(),
            (QVariantList{QStringList{"Trip", "#ff0000"}}));
  EXPECT_EQ(column(*page, TransactionsTableModel::ACCOUNT).last(), QStringLiteral("Bank"));

  // Transfers count in no total.
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_income")->text(),
            QStringLiteral("Income: 1,500.00"));
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_expense")->text(),
            QStringLiteral("Expense: 25.50"));
  // 1,500.00 - 25.50 = 1,474.50. The 40 moved between accounts changes neither side.
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_net")->text(),
            QStringLiteral("Net: 1,474.50"));
  // The colour used when the net is not negative; the next test expects another one for a net
  // below zero.
  EXPECT_TRUE(child<QLabel>(*page, "transactions_total_net")->styleSheet().contains("#4EC9B0"));
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_savings")->text(),
            QStringLiteral("Savings: 0.00"));
}

TEST_F(TransactionsViewTest, SavingsAndANegativeNetShowInTheirColours) {
  // The last argument makes this a savings category. Its expenses are then shown as savings and
  // get a total of their own.
  ledger.category("Piggy", "expense", std::nullopt, true);
  expense("30.00", "2024-06-02", "saved", "Piggy");
  expense("12.00", "2024-06-02", "spent");
  auto page = make_page();
  // Both rows have the same date, and the one stored later comes first.
  EXPECT_EQ(column(*page, TransactionsTableModel::TYPE), (QStringList{"- expense", "@ savings"}));
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_savings")->text(),
            QStringLiteral("Savings: 30.00"));
  // Only the 12.00 spent counts against the net. The 30.00 saved is left out, or the net would be
  // -42.00.
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_net")->text(), QStringLiteral("Net: -12.00"));
  EXPECT_TRUE(child<QLabel>(*page, "transactions_total_net")->styleSheet().contains("#F48771"));
}

TEST_F(TransactionsViewTest, FiltersApplyOnlyOnApplyAndSurviveTheRefill) {
  const std::int64_t food = ledger.category("Food");
  ledger.category("Snacks", "expense", food);
  expense("1.00", "2024-06-02", "bread");
  expense("2.00", "2024-06-03", "chips", "Snacks");
  expense("3.00", "2024-06-04", "cash bread", "Food", wallet);
  auto page = make_page();
  auto* category = child<QComboBox>(*page, "transactions_filter_category");
  category->setCurrentIndex(category->findText(QStringLiteral("Food")));
  // Changing a field reloads nothing.
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION).size(), 3);
  // No helper is needed to wait here: without a search the rows are already in place when the
  // click returns.
  child<QPushButton>(*page, "transactions_filter_apply")->click();
  // The exact name, not its subcategories.
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION),
            (QStringList{"cash bread", "bread"}));
  EXPECT_EQ(category->currentText(), QStringLiteral("Food"));

  auto* account = child<QComboBox>(*page, "transactions_filter_account");
  account->setCurrentIndex(account->findData(QVariant::fromValue<qlonglong>(wallet)));
  // The spaces around the word are ignored. The category filter is still set, and together with
  // the account only the wallet's "cash bread" is left of the two rows that contain the word.
  child<QLineEdit>(*page, "transactions_filter_search")->setText(QStringLiteral("  bread "));
  refresh(*page);
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"cash bread"});
  EXPECT_EQ(account->currentText(), QStringLiteral("Wallet"));

  // Resets every field and reloads in one step, so all three rows are back without a click on
  // Apply.
  child<QPushButton>(*page, "transactions_filter_clear")->click();
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION).size(), 3);
  EXPECT_EQ(account->currentIndex(), 0);
  EXPECT_EQ(category->currentIndex(), 0);
  EXPECT_TRUE(child<QLineEdit>(*page, "transactions_filter_search")->text().isEmpty());
}

TEST_F(TransactionsViewTest, AFilterOnARecordDeletedElsewhereListsNothingOnceThenFallsBack) {
  const std::int64_t tag = db.tag.create({.name = "Gone"}).id;
  const std::int64_t row = expense("4.00", "2024-06-05", "tagged");
  expense("6.00", "2024-06-06", "plain");
  db.tag.set_for_transaction(row, {tag});
  auto page = make_page();
  auto* tags = child<QComboBox>(*page, "transactions_filter_tag");
  // Found by the tag's id, which the entry keeps as its data, and not by its name.
  tags->setCurrentIndex(tags->findData(QVariant::fromValue<qlonglong>(tag)));
  refresh(*page);
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"tagged"});
  db.tag.remove(tag);
  // This load still asks for the deleted tag and so finds nothing. Only then is the combo
  // refilled, and as the tag is no longer offered it falls back to the first entry.
  refresh(*page);
  EXPECT_TRUE(column(*page, TransactionsTableModel::DESCRIPTION).isEmpty());
  EXPECT_EQ(tags->currentText(), QStringLiteral("All Tags"));
  // Now the filter is read from the "All Tags" entry, so both rows are listed again.
  refresh(*page);
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION).size(), 2);
}

TEST_F(TransactionsViewTest, TheTableAndTotalsHoldTheNewestThousandRows) {
  db.atomic([&] {
    // The five older rows are the ones that fall off the list, so the last listed date must be the
    // second of June.
    for (int i = 0; i < 1005; ++i)
      expense("1.00", i < 5 ? "2024-06-01" : "2024-06-02", "row");
  });
  auto page = make_page();
  EXPECT_EQ(table(*page)->model()->rowCount(), 1000);
  EXPECT_EQ(column(*page, TransactionsTableModel::DATE).last(), QStringLiteral("2024-06-02"));
  // The totals are the filter's: the five rows beyond the list count too.
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_expense")->text(),
            QStringLiteral("Expense: 1,005.00"));
}

TEST_F(TransactionsViewTest, AddStoresTheFormReloadsAndNothingIsReselected) {
  // A saving above last month's carries a highlighted message.
  ledger.category("Piggy", "expense", std::nullopt, true);
  auto page = make_page();
  // Fills in the form as a person would and presses its save button. The dialog's own checks
  // therefore run, and its result is what the page gets.
  drive = [](QDialog& dialog) {
    dialog.findChild<FormulaAmountEdit*>(QStringLiteral("amount_edit"))->setValue(19.99);
    dialog.findChild<QLineEdit*>(QStringLiteral("description_edit"))->setText("books");
    auto* category = dialog.findChild<QComboBox*>(QStringLiteral("category_combo"));
    category->setCurrentIndex(category->findData(QStringLiteral("Piggy")));
    dialog.findChild<QPushButton*>(QStringLiteral("save_button"))->click();
  };
  page->open_add_dialog();
  EXPECT_EQ(dialogs, QStringList{"kelvo::ui::TransactionDialog"});
  const auto rows = db.transaction.list({});
  ASSERT_EQ(rows.size(), 1U);
  // Compared in whole cents, so the 19.99 given as a floating-point number must have been rounded
  // exactly.
  EXPECT_EQ(rows[0].amount, core::Money::from_cents(1999));
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"books"});
  // The new row is shown but not selected, so a command given right after adding does not act on
  // it by accident.
  EXPECT_FALSE(page->selected_transaction());
  // The highlighted message goes out under the analysis title, for the chat.
  EXPECT_EQ(boxes->shown(), QStringList{"KELVO Analysis: Well done! Your savings this month "
                                        "already exceed last month."});

  // A cancelled form stores nothing.
  drive = nullptr;
  page->open_add_dialog();
  EXPECT_EQ(db.transaction.list({}).size(), 1U);
}

TEST_F(TransactionsViewTest, EnterOnADateTheFormCannotReadStoresNothing) {
  auto page = make_page();
  QString kept;
  drive = [&](QDialog& dialog) {
    // The seam does not show dialogs by itself, but typed keys and focus need a window that is
    // visible and active.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // A new form has no amount: one is typed, so the date is what refuses.
    fakes::type_over(*dialog.findChild<QAbstractSpinBox*>(QStringLiteral("amount_edit")),
                     QStringLiteral("5"));
    auto* date = dialog.findChild<QDateEdit*>(QStringLiteral("date_edit"));
    date->setFocus();
    fakes::type_over(*date, QStringLiteral("11/20/2026"));
    // Return in the field asks the form to save, without leaving the field first. The unreadable
    // text must be noticed on this path too.
    QTest::keyClick(date, Qt::Key_Return);
    // Read while the dialog still exists. The text has to be what was typed, not a date put in its
    // place, so that the person can correct it.
    kept = date->findChild<QLineEdit*>()->text();
  };
  page->open_add_dialog();
  EXPECT_TRUE(db.transaction.list({}).empty());
  EXPECT_EQ(boxes->shown(), QStringList{"Validation: Enter a valid date as yyyy-mm-dd."});
  EXPECT_EQ(kept, QStringLiteral("11/20/2026"));
}

TEST_F(TransactionsViewTest, AFilterDateIsTypedWholeAndTextItCannotReadIsNotApplied) {
  struct Case {
    const char* language;
    const char* earlier_year;  // 2023-01-01
    const char* unreadable;
    const char* refusal;
  };
  // Both languages type the same day, the first of January 2023, in a form of their own. The text
  // refused in English is the very one accepted in Spanish; the Spanish case fails because
  // February has no 30th day.
  const Case cases[] = {
      {"en", "2023-01-01", "01/01/2023", "Validation: Enter a valid date as yyyy-mm-dd."},
      {"es", "01/01/2023", "2023-02-30",
       "Validación: Ingresa una fecha válida como aaaa-mm-dd o dd/mm/aaaa."},
  };
  expense("7.00", "2023-03-10", "a year back");
  expense("8.00", "2024-06-02", "june");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    set_language(c.language);
    boxes->clear();
    auto page = make_page();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    auto* from = child<QDateEdit>(*page, "transactions_filter_from");
    QLineEdit* shown = from->findChild<QLineEdit*>();
    auto* apply = child<QPushButton>(*page, "transactions_filter_apply");
    ASSERT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"june"});

    from->setFocus();
    fakes::type_over(*from, QString::fromLatin1(c.earlier_year));
    // A real press and release on the button, while the typed text is still in the field, as a
    // person would do it.
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_TRUE(boxes->shown().isEmpty()) << boxes->shown().join(u'\n').toStdString();
    EXPECT_EQ(from->date(), QDate(2023, 1, 1));
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION),
              (QStringList{"june", "a year back"}));

    // Refused with a message: the rows stay those of 2023-01-01 and the
    // text stays in the field, also through a reload for another reason.
    from->setFocus();
    fakes::type_over(*from, QString::fromLatin1(c.unreadable));
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(boxes->shown(), QStringList{QString::fromUtf8(c.refusal)});
    EXPECT_EQ(shown->text(), QString::fromLatin1(c.unreadable));
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION),
              (QStringList{"june", "a year back"}));
    // This date lies in the period from 2023-01-01 but not in June. Its appearance shows that the
    // last accepted date is still in force, not the month the page opened on.
    const std::int64_t added = expense("9.00", "2024-01-15", "added");
    refresh(*page);
    // Still the one message from Apply: a reload for another reason does not repeat it.
    EXPECT_EQ(boxes->shown().size(), 1);
    EXPECT_EQ(shown->text(), QString::fromLatin1(c.unreadable));
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION),
              (QStringList{"june", "added", "a year back"}));
    // Taken out again so that the next language starts from the same two rows.
    db.transaction.remove(added);

    // Clear puts the month back, whatever the field held.
    child<QPushButton>(*page, "transactions_filter_clear")->click();
    // The field shows the date as yyyy-mm-dd in Spanish as well, although the short form can be
    // typed there.
    EXPECT_EQ(shown->text(), QStringLiteral("2024-06-01"));
    EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"june"});
  }
}

// A row whose account is gone is asked about in the currency it keeps,
// not in the book's default one.
TEST_F(TransactionsViewTest, TheDeleteQuestionNamesTheCurrencyADeletedAccountsRowKeeps) {
  const std::int64_t euros = ledger.account("Euros", "0", "bank", "EUR");
  expense("1234.50", "2024-06-07", "rent", "Food", euros);
  // The row outlives its account and keeps EUR by itself, which is the only place the question can
  // still learn the currency from.
  db.account.remove(euros);
  auto page = make_page();
  select_description(*page, "rent");
  boxes->answers = {false};
  page->delete_selected();
  // The code is named because it differs from the book's own currency; a row in that currency is
  // asked about with the bare amount.
  EXPECT_EQ(boxes->questions,
            QStringList{"Delete Transaction: Delete transaction of EUR 1,234.50 on 2024-06-07?"});
  EXPECT_EQ(db.transaction.list({}).size(), 1U);
}

TEST_F(TransactionsViewTest, EditDuplicateAndDeleteWorkOnTheSelectedRowOnly) {
  expense("8.00", "2024-06-07", "taxi");
  auto page = make_page();
  // Nothing selected: nothing happens and nothing is said.
  page->edit_selected();
  page->duplicate_selected();
  page->delete_selected();
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_TRUE(boxes->questions.isEmpty());

  select_description(*page, "taxi");
  // Each form is titled and buttoned as what it does.
  QStringList said;
  // The same function serves the edit and the duplicate, and the list it fills keeps the title and
  // button text of both in order.
  drive = [&said](QDialog& dialog) {
    auto* save = dialog.findChild<QPushButton*>(QStringLiteral("save_button"));
    said << dialog.windowTitle() + QStringLiteral(" / ") + save->text();
    dialog.findChild<QLineEdit*>(QStringLiteral("description_edit"))->setText("cab");
    save->click();
  };
  page->edit_selected();
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"cab"});
  // Still a single row: the edit changed the stored one and did not add another.
  EXPECT_EQ(db.transaction.list({}).size(), 1U);

  select_description(*page, "cab");
  // Goes through a form as well. The copy is stored only when that form is saved, and the original
  // stays.
  page->duplicate_selected();
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"cab", "cab"}));
  EXPECT_EQ(said, (QStringList{"Edit Transaction / Update Transaction",
                               "Duplicate Transaction / Save Copy"}));

  select_row(*page, 0);
  boxes->answers = {false};
  page->delete_selected();
  EXPECT_EQ(boxes->questions,
            QStringList{"Delete Transaction: Delete transaction of 8.00 on 2024-06-07?"});
  EXPECT_EQ(db.transaction.list({}).size(), 2U);
  boxes->answers = {true};
  // The row is not selected again here: a declined question leaves the selection alone, so the
  // command still finds its row.
  page->delete_selected();
  EXPECT_EQ(db.transaction.list({}).size(), 1U);
  EXPECT_EQ(table(*page)->model()->rowCount(), 1);
  EXPECT_FALSE(page->selected_transaction());
}

TEST_F(TransactionsViewTest, ABalanceAdjustmentEditsInItsOwnFormAndRefusesTheRest) {
  const std::int64_t adjustment =
      db.transaction
          .record_balance_adjustment(
              {.account_id = bank, .signed_amount = "-15.00", .tx_date = "2024-06-08"})
          .id;
  auto page = make_page();
  EXPECT_EQ(column(*page, TransactionsTableModel::TYPE), QStringList{"~ adjustment"});
  // A table of the page's own methods, so that the four commands are held to one and the same
  // refusal.
  const struct {
    const char* name;
    void (TransactionsView::*command)();
  } refused[] = {{"duplicate", &TransactionsView::duplicate_selected},
                 {"change account", &TransactionsView::change_account},
                 {"change category", &TransactionsView::change_category},
                 {"change date", &TransactionsView::change_date}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    boxes->clear();
    // Selected in every pass, so a command cannot pass the check just because it had no row to
    // work on.
    select_row(*page, 0);
    (page.get()->*c.command)();
    EXPECT_EQ(boxes->shown(),
              QStringList{"Balance adjustment: Balance adjustments have their own workflow. Edit "
                          "the adjustment directly instead of changing this transaction."});
    // The refusal comes before any form is opened, so nobody fills in something that cannot be
    // stored.
    EXPECT_TRUE(dialogs.isEmpty());
  }

  select_row(*page, 0);
  // Accepts the form untouched. The checks below then show that saving alone does not alter the
  // adjustment.
  drive = accept;
  page->edit_selected();
  EXPECT_EQ(dialogs, QStringList{"kelvo::ui::BalanceAdjustmentDialog"});
  const auto stored = db.transaction.get(adjustment);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->payment_method, "balance_adjustment");
  // The signed -15.00 is stored as a positive amount of 1500 cents, and its sign is kept as the
  // type "expense".
  EXPECT_EQ(stored->amount, core::Money::from_cents(1500));
  EXPECT_EQ(stored->type, "expense");

  select_row(*page, 0);
  boxes->answers = {true};
  page->delete_selected();
  EXPECT_FALSE(db.transaction.get(adjustment));
}

TEST_F(TransactionsViewTest, QuickChangesAskThenStoreAndSkipWhatIsUnchanged) {
  ledger.category("Food");
  const std::int64_t row = expense("9.00", "2024-06-09", "snack");
  auto page = make_page();

  // Account: the same account asks nothing; another asks, then moves it.
  QString offered;
  // Accepts what the form offers, which is the account the row already has. Nothing would change,
  // so no question may follow.
  drive = [&](QDialog& dialog) {
    auto& input = dynamic_cast<QInputDialog&>(dialog);
    offered = input.textValue();
    input.accept();
  };
  select_row(*page, 0);
  page->change_account();
  EXPECT_EQ(offered, QStringLiteral("Bank"));
  EXPECT_TRUE(boxes->questions.isEmpty());
  drive = [](QDialog& dialog) {
    auto& input = dynamic_cast<QInputDialog&>(dialog);
    input.setTextValue(QStringLiteral("Wallet"));
    input.accept();
  };
  select_row(*page, 0);
  boxes->answers = {true};
  page->change_account();
  EXPECT_EQ(boxes->questions,
            QStringList{"Change Account: Move this transaction to account 'Wallet'?"});
  // Checked in the database as well as in the table, so the move was stored and not only shown.
  EXPECT_EQ(db.transaction.get(row)->account_id, wallet);
  EXPECT_EQ(column(*page, TransactionsTableModel::ACCOUNT), QStringList{"Wallet"});

  // Category: a name typed that is not in the list is taken as typed.
  boxes->clear();
  drive = [](QDialog& dialog) {
    // The box starts on the category the row has now. The typed name is stored without its
    // surrounding spaces: "  Treats " becomes "Treats".
    auto* box =
        dialog.findChild<SearchableComboBox*>(QStringLiteral("transactions_change_category_combo"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Food"));
    box->setEditText(QStringLiteral("  Treats "));
    dialog.accept();
  };
  select_row(*page, 0);
  boxes->answers = {true};
  page->change_category();
  EXPECT_EQ(boxes->questions, QStringList{"Change Category: Change category to 'Treats'?"});
  EXPECT_EQ(db.transaction.get(row)->category, std::optional<std::string>("Treats"));

  // Date: the same date asks nothing; another is stored after Yes only.
  boxes->clear();
  drive = accept;
  select_row(*page, 0);
  page->change_date();
  EXPECT_TRUE(boxes->questions.isEmpty());
  drive = [](QDialog& dialog) {
    dialog.findChild<QDateEdit*>(QStringLiteral("transactions_change_date_edit"))
        ->setDate(QDate(2024, 6, 11));
    dialog.accept();
  };
  select_row(*page, 0);
  // Declined after a new date was chosen, so the stored date must stay as it was.
  boxes->answers = {false};
  page->change_date();
  EXPECT_EQ(db.transaction.get(row)->date, "2024-06-09");
  select_row(*page, 0);
  boxes->answers = {true};
  page->change_date();
  // Questions are kept even when declined, so only the last one belongs to the change that was
  // confirmed.
  EXPECT_EQ(boxes->questions.last(), QStringLiteral("Change Date: Change date to '2024-06-11'?"));
  EXPECT_EQ(db.transaction.get(row)->date, "2024-06-11");
}

TEST_F(TransactionsViewTest, QuickChangesWithoutChoicesWarn) {
  // The row says "Food", but no category of that name is recorded, so there is nothing to offer.
  db.atomic([&] { expense("1.00", "2024-06-02", "lonely"); });
  auto page = make_page();
  // The loaded options are what the menu offers; a file without
  // categories offers none.
  select_row(*page, 0);
  page->change_category();
  EXPECT_EQ(boxes->shown(), QStringList{"Change Category: No categories available."});
  // The warning takes the place of the form; an empty list is never opened.
  EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(TransactionsViewTest, TheContextMenuSelectsTheRowUnderThePointerOnly) {
  expense("1.00", "2024-06-02", "a");
  expense("2.00", "2024-06-03", "b");
  auto page = make_page();
  QTableView* t = table(*page);
  // The newest row comes first, so the second one is "a". Its rectangle gives a point that is
  // surely on it.
  const QRect second = t->visualRect(t->model()->index(1, 0));
  // Gives the menu back without showing it, so its entries can be read and nothing waits for a
  // choice.
  auto menu = page->context_menu_at(second.center());
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* action : menu->actions())
    entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
  EXPECT_EQ(entries, (QStringList{"\u270F Edit", "\U0001F5D1 Delete", "\u29C9 Duplicate", "|",
                                  "Change Account", "Change Category", "Change Date"}));
  ASSERT_TRUE(page->selected_transaction());
  // Nothing was selected before, so asking for the menu is what selected this row; its commands
  // then act on the row that was pointed at.
  EXPECT_EQ(page->selected_transaction()->description, std::optional<std::string>("a"));
  // A point near the bottom edge, below both rows, where there is nothing a command could act on.
  EXPECT_EQ(page->context_menu_at(QPoint(5, t->viewport()->height() - 2)), nullptr);
}

TEST_F(TransactionsViewTest, AStorageRefusalIsReportedAndTheTableKeepsItsRows) {
  const std::int64_t row = expense("3.00", "2024-06-04", "soon gone");
  auto page = make_page();
  // Removed behind the page's back. The table still shows the row, so it can be selected and
  // edited, and only the save finds out that it is gone.
  db.transaction.remove(row);
  select_row(*page, 0);
  drive = [](QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("save_button"))->click();
  };
  page->edit_selected();
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(boxes->shown(), QStringList{"Invalid Data: Transaction 1 not found"});
  // A refused change does not reload the table, so the outdated row stays until the next refresh.
  EXPECT_EQ(table(*page)->model()->rowCount(), 1);
}

TEST_F(TransactionsViewTest, ARefusedCardPaymentKeepsTheFormOpenWithItsValues) {
  set_language("es");
  const std::int64_t card = ledger.account("Visa", "-300.00", "credit");
  // Sets the card's first day, which decides what dates a payment may have; a payment on the ninth
  // is one day too early.
  sql().execute("UPDATE accounts SET created_at = '2024-06-10 09:00:00' WHERE id = ?", {card});
  auto page = make_page();
  QStringList warnings;
  app::view_services::TransferForm kept;
  // Plays both attempts within one open form: a save that is refused, then a corrected one. What
  // the first attempt left is copied out in between, as the form changes again right after.
  drive = [&](QDialog& dialog) {
    auto* form = dynamic_cast<TransferDialog*>(&dialog);
    ASSERT_NE(form, nullptr);
    // Only the amount and the date are filled in; the card is already chosen as the receiving
    // account.
    form->findChild<NumberMaskedSpinBox*>(QStringLiteral("source_amount_spin"))->setValue(80);
    auto* date = form->findChild<QDateEdit*>(QStringLiteral("date_edit"));
    date->setDate(QDate(2024, 6, 9));
    form->findChild<QPushButton*>(QStringLiteral("save_button"))->click();
    // Refused while the form is open: it is neither accepted nor changed.
    EXPECT_NE(form->result(), QDialog::Accepted);
    warnings = boxes->shown();
    kept = form->get_data();
    date->setDate(QDate(2024, 6, 10));
    form->findChild<QPushButton*>(QStringLiteral("save_button"))->click();
  };
  page->open_credit_payment_dialog();
  EXPECT_EQ(warnings, QStringList{QString::fromUtf8(
                          "Validación: El pago de tarjeta no puede tener una fecha anterior a la "
                          "creación de la cuenta de la tarjeta.")});
  EXPECT_EQ(kept.amount, core::Money::from_cents(8000));
  EXPECT_EQ(kept.tx_date, "2024-06-09");
  EXPECT_EQ(kept.to_account_id, card);
  // The second Save, on the card's first day, is recorded once.
  EXPECT_EQ(boxes->boxes.size(), 1U);
  // Only one payment reached the card: -300.00 + 80.00 = -220.00, or -22000 cents. Had the refused
  // one been stored too, it would be -140.00.
  EXPECT_EQ(db.account.get(card)->balance, core::Money::from_cents(-22000));
  // The two movements of the one payment, both on the corrected date.
  EXPECT_EQ(column(*page, TransactionsTableModel::DATE), (QStringList{"2024-06-10", "2024-06-10"}));
}

TEST_F(TransactionsViewTest, TextsFollowTheStoredLanguageAtEachRefresh) {
  ledger.category("Food");
  expense("7.25", "2024-06-04", "lunch");
  expense("2.75", "2024-06-05", "coffee");
  auto page = make_page();
  EXPECT_EQ(child<QPushButton>(*page, "transactions_filter_apply")->text(),
            QStringLiteral("Apply Filter"));
  auto* category = child<QComboBox>(*page, "transactions_filter_category");
  ASSERT_EQ(category->currentText(), QStringLiteral("All Categories"));

  // The first refresh after the change still reads the English "all" entry
  // as every category, and lists every row.
  set_language("es");
  // The combo still holds the English entry when this load reads the filter. It must be known by
  // its place or data, not by a text that no longer fits the language; otherwise the page would
  // look for a category of that name and list nothing.
  refresh(*page);
  EXPECT_EQ(child<QLabel>(*page, "page_title")->text(), QStringLiteral("Transacciones"));
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), (QStringList{"coffee", "lunch"}));
  EXPECT_EQ(child<QLabel>(*page, "transactions_total_expense")->text(),
            QStringLiteral("Gasto: 10.00"));
  EXPECT_EQ(category->currentIndex(), 0);
  EXPECT_EQ(category->currentText(), QStringLiteral("Todas las categorías"));

  // A category bearing the other language's "all" text is a category like
  // any other: chosen, it filters and stays chosen.
  ledger.category("All Categories");
  expense("1.00", "2024-06-06", "odd", "All Categories");
  refresh(*page);
  // In Spanish the first entry reads "Todas las categorías", so this text can only find the real
  // category.
  category->setCurrentIndex(category->findText(QStringLiteral("All Categories")));
  ASSERT_GT(category->currentIndex(), 0);
  set_language("en");
  // The page is now in English and two entries bear the same text. The choice has to be carried
  // over by something other than its label, or it would turn into the first entry and list all
  // three rows.
  refresh(*page);
  EXPECT_EQ(column(*page, TransactionsTableModel::DESCRIPTION), QStringList{"odd"});
  // The English "all" entry is first again; the chosen category is not it.
  EXPECT_EQ(category->itemText(0), QStringLiteral("All Categories"));
  // The text cannot tell the two entries apart, so the position is what proves that the real
  // category is still chosen.
  EXPECT_GT(category->currentIndex(), 0);
}

}  // namespace
}  // namespace kelvo::ui

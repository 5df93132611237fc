/*
 * Runs a real DashboardView against a ledger with the date fixed in June 2024 and checks its
 * cards, its table of recent rows and editing or deleting from it. A refresh works in two steps:
 * the table is filled at once, while the cards' totals are summed on another thread and delivered
 * through the event loop. The card helpers therefore settle first, and a test that wants the
 * waiting state has to read the label directly. Dialogs pass through seams.run_dialog to the
 * test's drive function, and questions and messages are read back from boxes.
 */
#include "kelvo/ui/views/dashboard_view.hpp"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

#include "dialogs/dialog_fixture.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

// Today is 2024-06-15.
class DashboardViewTest : public dialog_test::DialogTest {
 protected:
  DashboardViewTest() {
    // Stands where the modal loop would run. Without a drive function the dialog is noted and
    // rejected; with one, the dialog's own result decides, so a save the form refuses counts as a
    // cancel.
    seams.run_dialog = [this](QDialog& dialog) {
      dialogs << QString::fromLatin1(dialog.metaObject()->className());
      if (!drive)
        return static_cast<int>(QDialog::Rejected);
      drive(dialog);
      return dialog.result();
    };
  }
  // Returns with the table filled but the totals possibly still under way; read the cards through
  // card() or card_style(), which wait for them.
  std::unique_ptr<DashboardView> make_page() {
    auto page = std::make_unique<DashboardView>(context());
    page->resize(1100, 700);
    page->show();
    page->refresh();
    return page;
  }
  static QTableWidget* table(QWidget& page) {
    return page.findChild<QTableWidget*>(QStringLiteral("dashboard_recent_table"));
  }
  // The cards' totals are summed off the window's thread: read once they
  // have arrived.
  void settle() {
    // The order matters: first the work has to finish, then the event loop hands its results to
    // the window. The other way round, a result could still be undelivered when the label is read.
    async.wait_for_all();
    QCoreApplication::processEvents();
  }
  QString card(QWidget& page, const char* name) {
    settle();
    return page.findChild<CardWidget*>(QLatin1String(name))->value_label()->text();
  }
  QString card_style(QWidget& page, const char* name) {
    settle();
    return page.findChild<CardWidget*>(QLatin1String(name))->value_label()->styleSheet();
  }
  // Reads a column from top to bottom. Each cell in it must have an item, since the text is read
  // without a null check.
  static QStringList column(QWidget& page, int col) {
    QStringList texts;
    for (int r = 0; r < table(page)->rowCount(); ++r)
      texts << table(page)->item(r, col)->text();
    return texts;
  }
  // Column 4 is the description, after date, type, amount and category.
  static QStringList descriptions(QWidget& page) { return column(page, 4); }
  static void select_row(QWidget& page, int row) {
    // Sets both the current cell and the selection, so it does not matter which of the two the
    // page looks at.
    table(page)->setCurrentCell(row, 0);
    table(page)->selectRow(row);
  }
  // Books straight through the database on the Bank account, without a category, and returns the
  // new row's id. Rows in other accounts or with a category are created in full by the tests.
  std::int64_t add(const char* type, const std::string& amount, const std::string& date,
                   const std::string& description) {
    return db.transaction
        .create({.account_id = bank,
                 .tx_type = type,
                 .amount = amount,
                 .description = description,
                 .tx_date = date})
        .id;
  }

  test::LedgerBuilder ledger{db};
  // Initialised through ledger, so it has to stay declared after it: members are set up in the
  // order of their declaration.
  std::int64_t bank = ledger.account("Bank", "1000.00");
  std::function<void(QDialog&)> drive;
  QStringList dialogs;
};

TEST(DashboardSinceDate, StepsBackWholeMonthsOverTheYearEnd) {
  // The result is the first day of the month that lies the given number of months back, so the day
  // of today never matters. Three months back from March 2025 passes January and lands on
  // 2024-12-01; zero months gives the start of the current month.
  const struct {
    QDate today;
    int months;
    QDate since;
  } cases[] = {
      {{2025, 3, 15}, 0, {2025, 3, 1}},  {{2025, 3, 15}, 3, {2024, 12, 1}},
      {{2025, 3, 15}, 6, {2024, 9, 1}},  {{2025, 1, 31}, 3, {2024, 10, 1}},
      {{2025, 6, 30}, 6, {2024, 12, 1}}, {{2024, 12, 31}, 0, {2024, 12, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.months));
    EXPECT_EQ(dashboard_since_date(c.today, c.months), c.since);
  }
}

TEST_F(DashboardViewTest, CardsCoverThePeriodFromItsStartWithTheCurrencyPrefix) {
  // The fourth argument marks it as a savings category. An expense booked on it counts on the
  // savings card and not on the expense card.
  ledger.category("Piggy", "expense", std::nullopt, true);
  add("income", "1234.50", "2024-06-02", "pay");
  add("expense", "200.25", "2024-06-03", "rent");
  add("expense", "99.00", "2024-05-20", "last month");
  add("expense", "10.00", "2024-07-01", "next month");
  db.transaction.create({.account_id = bank,
                         .tx_type = "expense",
                         .amount = "50.00",
                         .description = "saved",
                         .category = "Piggy",
                         .tx_date = "2024-06-04"});
  // An empty default currency shows a plain "$"; a set one shows its code and a blank before the
  // figure.
  const struct {
    const char* currency;
    const char* income;
  } currencies[] = {{"", "$1,234.50"}, {"EUR", "EUR 1,234.50"}};
  for (const auto& c : currencies) {
    SCOPED_TRACE(c.currency);
    // Setting and account are changed together, because an account in another currency than the
    // default would be shown with its own code. The empty setting goes with a USD account.
    db.setting.set("default_currency", c.currency);
    // The book is kept in its default currency.
    db.account.update({.account_id = bank,
                       .name = "Bank",
                       .account_type = "bank",
                       .currency = std::string(*c.currency ? c.currency : "USD")});
    auto page = make_page();
    EXPECT_EQ(card(*page, "dashboard_card_income"), QString::fromLatin1(c.income));
  }
  // The loop ended on EUR, and that setting still holds here.
  auto page = make_page();
  // The future-dated row counts and is listed first; May's row is out.
  EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("EUR 210.25"));
  // Expenses are 200.25 + 10.00 = 210.25. The 50.00 saved has its own card and is not taken from
  // the net: 1,234.50 - 210.25 = 1,024.25.
  EXPECT_EQ(card(*page, "dashboard_card_savings"), QStringLiteral("EUR 50.00"));
  EXPECT_EQ(card(*page, "dashboard_card_net"), QStringLiteral("EUR 1,024.25"));
  EXPECT_TRUE(card_style(*page, "dashboard_card_net").contains(QStringLiteral("#4EC9B0")));
  EXPECT_EQ(descriptions(*page), (QStringList{"next month", "saved", "rent", "pay"}));
  // The second row is stored as an expense; its savings category is what gives it the "@ savings"
  // badge.
  EXPECT_EQ(column(*page, 1), (QStringList{"- expense", "@ savings", "- expense", "+ income"}));
  // The account is in the default currency, so the table shows the bare amount without a code.
  EXPECT_EQ(column(*page, 2).last(), QStringLiteral("1,234.50"));

  // Last 3 months reaches back to March and so takes May's row in.
  page->findChild<QPushButton*>(QStringLiteral("dashboard_period_1"))->click();
  // The button's number is the period's index: 0 is this month, 1 the last three months. May's
  // 99.00 now counts, so the net falls from 1,024.25 to 925.25.
  EXPECT_EQ(page->period_index(), 1);
  EXPECT_EQ(descriptions(*page).size(), 5);
  EXPECT_EQ(card(*page, "dashboard_card_net"), QStringLiteral("EUR 925.25"));
  EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("dashboard_period_1"))
                  ->styleSheet()
                  .contains(QStringLiteral("2px solid")));
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("dashboard_period_0"))
                   ->styleSheet()
                   .contains(QStringLiteral("2px solid")));
}

// The cards add the period's rows of every account as they are; a figure
// carries a currency code only when all of it is in that currency.
TEST_F(DashboardViewTest, CardsNeverShowAnAmountWithAnotherCurrencysCode) {
  // The default currency differs from that of the pesos account, so a figure labelled with the
  // default by mistake would show up.
  db.setting.set("default_currency", "USD");
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  // The two extra lines of a card, with a hidden one read as empty. isVisibleTo() asks whether the
  // label would show within the page, whatever the state of the window around it.
  const auto context_lines = [](QWidget& page, const char* name) {
    auto* c = page.findChild<CardWidget*>(QLatin1String(name));
    return QStringList{
        c->primary_label()->isVisibleTo(&page) ? c->primary_label()->text() : "",
        c->secondary_label()->isVisibleTo(&page) ? c->secondary_label()->text() : ""};
  };
  db.transaction.create({.account_id = pesos,
                         .tx_type = "expense",
                         .amount = "26450.00",
                         .description = "rent",
                         .tx_date = "2024-06-02"});
  // Only pesos in the period: their code, not the default currency's.
  {
    auto page = make_page();
    EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("MXN 26,450.00"));
    EXPECT_EQ(context_lines(*page, "dashboard_card_expense"), (QStringList{"", ""}));
  }
  add("expense", "2088.41", "2024-06-03", "groceries");
  add("income", "500.00", "2024-06-04", "pay");
  // Each card's figure is each currency's own, one under the other, equal
  // to SQL's sum of that currency's rows; the sums of the two currencies
  // (28,538.41, -28,038.41) are on no card.
  const auto sql_sum = [&](const char* type, const char* currency) {
    return currency_sum(type, currency, "2024-06-01");
  };

  // The sums are in hundredths: 26,450.00 is 2645000. Checking them first ties the card texts
  // below to what the database really holds.
  ASSERT_EQ(sql_sum("expense", "MXN"), 2645000);
  ASSERT_EQ(sql_sum("expense", "USD"), 208841);
  ASSERT_EQ(sql_sum("income", "USD"), 50000);
  // Net is taken within each currency: pesos 0.00 - 26,450.00, dollars 500.00 - 2,088.41 =
  // -1,588.41. Income lists the pesos with 0.00 although none came in. The figures are the same in
  // both languages.
  const struct {
    const char* language;
    const char* expense;
    const char* net;
    const char* income;
  } cases[] = {
      {"en", "MXN 26,450.00\nUSD 2,088.41", "MXN -26,450.00\nUSD -1,588.41",
       "MXN 0.00\nUSD 500.00"},
      {"es", "MXN 26,450.00\nUSD 2,088.41", "MXN -26,450.00\nUSD -1,588.41",
       "MXN 0.00\nUSD 500.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    set_language(c.language);
    auto page = make_page();
    EXPECT_EQ(card(*page, "dashboard_card_expense"), QString::fromUtf8(c.expense));
    EXPECT_EQ(card(*page, "dashboard_card_net"), QString::fromUtf8(c.net));
    EXPECT_EQ(card(*page, "dashboard_card_income"), QString::fromUtf8(c.income));
    for (const char* name : {"dashboard_card_expense", "dashboard_card_net",
                             "dashboard_card_income", "dashboard_card_savings"}) {
      EXPECT_EQ(context_lines(*page, name), (QStringList{"", ""})) << name;
      // Looks for the mixed sum 28,538.41 in pieces, so that it is found however its thousands are
      // separated.
      EXPECT_FALSE(card(*page, name).contains(QStringLiteral("28")) &&
                   card(*page, name).contains(QStringLiteral("538")))
          << name;
    }
    // The net shows a loss's colour: a currency's net is one.
    EXPECT_TRUE(page->findChild<CardWidget*>(QStringLiteral("dashboard_card_net"))
                    ->value_label()
                    ->styleSheet()
                    .contains(QStringLiteral("#F48771"), Qt::CaseInsensitive))
        << page->findChild<CardWidget*>(QStringLiteral("dashboard_card_net"))
               ->value_label()
               ->styleSheet()
               .toStdString();
    // The recent rows' amounts carry their own currency.
    QStringList amounts;
    // Newest first: the dollars of 4 and 3 June, then the pesos of 2 June. With two currencies in
    // the period even the default one carries its code.
    for (int r = 0; r < table(*page)->rowCount(); ++r)
      amounts << table(*page)->item(r, 2)->text();
    EXPECT_EQ(amounts, (QStringList{"USD 500.00", "USD 2,088.41", "MXN 26,450.00"}));
  }
  // A period with the dollars alone goes back to the default currency's form.
  set_language("en");
  // Deletes the only row of the pesos account; at(0) would throw if there were none. That leaves
  // the dollars alone in the period.
  db.transaction.remove(db.transaction.list({.account_id = pesos}).at(0).id);
  auto page = make_page();
  EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("USD 2,088.41"));
  EXPECT_EQ(context_lines(*page, "dashboard_card_expense"), (QStringList{"", ""}));
}

// The period's totals read every row of the period: they are summed off the
// window's thread. A refresh returns with the list shown and the cards
// saying they wait; the figures that arrive are each currency's SQL sums,
// and of the newest period chosen when an older load is still summing.
TEST_F(DashboardViewTest, TheTotalsAreSummedOffTheWindowsThread) {
  db.setting.set("default_currency", "USD");
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  db.transaction.create(
      {.account_id = pesos, .tx_type = "expense", .amount = "26450.00", .tx_date = "2024-06-02"});
  // The March row lies outside this month but inside three months. The one of 3 February, booked
  // below, is reached only by six months, so the dollar figure tells those two periods apart.
  db.transaction.create(
      {.account_id = pesos, .tx_type = "expense", .amount = "100.00", .tx_date = "2024-03-02"});
  add("expense", "2088.41", "2024-06-03", "groceries");
  add("expense", "11.59", "2024-02-03", "older");
  auto page = std::make_unique<DashboardView>(context());
  page->show();
  page->refresh();
  // Reads the label as it stands. card() would wait for the totals, and the waiting state could
  // never be seen.
  const auto shown = [&](const char* name) {
    return page->findChild<CardWidget*>(QLatin1String(name))->value_label()->text();
  };
  // The totals arrive through the event loop, which has not run since refresh(), so the card must
  // still show the ellipsis however fast the sums were.
  EXPECT_EQ(shown("dashboard_card_expense"), QStringLiteral("\u2026"));
  // The list does not wait for the totals: both June rows are there already.
  EXPECT_EQ(table(*page)->rowCount(), 2);
  ASSERT_EQ(currency_sum("expense", "MXN", "2024-06-01"), 2645000);
  ASSERT_EQ(currency_sum("expense", "USD", "2024-06-01"), 208841);
  EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("MXN 26,450.00\nUSD 2,088.41"));
  // Three months, then six at once: the six months' figures.
  page->choose_period(1);
  // Chosen before the first load's result could be delivered. The late three-month figures must
  // not replace those of the six months.
  page->choose_period(2);
  EXPECT_EQ(shown("dashboard_card_expense"), QStringLiteral("\u2026"));
  // Six months back from June 2024 is 2023-12-01. Pesos are 26,450.00 + 100.00 = 26,550.00 and
  // dollars 2,088.41 + 11.59 = 2,100.00; three months would have left the dollars at 2,088.41.
  ASSERT_EQ(currency_sum("expense", "MXN", "2023-12-01"), 2655000);
  ASSERT_EQ(currency_sum("expense", "USD", "2023-12-01"), 210000);
  EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("MXN 26,550.00\nUSD 2,100.00"));
}

TEST_F(DashboardViewTest, TypeBadgesAndHeadersAreInTheBooksLanguage) {
  ledger.category("Piggy", "expense", std::nullopt, true);
  add("income", "10.00", "2024-06-01", "pay");
  add("expense", "2.00", "2024-06-02", "bread");
  db.transaction.create({.account_id = bank,
                         .tx_type = "expense",
                         .amount = "3.00",
                         .category = "Piggy",
                         .tx_date = "2024-06-03"});
  set_language("es");
  auto page = make_page();
  // The signs in front stay as they are and only the words are translated. The rows are newest
  // first, so the savings row of 3 June leads.
  EXPECT_EQ(column(*page, 1), (QStringList{"@ ahorro", "- gasto", "+ ingreso"}));
  EXPECT_EQ(table(*page)->horizontalHeaderItem(0)->text(), QStringLiteral("Fecha"));
}

// While the file's check runs the cards hold no figures and say why; the
// table is titled all the same; the first refresh shows the book.
TEST_F(DashboardViewTest, WhileTheFileIsCheckedTheCardsSaySoInsteadOfZeros) {
  db.setting.set("default_currency", "USD");
  add("expense", "30.00", "2024-06-05", "lunch");
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    // Built here and not by make_page(), which would refresh at once and skip the checking state.
    auto page = std::make_unique<DashboardView>(context());
    page->show();
    page->show_checking();
    auto* note = page->findChild<QLabel*>(QStringLiteral("dashboard_check_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(),
              std::string(language) == "es"
                  ? QStringLiteral("Comprobando el archivo antes de mostrar sus cifras\u2026")
                  : QStringLiteral("Checking the file before showing its figures\u2026"));
    for (const char* name : {"dashboard_card_income", "dashboard_card_expense",
                             "dashboard_card_net", "dashboard_card_savings"}) {
      // card() waits for any work under way first, so this also catches zeros that would arrive
      // late. A zero here would read as a real figure of the book.
      EXPECT_FALSE(card(*page, name).contains(QStringLiteral("0.00"))) << name;
    }
    // The headers have to be in place and translated before any refresh has run.
    QStringList headers;
    for (int c = 0; c < table(*page)->columnCount(); ++c)
      headers << table(*page)->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, std::string(language) == "es"
                           ? (QStringList{"Fecha", "Tipo", "Monto", "Categoría", "Descripción"})
                           : (QStringList{"Date", "Type", "Amount", "Category", "Description"}));
    // The first refresh ends the checking state: the note goes, and the card and the table show
    // the stored lunch.
    page->refresh();
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("USD 30.00"));
    EXPECT_EQ(table(*page)->rowCount(), 1);
  }
}

TEST_F(DashboardViewTest, ANegativeNetIsRedAndOnlyTheTenNewestRowsAreListed) {
  db.setting.set("default_currency", "");
  // Groups the twelve inserts into one database transaction.
  db.atomic([&] {
    for (int day = 1; day <= 12; ++day)
      add("expense", "1.00", QDate(2024, 6, day).toString(Qt::ISODate).toStdString(),
          "day " + std::to_string(day));
  });
  auto page = make_page();
  // With the plain "$" the minus stands after the sign. The card adds up all twelve rows although
  // the table lists only ten.
  EXPECT_EQ(card(*page, "dashboard_card_net"), QStringLiteral("$-12.00"));
  EXPECT_TRUE(card_style(*page, "dashboard_card_net").contains(QStringLiteral("#F48771")));
  EXPECT_EQ(card(*page, "dashboard_card_expense"), QStringLiteral("$12.00"));
  ASSERT_EQ(table(*page)->rowCount(), 10);
  EXPECT_EQ(descriptions(*page).front(), QStringLiteral("day 12"));
  // Of days 1 to 12 the newest ten are 12 down to 3; days 2 and 1 fall off the end.
  EXPECT_EQ(descriptions(*page).back(), QStringLiteral("day 3"));
}

TEST_F(DashboardViewTest, EditAndDeleteInPlace) {
  const std::int64_t tag = db.tag.create({.name = "Work"}).id;
  const std::int64_t row = add("expense", "30.00", "2024-06-05", "lunch");
  db.tag.set_for_transaction(row, {tag});
  // Dated before the lunch, so the table has the lunch in row 0 and the adjustment in row 1.
  const std::int64_t adjustment =
      db.transaction
          .record_balance_adjustment(
              {.account_id = bank, .signed_amount = "5.00", .tx_date = "2024-06-01"})
          .id;
  auto page = make_page();

  // Nothing is selected on a fresh page, so both calls only leave a message and open no dialog.
  page->edit_selected();
  page->delete_selected();
  EXPECT_EQ(boxes->shown(), (QStringList{"Edit Transaction: Select a transaction first.",
                                         "Delete Transaction: Select a transaction first."}));
  EXPECT_TRUE(dialogs.isEmpty());

  // The edit keeps the tags the form hands back and writes the new text.
  select_row(*page, 0);
  // Types into the form and presses its own save button, so the form's checks and its collecting
  // of values run as for a user.
  drive = [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("description_edit"))->setText("dinner");
    dialog.findChild<QPushButton*>(QStringLiteral("save_button"))->click();
  };
  page->edit_selected();
  EXPECT_EQ(db.transaction.get(row)->description, std::optional<std::string>("dinner"));
  // The test never touched the tags, so the one set above must come through the save.
  ASSERT_EQ(db.tag.list_for_transaction(row).size(), 1U);
  EXPECT_EQ(descriptions(*page).front(), QStringLiteral("dinner"));

  // A balance adjustment opens its own form and stays one.
  dialogs.clear();
  select_row(*page, 1);
  drive = [](QDialog& dialog) { dialog.accept(); };
  page->edit_selected();
  EXPECT_EQ(dialogs, QStringList{"kelvo::ui::BalanceAdjustmentDialog"});
  // The payment method is what marks the row as an adjustment; saving it through its own form must
  // not turn it into an ordinary transaction.
  EXPECT_EQ(db.transaction.get(adjustment)->payment_method, "balance_adjustment");

  boxes->clear();
  select_row(*page, 0);
  boxes->answers = {false};
  page->delete_selected();
  EXPECT_EQ(boxes->questions,
            QStringList{"Delete Transaction: Delete transaction of 30.00 on 2024-06-05?"});
  EXPECT_EQ(table(*page)->rowCount(), 2);
  // Selected again, so the second delete does not depend on the selection surviving the refused
  // one.
  select_row(*page, 0);
  boxes->answers = {true};
  page->delete_selected();
  EXPECT_FALSE(db.transaction.get(row));
  EXPECT_EQ(table(*page)->rowCount(), 1);
}

// A row whose account is gone is asked about in the currency it keeps,
// not in the book's default one.
TEST_F(DashboardViewTest, TheDeleteQuestionNamesTheCurrencyADeletedAccountsRowKeeps) {
  const std::int64_t euros = ledger.account("Euros", "0", "bank", "EUR");
  db.transaction.create({.account_id = euros,
                         .tx_type = "expense",
                         .amount = "1234.50",
                         .description = "rent",
                         .tx_date = "2024-06-05"});
  // Removing the account keeps its transaction, which still appears in the table. The currency can
  // no longer be looked up from the account, so the row has to supply EUR itself.
  db.account.remove(euros);
  auto page = make_page();
  select_row(*page, 0);
  boxes->answers = {false};
  page->delete_selected();
  EXPECT_EQ(boxes->questions,
            QStringList{"Delete Transaction: Delete transaction of EUR 1,234.50 on 2024-06-05?"});
  EXPECT_EQ(db.transaction.list({}).size(), 1U);
}

TEST_F(DashboardViewTest, TheContextMenuOpensOnARowOnly) {
  add("expense", "3.00", "2024-06-05", "tea");
  auto page = make_page();
  QTableWidget* t = table(*page);
  // The menu is returned and not opened, so its entries can be read without an event loop. The
  // point is in the coordinates of the table's viewport.
  auto menu = page->context_menu_at(t->visualItemRect(t->item(0, 0)).center());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("\u270F Edit"));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("\U0001F5D1 Delete"));
  // Two pixels above the bottom of the viewport, far below the only row, so there is no row to act
  // on and no menu is made.
  EXPECT_EQ(page->context_menu_at(QPoint(5, t->viewport()->height() - 2)), nullptr);
}

}  // namespace
}  // namespace kelvo::ui

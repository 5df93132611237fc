/*
 * Drives the accounts page over a test database and checks the table, the selection, the stored
 * accounts and the questions or messages shown. A test stores its accounts first, then makes the
 * page and refreshes it, since a new page is empty. Modal forms are answered by the function in
 * on_dialog, and yes/no questions by the list in boxes->answers; both must be set before the
 * action that opens them. Rows are sorted by account name, so the row numbers used here follow
 * from the names chosen, and a rename or an added account can move a row.
 */
#include "kelvo/ui/views/accounts_view.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "kelvo/ui/dialogs/account_dialog.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "page_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

using core::Money;

// Adds to the page fixture what the accounts page needs: its service and a ledger for making
// accounts, both working on the fixture's database, so that a test can change storage directly and
// see it on the page.
class AccountsViewTest : public page_test::PageTest {
 protected:
  AccountsViewTest() {
    // Each test makes the accounts it needs; the file's default one goes.
    sql().execute("DELETE FROM accounts");
  }

  // The page is given a size and shown so that its rows are laid out and mouse events can land on
  // them. It works with the fixture's service, so it must not outlive the fixture; the tests keep
  // it in a local variable.
  std::unique_ptr<AccountsView> make_page() {
    auto page = std::make_unique<AccountsView>(AccountsViewContext{context(), service});
    page->resize(1000, 500);
    page->show();
    return page;
  }
  // Finds a button by its object name, which stays the same in both languages. A wrong name is
  // reported here, because the callers use the pointer at once.
  QPushButton* button(AccountsView& page, const char* name) {
    auto* found = page.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Qt keeps the current cell and the selection apart; setting both makes the row count as chosen
  // whichever of them the page reads.
  static void select(AccountsView& page, int row) {
    page.table()->setCurrentCell(row, 0);
    page.table()->selectRow(row);
  }
  // Right-clicks the row and picks the entry of the object name; the menu
  // seen is kept.
  void pick_from_menu(AccountsView& page, int row, const char* entry) {
    // Takes the place of the blocking menu: it notes the entries and returns the action as if it
    // had been clicked. A name that matches no entry gives null, the same as a menu closed without
    // a choice.
    page.set_context_menu_runner([this, entry](QMenu& menu, const QPoint&) -> QAction* {
      menu_seen = entries(menu);
      return menu.findChild<QAction*>(QString::fromLatin1(entry));
    });
    page.open_context_menu(cell_point(page.table(), row));
  }
  // The row must exist, since the table has no item to read outside its range.
  QString name_at(AccountsView& page, int row) { return page.table()->item(row, 0)->text(); }

  app::view_services::AccountsViewService service{db};
  test::LedgerBuilder ledger{db};
  QStringList menu_seen;
};

TEST_F(AccountsViewTest, TheFirstRefreshFillsTheSixColumnsInTheStoredFormat) {
  // The accounts are made out of name order, with a currency in small letters and an amount with
  // three decimals, so that sorting and formatting both have something to do.
  const std::int64_t card = ledger.account("Visa", "-1234.5", "credit", "usd");
  ledger.account("Wallet", "20", "cash", "EUR");
  const std::int64_t bank = ledger.account("Bank", "1234567.891", "bank", "EUR");
  service.set_default(bank);
  // Gives one account a date of its own: the column must show the day stored in that row, without
  // the time.
  sql().execute("UPDATE accounts SET created_at = '2024-05-01 10:00:00' WHERE id = ?", {card});
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");

  const auto page = make_page();
  // The constructor loads nothing.
  EXPECT_EQ(page->table()->rowCount(), 0);
  page->refresh();
  EXPECT_EQ(headers(page->table()),
            (QStringList{"Account Name", "Type", "Currency", "Balance", "Default", "Created"}));
  // With "." for thousands and "," for decimals, 1234567.891 is stored to the cent and shown as
  // 1.234.567,89. The credit account keeps its minus sign, and "usd" is shown as USD.
  EXPECT_EQ(rows(page->table()),
            (QStringList{"Bank | Bank | EUR | 1.234.567,89 | ⭐ | 2024-06-15",
                         "Visa | Credit card | USD | -1.234,50 |  | 2024-05-01",
                         "Wallet | Cash | EUR | 20,00 |  | 2024-06-15"}));
  // The first cell of a row carries the account's id, which ties the row to its account even when
  // names or order change.
  EXPECT_EQ(page->table()->item(1, 0)->data(Qt::UserRole).toLongLong(), card);
  EXPECT_EQ(page->table()->item(0, 3)->textAlignment(),
            static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));

  // A saved language change shows at the next refresh.
  db.setting.set("language", "es");
  page->refresh();
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("page_title"))->text(),
            QStringLiteral("Cuentas"));
  // The type is stored as a word such as "credit" and translated for display, so it changes with
  // the language while the stored account does not.
  EXPECT_EQ(page->table()->item(1, 1)->text(), QStringLiteral("Tarjeta de crédito"));
  EXPECT_EQ(button(*page, "accounts_add_button")->text(), QStringLiteral("+ Agregar cuenta"));
}

TEST_F(AccountsViewTest, AnAddedAccountIsStoredAndSelectedWhereverItSorts) {
  ledger.account("Bank");
  ledger.account("Savings");
  const auto page = make_page();
  page->refresh();
  // Savings is selected in row 1 beforehand. The new Cash box sorts between Bank and Savings and
  // takes row 1 itself, so holding on to the old account would leave row 2 selected.
  select(*page, 1);
  on_dialog = [](QDialog& dialog) {
    // The cast to a reference throws if some other dialog was opened, which fails the test.
    auto& form = dynamic_cast<AccountDialog&>(dialog);
    form.name_edit()->setText(QStringLiteral("Cash box"));
    // Chosen by the stored word, not by the label, which depends on the language.
    form.type_combo()->setCurrentIndex(form.type_combo()->findData(QStringLiteral("cash")));
    form.balance_spin()->setValue(75.25);
    return press_ok(dialog);
  };
  button(*page, "accounts_add_button")->click();
  EXPECT_EQ(dialogs, QStringList{"kelvo::ui::AccountDialog"});
  ASSERT_EQ(page->table()->rowCount(), 3);
  EXPECT_EQ(name_at(*page, 1), QStringLiteral("Cash box"));
  EXPECT_EQ(selected_rows(page->table()), QList<int>{1});
  // Asks the page which account is selected, since the row number alone would not tell the new
  // account from the old one.
  const auto stored = page->selected_account();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->account_type, "cash");
  // Money is compared in cents: 75.25 is 7525.
  EXPECT_EQ(stored->balance, Money::from_cents(7525));

  // A cancelled form stores nothing and leaves the table as it was.
  on_dialog = nullptr;
  page->open_add_dialog();
  EXPECT_EQ(db.account.list().size(), 3u);
  EXPECT_EQ(page->table()->rowCount(), 3);
}

TEST_F(AccountsViewTest, EditWritesTheFormAndReselectsTheAccountUnderItsNewName) {
  ledger.account("Bank");
  const std::int64_t savings = ledger.account("Savings", "10", "bank", "EUR");
  const auto page = make_page();
  page->refresh();
  // Nothing selected: no form opens.
  page->table()->setCurrentCell(-1, -1);
  page->open_edit_dialog();
  EXPECT_TRUE(dialogs.isEmpty());

  select(*page, 1);
  on_dialog = [](QDialog& dialog) {
    auto& form = dynamic_cast<AccountDialog&>(dialog);
    // The same dialog class serves Add and Edit, so the mode is checked as well.
    EXPECT_TRUE(form.edit_mode());
    form.name_edit()->setText(QStringLiteral("A rainy day"));
    return press_ok(dialog);
  };
  // A double-click runs Edit.
  QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, cell_point(page->table(), 1));
  // A plain click on the cell comes first, as it does in a real double-click. The single entry in
  // the list below shows that the click opens nothing and the double-click opens one form.
  QTest::mouseDClick(page->table()->viewport(), Qt::LeftButton, {}, cell_point(page->table(), 1));
  EXPECT_EQ(dialogs, QStringList{"kelvo::ui::AccountDialog"});
  EXPECT_EQ(db.account.get(savings)->name, "A rainy day");
  EXPECT_EQ(name_at(*page, 0), QStringLiteral("A rainy day"));
  // Under its new name the account moves from row 1 to row 0, and the selection follows the
  // account instead of staying on the row number.
  EXPECT_EQ(selected_rows(page->table()), QList<int>{0});
}

// OK on a form the person did not touch stores nothing new, whatever the
// stored currency: one that follows the default, one in small letters, one
// outside the list (from a file of an older build).
TEST_F(AccountsViewTest, AnUntouchedEditKeepsTheStoredCurrency) {
  db.setting.set("default_currency", "EUR");
  for (const std::string stored : {"", " mxn ", "XYZ"}) {
    SCOPED_TRACE(stored);
    // Clears the account of the previous round, so that there is one row of this name.
    sql().exec_script("DELETE FROM accounts WHERE name = 'Kept'");
    const std::int64_t kept = ledger.account("Kept", "10", "bank", "USD");
    // Written straight to the table, so that the odd value is in storage exactly as listed,
    // whatever the usual way of making an account does with a currency.
    sql().execute("UPDATE accounts SET currency = ? WHERE id = ?", {stored, kept});
    const auto page = make_page();
    page->refresh();
    for (int row = 0; row < page->table()->rowCount(); ++row) {
      if (name_at(*page, row) == QStringLiteral("Kept"))
        select(*page, row);
    }
    // Makes sure the search by name found the row before the form is opened on it.
    ASSERT_EQ(page->selected_account()->id, kept);
    on_dialog = [](QDialog& dialog) { return press_ok(dialog); };
    page->open_edit_dialog();
    // Compared to the letter: " mxn " must keep its blanks and small letters, and the empty
    // currency must not turn into the default EUR.
    EXPECT_EQ(db.account.get(kept)->currency, stored);
  }
}

TEST_F(AccountsViewTest, DeleteAsksByNameAndSelectsTheRowThatTookThePlace) {
  struct Case {
    const char* name;
    int row;
    bool answer;
    QStringList left;
    QList<int> selected;
  };
  // Deleting B from row 1 moves C up into row 1. Deleting C from row 2 leaves no row 2, so the
  // selection falls back to the new last row, 1. Answering No changes nothing.
  const Case cases[] = {
      {"middle row", 1, true, {"A", "C"}, {1}},
      {"last row", 2, true, {"A", "B"}, {1}},
      {"answered No", 1, false, {"A", "B", "C"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql().execute("DELETE FROM accounts");
    for (const char* name : {"A", "B", "C"})
      ledger.account(name);
    // Drops the question of the previous round, so that the comparison below sees this round's
    // alone.
    boxes->clear();
    boxes->answers = {c.answer};
    const auto page = make_page();
    page->refresh();
    select(*page, c.row);
    // Read before the click, because afterwards the row may be gone or hold another account.
    const QString name = name_at(*page, c.row);
    button(*page, "accounts_delete_button")->click();
    EXPECT_EQ(boxes->questions, QStringList{"Delete Account: Delete account '" + name +
                                            "'?\n\nThis action cannot be undone."});
    QStringList left;
    // Storage is checked as well as the table, so that a row that merely vanished from view would
    // not pass.
    for (const auto& account : db.account.list())
      left.push_back(QString::fromStdString(account.name));
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(page->table()->rowCount(), c.left.size());
    EXPECT_EQ(selected_rows(page->table()), c.selected);
  }
}

TEST_F(AccountsViewTest, DeleteInSpanishAndWithNothingSelected) {
  set_language("es");
  ledger.account("Única");
  // Yes is ready in advance, so nothing but the missing selection holds the first two calls back.
  boxes->answers = {true};
  const auto page = make_page();
  page->refresh();
  // Nothing has been selected yet: both actions must return without a question.
  page->delete_selected();
  page->set_selected_as_default();
  EXPECT_TRUE(boxes->questions.isEmpty());
  select(*page, 0);
  page->delete_selected();
  EXPECT_EQ(boxes->questions,
            QStringList{"Eliminar cuenta: ¿Eliminar la cuenta 'Única'?\n\nEsta acción no se "
                        "puede revertir."});
  EXPECT_EQ(page->table()->rowCount(), 0);
  EXPECT_TRUE(db.account.list().empty());
}

TEST_F(AccountsViewTest, TheDeleteQuestionSaysWhatBecomesOfTheAccountsTransactions) {
  const std::int64_t bank = ledger.account("Bank", "100");
  const std::int64_t cash = ledger.account("Cash", "0", "cash");
  ledger.income(bank, "50");
  ledger.expense(bank, "20");
  // The transfer writes one transaction for each of its two accounts. Bank therefore has three,
  // with its income and expense, and Cash has one.
  db.transaction.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = cash, .amount = "5", .tx_date = "2024-06-01"});
  const auto page = make_page();
  page->refresh();
  struct Case {
    const char* language;
    int row;
    const char* question;
  };
  // Cash, with its single transaction, also covers the singular wording.
  const Case cases[] = {
      // Two rows of its own and one leg of the transfer.
      {"en", 0,
       "Delete Account: Delete account 'Bank'?\n\nIt holds 3 transactions. They stay in the "
       "ledger without an account and still count in the income and expense totals.\n\nThis "
       "action cannot be undone."},
      {"es", 1,
       "Eliminar cuenta: ¿Eliminar la cuenta 'Cash'?\n\nTiene 1 transacción. La transacción "
       "queda en el registro sin cuenta y sigue contando en los totales de ingresos y "
       "gastos.\n\nEsta acción no se puede revertir."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The language changes without a refresh, so the question must take its words from the setting
    // at the moment it is asked.
    set_language(c.language);
    boxes->clear();
    // No keeps both accounts in place for the next round.
    boxes->answers = {false};
    select(*page, c.row);
    page->delete_selected();
    EXPECT_EQ(boxes->questions, QStringList{QString::fromUtf8(c.question)});
  }
  // Yes deletes the account; its rows stay, without an account.
  boxes->answers = {true};
  select(*page, 0);
  page->delete_selected();
  EXPECT_FALSE(db.account.get(bank));
  // The three rows that were Bank's. The other leg of the transfer still belongs to Cash and is
  // not counted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE account_id IS NULL"), 3);
}

TEST_F(AccountsViewTest, SetAsDefaultLeavesExactlyOneStarOnTheChosenRow) {
  const std::int64_t first = ledger.account("First");
  ledger.account("Second");
  // First starts as the default, so the test can see the star leave it as well as reach Second.
  service.set_default(first);
  const auto page = make_page();
  page->refresh();
  select(*page, 1);
  button(*page, "accounts_default_button")->click();
  QStringList stars;
  // Column 4 is Default. The column is read from top to bottom, so a star left on the old row
  // would show.
  for (int row = 0; row < page->table()->rowCount(); ++row)
    stars.push_back(page->table()->item(row, 4)->text());
  EXPECT_EQ(stars, (QStringList{"", "⭐"}));
  EXPECT_EQ(selected_rows(page->table()), QList<int>{1});
  // The old flag must be cleared in storage too, not just in the table.
  EXPECT_EQ(db.account.get(first)->is_default, 0);
}

TEST_F(AccountsViewTest, TheContextMenuListsTheActionsAndOffersAdjustmentsOnlyWhereTheyApply) {
  ledger.account("Bank", "100", "bank");
  ledger.account("Card", "0", "credit");
  ledger.account("Wallet", "5", "cash");
  const auto page = make_page();
  page->refresh();
  // By name the rows are Bank, Card and Wallet; the cash account in row 2 cannot be adjusted.
  const struct {
    int row;
    bool adjustable;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // No entry is called "none", so the menu is listed and closed without running an action.
    pick_from_menu(*page, c.row, "none");
    // The fixture marks a disabled entry with " (off)". The entry stays in the menu for a cash
    // account, so the list has the same length on each row.
    const QString adjustment =
        QStringLiteral("~ Balance Adjustment") + (c.adjustable ? "" : " (off)");
    EXPECT_EQ(menu_seen, (QStringList{"✏ Edit", "⭐ Set as Default", adjustment, "✓ Reconcile",
                                      "↔ Transfer", "💳 Card Payment", "🗑 Delete"}));
    // The right-clicked row is the selection.
    EXPECT_EQ(selected_rows(page->table()), QList<int>{c.row});
  }
  // Below the last row no menu opens and the selection stays.
  menu_seen.clear();
  // A point 200 pixels under the last row, in the empty part of the table.
  const QPoint below = cell_point(page->table(), 2) + QPoint(0, 200);
  page->open_context_menu(below);
  EXPECT_TRUE(menu_seen.isEmpty());
  EXPECT_EQ(selected_rows(page->table()), QList<int>{2});

  // The chosen entry runs its action on the row.
  boxes->answers = {true};
  // Wallet is still selected from before, so the right-click has to move the selection to Card
  // before the action runs; of three accounts two remain.
  pick_from_menu(*page, 1, "accounts_menu_delete");
  EXPECT_EQ(boxes->questions.size(), 1);
  EXPECT_EQ(db.account.list().size(), 2u);
}

TEST_F(AccountsViewTest, BalanceAdjustmentPresetsOnlyAnAdjustableAccountAndSelectsItAfterwards) {
  ledger.account("Bank", "100", "bank");
  const std::int64_t card = ledger.account("Card", "0", "credit");
  ledger.account("Wallet", "5", "cash");
  const auto page = make_page();
  page->refresh();
  QStringList offered;
  // Notes which account the form opens on, then cancels, so this first visit stores nothing.
  const auto record_offer = [&offered](QDialog& dialog) {
    offered.push_back(
        dialog.findChild<QComboBox*>(QStringLiteral("adjustment_account"))->currentText());
    return static_cast<int>(QDialog::Rejected);
  };
  on_dialog = record_offer;
  select(*page, 1);  // the card
  page->open_balance_adjustment_dialog();
  ASSERT_EQ(offered.size(), 1);
  EXPECT_TRUE(offered[0].contains(QStringLiteral("Card")));

  select(*page, 1);
  on_dialog = [](QDialog& dialog) {
    // Fills in the amount but leaves the form's account as it was preset, so the stored result
    // shows which account was offered.
    auto* amount = dialog.findChild<NumberMaskedSpinBox*>(QStringLiteral("adjustment_amount"));
    amount->setValue(-42.5);
    dialog.findChild<QPushButton*>(QStringLiteral("adjustment_save"))->click();
    return dialog.result();
  };
  select(*page, 0);
  // Refreshing with an id selects that account, in place of Bank, which was selected just before.
  page->refresh(card);
  page->open_balance_adjustment_dialog();
  // Card starts at 0, so a correction of -42.50 gives -4250 cents.
  EXPECT_EQ(db.account.get(card)->balance, Money::from_cents(-4250));
  EXPECT_EQ(page->selected_account()->id, card);
  EXPECT_EQ(page->table()->item(1, 3)->text(), QStringLiteral("-42.50"));
}

// The form offers bank and credit accounts only: with a cash account
// selected, no way into it opens it on another account; each says why, in
// the book's language, and nothing is stored.
TEST_F(AccountsViewTest, ACashAccountSelectedIsNeverAdjustedThroughAnotherAccount) {
  // Bank is there as the account the form could wrongly fall back on; its balance is checked in
  // each round.
  const std::int64_t bank = ledger.account("Bank", "100", "bank");
  const std::int64_t wallet = ledger.account("Wallet", "5", "cash");
  // Whatever the form would be given, it saves a correction.
  on_dialog = [](QDialog& dialog) {
    auto* amount = dialog.findChild<NumberMaskedSpinBox*>(QStringLiteral("adjustment_amount"));
    amount->setValue(7);
    dialog.findChild<QPushButton*>(QStringLiteral("adjustment_save"))->click();
    return dialog.result();
  };
  // A null text means that the wording is not compared for that way in. The direct call must still
  // show one box, while the menu must show none.
  const struct {
    const char* language;
    const char* way;
    const char* said;
  } cases[] = {
      {"en", "button",
       "Balance adjustment: Only bank and credit accounts take a balance adjustment, and "
       "'Wallet' is neither. Select a bank or credit account first."},
      {"es", "button",
       "Ajuste de saldo: Solo las cuentas bancarias y de crédito admiten un ajuste de saldo, y "
       "'Wallet' no es ninguna de ellas. Selecciona antes una cuenta bancaria o de crédito."},
      {"en", "call", nullptr},
      {"en", "menu", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.way);
    set_language(c.language);
    boxes->clear();
    dialogs.clear();
    const auto page = make_page();
    // Selects Wallet by its id, so the test does not depend on where it sorts.
    page->refresh(wallet);
    ASSERT_EQ(page->selected_account()->id, wallet);
    const std::string way = c.way;
    if (way == "button") {
      button(*page, "accounts_adjustment_button")->click();
    } else if (way == "call") {
      page->open_balance_adjustment_dialog();
    } else {
      // The right-click entry is offered disabled; picking it does nothing.
      pick_from_menu(*page, page->table()->currentRow(), "accounts_menu_adjustment");
    }
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(db.account.get(bank)->balance, Money::from_cents(10000));
    EXPECT_EQ(db.account.get(wallet)->balance, Money::from_cents(500));
    // The menu entry is disabled, and that is its whole answer; the other two ways have to explain
    // themselves in a box.
    if (way == "menu") {
      EXPECT_TRUE(boxes->shown().isEmpty());
    } else {
      ASSERT_EQ(boxes->shown().size(), 1);
      if (c.said != nullptr) {
        EXPECT_EQ(boxes->shown()[0], QString::fromUtf8(c.said));
      }
    }
  }
  // With the bank account selected the form opens on it and stores there.
  set_language("en");
  const auto page = make_page();
  page->refresh(bank);
  button(*page, "accounts_adjustment_button")->click();
  // The form's function from the start of the test is still set. It enters 7, which is added to
  // the balance: 100.00 becomes 107.00, or 10700 cents, and Wallet keeps its 5.00.
  EXPECT_EQ(db.account.get(bank)->balance, Money::from_cents(10700));
  EXPECT_EQ(db.account.get(wallet)->balance, Money::from_cents(500));
}

TEST_F(AccountsViewTest, ReconcileOpensForTheSelectedAccountAndAlwaysRefreshes) {
  ledger.account("Bank", "100", "bank");
  const std::int64_t card = ledger.account("Card", "0", "credit");
  const auto page = make_page();
  page->refresh();
  select(*page, 1);
  QString preselected;
  // Changes the name in storage while the window is open and then cancels. The new name can reach
  // the table only if the page refreshes after a cancelled window too.
  on_dialog = [&](QDialog& dialog) {
    preselected =
        dialog.findChild<QComboBox*>(QStringLiteral("reconciliation_account"))->currentText();
    // Something the window changed while it was open.
    sql().execute("UPDATE accounts SET name = 'Card (checked)' WHERE id = ?", {card});
    return static_cast<int>(QDialog::Rejected);
  };
  button(*page, "accounts_reconcile_button")->click();
  EXPECT_EQ(dialogs, QStringList{"kelvo::ui::ReconciliationDialog"});
  EXPECT_TRUE(preselected.contains(QStringLiteral("Card")));
  EXPECT_EQ(name_at(*page, 1), QStringLiteral("Card (checked)"));
  EXPECT_EQ(selected_rows(page->table()), QList<int>{1});
}

TEST_F(AccountsViewTest, TransferAndCardPaymentMoveMoneyThroughThePagesOwnService) {
  const std::int64_t bank = ledger.account("Bank", "500", "bank");
  const std::int64_t card = ledger.account("Card", "-200", "credit");
  const std::int64_t cash = ledger.account("Cash", "0", "cash");
  const auto page = make_page();
  page->refresh();
  select(*page, 0);
  // Builds the function that answers a transfer form. The inner one copies the ids and the amount,
  // because it runs after this call has returned and its parameters are gone.
  const auto fill = [&](std::int64_t from, std::int64_t to, double amount) {
    return [=](QDialog& dialog) {
      auto* from_combo = dialog.findChild<QComboBox*>(QStringLiteral("from_account_combo"));
      auto* to_combo = dialog.findChild<QComboBox*>(QStringLiteral("to_account_combo"));
      // The ids are looked up as 64-bit values in the data of the combo box, so labels and their
      // order do not matter.
      from_combo->setCurrentIndex(from_combo->findData(QVariant::fromValue<qlonglong>(from)));
      to_combo->setCurrentIndex(to_combo->findData(QVariant::fromValue<qlonglong>(to)));
      dialog.findChild<NumberMaskedSpinBox*>(QStringLiteral("source_amount_spin"))
          ->setValue(amount);
      dialog.findChild<QPushButton*>(QStringLiteral("save_button"))->click();
      return dialog.result();
    };
  };
  on_dialog = fill(bank, cash, 120);
  button(*page, "accounts_transfer_button")->click();
  // The card payment is filled in through the same object names as the transfer, so one helper
  // serves both forms.
  on_dialog = fill(bank, card, 80);
  button(*page, "accounts_card_payment_button")->click();
  // Bank pays out twice: 500 - 120 - 80 = 300. Cash receives 120, and the debt on Card shrinks
  // from -200 to -120. The digit mark in 300'00 separates units from cents.
  EXPECT_EQ(db.account.get(bank)->balance, Money::from_cents(300'00));
  EXPECT_EQ(db.account.get(cash)->balance, Money::from_cents(120'00));
  EXPECT_EQ(db.account.get(card)->balance, Money::from_cents(-120'00));
  // One row shows the new balance of Bank, so the table was refreshed after the money moved.
  EXPECT_EQ(rows(page->table()).join("\n").count(QStringLiteral("300.00")), 1);
  // The selection carries over.
  EXPECT_EQ(page->selected_account()->id, bank);
}

TEST_F(AccountsViewTest, AStorageRefusalIsReportedAndTheTableKeepsItsContent) {
  ledger.account("Bank");
  const std::int64_t other = ledger.account("Other");
  const auto page = make_page();
  page->refresh();
  select(*page, 1);
  // The whole table is kept as text, to compare after the refusal.
  const QStringList before = rows(page->table());
  on_dialog = [](QDialog& dialog) {
    // Gives the second account the name of the first, which storage refuses.
    dynamic_cast<AccountDialog&>(dialog).name_edit()->setText(QStringLiteral("Bank"));
    return press_ok(dialog);
  };
  page->open_edit_dialog();
  EXPECT_EQ(db.account.get(other)->name, "Other");
  EXPECT_EQ(rows(page->table()), before);
  ASSERT_EQ(boxes->boxes.size(), 1u);
  // Storage's own refusal, in the words the program uses for storage errors.
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Error);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Database Error"));
  // The wording is left open; the message just has to say something.
  EXPECT_FALSE(boxes->boxes[0].text.isEmpty());
}

}  // namespace
}  // namespace kelvo::ui

// Every form that picks an account opens on the book's default account,
// unless the page that opens it names another (its selected account).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "field_typing.hpp"
#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"
#include "kelvo/ui/dialogs/recurring_dialog.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

class AccountChoiceTest : public test::DatabaseTest {
 protected:
  AccountChoiceTest() {
    previous_ = set_fallback_message_boxes(boxes);
    seams.message_boxes = boxes;
    // A dollar account first in every list (by name and by age), a peso
    // account the default, and a card.
    sql().execute("DELETE FROM accounts");
    dollars = ledger.account("Ahorro dolares", "100.00", "bank", "USD");
    card = ledger.account("Banco tarjeta", "0", "credit", "MXN");
    pesos = ledger.account("Pesos", "100.00", "bank", "MXN");
    db.account.set_default(pesos);
  }
  ~AccountChoiceTest() override { set_fallback_message_boxes(previous_); }

  ViewContext context() { return ViewContext{db, seams, async}; }
  static std::int64_t chosen(QDialog& dialog, const char* combo) {
    auto* box = dialog.findChild<QComboBox*>(QString::fromLatin1(combo));
    EXPECT_NE(box, nullptr) << combo;
    return box == nullptr ? -1 : box->currentData().toLongLong();
  }

  std::shared_ptr<fakes::RecordingBoxes> boxes = std::make_shared<fakes::RecordingBoxes>();
  std::shared_ptr<MessageBoxes> previous_;
  ViewSeams seams;
  AsyncWork async;
  test::LedgerBuilder ledger{db};
  std::int64_t dollars = 0;
  std::int64_t card = 0;
  std::int64_t pesos = 0;
};

TEST_F(AccountChoiceTest,
       EveryFormThatPicksAnAccountOpensOnTheDefaultOneUnlessTheSelectionNamesAnother) {
  struct Case {
    const char* form;
    std::function<std::unique_ptr<QDialog>(std::optional<std::int64_t>)> open;
    const char* combo;
    // The selection the page may name, and where the form then opens.
    std::optional<std::int64_t> named;
    std::int64_t expected_named;
  };
  const std::vector<Case> cases{
      {"new transaction",
       [&](auto) { return std::make_unique<TransactionDialog>(context(), std::nullopt); },
       "account_combo", std::nullopt, 0},
      {"new recurring rule", [&](auto) { return std::make_unique<RecurringDialog>(db); },
       "account_combo", std::nullopt, 0},
      {"transfer",
       [&](auto named) {
         return std::make_unique<TransferDialog>(context(), TransferDialogMode::Transfer, nullptr,
                                                 named);
       },
       "from_account_combo", dollars, dollars},
      {"card payment",
       [&](auto named) {
         return std::make_unique<TransferDialog>(context(), TransferDialogMode::CreditPayment,
                                                 nullptr, named);
       },
       "from_account_combo", card, pesos},
      {"balance adjustment",
       [&](auto named) {
         return std::make_unique<BalanceAdjustmentDialog>(
             context(), nullptr, BalanceAdjustmentOptions{.account_id = named});
       },
       "adjustment_account", dollars, dollars},
      {"reconciliation",
       [&](auto named) {
         return std::make_unique<ReconciliationDialog>(
             context(), nullptr, ReconciliationDialogOptions{.account_id = named});
       },
       "reconciliation_account", dollars, dollars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(chosen(*c.open(std::nullopt), c.combo), pesos);
    if (c.named) {
      EXPECT_EQ(chosen(*c.open(c.named), c.combo), c.expected_named);
    }
  }
  // The card a payment names is the card paid, from the default account.
  auto payment =
      std::make_unique<TransferDialog>(context(), TransferDialogMode::CreditPayment, nullptr, card);
  EXPECT_EQ(chosen(*payment, "to_account_combo"), card);
}

// An amount typed and saved at once in a new transaction is stored in the
// default account's currency.
TEST_F(AccountChoiceTest, ANewTransactionSavedAtOnceIsStoredInTheDefaultAccount) {
  TransactionDialog dialog(context(), std::nullopt);
  EXPECT_EQ(dialog.get_data().account_id, pesos);
}

// Every stored row and every balance, as text, for comparing a file before
// and after a form was taken.
std::vector<std::string> stored_rows(db::Connection& sql) {
  std::vector<std::string> rows;
  for (const char* query :
       {"SELECT 'tx', id, IFNULL(account_id, 'none'), IFNULL(currency, 'none'), type, "
        "amount_cents, IFNULL(to_account_id, 'none') FROM transactions ORDER BY id",
        "SELECT 'account', id, name, currency, balance_cents, 0, 0 FROM accounts ORDER BY id"}) {
    db::Statement statement(sql, query);
    while (statement.step()) {
      std::string row;
      for (int column = 0; column < 7; ++column)
        row += (statement.is_null(column) ? std::string("NULL") : statement.text(column)) + " ";
      rows.push_back(row);
    }
  }
  return rows;
}

// Runs a form as a person who presses its default button at once would.
int press_default_button(QDialog& dialog) {
  dialog.show();
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isVisible()) {
      button->click();
      break;
    }
  }
  const int result = dialog.result();
  dialog.hide();
  return result;
}

// A row whose account is gone is shown on no account, in its own currency:
// every form that edits or copies it, taken untouched, leaves every row's
// account and currency and every balance as they were (a copy is a new row
// of no account in the same currency).
TEST_F(AccountChoiceTest, AFormOnARowOfADeletedAccountTakenUntouchedMovesNoMoney) {
  const std::int64_t euros = ledger.account("Euros", "0", "bank", "EUR");
  const std::int64_t row = ledger.expense(euros, "323.30", "2024-03-02");
  const std::int64_t adjustment =
      app::view_services::AccountsViewService(db)
          .record_balance_adjustment(
              {{"account_id", euros}, {"signed_amount", 50}, {"tx_date", "2024-03-05"}})
          .payload.at("transaction_id")
          .get<std::int64_t>();
  db.account.remove(euros);
  app::view_services::TransactionsViewService service(db);
  std::vector<std::string> shown_accounts;
  seams.run_dialog = [&](QDialog& dialog) {
    for (const char* name : {"account_combo", "adjustment_account"}) {
      if (auto* combo = dialog.findChild<QComboBox*>(QString::fromLatin1(name)))
        shown_accounts.push_back(combo->currentText().toStdString());
    }
    // The adjustment form names the currency its figures are in.
    if (auto* code = dialog.findChild<QLineEdit*>(QStringLiteral("adjustment_currency")))
      shown_accounts.push_back(code->text().toStdString());
    return press_default_button(dialog);
  };
  struct Case {
    const char* form;
    std::function<void()> run;
    // The rows the form adds (a copy), as stored_rows writes them.
    std::vector<std::string> added;
    // The account it shows, and the currency where the form names one.
    std::vector<std::string> shown{"No account"};
  };
  const std::vector<Case> cases{
      {"edit",
       [&] { edit_transaction_row(context(), nullptr, service, *db.transaction.get(row)); },
       {}},
      {"duplicate",
       [&] {
         TransactionDialog dialog(context(), *db.transaction.get(row), nullptr,
                                  StoredRowForm::Duplicate);
         if (seams.run_dialog(dialog) == QDialog::Accepted)
           service.duplicate(dialog.get_data());
       },
       {"none EUR expense 32330 none "}},
      {"edit of an adjustment",
       [&] { edit_transaction_row(context(), nullptr, service, *db.transaction.get(adjustment)); },
       {},
       {"No account", "EUR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    shown_accounts.clear();
    const std::vector<std::string> before = stored_rows(sql());
    c.run();
    EXPECT_EQ(shown_accounts, c.shown);
    std::vector<std::string> after = stored_rows(sql());
    // What is left beside the stored rows is what the form added.
    std::vector<std::string> added;
    for (const std::string& stored : after) {
      if (std::find(before.begin(), before.end(), stored) == before.end())
        added.push_back(stored.substr(stored.find(' ', 3) + 1));
    }
    for (const std::string& stored : before)
      EXPECT_NE(std::find(after.begin(), after.end(), stored), after.end()) << stored;
    EXPECT_EQ(added, c.added);
  }
  // The adjustment needs an account: its form says so instead.
  EXPECT_EQ(boxes->boxes.back().text, QStringLiteral("Choose an account."));
}

// Choosing an account of another currency for a stored row is asked before
// anything is stored; the person's No keeps the form open and the row as
// it was.
TEST_F(AccountChoiceTest, MovingARowToAnAccountOfAnotherCurrencyAsksFirst) {
  const std::int64_t row = ledger.expense(pesos, "80.00", "2024-03-02");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    boxes->answer_yes = yes;
    TransactionDialog dialog(context(), *db.transaction.get(row));
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("account_combo"));
    combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(dollars)));
    EXPECT_EQ(press_default_button(dialog), yes ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(dialog.get_data().account_id, dollars);
  }
  // Another account of the same currency asks nothing.
  const std::int64_t more_pesos = ledger.account("Mas pesos", "0", "bank", "MXN");
  boxes->answer_yes = false;
  TransactionDialog dialog(context(), *db.transaction.get(row));
  auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("account_combo"));
  combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(more_pesos)));
  EXPECT_EQ(press_default_button(dialog), QDialog::Accepted);
}

// A new form stores only what is typed: Enter at once, or its button, on
// an untouched new transaction, adjustment, transfer or card payment stores
// nothing and says what is missing, between accounts of one currency or of
// two (where a rate is needed too, and none is made up).
TEST_F(AccountChoiceTest, AnUntouchedNewFormStoresNothingAndSaysWhatIsMissing) {
  app::view_services::TransactionsViewService service(db);
  const std::int64_t more_pesos = ledger.account("Mas pesos", "0", "bank", "MXN");
  struct Case {
    const char* form;
    std::function<std::unique_ptr<QDialog>()> open;
    // An account of the form's second side, or nothing for a form of one.
    std::optional<std::int64_t> destination;
    const char* amount;
    const char* missing;
  };
  const auto transfer = [&](TransferDialogMode mode) {
    auto dialog = std::make_unique<TransferDialog>(context(), mode);
    dialog->set_commit([&service, mode](const app::view_services::TransferForm& form) {
      if (mode == TransferDialogMode::CreditPayment)
        service.record_credit_payment(form);
      else
        service.transfer(form);
    });
    return dialog;
  };
  const std::vector<Case> cases{
      {"new transaction", [&] { return std::make_unique<TransactionDialog>(context()); },
       std::nullopt, "amount_edit", "Enter a valid amount."},
      {"balance adjustment",
       [&] { return std::make_unique<BalanceAdjustmentDialog>(context(), nullptr); }, std::nullopt,
       "adjustment_amount", nullptr},
      {"transfer in one currency", [&] { return transfer(TransferDialogMode::Transfer); },
       more_pesos, "source_amount_spin", "Enter a valid amount."},
      {"transfer across currencies", [&] { return transfer(TransferDialogMode::Transfer); },
       dollars, "source_amount_spin", "Enter a valid amount."},
      {"card payment", [&] { return transfer(TransferDialogMode::CreditPayment); }, std::nullopt,
       "source_amount_spin", "Enter a valid amount."},
  };
  for (const Case& c : cases) {
    for (const bool enter : {true, false}) {
      SCOPED_TRACE(std::string(c.form) + (enter ? " by Enter" : " by its button"));
      const std::vector<std::string> before = stored_rows(sql());
      std::unique_ptr<QDialog> dialog = c.open();
      if (c.destination) {
        auto* to = dialog->findChild<QComboBox*>(QStringLiteral("to_account_combo"));
        to->setCurrentIndex(to->findData(QVariant::fromValue<qlonglong>(*c.destination)));
      }
      dialog->show();
      auto* amount = dialog->findChild<NumberMaskedSpinBox*>(QString::fromLatin1(c.amount));
      ASSERT_NE(amount, nullptr);
      // (The adjustment's 0 is refused as an adjustment of nothing.)
      if (c.missing != nullptr) {
        EXPECT_TRUE(amount->bare_text(amount->text()).isEmpty())
            << "shows " << amount->text().toStdString();
      }
      if (auto* rate =
              dialog->findChild<NumberMaskedSpinBox*>(QStringLiteral("exchange_rate_spin"));
          rate != nullptr && rate->isEnabled()) {
        EXPECT_TRUE(rate->cleanText().isEmpty())
            << "a rate nobody gave: " << rate->text().toStdString();
      }
      const std::size_t messages = boxes->boxes.size();
      if (enter) {
        amount->setFocus();
        QTest::keyClick(amount, Qt::Key_Return);
      } else {
        press_default_button(*dialog);
      }
      EXPECT_NE(dialog->result(), QDialog::Accepted);
      EXPECT_EQ(stored_rows(sql()), before);
      ASSERT_GT(boxes->boxes.size(), messages) << "refused without a message";
      if (c.missing != nullptr) {
        EXPECT_EQ(boxes->boxes.back().text, QString::fromUtf8(c.missing));
      }
    }
  }
  // Across currencies, an amount typed and no rate: the rate is missing.
  std::unique_ptr<QDialog> dialog = transfer(TransferDialogMode::Transfer);
  auto* to = dialog->findChild<QComboBox*>(QStringLiteral("to_account_combo"));
  to->setCurrentIndex(to->findData(QVariant::fromValue<qlonglong>(dollars)));
  dialog->show();
  fakes::type_over(*dialog->findChild<NumberMaskedSpinBox*>(QStringLiteral("source_amount_spin")),
                   QStringLiteral("10"));
  EXPECT_NE(press_default_button(*dialog), QDialog::Accepted);
  EXPECT_EQ(boxes->boxes.back().text, QStringLiteral("Enter the exchange rate."));
}

}  // namespace
}  // namespace kelvo::ui

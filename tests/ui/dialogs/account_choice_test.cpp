// Every form that picks an account opens on the book's default account,
// unless the page that opens it names another (its selected account).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"
#include "kelvo/ui/dialogs/recurring_dialog.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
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

}  // namespace
}  // namespace kelvo::ui

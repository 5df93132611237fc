/*
 * Runs the balance adjustment dialog against a seeded database and checks what it shows, refuses
 * and hands back. A test builds the dialog, wraps its widgets in a Form, types or clicks, then
 * reads labels, the recorded message boxes and the data returned by the dialog. The dialog only
 * collects values, so tests that care about stored rows pass its record to AccountsViewService and
 * read the row back. Database, service, recorded boxes and seams are fixture state, and settings,
 * language and extra transactions are put in place before the dialog is built.
 */
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/dialog_fixture.hpp"
#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using app::view_services::AccountsViewService;
using core::Money;
using dialog_test::DialogTest;

// The widgets of one open form.
struct Form {
  // Widgets are looked up by object name, and findChild gives null when either the name or the
  // widget type does not match. Renaming a widget in the dialog therefore means renaming it here
  // too.
  explicit Form(BalanceAdjustmentDialog& dialog)
      : account(dialog.findChild<QComboBox*>("adjustment_account")),
        date(dialog.findChild<QDateEdit*>("adjustment_date")),
        currency(dialog.findChild<QLineEdit*>("adjustment_currency")),
        balance_as_of(dialog.findChild<QLabel*>("adjustment_balance_as_of")),
        amount_label(dialog.findChild<QLabel*>("adjustment_amount_label")),
        amount(dialog.findChild<NumberMaskedSpinBox*>("adjustment_amount")),
        projected(dialog.findChild<QLabel*>("adjustment_projected_balance")),
        warning(dialog.findChild<QLabel*>("adjustment_warning")),
        note(dialog.findChild<QPlainTextEdit*>("adjustment_note")),
        save(dialog.findChild<QPushButton*>("adjustment_save")),
        cancel(dialog.findChild<QPushButton*>("adjustment_cancel")) {
    // The ASSERT macros return from the enclosing function and cannot be used in a constructor, so
    // a missing widget is recorded here as a failure without ending the test.
    EXPECT_TRUE(account && date && currency && balance_as_of && amount_label && amount &&
                projected && warning && note && save && cancel);
  }
  // Reads the entries in display order, so a comparison with a list also checks the sorting.
  QStringList account_entries() const {
    QStringList entries;
    for (int i = 0; i < account->count(); ++i)
      entries.push_back(account->itemText(i));
    return entries;
  }
  // The colour the hero style gives the amount.
  QString amount_color() const {
    // Takes the first "color:" in the sheet and the seven characters after it: "color:#F48771"
    // gives "#F48771". This relies on the text colour being the first such property, written as
    // #RRGGBB with no space after the colon.
    const QString sheet = amount->styleSheet();
    const qsizetype at = sheet.indexOf(QStringLiteral("color:"));
    return at < 0 ? QString() : sheet.mid(at + 6, 7);
  }
  // Selecting everything first makes the typed text replace the old amount instead of extending
  // it. interpretText then commits the text at once, as leaving the field would, so the value and
  // the labels can be read on the next line.
  void type_amount(const QString& text) const {
    amount->selectAll();
    QTest::keyClicks(amount, text);
    amount->interpretText();
  }

  // The dialog owns these widgets. A Form holds only pointers, so it must not be used after its
  // dialog is gone, and two Forms on one dialog see the same state.
  QComboBox* account;
  QDateEdit* date;
  QLineEdit* currency;
  QLabel* balance_as_of;
  QLabel* amount_label;
  NumberMaskedSpinBox* amount;
  QLabel* projected;
  QLabel* warning;
  QPlainTextEdit* note;
  QPushButton* save;
  QPushButton* cancel;
};

// Seeds one cash, one bank and one credit account, so that eligibility, currency and default
// account can each be told apart.
class BalanceAdjustmentDialogTest : public DialogTest {
 protected:
  BalanceAdjustmentDialogTest() {
    // The cash account is there to be left out: it must not appear in the form, nor be accepted
    // when asked for.
    cash = ledger.account("Wallet", "40", "cash");
    bank = ledger.account("Bank", "1000", "bank", "USD");
    // The form opens on the default account when it takes adjustments.
    db.account.set_default(bank);
    // A second eligible account with another currency and a zero balance, so that switching to it
    // changes every figure in the preview.
    card = ledger.account("Card", "0", "credit", "EUR");
    // Opened at the start of the year.
    sql().execute("UPDATE accounts SET created_at = '2024-01-01 09:00:00'");
  }

  // Counts the whole table, whatever the seeding put there, so tests compare a count from before
  // with one from after.
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }

  // The base fixture's db exists before these members, and they exist before the constructor body
  // uses ledger.
  test::LedgerBuilder ledger{db};
  AccountsViewService service{db};
  std::int64_t cash = 0;
  std::int64_t bank = 0;
  std::int64_t card = 0;
};

// Covers the untouched form: defaults, neutral colour and a save attempt with the amount still at
// zero.
TEST_F(BalanceAdjustmentDialogTest, NewFormShowsTheAccountTodayAndItsBalanceAndRefusesZero) {
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);

  EXPECT_EQ(dialog.windowTitle(), "Balance adjustment");
  EXPECT_GE(dialog.minimumWidth(), 620);
  // Cash accounts take no adjustments; the rest in name order, with the
  // account bootstrapped with the file.
  EXPECT_EQ(form.account_entries(), QStringList({"Bank (USD)", "Card (EUR)", "General (USD)"}));
  EXPECT_EQ(form.account->currentData().toLongLong(), bank);
  EXPECT_EQ(form.date->date(), QDate(2024, 6, 15));
  EXPECT_EQ(form.amount->value(), 0.0);
  EXPECT_EQ(form.amount_color(), "#D7BA7D");
  EXPECT_EQ(form.currency->text(), "USD");
  EXPECT_TRUE(form.currency->isReadOnly());
  EXPECT_EQ(form.amount_label->text(), "Adjustment amount (USD):");
  EXPECT_EQ(form.balance_as_of->text(), "USD 1,000.00");
  // With an amount of zero the projected balance equals the balance as of the date.
  EXPECT_EQ(form.projected->text(), "USD 1,000.00");
  // The dialog is never shown here, so isVisible would be false for each child. isVisibleTo tells
  // whether the label would appear once the dialog does.
  EXPECT_FALSE(form.warning->isVisibleTo(&dialog));
  EXPECT_EQ(form.save->text(), "Save adjustment");

  form.save->click();
  EXPECT_EQ(boxes->shown(),
            QStringList({"Validation: Adjustment amount must be different from zero."}));
  // Rejected is also the result a new dialog starts with, so here it means that the save did not
  // accept the form.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The zero check ends with a message alone and puts no question to the user.
  EXPECT_TRUE(boxes->questions.isEmpty());
}

// One form is used for all cases, so each amount must replace the previous one rather than add to
// it.
TEST_F(BalanceAdjustmentDialogTest, TypedAmountRecoloursAndMovesTheProjectedBalance) {
  struct Case {
    const char* typed;
    const char* color;
    const char* projected;
  };
  // The projection is the balance plus the signed amount: 1,000.00 - 50 gives 950.00 and 1,000.00
  // - 1,234.56 gives -234.56, so an adjustment may take the account below zero. The "0" after a
  // positive amount checks that the colour goes back to neutral.
  const Case cases[] = {
      {"-50", "#F48771", "USD 950.00"},
      {"25.5", "#4EC9B0", "USD 1,025.50"},
      {"0", "#D7BA7D", "USD 1,000.00"},
      {"-1234.56", "#F48771", "USD -234.56"},
  };
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form.type_amount(c.typed);
    EXPECT_EQ(form.amount_color(), c.color);
    EXPECT_EQ(form.balance_as_of->text(), "USD 1,000.00");
    EXPECT_EQ(form.projected->text(), c.projected);
  }
}

// Walks one form through three changes in turn; the date and the amount set earlier stay in force
// for the later checks.
TEST_F(BalanceAdjustmentDialogTest, PreviewFollowsTheAccountTheDateAndTheNumberFormat) {
  // Falls between the two dates the form will show, so it counts on 15 June (1000 - 300 = 700) but
  // not on 9 June.
  ledger.expense(bank, "300", "2024-06-10");
  ledger.income(card, "80", "2024-06-01");
  // The separators are swapped, so both the labels and the typed "-0,5" have to follow the
  // setting.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);
  EXPECT_EQ(form.balance_as_of->text(), "USD 700,00");

  // The balance at the end of an earlier day leaves out what came after it.
  form.date->setDate(QDate(2024, 6, 9));
  EXPECT_EQ(form.balance_as_of->text(), "USD 1.000,00");
  form.type_amount("-0,5");
  // 1.000,00 - 0,50 = 999,50: the typed comma was read as the decimal separator.
  EXPECT_EQ(form.projected->text(), "USD 999,50");

  // The id is wrapped as qlonglong because std::int64_t can be a different integer type, which
  // QVariant does not take without ambiguity.
  form.account->setCurrentIndex(form.account->findData(QVariant::fromValue<qlonglong>(card)));
  EXPECT_EQ(form.currency->text(), "EUR");
  EXPECT_EQ(form.amount_label->text(), "Adjustment amount (EUR):");
  // The date is still 9 June, after the income of 1 June, so the card stands at 80. The typed -0,5
  // survives the change of account and gives 79,50.
  EXPECT_EQ(form.balance_as_of->text(), "EUR 80,00");
  EXPECT_EQ(form.projected->text(), "EUR 79,50");
}

// Checks that an adjustment being edited is not counted twice: once in the balance and again as
// the amount.
TEST_F(BalanceAdjustmentDialogTest, EditingLeavesTheAdjustmentItselfOutOfTheBalance) {
  // Stored through the service, so the row under edit has the shape that real adjustments get.
  const auto feedback = service.record_balance_adjustment(
      {{"account_id", bank}, {"signed_amount", 200}, {"tx_date", "2024-06-08"}, {"note", "fix"}});
  const std::int64_t id = feedback.payload.at("transaction_id").get<std::int64_t>();
  // Dated after the adjustment, so it stays out of the preview for 8 June but counts in the final
  // balance of the account.
  ledger.expense(bank, "30", "2024-06-12");
  const std::optional<db::TransactionRecord> stored = db.transaction.get(id);
  ASSERT_TRUE(stored);

  BalanceAdjustmentDialog dialog(context(), nullptr, {.tx = *stored, .service = &service});
  const Form form(dialog);
  EXPECT_EQ(form.save->text(), "Update adjustment");
  EXPECT_EQ(form.account->currentData().toLongLong(), bank);
  EXPECT_EQ(form.date->date(), QDate(2024, 6, 8));
  EXPECT_EQ(form.amount->value(), 200.0);
  EXPECT_EQ(form.amount_color(), "#4EC9B0");
  EXPECT_EQ(form.note->toPlainText(), "fix");
  // On 8 June the account holds 1000 + 200. The form takes its own 200 back out and shows
  // 1,000.00, then adds the amount again for the projection of 1,200.00.
  EXPECT_EQ(form.balance_as_of->text(), "USD 1,000.00");
  // The stored balance at that date.
  EXPECT_EQ(form.projected->text(), "USD 1,200.00");

  // Turned into a correction downwards, the record updates the same row.
  form.type_amount("-75");
  form.save->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // Accepting the dialog stores nothing; the row changes only when its record goes to the service
  // under the same id.
  service.update_balance_adjustment(id, dialog.get_data().to_record());
  const std::optional<db::TransactionRecord> updated = db.transaction.get(id);
  ASSERT_TRUE(updated);
  // The sign is kept as the transaction type and the amount is stored positive: -75 becomes an
  // expense of 7500 cents.
  EXPECT_EQ(updated->type, "expense");
  EXPECT_EQ(updated->amount, Money::from_cents(7500));
  EXPECT_EQ(updated->payment_method, "balance_adjustment");
  // The literals are cents with the digit mark at the decimal point. The old +200 must be gone
  // completely: 1000 - 30 - 75 = 895.
  EXPECT_EQ(db.account.get(bank)->balance, Money::from_cents(1000'00 - 30'00 - 75'00));
}

// The accounts were created on 2024-01-01, so 31 December is the last day that warns and 1 January
// the first that does not.
TEST_F(BalanceAdjustmentDialogTest, ADateBeforeTheAccountWasCreatedWarnsAndAsks) {
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);
  form.date->setDate(QDate(2023, 12, 31));
  EXPECT_TRUE(form.warning->isVisibleTo(&dialog));
  EXPECT_EQ(form.warning->text(),
            "The selected date is earlier than this account's creation date in KELVO.");
  form.type_amount("10");

  // Declined: the form stays open with its values.
  form.save->click();
  // No answer has been queued in boxes->answers yet, and the question then counts as declined.
  EXPECT_EQ(boxes->questions,
            QStringList({"Confirm balance adjustment: The selected date is earlier than the "
                         "account creation date in KELVO. Do you want to continue?"}));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(form.amount->value(), 10.0);

  // The same form is saved again after the refusal, now with a yes waiting for the question.
  boxes->answers = {true};
  form.save->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.get_data().tx_date, "2023-12-31");

  // On the creation day nothing warns any more.
  form.date->setDate(QDate(2024, 1, 1));
  // Only the day is compared: the account was created at 09:00, yet the whole of 1 January passes
  // without a warning.
  EXPECT_FALSE(form.warning->isVisibleTo(&dialog));
}

// Makes sure that a hasty Enter on the real question box does not confirm the early date.
TEST_F(BalanceAdjustmentDialogTest, EnterOnTheDateQuestionAnswersNo) {
  // The program's own question box, answered with Enter.
  seams.message_boxes = make_qt_message_boxes();
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);
  form.date->setDate(QDate(2023, 6, 1));
  form.type_amount("10");
  // Shown so that the visibility check at the end can tell an open form from a closed one.
  dialog.show();
  QString asked;
  // Has to be registered before the click, because the click does not return until the modal box
  // has been closed.
  fakes::when_modal_shown<QMessageBox>([&asked](QMessageBox& box) {
    asked = box.text();
    QTest::keyClick(&box, Qt::Key_Return);
  });
  form.save->click();
  // The text stays empty if no box appeared, so this also proves that the question was really
  // asked.
  EXPECT_TRUE(asked.startsWith("The selected date is earlier"));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.isVisible());
}

// A preselection that the form cannot honour must end on the default account, not on an empty
// choice.
TEST_F(BalanceAdjustmentDialogTest, AccountsThatTakeNoAdjustmentFallBackToTheDefaultAccount) {
  // Written straight into the table, so the test does not depend on the service agreeing to adjust
  // a cash account.
  const std::int64_t on_cash = insert_transaction_row(cash, "income", 500, "2024-06-02", "",
                                                      std::nullopt, 0, "balance_adjustment");
  const db::TransactionRecord cash_adjustment = *db.transaction.get(on_cash);
  struct Case {
    const char* name;
    BalanceAdjustmentOptions options;
  };
  // Covers an account of the wrong type, an id that no account has, and a stored adjustment whose
  // account is not in the list. Each must also show the bank's balance, not just its name.
  const Case cases[] = {
      {"cash account requested", {.account_id = cash, .service = &service}},
      {"unknown account requested", {.account_id = 9999, .service = &service}},
      {"adjustment on a cash account", {.tx = cash_adjustment, .service = &service}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BalanceAdjustmentDialog dialog(context(), nullptr, c.options);
    const Form form(dialog);
    EXPECT_EQ(form.account->currentData().toLongLong(), bank);
    EXPECT_EQ(form.balance_as_of->text(), "USD 1,000.00");
  }
}

// With no account to take a currency from, the form uses the setting, stored here as "eur" and
// shown in upper case.
TEST_F(BalanceAdjustmentDialogTest, WithoutEligibleAccountsThePreviewUsesTheDefaultCurrency) {
  db.setting.set("default_currency", "eur");
  // Only cash accounts left: every bank and credit account becomes cash.
  sql().execute("UPDATE accounts SET account_type = 'cash'");
  BalanceAdjustmentDialog dialog(context(), nullptr, {.service = &service});
  const Form form(dialog);
  EXPECT_EQ(form.account->count(), 0);
  EXPECT_EQ(form.currency->text(), "EUR");
  form.type_amount("12");
  // Without an account the balance counts as zero, so the projection is the typed amount: 0 + 12 =
  // 12.00.
  EXPECT_EQ(form.balance_as_of->text(), "EUR 0.00");
  EXPECT_EQ(form.projected->text(), "EUR 12.00");
  // The amount is not zero, so the refusal can only come from the missing account.
  form.save->click();
  EXPECT_EQ(boxes->shown(),
            QStringList({"Validation: There are no eligible accounts for this operation."}));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Follows a record from typing to the stored row, with the test making the service call that the
// dialog leaves to its caller.
TEST_F(BalanceAdjustmentDialogTest, SavedRecordIsWhatTheAccountsServiceStores) {
  struct Case {
    const char* typed;
    const char* note;
    std::optional<std::string> kept_note;
    const char* type;
    std::int64_t cents;
  };
  // Notes are trimmed, and one made only of spaces becomes no note rather than an empty string.
  // The amount 0.01 checks that a single cent survives the way from the spin box to the row.
  const Case cases[] = {
      {"-50", "  bank fee  ", "bank fee", "expense", 5000},
      {"0.01", "   ", std::nullopt, "income", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = card, .service = &service});
    const Form form(dialog);
    form.date->setDate(QDate(2024, 6, 15));
    form.type_amount(c.typed);
    form.note->setPlainText(c.note);
    form.save->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const BalanceAdjustmentData data = dialog.get_data();
    EXPECT_EQ(data.account_id, card);
    EXPECT_EQ(data.tx_date, "2024-06-15");
    EXPECT_EQ(data.note, c.kept_note);

    // The service gets exactly what the dialog handed back, so a mismatch in field names or sign
    // between the two would show up here.
    const auto feedback = service.record_balance_adjustment(data.to_record());
    const auto stored =
        db.transaction.get(feedback.payload.at("transaction_id").get<std::int64_t>());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, c.type);
    EXPECT_EQ(stored->amount, Money::from_cents(c.cents));
    EXPECT_EQ(stored->note, c.kept_note);
    EXPECT_EQ(stored->account_id, card);
  }
}

// Runs the dialog through its entry function, which gives back no value on cancel and the
// collected data on save.
TEST_F(BalanceAdjustmentDialogTest, CancelHandsBackNothingAndNothingIsStored) {
  const std::int64_t before = transactions();
  // Stands in for the modal run: it receives the built dialog, acts as the user and returns the
  // result the run would have given.
  seams.run_dialog = [](QDialog& dialog) {
    Form form(static_cast<BalanceAdjustmentDialog&>(dialog));
    form.type_amount("-20");
    form.cancel->click();
    return dialog.result();
  };
  EXPECT_FALSE(run_balance_adjustment_dialog(context(), nullptr, {.account_id = bank}));
  EXPECT_EQ(transactions(), before);
  EXPECT_EQ(db.account.get(bank)->balance, Money::from_cents(1000'00));

  seams.run_dialog = [](QDialog& dialog) {
    // Two separate Forms are fine here, since the typed amount lives in the dialog's widget and
    // not in the Form.
    Form(static_cast<BalanceAdjustmentDialog&>(dialog)).type_amount("-20");
    Form(static_cast<BalanceAdjustmentDialog&>(dialog)).save->click();
    return dialog.result();
  };
  const auto saved = run_balance_adjustment_dialog(context(), nullptr, {.account_id = bank});
  ASSERT_TRUE(saved);
  // The data keeps the sign, -20 as -2000 cents; the split into type and positive amount comes
  // later, in the service.
  EXPECT_EQ(saved->signed_amount, Money::from_cents(-2000));
  // The form itself writes nothing.
  EXPECT_EQ(transactions(), before);
}

// The account vanishes while the form is open, so the next preview has nothing to compute from.
TEST_F(BalanceAdjustmentDialogTest, AFailingPreviewIsReportedAndTheFormStaysUsable) {
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);
  // The account disappears behind the form's back.
  sql().execute("PRAGMA foreign_keys = OFF");
  // With foreign key checks off, rows that refer to the account neither block the delete nor go
  // with it.
  sql().execute("DELETE FROM accounts WHERE id = ?", {bank});
  form.type_amount("5");
  // One typed digit must give one warning, not one for the key and another for interpretText.
  // ASSERT protects the indexing below.
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_TRUE(boxes->boxes[0].text.contains("not found")) << boxes->boxes[0].text.toStdString();
  // The last figures stay; the amount still recolours.
  EXPECT_EQ(form.balance_as_of->text(), "USD 1,000.00");
  // The colour depends on the sign of the amount alone, so it changes although the balance could
  // not be read.
  EXPECT_EQ(form.amount_color(), "#4EC9B0");
}

// The language is set before the dialog is built, and the texts of the form and of its validation
// message are both expected to follow it.
TEST_F(BalanceAdjustmentDialogTest, TextsFollowTheLanguageSetting) {
  set_language("es");
  BalanceAdjustmentDialog dialog(context(), nullptr, {.account_id = bank, .service = &service});
  const Form form(dialog);
  EXPECT_EQ(dialog.windowTitle(), "Ajuste de saldo");
  EXPECT_EQ(form.amount_label->text(), "Monto del ajuste (USD):");
  EXPECT_EQ(form.save->text(), "Guardar ajuste");
  EXPECT_EQ(form.cancel->text(), "Cancelar");
  EXPECT_EQ(form.note->placeholderText(), "Nota de conciliación opcional...");
  form.save->click();
  EXPECT_EQ(boxes->shown(),
            QStringList({"Validacion: El monto del ajuste debe ser diferente de cero."}));
}

}  // namespace
}  // namespace kelvo::ui

/*
 * Opens the transfer form over a test database, fills its fields by object name and checks what it
 * shows, what it refuses and what it hands over. The fixture fixes today's date and swaps the
 * program's message boxes for a recorder, so a refusal is read from the recorded boxes. A case
 * first writes its accounts and settings, then builds the dialog, sets or types the fields and
 * presses save. Some cases stop at the form's own data, while others pass that data to the
 * transactions service and read the balances back.
 */
#include "kelvo/ui/dialogs/transfer_dialog.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "field_typing.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using app::view_services::TransactionsViewService;
using app::view_services::TransferForm;
using core::Money;
using fakes::RecordingBoxes;

// A fixed day keeps date checks independent of the clock. It is the form's initial date, so a
// saved form returns "2024-06-03", and a card created on 2024-06-10 counts as newer than the
// payment.
const QDate TRANSFER_TODAY(2024, 6, 3);

// Shared set-up for the form's cases. Members are initialised before the constructor's body runs,
// so the recorder already exists when it is installed as the fallback.
class TransferDialogTest : public test::DatabaseTest {
 protected:
  TransferDialogTest() {
    previous_ = set_fallback_message_boxes(boxes);
    seams.today = [] { return TRANSFER_TODAY; };
    // Each case makes the accounts it needs; the file's default one goes.
    sql().execute("DELETE FROM accounts");
  }
  // The fallback outlives a single test, so the earlier one is put back here. Otherwise later
  // tests in the same process would go on writing to this test's recorder.
  ~TransferDialogTest() override { set_fallback_message_boxes(previous_); }

  ViewContext context() { return ViewContext{db, seams, async}; }

  // Looks a child up by type and object name, at any depth. A miss is recorded as a failure with
  // the name and null is still returned, because gtest's ASSERT macros only work in functions that
  // return void.
  template <class W>
  static W* child(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static NumberMaskedSpinBox* amount(QWidget& d) {
    return child<NumberMaskedSpinBox>(d, "source_amount_spin");
  }
  static NumberMaskedSpinBox* rate(QWidget& d) {
    return child<NumberMaskedSpinBox>(d, "exchange_rate_spin");
  }
  static NumberMaskedSpinBox* destination(QWidget& d) {
    return child<NumberMaskedSpinBox>(d, "destination_amount_spin");
  }
  static QComboBox* from(QWidget& d) { return child<QComboBox>(d, "from_account_combo"); }
  static QComboBox* to(QWidget& d) { return child<QComboBox>(d, "to_account_combo"); }
  static void save(QWidget& d) { child<QPushButton>(d, "save_button")->click(); }
  // Picks an account by the id kept as the item's data, so a case does not depend on list order.
  // The ASSERT leaves only this helper: after a miss the test goes on with the old selection.
  static void select(QComboBox* combo, std::int64_t id) {
    const int index = combo->findData(QVariant::fromValue<qlonglong>(id));
    ASSERT_GE(index, 0) << id;
    combo->setCurrentIndex(index);
  }
  // Keeps the order of the list, so comparing the result checks sorting as well as membership.
  static QStringList item_texts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
      texts.push_back(combo->itemText(i));
    return texts;
  }
  // Accounts made here open with 500.00 in their own currency. The balance checks further down
  // count from that figure.
  std::int64_t account(const std::string& name, const std::string& type,
                       const std::string& currency) {
    return ledger.account(name, "500.00", type, currency);
  }

  // Shared with the global fallback. Boxes are kept in the order shown, so a case clears the list
  // or notes its size before the step it measures.
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  ViewSeams seams;
  AsyncWork async;
  test::LedgerBuilder ledger{db};

 private:
  // The fallback in place before this test, held only to be restored.
  std::shared_ptr<MessageBoxes> previous_;
};

// The accounts are made out of alphabetical order, yet "Pocket" is expected before "Savings", so
// the lists are sorted by name. Bank and cash accounts can send in both modes; the types "credit"
// and "card" appear only as destinations of a card payment.
TEST_F(TransferDialogTest, EachModeListsOnlyItsEligibleAccounts) {
  account("Savings", "bank", "USD");
  account("Amex", "credit", "USD");
  account("Pocket", "cash", "EUR");
  account("Visa", "card", "USD");
  struct Case {
    TransferDialogMode mode;
    const char* title;
    QStringList sources;
    QStringList destinations;
  };
  const Case cases[] = {
      {TransferDialogMode::Transfer,
       "Transfer between accounts",
       {"Pocket (EUR)", "Savings (USD)"},
       {"Pocket (EUR)", "Savings (USD)"}},
      {TransferDialogMode::CreditPayment,
       "Credit card payment",
       {"Pocket (EUR)", "Savings (USD)"},
       {"Amex (USD)", "Visa (USD)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TransferDialog dialog(context(), c.mode);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(child<QLabel>(dialog, "transfer_title")->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(child<QPushButton>(dialog, "save_button")->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(item_texts(from(dialog)), c.sources);
    EXPECT_EQ(item_texts(to(dialog)), c.destinations);
    EXPECT_EQ(child<QDateEdit>(dialog, "date_edit")->date(), TRANSFER_TODAY);
  }
}

// With one currency on both sides the rate is fixed at 1 and the destination mirrors the amount.
// Both fields are disabled, so the amount is the only figure left to enter.
TEST_F(TransferDialogTest, EqualCurrenciesLockTheRateAtOneAndLetTheDestinationFollow) {
  const std::int64_t checking = account("Checking", "bank", "USD");
  const std::int64_t savings = account("Savings", "bank", "USD");
  TransferDialog dialog(context());
  select(from(dialog), checking);
  select(to(dialog), savings);
  EXPECT_FALSE(rate(dialog)->isEnabled());
  // The destination receives the amount itself, so it only shows it: a
  // figure typed there was never what the transfer stored.
  EXPECT_FALSE(destination(dialog)->isEnabled());
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 1.0);
  amount(dialog)->setValue(250.5);
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 250.5);
  // A second value shows that the destination follows later changes too, not just the first. The
  // amount then returns to 250.50, which the form data must give as 25050 cents.
  amount(dialog)->setValue(240);
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 1.0);
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 240);
  amount(dialog)->setValue(250.5);
  EXPECT_EQ(child<QLabel>(dialog, "exchange_rate_label")->text(),
            QString::fromUtf8("Exchange rate (USD \u2192 USD):"));
  const TransferForm data = dialog.get_data();
  EXPECT_EQ(data.exchange_rate, 1.0);
  EXPECT_EQ(data.converted_amount, Money::from_cents(25050));
  EXPECT_EQ(data.amount, Money::from_cents(25050));
}

// Amount, rate and destination depend on one another: a new amount or rate recomputes the
// destination, and a new destination recomputes the rate. The signal counts guard against a loop
// in which one update sets off another.
TEST_F(TransferDialogTest, DifferentCurrenciesKeepTheThreeFieldsInStepBothWays) {
  const std::int64_t dollars = account("Dollars", "bank", "USD");
  const std::int64_t euros = account("Euros", "bank", "EUR");
  TransferDialog dialog(context());
  select(from(dialog), dollars);
  select(to(dialog), euros);
  EXPECT_TRUE(rate(dialog)->isEnabled());
  EXPECT_EQ(child<QLineEdit>(dialog, "source_currency_edit")->text(), QStringLiteral("USD"));
  EXPECT_EQ(child<QLineEdit>(dialog, "destination_currency_edit")->text(), QStringLiteral("EUR"));
  EXPECT_EQ(child<QLabel>(dialog, "source_amount_label")->text(),
            QStringLiteral("Source amount (USD):"));
  EXPECT_EQ(child<QLabel>(dialog, "destination_amount_label")->text(),
            QStringLiteral("Destination amount (EUR):"));
  EXPECT_EQ(amount(dialog)->prefix(), QStringLiteral("USD "));
  EXPECT_EQ(destination(dialog)->prefix(), QStringLiteral("EUR "));

  // The spies count value changes, including those the form makes itself. They are cleared before
  // a measured step so that only that step's signals count.
  QSignalSpy rate_changes(rate(dialog), &QDoubleSpinBox::valueChanged);
  QSignalSpy destination_changes(destination(dialog), &QDoubleSpinBox::valueChanged);
  amount(dialog)->setValue(100);
  // 100 at 0.92 gives 92.00. Setting the destination to 95 then gives a rate of 95 / 100 = 0.95,
  // and an amount of 200 at that rate gives 190.00.
  rate(dialog)->setValue(0.92);
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 92.00);
  // Typing the destination moves the rate, once, and nothing moves back.
  rate_changes.clear();
  destination_changes.clear();
  destination(dialog)->setValue(95);
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 0.95);
  EXPECT_EQ(rate_changes.count(), 1);
  EXPECT_EQ(destination_changes.count(), 1);
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 95.00);
  // Then the amount moves the destination at the new rate, once.
  rate_changes.clear();
  destination_changes.clear();
  amount(dialog)->setValue(200);
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 190.00);
  EXPECT_EQ(destination_changes.count(), 1);
  EXPECT_EQ(rate_changes.count(), 0);
  // A rate with no two-decimal form rounds the destination half-up.
  rate(dialog)->setValue(0.333333);
  // 200 x 0.333333 = 66.6666, shown as 66.67. Setting the destination to 100 afterwards gives 100
  // / 200 = 0.5.
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 66.67);
  destination(dialog)->setValue(100);
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 0.5);

  // Back to equal currencies: the rate returns to 1 and the destination to
  // the source amount.
  const std::int64_t more_dollars = account("More dollars", "cash", "USD");
  // The extra dollar account is made after the first form was built, so a new form is opened to
  // choose it.
  TransferDialog same(context());
  select(from(same), dollars);
  select(to(same), euros);
  amount(same)->setValue(10);
  rate(same)->setValue(2);
  // Before this switch the form holds 10 at a rate of 2, a destination of 20. Expecting 1 and 10
  // afterwards shows that neither old figure survives the change of account.
  select(to(same), more_dollars);
  EXPECT_DOUBLE_EQ(rate(same)->value(), 1.0);
  EXPECT_DOUBLE_EQ(destination(same)->value(), 10.0);
  EXPECT_FALSE(rate(same)->isEnabled());
}

// 10000 / 0.01 needs a rate of 1000000, above the field's top of 999999. Working back from the
// clamped rate would give 9999.99, so the destination must stay at the 10000 entered.
TEST_F(TransferDialogTest, ARateBeyondItsRangeIsClampedAndTheDestinationStaysAsTyped) {
  const std::int64_t dollars = account("Dollars", "bank", "USD");
  const std::int64_t euros = account("Euros", "bank", "EUR");
  TransferDialog dialog(context());
  select(from(dialog), dollars);
  select(to(dialog), euros);
  // No amount nor rate until one is given.
  EXPECT_TRUE(amount(dialog)->bare_text(amount(dialog)->text()).isEmpty());
  EXPECT_TRUE(rate(dialog)->cleanText().isEmpty());
  amount(dialog)->setValue(0.01);
  destination(dialog)->setValue(10000);
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 999999.0);
  EXPECT_DOUBLE_EQ(destination(dialog)->value(), 10000.0);
}

// The cases also pin the order of the checks: accounts present, accounts different, amount, rate,
// destination. Several of them break more than one rule at once, and only the earliest one may be
// reported.
TEST_F(TransferDialogTest, EachFailedCheckWarnsInTurnAndKeepsTheFormOpen) {
  struct Case {
    const char* name;
    TransferDialogMode mode;
    // The accounts of the case, made before the form opens.
    std::function<void()> accounts;
    // Runs on an open form that already has an amount of 5 and a description, and breaks what the
    // case is about.
    std::function<void(TransferDialog&)> spoil;
    const char* message;
  };
  const auto two_currencies = [this] {
    account("Dollars", "bank", "USD");
    account("Euros", "cash", "EUR");
  };
  // Works by position: the lists are sorted by name, so "Dollars" is at 0 and "Euros" at 1, which
  // gives two different accounts and currencies.
  const auto pick_both = [](TransferDialog& d) {
    from(d)->setCurrentIndex(0);
    to(d)->setCurrentIndex(1);
  };
  const Case cases[] = {
      {"no accounts", TransferDialogMode::Transfer, [] {}, [](TransferDialog&) {},
       "There are no eligible accounts for this operation."},
      {"no credit account", TransferDialogMode::CreditPayment,
       [this] { account("Dollars", "bank", "USD"); }, [](TransferDialog&) {},
       "There are no eligible accounts for this payment."},
      {"the one bank account", TransferDialogMode::Transfer,
       [this] { account("Dollars", "bank", "USD"); },
       [](TransferDialog& d) {
         // A spin box clamps what it is given to its range, so the minimum has to drop to 0 before
         // 0 can be set. The amount is wrong here as well, yet the message about equal accounts is
         // expected, so that check comes first.
         amount(d)->setMinimum(0);
         amount(d)->setValue(0);
       },
       "From and To accounts must be different."},
      {"amount", TransferDialogMode::Transfer, two_currencies,
       [&](TransferDialog& d) {
         pick_both(d);
         // The destination derived from them is shown as it is (0.00), not
         // clamped to its minimum: let it take that, so the amount's own
         // check is the one reached.
         destination(d)->setMinimum(0);
         amount(d)->setMinimum(0);
         amount(d)->setValue(0);
         // Rate and destination are now zero along with the amount, and the amount's message must
         // still win.
         rate(d)->setMinimum(0);
         rate(d)->setValue(0);
       },
       "Amount must be greater than zero."},
      {"rate", TransferDialogMode::Transfer, two_currencies,
       [&](TransferDialog& d) {
         pick_both(d);
         // A zero rate makes the derived destination 0 too. The expected message shows that the
         // rate is checked before the destination.
         destination(d)->setMinimum(0);
         rate(d)->setMinimum(0);
         rate(d)->setValue(0);
       },
       "Exchange rate must be greater than zero."},
      {"destination", TransferDialogMode::Transfer, two_currencies,
       [&](TransferDialog& d) {
         pick_both(d);
         // The rate's minimum is left alone here. The amount is still 5, so the zero destination
         // is the entry that gets reported.
         destination(d)->setMinimum(0);
         destination(d)->setValue(0);
       },
       "Destination amount must be greater than zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Accounts left from the previous case would change which check fails, so each round starts
    // with none.
    sql().execute("DELETE FROM accounts");
    c.accounts();
    boxes->boxes.clear();
    TransferDialog dialog(context(), c.mode);
    amount(dialog)->setValue(5.0);  // a new form has no amount
    // A marker text: finding it again after the refusal shows that the form kept what was entered.
    child<QLineEdit>(dialog, "description_edit")->setText(QStringLiteral("kept"));
    c.spoil(dialog);
    save(dialog);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Exactly one box means the checks stop at the first failure. ASSERT is needed because the
    // lines below index the list.
    ASSERT_EQ(boxes->boxes.size(), 1U);
    EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
    EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Validation"));
    EXPECT_EQ(boxes->boxes[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(child<QLineEdit>(dialog, "description_edit")->text(), QStringLiteral("kept"));
  }
}

// With no card to pay, the destination side has no currency of its own and falls back to NIO.
// Against a USD source that counts as two currencies, so the rate can be edited, and the form data
// carries no destination id.
TEST_F(TransferDialogTest, ASideWithoutAccountsCountsAsNio) {
  account("Dollars", "bank", "USD");
  TransferDialog dialog(context(), TransferDialogMode::CreditPayment);
  EXPECT_EQ(to(dialog)->count(), 0);
  EXPECT_EQ(child<QLineEdit>(dialog, "destination_currency_edit")->text(), QStringLiteral("NIO"));
  EXPECT_TRUE(rate(dialog)->isEnabled()) << "USD differs from NIO";
  EXPECT_EQ(child<QLabel>(dialog, "exchange_rate_label")->text(),
            QString::fromUtf8("Exchange rate (USD \u2192 NIO):"));
  EXPECT_FALSE(dialog.get_data().to_account_id);
}

TEST_F(TransferDialogTest, AnAcceptedTransferIsStoredByTheService) {
  const std::int64_t dollars = account("Dollars", "bank", "USD");
  const std::int64_t euros = account("Euros", "cash", "EUR");
  TransferDialog dialog(context());
  select(from(dialog), dollars);
  select(to(dialog), euros);
  amount(dialog)->setValue(100);
  // The rate is not set directly: it comes from 92 / 100 = 0.92, the figure checked in the form
  // data below.
  destination(dialog)->setValue(92);
  // The outer blanks here and in the note must be gone from the returned data, while the blank
  // inside "Rent share" stays.
  child<QLineEdit>(dialog, "description_edit")->setText(QStringLiteral("  Rent share "));
  child<QCheckBox>(dialog, "optional_details_checkbox")->setChecked(true);
  child<QPlainTextEdit>(dialog, "note_edit")->setPlainText(QStringLiteral(" split "));
  // Hidden again, the note is still returned.
  child<QCheckBox>(dialog, "optional_details_checkbox")->setChecked(false);
  save(dialog);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const TransferForm data = dialog.get_data();
  EXPECT_EQ(data.from_account_id, dollars);
  EXPECT_EQ(data.to_account_id, euros);
  EXPECT_EQ(data.amount, Money::from_cents(10000));
  EXPECT_EQ(data.exchange_rate, 0.92);
  EXPECT_EQ(data.converted_amount, Money::from_cents(9200));
  EXPECT_EQ(data.tx_date, "2024-06-03");
  EXPECT_EQ(data.description, "Rent share");
  EXPECT_EQ(data.note, "split");

  // The form only collected the data; this call moves the money. The source goes from 500.00 to
  // 400.00, and the destination gains the converted 92.00 to reach 592.00.
  TransactionsViewService(db).transfer(data);
  EXPECT_EQ(db.account.get(dollars)->balance, core::Money::from_cents(40000));
  EXPECT_EQ(db.account.get(euros)->balance, core::Money::from_cents(59200));
}

// Types into the fields as a person would, under four pairs of separators. Text that does not fit
// the pair in force must be refused rather than read as some other number.
TEST_F(TransferDialogTest, TypedAmountsAndRatesAreTakenAsWrittenOrRefused) {
  const std::int64_t dollars = account("Dollars", "bank", "USD");
  const std::int64_t euros = account("Euros", "cash", "EUR");
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* amount;
    const char* rate;
    const char* refusal;  // nothing: saved with the two numbers below
    std::int64_t amount_cents;
    double rate_value;
  };
  // The first four rows write the same 1500.00 at 0.9 in different notations, so they share the
  // expected 150000 cents. In the refused rows the last two numbers are fillers that the loop
  // never reads.
  const Case cases[] = {
      {",", ".", "1,500", "0.9", nullptr, 150000, 0.9},
      {".", ",", "1.500", "0,9", nullptr, 150000, 0.9},
      {" ", ",", "1 500", "0,9", nullptr, 150000, 0.9},
      {"_", ".", "1_500", "0.9", nullptr, 150000, 0.9},
      // Never 100 USD into EUR 900.00, nor 12.50 into 1,250.00.
      {",", ".", "100", "0,9", "Enter a valid amount. This book writes numbers as 1,234.56.", 0, 0},
      {".", ",", "12.50", "1", "Enter a valid amount. This book writes numbers as 1.234,56.", 0, 0},
      {" ", ",", "12.50", "1", "Enter a valid amount. This book writes numbers as 1 234,56.", 0, 0},
      {"_", ".", "1_500,5", "1", "Enter a valid amount.", 0, 0},
      {",", ".", "1.500,5", "1", "Enter a valid amount. This book writes numbers as 1,234.56.", 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thousands) + c.decimal + " " + c.amount + " at " + c.rate);
    // The separators are stored before the form is built, so each round opens a form of its own
    // under its pair.
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    boxes->boxes.clear();
    TransferDialog dialog(context());
    dialog.show();
    select(from(dialog), dollars);
    select(to(dialog), euros);
    // Key presses go through the field's reading of text, which setValue would bypass.
    fakes::type_over(*amount(dialog), QString::fromUtf8(c.amount));
    fakes::type_over(*rate(dialog), QString::fromUtf8(c.rate));
    save(dialog);
    if (c.refusal != nullptr) {
      EXPECT_NE(dialog.result(), QDialog::Accepted);
      ASSERT_EQ(boxes->boxes.size(), 1U);
      EXPECT_EQ(boxes->boxes[0].text, QString::fromUtf8(c.refusal));
      continue;
    }
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const TransferForm data = dialog.get_data();
    EXPECT_EQ(data.amount, Money::from_cents(c.amount_cents));
    EXPECT_EQ(data.exchange_rate, std::optional<double>(c.rate_value));
  }
}

// The storage's refusal of a payment dated before its card is said from its
// words in the form's language (before, its English text was compared).
TEST_F(TransferDialogTest, AStorageRefusalIsSaidInTheFormsLanguage) {
  db.setting.set("language", "es");
  const std::int64_t bank = account("Dollars", "bank", "USD");
  const std::int64_t card = account("Visa", "credit", "USD");
  // Creates the card a week after the form's date of 2024-06-03, so the payment predates it and
  // the service must refuse.
  sql().execute("UPDATE accounts SET created_at = '2024-06-10 09:00:00' WHERE id = ?", {card});
  TransferDialog dialog(context(), TransferDialogMode::CreditPayment);
  // The commit function runs while the form is being saved, so a refusal by the service can keep
  // the form open and be shown as a message.
  dialog.set_commit([this](const app::view_services::TransferForm& form) {
    TransactionsViewService(db).record_credit_payment(form);
  });
  select(from(dialog), bank);
  select(to(dialog), card);
  amount(dialog)->setValue(50);
  boxes->boxes.clear();
  save(dialog);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].text,
            QString::fromUtf8("El pago de tarjeta no puede tener una fecha anterior a la creación "
                              "de la cuenta de la tarjeta."));
  // The card still has its opening 500.00, so the refused payment left its balance unchanged.
  EXPECT_EQ(db.account.get(card)->balance, core::Money::from_cents(50000));
}

// The two accounts differ in currency so that the labels have two distinct codes to show inside
// the translated text.
TEST_F(TransferDialogTest, CardPaymentTextsInSpanish) {
  db.setting.set("language", "es");
  account("Dollars", "bank", "USD");
  account("Visa", "credit", "EUR");
  TransferDialog dialog(context(), TransferDialogMode::CreditPayment);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Pago de tarjeta de crédito"));
  EXPECT_EQ(child<QLabel>(dialog, "exchange_rate_label")->text(),
            QString::fromUtf8("Tipo de cambio (USD \u2192 EUR):"));
  EXPECT_EQ(child<QLabel>(dialog, "destination_amount_label")->text(),
            QStringLiteral("Monto destino (EUR):"));
  EXPECT_EQ(child<QLineEdit>(dialog, "description_edit")->placeholderText(),
            QString::fromUtf8("Nota del pago de tarjeta…"));
}

}  // namespace
}  // namespace kelvo::ui

namespace kelvo::ui {
namespace {

// Here the point groups thousands and the comma marks decimals. The destination is derived from
// typed text and goes blank as soon as the amount or the rate cannot be read.
TEST_F(TransferDialogTest, OpensOnTwoAccountsAndDerivesTheDestinationOnlyFromTypedText) {
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  const std::int64_t checking = account("Checking", "bank", "USD");
  const std::int64_t euros = account("Euros", "bank", "EUR");
  TransferDialog dialog(context());
  // Money moves between two accounts: the form never opens on one twice.
  EXPECT_NE(from(dialog)->currentData(), to(dialog)->currentData());
  select(from(dialog), checking);
  select(to(dialog), euros);
  dialog.show();
  // 12,50 at 0,5 gives 6,25, written with the same decimal comma. The point in "12.50" is a
  // misplaced thousands mark under these settings, so that text yields no figure.
  fakes::type_over(*rate(dialog), QStringLiteral("0,5"));
  fakes::type_over(*amount(dialog), QStringLiteral("12,50"));
  EXPECT_EQ(destination(dialog)->bare_text(destination(dialog)->text()), QStringLiteral("6,25"));
  // Refused text gives no figure, not one made from the last value.
  fakes::type_over(*amount(dialog), QStringLiteral("12.50"));
  EXPECT_EQ(destination(dialog)->bare_text(destination(dialog)->text()), QString());
  // Restores a readable amount, so the blank destination below can only come from the rate.
  fakes::type_over(*amount(dialog), QStringLiteral("10"));
  // A rate with more decimals than the field keeps is refused, not rounded.
  fakes::type_over(*rate(dialog), QStringLiteral("0,0000001"));
  EXPECT_EQ(destination(dialog)->bare_text(destination(dialog)->text()), QString());
  // Both Enter keys must act as an attempt to save. The refused text stays in the field, so the
  // second key meets the same input as the first.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Counted rather than cleared: each key press must add exactly one box.
    const std::size_t shown = boxes->boxes.size();
    QTest::keyClick(rate(dialog), key);
    ASSERT_EQ(boxes->boxes.size(), shown + 1);
    EXPECT_EQ(boxes->boxes.back().text, QStringLiteral("Enter at most 6 decimals."));
    EXPECT_EQ(rate(dialog)->bare_text(rate(dialog)->text()), QStringLiteral("0,0000001"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

}  // namespace
}  // namespace kelvo::ui

/*
 * Drives the account dialog through its own widgets and checks what it hands back. Tests store
 * settings or accounts first, since the dialog is built from them, then change fields, press OK
 * through the fixture and read get_data(). Built without a record the dialog adds an account;
 * built with one it edits, and then offers neither an opening balance nor the default choice.
 * Refusals are observed in the fixture's recorded message boxes.
 */
#include "kelvo/ui/dialogs/account_dialog.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "field_typing.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "record_dialog_fixture.hpp"
#include "widget_values.hpp"

namespace kelvo::ui {
namespace {

using test_support::shown_texts;

class AccountDialogTest : public test_support::RecordDialogTest {
 protected:
  // Builds a record in memory only; nothing is inserted under id 7. The edit tests therefore show
  // that the dialog fills itself from the record it is given.
  static db::AccountRecord stored(const std::string& account_type, const std::string& currency) {
    db::AccountRecord account;
    account.id = 7;
    account.name = "Wallet";
    account.account_type = account_type;
    account.currency = currency;
    return account;
  }
};

using test_widgets::select_data;

TEST_F(AccountDialogTest, AddModeReturnsTheFilledRecord) {
  // Stored in lower case on purpose: the dialog must still settle on the MXN entry.
  db.setting.set("default_currency", "mxn");
  AccountDialog dialog(context());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Account"));
  EXPECT_EQ(dialog.name_edit()->placeholderText(), QStringLiteral("Account name…"));
  EXPECT_EQ(dialog.type_combo()->currentData().toString(), QStringLiteral("bank"));
  // Every region's currencies are offered; the stored default is current.
  EXPECT_GE(dialog.currency_combo()->findData(QStringLiteral("EUR")), 0);
  EXPECT_EQ(dialog.currency_combo()->currentText(), QStringLiteral("MXN"));
  EXPECT_EQ(dialog.balance_spin()->value(), 0.0);

  // The outer spaces must be gone from the returned name, while the field itself is free to keep
  // them.
  dialog.name_edit()->setText(QStringLiteral("  Savings  "));
  select_data(dialog.type_combo(), QStringLiteral("cash"));
  select_data(dialog.currency_combo(), QStringLiteral("EUR"));
  dialog.balance_spin()->setValue(1234.56);
  dialog.default_check()->setChecked(true);
  ASSERT_TRUE(press_ok(dialog));

  const AccountDialogData data = dialog.get_data();
  EXPECT_EQ(data.name, "Savings");
  EXPECT_EQ(data.account_type, "cash");
  // 1234.56 in the spin box becomes 123456 cents, with no rounding loss on the way from double to
  // Money.
  EXPECT_EQ(data.opening_balance, core::Money::from_cents(123456));
  EXPECT_EQ(data.currency, "EUR");
  EXPECT_EQ(data.set_as_default, std::optional<bool>(true));
  EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(AccountDialogTest, DefaultBoxIsCheckedOnlyWhenNoAccountExists) {
  // Empties the table so that the first dialog sees a book without accounts, whatever rows the
  // fixture began with.
  sql().exec_script("DELETE FROM accounts");
  {
    AccountDialog dialog(context());
    EXPECT_TRUE(dialog.default_check()->isChecked());
    auto* hint = dialog.findChild<QLabel*>(QStringLiteral("account_set_as_default_hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(),
              QStringLiteral("The default account is used automatically for new transactions."));
    EXPECT_TRUE(hint->wordWrap());
  }
  db.account.create({.name = "Bank"});
  AccountDialog dialog(context());
  EXPECT_FALSE(dialog.default_check()->isChecked());
  // The name is still blank, so OK is refused. The same dialog must then accept once a name is
  // typed, which shows that a refusal leaves it usable.
  EXPECT_FALSE(press_ok(dialog));
  dialog.name_edit()->setText(QStringLiteral("Second"));
  ASSERT_TRUE(press_ok(dialog));
  // An explicit false, not an empty optional: adding always answers the question, while editing
  // leaves it unanswered.
  EXPECT_EQ(dialog.get_data().set_as_default, std::optional<bool>(false));
}

TEST_F(AccountDialogTest, OnlyCreditCardsOpenBelowZero) {
  AccountDialog dialog(context());
  NumberMaskedSpinBox* balance = dialog.balance_spin();
  EXPECT_EQ(balance->minimum(), 0.0);
  // Under the initial bank type the minimum is 0, so the spin box clamps -10 to 0.
  balance->setValue(-10);
  EXPECT_EQ(balance->value(), 0.0);

  select_data(dialog.type_combo(), QStringLiteral("credit"));
  EXPECT_EQ(balance->minimum(), -AMOUNT_FIELD_MAX);
  EXPECT_EQ(balance->maximum(), AMOUNT_FIELD_MAX);
  balance->setValue(-50);
  EXPECT_EQ(balance->value(), -50.0);

  // Going back to bank raises the minimum to 0 and clamps -50. Returning to credit widens the
  // range again but does not bring the old figure back.
  select_data(dialog.type_combo(), QStringLiteral("bank"));
  EXPECT_EQ(balance->value(), 0.0);
  select_data(dialog.type_combo(), QStringLiteral("credit"));
  EXPECT_EQ(balance->value(), 0.0);
  // Half a unit below zero has a whole part of 0, so this checks that the sign survives: -0.5 must
  // come back as -50 cents.
  balance->setValue(-0.5);
  dialog.name_edit()->setText(QStringLiteral("Card"));
  ASSERT_TRUE(press_ok(dialog));
  EXPECT_EQ(dialog.get_data().opening_balance, core::Money::from_cents(-50));
}

TEST_F(AccountDialogTest, ATypeChangeKeepsARefusedOpeningBalanceForOkToRefuse) {
  // Narrowing the range as the type changes put the clamped value's text
  // ("0.00") over what was typed, and OK stored that 0.
  AccountDialog dialog(context());
  dialog.show();
  // With a name filled in, the amount is the only thing left for OK to refuse.
  dialog.name_edit()->setText(QStringLiteral("Card"));
  select_data(dialog.type_combo(), QStringLiteral("credit"));
  NumberMaskedSpinBox* balance = dialog.balance_spin();
  // The readable -50 comes first so that there is a negative value for the bank range to clamp;
  // the unreadable -50x is then the text that must survive the clamping.
  fakes::type_over(*balance, QStringLiteral("-50"));
  fakes::type_over(*balance, QStringLiteral("-50x"));
  select_data(dialog.type_combo(), QStringLiteral("bank"));
  // Reads the spin box's inner line edit, because value() would give a number and not the text as
  // typed.
  EXPECT_EQ(balance->findChild<QLineEdit*>()->text(), QStringLiteral("-50x"));
  EXPECT_FALSE(press_ok(dialog));
  EXPECT_EQ(shown_texts(*boxes), QStringList{"Validation: Enter a valid amount."});
}

TEST_F(AccountDialogTest, EditModePrefillsTypeAndCurrencyFromTheStoredAccount) {
  // Differs from the currencies stored in the cases, so an EUR shown below can only have come from
  // this default.
  db.setting.set("default_currency", "EUR");
  struct Case {
    std::string stored_type;
    std::string stored_currency;
    QString shown_type;
    QString shown_currency;
    // Untouched, the currency is given back as stored: a blank one follows
    // the book's default, and one outside the list is shown as written.
    std::string given_back;
  };
  // The type is normalised: "card" reads as credit, "Cash" as cash, and blank or unknown types as
  // bank. The currency is normalised for display only, so " mxn " shows as MXN but is given back
  // with its spaces and lower case.
  const Case cases[] = {
      {"card", "USD", "credit", "USD", "USD"},  {"credit", " mxn ", "credit", "MXN", " mxn "},
      {"Cash", "USD", "cash", "USD", "USD"},    {"", "", "bank", "EUR", ""},
      {"savings", "USD", "bank", "USD", "USD"}, {"bank", "XYZ", "bank", "XYZ", "XYZ"},
      {"bank", "US$", "bank", "US$", "US$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_type + "/" + c.stored_currency);
    AccountDialog dialog(context(), stored(c.stored_type, c.stored_currency));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Account"));
    EXPECT_EQ(dialog.name_edit()->text(), QStringLiteral("Wallet"));
    EXPECT_EQ(dialog.type_combo()->currentData().toString(), c.shown_type);
    EXPECT_EQ(dialog.currency_combo()->currentText(), c.shown_currency);
    // Read without pressing OK: get_data() reflects the widgets as they stand.
    const AccountDialogData data = dialog.get_data();
    EXPECT_EQ(data.account_type, c.shown_type.toStdString());
    EXPECT_EQ(data.currency, c.given_back);
    // Another choice is given as chosen.
    select_data(dialog.currency_combo(), QStringLiteral("CAD"));
    EXPECT_EQ(dialog.get_data().currency, "CAD");
    // After the switch to CAD, picking the stored code again must give the stored value. Cases
    // whose stored text matches no entry are skipped, as there is nothing to select.
    if (dialog.currency_combo()->findData(QString::fromStdString(c.stored_currency)) >= 0) {
      select_data(dialog.currency_combo(), QString::fromStdString(c.stored_currency));
      EXPECT_EQ(dialog.get_data().currency, c.given_back);
    }
  }
}

TEST_F(AccountDialogTest, OnlyTheProgramsCurrenciesAreOffered) {
  // A row added to the currencies table must not widen the choice. The count below is exact, so
  // adding or dropping an offered currency means changing it too.
  sql().exec_script("INSERT INTO currencies (code, name, region) VALUES ('XYZ', 'Nowhere', 'x')");
  AccountDialog dialog(context());
  EXPECT_EQ(dialog.currency_combo()->findData(QStringLiteral("XYZ")), -1);
  EXPECT_EQ(dialog.currency_combo()->count(), 30);
}

TEST_F(AccountDialogTest, EditModeHasNoOpeningBalanceAndNoDefaultChoice) {
  db::AccountRecord card = stored("credit", "USD");
  card.balance = core::Money::from_cents(-7500);
  AccountDialog dialog(context(), card);
  // Edit mode creates no such check box, so code that calls default_check() must allow for null.
  EXPECT_EQ(dialog.default_check(), nullptr);
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("account_set_as_default_hint")), nullptr);
  // Children of an unshown dialog are never visible, so without this the two visibility checks
  // would pass for any layout.
  dialog.show();
  EXPECT_FALSE(dialog.balance_spin()->isVisible());
  auto* form = dialog.findChild<QFormLayout*>();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->labelForField(dialog.balance_spin())->isVisible());

  // A value set on the hidden field must not leak out: the opening balance stays zero, and so does
  // the record's own balance of -7500 cents stay out of the result.
  dialog.balance_spin()->setValue(-20);
  ASSERT_TRUE(press_ok(dialog));
  const AccountDialogData data = dialog.get_data();
  EXPECT_TRUE(data.opening_balance.is_zero());
  // Empty means that the edit says nothing about the default account, which is not the same as
  // false.
  EXPECT_FALSE(data.set_as_default.has_value());
}

TEST_F(AccountDialogTest, BlankNamesAreRefusedAndTheDialogKeepsItsValues) {
  struct Case {
    std::string language;
    QString name;
    QString warning;
  };
  const Case cases[] = {
      {"en", "", "Validation: Account name cannot be empty."},
      {"en", "   ", "Validation: Account name cannot be empty."},
      {"es", " \t ", "Validación: El nombre de la cuenta no puede estar vacío."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + " '" + c.name.toStdString() + "'");
    // Set before the dialog is built, so that its texts and the warning use the case's language.
    set_language(c.language);
    // The recorder is shared by all cases; without clearing it, the count of one box below would
    // fail from the second case on.
    boxes->shown.clear();
    AccountDialog dialog(context());
    dialog.name_edit()->setText(c.name);
    // Credit must be selected before the balance is set, or the bank minimum of 0 would clamp
    // -12.5.
    select_data(dialog.type_combo(), QStringLiteral("credit"));
    dialog.balance_spin()->setValue(-12.5);
    EXPECT_FALSE(press_ok(dialog));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(shown_texts(*boxes), QStringList{c.warning});
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].level, MessageLevel::Warning);
    // The field keeps the blanks exactly as typed, so trimming for the check must not write back
    // to it.
    EXPECT_EQ(dialog.name_edit()->text(), c.name);
    EXPECT_EQ(dialog.type_combo()->currentData().toString(), QStringLiteral("credit"));
    EXPECT_EQ(dialog.balance_spin()->value(), -12.5);
  }
}

TEST_F(AccountDialogTest, UnlistedDefaultCurrencyLeavesTheFirstEntryCurrent) {
  // A default that no entry matches is not added to the list, unlike the unlisted currency of a
  // stored account, which edit mode shows as written.
  db.setting.set("default_currency", "ZZZ");
  AccountDialog dialog(context());
  // Guards the itemText(0) comparison below, which would otherwise compare against an empty string
  // for an empty list.
  ASSERT_GT(dialog.currency_combo()->count(), 0);
  EXPECT_EQ(dialog.currency_combo()->currentIndex(), 0);
  EXPECT_EQ(dialog.get_data().currency, dialog.currency_combo()->itemText(0).toStdString());
}

}  // namespace
}  // namespace kelvo::ui

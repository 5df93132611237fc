/*
 * Drives the transaction dialog through its widgets, found by object name, and checks the form
 * returned by get_data(), the messages shown and, in several tests, the row stored afterwards. The
 * fixture supplies a database with accounts, a fixed current day, a scripted file picker and
 * message boxes that record what they are told. Settings such as language, separators and the tag
 * limit are written before the dialog that should use them is built. Saving ends either in an
 * accepted dialog or in a recorded warning with the form still open. Tests that need a changed or
 * copied row hand get_data() to TransactionsViewService themselves.
 */
#include "kelvo/ui/dialogs/transaction_dialog.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field_typing.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"
#include "kelvo/ui/widgets/tag_selector.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::type_over;

using app::view_services::TransactionForm;
using app::view_services::TransactionsViewService;
using core::Money;
using fakes::RecordingBoxes;

// A fixed day makes the default date predictable. No stored or typed date in these tests equals
// it, so a date field that shows it must have kept or fallen back to the default.
const QDate TODAY(2024, 5, 20);

// Answers every open dialog with `answer` and records what it was asked.
class ScriptedFilePicker final : public FilePicker {
 public:
  QString open_file(QWidget*, const QString& title, const QString& folder,
                    const QString& filters) override {
    asked.push_back({title, folder, filters});
    return answer;
  }
  // Gives back an empty path and leaves the last pointer untouched; the script covers open_file
  // alone.
  QString save_file(QWidget*, const QString&, const QString&, const QString&, QString*) override {
    return {};
  }
  struct Call {
    QString title;
    QString folder;
    QString filters;
  };
  // Empty, as it is at the start, plays the part of a cancelled picker.
  QString answer;
  std::vector<Call> asked;
};

// GoogleTest builds a new object of this class for each test, so the recorded boxes, the picker's
// answer and the accounts below do not carry over from one test to the next.
class TransactionDialogTest : public test::DatabaseTest {
 protected:
  // The fallback message boxes are shared by the whole process, so the ones in place before are
  // kept for the destructor to put back. The seams are filled here, before a test calls context()
  // to build a dialog.
  TransactionDialogTest() {
    previous_ = set_fallback_message_boxes(boxes);
    seams.file_picker = picker;
    seams.today = [] { return TODAY; };
  }
  // Without this, code run after the test would go on sending its messages to this test's
  // recorder.
  ~TransactionDialogTest() override { set_fallback_message_boxes(previous_); }

  ViewContext context() { return ViewContext{db, seams, async}; }

  // findChild matches the class as well as the object name, so a renamed widget or one of another
  // class fails here with its name in the output. The check is an EXPECT because the ASSERT macros
  // need a function that returns void, and this one returns the widget.
  template <class W>
  static W* child(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static FormulaAmountEdit* amount(QWidget& d) {
    return child<FormulaAmountEdit>(d, "amount_edit");
  }
  static NumberMaskedSpinBox* rate(QWidget& d) {
    return child<NumberMaskedSpinBox>(d, "exchange_rate_spin");
  }
  static NumberMaskedSpinBox* converted(QWidget& d) {
    return child<NumberMaskedSpinBox>(d, "converted_amount_spin");
  }
  static QCheckBox* foreign(QWidget& d) { return child<QCheckBox>(d, "foreign_currency_checkbox"); }
  static SearchableComboBox* category(QWidget& d) {
    return child<SearchableComboBox>(d, "category_combo");
  }
  static TagMultiSelectButton* tags(QWidget& d) {
    return child<TagMultiSelectButton>(d, "tag_selector");
  }
  // Clicks the real button instead of calling accept(), so the button's connection is tested along
  // with the checks. A click that is refused shows up as a result() other than Accepted.
  static void save(QWidget& d) { child<QPushButton>(d, "save_button")->click(); }
  // Looks an entry up by its data, not its label, because a label can also carry icons and a
  // parent's name. If nothing matches, the ASSERT leaves this helper alone: the combo keeps its
  // entry and the test goes on, marked as failed.
  static void select_data(QComboBox* combo, const QVariant& data) {
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << data.toString().toStdString();
    combo->setCurrentIndex(index);
  }
  static QStringList item_texts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
      texts.push_back(combo->itemText(i));
    return texts;
  }

  // Held by shared pointer because the process-wide fallback keeps hold of the same recorder while
  // the tests read from it.
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
  ViewSeams seams;
  AsyncWork async;
  // Must stay above bank and wallet: members are initialised in the order they are declared, and
  // both accounts are created through this builder.
  test::LedgerBuilder ledger{db};
  std::int64_t bank = ledger.account("Bank", "1000.00");
  // A EUR account in a book whose default currency is USD, so tests can tell the account's
  // currency from the default one.
  std::int64_t wallet = ledger.account("Wallet", "50.00", "cash", "EUR");

 private:
  std::shared_ptr<MessageBoxes> previous_;
};

TEST_F(TransactionDialogTest, ANewFormOpensAsAnExpenseOfTodayWithTheBoxOff) {
  TransactionDialog dialog(context());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Transaction"));
  EXPECT_EQ(child<QLabel>(dialog, "transaction_title")->text(), QStringLiteral("New Transaction"));
  EXPECT_EQ(child<QPushButton>(dialog, "save_button")->text(), QStringLiteral("Save Transaction"));
  EXPECT_EQ(dialog.transaction_type(), QStringLiteral("expense"));
  EXPECT_TRUE(amount(dialog)->styleSheet().contains(QStringLiteral("#F48771")));
  EXPECT_EQ(child<QDateEdit>(dialog, "date_edit")->date(), TODAY);
  // A new form shows no amount text, yet value() has to return some number and gives the field's
  // minimum, 0.01. The one cent in get_data() further down comes from the same place; trying to
  // save such a form is refused.
  EXPECT_DOUBLE_EQ(amount(dialog)->value(), 0.01);
  EXPECT_EQ(child<QComboBox>(dialog, "payment_method_combo")->currentText(),
            QStringLiteral("Cash"));
  EXPECT_FALSE(foreign(dialog)->isChecked());
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 1.0);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 0.01);
  // The list's type is spelled out because the pointers are of two different classes, and a braced
  // list cannot deduce a common base from them.
  for (QWidget* fx : std::initializer_list<QWidget*>{
           rate(dialog), converted(dialog), child<QComboBox>(dialog, "source_currency_combo")})
    EXPECT_FALSE(fx->isEnabled()) << fx->objectName().toStdString();
  EXPECT_EQ(child<QComboBox>(dialog, "source_currency_combo")->currentText(),
            QStringLiteral("USD"));
  // The dialog has not been shown, so isVisible() would be false for any widget in it.
  // isVisibleTo() asks whether the part would appear once the dialog does.
  EXPECT_FALSE(child<QWidget>(dialog, "optional_details")->isVisibleTo(&dialog));
  // The accounts in name order, the book's default one (General) selected.
  EXPECT_EQ(item_texts(child<QComboBox>(dialog, "account_combo")),
            (QStringList{"Bank", "General", "Wallet"}));
  EXPECT_EQ(child<QLabel>(dialog, "account_currency_label")->text(),
            QStringLiteral("Account currency: USD"));

  const TransactionForm data = dialog.get_data();
  EXPECT_EQ(data.tx_date, "2024-05-20");
  EXPECT_EQ(data.tx_type, "expense");
  EXPECT_EQ(data.amount, Money::from_cents(1));
  EXPECT_EQ(data.stored_amount, Money::from_cents(1));
  // With the box off the conversion is absent from the form, even though its disabled widgets
  // display a rate of 1.0 and an amount of 0.01.
  EXPECT_FALSE(data.base_currency);
  EXPECT_FALSE(data.exchange_rate);
  EXPECT_FALSE(data.converted_amount);
  EXPECT_EQ(data.account_id, db.account.get_default()->id);
  EXPECT_EQ(child<QComboBox>(dialog, "account_combo")->currentText(), QStringLiteral("General"));
  // Fields left blank come back as no value, not as empty strings.
  EXPECT_FALSE(data.category);
  EXPECT_FALSE(data.subcategory);
  EXPECT_EQ(data.payment_method, "cash");
  EXPECT_FALSE(data.description);
  EXPECT_FALSE(data.note);
  EXPECT_FALSE(data.receipt_path);
  EXPECT_TRUE(data.tags.empty());
}

TEST_F(TransactionDialogTest, TextsFollowTheLanguageSetting) {
  db.setting.set("language", "es");
  TransactionDialog fresh(context());
  EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Nueva transacción"));
  EXPECT_EQ(child<QPushButton>(fresh, "save_button")->text(),
            QStringLiteral("Guardar transacción"));
  EXPECT_EQ(child<QComboBox>(fresh, "payment_method_combo")->currentText(),
            QStringLiteral("Efectivo"));
  EXPECT_EQ(child<QLabel>(fresh, "account_currency_label")->text(),
            QStringLiteral("Moneda de la cuenta: USD"));
  // Eleven tags are one more than the ten allowed, so ticking them all brings up the translated
  // warning.
  for (int i = 0; i < 11; ++i)
    db.tag.create({.name = "t" + std::to_string(i)});
  // Built after the tags were created, so that its selector has all eleven to offer.
  TransactionDialog tagged(context());
  amount(tagged)->setValue(5.0);  // a new form has no amount
  tags(tagged)->set_selected_ids(tags(tagged)->option_ids());
  save(tagged);
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].title, QString::fromUtf8("Validación"));
  EXPECT_EQ(boxes->boxes[0].text,
            QString::fromUtf8("No puedes asignar más de 10 etiquetas a una transacción."));
  // Passing a stored row is what switches the title and the button to their editing texts.
  const db::TransactionRecord row = *db.transaction.get(ledger.expense(bank, "5.00"));
  TransactionDialog edit(context(), row);
  EXPECT_EQ(edit.windowTitle(), QStringLiteral("Editar transacción"));
  EXPECT_EQ(child<QPushButton>(edit, "save_button")->text(),
            QStringLiteral("Actualizar transacción"));
}

TEST_F(TransactionDialogTest, TheConvertedAmountFollowsTheAmountAndTheRateOnlyWhileTheBoxIsOn) {
  TransactionDialog dialog(context());
  select_data(child<QComboBox>(dialog, "account_combo"), QVariant::fromValue<qlonglong>(wallet));
  EXPECT_EQ(child<QLabel>(dialog, "account_currency_label")->text(),
            QStringLiteral("Account currency: EUR"));
  foreign(dialog)->setChecked(true);
  EXPECT_TRUE(rate(dialog)->isEnabled());
  // The converted amount is the amount times the rate: 10 × 0.5 = 5.00, then 12 × 0.5 = 6.00 once
  // the amount changes. Setting either field is enough to work it out again.
  amount(dialog)->setValue(10);
  rate(dialog)->setValue(0.5);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 5.00);
  amount(dialog)->setValue(12);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 6.00);
  // Typed over, the converted amount holds until the amount or rate moves.
  converted(dialog)->setValue(7.25);
  // The link runs one way: a converted amount typed by hand changes neither the rate nor the
  // amount, even though 12 × 0.5 no longer gives 7.25.
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 0.5);
  EXPECT_DOUBLE_EQ(amount(dialog)->value(), 12);
  TransactionForm data = dialog.get_data();
  // During a conversion stored_amount is the converted figure, in the account's currency, while
  // amount stays what was entered. base_currency names the currency converted from, here USD, not
  // the wallet's EUR.
  EXPECT_EQ(data.stored_amount, Money::from_cents(725));
  EXPECT_EQ(data.amount, Money::from_cents(1200));
  EXPECT_EQ(data.exchange_rate, 0.5);
  EXPECT_EQ(data.converted_amount, Money::from_cents(725));
  EXPECT_EQ(data.base_currency, "USD");
  // 12 × 0.333333 = 3.999996, which rounds to 4.00 at two decimals. Moving the rate also replaces
  // the 7.25 typed before.
  rate(dialog)->setValue(0.333333);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 4.00);

  // Turning the box off drops the conversion: the rate returns to 1 and the converted field shows
  // the plain amount again.
  foreign(dialog)->setChecked(false);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 12.00);
  EXPECT_DOUBLE_EQ(rate(dialog)->value(), 1.0);
  EXPECT_FALSE(rate(dialog)->isEnabled());
  // Off, the disabled field shows the amount itself, never a stale value.
  amount(dialog)->setValue(20);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 20.00);
  data = dialog.get_data();
  EXPECT_EQ(data.stored_amount, Money::from_cents(2000));
  EXPECT_FALSE(data.exchange_rate);
  EXPECT_FALSE(data.converted_amount);
  EXPECT_FALSE(data.base_currency);
}

// With the box off the conversion's fields, disabled, show what the amount
// is: in the account's own currency, at the rate 1, the same amount as
// typed. Turning the box on starts from the default currency.
TEST_F(TransactionDialogTest, TheDisabledConversionShowsTheAmountInTheAccountsCurrency) {
  // An account in a third currency, so that the source currency shown can be told apart from the
  // USD default and from the EUR picked later.
  const std::int64_t pesos = ledger.account("Pesos MX", "0", "bank", "MXN");
  TransactionDialog dialog(context());
  // The keys below are sent to the amount field as a user would type them, so the dialog is on
  // screen first.
  dialog.show();
  auto* source = child<QComboBox>(dialog, "source_currency_combo");
  amount(dialog)->setFocus();
  type_over(*amount(dialog), QStringLiteral("1,234.56"));
  // Tab leaves the field, which makes the typed text, thousands separator included, count as the
  // final value 1234.56.
  QTest::keyClick(amount(dialog), Qt::Key_Tab);
  EXPECT_DOUBLE_EQ(amount(dialog)->value(), 1234.56);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 1234.56);
  EXPECT_EQ(source->currentText(), QStringLiteral("USD"));
  select_data(child<QComboBox>(dialog, "account_combo"), QVariant::fromValue<qlonglong>(pesos));
  EXPECT_EQ(source->currentText(), QStringLiteral("MXN"));
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 1234.56);
  EXPECT_FALSE(source->isEnabled());

  foreign(dialog)->setChecked(true);
  // The combo leaves the account's MXN for the default USD, because a conversion from pesos into a
  // peso account would convert nothing.
  EXPECT_EQ(source->currentText(), QStringLiteral("USD"));
  // 1234.56 × 17.5 = 21604.80, the figure that get_data() later reports as 2160480 cents.
  rate(dialog)->setValue(17.5);
  EXPECT_DOUBLE_EQ(converted(dialog)->value(), 21604.80);
  // A currency chosen while the box is on stays over an account change.
  select_data(source, QStringLiteral("EUR"));
  select_data(child<QComboBox>(dialog, "account_combo"), QVariant::fromValue<qlonglong>(bank));
  EXPECT_EQ(source->currentText(), QStringLiteral("EUR"));
  const TransactionForm data = dialog.get_data();
  EXPECT_EQ(data.base_currency, "EUR");
  EXPECT_EQ(data.stored_amount, Money::from_cents(2160480));

  // The EUR chosen by hand is dropped with the conversion. The combo goes back to the currency of
  // the account now selected, Bank, which is USD.
  foreign(dialog)->setChecked(false);
  EXPECT_EQ(source->currentText(), QStringLiteral("USD"));
  EXPECT_FALSE(dialog.get_data().base_currency);
}

// Each case breaks an otherwise valid form and expects exactly one warning. Several cases break a
// later check as well, which pins the order: amount, account, source currency, rate, converted
// amount, tags. The first case, for example, has a zero amount and eleven tags, and must complain
// about the amount.
TEST_F(TransactionDialogTest, EachFailedCheckWarnsInTurnAndKeepsTheFormOpen) {
  for (int i = 0; i < 11; ++i)
    db.tag.create({.name = "t" + std::to_string(i)});
  // spoil damages a form that would otherwise save, and message is the text of the one box
  // expected for it.
  struct Case {
    const char* name;
    std::function<void(TransactionDialog&)> spoil;
    const char* message;
  };
  // Ticks all eleven tags, one above the limit. On its own this is the last case; added to others
  // it shows that their check comes before the tag check.
  const auto all_tags = [](TransactionDialog& d) {
    tags(d)->set_selected_ids(tags(d)->option_ids());
  };
  const Case cases[] = {
      {"amount",
       [&](TransactionDialog& d) {
         // A spin box clamps what it is given to its range, so setting 0 would leave 0.01 unless
         // the minimum is lowered first. The same step comes before the zeros set on the rate and
         // the converted amount below.
         amount(d)->setMinimum(0);
         amount(d)->setValue(0);
         all_tags(d);
       },
       "Amount must be greater than zero."},
      {"accounts",
       [&](TransactionDialog& d) {
         child<QComboBox>(d, "account_combo")->clear();
         all_tags(d);
       },
       "No accounts available."},
      {"source currency",
       [&](TransactionDialog& d) {
         foreign(d)->setChecked(true);
         auto* currency = child<QComboBox>(d, "source_currency_combo");
         // With its signals blocked, the combo goes to no selection without the dialog being told,
         // so no slot gets to react to the change. The block covers this combo alone and ends with
         // the lambda.
         const QSignalBlocker blocker(currency);
         currency->setCurrentIndex(-1);
         // The converted amount derived is shown as it is (0.00), never
         // clamped: let it take that, so the currency's check is reached.
         converted(d)->setMinimum(0);
         // The zero rate makes the converted amount 0.00 too, so three checks would fail at once;
         // the message has to be the one about the currency.
         rate(d)->setMinimum(0);
         rate(d)->setValue(0);
       },
       "Enter the source currency."},
      {"rate",
       [&](TransactionDialog& d) {
         foreign(d)->setChecked(true);
         // The source currency is left at its default here, so the currency check passes and the
         // rate is the first thing wrong. The converted amount is zero as well and must not be
         // reported first.
         rate(d)->setMinimum(0);
         rate(d)->setValue(0);
         converted(d)->setMinimum(0);
         converted(d)->setValue(0);
       },
       "Exchange rate must be greater than zero."},
      {"converted amount",
       [&](TransactionDialog& d) {
         foreign(d)->setChecked(true);
         rate(d)->setValue(2.0);  // a conversion has no rate until one is given
         // The rate of 2.0 passes its own check and makes the converted amount 10.00. The zero is
         // set after that, since setting the rate later would work the amount out again.
         converted(d)->setMinimum(0);
         converted(d)->setValue(0);
         all_tags(d);
       },
       "Converted amount must be greater than zero."},
      {"tags", all_tags, "You can assign at most 10 tags to a transaction."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->boxes.clear();
    // A new dialog per case, so that lowered minimums and emptied lists do not leak into the next
    // one.
    TransactionDialog dialog(context());
    amount(dialog)->setValue(5.0);  // a new form has no amount
    // A field that no case touches; finding the same text after the refusal shows that the form
    // was not reset.
    child<QLineEdit>(dialog, "description_edit")->setText(QStringLiteral("kept"));
    c.spoil(dialog);
    save(dialog);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(boxes->boxes.size(), 1U);
    EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
    EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Validation"));
    EXPECT_EQ(boxes->boxes[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(child<QLineEdit>(dialog, "description_edit")->text(), QStringLiteral("kept"));
  }
}

// Tests both sides of the limit: 10 of 10 and 3 of 3 are saved, 11 of 10 and 4 of 3 are refused.
// An empty setting or a word such as "ten" counts as 10.
TEST_F(TransactionDialogTest, TheTagLimitIsTheSettingAndTenWhenItIsEmptyOrNotAWholeNumber) {
  for (int i = 0; i < 11; ++i)
    db.tag.create({.name = "t" + std::to_string(i)});
  struct Case {
    const char* setting;
    std::size_t ticked;
    const char* message;  // nothing when saving goes through
  };
  const Case cases[] = {
      {"10", 10, nullptr},
      {"10", 11, "You can assign at most 10 tags to a transaction."},
      {"", 11, "You can assign at most 10 tags to a transaction."},
      {"ten", 11, "You can assign at most 10 tags to a transaction."},
      {"3", 4, "You can assign at most 3 tags to a transaction."},
      {"3", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + std::to_string(c.ticked));
    db.setting.set("max_tags_per_transaction", c.setting);
    boxes->boxes.clear();
    TransactionDialog dialog(context());
    amount(dialog)->setValue(5.0);  // a new form has no amount
    std::vector<std::int64_t> ids = tags(dialog)->option_ids();
    // Keeps the first ids in option order. ticked must not go above the eleven tags created,
    // because resize would then fill up with zeros, which are not ids from the list. Since the ids
    // stay in option order, they can be compared directly with what get_data() returns.
    ids.resize(c.ticked);
    tags(dialog)->set_selected_ids(ids);
    save(dialog);
    if (c.message == nullptr) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_TRUE(boxes->boxes.empty());
      EXPECT_EQ(dialog.get_data().tags, ids);
    } else {
      EXPECT_NE(dialog.result(), QDialog::Accepted);
      ASSERT_EQ(boxes->boxes.size(), 1U);
      EXPECT_EQ(boxes->boxes[0].text, QString::fromUtf8(c.message));
    }
  }
}

TEST_F(TransactionDialogTest, SwitchingTheTypeKeepsTheChosenCategory) {
  // One category per type, so each list shows plainly whether it was loaded for the right type.
  ledger.category("Food", "expense");
  ledger.category("Salary", "income");
  TransactionDialog dialog(context());
  auto* combo = category(dialog);
  EXPECT_EQ(item_texts(combo), (QStringList{"", "Food"}));
  select_data(combo, QStringLiteral("Food"));
  // Switching reloads the list for the new type. Food is not an income category, so dropping it
  // would silently clear the user's choice; it is added after the listed entries instead.
  child<QPushButton>(dialog, "type_income_button")->click();
  EXPECT_EQ(dialog.transaction_type(), QStringLiteral("income"));
  EXPECT_TRUE(amount(dialog)->styleSheet().contains(QStringLiteral("#4EC9B0")));
  // The income list, with the expense category kept as an extra entry.
  EXPECT_EQ(item_texts(combo), (QStringList{"", "Salary", "Food"}));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Food"));
  EXPECT_EQ(dialog.get_data().category, "Food");
  EXPECT_EQ(dialog.get_data().tx_type, "income");
  // A blank choice survives a switch as a blank choice.
  combo->setCurrentIndex(0);
  child<QPushButton>(dialog, "type_expense_button")->click();
  EXPECT_EQ(item_texts(combo), (QStringList{"", "Food"}));
  EXPECT_FALSE(dialog.get_data().category);
}

// The text in the field decides. A text equal to a label gives that entry's plain name, any other
// text is trimmed and taken as a name of its own, and a blank field gives no category.
TEST_F(TransactionDialogTest, ACategoryIsReadFromWhatTheFieldShows) {
  const std::int64_t food =
      db.category.create({.name = "Food", .cat_type = "expense", .icon = "\U0001F37D\uFE0F"}).id;
  db.category.create(
      {.name = "Groceries", .cat_type = "expense", .parent_id = food, .icon = "\U0001F6D2"});
  TransactionDialog dialog(context());
  auto* combo = category(dialog);
  // A subcategory's label holds its own icon and name, then an arrow with two spaces on either
  // side, then the parent's icon and name. The entry's data is the bare name, "Groceries", and
  // that is what has to be saved when the label is typed in full.
  const QString grocery_label =
      QString::fromUtf8("\U0001F6D2 Groceries  \u27F6  \U0001F37D\uFE0F Food");
  EXPECT_EQ(item_texts(combo),
            (QStringList{"", QString::fromUtf8("\U0001F37D\uFE0F Food"), grocery_label}));
  struct Case {
    const char* name;
    std::function<void()> act;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"subcategory chosen", [&] { select_data(combo, QStringLiteral("Groceries")); }, "Groceries"},
      {"label typed", [&] { combo->setEditText(grocery_label); }, "Groceries"},
      {"unknown name typed", [&] { combo->setEditText(QStringLiteral("  Taxi ")); }, "Taxi"},
      // The chosen entry no longer counts once the field shows something else.
      {"typed over a choice",
       [&] {
         select_data(combo, QStringLiteral("Food"));
         combo->setEditText(QStringLiteral("Taxi"));
       },
       "Taxi"},
      {"field cleared",
       [&] {
         select_data(combo, QStringLiteral("Food"));
         combo->setEditText(QString());
       },
       std::nullopt},
      {"blank entry", [&] { combo->setCurrentIndex(0); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one dialog, so each starts from the blank entry; otherwise a choice made by
    // the case before could supply the answer.
    combo->setCurrentIndex(0);
    c.act();
    EXPECT_EQ(dialog.get_data().category, c.expected);
  }
}

TEST_F(TransactionDialogTest, AStoredRowFillsTheFormForEditing) {
  ledger.category("Salary", "income");
  // Creation order is urgent, home, work, while the ids are assigned below as work, urgent. The
  // form has to return them in the selector's order, whatever order they were assigned in.
  const std::int64_t urgent = db.tag.create({.name = "urgent"}).id;
  db.tag.create({.name = "home"});
  const std::int64_t work = db.tag.create({.name = "work"}).id;
  const auto created = db.transaction.create({.account_id = wallet,
                                              .tx_type = "income",
                                              .amount = "1234.56",
                                              .description = "March pay",
                                              .category = "Salary",
                                              .payment_method = "debit_card",
                                              .receipt_path = "/tmp/pay.pdf",
                                              .tx_date = "2024-03-31",
                                              .note = "  "});
  db.tag.set_for_transaction(created.id, {work, urgent});
  TransactionDialog dialog(context(), *db.transaction.get(created.id));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Transaction"));
  EXPECT_EQ(child<QPushButton>(dialog, "save_button")->text(),
            QStringLiteral("Update Transaction"));
  EXPECT_EQ(child<QDateEdit>(dialog, "date_edit")->date(), QDate(2024, 3, 31));
  EXPECT_EQ(dialog.transaction_type(), QStringLiteral("income"));
  EXPECT_DOUBLE_EQ(amount(dialog)->value(), 1234.56);
  EXPECT_EQ(child<QComboBox>(dialog, "account_combo")->currentText(), QStringLiteral("Wallet"));
  EXPECT_EQ(child<QLabel>(dialog, "account_currency_label")->text(),
            QStringLiteral("Account currency: EUR"));
  EXPECT_EQ(category(dialog)->currentText(), QStringLiteral("Salary"));
  EXPECT_EQ(child<QComboBox>(dialog, "payment_method_combo")->currentData(),
            QStringLiteral("debit_card"));
  // The row is in a EUR account but was stored without an exchange rate, so it is not a
  // conversion. An account in another currency than the default does not turn the box on.
  EXPECT_FALSE(foreign(dialog)->isChecked());
  // A receipt alone opens the optional part.
  EXPECT_TRUE(child<QCheckBox>(dialog, "more_details_checkbox")->isChecked());
  EXPECT_TRUE(child<QWidget>(dialog, "optional_details")->isVisibleTo(&dialog));

  // Hiding the optional part keeps what it holds.
  child<QCheckBox>(dialog, "more_details_checkbox")->setChecked(false);
  const TransactionForm data = dialog.get_data();
  EXPECT_EQ(data.receipt_path, "/tmp/pay.pdf");
  // The stored note is two spaces, which count as blank and come back as no value.
  EXPECT_FALSE(data.note);
  EXPECT_EQ(data.description, "March pay");
  EXPECT_EQ(data.tags, (std::vector<std::int64_t>{urgent, work})) << "option order";
  EXPECT_EQ(data.stored_amount, Money::from_cents(123456));

  // Saved unchanged, the stored row stays as it was.
  const db::TransactionRecord before = *db.transaction.get(created.id);
  TransactionsViewService(db).update(created.id, data);
  const db::TransactionRecord after = *db.transaction.get(created.id);
  EXPECT_EQ(after.amount, before.amount);
  EXPECT_EQ(after.date, before.date);
  EXPECT_EQ(after.category, before.category);
  EXPECT_EQ(after.payment_method, before.payment_method);
  EXPECT_EQ(after.receipt_path, before.receipt_path);
  EXPECT_EQ(after.account_id, before.account_id);
}

TEST_F(TransactionDialogTest, OddStoredValuesFallBackToTheFormsDefaults) {
  struct Case {
    const char* name;
    std::string date;
    std::string method;
    QDate shown_date;
    const char* saved_method;
  };
  // Date and method fall back separately: a bad method becomes cash while the date is kept, and a
  // bad date becomes TODAY while the method is kept. 2024-02-30 has the right shape but is no
  // calendar day, so it is treated like "yesterday".
  const Case cases[] = {
      {"unknown method", "2024-01-15", "barter", QDate(2024, 1, 15), "cash"},
      {"no method", "2024-01-15", "", QDate(2024, 1, 15), "cash"},
      {"impossible day", "2024-02-30", "other", TODAY, "other"},
      {"not a date", "yesterday", "transfer", TODAY, "transfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is altered in memory and never written back, so the dialog is handed these odd
    // values directly.
    db::TransactionRecord row = *db.transaction.get(ledger.expense(bank, "3.00"));
    row.date = c.date;
    row.payment_method = c.method;
    // An empty type is read as an expense.
    row.type.clear();
    TransactionDialog dialog(context(), row);
    EXPECT_EQ(child<QDateEdit>(dialog, "date_edit")->date(), c.shown_date);
    EXPECT_EQ(dialog.get_data().payment_method, c.saved_method);
    EXPECT_EQ(dialog.get_data().tx_type, "expense");
  }
}

TEST_F(TransactionDialogTest, AForeignCurrencyRowSavedUnchangedKeepsItsStoredAmount) {
  struct Case {
    const char* converted;
    double rate;
    double original;  // what the amount field shows
  };
  // 10.00 at 0.3 comes from 33.33; 0.01 at 3 would come from 0.00, below the
  // field's minimum: the stored amount is kept either way.
  const Case cases[] = {{"92.00", 0.92, 100.00}, {"10.00", 0.3, 33.33}, {"0.01", 3.0, 0.01}};
  TransactionsViewService service(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.converted);
    // No source currency is given, so the form shows the default, USD. The stored amount and the
    // converted amount are the same figure, in the wallet's EUR.
    const auto created = db.transaction.create({.account_id = wallet,
                                                .tx_type = "expense",
                                                .amount = c.converted,
                                                .tx_date = "2024-04-02",
                                                .exchange_rate = c.rate,
                                                .converted_amount = c.converted});
    const db::TransactionRecord before = *db.transaction.get(created.id);
    TransactionDialog dialog(context(), before);
    EXPECT_TRUE(foreign(dialog)->isChecked());
    EXPECT_TRUE(rate(dialog)->isEnabled());
    EXPECT_DOUBLE_EQ(rate(dialog)->value(), c.rate);
    // What was entered is found by dividing the stored amount by the rate: 92.00 / 0.92 = 100.00
    // and 10.00 / 0.3 = 33.33. For 0.01 / 3 the quotient rounds to 0.00, so the field stands at
    // its minimum, 0.01.
    EXPECT_DOUBLE_EQ(amount(dialog)->value(), c.original);
    EXPECT_EQ(child<QComboBox>(dialog, "source_currency_combo")->currentText(),
              QStringLiteral("USD"));
    save(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Converting again from the field shown would damage the last case: 0.01 × 3 = 0.03 would
    // replace the stored 0.01. An untouched form has to give back the stored figure.
    service.update(created.id, dialog.get_data());
    const db::TransactionRecord after = *db.transaction.get(created.id);
    EXPECT_EQ(after.amount, before.amount);
    EXPECT_EQ(after.converted_amount, before.converted_amount);
    EXPECT_EQ(after.exchange_rate, before.exchange_rate);

    // Editing the amount afterwards converts at the rate again.
    amount(dialog)->setValue(200);
    // With an amount of 200 the three rates give 184.00, 60.00 and 600.00. The expectation uses
    // the core multiplication, so its rounding is part of the comparison.
    EXPECT_DOUBLE_EQ(converted(dialog)->value(),
                     core::multiply_money(core::Money::from_cents(20000), c.rate).to_double());
  }
}

TEST_F(TransactionDialogTest, ADuplicateSaysWhatItDoesAndStoresASecondRow) {
  ledger.category("Food", "expense");
  const std::int64_t tag = db.tag.create({.name = "trip"}).id;
  const auto created = db.transaction.create({.account_id = bank,
                                              .tx_type = "expense",
                                              .amount = "42.10",
                                              .description = "Dinner",
                                              .category = "Food",
                                              .tx_date = "2024-02-14",
                                              .note = "with friends"});
  db.tag.set_for_transaction(created.id, {tag});
  struct Texts {
    const char* language;
    const char* title;
    const char* button;
  };
  // The same row is opened under each language to compare the texts. English comes last, so the
  // dialog below is built with English texts.
  for (const Texts& texts : {Texts{"es", "Duplicar transacción", "Guardar copia"},
                             Texts{"en", "Duplicate Transaction", "Save Copy"}}) {
    db.setting.set("language", texts.language);
    TransactionDialog shown(context(), *db.transaction.get(created.id), nullptr,
                            StoredRowForm::Duplicate);
    EXPECT_EQ(shown.windowTitle(), QString::fromUtf8(texts.title));
    EXPECT_EQ(child<QLabel>(shown, "transaction_title")->text(), QString::fromUtf8(texts.title));
    EXPECT_EQ(child<QPushButton>(shown, "save_button")->text(), QString::fromUtf8(texts.button));
  }
  TransactionDialog dialog(context(), *db.transaction.get(created.id), nullptr,
                           StoredRowForm::Duplicate);
  // A note alone opens the optional part too.
  EXPECT_TRUE(child<QCheckBox>(dialog, "more_details_checkbox")->isChecked());
  save(dialog);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // Accepting the dialog does not add the copy; the service does, and reports the new row's id.
  // That id must differ from the source's, or the row would have been overwritten instead of
  // copied.
  const auto feedback = TransactionsViewService(db).duplicate(dialog.get_data());
  ASSERT_TRUE(feedback.selected_id);
  ASSERT_NE(*feedback.selected_id, created.id);
  const db::TransactionRecord copy = *db.transaction.get(*feedback.selected_id);
  EXPECT_EQ(copy.amount, core::Money::from_cents(4210));
  // The copy keeps the source's date and is not moved to TODAY.
  EXPECT_EQ(copy.date, "2024-02-14");
  EXPECT_EQ(copy.category, std::optional<std::string>("Food"));
  EXPECT_EQ(copy.note, std::optional<std::string>("with friends"));
  ASSERT_EQ(db.tag.list_for_transaction(copy.id).size(), 1U);
  EXPECT_EQ(db.tag.list_for_transaction(copy.id)[0].id, tag);
}

TEST_F(TransactionDialogTest, BrowseAsksThePickerAndStoresOnlyTheChosenPath) {
  TransactionDialog dialog(context());
  auto* path = child<QLineEdit>(dialog, "receipt_path_edit");
  // Read-only, so the path cannot be typed and has to come from the picker.
  EXPECT_TRUE(path->isReadOnly());
  // The path is kept as plain text, so the file it names does not have to be there.
  picker->answer = QStringLiteral("/nowhere/receipt.png");
  child<QPushButton>(dialog, "receipt_browse_button")->click();
  ASSERT_EQ(picker->asked.size(), 1U);
  EXPECT_EQ(picker->asked[0].title, QStringLiteral("Select receipt"));
  EXPECT_EQ(picker->asked[0].filters,
            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.pdf);;All Files (*)"));
  EXPECT_EQ(path->text(), QStringLiteral("/nowhere/receipt.png"));
  // Cancelling the picker keeps the path chosen before.
  picker->answer.clear();
  child<QPushButton>(dialog, "receipt_browse_button")->click();
  EXPECT_EQ(path->text(), QStringLiteral("/nowhere/receipt.png"));
  EXPECT_EQ(dialog.get_data().receipt_path, "/nowhere/receipt.png");
}

TEST_F(TransactionDialogTest, AFormulaStillBeingTypedIsEvaluatedWhenSaving) {
  TransactionDialog dialog(context());
  dialog.show();
  // The keys go to the line edit inside the amount field. No Enter or Tab follows them, so the
  // formula is still plain text when Save is clicked, and saving has to evaluate it.
  auto* edit = amount(dialog)->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("=10+5*2"));
  save(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Multiplication comes first: 10 + 5 × 2 = 20.00, where working from left to right would give
  // 30.00.
  EXPECT_EQ(dialog.get_data().amount, Money::from_cents(2000));
  EXPECT_EQ(dialog.get_data().stored_amount, Money::from_cents(2000));
}

TEST_F(TransactionDialogTest, TypedDatesAndAmountsAreTakenAsTypedOrRefusedWithAMessage) {
  struct Case {
    const char* language;
    const char* amount;
    const char* date;
    const char* refusal;  // nothing: saved with `saved_date` and `saved_cents`
    const char* saved_date;
    std::int64_t saved_cents;
  };
  const Case cases[] = {
      {"en", "12.50", "2025-12-20", nullptr, "2025-12-20", 1250},
      {"es", "12,50", "18/11/2026", nullptr, "2026-11-18", 1250},
      {"es", "9.999.999.999,00", "2025-12-20", nullptr, "2025-12-20", 999999999900},
      {"en", "12.50", "2026-02-31", "Enter a valid date as yyyy-mm-dd.", nullptr, 0},
      {"en", "12.50", "18/11/2026", "Enter a valid date as yyyy-mm-dd.", nullptr, 0},
      {"es", "12,50", "31/02/2026", "Ingresa una fecha válida como aaaa-mm-dd o dd/mm/aaaa.",
       nullptr, 0},
      {"en", "1e15", "2025-12-20", "Enter a valid amount.", nullptr, 0},
      {"en", "0", "2025-12-20", "Amount must be greater than zero.", nullptr, 0},
      {"en", "-50", "2025-12-20", "Amount must be greater than zero.", nullptr, 0},
      {"es", "-50", "2025-12-20", "La cantidad debe ser mayor que cero.", nullptr, 0},
      {"en", "10000000000.01", "2025-12-20", "Enter a number between 0.01 and 10,000,000,000.00.",
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.amount + " " + c.date);
    db.setting.set("language", c.language);
    // The separators are settings of their own, so the test sets them to match the language;
    // "12,50" is a decimal number here because of them.
    const bool spanish = std::string(c.language) == "es";
    db.setting.set("number_thousands_separator", spanish ? "." : ",");
    db.setting.set("number_decimal_separator", spanish ? "," : ".");
    boxes->shown.clear();
    TransactionDialog dialog(context());
    dialog.show();
    type_over(*amount(dialog), QString::fromUtf8(c.amount));
    type_over(*child<QDateEdit>(dialog, "date_edit"), QString::fromLatin1(c.date));
    save(dialog);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(boxes->shown.isEmpty()) << boxes->shown.join(u'\n').toStdString();
      ASSERT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.get_data().tx_date, c.saved_date);
      EXPECT_EQ(dialog.get_data().amount, Money::from_cents(c.saved_cents));
      continue;
    }
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible());
    // One box even though the form was typed into twice: a save stops at the first thing it
    // refuses.
    ASSERT_EQ(boxes->shown.size(), 1);
    // The recorded line starts with the box's title, as in "Validation: …", so just its end is
    // compared with the message.
    EXPECT_TRUE(boxes->shown.front().endsWith(QString::fromUtf8(c.refusal)))
        << boxes->shown.front().toStdString();
  }
}

// Enter in the date field and a click on Save must treat unreadable text alike: one warning, the
// dialog left open and the text left as typed. Each case then corrects the date in the same dialog
// and saves it.
TEST_F(TransactionDialogTest, EnterInTheDateFieldRefusesWhatItCannotReadAsSaveDoes) {
  struct Case {
    const char* language;
    const char* typed;
  };
  // 12/01/2026 is a real date in either order, so the English form must refuse it instead of
  // guessing. In the Spanish form 11/20/2026 fails because there is no month 20.
  const Case cases[] = {
      // Month first, the other order of the English book.
      {"en", "11/20/2026"}, {"en", "12/01/2026"}, {"en", "2026-02-30"},
      {"es", "2026-02-30"}, {"es", "31/02/2026"}, {"es", "11/20/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.typed);
    const bool spanish = std::string(c.language) == "es";
    db.setting.set("language", c.language);
    boxes->shown.clear();
    const QString refusal = spanish
                                ? QStringLiteral(
                                      "Validación: Ingresa una fecha válida como aaaa-mm-dd o "
                                      "dd/mm/aaaa.")
                                : QStringLiteral("Validation: Enter a valid date as yyyy-mm-dd.");
    const QString typed = QString::fromLatin1(c.typed);
    TransactionDialog dialog(context());
    amount(dialog)->setValue(5.0);  // a new form has no amount
    dialog.show();
    dialog.activateWindow();
    // Focus follows the active window, so the checks on entering and leaving the field mean
    // nothing until the dialog is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* date = child<QDateEdit>(dialog, "date_edit");
    // The line edit inside holds the text as typed, while date() holds the last date that could be
    // read. The test compares both, since they differ while the text is unreadable.
    QLineEdit* shown = date->findChild<QLineEdit*>();
    date->setFocus();
    type_over(*date, typed);
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible());
    // Exactly one box: Enter must not bring up a warning from the field and a second one from the
    // save.
    EXPECT_EQ(boxes->shown, QStringList{refusal});
    EXPECT_EQ(shown->text(), typed);

    // Leaving the field shows the same text, never the date shown before,
    // and Save refuses it the same way.
    amount(dialog)->setFocus();
    // Proves that the focus really moved; without that the next check would say nothing about
    // leaving the field.
    ASSERT_FALSE(date->hasFocus());
    EXPECT_EQ(shown->text(), typed);
    EXPECT_EQ(date->date(), TODAY);
    save(dialog);
    // The list is not cleared between the two tries, so Save adds the same refusal a second time.
    EXPECT_EQ(boxes->shown, (QStringList{refusal, refusal}));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(shown->text(), typed);

    // A date it can read, then Enter, saves that date.
    date->setFocus();
    // The same day in the form each language expects, stored as 2025-11-18 in both. The box count
    // staying at 2 shows that no further warning came.
    type_over(*date, spanish ? QStringLiteral("18/11/2025") : QStringLiteral("2025-11-18"));
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_EQ(boxes->shown.size(), 2);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.get_data().tx_date, "2025-11-18");
  }
}

TEST_F(TransactionDialogTest, AnAmountAboveTheOldFieldLimitIsSavedUnchangedWhenOnlyTheTextChanges) {
  // Just under the field's maximum of 10,000,000,000.00. With a lower maximum the field would
  // clamp the amount on opening, and a change to the description would then alter the money as
  // well.
  const auto created = db.transaction.create({.account_id = bank,
                                              .tx_type = "expense",
                                              .amount = "9999999999.00",
                                              .tx_date = "2024-03-31"});
  const db::TransactionRecord before = *db.transaction.get(created.id);
  TransactionDialog dialog(context(), before);
  dialog.show();
  child<QLineEdit>(dialog, "description_edit")->setText(QStringLiteral("renamed"));
  save(dialog);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  TransactionsViewService(db).update(created.id, dialog.get_data());
  const db::TransactionRecord after = *db.transaction.get(created.id);
  EXPECT_EQ(after.amount, before.amount);
  EXPECT_EQ(after.description, std::optional<std::string>("renamed"));
}

TEST_F(TransactionDialogTest, CancelRejectsAndStoresNothing) {
  // Compared with the count after the cancel instead of with zero, so the test does not depend on
  // how many rows the setup stores.
  const std::int64_t before = count("SELECT COUNT(*) FROM transactions");
  TransactionDialog dialog(context());
  child<QPushButton>(dialog, "cancel_button")->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), before);
}

}  // namespace
}  // namespace kelvo::ui

namespace kelvo::ui {
namespace {

TEST_F(TransactionDialogTest, ANewFormHasNoAmountAndShowsFiguresOnlyFromTypedTextInItsCurrency) {
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  db.setting.set("default_currency", "EUR");
  // The fixture created the accounts before the default currency was changed, so they are moved to
  // EUR directly. Account and default currency then agree, and no other prefix has a reason to
  // appear.
  sql().execute("UPDATE accounts SET currency = 'EUR'");
  TransactionDialog dialog(context());
  dialog.show();
  // No number nobody typed, and no other currency's sign.
  EXPECT_EQ(amount(dialog)->bare_text(amount(dialog)->text()), QString());
  EXPECT_EQ(amount(dialog)->prefix(), QStringLiteral("EUR "));
  EXPECT_EQ(converted(dialog)->prefix(), QStringLiteral("EUR "));
  EXPECT_FALSE(converted(dialog)->isEnabled());
  EXPECT_EQ(converted(dialog)->bare_text(converted(dialog)->text()), QString());
  // Enter on the empty amount refuses it; nothing is stored as 0,01.
  QTest::keyClick(amount(dialog), Qt::Key_Return);
  ASSERT_FALSE(boxes->boxes.empty());
  EXPECT_EQ(boxes->boxes.back().text, QStringLiteral("Enter a valid amount."));
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  type_over(*amount(dialog), QStringLiteral("12,50"));
  // The disabled field follows the text while it is typed, written with this book's decimal comma.
  EXPECT_EQ(converted(dialog)->bare_text(converted(dialog)->text()), QStringLiteral("12,50"));
  // With "." as the thousands separator, 12.50 is not a well-formed number. The converted field
  // goes empty instead of still showing the 12,50 typed before.
  type_over(*amount(dialog), QStringLiteral("12.50"));
  EXPECT_EQ(converted(dialog)->bare_text(converted(dialog)->text()), QString());
  // Three decimals under a decimal "," are refused, never rounded to 12,35.
  type_over(*amount(dialog), QStringLiteral("12,345"));
  // Remembers how many boxes there are, so the checks below can ask for exactly one more after
  // Enter and one more again after accept().
  const std::size_t shown = boxes->boxes.size();
  QTest::keyClick(amount(dialog), Qt::Key_Return);
  ASSERT_EQ(boxes->boxes.size(), shown + 1);
  EXPECT_EQ(boxes->boxes.back().text, QStringLiteral("Enter at most 2 decimals."));
  // The refused text stays in the field as typed, so the user can correct it.
  EXPECT_EQ(amount(dialog)->bare_text(amount(dialog)->text()), QStringLiteral("12,345"));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // A programmatic accept runs the same check.
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(boxes->boxes.size(), shown + 2);
}

TEST_F(TransactionDialogTest, EnterSavesTheAmountAsTypedOrRefusesIt) {
  // Enter in the field stored the value last taken while typing: "12,50"
  // as 12.00, "0" or an empty field as the opening 0.01.
  struct Case {
    const char* typed;
    const char* refusal;  // nullptr: stored as `cents`
    std::int64_t cents;
  };
  // These cases use "," for thousands and "." for decimals, so in "12,50" the comma does not stand
  // before a group of three digits, and the message adds a sample number. The refused large amount
  // is one cent above the maximum.
  const Case cases[] = {
      // In the other separator habit: the message shows this book's.
      {"12,50", "Enter a valid amount. This book writes numbers as 1,234.56.", 0},
      {"0", "Amount must be greater than zero.", 0},
      {"", "Enter a valid amount.", 0},
      {"10,000,000,000.01", "Enter a number between 0.01 and 10,000,000,000.00.", 0},
      {"1,234.56", nullptr, 123456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TransactionDialog dialog(context());
    dialog.show();
    // Gives the field a valid 12 first. If a text that cannot be read were skipped on Enter, the
    // dialog would save 12.00 and the refused cases would fail.
    type_over(*amount(dialog), QStringLiteral("12"));
    type_over(*amount(dialog), QString::fromUtf8(c.typed));
    // Cleared after the typing, so that what is counted comes from Enter alone.
    boxes->boxes.clear();
    QTest::keyClick(amount(dialog), Qt::Key_Return);
    if (c.refusal) {
      ASSERT_EQ(boxes->boxes.size(), 1U);
      EXPECT_EQ(boxes->boxes.back().text, QString::fromUtf8(c.refusal));
      EXPECT_NE(dialog.result(), QDialog::Accepted);
    } else {
      EXPECT_TRUE(boxes->boxes.empty());
      ASSERT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.get_data().amount, Money::from_cents(c.cents));
    }
  }
}

}  // namespace
}  // namespace kelvo::ui

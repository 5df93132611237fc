/*
 * Checks the form that collects code, year and currency for a new yearly budget. Each test builds
 * the dialog on the fixture's database, fills the fields by setter or key press, submits, then
 * reads the returned data or the message that kept the dialog open. Clock, language and default
 * currency are set before construction, because the opening values depend on them. Creating the
 * budget row is a separate step, which one test does itself with the returned data.
 */
#include "kelvo/ui/dialogs/budget_create_dialog.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "dialog_test_support.hpp"

namespace kelvo::ui {
namespace {

using dialog_test::noon_of;

// Adds to the shared record dialog fixture only what the editable currency field needs.
class BudgetCreateDialogTest : public dialog_test::RecordDialogTest {
 protected:
  // Goes through the keyboard to act on the editable field as a user would. The Backspace is
  // needed for empty text: keyClicks then sends nothing, and the preset currency would stay in the
  // field.
  static void type_currency(BudgetCreateDialog& dialog, const QString& text) {
    auto* combo = child<QComboBox>(dialog, "currency_combo");
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(combo->lineEdit(), text);
  }
};

// The clock is fixed at 2031, so the proposed year is shown to follow the program's clock and not
// the machine's.
TEST_F(BudgetCreateDialogTest, OpensOnThisYearWithEveryCurrencyAndTheDefaultChosen) {
  const core::ScopedClock clock(noon_of(2031, 7, 4));
  db.setting.set("default_currency", "eur");
  BudgetCreateDialog dialog(db);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New budget"));
  EXPECT_EQ(child<QLineEdit>(dialog, "code_edit")->placeholderText(),
            QStringLiteral("budget2026, budget_holidays, budget_v2…"));
  EXPECT_EQ(child<QSpinBox>(dialog, "year_spin")->value(), 2031);

  QStringList expected;
  // Passing nullopt lifts the region filter that the call without arguments applies, which gives
  // the full list the combo should offer.
  for (const db::CurrencyRecord& currency : db.setting.list_currencies(std::nullopt))
    expected << QString::fromStdString(currency.code).toUpper();
  auto* combo = child<QComboBox>(dialog, "currency_combo");
  QStringList listed;
  for (int row = 0; row < combo->count(); ++row)
    listed << combo->itemText(row);
  EXPECT_EQ(listed, expected);
  // Every region, not only the default one of the currency list.
  EXPECT_GT(listed.size(), static_cast<qsizetype>(db.setting.list_currencies().size()));
  QStringList sorted = listed;
  // The expected list comes from the same query, so comparing with it would not notice a change of
  // order; sorting a copy does.
  sorted.sort();
  EXPECT_EQ(listed, sorted);
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(combo->currentText(), QStringLiteral("EUR"));
  // The text could also have been written into the edit field with no entry chosen. The index
  // shows that the listed EUR is really selected.
  EXPECT_EQ(combo->currentIndex(), combo->findText(QStringLiteral("EUR")));
  EXPECT_EQ(child<QLabel>(dialog, "help_label")->text(),
            QStringLiteral("The budget is yearly. After creating it, you'll be able to edit all "
                           "12 months, propose an initial budget, and compare it with actuals."));
}

// The opposite case: XAU has no entry to select, so it exists only as text in the field and must
// still reach the record.
TEST_F(BudgetCreateDialogTest, ADefaultCurrencyThatIsNotListedIsWrittenIntoTheField) {
  db.setting.set("default_currency", "xau");
  BudgetCreateDialog dialog(db);
  EXPECT_EQ(child<QComboBox>(dialog, "currency_combo")->currentText(), QStringLiteral("XAU"));
  child<QLineEdit>(dialog, "code_edit")->setText(QStringLiteral("gold"));
  ASSERT_TRUE(accepted(dialog));
  EXPECT_EQ(dialog.get_data().currency, "XAU");
}

// The field is free text, so unlisted codes are taken too. The final search for the typed text is
// case-sensitive, so a listed "EUR" is no match for a typed "eur"; only an entry added from the
// typing would be found.
TEST_F(BudgetCreateDialogTest, TheRecordCarriesTheTrimmedCodeAndTheTypedCurrencyUpperCased) {
  struct Case {
    QString code;
    QString currency;
    std::string expected_code;
    std::string expected_currency;
  };
  // The second case has spaces around both values, so trimming is checked for the code and the
  // currency; only the currency changes case.
  const std::vector<Case> cases{
      {QStringLiteral("budget2026"), QStringLiteral("eur"), "budget2026", "EUR"},
      {QStringLiteral("  b_v2 "), QStringLiteral(" gbp "), "b_v2", "GBP"},
      // Not a listed code: taken as typed.
      {QStringLiteral("trip"), QStringLiteral("zzq"), "trip", "ZZQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.toStdString() + " / " + c.currency.toStdString());
    BudgetCreateDialog dialog(db);
    child<QLineEdit>(dialog, "code_edit")->setText(c.code);
    type_currency(dialog, c.currency);
    ASSERT_TRUE(accepted(dialog));
    const BudgetCreateData data = dialog.get_data();
    EXPECT_EQ(data.code, c.expected_code);
    EXPECT_EQ(data.currency, c.expected_currency);
    // What was typed never becomes an entry.
    EXPECT_EQ(child<QComboBox>(dialog, "currency_combo")->findText(c.currency.trimmed()), -1);
  }
}

// Blank text counts as missing, and only the first problem is reported: with both fields blank the
// message is about the code.
TEST_F(BudgetCreateDialogTest, ValidationKeepsTheDialogOpenCodeFirst) {
  struct Case {
    const char* name;
    QString code;
    QString currency;
    QString message;
  };
  const std::vector<Case> cases{
      {"no code", QString(), QStringLiteral("USD"), "Validation: Budget code is required."},
      {"blank code before a blank currency", QStringLiteral("   "), QStringLiteral(" "),
       "Validation: Budget code is required."},
      {"blank currency", QStringLiteral("b1"), QStringLiteral("  "),
       "Validation: Budget currency is required."},
      {"no currency", QStringLiteral("b1"), QString(), "Validation: Budget currency is required."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetCreateDialog dialog(db);
    child<QLineEdit>(dialog, "code_edit")->setText(c.code);
    // The dialog opens with a currency filled in, so the field has to be emptied for the refusal
    // to happen.
    type_currency(dialog, c.currency);
    EXPECT_TRUE(refused_with(dialog, c.message));
    // A refusal leaves the code exactly as typed, spaces included; trimming applies only to the
    // returned data.
    EXPECT_EQ(child<QLineEdit>(dialog, "code_edit")->text(), c.code);
  }
}

// Covers values set from code and typed digits; what happens to bad text on submit is checked in
// the last test.
TEST_F(BudgetCreateDialogTest, TheYearStaysWithin1900And9999) {
  BudgetCreateDialog dialog(db);
  auto* year = child<QSpinBox>(dialog, "year_spin");
  EXPECT_EQ(year->minimum(), 1900);
  EXPECT_EQ(year->maximum(), 9999);
  // setValue clamps to the nearest limit: 1899 and 0 become 1900, and 10000 becomes 9999.
  for (const int wanted : {1899, 10000, 0}) {
    year->setValue(wanted);
    EXPECT_GE(dialog.get_data().year, 1900);
    EXPECT_LE(dialog.get_data().year, 9999);
  }
  year->selectAll();
  // Five digits are one more than a valid year has. Whatever the field makes of them, the record
  // must stay within the upper limit.
  QTest::keyClicks(year, QStringLiteral("12345"));
  year->interpretText();
  EXPECT_LE(dialog.get_data().year, 9999);
}

// Cancels after a refused submit, so it also shows that a failed validation does not get in the
// way of closing.
TEST_F(BudgetCreateDialogTest, SpanishTextsAndCancel) {
  set_language("es");
  BudgetCreateDialog dialog(db);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Nuevo presupuesto"));
  EXPECT_TRUE(refused_with(
      dialog, QStringLiteral("Validación: El código del presupuesto es obligatorio.")));
  // The button is fetched by its role, so its translated text can be compared without being used
  // to find it.
  auto* cancel = child<QDialogButtonBox>(dialog, "budget_create_dialog_buttons")
                     ->button(QDialogButtonBox::Cancel);
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
  cancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

// Passes the returned data on unchanged, as a caller would. The lookup by "holidays" works only if
// the spaces around the typed code were removed first.
TEST_F(BudgetCreateDialogTest, TheAcceptedRecordCreatesTheBudget) {
  BudgetCreateDialog dialog(db);
  child<QLineEdit>(dialog, "code_edit")->setText(QStringLiteral(" holidays "));
  child<QSpinBox>(dialog, "year_spin")->setValue(2027);
  type_currency(dialog, QStringLiteral("crc"));
  ASSERT_TRUE(accepted(dialog));
  const BudgetCreateData data = dialog.get_data();
  const db::BudgetRecord created = db.budget.create(data.code, data.year, data.currency);
  const auto stored = db.budget.find_by_code("holidays");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->id, created.id);
  EXPECT_EQ(stored->year, 2027);
  EXPECT_EQ(stored->currency, "CRC");
}

// The hint differs in length between languages, so a dialog is built and measured for each.
TEST_F(BudgetCreateDialogTest, TheCodeHintIsNotCutOffInEitherLanguage) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    BudgetCreateDialog dialog(db);
    dialog.show();
    // Widths mean something only after the layout has run, which needs the dialog shown and its
    // pending events handled.
    QApplication::processEvents();
    auto* code = child<QLineEdit>(dialog, "code_edit");
    // Compares pixels, using the field's own font, so the check holds for whatever font the test
    // runs with.
    EXPECT_GE(code->width(), code->fontMetrics().horizontalAdvance(code->placeholderText()));
    EXPECT_GE(dialog.width(), 360);
  }
}

}  // namespace
}  // namespace kelvo::ui

namespace kelvo::ui {
namespace {

// Submits the same texts by Enter in the year field and by accepting the dialog, since both ways
// must apply the same check.
TEST_F(BudgetCreateDialogTest, TheYearIsTakenAsTypedOrRefusedWithItsRange) {
  // The stock picker showed "1899" at OK and stored this year, and made
  // "20277" 2027 and "10000" or "2O27" this year.
  const core::ScopedClock clock(noon_of(2026, 3, 1));
  struct Case {
    const char* typed;
    int year;  // 0: refused
  };
  // Refused are years just outside the limits, a fifth digit, a letter O in place of a zero, an
  // empty field and a space inside the number. The lower limit 1900 itself is accepted.
  const Case cases[] = {{"1899", 0}, {"10000", 0}, {"20277", 0},   {"2O27", 0},
                        {"", 0},     {"20 27", 0}, {"2027", 2027}, {"1900", 1900}};
  for (const bool enter : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + (enter ? " Enter" : " OK"));
      BudgetCreateDialog dialog(db);
      dialog.show();
      // A valid code is filled in so that the code check, which comes first, cannot be what
      // refuses the dialog.
      child<QLineEdit>(dialog, "code_edit")->setText(QStringLiteral("plan"));
      auto* year = child<QSpinBox>(dialog, "year_spin");
      // The spin box keeps its text in an inner line edit. Selecting it all and pressing Delete
      // leaves it empty, which is already the whole input for the "" case.
      year->findChild<QLineEdit*>()->selectAll();
      QTest::keyClick(year, Qt::Key_Delete);
      QTest::keyClicks(year, QString::fromUtf8(c.typed));
      // Drops anything recorded so far, so the count below covers this submit alone.
      boxes->boxes.clear();
      if (enter)
        QTest::keyClick(year, Qt::Key_Return);
      else
        dialog.accept();
      if (c.year == 0) {
        // ASSERT, because back() on an empty list would be undefined.
        ASSERT_EQ(boxes->boxes.size(), 1U);
        EXPECT_EQ(boxes->boxes.back().text,
                  QStringLiteral("Enter a number between 1900 and 9999."));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The rejected text stays as typed instead of being turned into a nearby year, so the user
        // can see and correct it.
        EXPECT_EQ(year->findChild<QLineEdit*>()->text(), QString::fromUtf8(c.typed));
      } else {
        EXPECT_TRUE(boxes->boxes.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.get_data().year, c.year);
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::ui

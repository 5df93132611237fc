/*
 * Tests the savings goal form: what it shows when opened empty, from a prefill map or from a
 * stored goal, and what OK accepts or refuses. The clock is fixed for each test, so the date of an
 * untouched form is known. The notice label is followed as the name changes, because it tells the
 * user which category the goal will be linked to. Accepted data is read with get_data(), and one
 * test stores it through SavingsGoalsViewService to check the whole path.
 */
#include "kelvo/ui/dialogs/savings_goal_dialog.hpp"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVariantMap>

#include "dialog_test_support.hpp"
#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"

namespace kelvo::ui {
namespace {

using dialog_test::noon_of;

// The notice of a new goal while it has no name. A name of blanks alone leads back to this text.
const QString CREATE_GENERIC = QStringLiteral(
    "KELVO will link this goal to a savings expense category with the same name. If it does "
    "not exist, it will be created automatically under 'Savings Goals'.");

// The name must be passed already trimmed, since it goes between the quotes exactly as given.
QString create_named(const QString& name) {
  return QStringLiteral(
             "KELVO will link this goal to the savings expense category '%1'. If it does not "
             "exist, it will be created automatically under 'Savings Goals'.")
      .arg(name);
}

class SavingsGoalDialogTest : public dialog_test::RecordDialogTest {
 protected:
  QLabel* notice(SavingsGoalDialog& dialog) { return child<QLabel>(dialog, "notice_label"); }
  // Reads the widget itself, whereas get_data() gives the date as text. A test can so check the
  // shown and the returned value separately.
  QDate date(SavingsGoalDialog& dialog) {
    return child<QDateEdit>(dialog, "target_date_edit")->date();
  }
  double amount(SavingsGoalDialog& dialog) {
    return child<NumberMaskedSpinBox>(dialog, "target_amount_spin")->value();
  }

  // As a member it lasts for the whole test, so dialogs built in the test body see 20 May 2026 as
  // the current day. Without it the default date would change with the day of the run.
  const core::ScopedClock clock{noon_of(2026, 5, 20)};
  const QDate today{2026, 5, 20};
};

TEST_F(SavingsGoalDialogTest, TheSimulatorsScenarioOpensANewGoalWithoutAName) {
  // There is no name key in this map. The name field must stay empty and the notice general, while
  // amount and date are filled in.
  const QVariantMap scenario{{"target_amount", 5000.0}, {"target_date", "2028-05-19"}};
  SavingsGoalDialog dialog(db, std::nullopt, scenario);
  EXPECT_FALSE(dialog.is_edit_mode());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Savings Goal"));
  EXPECT_EQ(child<QLineEdit>(dialog, "name_edit")->text(), QString());
  EXPECT_DOUBLE_EQ(amount(dialog), 5000.0);
  EXPECT_EQ(date(dialog), QDate(2028, 5, 19));
  EXPECT_EQ(notice(dialog)->text(), CREATE_GENERIC);
  EXPECT_EQ(child<QDateEdit>(dialog, "target_date_edit")->text(), QStringLiteral("2028-05-19"));
}

TEST_F(SavingsGoalDialogTest, NoticeFollowsTheNameAsItIsTyped) {
  SavingsGoalDialog dialog(db);
  auto* name = child<QLineEdit>(dialog, "name_edit");
  EXPECT_EQ(notice(dialog)->text(), CREATE_GENERIC);
  // A single key is enough to change the notice. It follows the text while the field still has the
  // focus, not only once editing ends.
  QTest::keyClicks(name, QStringLiteral("T"));
  EXPECT_EQ(notice(dialog)->text(), create_named(QStringLiteral("T")));
  QTest::keyClicks(name, QStringLiteral("rip "));
  // The name in the notice is trimmed.
  EXPECT_EQ(notice(dialog)->text(), create_named(QStringLiteral("Trip")));
  name->selectAll();
  // Backspace removes the whole selection, so the notice has to return from a named text to the
  // general one.
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(notice(dialog)->text(), CREATE_GENERIC);
  // Blanks alone count as no name.
  QTest::keyClicks(name, QStringLiteral("   "));
  EXPECT_EQ(notice(dialog)->text(), CREATE_GENERIC);
}

TEST_F(SavingsGoalDialogTest, EditingShowsTheGoalAndTheRelinkNotices) {
  db::GoalRecord goal;
  goal.id = 3;
  goal.name = "Car";
  // 1250050 cents is 12,500.50. The cents must come back unchanged from the amount field.
  goal.target_amount = core::Money::from_cents(1250050);
  goal.target_date = "2027-01-31";
  SavingsGoalDialog dialog(db, goal);
  EXPECT_TRUE(dialog.is_edit_mode());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Goal"));
  EXPECT_EQ(notice(dialog)->text(),
            QStringLiteral("This goal is linked to a savings expense category. If you change its "
                           "name to 'Car', KELVO will relink it to a category with that name "
                           "under 'Savings Goals'. Existing categories and history are not "
                           "renamed."));
  const auto data = dialog.get_data();
  EXPECT_EQ(data.name, "Car");
  EXPECT_EQ(data.target_amount.money(), core::Money::from_cents(1250050));
  EXPECT_EQ(data.target_date, "2027-01-31");

  // In edit mode an empty name has a text of its own. It must not fall back to the one for new
  // goals, since this goal is linked already.
  child<QLineEdit>(dialog, "name_edit")->clear();
  EXPECT_EQ(notice(dialog)->text(),
            QStringLiteral("This goal remains linked to a savings expense category. If you change "
                           "its name, KELVO will relink it to a category with that new name under "
                           "'Savings Goals'. Existing categories and history are not renamed."));
}

TEST_F(SavingsGoalDialogTest, SpanishNoticeNamesTheParentCategoryOfTheLedger) {
  set_language("es");
  // Created before the dialog so that the ledger can find a savings category under the Spanish
  // name. The expected notice asks the ledger for the parent's name, which ties the form's text to
  // the name the ledger gives.
  db.category.create({.name = "Metas de ahorro", .cat_type = "expense", .is_savings = true});
  const QVariantMap prefill{{"name", "Viaje"}};
  SavingsGoalDialog dialog(db, std::nullopt, prefill);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Agregar meta de ahorro"));
  EXPECT_EQ(notice(dialog)->text(),
            QStringLiteral("KELVO vinculara esta meta a la categoria de gasto de ahorro 'Viaje'. "
                           "Si no existe, la creara automaticamente bajo '%1'.")
                .arg(QString::fromStdString(db.setting.get_savings_goals_parent_name())));
}

// What a window hands the form is read by the form's own fields, as typed:
// stored as it was, or refused by OK with the field's message; never
// clamped to an end, rounded or dropped for another value.
TEST_F(SavingsGoalDialogTest,
       AHandedTargetAndDateAreStoredAsTheyWereOrRefusedWithTheFieldsMessage) {
  // The values are QVariants because a prefill may carry a number, a text or a value of the wrong
  // type. The expected fields count only when refusal is empty.
  struct Case {
    const char* name;
    QVariant target_amount;
    QVariant target_date;
    // Empty when OK stores the amount and date below.
    QString refusal;
    double expected_amount = 0.0;
    QDate expected_date;
  };
  // Ends of the range are written with the separators of a book whose settings were not changed.
  const QString range =
      QStringLiteral("Validation: Enter a number between 0.01 and 10,000,000,000.00.");
  const QString no_date = QStringLiteral("Validation: Enter a valid date as yyyy-mm-dd.");
  // Passing cases include the exact maximum, a number as padded text, and an empty date, which
  // means today. The others must not be repaired: 12.345 is refused instead of rounded, 2026-02-30
  // is not moved into March, and the integer 20260601 is not read as a date.
  const std::vector<Case> cases{
      {"a plain scenario", 1500.5, "2027-03-01", {}, 1500.5, {2027, 3, 1}},
      {"a number given as text", " 250.75 ", "2027-03-01", {}, 250.75, {2027, 3, 1}},
      {"the field's maximum", 10000000000.0, "2030-12-31", {}, 10000000000.0, {2030, 12, 31}},
      {"no date handed", 10, "", {}, 10.0, {2026, 5, 20}},
      {"above the field's maximum", 50000000000.0, "2030-12-31", range, 0.0, {}},
      {"below the field's minimum",
       -40,
       "2030-12-31",
       QStringLiteral("Validation: Target amount must be greater than zero."),
       0.0,
       {}},
      {"more decimals than cents",
       12.345,
       "2030-12-31",
       QStringLiteral("Validation: Enter at most 2 decimals."),
       0.0,
       {}},
      {"text that is no number",
       "lots",
       "2030-12-31",
       QStringLiteral("Validation: Enter a valid amount."),
       0.0,
       {}},
      {"a day that does not exist", 10, "2026-02-30", no_date, 0.0, {}},
      {"two parts", 10, "2026-06", no_date, 0.0, {}},
      {"letters in a part", 10, "2026-Jun-01", no_date, 0.0, {}},
      {"not text", 10, 20260601, no_date, 0.0, {}},
      {"after year 9999", 10, "10000-01-01", no_date, 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is filled in because it is checked first. An empty one would be refused with its
    // own message and hide the one under test.
    QVariantMap prefill{{"name", "Trip"}};
    prefill.insert("target_amount", c.target_amount);
    prefill.insert("target_date", c.target_date);
    SavingsGoalDialog dialog(db, std::nullopt, prefill);
    if (!c.refusal.isEmpty()) {
      EXPECT_TRUE(refused_with(dialog, c.refusal));
      continue;
    }
    ASSERT_TRUE(accepted(dialog));
    // money() may hold nothing, so this check has to pass before the next line dereferences it.
    ASSERT_TRUE(dialog.get_data().target_amount.money().has_value());
    EXPECT_DOUBLE_EQ(dialog.get_data().target_amount.money()->to_double(), c.expected_amount);
    // Read from the date field after OK, so an accepted date must also be the one the user saw.
    EXPECT_EQ(date(dialog), c.expected_date);
  }
}

TEST_F(SavingsGoalDialogTest, AnUntouchedAmountIsTheFieldsMinimum) {
  SavingsGoalDialog dialog(db);
  // The blanks around the name are there to be trimmed: get_data() must give "Emergency fund".
  child<QLineEdit>(dialog, "name_edit")->setText(QStringLiteral("  Emergency fund "));
  ASSERT_TRUE(accepted(dialog));
  const auto data = dialog.get_data();
  EXPECT_EQ(data.name, "Emergency fund");
  EXPECT_EQ(data.target_amount.money(), core::Money::from_cents(1));
  // No date was handed over or typed, so this is the day of the fixed clock.
  EXPECT_EQ(data.target_date, "2026-05-20");
}

TEST_F(SavingsGoalDialogTest, ValidationKeepsTheDialogOpenWithItsMessage) {
  struct Case {
    const char* name;
    QString goal_name;
    double target;
    QString message;
  };
  // The third case breaks both rules, with no name and a target of 0.0, and expects only the
  // message about the name. This pins the order of the checks.
  const std::vector<Case> cases{
      {"empty name", QString(), 100.0, "Validation: Goal name cannot be empty."},
      {"blank name", QStringLiteral(" \t "), 100.0, "Validation: Goal name cannot be empty."},
      {"name checked first", QString(), 0.0, "Validation: Goal name cannot be empty."},
      {"no target", QStringLiteral("Trip"), 0.0,
       "Validation: Target amount must be greater than zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavingsGoalDialog dialog(db);
    child<QLineEdit>(dialog, "name_edit")->setText(c.goal_name);
    auto* spin = child<NumberMaskedSpinBox>(dialog, "target_amount_spin");
    // The field never goes below its minimum by itself; the check guards
    // the record should it ever do.
    spin->setMinimum(0.0);
    spin->setValue(c.target);
    EXPECT_TRUE(refused_with(dialog, c.message));
    // A refusal leaves the field as the user typed it. For the blank name the tab and spaces are
    // still there, so trimming applies to the result and not to the field.
    EXPECT_EQ(child<QLineEdit>(dialog, "name_edit")->text(), c.goal_name);
  }
}

TEST_F(SavingsGoalDialogTest, AParentNameTheLedgerCannotGiveFallsBackToTheCatalogs) {
  // A category holding the reserved name that is no expense makes the
  // ledger refuse to name the parent.
  db.category.create({.name = "Savings Goals", .cat_type = "income"});
  // Confirms the precondition. If the ledger could still name the parent, the notice below would
  // be right without any fallback.
  ASSERT_ANY_THROW(db.setting.get_savings_goals_parent_name());
  // Must exist before the dialog is built, because the constructor already needs the parent's name
  // for its first notice and may log the failure there.
  const core::LogCapture log;
  SavingsGoalDialog dialog(db);
  EXPECT_EQ(notice(dialog)->text(), CREATE_GENERIC);
  // The fallback has to hold for later updates too, not only for the notice set while opening.
  QTest::keyClicks(child<QLineEdit>(dialog, "name_edit"), QStringLiteral("Bike"));
  EXPECT_EQ(notice(dialog)->text(), create_named(QStringLiteral("Bike")));
  // The refusal is logged, not hidden.
  ASSERT_FALSE(log.records(core::LogLevel::Warning).empty());
  EXPECT_NE(log.records(core::LogLevel::Warning)[0].message.find("not an expense category"),
            std::string::npos);
}

TEST_F(SavingsGoalDialogTest, TheAcceptedGoalIsStoredByTheSavingsGoalsService) {
  SavingsGoalDialog dialog(db);
  child<QLineEdit>(dialog, "name_edit")->setText(QStringLiteral("House"));
  auto* spin = child<NumberMaskedSpinBox>(dialog, "target_amount_spin");
  // Replaces the initial amount. 20000.10 is stored as 2000010 cents, so the trailing zero must
  // not shift the value.
  spin->selectAll();
  QTest::keyClicks(spin, QStringLiteral("20000.10"));
  spin->interpretText();
  child<QDateEdit>(dialog, "target_date_edit")->setDate(QDate(2030, 1, 15));
  ASSERT_TRUE(accepted(dialog));

  app::view_services::SavingsGoalsViewService service(db);
  service.create(dialog.get_data());
  const auto goals = db.savings_goal.list();
  // Ends the test if the goal was not stored, before the first row is read.
  ASSERT_EQ(goals.size(), 1U);
  EXPECT_EQ(goals[0].name, "House");
  EXPECT_EQ(goals[0].target_amount, core::Money::from_cents(2000010));
  EXPECT_EQ(goals[0].target_date, "2030-01-15");
}

TEST_F(SavingsGoalDialogTest, ATypedTargetIsTakenAsWrittenOrRefused) {
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* typed;
    std::optional<std::int64_t> cents;  // nothing: refused
  };
  // The first four texts use the book's own separators, the last four use another book's. With a
  // blank and a comma as separators, "10.000" could be taken for ten or for ten thousand, so it is
  // refused instead of guessed.
  const Case cases[] = {
      {",", ".", "10,000", 1000000},        {".", ",", "10.000", 1000000},
      {" ", ",", "10 000,5", 1000050},      {"_", ".", "10_000.5", 1000050},
      {",", ".", "10.000,5", std::nullopt}, {".", ",", "12.50", std::nullopt},
      {" ", ",", "10.000", std::nullopt},   {"_", ".", "10,000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thousands) + c.decimal + " " + c.typed);
    // Both separators are set before the dialog is built, and again for each case, so no case
    // inherits the habit of the one before.
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    SavingsGoalDialog dialog(db);
    child<QLineEdit>(dialog, "name_edit")->setText(QStringLiteral("House"));
    auto* spin = child<NumberMaskedSpinBox>(dialog, "target_amount_spin");
    spin->selectAll();
    // The text is not committed with interpretText() here, so OK meets it as it was typed.
    QTest::keyClicks(spin, QString::fromUtf8(c.typed));
    if (!c.cents) {
      // Each is a number in the other separator habit: the message shows
      // this book's.
      const std::string book = core::format_number(1234.56, {c.thousands, c.decimal});
      EXPECT_TRUE(refused_with(
          dialog, QString::fromStdString("Validation: Enter a valid amount. This book writes "
                                         "numbers as " +
                                         book + ".")));
      continue;
    }
    ASSERT_TRUE(accepted(dialog));
    EXPECT_EQ(dialog.get_data().target_amount.money(), core::Money::from_cents(*c.cents));
  }
}

TEST_F(SavingsGoalDialogTest, TheNameHintIsNotCutOffInEitherLanguage) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    set_language(language);
    SavingsGoalDialog dialog(db);
    // Widths are final only after the dialog was shown and the pending layout events ran. Measured
    // earlier, they would not tell whether the hint fits.
    dialog.show();
    QApplication::processEvents();
    auto* name = child<QLineEdit>(dialog, "name_edit");
    // Compares the field's width with that of its placeholder in the field's own font. Both
    // languages are tried because their hints may differ in length.
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->placeholderText()));
    EXPECT_GE(dialog.width(), 340);
  }
}

}  // namespace
}  // namespace kelvo::ui

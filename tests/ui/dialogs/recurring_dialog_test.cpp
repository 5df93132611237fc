/*
 * Drives the recurring rule form through its child widgets and checks the record that get_data()
 * gives back. The fixture seeds categories, tags and accounts, and a test changes settings or rows
 * before it builds the dialog, since the form's lists and texts are expected to be right as soon
 * as it is constructed. Prefill tests hand a RecurringRecord to the constructor and compare what
 * comes out, or expect OK to refuse it. Where storage matters, the accepted data goes on through
 * RecurringViewService and is read back from the database.
 */
#include "kelvo/ui/dialogs/recurring_dialog.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "dialog_test_support.hpp"
#include "kelvo/app/view_services/recurring_view_service.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"
#include "kelvo/ui/widgets/tag_selector.hpp"

namespace kelvo::ui {
namespace {

// A blank entry comes out as an empty string, so expected category lists start with "".
QStringList combo_entries(const QComboBox* combo) {
  QStringList out;
  for (int row = 0; row < combo->count(); ++row)
    out << combo->itemText(row);
  return out;
}

// The base supplies db, the language switch and the OK helpers. This class adds the rows that the
// form's lists are filled from.
class RecurringDialogTest : public dialog_test::RecordDialogTest {
 protected:
  // A stored expense rule of the wallet, for Rent, on the 5th.
  db::RecurringRecord stored_rule() const {
    // A complete rule that the form can show unchanged, at 50.00 a month. Table tests alter one
    // part of it per case, so a different result comes from that part alone. The category is given
    // by id only, with no category text.
    db::RecurringRecord record;
    record.account_id = wallet.id;
    record.type = "expense";
    record.amount = core::Money::from_cents(5000);
    record.category_id = rent.id;
    record.day_of_month = 5;
    return record;
  }
  // Names are created out of alphabetical order, Salary before Bonus and Rent before Food, so a
  // list in creation order would fail the expectations on sorting. One category of each type has
  // an icon, which covers labels both with and without one.
  RecurringDialogTest() {
    salary = db.category.create({.name = "Salary", .cat_type = "income", .icon = "\U0001F4B0"});
    bonus = db.category.create({.name = "Bonus", .cat_type = "income"});
    rent = db.category.create({.name = "Rent", .cat_type = "expense", .icon = "\U0001F3E0"});
    food = db.category.create({.name = "Food", .cat_type = "expense"});
    // A savings category is listed with the other expenses.
    trip = db.category.create({.name = "Trip fund", .cat_type = "expense", .is_savings = true});
    travel = db.tag.create({.name = "travel"});
    home = db.tag.create({.name = "home"});
    wallet = db.account.create({.name = "Wallet", .account_type = "cash"});
    bank = db.account.create({.name = "Bank", .account_type = "bank"});
  }

  static std::int64_t id_of(const QVariant& value) { return value.toLongLong(); }

  // Kept as create() returned them. Tests compare against these ids instead of fixed numbers,
  // because the database assigns them.
  db::CategoryRecord salary, bonus, rent, food, trip;
  db::TagRecord travel, home;
  db::AccountRecord wallet, bank;
};

TEST_F(RecurringDialogTest, NewTemplateStartsAsAnIncomeWithNothingChosen) {
  RecurringDialog dialog(db);
  EXPECT_FALSE(dialog.is_edit_mode());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Recurring"));
  // isVisibleTo() tells whether the label would show once its dialog does. isVisible() would be
  // false here for any child, as the dialog is not shown yet.
  EXPECT_FALSE(child<QLabel>(dialog, "notice_label")->isVisibleTo(&dialog));

  QStringList accounts;
  // The expected names come from the database, so the check covers the order of list() and does
  // not depend on which accounts a new book starts with.
  for (const db::AccountRecord& account : db.account.list())
    accounts << QString::fromStdString(account.name);
  auto* account_combo = child<QComboBox>(dialog, "account_combo");
  EXPECT_EQ(combo_entries(account_combo), accounts);
  // On the book's default account.
  EXPECT_EQ(account_combo->currentData().toLongLong(), db.account.get_default()->id);

  auto* type_combo = child<QComboBox>(dialog, "type_combo");
  EXPECT_EQ(combo_entries(type_combo), (QStringList{"Income", "Expense"}));
  // The item data holds the stored key while the item text is translated. Selecting and checking
  // by data therefore works in any language.
  EXPECT_EQ(type_combo->currentData().toString(), QStringLiteral("income"));
  // A blank entry, then the income categories by name, icon before name.
  auto* category_combo = child<SearchableComboBox>(dialog, "category_combo");
  EXPECT_EQ(combo_entries(category_combo), (QStringList{"", "Bonus", "\U0001F4B0 Salary"}));
  EXPECT_EQ(category_combo->currentIndex(), 0);
  EXPECT_EQ(category_combo->lineEdit()->placeholderText(), QStringLiteral("Search categories…"));

  const db::NewRecurring data = dialog.get_data();
  EXPECT_EQ(data.account_id, db.account.get_default()->id);
  EXPECT_EQ(data.tx_type, "income");
  // An untouched amount reads as one cent, not zero, so a new form is not refused for its amount.
  EXPECT_EQ(data.amount.money(), core::Money::from_cents(1));
  EXPECT_EQ(data.description, std::nullopt);
  EXPECT_EQ(data.category_id, std::nullopt);
  EXPECT_EQ(data.tag_ids, std::vector<std::int64_t>{});
  EXPECT_EQ(data.note, std::nullopt);
  EXPECT_EQ(data.day_of_month, 1);
}

TEST_F(RecurringDialogTest, TextsFollowTheLanguageSetting) {
  // Set before either dialog is built, so both constructors find the new language.
  set_language("es");
  RecurringDialog add(db);
  EXPECT_EQ(add.windowTitle(), QStringLiteral("Agregar recurrente"));
  EXPECT_EQ(combo_entries(child<QComboBox>(add, "type_combo")), (QStringList{"Ingreso", "Gasto"}));
  // Handing over a record is what selects edit mode. The texts checked here need nothing more than
  // a type.
  db::RecurringRecord record;
  record.type = "expense";
  RecurringDialog edit(db, record);
  EXPECT_EQ(edit.windowTitle(), QStringLiteral("Editar recurrente"));
  EXPECT_EQ(child<QLabel>(edit, "notice_label")->text(),
            QStringLiteral("Editar esta regla recurrente es un cambio destructivo y no se puede "
                           "deshacer automáticamente."));
}

TEST_F(RecurringDialogTest, SwitchingTheTypeOffersItsCategoriesAndDropsAForeignChoice) {
  RecurringDialog dialog(db);
  auto* type_combo = child<QComboBox>(dialog, "type_combo");
  auto* category_combo = child<SearchableComboBox>(dialog, "category_combo");
  category_combo->setCurrentIndex(category_combo->findText(QStringLiteral("\U0001F4B0 Salary")));
  // Proves that a category really was chosen. If findText() had missed, the later checks for no
  // category would pass without anything having been dropped.
  ASSERT_EQ(dialog.get_data().category_id, salary.id);

  type_combo->setCurrentIndex(type_combo->findData(QStringLiteral("expense")));
  // Entries are ordered by name, not by label: Rent stands between Food and Trip fund although its
  // label starts with an emoji. The list is checked right after the switch, with no event loop run
  // in between.
  EXPECT_EQ(combo_entries(category_combo),
            (QStringList{"", "Food", "\U0001F3E0 Rent", "Trip fund"}));
  EXPECT_EQ(category_combo->currentIndex(), 0);
  EXPECT_EQ(dialog.get_data().tx_type, "expense");
  EXPECT_EQ(dialog.get_data().category_id, std::nullopt);

  // Back to income: the earlier choice is not brought back.
  type_combo->setCurrentIndex(type_combo->findData(QStringLiteral("income")));
  EXPECT_EQ(combo_entries(category_combo), (QStringList{"", "Bonus", "\U0001F4B0 Salary"}));
  EXPECT_EQ(dialog.get_data().category_id, std::nullopt);
}

TEST_F(RecurringDialogTest, TheCategoryIsReadFromWhatTheFieldShows) {
  RecurringDialog dialog(db);
  auto* type_combo = child<QComboBox>(dialog, "type_combo");
  type_combo->setCurrentIndex(type_combo->findData(QStringLiteral("expense")));
  auto* combo = child<SearchableComboBox>(dialog, "category_combo");
  const auto choose = [&](const QString& label) { combo->setCurrentIndex(combo->findText(label)); };
  // At most one of id and typed is set. A text that matches an entry gives its id, an unknown text
  // is handed on as text, and a blank field gives neither.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::optional<std::int64_t> id;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"name typed in full", [&] { combo->setEditText(QStringLiteral("Food")); }, food.id, {}},
      {"bare name of an entry with an icon",
       [&] { combo->setEditText(QStringLiteral(" Rent ")); },
       rent.id,
       {}},
      {"label typed", [&] { combo->setEditText(QStringLiteral("\U0001F3E0 Rent")); }, rent.id, {}},
      {"typed over a choice",
       [&] {
         // In a QComboBox, setEditText() changes the text but not the current index. A form that
         // read the current item's data would still give Food here, where Rent is expected.
         choose(QStringLiteral("Food"));
         combo->setEditText(QStringLiteral("Rent"));
       },
       rent.id,
       {}},
      {"unknown name typed", [&] { combo->setEditText(QStringLiteral("Taxi")); }, {}, "Taxi"},
      {"choice from the list", [&] { choose(QStringLiteral("Trip fund")); }, trip.id, {}},
      {"field cleared",
       [&] {
         // Clearing has to drop the earlier choice as well. The expected result is no id and no
         // text, not the id of Food.
         choose(QStringLiteral("Food"));
         combo->setEditText(QString());
       },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One dialog serves all cases, so each starts again from the blank entry. Otherwise a choice
    // left by the case before could decide the result.
    combo->setCurrentIndex(0);
    c.act();
    const db::NewRecurring data = dialog.get_data();
    EXPECT_EQ(data.category_id, c.id);
    // For "Taxi" the id stays empty and the typed text arrives in category, so the input is not
    // lost when no entry matches.
    EXPECT_EQ(data.category, c.typed);
  }

  // Typed, then OK: the template is stored with that category, on create
  // and on edit alike.
  combo->setCurrentIndex(0);
  // Key events take the path of a real user, while the cases above set the text directly.
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("Food"));
  ASSERT_TRUE(accepted(dialog));
  app::view_services::RecurringViewService service(db);
  // The id of the new row is needed twice: to read back what was stored and to open the same rule
  // for editing.
  const std::int64_t id = *service.create(dialog.get_data()).selected_id;
  EXPECT_EQ(db.recurring.get(id)->category_id, food.id);

  RecurringDialog edit(db, db.recurring.get(id));
  auto* edit_combo = child<SearchableComboBox>(edit, "category_combo");
  // The field opens filled with Food. Selecting it first makes the typed name replace that text
  // instead of being added to it.
  edit_combo->lineEdit()->selectAll();
  QTest::keyClicks(edit_combo->lineEdit(), QStringLiteral("Rent"));
  ASSERT_TRUE(accepted(edit));
  service.update(id, edit.get_data());
  EXPECT_EQ(db.recurring.get(id)->category_id, rent.id);
}

// A rule whose account is gone opens on no account and gives none back: kept
// as it opened, it moves to no other account (the default one before).
TEST_F(RecurringDialogTest, ARuleOfADeletedAccountKeepsNoAccount) {
  // Gives the book a known default account that is not the rule's, so falling back to it would
  // show up as bank.id. The record itself has no account_id.
  db.account.set_default(bank.id);
  db::RecurringRecord record;
  record.id = 9;
  record.type = "expense";
  record.amount = core::Money::from_cents(1000);
  record.day_of_month = 5;
  RecurringDialog dialog(db, record);
  // This entry belongs to a rule without an account id. An id that matches no account is treated
  // differently: the prefill test below expects the default account for it.
  EXPECT_EQ(child<QComboBox>(dialog, "account_combo")->currentText(), QStringLiteral("No account"));
  EXPECT_EQ(dialog.get_data().account_id, std::nullopt);
}

TEST_F(RecurringDialogTest, EditingFillsEveryFieldAndGivesTheSameTemplateBack) {
  db::RecurringRecord record;
  record.id = 7;
  record.account_id = bank.id;
  record.type = "expense";
  // 123456 cents is 1,234.56, large enough for thousands grouping, so the amount must survive
  // being formatted and read back.
  record.amount = core::Money::from_cents(123456);
  record.description = "Flat";
  record.category_id = rent.id;
  record.note = "March on";
  record.day_of_month = 15;
  record.tag_ids = {home.id, travel.id};

  RecurringDialog dialog(db, record);
  EXPECT_TRUE(dialog.is_edit_mode());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Recurring"));
  auto* notice = child<QLabel>(dialog, "notice_label");
  EXPECT_TRUE(notice->isVisibleTo(&dialog));
  EXPECT_EQ(notice->text(),
            QStringLiteral("Editing this recurring rule is a destructive change and "
                           "cannot be undone automatically."));
  EXPECT_TRUE(notice->styleSheet().contains(QStringLiteral("#472624")));
  EXPECT_EQ(combo_entries(child<QComboBox>(dialog, "category_combo")),
            (QStringList{"", "Food", "\U0001F3E0 Rent", "Trip fund"}));

  const db::NewRecurring data = dialog.get_data();
  EXPECT_EQ(data.account_id, bank.id);
  EXPECT_EQ(data.tx_type, "expense");
  EXPECT_EQ(data.amount.money(), core::Money::from_cents(123456));
  EXPECT_EQ(data.description, "Flat");
  EXPECT_EQ(data.category_id, rent.id);
  // Vectors compare element by element, so the order of the tags counts as well as which ones are
  // selected.
  EXPECT_EQ(data.tag_ids, (std::vector<std::int64_t>{home.id, travel.id}));
  EXPECT_EQ(data.note, "March on");
  EXPECT_EQ(data.day_of_month, 15);
}

TEST_F(RecurringDialogTest, PrefillFallsBackWhereTheTemplateIsIncompleteOrStale) {
  // change spoils one part of a stored rule and check looks at the one field that should fall
  // back. A rule of 5000 cents on day 5 for Rent stays valid in all other respects.
  struct Case {
    const char* name;
    std::function<void(db::RecurringRecord&)> change;
    std::function<void(const db::NewRecurring&)> check;
  };
  const std::vector<Case> cases{
      {"an account that is gone leaves the default one",
       [](db::RecurringRecord& r) { r.account_id = 999999; },
       [this](const db::NewRecurring& d) {
         EXPECT_EQ(d.account_id, db.account.get_default()->id);
       }},
      {"no type reads as an expense", [](db::RecurringRecord& r) { r.type.clear(); },
       [](const db::NewRecurring& d) { EXPECT_EQ(d.tx_type, "expense"); }},
      {"without an id the category is found by its exact text",
       [](db::RecurringRecord& r) {
         // The id has to go first, as this case is about finding the category by text alone.
         // "Food" equals an entry's label and gives food.id.
         r.category_id.reset();
         r.category = "Food";
       },
       [this](const db::NewRecurring& d) { EXPECT_EQ(d.category_id, food.id); }},
      {"a category text that is no entry leaves the blank one",
       [](db::RecurringRecord& r) {
         // The lower-case "food" differs from the entry "Food" only in case, and that is enough to
         // leave the category blank.
         r.category_id.reset();
         r.category = "food";
       },
       [](const db::NewRecurring& d) { EXPECT_EQ(d.category_id, std::nullopt); }},
      {"a category of the other type is not chosen",
       [](db::RecurringRecord& r) { r.type = "income"; },
       [](const db::NewRecurring& d) { EXPECT_EQ(d.category_id, std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for every case keeps one change from leaking into the next. In the last case
    // the type becomes income while the category is still Rent, which the income list does not
    // hold, so nothing is chosen.
    db::RecurringRecord record = stored_rule();
    c.change(record);
    RecurringDialog dialog(db, record);
    c.check(dialog.get_data());
  }
}

// A stored rule's amount or day the form's fields cannot take reaches them
// as it is: OK refuses it with the field's message, never another amount
// or day in its place.
TEST_F(RecurringDialogTest, AStoredFigureTheFieldsCannotTakeIsRefusedByOkNotClamped) {
  // QSpinBox::setValue() would clamp a day of 31 to 28 and a day of 0 to 1, and saving would then
  // move the rule silently. These cases demand a refusal that names the allowed range instead.
  struct Case {
    const char* name;
    std::function<void(db::RecurringRecord&)> change;
    QString refusal;
  };
  const std::vector<Case> cases{
      {"no amount", [](db::RecurringRecord& r) { r.amount = core::MONEY_ZERO; },
       QStringLiteral("Validation: Amount must be greater than zero.")},
      {"a day past 28", [](db::RecurringRecord& r) { r.day_of_month = 31; },
       QStringLiteral("Validation: Enter a number between 1 and 28.")},
      {"a day below 1", [](db::RecurringRecord& r) { r.day_of_month = 0; },
       QStringLiteral("Validation: Enter a number between 1 and 28.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::RecurringRecord record = stored_rule();
    c.change(record);
    RecurringDialog dialog(db, record);
    EXPECT_TRUE(refused_with(dialog, c.refusal));
  }
}

TEST_F(RecurringDialogTest, TagsFromTheTagListWhenTheTemplateHasNoIds) {
  db::RecurringRecord record;
  record.type = "income";
  // tag_ids stays empty, so the selection can only come from the tags list.
  record.tags.resize(2);
  record.tags[0].id = travel.id;
  record.tags[0].name = "travel";
  // No tag in the database has this id. The form drops it from both the ids and the button's text,
  // although the record still carries a name for it.
  record.tags[1].id = 424242;
  record.tags[1].name = "gone";
  RecurringDialog dialog(db, record);
  EXPECT_EQ(dialog.get_data().tag_ids, std::vector<std::int64_t>{travel.id});
  EXPECT_EQ(child<TagMultiSelectButton>(dialog, "tag_button")->text(), QStringLiteral("travel"));
}

TEST_F(RecurringDialogTest, DaysPastTwentyEightCannotBeEntered) {
  RecurringDialog dialog(db);
  auto* day = child<QSpinBox>(dialog, "day_spin");
  EXPECT_EQ(day->minimum(), 1);
  EXPECT_EQ(day->maximum(), 28);
  // Which digits the field accepts decides what remains after typing, so only the upper limit is
  // checked for these. The exact value is checked for 28, the last day allowed.
  for (const char* typed : {"29", "30", "31"}) {
    SCOPED_TRACE(typed);
    day->selectAll();
    QTest::keyClicks(day, QString::fromLatin1(typed));
    // Turns the typed text into the spin box's value at once, without Enter or a change of focus.
    day->interpretText();
    EXPECT_LE(dialog.get_data().day_of_month, 28);
  }
  day->selectAll();
  QTest::keyClicks(day, QStringLiteral("28"));
  day->interpretText();
  EXPECT_EQ(dialog.get_data().day_of_month, 28);
}

TEST_F(RecurringDialogTest, BlankDescriptionAndNoteAreNothingOtherTextIsTrimmed) {
  // The third text ends in a no-break space, which must be trimmed like the tab and the blanks.
  // Inner blanks stay, as in "Gym fee".
  const std::vector<std::pair<QString, std::optional<std::string>>> cases{
      {QString(), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {QStringLiteral("\t rent \u00A0"), "rent"},
      {QStringLiteral("Gym fee"), "Gym fee"}};
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed.toStdString());
    RecurringDialog dialog(db);
    child<QLineEdit>(dialog, "description_edit")->setText(typed);
    child<QLineEdit>(dialog, "note_edit")->setText(typed);
    EXPECT_EQ(dialog.get_data().description, expected);
    EXPECT_EQ(dialog.get_data().note, expected);
  }
}

TEST_F(RecurringDialogTest, WithoutAccountsTheTemplateCarriesNone) {
  // Plain SQL empties the table before the dialog is built, so the form finds no account to list
  // and no default to select.
  sql().execute("DELETE FROM accounts");
  RecurringDialog dialog(db);
  // Not even the "No account" entry is offered to a new rule. The missing account does not stop OK
  // either, as the last check shows.
  EXPECT_EQ(child<QComboBox>(dialog, "account_combo")->count(), 0);
  EXPECT_EQ(dialog.get_data().account_id, std::nullopt);
  EXPECT_TRUE(accepted(dialog));
}

TEST_F(RecurringDialogTest, AnAmountOfZeroKeepsTheDialogOpen) {
  RecurringDialog dialog(db);
  EXPECT_TRUE(refuses_zero_amount(dialog, "amount_spin",
                                  QStringLiteral("Validation: Amount must be greater than zero.")));
}

TEST_F(RecurringDialogTest, TheAcceptedTemplateIsStoredByTheRecurringService) {
  RecurringDialog dialog(db);
  auto* type_combo = child<QComboBox>(dialog, "type_combo");
  // The type goes first because Trip fund is listed only among the expenses. Under income,
  // findText() would return -1 and clear the selection.
  type_combo->setCurrentIndex(type_combo->findData(QStringLiteral("expense")));
  auto* category_combo = child<SearchableComboBox>(dialog, "category_combo");
  category_combo->setCurrentIndex(category_combo->findText(QStringLiteral("Trip fund")));
  auto* account_combo = child<QComboBox>(dialog, "account_combo");
  account_combo->setCurrentIndex(account_combo->findText(QStringLiteral("Wallet")));
  auto* amount = child<NumberMaskedSpinBox>(dialog, "amount_spin");
  // Without this the keys would be added to the initial amount instead of replacing it. The text
  // 1234.56 then becomes 123456 cents.
  amount->selectAll();
  QTest::keyClicks(amount, QStringLiteral("1234.56"));
  amount->interpretText();
  child<TagMultiSelectButton>(dialog, "tag_button")->set_selected_ids({travel.id});
  child<QSpinBox>(dialog, "day_spin")->setValue(5);
  ASSERT_TRUE(accepted(dialog));

  app::view_services::RecurringViewService service(db);
  service.create(dialog.get_data());
  const auto stored = db.recurring.list();
  // Stops the test here if nothing was stored, as the lines below index the first row.
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].account_id, wallet.id);
  EXPECT_EQ(stored[0].type, "expense");
  EXPECT_EQ(stored[0].amount, core::Money::from_cents(123456));
  EXPECT_EQ(stored[0].category_id, trip.id);
  // The description was left untouched and must be stored as no value, not as an empty string.
  EXPECT_EQ(stored[0].description, std::nullopt);
  EXPECT_EQ(stored[0].tag_ids, std::vector<std::int64_t>{travel.id});
  EXPECT_EQ(stored[0].day_of_month, 5);
}

}  // namespace
}  // namespace kelvo::ui

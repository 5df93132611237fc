/*
 * Checks the form for adding or editing a category and the form for merging two of them. Both open
 * on a small seeded set of income and expense categories; tests pick combo entries by visible text
 * or index, press OK and compare the returned data, or the message shown when OK is refused. The
 * colour picker is replaced by the fixture: next_pick is the colour it will return and
 * picker_calls records how it was opened, so next_pick is set before the button is clicked.
 */
#include "kelvo/ui/dialogs/category_dialog.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kelvo/ui/dialogs/merge_category_dialog.hpp"
#include "kelvo/ui/widgets/color_row.hpp"
#include "record_dialog_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

using test_support::item_texts;
using test_support::shown_texts;

// ASSERT leaves only this helper, so when the text is missing the failure is recorded, the combo
// keeps its old entry and the calling test goes on.
void select_text(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
}

// Two top-level categories of each type, one with an icon, and a
// subcategory under each first one.
class CategoryDialogTest : public test_support::RecordDialogTest {
 protected:
  // A parent is created before its subcategory because the child needs its id. Only Home gets a
  // colour of its own; the others show the default #888888.
  CategoryDialogTest() {
    food = db.category.create({.name = "Food", .cat_type = "expense", .icon = "🍽️"}).id;
    home = db.category.create({.name = "Home", .cat_type = "expense", .color = "#00ff00"}).id;
    groceries = ledger.category("Groceries", "expense", food);
    salary = db.category.create({.name = "Salary", .cat_type = "income", .icon = "💼"}).id;
    bonus = ledger.category("Bonus", "income");
    ledger.category("Overtime", "income", salary);
  }
  // The id must exist, as the optional is dereferenced unchecked. The record is a copy, which
  // tests change freely without touching the stored row.
  db::CategoryRecord record(std::int64_t id) { return *db.category.get(id); }

  test::LedgerBuilder ledger{db};
  std::int64_t food = 0;
  std::int64_t home = 0;
  std::int64_t groceries = 0;
  std::int64_t salary = 0;
  std::int64_t bonus = 0;
};

// Fills each field except the type, which is preset to income by the constructor argument.
TEST_F(CategoryDialogTest, AddModeReturnsTheFilledRecord) {
  CategoryDialog dialog(context(), std::nullopt, "income");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Category"));
  EXPECT_EQ(dialog.name_edit()->placeholderText(), QStringLiteral("Category name…"));
  EXPECT_EQ(dialog.type_combo()->currentData().toString(), QStringLiteral("income"));
  // No entry is selected at first, which differs from choosing the "No icon" entry.
  EXPECT_EQ(dialog.icon_combo()->currentIndex(), -1);
  EXPECT_EQ(dialog.color_row()->color_label()->text(), QStringLiteral("#888888"));
  EXPECT_EQ(dialog.parent_combo()->currentText(), QStringLiteral("(None)"));

  dialog.name_edit()->setText(QStringLiteral("  Tips "));
  select_text(dialog.icon_combo(), QStringLiteral("💰 Savings"));
  // Parents are listed as icon and name, so the visible text includes the icon; the id comes back
  // through the item's data.
  select_text(dialog.parent_combo(), QStringLiteral("💼 Salary"));
  next_pick = QColor(QStringLiteral("#12AB34"));
  dialog.color_row()->choose_button()->click();
  ASSERT_TRUE(press_ok(dialog));

  const CategoryDialogData data = dialog.get_data();
  EXPECT_EQ(data.name, "Tips");
  EXPECT_EQ(data.cat_type, "income");
  // The label shows colours in upper case, while the returned data has them in lower case.
  EXPECT_EQ(data.color, "#12ab34");
  EXPECT_EQ(data.icon, "💰");
  EXPECT_EQ(data.parent_id, std::optional<std::int64_t>(salary));
  // One entry holds the picker's title and the colour it was opened with, here the default still
  // shown at that moment.
  EXPECT_EQ(picker_calls, QStringList{QStringLiteral("Select Category Color #888888")});
}

// Salary is listed after Bonus although its label begins with an icon: the order follows the name.
// Subcategories such as Groceries and Overtime are left out.
TEST_F(CategoryDialogTest, ParentsAreTheTopLevelCategoriesOfTheSelectedType) {
  CategoryDialog dialog(context());
  EXPECT_EQ(dialog.type_combo()->currentData().toString(), QStringLiteral("expense"));
  EXPECT_EQ(item_texts(dialog.parent_combo()), (QStringList{"(None)", "🍽️ Food", "Home"}));
  // The "(None)" entry has no data at all, so it cannot be mistaken for a category id.
  EXPECT_FALSE(dialog.parent_combo()->itemData(0).isValid());
  select_text(dialog.parent_combo(), QStringLiteral("Home"));

  // A type change offers the other type's parents and drops the choice.
  dialog.type_combo()->setCurrentIndex(dialog.type_combo()->findData(QStringLiteral("income")));
  EXPECT_EQ(item_texts(dialog.parent_combo()), (QStringList{"(None)", "Bonus", "💼 Salary"}));
  EXPECT_EQ(dialog.parent_combo()->currentIndex(), 0);
  dialog.name_edit()->setText(QStringLiteral("Gifts"));
  ASSERT_TRUE(press_ok(dialog));
  EXPECT_EQ(dialog.get_data().cat_type, "income");
  // Home was chosen before the type changed. If its id came through, an income category would hang
  // under an expense one.
  EXPECT_FALSE(dialog.get_data().parent_id.has_value());
}

// Starts from the Groceries record and moves it under Salary in memory only, so the dialog has to
// work from the record it is given and not from the stored row.
TEST_F(CategoryDialogTest, EditModePrefillsTheStoredCategory) {
  db::CategoryRecord overtime = record(groceries);
  overtime.type = "income";
  overtime.parent_id = salary;
  // A colour name is accepted and normalised: "red" is shown as #FF0000 and returned as #ff0000.
  overtime.color = "red";
  overtime.icon = "🦄";
  CategoryDialog dialog(context(), overtime);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Category"));
  EXPECT_EQ(dialog.name_edit()->text(), QStringLiteral("Groceries"));
  EXPECT_EQ(dialog.type_combo()->currentData().toString(), QStringLiteral("income"));
  // The parents were rebuilt for the stored type before the parent was picked.
  EXPECT_EQ(dialog.parent_combo()->currentData().toLongLong(), salary);
  EXPECT_EQ(dialog.color_row()->color_label()->text(), QStringLiteral("#FF0000"));
  EXPECT_EQ(dialog.icon_combo()->count(), 16);
  // An icon without a label of its own is shown as it is and survives an edit that does not touch
  // it.
  EXPECT_EQ(dialog.icon_combo()->currentText(), QStringLiteral("🦄"));

  ASSERT_TRUE(press_ok(dialog));
  const CategoryDialogData data = dialog.get_data();
  EXPECT_EQ(data.color, "#ff0000");
  EXPECT_EQ(data.icon, "🦄");
  EXPECT_EQ(data.parent_id, std::optional<std::int64_t>(salary));
}

// Food is a top-level expense category and would normally be offered as a parent; it is missing
// here only because it is the one being edited.
TEST_F(CategoryDialogTest, EditedCategoryIsNeverItsOwnParentAndUnknownParentsGiveNone) {
  db::CategoryRecord food_record = record(food);
  CategoryDialog dialog(context(), food_record);
  EXPECT_EQ(item_texts(dialog.parent_combo()), (QStringList{"(None)", "Home"}));

  // A stored parent that is no candidate (a subcategory, or gone) leaves none.
  db::CategoryRecord odd = record(home);
  // Groceries is itself a subcategory, so it is not among the parents on offer. Saving then clears
  // the parent instead of keeping a link the form cannot show.
  odd.parent_id = groceries;
  // Text that is not a colour falls back to the default #888888.
  odd.color = "not a colour";
  odd.icon = "";
  CategoryDialog other(context(), odd);
  EXPECT_EQ(other.parent_combo()->currentIndex(), 0);
  // A stored empty icon selects the "No icon" entry, whereas a new category starts with nothing
  // selected.
  EXPECT_EQ(other.icon_combo()->currentText(), QStringLiteral("No icon"));
  ASSERT_TRUE(press_ok(other));
  const CategoryDialogData data = other.get_data();
  EXPECT_FALSE(data.parent_id.has_value());
  EXPECT_EQ(data.color, "#888888");
  EXPECT_EQ(data.icon, "");
}

TEST_F(CategoryDialogTest, NoIconEntryAndCancelledPickerKeepValues) {
  CategoryDialog dialog(context());
  dialog.name_edit()->setText(QStringLiteral("Pets"));
  select_text(dialog.icon_combo(), QStringLiteral("🏠 Home"));
  // Choosing "No icon" after a real one has to clear it and give an empty string, not the label's
  // text.
  select_text(dialog.icon_combo(), QStringLiteral("No icon"));
  // An invalid QColor is how Qt's colour dialog reports a cancel, so the colour must stay as it
  // was.
  next_pick = QColor();
  dialog.color_row()->choose_button()->click();
  ASSERT_TRUE(press_ok(dialog));
  EXPECT_EQ(dialog.get_data().icon, "");
  EXPECT_EQ(dialog.get_data().color, "#888888");
  // Confirms that the picker was really opened; otherwise an unchanged colour would prove nothing.
  EXPECT_EQ(picker_calls.size(), 1);
}

// A name made only of spaces counts as empty.
TEST_F(CategoryDialogTest, BlankNameIsRefusedAndTheDialogStaysOpen) {
  set_language("es");
  CategoryDialog dialog(context());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Agregar categoría"));
  dialog.name_edit()->setText(QStringLiteral("   "));
  select_text(dialog.parent_combo(), QStringLiteral("Home"));
  EXPECT_FALSE(press_ok(dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(shown_texts(*boxes),
            QStringList{"Validación: El nombre de la categoría no puede estar vacío."});
  // The other fields keep their values after the refusal, so the user has only the name left to
  // correct.
  EXPECT_EQ(dialog.parent_combo()->currentText(), QStringLiteral("Home"));
}

// Uses the same seeded categories; the separate type only groups the merge tests under their own
// name.
class MergeCategoryDialogTest : public CategoryDialogTest {};

// Subcategories can be merged too, so Groceries appears between Food and Home in name order, each
// with its colour in the label.
TEST_F(MergeCategoryDialogTest, ListsEveryCategoryOfTheTypeAndPreselectsTwo) {
  MergeCategoryDialog dialog(context(), "expense");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Merge Categories"));
  EXPECT_EQ(item_texts(dialog.source_combo()),
            (QStringList{"Food (#888888)", "Groceries (#888888)", "Home (#00ff00)"}));
  EXPECT_EQ(item_texts(dialog.target_combo()), item_texts(dialog.source_combo()));
  EXPECT_EQ(dialog.source_combo()->currentIndex(), 0);
  // The two combos start on different entries, so pressing OK at once is already a valid merge.
  EXPECT_EQ(dialog.target_combo()->currentIndex(), 1);
  ASSERT_TRUE(press_ok(dialog));
  const MergeCategoryData data = dialog.get_data();
  EXPECT_EQ(data.source_id, food);
  EXPECT_EQ(data.target_id, groceries);
  EXPECT_EQ(data.cat_type, "expense");
}

// The income list is Bonus, Overtime, Salary. Setting the target to index 0 makes both sides
// Bonus; index 2 is Salary.
TEST_F(MergeCategoryDialogTest, TheSameCategoryTwiceIsRefused) {
  MergeCategoryDialog dialog(context(), "income");
  dialog.target_combo()->setCurrentIndex(0);
  EXPECT_FALSE(press_ok(dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(shown_texts(*boxes),
            QStringList{"Validation: Source and destination categories must be different."});
  dialog.target_combo()->setCurrentIndex(2);
  EXPECT_TRUE(press_ok(dialog));
  EXPECT_EQ(dialog.get_data().target_id, salary);
  // Still the one message from the refused attempt: the second OK added none.
  EXPECT_EQ(boxes->shown.size(), 1u);
}

TEST_F(MergeCategoryDialogTest, PreselectsSecondEntryOnlyWhenThereAreTwo) {
  // Leaves the given income categories and opens the dialog on them.
  struct Case {
    const char* kept_sql;
    int target_index;
    bool accepted;
  };
  // The cases share one database and each deletes more than the one before, leaving two, one and
  // then no income categories, so their order matters. With one left, both combos sit on Bonus and
  // the merge is refused; with none, nothing can be selected.
  const Case cases[] = {
      {"DELETE FROM categories WHERE type = 'income' AND name NOT IN ('Bonus', 'Salary')", 1, true},
      {"DELETE FROM categories WHERE type = 'income' AND name <> 'Bonus'", 0, false},
      {"DELETE FROM categories WHERE type = 'income'", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept_sql);
    sql().exec_script(c.kept_sql);
    // Messages of the previous case are dropped, so the count below is 0 or 1 for this case alone.
    boxes->shown.clear();
    MergeCategoryDialog dialog(context(), "income");
    EXPECT_EQ(dialog.target_combo()->currentIndex(), c.target_index);
    EXPECT_EQ(press_ok(dialog), c.accepted);
    EXPECT_EQ(boxes->shown.size(), c.accepted ? 0u : 1u);
    // The ids are compared only after an accepted merge, when two distinct categories were chosen.
    // Bonus comes first by name and is the source.
    if (c.accepted) {
      EXPECT_EQ(dialog.get_data().source_id, bonus);
      EXPECT_EQ(dialog.get_data().target_id, salary);
    }
  }
}

}  // namespace
}  // namespace kelvo::ui

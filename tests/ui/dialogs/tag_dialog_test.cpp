/*
 * Runs the tag dialog as a user would: build it, change its fields, press OK, then read the result
 * with get_data(). A dialog built from the context alone adds a tag; one that is also given a
 * record from stored() edits that tag. The base fixture holds the shared state: the colour the
 * picker returns next, the titles it was called with and the message boxes shown.
 */
#include "kelvo/ui/dialogs/tag_dialog.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kelvo/ui/widgets/color_row.hpp"
#include "record_dialog_fixture.hpp"

namespace kelvo::ui {
namespace {

using test_support::shown_texts;

class TagDialogTest : public test_support::RecordDialogTest {
 protected:
  static db::TagRecord stored(const std::string& color, const std::string& icon) {
    db::TagRecord tag;
    tag.id = 7;
    tag.name = "Trip";
    tag.icon = icon;
    tag.color = color;
    return tag;
  }
};

TEST_F(TagDialogTest, NewTagWithOnlyANameGivesTheDefaults) {
  TagDialog dialog(context());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Tag"));
  EXPECT_EQ(dialog.name_edit()->placeholderText(), QStringLiteral("Tag name…"));
  EXPECT_EQ(dialog.icon_combo()->currentIndex(), -1);
  EXPECT_EQ(dialog.icon_combo()->placeholderText(), QStringLiteral("Select an icon"));
  // The spaces around the name are deliberate: get_data() must return it trimmed, as "Work trip".
  dialog.name_edit()->setText(QStringLiteral(" Work trip "));
  ASSERT_TRUE(press_ok(dialog));
  const TagDialogData data = dialog.get_data();
  EXPECT_EQ(data.name, "Work trip");
  EXPECT_EQ(data.color, "#888888");
  EXPECT_EQ(data.icon, "");
}

TEST_F(TagDialogTest, EditModeKeepsAnIconOutsideTheListAndReadsStoredColours) {
  struct Case {
    std::string color;
    std::string icon;
    std::string saved_color;
    std::string saved_icon;
    int icon_entries;
  };
  // The list has 15 entries when the stored icon is among them or empty. An icon outside it is
  // added as an extra entry, giving 16, so that saving does not lose it. Unreadable or empty
  // colours become #888888.
  const Case cases[] = {
      {"#3366CC", "🦄", "#3366cc", "🦄", 16},
      {"no colour", "⭐", "#888888", "⭐", 15},
      {"", "", "#888888", "", 15},
      // The listed airplane carries U+FE0F; without it the icon is new.
      {"teal", "\u2708", "#008080", "\u2708", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color + " / " + c.icon);
    TagDialog dialog(context(), stored(c.color, c.icon));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Tag"));
    EXPECT_EQ(dialog.name_edit()->text(), QStringLiteral("Trip"));
    EXPECT_EQ(dialog.icon_combo()->count(), c.icon_entries);
    EXPECT_EQ(dialog.color_row()->color_label()->text(),
              QString::fromStdString(c.saved_color).toUpper());
    ASSERT_TRUE(press_ok(dialog));
    const TagDialogData data = dialog.get_data();
    EXPECT_EQ(data.color, c.saved_color);
    EXPECT_EQ(data.icon, c.saved_icon);
  }
}

TEST_F(TagDialogTest, ChooseColorOpensThePickerWithTheTagTitle) {
  set_language("es");
  TagDialog dialog(context(), stored("#102030", ""));
  // Qt reads eight digits as #AARRGGBB, so this pick has alpha 80. The label and the saved colour
  // carry just the RGB part, ffaa00.
  next_pick = QColor(QStringLiteral("#80FFAA00"));
  dialog.color_row()->choose_button()->click();
  EXPECT_EQ(picker_calls, QStringList{"Selecciona el color de la etiqueta #102030"});
  EXPECT_EQ(dialog.color_row()->color_label()->text(), QStringLiteral("#FFAA00"));
  ASSERT_TRUE(press_ok(dialog));
  EXPECT_EQ(dialog.get_data().color, "#ffaa00");
}

TEST_F(TagDialogTest, BlankNameIsRefusedAndTheDialogStaysOpen) {
  TagDialog dialog(context(), stored("red", "⭐"));
  dialog.name_edit()->setText(QStringLiteral("  "));
  EXPECT_FALSE(press_ok(dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(shown_texts(*boxes), QStringList{"Validation: Tag name cannot be empty."});
  EXPECT_EQ(boxes->shown[0].level, MessageLevel::Warning);
  // After a refusal the other fields still hold their values; the stored "red" is read as #ff0000.
  EXPECT_EQ(dialog.get_data().color, "#ff0000");
  EXPECT_EQ(dialog.get_data().icon, "⭐");
}

}  // namespace
}  // namespace kelvo::ui

/*
 * Checks each theme's style sheet and palette against its colours, then applies themes to the
 * running application and samples painted pixels. Applying a theme changes the whole application,
 * so tests that do so affect those that follow, and the last one goes back to the default.
 */
#include "kelvo/ui/common/theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace kelvo::ui::theme {
namespace {

TEST(Themes, EveryThemeHasAFilledSheetAndMatchingPalette) {
  const QStringList& ids = available_themes();
  ASSERT_EQ(ids.size(), 16);
  EXPECT_TRUE(ids.contains(QStringLiteral("dark_teal.xml")));
  EXPECT_TRUE(ids.contains(QStringLiteral("light_blue.xml")));
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    const auto spec = theme_by_id(id);
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->dark, id.startsWith(QStringLiteral("dark_")));
    const QString sheet = style_sheet_for(*spec);
    // The sheet is a template with names in braces. Braces also enclose ordinary style rules, so
    // the test looks for a brace directly followed by a placeholder's name.
    EXPECT_FALSE(sheet.contains(QLatin1Char('{') + QStringLiteral("primary")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("{text")));
    // QColor::name gives lower-case #rrggbb, so the sheet must write the colour the same way.
    EXPECT_TRUE(sheet.contains(spec->primary.name()));
    const QPalette palette = palette_for(*spec);
    EXPECT_EQ(palette.color(QPalette::Link), spec->primary);
    EXPECT_EQ(palette.color(QPalette::Highlight), spec->primary);
    EXPECT_EQ(palette.color(QPalette::Window), spec->window);
    EXPECT_EQ(palette.color(QPalette::Mid), spec->mid);
    // Text must stand out from its background in both modes.
    EXPECT_GT(std::abs(palette.color(QPalette::Text).lightness() -
                       palette.color(QPalette::Base).lightness()),
              128);
  }
}

TEST(Themes, NormalizeAndLabel) {
  // Only an exact id is accepted. Upper case, a missing suffix or a leading space each lead to the
  // default theme.
  for (const char* id : {"", "nope.xml", "DARK_TEAL.XML", "dark_teal", " dark_teal.xml"}) {
    EXPECT_EQ(normalize_theme(QString::fromLatin1(id)), QStringLiteral("dark_teal.xml")) << id;
  }
  EXPECT_EQ(normalize_theme(QStringLiteral("light_blue.xml")), QStringLiteral("light_blue.xml"));
  EXPECT_EQ(theme_label(QStringLiteral("dark_teal.xml")), QStringLiteral("Dark Teal"));
  EXPECT_EQ(theme_label(QStringLiteral("light_purple.xml")), QStringLiteral("Light Purple"));
}

TEST(Themes, ApplyingSetsPaletteAndSheetOnTheApplication) {
  apply_theme(QStringLiteral("light_amber.xml"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor(QStringLiteral("#FFA000")));
  EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#ffa000")));
  apply_theme(QStringLiteral("unknown.xml"));
  // An unknown id does not leave the amber theme in place: the link colour changes to that of the
  // default.
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor(QStringLiteral("#1DE9B6")));
}

// A field that takes no input looks so in every theme: its background
// differs from that of the same field when it is enabled.
TEST(Themes, DisabledFieldsLookDisabled) {
  // One light and one dark theme, as the disabled colours have to differ from the enabled ones in
  // both.
  for (const char* id : {"light_blue.xml", "dark_teal.xml"}) {
    SCOPED_TRACE(id);
    apply_theme(QString::fromLatin1(id));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* enabled = new QLineEdit(QStringLiteral("1,234.56"), &window);
    auto* disabled = new QLineEdit(QStringLiteral("1,234.56"), &window);
    auto* disabled_spin = new QDoubleSpinBox(&window);
    disabled->setEnabled(false);
    disabled_spin->setEnabled(false);
    // The list type is spelled out because the elements have different pointer types, from which
    // it could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{enabled, disabled, disabled_spin})
      layout->addWidget(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Just inside the border, where only the background is painted.
    const auto background = [](QWidget* field) {
      return field->grab().toImage().pixelColor(4, field->height() / 2);
    };
    EXPECT_NE(background(enabled), background(disabled));
    // Both kinds of field must share one disabled background, so a style rule that covers only
    // line edits would fail here.
    EXPECT_EQ(background(disabled), background(disabled_spin));
  }
  // Puts the default back, since the theme would otherwise stay on the application after this
  // test.
  apply_theme(QString::fromLatin1(DEFAULT_THEME));
}

}  // namespace
}  // namespace kelvo::ui::theme

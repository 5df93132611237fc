#include "kelvo/ui/widgets/color_row.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace kelvo::ui {
namespace {

TEST(ColorRuleTest, ReadsQtColourFormsAndFallsBackToGrey) {
  const std::pair<QString, QString> cases[] = {
      {"#FF0000", "#ff0000"},   {"red", "#ff0000"},          {"#abc", "#aabbcc"},
      {"#80FF8800", "#ff8800"}, {"#fff000111", "#ff0011"},   {"SteelBlue", "#4682b4"},
      {"", "#888888"},          {"not a colour", "#888888"}, {"#12345", "#888888"},
      {"#GGGGGG", "#888888"},   {"rgb(1,2,3)", "#888888"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(normalized_record_color(value), expected) << value.toStdString();
}

TEST(ColorRowTest, SwatchAndTextFollowTheSelectedColour) {
  ColorRow row(QStringLiteral("Choose color"), QStringLiteral("Pick"), {});
  EXPECT_EQ(row.color(), QStringLiteral("#888888"));
  EXPECT_EQ(row.swatch()->styleSheet(),
            QStringLiteral("border:1px solid #888888;border-radius:4px;background:#888888;"));
  EXPECT_EQ(row.swatch()->size(), QSize(24, 24));
  EXPECT_EQ(row.color_label()->text(), QStringLiteral("#888888"));
  EXPECT_EQ(row.color_label()->minimumWidth(), 84);
  EXPECT_EQ(row.choose_button()->text(), QStringLiteral("Choose color"));

  // A record's text never reaches the style sheet as it is.
  row.set_color(QStringLiteral("red;background-image:url(x)"));
  EXPECT_EQ(row.color(), QStringLiteral("#888888"));
  row.set_color(QStringLiteral("navy"));
  EXPECT_EQ(row.swatch()->styleSheet(),
            QStringLiteral("border:1px solid #888888;border-radius:4px;background:#000080;"));
  EXPECT_EQ(row.color_label()->text(), QStringLiteral("#000080"));
}

TEST(ColorRowTest, PickerStartsAtTheColourAndACancelChangesNothing) {
  QStringList opened;
  QColor answer(QStringLiteral("#A1B2C3"));
  ColorRow row(QStringLiteral("Choose"), QStringLiteral("Select Category Color"),
               [&](QWidget*, const QColor& initial, const QString& title) {
                 opened << title + QStringLiteral(" ") + initial.name();
                 return answer;
               });
  QSignalSpy changed(&row, &ColorRow::color_changed);
  row.set_color(QStringLiteral("#010203"));
  row.choose_button()->click();
  EXPECT_EQ(row.color(), QStringLiteral("#a1b2c3"));
  answer = QColor();
  row.choose_color();
  EXPECT_EQ(row.color(), QStringLiteral("#a1b2c3"));
  EXPECT_EQ(opened,
            (QStringList{"Select Category Color #010203", "Select Category Color #a1b2c3"}));
  EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace kelvo::ui

/*
 * Checks CardWidget through its labels: their text, style sheets, visibility and font size. The
 * first tests cover the defaults, the optional context lines and the independence of value and
 * colour. The last two show the card and resize it, then process events so that the new layout is
 * in place before the font is measured against the width the value label really has.
 */
#include "kelvo/ui/widgets/card_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

namespace kelvo::ui {
namespace {

TEST(CardWidget, NewCardShowsTitleAndValueOnly) {
  // Only the title is given, so the value "0.00" and the colour #CCC expected below are the
  // constructor's defaults. The markup must stay literal text.
  CardWidget card(QStringLiteral("<b>Income</b>"));
  EXPECT_EQ(card.value_label()->text(), QStringLiteral("0.00"));
  EXPECT_TRUE(card.value_label()->styleSheet().contains(QStringLiteral("color:#CCC;")));
  EXPECT_EQ(card.title_label()->text(), QStringLiteral("<b>Income</b>"));
  EXPECT_EQ(card.title_label()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(card.title_label()->wordWrap());
  EXPECT_FALSE(card.value_label()->wordWrap());
  // isHidden() is asked because this card is never shown: isVisible() would be false for every
  // label, hidden on purpose or not.
  EXPECT_TRUE(card.primary_label()->isHidden());
  EXPECT_TRUE(card.secondary_label()->isHidden());
  EXPECT_EQ(card.minimumHeight(), 110);
  EXPECT_EQ(card.frameShape(), QFrame::StyledPanel);
}

TEST(CardWidget, ContextLinesShowOnlyWithText) {
  CardWidget card(QStringLiteral("Net"), QStringLiteral("$0.00"), QStringLiteral("#4EC9B0"));
  // A child is visible only when its parent is, so the card must be shown before isVisible() can
  // tell the lines apart.
  card.show();
  card.set_context(QStringLiteral("vs last month +5%"), QStringLiteral("#F48771"));
  EXPECT_TRUE(card.primary_label()->isVisible());
  EXPECT_EQ(card.primary_label()->styleSheet(),
            QStringLiteral("font-size:10px;color:#F48771;background:transparent;border:none;"));
  EXPECT_FALSE(card.secondary_label()->isVisible());

  card.set_context(QStringLiteral("a"), QStringLiteral("#D6DEE8"), QStringLiteral("b"));
  EXPECT_TRUE(card.secondary_label()->isVisible());
  EXPECT_EQ(card.secondary_label()->styleSheet(),
            QStringLiteral("font-size:9px;color:#9FB3C8;background:transparent;border:none;"));

  // Calling it without arguments must also hide lines that were showing before.
  card.set_context();
  EXPECT_FALSE(card.primary_label()->isVisible());
  EXPECT_FALSE(card.secondary_label()->isVisible());
}

TEST(CardWidget, ValueAndColourChangeIndependently) {
  CardWidget card(QStringLiteral("Expense"));
  card.set_value(QStringLiteral("1,234.50"));
  card.set_color(QStringLiteral("#F48771"));
  EXPECT_EQ(card.value_label()->text(), QStringLiteral("1,234.50"));
  // The value is set again after the colour, so the style sheet below proves that a new value does
  // not reset the colour.
  card.set_value(QStringLiteral("99.00"));
  EXPECT_EQ(
      card.value_label()->styleSheet(),
      QStringLiteral(
          "font-size:26px;font-weight:700;color:#F48771;background:transparent;border:none;"));
}

TEST(CardWidget, ALongValueIsDrawnSmallerRatherThanWideningTheCard) {
  CardWidget card(QStringLiteral("Net"), QStringLiteral("0.00"), QStringLiteral("#F48771"));
  card.set_value(QStringLiteral("USD -25,538.41"));
  const int full = card.sizeHint().width();
  // Its minimum leaves the card room to narrow.
  EXPECT_LT(card.minimumSizeHint().width(), full - 60);
  // Taken before any narrowing and compared again at the end: a smaller font must not change the
  // height the card asks for.
  const int height = card.sizeHint().height();
  // Gives the card a width, checks that the value fits in it and returns the font size in pixels.
  const auto shown_at = [&](int width) {
    card.resize(width, height);
    QApplication::processEvents();
    const QLabel* value = card.value_label();
    // The whole text in the width the value has.
    EXPECT_LE(QFontMetrics(value->font()).horizontalAdvance(value->text()),
              value->contentsRect().width())
        << width;
    return value->font().pixelSize();
  };
  card.show();
  EXPECT_EQ(shown_at(full), 26);
  // The text no longer fits at 26 pixels here, so the font must shrink, but not below 14.
  const int narrowed = shown_at(full - 60);
  EXPECT_LT(narrowed, 26);
  EXPECT_GE(narrowed, 14);
  // Its colour holds at any size; wide again, it is drawn full size.
  card.set_color(QStringLiteral("#4EC9B0"));
  EXPECT_TRUE(card.value_label()->styleSheet().contains(QStringLiteral("color:#4EC9B0;")));
  EXPECT_EQ(shown_at(full + 40), 26);
  EXPECT_EQ(card.sizeHint().height(), height);
}

// A total of several currencies is one line per currency: the card grows a
// line taller, never wider than its widest line, and each line fits when
// the card narrows.
TEST(CardWidget, AValueOfSeveralLinesIsAsWideAsItsWidestLine) {
  CardWidget card(QStringLiteral("Net"), QStringLiteral("0.00"), QStringLiteral("#F48771"));
  card.set_value(QStringLiteral("MXN -26,450.00"));
  const QSize one = card.sizeHint();
  card.set_value(QStringLiteral("MXN -26,450.00\nUSD 1.00"));
  const QSize two = card.sizeHint();
  // The second line, "USD 1.00", is the shorter one, so the width must stay that of the first line
  // alone.
  EXPECT_EQ(two.width(), one.width());
  EXPECT_GT(two.height(), one.height());
  card.show();
  card.resize(one.width() - 60, two.height());
  QApplication::processEvents();
  const QLabel* value = card.value_label();
  EXPECT_LT(value->font().pixelSize(), 26);
  // horizontalAdvance does not break at newlines, so each line is measured by itself; the whole
  // text would count as one long line.
  for (const QString& line : value->text().split(QLatin1Char('\n')))
    EXPECT_LE(QFontMetrics(value->font()).horizontalAdvance(line), value->contentsRect().width())
        << line.toStdString();
}

}  // namespace
}  // namespace kelvo::ui

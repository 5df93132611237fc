/*
 * Renders single table cells into offscreen images and checks them pixel by pixel, so layout and
 * colours are tested without a window. A test builds an item with a role value, has the delegate
 * paint it, then reads fixed points or the columns that hold the text colour. The expected colours
 * mostly come from the same style lookups that production code offers, while positions are written
 * out here and depend on the cell size below.
 */
#include "kelvo/ui/delegates/cell_delegates.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>

#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int WIDTH = 200;
constexpr int HEIGHT = 30;

// Paints one cell with `delegate` on a white picture of the cell's size.
QImage paint_cell(const QStyledItemDelegate& delegate, QStandardItem* item, bool selected) {
  // The model takes ownership of the item and deletes it on return, so a caller must pass a newly
  // made item each time.
  QStandardItemModel model(1, 1);
  model.setItem(0, 0, item);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, WIDTH, HEIGHT);
  option.state = QStyle::State_Enabled | QStyle::State_Active;
  if (selected)
    option.state |= QStyle::State_Selected;
  // A fixed family and size keep the text extents from following the application's default font.
  option.font = QFont(QStringLiteral("DejaVu Sans"), 10);
  QImage image(WIDTH, HEIGHT, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  delegate.paint(&painter, option, model.index(0, 0));
  painter.end();
  return image;
}

QStandardItem* cell(const QString& text, int role, const QString& value) {
  // A null value leaves the role unset, which differs from storing an empty string.
  auto* item = new QStandardItem(text);
  if (!value.isNull())
    item->setData(value, role);
  return item;
}

// Columns holding at least one pixel of exactly `color`.
std::vector<int> columns_with(const QImage& image, const QColor& color) {
  std::vector<int> out;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(x, y) == color) {
        out.push_back(x);
        break;
      }
    }
  }
  return out;
}

TEST(SignalCellDelegate, PaintsAFramedBoxWithTextLeftOfTheMarker) {
  SignalCellDelegate delegate;
  for (const char* signal : {"positive", "negative", "neutral"}) {
    SCOPED_TRACE(signal);
    const auto style = signal_cell_style(QString::fromLatin1(signal));
    ASSERT_TRUE(style);
    auto* item = cell(QStringLiteral("1,250.00"), SIGNAL_CELL_ROLE, QString::fromLatin1(signal));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QImage image = paint_cell(delegate, item, false);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));  // inset by one pixel
    EXPECT_EQ(image.pixelColor(1, 1), style->colors.border);
    // The box spans x 1 to 198 and y 1 to 28, so this is its last pixel.
    EXPECT_EQ(image.pixelColor(WIDTH - 2, HEIGHT - 2), style->colors.border);
    EXPECT_EQ(image.pixelColor(4, 4), style->colors.background);

    // Text and marker in the text colour: the text ends 26 px before the
    // box's right edge, the marker sits in the 12 px strip 6 px from it.
    const std::vector<int> ink = columns_with(image, style->colors.text);
    ASSERT_FALSE(ink.empty());
    // The marker alone would also pass this, hence the separate text_seen check below.
    EXPECT_GT(ink.front(), WIDTH / 2);  // right-aligned
    const int box_right = WIDTH - 1;    // exclusive right edge of the box
    bool text_seen = false;
    bool marker_seen = false;
    for (int x : ink) {
      // With box_right at 199, ink may lie left of 173 or from 181 to 192. Anything between the
      // two, or right of the marker strip, fails.
      EXPECT_TRUE(x < box_right - 26 || (x >= box_right - 18 && x < box_right - 6)) << x;
      text_seen = text_seen || x < box_right - 26;
      marker_seen = marker_seen || x >= box_right - 18;
    }
    EXPECT_TRUE(text_seen);
    EXPECT_TRUE(marker_seen);

    const QImage selected = paint_cell(
        delegate, cell(QStringLiteral("1"), SIGNAL_CELL_ROLE, QString::fromLatin1(signal)), true);
    // Compared as 8-bit RGB, because lighter() can leave finer component values that a QColor
    // comparison would see as different.
    EXPECT_EQ(selected.pixel(4, 4), style->colors.background.lighter(120).rgb());
  }
}

TEST(SignalCellDelegate, WithoutAlignmentTheTextSitsAtTheLeft) {
  SignalCellDelegate delegate;
  const QImage image = paint_cell(
      delegate, cell(QStringLiteral("42"), SIGNAL_CELL_ROLE, QStringLiteral("negative")), false);
  // This must equal the text colour of the negative style, or no column matches. If only the
  // marker were painted, front() would be far beyond 20 and the test would fail.
  const std::vector<int> ink = columns_with(image, QColor(0xFF, 0xB0, 0xA3));
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.front(), 9);
  EXPECT_LT(ink.front(), 20);
}

TEST(CellDelegates, UnknownValuesArePaintedTheStandardWay) {
  const QStyledItemDelegate standard;
  const SignalCellDelegate signal;
  const TypeBadgeDelegate badge;
  // The null string leaves the role unset; the other two are set but name no known signal or kind.
  for (const QString& value : {QString(), QStringLiteral("up"), QStringLiteral("other")}) {
    SCOPED_TRACE(value.toStdString());
    const auto plain = [&](int role) {
      auto* item = cell(QStringLiteral("refund"), role, value);
      item->setForeground(QColor(0xC4, 0xCC, 0xD5));
      return item;
    };
    // Whole images are compared, so any frame, fill or marker added by the delegate shows up. Each
    // call builds its own item, since the previous one died with its model.
    EXPECT_EQ(paint_cell(signal, plain(SIGNAL_CELL_ROLE), false),
              paint_cell(standard, plain(SIGNAL_CELL_ROLE), false));
    EXPECT_EQ(paint_cell(badge, plain(TYPE_BADGE_ROLE), true),
              paint_cell(standard, plain(TYPE_BADGE_ROLE), true));
  }
}

TEST(TypeBadgeDelegate, PaintsARoundedBadgeInTheKindsColours) {
  const TypeBadgeDelegate delegate;
  for (const char* kind : {"income", "expense", "transfer", "adjustment", "savings"}) {
    SCOPED_TRACE(kind);
    const auto colors = type_badge_colors(QString::fromLatin1(kind));
    ASSERT_TRUE(colors);
    const QImage image = paint_cell(
        delegate, cell(QStringLiteral("@ savings"), TYPE_BADGE_ROLE, QString::fromLatin1(kind)),
        false);
    // Outside the badge (6/4 px inset) nothing is painted; inside, the fill
    // shows before the text starts 8 px further in.
    EXPECT_EQ(image.pixelColor(3, HEIGHT / 2), QColor(Qt::white));
    // The badge starts at y 4, so y 2 at mid-width is still bare cell.
    EXPECT_EQ(image.pixelColor(WIDTH / 2, 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(6, 4), QColor(Qt::white));  // the rounded corner
    // x 10 lies between the badge's left edge at 6 and the text start at 14, so only the fill can
    // be there.
    EXPECT_EQ(image.pixelColor(10, HEIGHT / 2), colors->background);
    const std::vector<int> ink = columns_with(image, colors->text);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.front(), 14);
    EXPECT_LT(ink.front(), 24);

    const QImage selected = paint_cell(
        delegate, cell(QStringLiteral("x"), TYPE_BADGE_ROLE, QString::fromLatin1(kind)), true);
    EXPECT_EQ(selected.pixel(10, HEIGHT / 2), colors->background.lighter(120).rgb());
  }
  // An unknown kind yields no colours at all, not a default set.
  EXPECT_FALSE(type_badge_colors(QStringLiteral("other")));
}

}  // namespace
}  // namespace kelvo::ui

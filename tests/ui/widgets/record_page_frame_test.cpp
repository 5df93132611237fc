/*
 * Checks the frame that gives a record page its title, toolbar and table, by building it on a
 * small page and reading back the layouts. The frame has two shapes: toolbar and table directly in
 * the page's layout, or both inside a named box under the title. In either one, buttons are added
 * through the frame and the table is created on its container before being handed over. The last
 * test lays the page out for real to see the buttons wrap.
 */
#include "kelvo/ui/widgets/record_page_frame.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace kelvo::ui {
namespace {

// A page with one action, to press through the frame's buttons.
class FramedPage : public QWidget {
 public:
  // Passed to the frame as a member function pointer, so it needs no slot declaration; the counter
  // shows that a click arrived.
  void act() { ++pressed; }
  int pressed = 0;
};

// The shape without a box: the container is the page itself, and the 8 is the spacing of its
// layout.
TEST(RecordPageFrameTest, LaysOutTitleToolbarAndTableAndPassesOnTheirSignals) {
  FramedPage page;
  RecordPageFrame frame(&page, 8);
  QPushButton* button = frame.add_button("page_act", &page, &FramedPage::act);
  frame.toolbar()->addStretch(1);
  auto* table = new QTableWidget(frame.container());
  std::vector<QPoint> asked;
  frame.add_table(table, [&asked](const QPoint& pos) { asked.push_back(pos); });

  QVBoxLayout* layout = frame.layout();
  ASSERT_EQ(page.layout(), layout);
  EXPECT_EQ(layout->contentsMargins(), QMargins(20, 16, 20, 16));
  EXPECT_EQ(layout->spacing(), 8);
  ASSERT_EQ(layout->count(), 3);
  EXPECT_EQ(layout->itemAt(0)->widget(), frame.title());
  EXPECT_EQ(layout->itemAt(1)->layout(), frame.toolbar());
  EXPECT_EQ(layout->itemAt(2)->widget(), table);
  // Only the table is checked for a stretch, which lets it take the height that the title and
  // toolbar leave over.
  EXPECT_EQ(layout->stretch(2), 1);
  EXPECT_EQ(frame.title()->objectName(), QStringLiteral("page_title"));
  EXPECT_EQ(frame.subtitle(), nullptr);
  EXPECT_EQ(frame.container(), &page);

  EXPECT_EQ(button->objectName(), QStringLiteral("page_act"));
  // The buttons sit in a row of their own that wraps.
  QWidget* buttons = frame.toolbar()->itemAt(0)->widget();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->objectName(), QStringLiteral("toolbar_buttons"));
  EXPECT_EQ(buttons->parentWidget(), &page);
  EXPECT_EQ(button->parentWidget(), buttons);
  button->click();
  EXPECT_EQ(page.pressed, 1);

  // Emitting the signal by hand stands for a right click; the handler must get the position
  // unchanged.
  Q_EMIT table->customContextMenuRequested(QPoint(3, 4));
  EXPECT_EQ(asked, std::vector<QPoint>{QPoint(3, 4)});
}

// With a box the outer layout holds just the title and the box. The toolbar and table move into
// the box's own layout, and the spacing, not given here, is 10.
TEST(RecordPageFrameTest, ABoxHoldsTheSubtitledToolbarAndTheTable) {
  FramedPage page;
  RecordPageFrame frame(&page, {.box_name = "things_frame", .subtitle_name = "things_subtitle"});
  QPushButton* button = frame.add_button("things_act", &page, &FramedPage::act);
  auto* table = new QTableWidget(frame.container());
  frame.add_table(table, [](const QPoint&) {});

  auto* box = qobject_cast<QFrame*>(frame.container());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->objectName(), QStringLiteral("things_frame"));
  // The selector names the box. A plain QFrame rule would also style the table, which is a QFrame
  // by inheritance.
  EXPECT_EQ(box->styleSheet(),
            QStringLiteral("QFrame#things_frame{border:none;border-radius:6px;}"));
  QVBoxLayout* layout = frame.layout();
  EXPECT_EQ(layout->spacing(), 10);
  ASSERT_EQ(layout->count(), 2);
  EXPECT_EQ(layout->itemAt(1)->widget(), box);
  EXPECT_EQ(layout->stretch(1), 1);

  auto* inner = qobject_cast<QVBoxLayout*>(box->layout());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->contentsMargins(), QMargins(12, 10, 12, 10));
  EXPECT_EQ(inner->spacing(), 6);
  ASSERT_EQ(inner->count(), 2);
  EXPECT_EQ(inner->itemAt(0)->layout(), frame.toolbar());
  EXPECT_EQ(inner->itemAt(1)->widget(), table);
  EXPECT_EQ(inner->stretch(1), 1);

  // The sub-title first, then the stretch that keeps the buttons on the right.
  QHBoxLayout* toolbar = frame.toolbar();
  // The test adds no stretch itself, so the one found here comes from the frame.
  ASSERT_EQ(toolbar->count(), 3);
  EXPECT_EQ(toolbar->itemAt(0)->widget(), frame.subtitle());
  EXPECT_NE(toolbar->itemAt(1)->spacerItem(), nullptr);
  EXPECT_EQ(toolbar->itemAt(2)->widget(), button->parentWidget());
  EXPECT_EQ(frame.subtitle()->objectName(), QStringLiteral("things_subtitle"));
  EXPECT_EQ(button->parentWidget()->parentWidget(), box);
}

// However many buttons and however long their texts, the page needs no more
// width than its widest button: the others go to another row.
TEST(RecordPageFrameTest, TheButtonsWrapRatherThanWidenThePage) {
  FramedPage page;
  RecordPageFrame frame(&page, 8);
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < 8; ++i) {
    buttons.push_back(frame.add_button("page_act", &page, &FramedPage::act));
    // The text is set after the button was added, so the row has to follow size hints that change
    // later.
    buttons.back()->setText(QStringLiteral("A rather long button text %1").arg(i));
  }
  frame.toolbar()->addStretch(1);
  frame.add_table(new QTableWidget(&page), [](const QPoint&) {});
  int widest = 0;
  int all = 0;
  for (const QPushButton* button : buttons) {
    widest = std::max(widest, button->sizeHint().width());
    all += button->sizeHint().width();
  }
  // The 60 covers the page's side margins of 20 each and leaves 20 to spare.
  EXPECT_LT(page.minimumSizeHint().width(), widest + 60);
  // Half the summed button widths can't hold all eight in one row, even before any gaps, so they
  // must wrap.
  page.resize(all / 2, 400);
  page.show();
  // Lets pending layout work run before positions are read.
  QApplication::processEvents();
  // Two rows or more, every button whole and inside the page.
  EXPECT_GT(buttons.back()->y(), buttons.front()->y());
  for (const QPushButton* button : buttons) {
    // A button squeezed to fit would be narrower than its hint. Its right edge is mapped to the
    // page because its own position is relative to the button row.
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_LE(button->mapTo(&page, QPoint(button->width(), 0)).x(), page.width());
  }
}

}  // namespace
}  // namespace kelvo::ui

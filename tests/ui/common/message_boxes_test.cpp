#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "kelvo/ui/common/seams.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

// A record name with markup in it, as a delete question or a message would
// carry it.
const QString MARKUP = QStringLiteral("Delete tag '<b>Trip</b><img src=x>'?");

TEST(QtMessageBoxesTest, QuestionsAndMessagesShowRecordTextAsPlainText) {
  const auto boxes = make_qt_message_boxes();
  struct Seen {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };
  const auto watch = [](Seen& seen, QMessageBox::StandardButton press) {
    fakes::when_modal_shown<QMessageBox>([&seen, press](QMessageBox& box) {
      seen = {box.textFormat(), box.text(), box.icon()};
      box.button(press)->click();
    });
  };

  Seen asked;
  watch(asked, QMessageBox::Yes);
  EXPECT_TRUE(boxes->ask_yes_no(nullptr, QStringLiteral("Delete Tag"), MARKUP));
  EXPECT_EQ(asked.format, Qt::PlainText);
  EXPECT_EQ(asked.text, MARKUP);
  watch(asked, QMessageBox::No);
  EXPECT_FALSE(boxes->ask_yes_no(nullptr, QStringLiteral("Delete Tag"), MARKUP));

  const struct {
    MessageLevel level;
    QMessageBox::Icon icon;
  } levels[] = {{MessageLevel::Info, QMessageBox::Information},
                {MessageLevel::Warning, QMessageBox::Warning},
                {MessageLevel::Error, QMessageBox::Critical}};
  for (const auto& c : levels) {
    Seen shown;
    watch(shown, QMessageBox::Ok);
    boxes->show(nullptr, c.level, QStringLiteral("Validation"), MARKUP);
    EXPECT_EQ(shown.format, Qt::PlainText);
    EXPECT_EQ(shown.icon, c.icon);
  }
}

// A message taller than the screen (a cause of some hundred lines, or one
// paragraph of thousands of words) keeps the box and its buttons on the
// screen; what does not fit is under the details, whole. Before, the box
// grew past the screen and its buttons could not be reached.
TEST(QtMessageBoxesTest, ABoxTallerThanTheScreenKeepsItsButtonsOnIt) {
  const auto boxes = make_qt_message_boxes();
  QStringList lines;
  for (int i = 0; i < 400; ++i)
    lines << QStringLiteral("Row %1 of the cause, named in a sentence of its own.").arg(i);
  const QString many_lines = lines.join(QLatin1Char('\n'));
  const QString one_paragraph = lines.join(QLatin1Char(' '));
  const QString short_text = QStringLiteral("The file could not be read.");
  for (const QString& text : {many_lines, one_paragraph, short_text}) {
    for (const bool question : {false, true}) {
      SCOPED_TRACE(text.left(40).toStdString() + (question ? " (question)" : ""));
      bool seen = false;
      fakes::when_modal_shown<QMessageBox>([&](QMessageBox& box) {
        seen = true;
        const QRect area = box.screen()->availableGeometry();
        EXPECT_LE(box.frameGeometry().height(), area.height());
        for (QAbstractButton* button : box.buttons()) {
          if (!button->isVisible())
            continue;
          const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
          EXPECT_TRUE(area.contains(on_screen)) << button->text().toStdString();
        }
        if (text == short_text) {
          EXPECT_EQ(box.text(), text);
          EXPECT_TRUE(box.detailedText().isEmpty());
        } else {
          EXPECT_LT(box.text().size(), text.size());
          EXPECT_TRUE(text.startsWith(box.text().chopped(2)));
          EXPECT_EQ(box.detailedText(), text);
        }
        box.button(question ? QMessageBox::No : QMessageBox::Ok)->click();
      });
      if (question) {
        boxes->ask_yes_no(nullptr, QStringLiteral("Restore"), text);
      } else {
        boxes->show(nullptr, MessageLevel::Error, QStringLiteral("Restore"), text);
      }
      EXPECT_TRUE(seen);
    }
  }
}

}  // namespace
}  // namespace kelvo::ui

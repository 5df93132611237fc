#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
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

}  // namespace
}  // namespace kelvo::ui

#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace kelvo::ui::fakes {

// Types the text key by key; characters past ASCII (a no-break space,
// digits of other scripts), which QTest cannot name as keys, are sent as
// key events carrying their text.
inline void key_clicks(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(widget, static_cast<char>(ch.unicode()));
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &release);
  }
}

// Replaces what a spin box or date field shows by typing, key by key, over
// its whole text selected.
inline void type_over(QAbstractSpinBox& field, const QString& text) {
  field.findChild<QLineEdit*>()->selectAll();
  if (text.isEmpty())
    QTest::keyClick(&field, Qt::Key_Delete);
  key_clicks(&field, text);
}

}  // namespace kelvo::ui::fakes

#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace kelvo::ui::fakes {

// Replaces what a spin box or date field shows by typing, key by key, over
// its whole text selected.
inline void type_over(QAbstractSpinBox& field, const QString& text) {
  field.findChild<QLineEdit*>()->selectAll();
  QTest::keyClicks(&field, text);
}

}  // namespace kelvo::ui::fakes

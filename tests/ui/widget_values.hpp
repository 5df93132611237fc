#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QString>
#include <QStringList>

// Reading and setting the widgets' values the way the user sees them.
namespace kelvo::ui::test_widgets {

// The entries of a combo, in order.
inline QStringList combo_texts(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i)
    texts << combo->itemText(i);
  return texts;
}

// Chooses the entry of `combo` whose data is `value`; the test fails when
// there is none.
inline void select_data(QComboBox* combo, const QString& value) {
  const int index = combo->findData(value);
  ASSERT_GE(index, 0) << value.toStdString();
  combo->setCurrentIndex(index);
}

}  // namespace kelvo::ui::test_widgets

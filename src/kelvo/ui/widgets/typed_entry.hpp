#pragma once

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <utility>

// What the typed fields (amounts, whole numbers, dates) share against the
// stock spin box: wherever it commits its text (Enter, leaving the field,
// hiding or showing it, a step, a change of style) it puts the last value's
// text back over text it cannot take. These fields keep that text on screen
// instead, so the form's one check refuses it with a reason and nothing
// another number stands for it.
namespace kelvo::ui::typed_entry {

// Runs one of the stock field's handlers and, when the text on screen was
// refused before it ran, shows that text again afterwards.
template <class Handler>
void keeping_refused_text(QLineEdit& edit, bool refused, Handler&& handler) {
  const QString kept = edit.text();
  std::forward<Handler>(handler)();
  if (refused && edit.text() != kept)
    edit.setText(kept);
}

// Enter or Return on text the field refuses: the stock field would commit
// the last value (and report it as changed). The key goes on, uncommitted,
// to the form's default button, whose check refuses the text as a click on
// it does. True when the key was such a key and has been passed on.
inline bool pass_enter_on_refused_text(QAbstractSpinBox& field, QKeyEvent& event, bool refused) {
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  if (!enter || !refused)
    return false;
  event.ignore();
  Q_EMIT field.editingFinished();
  return true;
}

}  // namespace kelvo::ui::typed_entry

#pragma once

#include <QDate>
#include <QString>
#include <string>

class QAbstractSpinBox;
class QDateEdit;

// A value one window hands to a field of another (a simulator's target to
// the goal form, a stored row to its edit form, a page's selection to a
// dialog) reaches the field as text a person could have typed there, in the
// field's own separators, and is committed by the field's own reader. So it
// is taken as it was or, when the field cannot take it (over its maximum,
// more decimals than it keeps, no date), stays on screen refused, and the
// form's one check refuses it with the field's message. Nothing is clamped,
// rounded or replaced on the way.
namespace kelvo::ui {

class IntegerEntrySpinBox;
class NumberMaskedSpinBox;

// Puts `text` into the field as typed and commits it through its reader.
void hand_over_text(QAbstractSpinBox& field, const QString& text);

// `number` with every decimal it has (at least the field's), grouped in the
// field's separators.
void hand_over_number(NumberMaskedSpinBox& field, double number);
// A whole number.
void hand_over_whole(IntegerEntrySpinBox& field, long long number);
// A date as "YYYY-MM-DD" text, which every date field reads.
void hand_over_date(QDateEdit& field, const std::string& iso_date);
void hand_over_date(QDateEdit& field, QDate date);

// The text hand_over_number writes.
QString handed_number_text(const NumberMaskedSpinBox& field, double number);

}  // namespace kelvo::ui

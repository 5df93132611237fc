#pragma once

#include <functional>
#include <string_view>

#include "kelvo/core/money.hpp"

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;

// Pieces the record editors share: their form, their buttons and reading a
// field into the value its record carries.
namespace kelvo::ui {

// The form of labelled rows (row spacing 10), appended to `layout`.
QFormLayout* add_record_form(QBoxLayout& layout);

// An OK / Cancel box appended to `layout`: OK runs `on_ok` (which accepts
// the dialog once its checks pass), Cancel rejects. Cancel reads as the
// catalog's word in `language`; "OK" is the same in both languages.
QDialogButtonBox* add_ok_cancel_buttons(QDialog& dialog, QBoxLayout& layout,
                                        std::string_view language, std::function<void()> on_ok);

// Keeps the field at least as wide as its placeholder, so that a long hint
// (in either language) is never cut off.
void fit_placeholder(QLineEdit& edit);

// The field's value as an exact amount: the two-decimal number the field
// shows, never its binary neighbour.
core::Money spin_money(const QDoubleSpinBox& spin);

}  // namespace kelvo::ui

#pragma once

#include <QString>
#include <string_view>

#include "kelvo/core/money.hpp"

class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QVBoxLayout;

// The frame the record forms share: a form over an OK / Cancel row, and the
// warning that keeps a form open.
namespace kelvo::ui {

struct RecordForm {
  QVBoxLayout* layout = nullptr;
  QFormLayout* form = nullptr;
};

// Gives the dialog its object name, title and minimum width and a vertical
// layout whose first item is a form with rows 10 pixels apart.
RecordForm begin_record_form(QDialog& dialog, const QString& object_name, const QString& title,
                             int minimum_width);

// A line edit as a form row, with its placeholder.
QLineEdit* add_name_row(QFormLayout* form, const QString& label, const QString& placeholder,
                        const QString& object_name);

// Appends the OK / Cancel row: OK calls the dialog's accept (where it checks
// its values), Cancel rejects; Cancel reads in the dialog's language.
QDialogButtonBox* add_ok_cancel_buttons(QDialog& dialog, QVBoxLayout* layout,
                                        std::string_view language);

// The "Validation" warning with the catalog text of `message_key`.
void warn_validation(QDialog& dialog, std::string_view language, std::string_view message_key);

// Keeps the field at least as wide as its placeholder, so that a long hint
// (in either language) is never cut off.
void fit_placeholder(QLineEdit& edit);

// The amount field's value as an exact amount: the two-decimal number the
// field shows, never its binary neighbour.
core::Money spin_money(const QDoubleSpinBox& spin);

}  // namespace kelvo::ui

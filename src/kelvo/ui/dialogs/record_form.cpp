/*
 * Assembles the frame of a record dialog from Qt widgets and helps with its fields.
 * begin_record_form comes first, since it names the dialog and installs the layout the other
 * builders add to. add_ok_cancel_buttons appends to the end of that layout, so whatever belongs
 * above the buttons has to be added before it.
 */
#include "kelvo/ui/dialogs/record_form.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int ROW_SPACING = 10;

}  // namespace

// Constructing the box layout on the dialog installs it there, and addLayout passes the form to
// it; the returned pointers are therefore borrowed and must not be deleted.
RecordForm begin_record_form(QDialog& dialog, const QString& object_name, const QString& title,
                             int minimum_width) {
  dialog.setObjectName(object_name);
  dialog.setWindowTitle(title);
  dialog.setMinimumWidth(minimum_width);
  RecordForm parts;
  parts.layout = new QVBoxLayout(&dialog);
  parts.form = new QFormLayout();
  parts.form->setVerticalSpacing(ROW_SPACING);
  parts.layout->addLayout(parts.form);
  return parts;
}

QLineEdit* add_name_row(QFormLayout* form, const QString& label, const QString& placeholder,
                        const QString& object_name) {
  // parentWidget is null until the form sits in an installed layout.
  auto* edit = new QLineEdit(form->parentWidget());
  edit->setObjectName(object_name);
  edit->setPlaceholderText(placeholder);
  form->addRow(label, edit);
  return edit;
}

QDialogButtonBox* add_ok_cancel_buttons(QDialog& dialog, QVBoxLayout* layout,
                                        std::string_view language) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // Built from the dialog's name, which must be set by now: "recurring_dialog" gives
  // "recurring_dialog_buttons".
  buttons->setObjectName(dialog.objectName() + QStringLiteral("_buttons"));
  buttons->button(QDialogButtonBox::Cancel)
      ->setText(catalog_text("dialog.common.cancel", language));
  // accept is virtual: the dialog's own check runs first.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  return buttons;
}

void warn_validation(QDialog& dialog, std::string_view language, std::string_view message_key) {
  notify_warning(&dialog, catalog_text("dialog.common.validation", language),
                 catalog_text(message_key, language));
}

void fit_placeholder(QLineEdit& edit) {
  // The text margins, the frame and the cursor's room on both sides.
  constexpr int ROOM = 24;
  // A 180 pixel hint asks for 204; a minimum of 250 already set stays. The width is measured once,
  // so set the placeholder first.
  const int needed = edit.fontMetrics().horizontalAdvance(edit.placeholderText()) + ROOM;
  edit.setMinimumWidth(std::max(edit.minimumWidth(), needed));
}

// A field showing 19.99 holds a double slightly off that value, yet yields exactly 19.99.
core::Money spin_money(const QDoubleSpinBox& spin) {
  // The field keeps its value rounded to its decimals; the shortest text of
  // that double is the amount it shows.
  return core::money_to_decimal(core::MoneyLike(spin.value()));
}

}  // namespace kelvo::ui

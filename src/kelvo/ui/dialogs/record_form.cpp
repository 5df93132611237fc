#include "kelvo/ui/dialogs/record_form.hpp"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <utility>

namespace kelvo::ui {

QFormLayout* add_record_form(QBoxLayout& layout) {
  auto* form = new QFormLayout();
  form->setVerticalSpacing(10);
  layout.addLayout(form);
  return form;
}

QDialogButtonBox* add_ok_cancel_buttons(QDialog& dialog, QBoxLayout& layout,
                                        std::function<void()> on_ok) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->setObjectName(QStringLiteral("button_box"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, std::move(on_ok));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
  return buttons;
}

core::Money spin_money(const QDoubleSpinBox& spin) {
  // The field keeps its value rounded to its decimals; the shortest text of
  // that double is the amount it shows.
  return core::money_to_decimal(core::MoneyLike(spin.value()));
}

}  // namespace kelvo::ui

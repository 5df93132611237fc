#include "kelvo/ui/dialogs/record_form.hpp"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ui {

QFormLayout* add_record_form(QBoxLayout& layout) {
  auto* form = new QFormLayout();
  form->setVerticalSpacing(10);
  layout.addLayout(form);
  return form;
}

QDialogButtonBox* add_ok_cancel_buttons(QDialog& dialog, QBoxLayout& layout,
                                        std::string_view language, std::function<void()> on_ok) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)
      ->setText(QString::fromStdString(i18n::tr("dialog.common.cancel", language)));
  buttons->setObjectName(QStringLiteral("button_box"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, std::move(on_ok));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
  return buttons;
}

void fit_placeholder(QLineEdit& edit) {
  // The text margins, the frame and the cursor's room on both sides.
  constexpr int ROOM = 24;
  const int needed = edit.fontMetrics().horizontalAdvance(edit.placeholderText()) + ROOM;
  edit.setMinimumWidth(std::max(edit.minimumWidth(), needed));
}

core::Money spin_money(const QDoubleSpinBox& spin) {
  // The field keeps its value rounded to its decimals; the shortest text of
  // that double is the amount it shows.
  return core::money_to_decimal(core::MoneyLike(spin.value()));
}

}  // namespace kelvo::ui

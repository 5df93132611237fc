/*
 * Lets the user pick one income and one expense category and returns their ids. The constructor
 * fills both combos from the given lists and wires Save and Cancel to accept and reject. get_data
 * reads the current selections and can be called once the dialog has closed.
 */
#include "kelvo/ui/dialogs/add_relation_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "kelvo/ui/common/catalog_text.hpp"

namespace kelvo::ui {
namespace {

// The id travels as item data, so categories with equal names stay distinct.
void fill(QComboBox* combo, const std::vector<db::CategoryRecord>& categories) {
  for (const db::CategoryRecord& category : categories)
    combo->addItem(QString::fromStdString(category.name),
                   QVariant::fromValue<qlonglong>(category.id));
  // An empty list leaves nothing selected.
  combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

}  // namespace

AddRelationDialog::AddRelationDialog(const std::vector<db::CategoryRecord>& income_categories,
                                     const std::vector<db::CategoryRecord>& expense_categories,
                                     const QString& language, QWidget* parent)
    : QDialog(parent) {
  // Holds the language by reference and is used only during construction.
  const auto text = [&language](const char* key) { return catalog_text(key, language); };
  setObjectName(QStringLiteral("add_relation_dialog"));
  setWindowTitle(text("categories.link.add"));

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);

  income_combo_ = new QComboBox(this);
  income_combo_->setObjectName(QStringLiteral("relation_income"));
  fill(income_combo_, income_categories);
  form->addRow(text("categories.link.income_label"), income_combo_);

  expense_combo_ = new QComboBox(this);
  expense_combo_->setObjectName(QStringLiteral("relation_expense"));
  fill(expense_combo_, expense_categories);
  form->addRow(text("categories.link.expense_label"), expense_combo_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  save_button_ = new QPushButton(text("categories.link.save"), this);
  save_button_->setObjectName(QStringLiteral("relation_save"));
  // Enter triggers Save.
  save_button_->setDefault(true);
  cancel_button_ = new QPushButton(text("categories.link.cancel"), this);
  cancel_button_->setObjectName(QStringLiteral("relation_cancel"));
  buttons->addWidget(save_button_);
  buttons->addWidget(cancel_button_);
  layout->addLayout(buttons);
  // Save accepts at once without checking the selections, so get_data must cope with an empty
  // combo.
  connect(save_button_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
}

// A combo without a selection has no data, which converts to 0. With no income categories and
// expense id 7 the result is 0 and 7.
AddRelationData AddRelationDialog::get_data() const {
  return AddRelationData{.income_id = income_combo_->currentData().toLongLong(),
                         .expense_id = expense_combo_->currentData().toLongLong()};
}

}  // namespace kelvo::ui

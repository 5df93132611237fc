/*
 * Builds a modal dialog with one form row per label and value pair, in the order given, and a
 * Close button below.
 */
#include "kelvo/ui/views/reports/transaction_detail_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvo::ui {

TransactionDetailDialog::TransactionDetailDialog(
    const QString& title, const std::vector<std::pair<std::string, std::string>>& fields,
    QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("reports_tx_detail_dialog"));
  setWindowTitle(title);
  setModal(true);
  setMinimumWidth(380);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  // An empty list leaves a form without rows. A label that occurs twice gets two rows, since
  // nothing is merged.
  for (const auto& [label, value] : fields) {
    // Record texts are shown as they are, never as markup.
    auto* name = new QLabel(QString::fromStdString(label), this);
    name->setTextFormat(Qt::PlainText);
    auto* shown = new QLabel(QString::fromStdString(value), this);
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    // Lets the user mark a value with the mouse and copy it, without making it editable.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(name, shown);
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("reports_tx_detail_buttons"));
  // A Close button has the reject role, so the box emits rejected and never accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace kelvo::ui

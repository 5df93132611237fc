/*
 * Builds the form for a new budget, checks it on acceptance and hands its values back as a plain
 * record. The constructor reads the default currency and the currency list from the database and
 * keeps only the language and the default currency, so the later methods work from these and the
 * widgets. accept() trims the fields the same way as get_data(), so text that passes the check is
 * not blank in the record.
 */
#include "kelvo/ui/dialogs/budget_create_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int YEAR_MIN = 1900;
constexpr int YEAR_MAX = 9999;

// The copy is made while the temporary from toStdString() still lives, so the result does not
// depend on it.
std::string stripped(const QString& text) {
  return std::string(core::strip(text.toStdString()));
}

}  // namespace

BudgetCreateDialog::BudgetCreateDialog(db::Database& db, QWidget* parent)
    : QDialog(parent),
      language_(ui_lang(db)),
      default_currency_(db.setting.get_default_currency()) {
  // text() reads language_, so the initialiser list has to set that member before this first call.
  const RecordForm parts = begin_record_form(*this, QStringLiteral("budget_create_dialog"),
                                             text("dialog.budget_create.title"), 360);
  QVBoxLayout* layout = parts.layout;
  QFormLayout* form = parts.form;

  code_edit_ = new QLineEdit(this);
  code_edit_->setObjectName(QStringLiteral("code_edit"));
  code_edit_->setPlaceholderText(text("dialog.budget_create.code.placeholder"));
  fit_placeholder(*code_edit_);
  form->addRow(text("dialog.budget_create.code"), code_edit_);

  year_spin_ = new IntegerEntrySpinBox(this);
  year_spin_->setObjectName(QStringLiteral("year_spin"));
  // The range goes in before the value: a spin box clamps to its current range, and with Qt's
  // default maximum of 99 a year such as 2024 would become 99.
  year_spin_->setRange(YEAR_MIN, YEAR_MAX);
  year_spin_->setValue(clock_today().year());
  form->addRow(text("dialog.budget_create.year"), year_spin_);

  currency_combo_ = new QComboBox(this);
  currency_combo_->setObjectName(QStringLiteral("currency_combo"));
  currency_combo_->setEditable(true);
  // What the user types is read from the text; it never becomes an entry.
  currency_combo_->setInsertPolicy(QComboBox::NoInsert);
  for (const db::CurrencyRecord& currency : db.setting.list_currencies(std::nullopt)) {
    const QString code = QString::fromStdString(core::upper(currency.code));
    currency_combo_->addItem(code, code);
  }
  // Entries carry upper-case codes while the default is compared as stored. A default that is not
  // listed gives -1 and is shown as free text instead, so it is not lost.
  const int listed = currency_combo_->findData(QString::fromStdString(default_currency_));
  if (listed >= 0)
    currency_combo_->setCurrentIndex(listed);
  else
    currency_combo_->setEditText(QString::fromStdString(default_currency_));
  form->addRow(text("dialog.budget_create.currency"), currency_combo_);

  auto* help = new QLabel(text("dialog.budget_create.help"), this);
  help->setObjectName(QStringLiteral("help_label"));
  help->setWordWrap(true);
  help->setTextFormat(Qt::PlainText);
  help->setStyleSheet(QStringLiteral("font-size:11px;"));
  layout->addWidget(help);

  add_ok_cancel_buttons(*this, layout, language_);
}

QString BudgetCreateDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

BudgetCreateData BudgetCreateDialog::get_data() const {
  BudgetCreateData record;
  record.code = stripped(code_edit_->text());
  record.year = year_spin_->value();
  // The text is read rather than currentData(), because the current entry can still be the earlier
  // choice while the user has typed another code.
  const std::string currency = stripped(currency_combo_->currentText());
  // Typed " usd " becomes "USD". The fallback serves a caller that reads the form without
  // acceptance, since accept() refuses a blank currency; it returns the default as stored.
  record.currency = currency.empty() ? default_currency_ : core::upper(currency);
  return record;
}

void BudgetCreateDialog::accept() {
  // The checks run one after another and stop at the first failure, so the user gets one message
  // at a time. Returning before QDialog::accept() is what leaves the form open.
  if (stripped(code_edit_->text()).empty()) {
    warn_validation(*this, language_, "dialog.budget_create.validation.code_required");
    return;
  }
  if (stripped(currency_combo_->currentText()).empty()) {
    warn_validation(*this, language_, "dialog.budget_create.validation.currency_required");
    return;
  }
  if (warn_refused_typed_entry(*this, language_))
    return;
  QDialog::accept();
}

}  // namespace kelvo::ui

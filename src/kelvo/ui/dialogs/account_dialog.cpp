/*
 * Collects the fields of an account, blank for a new one or prefilled for an existing one, and
 * hands them back as a plain record. The constructor builds the widgets, sets the balance range,
 * prefills in edit mode and only then connects the type combo, whose changes adjust that range.
 * The accept override checks the input and keeps the dialog open on a problem; get_data then reads
 * the widgets. In edit mode the opening balance is hidden, and the currency is returned as stored
 * unless another entry is chosen.
 */
#include "kelvo/ui/dialogs/account_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int ACCOUNT_DIALOG_MIN_WIDTH = 340;
constexpr int MAX_VISIBLE_CURRENCIES = 20;
constexpr double BALANCE_LIMIT = AMOUNT_FIELD_MAX;

// The value is kept as item data and handed back by get_data; the label key only chooses the
// translated text.
struct AccountType {
  const char* value;
  const char* label_key;
};
// The order matters: the combo starts on its first entry, so a new account is a bank account
// unless changed.
constexpr AccountType ACCOUNT_TYPES[] = {
    {"bank", "dialog.account.type.bank"},
    {"cash", "dialog.account.type.cash"},
    {"credit", "dialog.account.type.credit"},
};

}  // namespace

AccountDialog::AccountDialog(const ViewContext& context,
                             const std::optional<db::AccountRecord>& account, QWidget* parent)
    : QDialog(parent),
      context_(context),
      language_(ui_lang(context.db)),
      edit_mode_(account.has_value()),
      default_currency_(context.db.setting.get_default_currency()) {
  const auto text = [this](const char* key) { return catalog_text(key, language_); };
  const RecordForm parts =
      begin_record_form(*this, QStringLiteral("account_dialog"),
                        text(edit_mode_ ? "dialog.account.title.edit" : "dialog.account.title.new"),
                        ACCOUNT_DIALOG_MIN_WIDTH);
  QVBoxLayout* layout = parts.layout;
  form_ = parts.form;
  name_edit_ =
      add_name_row(form_, text("dialog.account.name"), text("dialog.account.name.placeholder"),
                   QStringLiteral("account_name"));

  type_combo_ = new QComboBox(this);
  type_combo_->setObjectName(QStringLiteral("account_type"));
  for (const AccountType& type : ACCOUNT_TYPES)
    type_combo_->addItem(text(type.label_key), QString::fromLatin1(type.value));
  form_->addRow(text("dialog.account.type"), type_combo_);

  currency_combo_ = new QComboBox(this);
  currency_combo_->setObjectName(QStringLiteral("account_currency"));
  currency_combo_->setEditable(false);
  currency_combo_->setMaxVisibleItems(MAX_VISIBLE_CURRENCIES);
  // The currencies of the book's list that the program knows (a file from
  // elsewhere may list others, which no account may take).
  for (const std::string& code :
       app::view_services::account_currency_codes(context.db.setting.list_currencies(std::nullopt)))
    if (db::known_currency(code))
      currency_combo_->addItem(QString::fromStdString(code), QString::fromStdString(code));
  // A default currency that is not in the list falls back to the first entry. With an empty list
  // nothing is selected, and get_data then gives the default currency.
  const int default_index = currency_combo_->findData(QString::fromStdString(default_currency_));
  currency_combo_->setCurrentIndex(default_index >= 0 ? default_index : 0);
  form_->addRow(text("dialog.account.currency"), currency_combo_);

  balance_spin_ = make_balance_spin(context.db, this);
  balance_spin_->setObjectName(QStringLiteral("account_opening_balance"));
  form_->addRow(text("dialog.account.opening_balance"), balance_spin_);

  // In edit mode neither widget exists, so default_check_ stays null and get_data leaves
  // set_as_default empty.
  if (!edit_mode_) {
    default_check_ = new QCheckBox(text("dialog.account.set_as_default"), this);
    default_check_->setObjectName(QStringLiteral("account_set_as_default"));
    // The very first account is proposed as the default one; later ones must be ticked by hand.
    default_check_->setChecked(context.db.account.list().empty());
    layout->addWidget(default_check_);
    default_hint_ = new QLabel(text("dialog.account.set_as_default.hint"), this);
    default_hint_->setObjectName(QStringLiteral("account_set_as_default_hint"));
    default_hint_->setWordWrap(true);
    default_hint_->setStyleSheet(QStringLiteral("font-size:10px;color:#B7C3D0;"));
    layout->addWidget(default_hint_);
  }

  add_ok_cancel_buttons(*this, layout, language_);

  // Needed before any type change, since the initial selection of the combo was made without a
  // connected handler.
  sync_balance_range();
  if (account) {
    prefill(*account);
    // The balance field still exists but is not shown, and get_data ignores it in edit mode.
    form_->setRowVisible(balance_spin_, false);
  }
  // Connected after prefilling, which is why prefill adjusts the range itself.
  connect(type_combo_, &QComboBox::currentIndexChanged, this, [this] { sync_balance_range(); });
}

void AccountDialog::sync_balance_range() {
  // Only a credit card may open owing money; narrowing the range clamps a
  // negative value to 0.
  const bool credit = type_combo_->currentData().toString() == QStringLiteral("credit");
  // With credit selected -50 is allowed; switching to bank turns it into 0, and switching back
  // does not restore it.
  balance_spin_->setRange(credit ? -BALANCE_LIMIT : 0.0, BALANCE_LIMIT);
}

// Fills the widgets from the stored account. Type and currency are normalised only to find their
// entries in the combos.
void AccountDialog::prefill(const db::AccountRecord& account) {
  name_edit_->setText(QString::fromStdString(account.name));

  // For example " Card " becomes "card" and selects the credit entry. A type that matches no entry
  // leaves the current selection, bank, in place.
  std::string type = core::lower(core::strip(account.account_type));
  if (type.empty())
    type = "bank";
  else if (type == "card")
    type = "credit";
  const int type_index = type_combo_->findData(QString::fromStdString(type));
  if (type_index >= 0)
    type_combo_->setCurrentIndex(type_index);

  // The stored currency is shown and, untouched, given back as stored: a
  // blank one (the book's default) under the default's code, one outside
  // the list as it is written.
  stored_currency_ = account.currency;
  std::string currency = core::upper(core::strip(account.currency));
  if (currency.empty())
    currency = default_currency_;
  int currency_index = currency_combo_->findData(QString::fromStdString(currency));
  // The code is added in its stored spelling at the top, so that the account can be saved without
  // changing its currency.
  if (currency_index < 0) {
    currency_combo_->insertItem(0, QString::fromStdString(account.currency),
                                QString::fromStdString(account.currency));
    currency_index = 0;
  }
  currency_combo_->setCurrentIndex(currency_index);
  // Taken after a possible insertion, which shifts the other entries. get_data compares against
  // this position, so the list must not be reordered afterwards.
  stored_currency_index_ = currency_index;

  sync_balance_range();
}

// Reads the widgets as they stand and checks nothing, so it is meant to be called after
// acceptance.
AccountDialogData AccountDialog::get_data() const {
  AccountDialogData record;
  record.name = name_edit_->text().trimmed().toStdString();
  record.account_type = type_combo_->currentData().toString().toStdString();
  if (!edit_mode_)
    record.opening_balance = core::round_money(balance_spin_->value());
  const QString currency = currency_combo_->currentData().toString();
  // A stored "eur" is shown as the entry "EUR" but returned as "eur" while that entry is selected.
  // Choosing another entry, or having no stored currency, gives the upper-case code.
  if (stored_currency_ && currency_combo_->currentIndex() == stored_currency_index_)
    record.currency = *stored_currency_;
  else
    record.currency = currency.isEmpty() ? default_currency_ : currency.toUpper().toStdString();
  if (default_check_ != nullptr)
    record.set_as_default = default_check_->isChecked();
  return record;
}

// Each failed check returns before the base class accepts, so the dialog stays open with its input
// intact.
void AccountDialog::accept() {
  // Trimmed just as in get_data, so a name made only of spaces counts as missing.
  if (name_edit_->text().trimmed().isEmpty()) {
    warn_validation(*this, language_, "dialog.account.validation.name_required");
    return;
  }
  // The balance is checked only when it is visible and used; in edit mode the user could not
  // correct it.
  if (!edit_mode_) {
    if (const std::optional<QString> typed = amount_entry_message(*balance_spin_, language_, {})) {
      notify_warning(this, catalog_text("dialog.common.validation", language_), *typed);
      return;
    }
  }
  if (warn_refused_typed_entry(*this, language_))
    return;
  QDialog::accept();
}

}  // namespace kelvo::ui

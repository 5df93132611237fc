/*
 * Takes a signed balance adjustment for an account, new or from an existing transaction, and shows
 * its effect while the user types. Changes of account, date or amount lead to update_preview,
 * which asks the service for the figures and remembers whether the date needs a warning. Both the
 * Save button and accept go through save, which checks the input, asks for confirmation if that
 * warning is set and only then closes the dialog. run_balance_adjustment_dialog wraps the whole
 * course and returns the data, or nothing if it was not accepted.
 */
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

using app::view_services::AccountsViewService;
using app::view_services::BalanceAdjustmentPreview;

constexpr const char* POSITIVE_COLOR = "#4EC9B0";
constexpr const char* NEGATIVE_COLOR = "#F48771";
constexpr const char* NEUTRAL_COLOR = "#D7BA7D";
// Used for the preview as well as the result, so both see the date in the same form.
constexpr const char* ISO_DATE = "yyyy-MM-dd";

// Makes the large coloured figures. They start empty and are filled by update_preview.
QLabel* value_label(const char* color, const QString& object_name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(
      QStringLiteral("font-size:24px;font-weight:700;color:%1;").arg(QLatin1String(color)));
  return label;
}

}  // namespace

// A missing account or note is written as an explicit null, so all four keys are present in every
// record.
Json BalanceAdjustmentData::to_record() const {
  Json record = Json::object();
  record["account_id"] = account_id ? Json(*account_id) : Json(nullptr);
  record["tx_date"] = tx_date;
  // The exact amount as decimal text, so no binary rounding happens on the way.
  record["signed_amount"] = signed_amount.to_string();
  record["note"] = note ? Json(*note) : Json(nullptr);
  return record;
}

// A service given in the options is borrowed and must outlive the dialog; otherwise the dialog
// creates and owns one. The reference service_ binds to *own_service_, so own_service_ has to be
// initialised first.
BalanceAdjustmentDialog::BalanceAdjustmentDialog(const ViewContext& context, QWidget* parent,
                                                 BalanceAdjustmentOptions options)
    : QDialog(parent),
      context_(context),
      own_service_(options.service == nullptr ? std::make_unique<AccountsViewService>(context.db)
                                              : nullptr),
      service_(options.service == nullptr ? *own_service_ : *options.service),
      language_(ui_lang(context.db)) {
  // The id is kept for the preview, and the row's currency is worked out now for the case that its
  // account no longer exists.
  if (options.tx) {
    edited_id_ = options.tx->id;
    row_currency_ = app::view_services::AccountCurrencies(context.db.account.list(),
                                                          context.db.setting.get_default_currency())
                        .of_row(*options.tx);
  }
  // If loading fails, accounts_ stays empty, the combo gets no entries from it and the form still
  // opens.
  guarded(this, [&] { accounts_ = service_.list_balance_adjustment_accounts(); });

  setWindowTitle(text("dialog.adjustment.title"));
  setMinimumWidth(620);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);

  auto* title = plain_label(text("dialog.adjustment.title"), this);
  title->setObjectName(QStringLiteral("adjustment_title"));
  title->setStyleSheet(QStringLiteral("font-size:28px;font-weight:700;margin-bottom:4px;"));
  layout->addWidget(title);

  auto* columns = new QHBoxLayout();
  auto* left = new QFormLayout();
  auto* right = new QFormLayout();
  account_ = new QComboBox(this);
  account_->setObjectName(QStringLiteral("adjustment_account"));
  account_->setEditable(false);
  // The text reads like "Cash (EUR)"; the id behind it is what the selection is read from.
  for (const db::AccountRecord& account : accounts_) {
    account_->addItem(QString::fromStdString(account.name + " (" + account.currency + ")"),
                      QVariant::fromValue<qlonglong>(account.id));
  }
  // Starts at today's date, taken from the context's clock; prefill replaces it when a transaction
  // is edited.
  date_ = make_date_edit(context.seams.today(), this, language_);
  date_->setObjectName(QStringLiteral("adjustment_date"));
  left->addRow(text("dialog.adjustment.account"), account_);
  left->addRow(text("dialog.adjustment.date"), date_);
  currency_ = new QLineEdit(this);
  currency_->setObjectName(QStringLiteral("adjustment_currency"));
  currency_->setReadOnly(true);
  right->addRow(text("dialog.adjustment.currency"), currency_);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  layout->addLayout(columns);

  layout->addWidget(plain_label(text("dialog.adjustment.balance_as_of"), this));
  balance_as_of_ = value_label(NEUTRAL_COLOR, QStringLiteral("adjustment_balance_as_of"), this);
  layout->addWidget(balance_as_of_);

  amount_label_ = plain_label(text("dialog.adjustment.amount"), this);
  amount_label_->setObjectName(QStringLiteral("adjustment_amount_label"));
  layout->addWidget(amount_label_);
  amount_ = make_balance_spin(context.db, this);
  amount_->setObjectName(QStringLiteral("adjustment_amount"));
  amount_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  layout->addWidget(amount_);

  layout->addWidget(plain_label(text("dialog.adjustment.projected_balance"), this));
  projected_ = value_label(POSITIVE_COLOR, QStringLiteral("adjustment_projected_balance"), this);
  layout->addWidget(projected_);

  warning_ = plain_label(text("dialog.adjustment.warning.before_creation"), this);
  warning_->setObjectName(QStringLiteral("adjustment_warning"));
  warning_->setWordWrap(true);
  warning_->setStyleSheet(QLatin1String(NOTICE_LABEL_STYLE) +
                          QStringLiteral("background:#472624;color:#FFB0A3;"));
  // Hidden until a preview reports that the date calls for it.
  warning_->setVisible(false);
  layout->addWidget(warning_);

  layout->addWidget(plain_label(text("dialog.adjustment.note"), this));
  note_ = new QPlainTextEdit(this);
  note_->setObjectName(QStringLiteral("adjustment_note"));
  note_->setMaximumHeight(90);
  note_->setPlaceholderText(text("dialog.adjustment.note.placeholder"));
  layout->addWidget(note_);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = new QPushButton(text("dialog.common.cancel"), this);
  cancel->setObjectName(QStringLiteral("adjustment_cancel"));
  cancel->setStyleSheet(QLatin1String(SECONDARY_ACTION_BUTTON_STYLE));
  // Push buttons in a dialog are auto-default, so without this Cancel would react to Enter while
  // it has the focus.
  cancel->setAutoDefault(false);
  save_ = new QPushButton(
      text(options.tx ? "dialog.adjustment.save.edit" : "dialog.adjustment.save.create"), this);
  save_->setObjectName(QStringLiteral("adjustment_save"));
  save_->setStyleSheet(QLatin1String(PRIMARY_ACTION_BUTTON_STYLE));
  save_->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(save_);
  layout->addLayout(actions);

  // Done before the signals are connected, so that filling the fields does not start a preview for
  // each of them. The single call at the end of the constructor covers them all.
  if (options.tx)
    prefill(*options.tx);
  else
    select_account_entry(*account_, context_.db, options.account_id);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(account_, &QComboBox::currentIndexChanged, this, [this] { update_preview(); });
  connect(date_, &QDateEdit::dateChanged, this, [this] { update_preview(); });
  connect(amount_, &QDoubleSpinBox::valueChanged, this, [this] { update_preview(); });
  // Text that changes no value (one refused, or the same number written
  // again) gets its own update; any other edit comes as a value change.
  connect(amount_, &NumberMaskedSpinBox::text_edited, this, [this] {
    // Refused text gives no typed value, and the update then blanks the projected balance. A typed
    // number that differs from the current value is left to the value change, which avoids a
    // second preview.
    const std::optional<double> typed = amount_->typed_value();
    if (!typed || *typed == amount_->value())
      update_preview();
  });
  update_preview();
}

// Destroying own_service_ needs the complete service type, which is available here.
BalanceAdjustmentDialog::~BalanceAdjustmentDialog() = default;

QString BalanceAdjustmentDialog::text(const char* key, const i18n::Params& params) const {
  return catalog_text(key, language_, {}, params);
}

// Loads an existing transaction into the form. It relies on the account combo being filled
// already.
void BalanceAdjustmentDialog::prefill(const db::TransactionRecord& tx) {
  // The row's own account (the default one for an account that takes no
  // adjustments); none when it is gone, so that nothing moves it to another
  // one unasked.
  if (tx.account_id)
    select_account_entry(*account_, context_.db, tx.account_id);
  else
    select_stored_account_entry(*account_, tx.account_id,
                                catalog_text("dialog.transaction.account.none", language_));
  // The stored date and amount as typed: one the field cannot take stays on
  // screen, refused by Save with the field's message.
  hand_over_date(*date_, tx.date);
  // The form works with one signed number, while the row keeps its direction in the type: income
  // of 40 becomes 40, and 40 of any other type becomes -40.
  const core::Money signed_amount = tx.type == "income" ? tx.amount : -tx.amount;
  hand_over_number(*amount_, signed_amount.to_double());
  note_->setPlainText(QString::fromStdString(tx.note.value_or("")));
}

// Empty both when nothing is selected and when the selected entry carries no id.
std::optional<std::int64_t> BalanceAdjustmentDialog::selected_account_id() const {
  return id_or_nothing(account_);
}

// Rounds before looking at the sign, as save does, so an amount that rounds to zero gets the
// neutral colour and is also the one Save refuses.
void BalanceAdjustmentDialog::recolor_amount() {
  const core::Money amount = core::round_money(amount_->value());
  const char* color = amount.is_zero()       ? NEUTRAL_COLOR
                      : amount.is_negative() ? NEGATIVE_COLOR
                                             : POSITIVE_COLOR;
  amount_->setStyleSheet(hero_amount_spin_style(QLatin1String(color)));
}

void BalanceAdjustmentDialog::update_preview() {
  // Outside the guarded part, so the colour follows the amount even if the preview fails.
  recolor_amount();
  // A failed preview (an account removed meanwhile, a storage error) is
  // reported and leaves the last figures on screen; the form stays usable.
  guarded(this, [this] {
    // edited_id_ is set only when an existing transaction is edited, which lets the service tell
    // the two cases apart.
    const BalanceAdjustmentPreview preview = service_.preview_balance_adjustment(
        selected_account_id(), date_->date().toString(QLatin1String(ISO_DATE)).toStdString(),
        amount_->value(), edited_id_);
    // On no account (a row whose account is gone) the row's own currency.
    const std::string& code =
        !selected_account_id() && !row_currency_.empty() ? row_currency_ : preview.currency;
    // The currency field, the amount label and both balances use this one code, so they cannot
    // disagree after an update.
    currency_->setText(QString::fromStdString(code));
    amount_label_->setText(text("dialog.adjustment.amount.currency", {{"currency", code}}));
    balance_as_of_->setText(format_amount_label(context_.db, preview.balance_as_of, code));
    // The projection only from an amount as typed; nothing for text refused.
    projected_->setText(amount_->typed_value()
                            ? format_amount_label(context_.db, preview.projected_balance, code)
                            : QString());
    // Kept for save, which asks for confirmation on the strength of the last successful preview.
    warn_before_creation_ = preview.warn_before_creation_date;
    warning_->setVisible(warn_before_creation_);
  });
}

// Checks run in order and the first failure ends with one message and the dialog still open. The
// confirmation comes last, so it is asked only for input that is otherwise complete.
void BalanceAdjustmentDialog::save() {
  const QString title = text("dialog.adjustment.validation.title");
  // Covers an empty account list as well as a list with nothing selected.
  if (account_->count() == 0 || account_->currentIndex() < 0) {
    notify_warning(this, title, text("dialog.adjustment.validation.accounts"));
    return;
  }
  // An entry can be selected and still have no id, as when the edited row has lost its account.
  if (!selected_account_id()) {
    notify_warning(this, title, text("dialog.adjustment.validation.account_required"));
    return;
  }
  // The variable holds the first message found: amount, then date, then the remaining fields.
  // Later checks are skipped once it is set.
  std::optional<QString> typed =
      amount_entry_message(*amount_, language_, text("dialog.adjustment.validation.amount"));
  if (!typed)
    typed = date_entry_message(*date_, language_);
  if (!typed)
    typed = refuse_typed_entries(*this, language_);
  if (typed) {
    notify_warning(this, title, *typed);
    return;
  }
  // Tests the rounded amount because that is what get_data returns; a tiny entry could otherwise
  // pass and yield an adjustment of zero.
  if (core::round_money(amount_->value()).is_zero()) {
    notify_warning(this, title, text("dialog.adjustment.validation.amount"));
    return;
  }
  // The question appears only when the flag is set; answering no returns to the form.
  if (warn_before_creation_ &&
      !context_.seams.message_boxes->ask_yes_no(this, text("dialog.adjustment.warning.title"),
                                                text("dialog.adjustment.warning.confirm"))) {
    return;
  }
  // Must name the base class: the override below calls save, so an unqualified call would recurse
  // without end.
  QDialog::accept();
}

// Routes acceptance by other ways than the Save button through the same checks, with errors caught
// by the guard.
void BalanceAdjustmentDialog::accept() {
  guarded(this, [this] { save(); });
}

// Gives the amount rounded and the note trimmed; a note of blanks only becomes no note at all.
BalanceAdjustmentData BalanceAdjustmentDialog::get_data() const {
  const std::string note = core::trimmed(note_->toPlainText().toStdString());
  return BalanceAdjustmentData{
      .account_id = selected_account_id(),
      .tx_date = date_->date().toString(QLatin1String(ISO_DATE)).toStdString(),
      .signed_amount = core::round_money(amount_->value()),
      .note = note.empty() ? std::nullopt : std::optional<std::string>(note),
  };
}

std::optional<BalanceAdjustmentData> run_balance_adjustment_dialog(
    const ViewContext& context, QWidget* parent, BalanceAdjustmentOptions options) {
  // Declared outside the guarded block so that an error there simply leaves it empty, the same
  // result as a cancelled dialog.
  std::optional<BalanceAdjustmentData> data;
  guarded(parent, [&] {
    BalanceAdjustmentDialog dialog(context, parent, std::move(options));
    // The data is read while the dialog still exists, since it lives only inside this block.
    if (context.seams.run_dialog(dialog) == QDialog::Accepted)
      data = dialog.get_data();
  });
  return data;
}

}  // namespace kelvo::ui

/*
 * Collects one movement of money, either between two bank or cash accounts or from one of them to
 * a credit account, and hands the checked entry to a commit callback. The constructor sorts the
 * accounts into sources and destinations, builds the widgets and then syncs them with the chosen
 * accounts. After that the amount, rate and destination amount are coupled: a change of the amount
 * or the rate recomputes the destination, and a typed destination recomputes the rate. The
 * `updating_` flag keeps the form's own writes from setting off that coupling again, and
 * `rate_given_` remembers whether the rate shown came from the user. Both the save button and
 * `accept()` end in `save()`, which checks, commits and only then closes.
 */
#include "kelvo/ui/dialogs/transfer_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvo/app/view_services/transaction_form_rules.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace rules = app::view_services;

constexpr double TRANSFER_RATE_MIN = 0.000001;
constexpr double TRANSFER_RATE_MAX = 999999.0;
// The currency of a side that has no account.
constexpr const char* NO_ACCOUNT_CURRENCY = "NIO";

// "credit" for a credit account (also when stored as "card"), else the type
// trimmed and lower-cased.
std::string account_kind(const db::AccountRecord& account) {
  // Stripping comes before the comparison, so a stored " Card " becomes "card" and is returned as
  // "credit".
  std::string kind = core::ascii_lower(core::strip(account.account_type));
  return kind == "card" ? std::string("credit") : kind;
}

// An account whose kind is neither bank, cash nor credit fails this test and the credit test in
// the constructor, so it is offered on neither side.
bool is_bank_or_cash(const db::AccountRecord& account) {
  const std::string kind = account_kind(account);
  return kind == "bank" || kind == "cash";
}

// The combo's row is used directly as the index into `accounts`, so the vector must be the one the
// combo was filled from, in the same order. An empty combo has the index -1 and gets the fallback
// currency.
QString currency_of(const std::vector<db::AccountRecord>& accounts, const QComboBox* combo) {
  const int index = combo->currentIndex();
  if (index < 0 || index >= static_cast<int>(accounts.size()))
    return QString::fromLatin1(NO_ACCOUNT_CURRENCY);
  return qs(accounts[static_cast<std::size_t>(index)].currency);
}

// Adds one row per account in the order of the vector, which `currency_of()` depends on: sorting
// or filtering the combo alone would pair rows with the wrong currencies. The account id travels
// as the item's data and is what the checks compare.
void fill_accounts(QComboBox* combo, const std::vector<db::AccountRecord>& accounts) {
  for (const db::AccountRecord& account : accounts) {
    combo->addItem(
        qs(account.name) + QStringLiteral(" (") + qs(account.currency) + QStringLiteral(")"),
        QVariant::fromValue<qlonglong>(account.id));
  }
}

// Storage's refusal in the form's language: from its words when it carries
// them, else its own text.
QString refusal_text(const ValueError& refusal, const std::string& language) {
  return QString::fromStdString(worded_text(refusal, language).value_or(refusal.what()));
}

}  // namespace

TransferDialog::TransferDialog(const ViewContext& context, TransferDialogMode mode, QWidget* parent,
                               std::optional<std::int64_t> named_account)
    : QDialog(parent),
      db_(context.db),
      seams_(context.seams),
      mode_(mode),
      named_account_(named_account),
      language_(ui_lang(context.db)) {
  // One pass fills both lists. In a plain transfer a bank or cash account lands in both, so the
  // same account can be picked twice and `failed_check()` has to refuse that. In a credit payment
  // the lists share no account, because one kind cannot be both.
  for (const db::AccountRecord& account : db_.account.list()) {
    if (is_bank_or_cash(account))
      sources_.push_back(account);
    const bool destination =
        credit_payment() ? account_kind(account) == "credit" : is_bank_or_cash(account);
    if (destination)
      destinations_.push_back(account);
  }
  // The widgets must exist before the sync reads them. The sync is called by hand because
  // `build()` selects the accounts before it connects the combos, and because the rate and
  // destination labels have no text until it runs.
  build();
  sync_currencies();
}

QString TransferDialog::text(const char* key, const char* fallback) const {
  return catalog_text(key, language_, fallback);
}

// Fills the named placeholders of the catalog text from `params`, such as {currency} with the code
// of the source account.
QString TransferDialog::text(const char* key, const char* fallback,
                             const i18n::Params& params) const {
  return catalog_text(key, language_, fallback, params);
}

void TransferDialog::build() {
  const QString title = credit_payment()
                            ? text("dialog.transfer.credit_payment", "Credit card payment")
                            : text("dialog.transfer.title", "Transfer between accounts");
  setWindowTitle(title);
  setMinimumWidth(720);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);

  // 1. Title.
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("transfer_title"));
  title_->setTextFormat(Qt::PlainText);
  title_->setStyleSheet(QStringLiteral("font-size:28px;font-weight:700;margin-bottom:4px;"));
  layout->addWidget(title_);

  // 2. and 3. The source amount, labelled and prefixed with the first
  // source's currency until the first sync.
  const QString first_currency =
      sources_.empty() ? QString::fromLatin1(NO_ACCOUNT_CURRENCY) : qs(sources_.front().currency);
  amount_label_ = new QLabel(this);
  amount_label_->setObjectName(QStringLiteral("source_amount_label"));
  // The label contains a currency code read from the account. Plain text keeps QLabel from
  // detecting markup in it and showing it as rich text.
  amount_label_->setTextFormat(Qt::PlainText);
  amount_label_->setText(text("dialog.transfer.source_amount", "Source amount ({currency}):",
                              {{"currency", first_currency.toStdString()}}));
  layout->addWidget(amount_label_);
  amount_ = make_amount_spin(db_, this);
  amount_->setObjectName(QStringLiteral("source_amount_spin"));
  amount_->set_unit(first_currency);
  amount_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  amount_->setStyleSheet(hero_amount_spin_style(QStringLiteral("#569CD6")));
  // No amount until one is typed: a number nobody typed is never stored.
  amount_->show_no_value();
  layout->addWidget(amount_);

  // 4. Two columns: the accounts and the date.
  auto* columns = new QHBoxLayout();
  columns->setSpacing(16);
  auto* left = new QFormLayout();
  from_ = new QComboBox(this);
  from_->setObjectName(QStringLiteral("from_account_combo"));
  from_->setEditable(false);
  fill_accounts(from_, sources_);
  // The source is settled before the destination is filled, since the loop below picks the
  // destination by comparing it with this choice.
  select_account_entry(*from_, db_, named_account_);
  left->addRow(credit_payment() ? text("dialog.transfer.credit_payment.from_account", "Pay from:")
                                : text("dialog.transfer.from_account", "From account:"),
               from_);
  date_ = make_date_edit(seams_.today(), this, language_);
  date_->setObjectName(QStringLiteral("date_edit"));
  left->addRow(text("dialog.transfer.date", "Date:"), date_);
  auto* right = new QFormLayout();
  to_ = new QComboBox(this);
  to_->setObjectName(QStringLiteral("to_account_combo"));
  to_->setEditable(false);
  fill_accounts(to_, destinations_);
  // Money moves between two accounts: the destination starts at the first
  // one that is not the source.
  for (int row = 0; row < to_->count(); ++row) {
    // With the accounts 4 and 7 on both sides and 4 as the source, row 0 is skipped and row 1 is
    // chosen. With a single account no row differs, the combo stays on it, and saving is refused
    // as the same account.
    if (to_->itemData(row) != from_->currentData()) {
      to_->setCurrentIndex(row);
      break;
    }
  }
  // In a credit payment the named account may be the card to be paid, which is found only among
  // the destinations. A plain transfer leaves it as the source, since selecting it here too would
  // put one account on both sides.
  if (named_account_ && credit_payment())
    select_account_entry(*to_, db_, named_account_);
  right->addRow(credit_payment() ? text("dialog.transfer.credit_payment.to_account", "Credit card:")
                                 : text("dialog.transfer.to_account", "To account:"),
                to_);
  // The empty row gives this column two rows, like the one with the source account and the date.
  right->addRow(QString(), new QWidget(this));
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  layout->addLayout(columns);

  // 5. The currency block, always shown.
  auto* currencies = new QFormLayout();
  source_currency_ = new QLineEdit(this);
  source_currency_->setObjectName(QStringLiteral("source_currency_edit"));
  source_currency_->setReadOnly(true);
  currencies->addRow(text("dialog.transfer.source_currency", "Source currency:"), source_currency_);
  destination_currency_ = new QLineEdit(this);
  destination_currency_->setObjectName(QStringLiteral("destination_currency_edit"));
  destination_currency_->setReadOnly(true);
  currencies->addRow(text("dialog.transfer.destination_currency", "Destination currency:"),
                     destination_currency_);
  rate_label_ = new QLabel(this);
  rate_label_->setObjectName(QStringLiteral("exchange_rate_label"));
  rate_label_->setTextFormat(Qt::PlainText);
  rate_ = new NumberMaskedSpinBox(settings_source(db_.setting), this);
  rate_->setObjectName(QStringLiteral("exchange_rate_spin"));
  // The decimals are set before the range because QDoubleSpinBox rounds its bounds to them. At
  // Qt's default of two decimals the minimum of 0.000001 would become 0.00.
  rate_->setDecimals(rules::RATE_DECIMALS);
  rate_->setRange(TRANSFER_RATE_MIN, TRANSFER_RATE_MAX);
  rate_->show_no_value();
  currencies->addRow(rate_label_, rate_);
  destination_label_ = new QLabel(this);
  destination_label_->setObjectName(QStringLiteral("destination_amount_label"));
  destination_label_->setTextFormat(Qt::PlainText);
  destination_ = make_amount_spin(db_, this);
  destination_->setObjectName(QStringLiteral("destination_amount_spin"));
  destination_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  currencies->addRow(destination_label_, destination_);
  layout->addLayout(currencies);

  // 6. Description.
  auto* description_form = new QFormLayout();
  description_ = new QLineEdit(this);
  description_->setObjectName(QStringLiteral("description_edit"));
  description_->setPlaceholderText(
      credit_payment()
          ? text("dialog.transfer.credit_payment.description.placeholder", "Card payment note…")
          : text("dialog.transfer.description.placeholder", "Transfer description…"));
  description_form->addRow(text("dialog.transfer.description", "Description:"), description_);
  layout->addLayout(description_form);

  // 7. The optional part.
  optional_ = new QCheckBox(text("dialog.transfer.optional", "Optional details"), this);
  optional_->setObjectName(QStringLiteral("optional_details_checkbox"));
  layout->addWidget(optional_);
  details_ = new QWidget(this);
  details_->setObjectName(QStringLiteral("optional_details"));
  auto* details_form = new QFormLayout(details_);
  details_form->setContentsMargins(0, 0, 0, 0);
  note_ = new QPlainTextEdit(details_);
  note_->setObjectName(QStringLiteral("note_edit"));
  note_->setMaximumHeight(90);
  note_->setPlaceholderText(text("dialog.transfer.note.placeholder", "Additional note…"));
  details_form->addRow(text("dialog.transfer.note", "Note:"), note_);
  // Starts hidden to match the unticked box. Unticking it later only hides the note again:
  // `get_data()` still reads its text.
  details_->setVisible(false);
  layout->addWidget(details_);
  layout->addStretch(1);

  // 8. Actions.
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = new QPushButton(text("dialog.common.cancel", "Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel_button"));
  cancel->setStyleSheet(QString::fromLatin1(SECONDARY_ACTION_BUTTON_STYLE));
  // Push buttons in a QDialog are auto-default, so Enter with the focus on this button would
  // cancel the form. Without it Enter goes to the default button, which saves.
  cancel->setAutoDefault(false);
  save_ = new QPushButton(title, this);
  save_->setObjectName(QStringLiteral("save_button"));
  save_->setStyleSheet(QString::fromLatin1(PRIMARY_ACTION_BUTTON_STYLE));
  save_->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(save_);
  layout->addLayout(actions);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
  connect(optional_, &QCheckBox::toggled, details_, &QWidget::setVisible);
  for (QComboBox* combo : {from_, to_}) {
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { guarded(this, [this] { sync_currencies(); }); });
  }
  // Text a field refuses changes no value; the derived figure then shows
  // nothing instead of one made from the last value.
  // A rate typed or set from outside is given; the form's own writes are not.
  connect(rate_, &NumberMaskedSpinBox::text_edited, this, [this] { rate_given_ = true; });
  // Qt calls slots in the order they were connected, so this mark is set before
  // `recompute_from_rate()`, connected below, runs. In one currency that call writes the rate back
  // to 1 and clears the mark. The other way round, a rate set to 2 would return to 1 and still
  // count as given.
  connect(rate_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
    if (!updating_)
      rate_given_ = true;
  });
  for (NumberMaskedSpinBox* field : {amount_, rate_}) {
    connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this] { guarded(this, [this] { recompute_from_rate(); }); });
    connect(field, &NumberMaskedSpinBox::text_edited, this,
            [this] { guarded(this, [this] { recompute_from_rate(); }); });
  }
  // The opposite direction of the coupling. Without the `updating_` guard the two directions would
  // call each other, and a figure just typed could be replaced by one worked out from the rounded
  // rate.
  connect(destination_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this] { guarded(this, [this] { recompute_rate_from_destination(); }); });
}

QString TransferDialog::source_currency() const {
  return currency_of(sources_, from_);
}

QString TransferDialog::destination_currency() const {
  return currency_of(destinations_, to_);
}

// When neither side has an account, both fall back to the same currency and count as equal.
bool TransferDialog::currencies_differ() const {
  return source_currency() != destination_currency();
}

// Brings the labels, units and enabled fields in line with the two chosen accounts, then
// recomputes the figures. It runs once after `build()` and again whenever either combo changes.
void TransferDialog::sync_currencies() {
  const QString from = source_currency();
  const QString to = destination_currency();
  source_currency_->setText(from);
  destination_currency_->setText(to);
  amount_label_->setText(text("dialog.transfer.source_amount",
                              "Source amount ({currency}):", {{"currency", from.toStdString()}}));
  amount_->set_unit(from);
  rate_label_->setText(text("dialog.transfer.exchange_rate",
                            "Exchange rate ({from_cur} \u2192 {to_cur}):",
                            {{"from_cur", from.toStdString()}, {"to_cur", to.toStdString()}}));
  destination_label_->setText(
      text("dialog.transfer.destination_amount",
           "Destination amount ({currency}):", {{"currency", to.toStdString()}}));
  destination_->set_unit(to);
  const bool differ = from != to;
  rate_->setEnabled(differ);
  // In one currency the destination receives the amount itself: a figure
  // typed there would not be what is stored.
  destination_->setEnabled(differ);
  // The rate becomes 1 and the destination repeats the amount, or shows nothing while no amount is
  // typed. Both go through the guarded writers, so neither counts as something the user entered.
  if (!differ) {
    write_rate(1.0);
    write_destination(amount_->typed_value());
    return;
  }
  // The 1 written for a single currency must not pass as the rate of a pair. Going from USD to USD
  // over to USD to EUR therefore blanks the field, while a rate the user gave stays when only the
  // pair changes.
  if (!rate_given_)
    rate_->show_no_value();
  recompute_from_rate();
}

// Works out the destination from the amount and the rate. It is called for changes of either field
// and by the sync, and returns at once when the change is the form's own write.
void TransferDialog::recompute_from_rate() {
  if (updating_)
    return;
  const std::optional<double> amount = amount_->typed_value();
  if (!currencies_differ()) {
    write_rate(1.0);
    write_destination(amount);
    return;
  }
  const std::optional<double> rate = rate_->typed_value();
  // Clearing the destination keeps a figure made from an earlier amount or rate from standing
  // beside an incomplete entry.
  if (!amount || !rate) {
    write_destination(std::nullopt);
    return;
  }
  write_destination(rules::convert_amount(rules::amount_from_field(*amount), *rate).to_double());
}

// Works out the rate that leads from the amount to the typed destination. The destination itself
// is not written, so it stays as typed even where the rounded rate would give a slightly different
// figure.
void TransferDialog::recompute_rate_from_destination() {
  if (updating_)
    return;
  if (!currencies_differ()) {
    write_rate(1.0);
    return;
  }
  const std::optional<double> amount = amount_->typed_value();
  const std::optional<double> destination = destination_->typed_value();
  // With one of the two figures absent there is nothing to derive a rate from, so the present rate
  // stays.
  if (!amount || !destination)
    return;
  const std::optional<double> rate = rules::rate_between(rules::amount_from_field(*amount),
                                                         rules::amount_from_field(*destination));
  // `write_rate()` clears `rate_given_`, so the mark has to be set after it. A rate derived from
  // the user's own destination counts as given and survives the next sync.
  if (rate) {
    write_rate(*rate);
    rate_given_ = true;
  }
}

void TransferDialog::write_rate(double rate) {
  // The rate of one currency is the form's own, not one given.
  rate_given_ = false;
  // `setValue()` emits `valueChanged` before it returns, so the flag has to be up around the call.
  // Otherwise the slots would mark the rate as given and recompute the destination.
  updating_ = true;
  rate_->setValue(rules::round_rate(rate));
  updating_ = false;
}

// Shows the amount rounded as a field amount, or an empty field when there is none, so that a
// missing figure is not displayed as zero. The flag stops the change from being read as a typed
// destination.
void TransferDialog::write_destination(std::optional<double> amount) {
  updating_ = true;
  if (amount)
    destination_->show_figure(rules::amount_from_field(*amount).to_double());
  else
    destination_->show_no_value();
  updating_ = false;
}

// Checks run in a fixed order and the first failure wins. Missing accounts must stay first:
// `save()` calls this early for exactly that message, and the later checks read the current rows.
std::optional<QString> TransferDialog::failed_check() const {
  if (from_->count() == 0 || to_->count() == 0 || from_->currentIndex() < 0 ||
      to_->currentIndex() < 0) {
    return credit_payment() ? text("dialog.transfer.credit_payment.validation.accounts",
                                   "There are no eligible accounts for this payment.")
                            : text("dialog.transfer.validation.accounts",
                                   "There are no eligible accounts for this operation.");
  }
  // The ids are compared and not the rows, because in a credit payment the two combos hold
  // different lists and row 0 on each side is a different account.
  if (from_->currentData().toLongLong() == to_->currentData().toLongLong())
    return text("dialog.transfer.validation.same_account",
                "From and To accounts must be different.");
  if (amount_->value() <= 0)
    return text("dialog.transfer.validation.amount", "Amount must be greater than zero.");
  // In one currency the form writes the rate and destination itself and both fields are disabled,
  // so only a pair of currencies has them checked.
  const bool differ = currencies_differ();
  if (differ && rate_->value() <= 0)
    return text("dialog.transfer.validation.rate", "Exchange rate must be greater than zero.");
  if (differ && destination_->value() <= 0)
    return text("dialog.transfer.validation.converted",
                "Destination amount must be greater than zero.");
  return std::nullopt;
}

void TransferDialog::save() {
  // A form without its accounts says so first. An entry still being typed
  // counts, with its coupling applied; text a field could not take is
  // refused, never replaced.
  const bool accounts = from_->count() > 0 && to_->count() > 0 && from_->currentIndex() >= 0 &&
                        to_->currentIndex() >= 0;
  // `failed_check()` tests the same account condition first, so a message found here is the one
  // about accounts. With accounts present the form's rules wait until the typed entries have been
  // looked at.
  std::optional<QString> message = accounts ? std::nullopt : failed_check();
  if (!message)
    message = amount_entry_message(
        *amount_, language_,
        text("dialog.transfer.validation.amount", "Amount must be greater than zero."));
  // The rate and destination entries are both examined here, but their messages are used further
  // down only when the currencies differ, the rate's before the destination's.
  const std::optional<QString> rate = amount_entry_message(
      *rate_, language_,
      text("dialog.transfer.validation.rate", "Exchange rate must be greater than zero."));
  const std::optional<QString> destination =
      amount_entry_message(*destination_, language_,
                           text("dialog.transfer.validation.converted",
                                "Destination amount must be greater than zero."));
  // An empty rate gets its own message, ahead of the general one about the entry, so the user is
  // told to enter a rate and not that it must be greater than zero.
  if (!message && currencies_differ() && rate_->cleanText().trimmed().isEmpty())
    message = text("dialog.common.validation.rate_missing", "Enter the exchange rate.");
  if (!message && currencies_differ())
    message = rate ? rate : destination;
  if (!message)
    message = date_entry_message(*date_, language_);
  if (!message)
    message = refuse_typed_entries(*this, language_);
  // Comes last because it reads the fields' values, which mean something only once no typed entry
  // has been refused.
  if (!message)
    message = failed_check();
  const QString title = text("dialog.transfer.validation.title", "Validation");
  if (message) {
    notify_warning(this, title, *message);
    return;
  }
  // The commit runs while the dialog is still open, so a refusal by storage leaves the entries in
  // place to be corrected. An exception other than ValueError also skips the closing below and
  // passes on to the caller. With no commit set, the form simply closes as accepted.
  if (commit_) {
    try {
      commit_(get_data());
    } catch (const ValueError& refusal) {
      notify_warning(this, title, refusal_text(refusal, language_));
      return;
    }
  }
  // The base class is named on purpose: a plain `accept()` would reach the override below, which
  // calls `save()` again without end.
  QDialog::accept();
}

// Sends a programmatic accept through the same checks and commit as the save button, so the dialog
// cannot be accepted around them.
void TransferDialog::accept() {
  guarded(this, [this] { save(); });
}

bool run_transfer_dialog(const ViewContext& context, QWidget* parent, TransferDialogMode mode,
                         app::view_services::TransactionsViewService& service,
                         std::optional<std::int64_t> account) {
  TransferDialog dialog(context, mode, parent, account);
  // The commit must be set before the dialog runs. It holds `service` by reference, which is sound
  // because the dialog is a local that ends with this call.
  dialog.set_commit([&service, mode](const app::view_services::TransferForm& form) {
    if (mode == TransferDialogMode::CreditPayment)
      service.record_credit_payment(form);
    else
      service.transfer(form);
  });
  // Accepted is reached only after the commit has returned without throwing, so true means the
  // service took the form. Cancelling gives false.
  return context.seams.run_dialog(dialog) == QDialog::Accepted;
}

// Reads the fields as they stand and checks nothing, so `save()` calls it only after its checks
// have passed. In one currency the rate and converted amount are the 1 and the repeated amount the
// form wrote itself. Amounts and rate pass through the same rounding rules as the coupling, and
// the date is written as year, month and day with leading zeros.
app::view_services::TransferForm TransferDialog::get_data() const {
  return app::view_services::TransferForm{
      .from_account_id = id_or_nothing(from_),
      .to_account_id = id_or_nothing(to_),
      .amount = rules::amount_from_field(amount_->value()),
      .exchange_rate = rules::round_rate(rate_->value()),
      .converted_amount = rules::amount_from_field(destination_->value()),
      .tx_date = date_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
      .description = trimmed_or_nothing(description_->text()),
      .note = trimmed_or_nothing(note_->toPlainText()),
  };
}

}  // namespace kelvo::ui

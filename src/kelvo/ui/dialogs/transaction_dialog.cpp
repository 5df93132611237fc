/*
 * Runs the form on which a transaction is entered, changed or copied, and turns its fields into a
 * TransactionForm. The constructor builds the widgets, then either fills them from a stored row or
 * sets the starting values of a new one. From then on signals drive it: account, foreign-currency
 * box and source currency lead to sync_foreign_currency, amount and rate to recompute_converted.
 * The flags syncing_, keep_converted_ and rate_given_ tell the form's own writes from the user's.
 * Saving checks the entries before accepting, and edit_transaction_row then passes get_data to the
 * service.
 */
#include "kelvo/ui/dialogs/transaction_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/app/view_services/transaction_form_rules.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"
#include "kelvo/ui/widgets/tag_selector.hpp"

namespace kelvo::ui {
namespace {

namespace rules = app::view_services;

// Bounds of the exchange rate field. The lower one lies above zero, in line with failed_check,
// which refuses a rate of zero or less.
constexpr double RATE_MIN = 0.000001;
constexpr double RATE_MAX = 9999999.99;
constexpr const char* EXPENSE = "expense";
constexpr const char* INCOME = "income";

// One entry of the payment combo: the catalogue key, the English text used as its fallback, and
// the value kept as item data, which get_data saves and prefill looks up.
struct PaymentMethod {
  const char* key;
  const char* english;
  const char* value;
};
// Cash has to stay first: a new form starts on the first entry, and prefill falls back to index 0
// for a stored method that is not listed.
constexpr std::array<PaymentMethod, 5> PAYMENT_METHODS{{
    {"dialog.transaction.payment_method.cash", "Cash", "cash"},
    {"dialog.transaction.payment_method.credit_card", "Credit card", "credit_card"},
    {"dialog.transaction.payment_method.debit_card", "Debit card", "debit_card"},
    {"dialog.transaction.payment_method.transfer", "Transfer", "transfer"},
    {"dialog.transaction.payment_method.other", "Other", "other"},
}};

// The first part leaves the style rule open and both branches close it, so text added between them
// still lands inside the braces. The kind picks the colour and the state picks the fill: an active
// expense button is red with white text, an inactive income button is transparent with a green
// border.
QString type_button_style(bool active, bool expense) {
  QString style = QStringLiteral(
      "QPushButton{border-radius:18px;padding:6px 20px;font-size:18px;border:1px solid %1;");
  style = style.arg(expense ? QStringLiteral("#D05757") : QStringLiteral("#4EC9B0"));
  if (!active)
    return style + QStringLiteral("background:transparent;}");
  return style + (expense ? QStringLiteral("background:#D05757;color:white;font-weight:600;}")
                          : QStringLiteral("background:#4EC9B0;color:#15322E;font-weight:600;}"));
}

// The number fields work in double while records hold Money. This is the way into a field;
// rules::amount_from_field is the way back.
double money_value(core::Money amount) {
  return amount.to_double();
}

}  // namespace

TransactionDialog::TransactionDialog(const ViewContext& context,
                                     const std::optional<db::TransactionRecord>& row,
                                     QWidget* parent, StoredRowForm mode)
    : QDialog(parent),
      db_(context.db),
      seams_(context.seams),
      row_(row),
      mode_(mode),
      language_(ui_lang(context.db)) {
  // Worked out before the form is filled, because chosen_currency falls back to it when no account
  // is selected, and currency_change_confirmed compares the chosen currency with it.
  if (row_) {
    row_currency_ = qs(app::view_services::AccountCurrencies(db_.account.list(),
                                                             db_.setting.get_default_currency())
                           .of_row(*row_));
  }
  build();
  if (row_) {
    prefill(*row_);
  } else {
    select_account_entry(*account_, db_);
    set_type(QString::fromLatin1(EXPENSE));
    set_source_currency(qs(db_.setting.get_default_currency()));
    // A new transaction has no amount until one is typed: a number nobody
    // typed is never saved.
    amount_->show_no_value();
    // Called outright because the steps above may emit no signal: the combo already stands on its
    // first account after filling, and selecting that same entry changes nothing. Without this
    // call the units and the disabled conversion fields could be left unset.
    sync_foreign_currency();
  }
}

QString TransactionDialog::text(const char* key, const char* fallback) const {
  return catalog_text(key, language_, fallback);
}

// Creates the widgets from top to bottom, fills the lists and connects the signals last, so that
// filling does not run the handlers. It must come before prefill, which relies on those
// connections, for example to show the notes when it ticks more_details_.
void TransactionDialog::build() {
  // The mode changes only the window title and the text of the Save button; a duplicate is
  // prefilled and checked just like an edit.
  const bool duplicate = row_ && mode_ == StoredRowForm::Duplicate;
  const QString window_title =
      !row_       ? text("dialog.transaction.title.new", "New Transaction")
      : duplicate ? text("dialog.transaction.title.duplicate", "Duplicate Transaction")
                  : text("dialog.transaction.title.edit", "Edit Transaction");
  setWindowTitle(window_title);
  setMinimumSize(720, 700);
  resize_within_screen(*this, QSize(820, 760));

  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("transaction_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("transaction_content"));
  content->setStyleSheet(QStringLiteral("#transaction_content{background:transparent;}"));
  auto* layout = new QVBoxLayout(content);
  layout->setSpacing(10);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  // 1. Title.
  title_ = new QLabel(window_title, content);
  title_->setObjectName(QStringLiteral("transaction_title"));
  title_->setTextFormat(Qt::PlainText);
  title_->setStyleSheet(QStringLiteral("font-size:28px;font-weight:700;margin-bottom:4px;"));
  layout->addWidget(title_);

  // 2. Type buttons.
  auto* types = new QHBoxLayout();
  expense_button_ = new QPushButton(text("dialog.transaction.type.expense", "Expense"), content);
  expense_button_->setObjectName(QStringLiteral("type_expense_button"));
  income_button_ = new QPushButton(text("dialog.transaction.type.income", "Income"), content);
  income_button_->setObjectName(QStringLiteral("type_income_button"));
  for (QPushButton* button : {expense_button_, income_button_}) {
    // Push buttons in a QDialog are auto-default, so Enter would press the one that has the focus.
    // Switched off here and on Browse and Cancel, which leaves Save as the default button.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    types->addWidget(button);
  }
  types->addStretch(1);
  layout->addLayout(types);
  connect(expense_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { set_type(QString::fromLatin1(EXPENSE)); }); });
  connect(income_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { set_type(QString::fromLatin1(INCOME)); }); });

  // 3. Amount.
  auto* amount_label =
      new QLabel(text("dialog.transaction.original_amount", "Original amount"), content);
  layout->addWidget(amount_label);
  amount_ = make_formula_amount_spin(db_, content);
  amount_->setObjectName(QStringLiteral("amount_edit"));
  amount_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  layout->addWidget(amount_);

  // 4. Two columns.
  auto* columns = new QHBoxLayout();
  columns->setSpacing(16);
  auto* left = new QFormLayout();
  date_ = make_date_edit(seams_.today(), content, language_);
  date_->setObjectName(QStringLiteral("date_edit"));
  left->addRow(text("dialog.transaction.date", "Date:"), date_);
  account_ = new QComboBox(content);
  account_->setObjectName(QStringLiteral("account_combo"));
  account_->setEditable(false);
  // The list is kept for the life of the dialog: chosen_currency finds an account's currency in it
  // by id, so an account changed elsewhere meanwhile does not show here.
  accounts_ = db_.account.list();
  for (const db::AccountRecord& account : accounts_)
    account_->addItem(qs(account.name), QVariant::fromValue<qlonglong>(account.id));
  left->addRow(text("dialog.transaction.account", "Account:"), account_);
  account_currency_ = new QLabel(content);
  account_currency_->setObjectName(QStringLiteral("account_currency_label"));
  account_currency_->setTextFormat(Qt::PlainText);
  account_currency_->setStyleSheet(QStringLiteral("font-size:11px;"));
  left->addRow(QString(), account_currency_);
  auto* right = new QFormLayout();
  category_ = new SearchableComboBox(content);
  category_->setObjectName(QStringLiteral("category_combo"));
  category_->setPlaceholderText(text("dialog.transaction.category.search", "Search categories…"));
  right->addRow(text("dialog.transaction.category", "Category:"), category_);
  tags_ = new TagMultiSelectButton(content, language_);
  tags_->setObjectName(QStringLiteral("tag_selector"));
  tags_->set_tags(tag_options(db_.tag.list()));
  right->addRow(text("dialog.transaction.tags", "Tags:"), tags_);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  layout->addLayout(columns);

  // 5. Payment method.
  auto* method_form = new QFormLayout();
  payment_method_ = new QComboBox(content);
  payment_method_->setObjectName(QStringLiteral("payment_method_combo"));
  for (const PaymentMethod& method : PAYMENT_METHODS)
    payment_method_->addItem(text(method.key, method.english), QString::fromLatin1(method.value));
  method_form->addRow(text("dialog.transaction.payment_method", "Payment method:"),
                      payment_method_);
  layout->addLayout(method_form);

  // 6. and 7. The foreign-currency box and its form, always shown.
  foreign_currency_ = new QCheckBox(
      text("dialog.transaction.fx.enable", "Enter amount in a different currency than the account"),
      content);
  foreign_currency_->setObjectName(QStringLiteral("foreign_currency_checkbox"));
  layout->addWidget(foreign_currency_);
  auto* fx_form = new QFormLayout();
  source_currency_ = new QComboBox(content);
  source_currency_->setObjectName(QStringLiteral("source_currency_combo"));
  source_currency_->setEditable(false);
  // Runs before currentTextChanged is connected further down, and leaves the combo with nothing
  // selected.
  fill_currencies();
  fx_form->addRow(text("dialog.transaction.fx.source_currency", "Original currency:"),
                  source_currency_);
  rate_ = new NumberMaskedSpinBox(settings_source(db_.setting), content);
  rate_->setObjectName(QStringLiteral("exchange_rate_spin"));
  rate_->setDecimals(rules::RATE_DECIMALS);
  rate_->setRange(RATE_MIN, RATE_MAX);
  // Set before valueChanged is connected, so this starting 1 does not count as a rate the user
  // gave.
  rate_->setValue(1.0);
  fx_form->addRow(text("dialog.transaction.fx.rate", "Exchange rate:"), rate_);
  converted_ = make_amount_spin(db_, content);
  converted_->setObjectName(QStringLiteral("converted_amount_spin"));
  converted_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  fx_form->addRow(text("dialog.transaction.fx.converted_amount", "Converted amount:"), converted_);
  layout->addLayout(fx_form);

  // 8. Description.
  const QString description = text("dialog.transaction.description", "Description");
  layout->addWidget(new QLabel(description, content));
  description_ = new QLineEdit(content);
  description_->setObjectName(QStringLiteral("description_edit"));
  description_->setPlaceholderText(description);
  layout->addWidget(description_);

  // 9. and 10. The optional part.
  more_details_ = new QCheckBox(
      text("dialog.transaction.more_details", "Add more details... (optional)"), content);
  more_details_->setObjectName(QStringLiteral("more_details_checkbox"));
  layout->addWidget(more_details_);
  details_ = new QWidget(content);
  details_->setObjectName(QStringLiteral("optional_details"));
  auto* details_form = new QFormLayout(details_);
  details_form->setContentsMargins(0, 0, 0, 0);
  notes_ = new QPlainTextEdit(details_);
  notes_->setObjectName(QStringLiteral("notes_edit"));
  notes_->setMaximumHeight(90);
  notes_->setPlaceholderText(text("dialog.transaction.notes.placeholder", "Additional notes"));
  details_form->addRow(text("dialog.transaction.notes", "Notes:"), notes_);
  auto* receipt_row = new QHBoxLayout();
  receipt_path_ = new QLineEdit(details_);
  receipt_path_->setObjectName(QStringLiteral("receipt_path_edit"));
  receipt_path_->setReadOnly(true);
  receipt_path_->setPlaceholderText(text("dialog.transaction.receipt.path", "Receipt file path"));
  browse_ = new QPushButton(text("dialog.transaction.receipt.browse", "Browse…"), details_);
  browse_->setObjectName(QStringLiteral("receipt_browse_button"));
  browse_->setAutoDefault(false);
  receipt_row->addWidget(receipt_path_, 1);
  receipt_row->addWidget(browse_);
  details_form->addRow(text("dialog.transaction.receipt", "Receipt:"), receipt_row);
  // Hidden by hand because the unticked box emits no toggled signal at the start; after that the
  // toggled connection shows and hides the part.
  details_->setVisible(false);
  layout->addWidget(details_);
  layout->addStretch(1);

  // Below the scroll area: the actions.
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = new QPushButton(text("dialog.common.cancel", "Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel_button"));
  cancel->setStyleSheet(QString::fromLatin1(SECONDARY_ACTION_BUTTON_STYLE));
  cancel->setAutoDefault(false);
  save_ = new QPushButton(!row_       ? text("dialog.transaction.save.new", "Save Transaction")
                          : duplicate ? text("dialog.transaction.save.duplicate", "Save Copy")
                                      : text("dialog.transaction.save.edit", "Update Transaction"),
                          this);
  save_->setObjectName(QStringLiteral("save_button"));
  save_->setStyleSheet(QString::fromLatin1(PRIMARY_ACTION_BUTTON_STYLE));
  save_->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(save_);
  outer->addLayout(actions);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
  connect(browse_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { browse_receipt(); }); });
  connect(more_details_, &QCheckBox::toggled, details_, &QWidget::setVisible);
  connect(account_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this] { guarded(this, [this] { sync_foreign_currency(); }); });
  connect(foreign_currency_, &QCheckBox::toggled, this,
          [this] { guarded(this, [this] { sync_foreign_currency(); }); });
  connect(source_currency_, &QComboBox::currentTextChanged, this,
          [this] { guarded(this, [this] { sync_foreign_currency(); }); });
  // Text a field refuses changes no value; the converted amount then shows
  // nothing instead of a figure made from the last value.
  // A rate typed or set from outside is given; the form's own writes are not.
  connect(rate_, &NumberMaskedSpinBox::text_edited, this, [this] { rate_given_ = true; });
  connect(rate_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
    // syncing_ covers the writes of sync_foreign_currency, such as its reset to 1, and
    // keep_converted_ those of prefill, which sets rate_given_ itself when the row has a rate.
    if (!syncing_ && !keep_converted_)
      rate_given_ = true;
  });
  // The cast gives the list a single element type, as amount_ is a more derived field. Each field
  // is connected twice because valueChanged stays silent while the text changes and the value does
  // not. Should both signals come for one edit, the second run merely works out the same result
  // again.
  for (NumberMaskedSpinBox* field : {static_cast<NumberMaskedSpinBox*>(amount_), rate_}) {
    connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this] { guarded(this, [this] { recompute_converted(); }); });
    connect(field, &NumberMaskedSpinBox::text_edited, this,
            [this] { guarded(this, [this] { recompute_converted(); }); });
  }
}

// Anything but the exact text "income" counts as an expense, so type_ holds one of two values. It
// is set before the two calls because restyle_type picks the colours by it and rebuild_categories
// lists the categories by it.
void TransactionDialog::set_type(const QString& type) {
  type_ =
      type == QLatin1String(INCOME) ? QString::fromLatin1(INCOME) : QString::fromLatin1(EXPENSE);
  restyle_type();
  rebuild_categories();
}

// Both buttons are restyled on each call, so exactly one of them looks active, and the amount
// takes the colour of the chosen type.
void TransactionDialog::restyle_type() {
  const bool expense = type_ == QLatin1String(EXPENSE);
  expense_button_->setStyleSheet(type_button_style(expense, true));
  income_button_->setStyleSheet(type_button_style(!expense, false));
  amount_->setStyleSheet(
      hero_amount_spin_style(expense ? QStringLiteral("#F48771") : QStringLiteral("#4EC9B0")));
}

// Lists the categories of the current type while keeping the user's choice. The choice is read
// before the list is cleared and set again afterwards. If the new type has no such category,
// set_category adds it as an entry, so switching from expense to income and back does not lose it.
void TransactionDialog::rebuild_categories() {
  const std::optional<QString> remembered = current_category();
  const std::vector<rules::CategoryChoice> choices =
      rules::category_choices(db_.category.list(type_.toStdString()));
  {
    // Clearing and refilling move the current entry several times. Listeners are spared those
    // steps; set_category runs after the blocker has gone, so a move to another row is announced.
    const QSignalBlocker blocker(category_);
    category_->clear();
    // The blank entry must be row 0: set_category selects that row for "no category", and
    // current_category returns nothing for it.
    category_->addItem(QString());
    for (const rules::CategoryChoice& choice : choices)
      category_->addItem(qs(choice.label), qs(choice.name));
  }
  set_category(remembered.value_or(QString()));
}

// Selects a category by its stored name, then by its label, and otherwise adds it, so a stored
// category that is no longer listed can still be shown and saved. With the blank entry and three
// categories in rows 0 to 3, an unknown name becomes row 4. The match is case-sensitive: "food"
// does not find "Food" and gets its own entry.
void TransactionDialog::set_category(const QString& name) {
  const QString wanted = name.trimmed();
  if (wanted.isEmpty()) {
    category_->setCurrentIndex(0);
    return;
  }
  int row = category_->findData(wanted, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row < 0)
    row = category_->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row < 0) {
    category_->addItem(wanted, wanted);
    row = category_->count() - 1;
  }
  category_->setCurrentIndex(row);
}

// Gives the category to save: the stored name of the current entry if the field still shows its
// label, else the stored name of an entry whose label equals the typed text, else the typed text
// itself. A blank field gives nothing.
std::optional<QString> TransactionDialog::current_category() const {
  const QString shown = category_->currentText();
  const int current = category_->currentIndex();
  // The current entry counts only while the field still shows it: typing
  // leaves the current entry where it was, and what is saved is what the
  // field shows.
  if (current >= 0 && shown == category_->itemText(current)) {
    const QString name = category_->itemData(current).toString().trimmed();
    if (!name.isEmpty())
      return name;
  }
  const QString typed = shown.trimmed();
  if (typed.isEmpty())
    return std::nullopt;
  // A label typed by hand is turned into its stored name, so typing it and picking it from the
  // list save the same category.
  const int labelled = category_->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (labelled >= 0) {
    const QString name = category_->itemData(labelled).toString().trimmed();
    if (!name.isEmpty())
      return name;
  }
  return typed;
}

// Fills the combo with the trimmed, upper-case codes in alphabetical order. A default currency
// that is not among them is added after the sort and therefore stands last.
void TransactionDialog::fill_currencies() {
  QStringList codes;
  for (const db::CurrencyRecord& currency : db_.setting.list_currencies(std::nullopt))
    codes.push_back(qs(currency.code).trimmed().toUpper());
  std::sort(codes.begin(), codes.end());
  const QString fallback = qs(db_.setting.get_default_currency());
  if (!codes.contains(fallback))
    codes.push_back(fallback);
  const QSignalBlocker blocker(source_currency_);
  for (const QString& code : codes)
    source_currency_->addItem(code, code);
  // Qt makes the first item current when a combo box that is not editable is filled. This undoes
  // it, as sync_foreign_currency takes a blank field to mean that no currency has been chosen.
  source_currency_->setCurrentIndex(-1);
}

// Selects a code after trimming and upper-casing it, so " usd " finds "USD". A blank code clears
// the selection, and an unknown one is added to the list. A change of text emits
// currentTextChanged and so reaches sync_foreign_currency, which returns at once if it made the
// call itself.
void TransactionDialog::set_source_currency(const QString& code) {
  const QString wanted = code.trimmed().toUpper();
  if (wanted.isEmpty()) {
    source_currency_->setCurrentIndex(-1);
    return;
  }
  int row = source_currency_->findData(wanted);
  if (row < 0) {
    source_currency_->addItem(wanted, wanted);
    row = source_currency_->count() - 1;
  }
  source_currency_->setCurrentIndex(row);
}

// Brings the units, the enabled fields and the converted amount into line with the account and the
// foreign-currency box. It writes to the source currency and the rate, whose signals lead back
// into this form; syncing_ stops the nested call and keeps the rate written here from counting as
// the user's.
void TransactionDialog::sync_foreign_currency() {
  if (syncing_)
    return;
  syncing_ = true;
  // Clears the flag on each way out, including the early return and an exception; left set, it
  // would turn later calls into no-ops.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{syncing_};

  const QString currency = chosen_currency();
  account_currency_->setText(catalog_text("dialog.transaction.account_currency", language_,
                                          "Account currency: {currency}",
                                          {{"currency", currency.toStdString()}}));
  // The converted amount is in the account's currency, and so is the
  // amount while no other currency is chosen.
  converted_->set_unit(currency);

  const bool on = foreign_currency_->isChecked();
  source_currency_->setEnabled(on);
  rate_->setEnabled(on);
  converted_->setEnabled(on);
  if (!on) {
    // Without a conversion the amount is in the account's currency, and the
    // fields of the conversion show just that.
    set_source_currency(currency);
    // Notes that the source currency shown is the form's own. With an account in EUR and USD as
    // the default, the disabled field shows EUR, and ticking the box starts from USD.
    source_follows_account_ = true;
    // The rate 1 is the form's own: turned on again, the box asks for one.
    rate_->setValue(1.0);
    // Cleared after the write above, so a rate typed before the box was turned off has to be given
    // again once it is back on.
    rate_given_ = false;
    amount_->set_unit(currency);
    // Needed even after setValue: a rate that was already 1 emits no valueChanged, and the
    // converted amount would not be refreshed.
    recompute_converted();
    return;
  }
  // The account's own currency is no other currency: turning the box on
  // starts from the default one, as a blank field does.
  if (source_follows_account_ || source_currency_->currentText().trimmed().isEmpty())
    set_source_currency(qs(db_.setting.get_default_currency()));
  // Cleared once the box is on, so a source currency picked afterwards survives later runs, for
  // instance when the account changes.
  source_follows_account_ = false;
  // An empty rate leaves the converted amount empty as well, and typed_entry_check then asks for
  // the rate.
  if (!rate_given_)
    rate_->show_no_value();
  // The amount is in the source currency here, while the converted amount keeps the account's:
  // with a USD source and a EUR account, the first field is in USD and the second in EUR.
  amount_->set_unit(source_currency_->currentText().trimmed().toUpper());
  recompute_converted();
}

// Works out the converted amount from what the amount and rate fields show now. While prefill
// holds keep_converted_ it does nothing, since the amount stored with the row must not be replaced
// by a recalculated one.
void TransactionDialog::recompute_converted() {
  if (keep_converted_)
    return;
  // Only what the typed amount and rate give, or nothing.
  const std::optional<double> amount = amount_->typed_value();
  // With the box off the rate counts as 1, so only a missing amount can empty the field: 12.50
  // typed as the amount shows 12.50 as converted.
  const std::optional<double> rate =
      foreign_currency_->isChecked() ? rate_->typed_value() : std::optional<double>(1.0);
  if (!amount || !rate) {
    converted_->show_no_value();
    return;
  }
  if (!foreign_currency_->isChecked()) {
    // Off, the disabled field follows the amount instead of keeping the
    // value it had when the box went off.
    converted_->show_figure(*amount);
    return;
  }
  converted_->show_figure(
      money_value(rules::convert_amount(rules::amount_from_field(*amount), *rate)));
}

// Fills the form from a stored row, in an order that matters. The type comes before the category
// because it rebuilds the category list. The account comes before the rate because selecting it
// can run sync_foreign_currency with the box still off, which resets the rate to 1.
void TransactionDialog::prefill(const db::TransactionRecord& row) {
  // Every stored figure reaches its field as typed there: one the field
  // cannot take stays on screen, refused by Save with the field's message.
  // 1. The date.
  hand_over_date(*date_, row.date);
  // 2. The type.
  set_type(row.type.empty() ? QString::fromLatin1(EXPENSE) : qs(row.type));
  // 3. The amount as stored; a foreign-currency row gets its own below.
  hand_over_number(*amount_, money_value(row.amount));
  // 4. The account, or none when the row's is gone.
  select_stored_account_entry(*account_, row.account_id,
                              text("dialog.transaction.account.none", "No account"));
  // 5. The category.
  set_category(qs(row.category));
  // 6. The payment method; one outside the list leaves Cash.
  const QString method = qs(row.payment_method.empty() ? "cash" : row.payment_method);
  const int method_index = payment_method_->findData(method);
  payment_method_->setCurrentIndex(method_index >= 0 ? method_index : 0);
  // 7. Description, note and receipt.
  description_->setText(qs(row.description));
  notes_->setPlainText(qs(row.note));
  receipt_path_->setText(qs(row.receipt_path));
  // 8. The foreign-currency part. The row keeps the amount in the account's
  // currency (the converted amount) and the rate, but not the amount first
  // typed: it is found again from those two, and the converted amount stays
  // as stored so that saving the form unchanged stores the same amount.
  const double rate = row.exchange_rate.value_or(0.0);
  // A row counts as foreign only with both a rate and a converted amount other than zero. A
  // missing rate is read as 0.0 and so leaves the box off.
  const bool foreign = rate != 0.0 && row.converted_amount && !row.converted_amount->is_zero();
  {
    // Holds back recompute_converted until the end of this block, as handing over the rate and
    // setting the amount would otherwise overwrite the stored converted amount.
    keep_converted_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{keep_converted_};
    if (row.exchange_rate) {
      hand_over_number(*rate_, *row.exchange_rate);
      // Set by hand because the valueChanged handler ignores writes made under keep_converted_.
      // Without it sync_foreign_currency would blank the stored rate.
      rate_given_ = true;
    }
    if (row.converted_amount)
      hand_over_number(*converted_, money_value(*row.converted_amount));
    if (foreign) {
      // If no original amount can be found, the amount field keeps the stored amount handed over
      // in step 3. The rate is read back from its field, so the result fits the rate on screen.
      if (const std::optional<core::Money> original =
              rules::amount_before_conversion(*row.converted_amount, rate_->value()))
        // Worked out from the stored figures, not stored itself: shown
        // within the field, while the converted amount saved is the
        // stored one.
        amount_->setValue(money_value(*original));
      // The source currency is not stored: the default one stands for it.
      const QSignalBlocker blocker(foreign_currency_);
      // With the signal blocked, ticking the box does not run sync_foreign_currency before the
      // source currency is set on the next line.
      foreign_currency_->setChecked(true);
      set_source_currency(qs(db_.setting.get_default_currency()));
    }
    // Stays inside the block on purpose: units and enabled fields are updated while
    // keep_converted_ still protects the stored figure. After the block, a change to amount or
    // rate recalculates it as usual.
    sync_foreign_currency();
  }
  // 9. Tags.
  std::vector<std::int64_t> ticked;
  // The tags are looked up by the row's id in either mode, so a duplicate starts with the tags of
  // the row it was made from.
  for (const db::TagRecord& tag : db_.tag.list_for_transaction(row.id))
    ticked.push_back(tag.id);
  tags_->set_selected_ids(ticked);
  // 10. The optional part shows when it holds something.
  if (!notes_->toPlainText().trimmed().isEmpty() || !receipt_path_->text().trimmed().isEmpty())
    more_details_->setChecked(true);
}

void TransactionDialog::browse_receipt() {
  const QString path = seams_.file_picker->open_file(
      this, text("dialog.transaction.receipt.select", "Select receipt"), QString(),
      text("dialog.transaction.receipt.filter",
           "Images (*.png *.jpg *.jpeg *.gif *.bmp *.pdf);;All Files (*)"));
  // An empty path leaves the receipt chosen earlier in place.
  if (!path.isEmpty())
    receipt_path_->setText(path);
}

// The currency of the selected account; with no account selected, the stored row's own; and the
// default one where these give nothing, such as for an account whose currency is blank.
QString TransactionDialog::chosen_currency() const {
  QString currency;
  if (const std::optional<std::int64_t> id = id_or_nothing(account_)) {
    for (const db::AccountRecord& account : accounts_) {
      if (account.id == *id)
        currency = qs(account.currency).trimmed().toUpper();
    }
  } else if (row_) {
    currency = row_currency_;
  }
  return currency.isEmpty() ? qs(db_.setting.get_default_currency()) : currency;
}

// Asks before a stored row moves to another currency; a new transaction or an unchanged currency
// passes without a question. The figure itself is not converted: with the foreign-currency box
// off, 50 in EUR moved to a USD account is saved as 50 in USD.
bool TransactionDialog::currency_change_confirmed() {
  if (!row_)
    return true;
  const QString chosen = chosen_currency();
  if (chosen == row_currency_)
    return true;
  return seams_.message_boxes->ask_yes_no(
      this, text("dialog.transaction.currency_change.title", "Another currency"),
      catalog_text("dialog.transaction.currency_change.confirm", language_,
                   "This transaction is in {from}. On {account} its amount will be in {to}. "
                   "Store it in {to}?",
                   {{"from", row_currency_.toStdString()},
                    {"account", account_->currentText().toStdString()},
                    {"to", chosen.toStdString()}}));
}

// Checks the values of the fields and returns the first message that applies, or nothing when the
// form can be saved. The source currency, rate and converted amount matter only while the box is
// on. It reads values, not text, so save runs the checks of the typed text first.
std::optional<QString> TransactionDialog::failed_check() const {
  const bool on = foreign_currency_->isChecked();
  if (amount_->value() <= 0)
    return text("dialog.transaction.validation.amount_positive",
                "Amount must be greater than zero.");
  // Only the selection counts here. The "No account" entry that prefill can show is a selected
  // entry too, so a row whose account is gone can still be saved.
  if (account_->count() == 0 || account_->currentIndex() < 0)
    return text("dialog.transaction.validation.accounts_required", "No accounts available.");
  if (on && source_currency_->currentText().trimmed().isEmpty())
    return text("dialog.transaction.validation.source_currency_required",
                "Enter the source currency.");
  if (on && rate_->value() <= 0)
    return text("dialog.transaction.validation.exchange_rate_positive",
                "Exchange rate must be greater than zero.");
  if (on && converted_->value() <= 0)
    return text("dialog.transaction.validation.converted_amount_positive",
                "Converted amount must be greater than zero.");
  // The limit is read from the settings at each save. Reaching it is allowed: with a limit of 5,
  // five tags pass and six are refused.
  const std::int64_t limit = rules::max_tags_limit(db_.setting.get("max_tags_per_transaction"));
  if (static_cast<std::int64_t>(tags_->selected_ids().size()) > limit) {
    return catalog_text("dialog.transaction.validation.max_tags", language_,
                        "You can assign at most {max_tags} tags to a transaction.",
                        {{"max_tags", limit}});
  }
  return std::nullopt;
}

// Checks the text in the fields before their values are used, and returns the first message in the
// order amount, date, rate, converted amount.
std::optional<QString> TransactionDialog::typed_entry_check() {
  // An entry still being typed (a formula, a number without Enter) counts,
  // and text a field could not take is refused here, never replaced.
  const bool on = foreign_currency_->isChecked();
  std::optional<QString> message = amount_entry_message(
      *amount_, language_,
      text("dialog.transaction.validation.amount_positive", "Amount must be greater than zero."));
  if (!message)
    message = date_entry_message(*date_, language_);
  // The messages for the rate and the converted amount are fetched whether or not the box is on,
  // but used only when it is, so disabled fields do not block saving.
  const std::optional<QString> rate =
      amount_entry_message(*rate_, language_,
                           text("dialog.transaction.validation.exchange_rate_positive",
                                "Exchange rate must be greater than zero."));
  const std::optional<QString> converted =
      amount_entry_message(*converted_, language_,
                           text("dialog.transaction.validation.converted_amount_positive",
                                "Converted amount must be greater than zero."));
  // An empty rate gets its own message, ahead of the general one. This is how a ticked box without
  // a given rate is reported.
  if (!message && on && rate_->cleanText().trimmed().isEmpty())
    message = text("dialog.common.validation.rate_missing", "Enter the exchange rate.");
  // The rate goes first because the converted amount is made from it, and correcting the rate may
  // settle both.
  if (!message && on)
    message = rate ? rate : converted;
  return message;
}

// The order of the checks matters. Refused text leaves a field on its last value, so failed_check
// alone could approve a figure that is not the one on screen. The currency question comes last and
// is put only for a form that has passed the rest.
void TransactionDialog::save() {
  std::optional<QString> message = typed_entry_check();
  if (!message)
    message = refuse_typed_entries(*this, language_);
  if (!message)
    message = failed_check();
  if (message) {
    notify_warning(this, text("dialog.common.validation", "Validation"), *message);
    return;
  }
  // Declining the question leaves the dialog open with its entries, so another account can be
  // chosen.
  if (!currency_change_confirmed())
    return;
  // The base class is named because the override below calls save, and a plain accept() here would
  // recurse without end.
  QDialog::accept();
}

// Sends other ways of accepting the dialog through the same checks as the Save button.
void TransactionDialog::accept() {
  guarded(this, [this] { save(); });
}

// Reads the fields into the form the service takes, and is meant to be called after acceptance,
// when the checks have passed. With 10.00 USD converted to 9.20 on a EUR account, amount is 10.00,
// base_currency is USD, and both stored_amount and converted_amount are 9.20. With the box off,
// stored_amount equals amount and the currency, rate and converted amount are not set.
app::view_services::TransactionForm TransactionDialog::get_data() const {
  const bool on = foreign_currency_->isChecked();
  const core::Money amount = rules::amount_from_field(amount_->value());
  const core::Money converted = rules::amount_from_field(converted_->value());
  app::view_services::TransactionForm form;
  form.tx_date = date_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  form.tx_type = type_.toStdString();
  form.amount = amount;
  form.stored_amount = on ? converted : amount;
  const QString code = source_currency_->currentText().trimmed().toUpper();
  if (on && !code.isEmpty())
    form.base_currency = code.toStdString();
  if (on) {
    form.exchange_rate = rules::round_rate(rate_->value());
    form.converted_amount = converted;
  }
  form.account_id = id_or_nothing(account_);
  // Without an account nothing else in the form tells the currency, so the stored row's own is
  // passed along.
  if (!form.account_id && row_)
    form.kept_currency = row_currency_.toStdString();
  if (const std::optional<QString> category = current_category())
    form.category = category->toStdString();
  const QString method = payment_method_->currentData().toString();
  // An entry without a value is saved as cash, the same fallback prefill uses for a row with no
  // method.
  form.payment_method = method.isEmpty() ? std::string("cash") : method.toStdString();
  form.description = trimmed_or_nothing(description_->text());
  form.note = trimmed_or_nothing(notes_->toPlainText());
  form.receipt_path = trimmed_or_nothing(receipt_path_->text());
  form.tags = tags_->selected_ids();
  return form;
}

// Opens the dialog that suits the row and stores the result through the service. It returns true
// only after an update has been made; a cancelled dialog returns false and writes nothing.
bool edit_transaction_row(const ViewContext& context, QWidget* parent,
                          app::view_services::TransactionsViewService& service,
                          const db::TransactionRecord& row) {
  // Balance adjustments are sorted out first, as they have their own dialog and their own update
  // call and must not go through the ordinary transaction form.
  if (core::is_balance_adjustment_transaction(db::transaction_facts(row))) {
    const auto adjusted =
        run_balance_adjustment_dialog(context, parent, {.account_id = row.account_id, .tx = row});
    if (!adjusted)
      return false;
    service.update_balance_adjustment(row.id, adjusted->to_record());
    return true;
  }
  TransactionDialog dialog(context, row, parent);
  // The dialog is run through the context's seam, so whoever supplies the context decides how it
  // is shown and answered.
  if (context.seams.run_dialog(dialog) != QDialog::Accepted)
    return false;
  service.update(row.id, dialog.get_data());
  return true;
}

}  // namespace kelvo::ui

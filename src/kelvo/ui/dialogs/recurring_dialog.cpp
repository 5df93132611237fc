/*
 * Lets the user enter or edit one recurring rule and turns the fields into a record. The
 * constructor builds the widgets, fills the category list for the chosen type, and then either
 * prefills from the given rule or selects an account for a new one. Changing the type refills the
 * category list, so the type has to be settled before a category is picked. accept keeps the
 * dialog open until its checks pass; get_data checks nothing and only gathers what the fields
 * hold, so it is meant to be read after acceptance.
 */
#include "kelvo/ui/dialogs/recurring_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"
#include "kelvo/ui/widgets/tag_selector.hpp"

namespace kelvo::ui {
namespace {

// Days 1 to 28 exist in every month, February included, so a day within these bounds can be met
// each month.
constexpr int DAY_MIN = 1;
constexpr int DAY_MAX = 28;
constexpr const char* EDIT_NOTICE_COLORS = "background:#472624;color:#FFB0A3;";
// A category entry's bare name, beside its label (icon and name).
constexpr int CATEGORY_NAME_ROLE = Qt::UserRole + 1;

// Text that is blank after stripping becomes nothing rather than an empty string: "  rent " gives
// "rent", "   " gives no value. The result is copied into a std::string within the same statement,
// while the temporary from toStdString is still alive.
std::optional<std::string> stripped_or_nothing(const QLineEdit* edit) {
  std::string text(core::strip(edit->text().toStdString()));
  if (text.empty())
    return std::nullopt;
  return text;
}

}  // namespace

// edit_mode_ is set before build_form runs because the title and the notice depend on it.
// populate_categories needs the combos that build_form creates, and prefill needs the lists
// already filled to find its entries.
RecurringDialog::RecurringDialog(db::Database& db,
                                 const std::optional<db::RecurringRecord>& recurring,
                                 QWidget* parent)
    : QDialog(parent), db_(db), language_(ui_lang(db)), edit_mode_(recurring.has_value()) {
  build_form();
  populate_categories();
  if (recurring)
    prefill(*recurring);
  else
    select_account_entry(*account_combo_, db_);
}

QString RecurringDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

void RecurringDialog::build_form() {
  const RecordForm parts = begin_record_form(
      *this, QStringLiteral("recurring_dialog"),
      text(edit_mode_ ? "dialog.recurring.title.edit" : "dialog.recurring.title.add"), 400);
  QVBoxLayout* layout = parts.layout;
  QFormLayout* form = parts.form;

  account_combo_ = new QComboBox(this);
  account_combo_->setObjectName(QStringLiteral("account_combo"));
  for (const db::AccountRecord& account : db_.account.list()) {
    account_combo_->addItem(QString::fromStdString(account.name),
                            QVariant::fromValue<qlonglong>(account.id));
  }
  form->addRow(text("dialog.recurring.account"), account_combo_);

  type_combo_ = new QComboBox(this);
  type_combo_->setObjectName(QStringLiteral("type_combo"));
  // The item data holds the fixed words used for the category query and the record; only the
  // visible label follows the language.
  type_combo_->addItem(text("dialog.recurring.type.income"), QStringLiteral("income"));
  type_combo_->addItem(text("dialog.recurring.type.expense"), QStringLiteral("expense"));
  type_combo_->setCurrentIndex(0);
  form->addRow(text("dialog.recurring.type"), type_combo_);

  amount_spin_ = make_amount_spin(db_, this);
  amount_spin_->setObjectName(QStringLiteral("amount_spin"));
  form->addRow(text("dialog.recurring.amount"), amount_spin_);

  description_edit_ = new QLineEdit(this);
  description_edit_->setObjectName(QStringLiteral("description_edit"));
  description_edit_->setPlaceholderText(text("dialog.recurring.description.placeholder"));
  form->addRow(text("dialog.recurring.description"), description_edit_);

  category_combo_ = new SearchableComboBox(this);
  category_combo_->setObjectName(QStringLiteral("category_combo"));
  category_combo_->setPlaceholderText(text("dialog.transaction.category.search"));
  form->addRow(text("dialog.recurring.category"), category_combo_);

  tag_button_ = new TagMultiSelectButton(this, language_);
  tag_button_->setObjectName(QStringLiteral("tag_button"));
  // Starts with no tag selected; prefill sets the selection for an existing rule.
  tag_button_->set_tags(tag_options(db_.tag.list()), std::vector<std::int64_t>{});
  form->addRow(text("dialog.recurring.tags"), tag_button_);

  note_edit_ = new QLineEdit(this);
  note_edit_->setObjectName(QStringLiteral("note_edit"));
  note_edit_->setPlaceholderText(text("dialog.recurring.note.placeholder"));
  form->addRow(text("dialog.recurring.note"), note_edit_);

  day_spin_ = new IntegerEntrySpinBox(this);
  day_spin_->setObjectName(QStringLiteral("day_spin"));
  day_spin_->setRange(DAY_MIN, DAY_MAX);
  day_spin_->setValue(DAY_MIN);
  form->addRow(text("dialog.recurring.day_of_month"), day_spin_);

  notice_label_ = new QLabel(text("dialog.recurring.notice.edit"), this);
  notice_label_->setObjectName(QStringLiteral("notice_label"));
  notice_label_->setWordWrap(true);
  // Plain text keeps QLabel from guessing whether the string is rich text and interpreting markup
  // in it.
  notice_label_->setTextFormat(Qt::PlainText);
  notice_label_->setStyleSheet(QString::fromLatin1(NOTICE_LABEL_STYLE) +
                               QString::fromLatin1(EDIT_NOTICE_COLORS));
  // The label exists in both modes and is merely hidden when a new rule is added.
  notice_label_->setVisible(edit_mode_);
  layout->addWidget(notice_label_);

  add_ok_cancel_buttons(*this, layout, language_);

  // Connected after all the widgets exist, because the handler reads and refills category_combo_.
  // Selecting the first type above therefore triggers nothing, and the constructor makes the first
  // fill itself.
  connect(type_combo_, &QComboBox::currentIndexChanged, this,
          [this](int) { guarded(this, [this] { populate_categories(); }); });
}

// Rebuilds the list for the current type and keeps the chosen category if the new list still has
// it. With category 7 chosen under income, a switch to expense looks for 7 among the expense
// categories and falls back to the blank entry when it is absent.
void RecurringDialog::populate_categories() {
  // Read before clear, which removes the entries current_category looks at.
  const std::optional<std::int64_t> remembered = current_category().id;
  // With no type selected this falls back to expense, as get_data does, so the list and the record
  // agree on the type.
  const QString type = type_combo_->currentIndex() >= 0 ? type_combo_->currentData().toString()
                                                        : QStringLiteral("expense");
  category_combo_->clear();
  // Entry 0 is blank and carries an invalid QVariant, which current_category reads as no category.
  // The search there starts at 1 because of it.
  category_combo_->addItem(QString(), QVariant());
  for (const db::CategoryRecord& category : db_.category.list(type.toStdString(), true)) {
    // Trimming drops the separating space when a category has no icon, so an empty icon with
    // "Rent" shows as "Rent".
    const QString label = (QString::fromStdString(category.icon) + QLatin1Char(' ') +
                           QString::fromStdString(category.name))
                              .trimmed();
    // The id is stored as qlonglong, the same type that the findData lookups pass in.
    category_combo_->addItem(label, QVariant::fromValue<qlonglong>(category.id));
    category_combo_->setItemData(category_combo_->count() - 1,
                                 QString::fromStdString(category.name), CATEGORY_NAME_ROLE);
  }
  int index = 0;
  if (remembered) {
    const int found = category_combo_->findData(QVariant::fromValue<qlonglong>(*remembered));
    if (found >= 0)
      index = found;
  }
  category_combo_->setCurrentIndex(index);
}

// Returns an id, a typed name or neither, but never both. The field's text decides, not the index
// alone.
RecurringDialog::CategoryChoice RecurringDialog::current_category() const {
  const QString shown = category_combo_->currentText();
  const int current = category_combo_->currentIndex();
  // The current entry counts only while the field still shows it: typing
  // leaves the current entry where it was, and what is saved is what the
  // field shows.
  if (current >= 0 && shown == category_combo_->itemText(current)) {
    const QVariant id = category_combo_->itemData(current);
    return {id.isValid() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt, {}};
  }
  // Outer spaces are ignored, so a field of spaces only counts as no category.
  const QString typed = shown.trimmed();
  if (typed.isEmpty())
    return {};
  // An entry's full label or its bare name (the label without the icon).
  for (int i = 1; i < category_combo_->count(); ++i) {
    // The comparison is case-sensitive and the first match wins. For an entry labelled with an
    // icon and "Food", typing just "Food" matches through CATEGORY_NAME_ROLE and gives that
    // entry's id.
    if (category_combo_->itemText(i) == typed ||
        category_combo_->itemData(i, CATEGORY_NAME_ROLE).toString() == typed)
      return {category_combo_->itemData(i).toLongLong(), {}};
  }
  // A name of no listed category: storage links a category of that name
  // and type when there is one, else keeps the text.
  return {std::nullopt, typed.toStdString()};
}

void RecurringDialog::prefill(const db::RecurringRecord& recurring) {
  // The rule's own account; none when it is gone, so that keeping the form
  // as it opened moves the rule to no other account.
  if (recurring.account_id)
    select_account_entry(*account_combo_, db_, recurring.account_id);
  else
    select_stored_account_entry(*account_combo_, std::nullopt,
                                catalog_text("dialog.transaction.account.none", language_));

  // The type goes in before the category: changing it refills the list through the connected
  // signal, and a category can only be found among those of its own type. An empty stored type is
  // taken as expense.
  const QString type = QString::fromStdString(recurring.type.empty() ? "expense" : recurring.type);
  const int type_index = type_combo_->findData(type);
  if (type_index >= 0)
    type_combo_->setCurrentIndex(type_index);

  // The stored amount and day as typed: one the field cannot take stays on
  // screen, refused by OK with the field's message.
  hand_over_number(*amount_spin_, recurring.amount.to_double());

  if (recurring.description)
    description_edit_->setText(QString::fromStdString(*recurring.description));

  if (recurring.category_id) {
    const int index =
        category_combo_->findData(QVariant::fromValue<qlonglong>(*recurring.category_id));
    if (index >= 0)
      category_combo_->setCurrentIndex(index);
  } else if (recurring.category && !recurring.category->empty()) {
    const int index = category_combo_->findText(QString::fromStdString(*recurring.category),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
      category_combo_->setCurrentIndex(index);
  }

  // The rule's id list takes precedence; when it is empty, the ids come from the tag summaries
  // instead.
  std::vector<std::int64_t> tag_ids = recurring.tag_ids;
  if (tag_ids.empty()) {
    for (const db::TagSummary& tag : recurring.tags)
      tag_ids.push_back(tag.id);
  }
  tag_button_->set_selected_ids(tag_ids);

  if (recurring.note)
    note_edit_->setText(QString::fromStdString(*recurring.note));

  // build_form creates this field as an IntegerEntrySpinBox, so the cast succeeds; it gives
  // hand_over_whole the concrete type.
  if (auto* day = qobject_cast<IntegerEntrySpinBox*>(day_spin_))
    hand_over_whole(*day, recurring.day_of_month);
}

// Reads the fields afresh on each call and leaves the dialog unchanged. Description and note are
// stripped, and blank ones stay unset.
db::NewRecurring RecurringDialog::get_data() const {
  db::NewRecurring record;
  record.account_id = id_or_nothing(account_combo_);
  record.tx_type = type_combo_->currentIndex() >= 0
                       ? type_combo_->currentData().toString().toStdString()
                       : std::string("expense");
  record.amount = spin_money(*amount_spin_);
  record.description = stripped_or_nothing(description_edit_);
  CategoryChoice category = current_category();
  record.category_id = category.id;
  // The name is passed on only when no listed category matched, so a record with a category id
  // carries no category text from here.
  if (!category.id && !category.typed.empty())
    record.category = std::move(category.typed);
  record.tag_ids = tag_button_->selected_ids();
  record.note = stripped_or_nothing(note_edit_);
  record.day_of_month = day_spin_->value();
  return record;
}

// The checks run in order and the first failure shows its warning and returns, leaving the dialog
// open with its fields as they were. QDialog::accept closes it only after all three pass.
void RecurringDialog::accept() {
  // Looks at the amount entry first, since the comparison below works on the field's numeric value
  // and not on its text.
  if (const std::optional<QString> typed = amount_entry_message(
          *amount_spin_, language_,
          catalog_text("dialog.recurring.validation.amount_positive", language_))) {
    notify_warning(this, catalog_text("dialog.common.validation", language_), *typed);
    return;
  }
  // Zero is refused along with negative amounts: 0.00 stops here, 0.01 goes on.
  if (spin_money(*amount_spin_) <= core::MONEY_ZERO) {
    warn_validation(*this, language_, "dialog.recurring.validation.amount_positive");
    return;
  }
  // Takes the whole dialog rather than one field, and comes last so that the amount's own messages
  // are shown first.
  if (warn_refused_typed_entry(*this, language_))
    return;
  QDialog::accept();
}

}  // namespace kelvo::ui

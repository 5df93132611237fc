/*
 * Builds the input fields of the record dialogs, reads them back with a message when a text is
 * refused, and fills and sizes the widgets around them. A form's check runs from
 * warn_refused_typed_entry through refuse_typed_entries to typed_entry_message, which picks the
 * amount, whole number or date path by the field's type. The first message found travels back up
 * that chain and ends in a warning. Checking also commits what was typed, so a form must run it
 * before it reads its values.
 */
#include "kelvo/ui/widgets/dialog_widgets.hpp"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/widgets/date_entry_edit.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

// Spin needs a constructor from a settings source and a parent. An initial value outside the range
// would be clamped to it by Qt, so callers pass one that lies between minimum and
// AMOUNT_FIELD_MAX.
template <class Spin>
Spin* make_spin(db::Database& db, QWidget* parent, double minimum, double initial) {
  auto* spin = new Spin(settings_source(db.setting), parent);
  // Decimals first (they re-round the range), then the range, then the value.
  spin->setDecimals(2);
  spin->setRange(minimum, AMOUNT_FIELD_MAX);
  spin->setValue(initial);
  return spin;
}

}  // namespace

// The order here is the order of the rows in build_icon_combo. The first member becomes the item
// data that set_icon_combo_value compares, so after a change to one, a value kept in its old form
// gets an extra row of its own.
const std::array<IconOption, 15> TAG_ICON_OPTIONS{{
    {"", "tag.icon.none"},
    {"\U0001F3F7\uFE0F", "tag.icon.label"},
    {"\u2B50", "tag.icon.featured"},
    {"\U0001F4BC", "tag.icon.work"},
    {"\U0001F3E0", "tag.icon.home"},
    {"\U0001F6D2", "tag.icon.shopping"},
    {"\U0001F697", "tag.icon.transport"},
    {"\u2708\uFE0F", "tag.icon.travel"},
    {"\u2764\uFE0F", "tag.icon.health"},
    {"\U0001F389", "tag.icon.leisure"},
    {"\U0001F37D\uFE0F", "tag.icon.food"},
    {"\U0001F4DA", "tag.icon.study"},
    {"\U0001F4A1", "tag.icon.services"},
    {"\U0001F4B0", "tag.icon.savings"},
    {"\U0001F4CC", "tag.icon.priority"},
}};

// The colour is pasted in as the last declaration, so it must be a value Qt style sheets accept:
// "red" ends the text with "color:red;}". The type selector matches subclasses of QDoubleSpinBox
// too.
QString hero_amount_spin_style(const QString& color) {
  return QStringLiteral(
             "QDoubleSpinBox{border-radius:10px;padding:12px 16px;font-size:38px;"
             "font-weight:700;color:") +
         color + QStringLiteral(";}");
}

// 0.01 is the smallest step of two decimals, so zero falls under the minimum. As that minimum is
// above zero, amount_entry_message answers with the dialog's own text.
NumberMaskedSpinBox* make_amount_spin(db::Database& db, QWidget* parent) {
  return make_spin<NumberMaskedSpinBox>(db, parent, 0.01, 0.01);
}

FormulaAmountEdit* make_formula_amount_spin(db::Database& db, QWidget* parent) {
  return make_spin<FormulaAmountEdit>(db, parent, 0.01, 0.01);
}

// The range runs equally far below zero as above it. With a negative minimum, amount_entry_message
// gives the range text and not the "not positive" one.
NumberMaskedSpinBox* make_balance_spin(db::Database& db, QWidget* parent) {
  return make_spin<NumberMaskedSpinBox>(db, parent, -AMOUNT_FIELD_MAX, 0.0);
}

// The result is a DateEntryEdit behind a QDateEdit pointer; date_entry_message relies on that type
// to find the typed text.
QDateEdit* make_date_edit(const std::optional<QDate>& date, QWidget* parent,
                          std::string_view language) {
  auto* edit = new DateEntryEdit(language, parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  edit->setDate(date ? *date : clock_today());
  return edit;
}

std::optional<QString> amount_entry_message(NumberMaskedSpinBox& field, std::string_view language,
                                            const QString& not_positive) {
  // Taking the entry comes first because it both commits the text and tells what was wrong with
  // it.
  const std::optional<AmountEntryProblem> problem = field.take_typed_entry();
  if (!problem)
    return std::nullopt;
  // The field's own minimum message wins over not_positive. With a minimum of 0.01 and a typed 0,
  // one of these two is returned, and it may be empty when both are; typed_entry_message builds on
  // that.
  if (*problem == AmountEntryProblem::BelowMinimum && field.minimum() > 0)
    return field.below_minimum_message().isEmpty() ? not_positive : field.below_minimum_message();
  return amount_problem_message(field, *problem, language);
}

QString amount_problem_message(const NumberMaskedSpinBox& field, AmountEntryProblem problem,
                               std::string_view language) {
  if (problem == AmountEntryProblem::Unreadable) {
    // A number written in the other separator habit ("12,50" in a book of
    // decimal "."): the message shows how this book writes one.
    const core::NumberFormatConfig book = field.number_format();
    // Prefix, suffix and outer blanks must not decide whether the number can be read, so the test
    // below runs on the bare text.
    const std::string bare = field.bare_text(field.text()).trimmed().toStdString();
    for (const core::NumberFormatConfig& other :
         {core::NumberFormatConfig{",", "."}, core::NumberFormatConfig{".", ","}}) {
      // The book's own pair has already failed on this text, and an empty text says nothing about
      // separators, so neither leads to the hint.
      if (other == book || bare.empty())
        continue;
      bool readable = false;
      // A parser that throws counts as "not readable this way": the flag stays false and the loop
      // goes on to the next pair.
      try {
        readable = static_cast<bool>(core::read_typed_number(bare, other));
      } catch (const std::exception&) {
      }
      if (readable) {
        // 1234.56 has both thousands and a fraction, so the example has a place for each
        // separator.
        return catalog_text("dialog.common.validation.amount_separators", language,
                            "Enter a valid amount. This book writes numbers as {example}.",
                            {{"example", core::format_number(1234.56, book, 2, true)}});
      }
    }
    return catalog_text("dialog.common.validation.amount_unreadable", language,
                        "Enter a valid amount.");
  }
  if (problem == AmountEntryProblem::TooManyDecimals) {
    return catalog_text("dialog.common.validation.too_many_decimals", language,
                        "Enter at most {decimals} decimals.",
                        {{"decimals", std::to_string(field.decimals())}});
  }
  // What remains is a number outside the range. Both ends are written with the field's own format
  // and decimals, so they look like what may be typed.
  const core::NumberFormatConfig format = field.number_format();
  return catalog_text(
      "dialog.common.validation.number_range", language, "Enter a number between {min} and {max}.",
      {{"min", core::format_number(field.minimum(), format, field.decimals(), true)},
       {"max", core::format_number(field.maximum(), format, field.decimals(), true)}});
}

std::optional<QString> date_entry_message(QDateEdit& field, std::string_view language) {
  // A QDateEdit of another type gives nothing and is not committed here. With a DateEntryEdit, a
  // true result from take_typed_entry means that the text was refused.
  auto* entry = qobject_cast<DateEntryEdit*>(&field);
  if (entry == nullptr || !entry->take_typed_entry())
    return std::nullopt;
  // The refusal names the forms this field takes, in the words' language.
  if (entry->takes_day_first()) {
    return catalog_text("dialog.common.validation.date_unreadable_day_first", language,
                        "Enter a valid date as yyyy-mm-dd or dd/mm/yyyy.");
  }
  return catalog_text("dialog.common.validation.date_unreadable", language,
                      "Enter a valid date as yyyy-mm-dd.");
}

std::optional<QString> typed_entry_message(QAbstractSpinBox& field, std::string_view language) {
  if (auto* amount = qobject_cast<NumberMaskedSpinBox*>(&field)) {
    // No text is passed for the "not positive" case, so an empty message can come back for a
    // number under a positive minimum. It is still a refusal, and the range message replaces it.
    std::optional<QString> message = amount_entry_message(*amount, language, {});
    if (message && message->isEmpty())  // under a minimum, no text of its own
      message = amount_problem_message(*amount, AmountEntryProblem::BelowMinimum, language);
    return message;
  }
  if (auto* whole = qobject_cast<IntegerEntrySpinBox*>(&field)) {
    // The message is asked for first, and the entry is taken here only when there is none.
    std::optional<QString> message = whole->entry_message(language);
    if (!message)
      whole->take_typed_entry();
    return message;
  }
  if (auto* date = qobject_cast<QDateEdit*>(&field))
    return date_entry_message(*date, language);
  return std::nullopt;
}

// The search goes through nested widgets as well. It stops at the first refusal: fields before it
// are already committed, fields after it are not yet looked at, so a corrected form has to be
// checked again from the start.
std::optional<QString> refuse_typed_entries(QWidget& form, std::string_view language) {
  for (QAbstractSpinBox* field : form.findChildren<QAbstractSpinBox*>()) {
    // A field turned off or hidden is no input of the form ("Converted
    // amount" with no other currency, the opening balance of a stored
    // account).
    if (!field->isEnabled() || !field->isVisibleTo(&form))
      continue;
    if (std::optional<QString> message = typed_entry_message(*field, language)) {
      field->setFocus(Qt::OtherFocusReason);
      return message;
    }
  }
  return std::nullopt;
}

bool warn_refused_typed_entry(QWidget& form, std::string_view language) {
  const std::optional<QString> message = refuse_typed_entries(form, language);
  if (message)
    notify_warning(&form, catalog_text("dialog.common.validation", language), *message);
  return message.has_value();
}

void select_account_entry(QComboBox& combo, db::Database& db, std::optional<std::int64_t> named) {
  // Tells whether the combo lists the id. The lookup uses a qlonglong variant, so the items must
  // hold ids that compare equal to one; on a miss the current entry stays.
  const auto select = [&combo](std::int64_t id) {
    const int index = combo.findData(QVariant::fromValue<qlonglong>(id));
    if (index >= 0)
      combo.setCurrentIndex(index);
    return index >= 0;
  };
  // The default account is read from the database only when no account was named or the combo does
  // not list it.
  if (named && select(*named))
    return;
  if (const std::optional<db::DefaultAccountRecord> account = db.account.get_default())
    select(account->id);
}

void select_stored_account_entry(QComboBox& combo, std::optional<std::int64_t> stored,
                                 const QString& none_label) {
  if (stored) {
    const int index = combo.findData(QVariant::fromValue<qlonglong>(*stored));
    if (index >= 0) {
      combo.setCurrentIndex(index);
      return;
    }
  }
  // The new row carries no data, so id_or_nothing gives nothing for it. Each miss inserts another
  // row and moves the rest down by one, so call this once after the combo is filled.
  combo.insertItem(0, none_label);
  combo.setCurrentIndex(0);
}

QString format_amount_label(db::Database& db, double amount, std::string_view currency) {
  return fmt_amount_with_currency(db, amount, currency, 2);
}

QString resolve_ui_icon_path(const QString& file_name, const QString& ui_icons_folder) {
  const QDir ui_icons(ui_icons_folder.isEmpty() ? default_icons_folder() : ui_icons_folder);
  const QString first = ui_icons.filePath(file_name);
  if (QFileInfo::exists(first))
    return first;
  // The second folder is found relative to the first: for "/ui/icons" and "a.png" the cleaned path
  // is "/ui/dialogs/icons/a.png".
  const QString second =
      QDir::cleanPath(ui_icons.filePath(QStringLiteral("../dialogs/icons/") + file_name));
  if (QFileInfo::exists(second))
    return second;
  return first;
}

QComboBox* build_icon_combo(QWidget* parent, std::string_view language) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  // Set before the items: with a placeholder Qt makes no item current.
  combo->setPlaceholderText(
      catalog_text("dialog.tags.icon.placeholder", language, "Select an icon"));
  for (const IconOption& option : TAG_ICON_OPTIONS) {
    combo->addItem(catalog_text(option.label_key, language), QString::fromUtf8(option.value));
  }
  // Makes "nothing chosen" explicit: currentData is then invalid until a row is picked or
  // set_icon_combo_value runs.
  combo->setCurrentIndex(-1);
  return combo;
}

void set_icon_combo_value(QComboBox* combo, const QString& value) {
  const QString wanted = value.trimmed();
  for (int row = 0; row < combo->count(); ++row) {
    // The match is on the exact string. An emoji stored without the variation selector that the
    // table has counts as a different value and is appended below.
    if (combo->itemData(row).toString() == wanted) {
      combo->setCurrentIndex(row);
      return;
    }
  }
  combo->addItem(wanted, wanted);
  combo->setCurrentIndex(combo->count() - 1);
}

std::optional<std::string> trimmed_or_nothing(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty())
    return std::nullopt;
  return trimmed.toStdString();
}

// An invalid variant comes from a combo without a current item as well as from an entry without
// data. Data that is there must be numeric, since toLongLong turns other text into 0.
std::optional<std::int64_t> id_or_nothing(const QComboBox* combo) {
  const QVariant id = combo->currentData();
  return id.isValid() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt;
}

void resize_within_screen(QDialog& dialog, QSize preferred) {
  // Without any screen, compute_dialog_size gets no available area to limit the preferred size by.
  const QScreen* screen = dialog.screen();
  if (screen == nullptr)
    screen = QGuiApplication::primaryScreen();
  dialog.resize(compute_dialog_size(
      preferred,
      screen != nullptr ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt));
}

// The button belongs to the dialog, while the row has no parent until the caller adds it to a
// layout.
QHBoxLayout* make_close_row(const QString& label, const QString& object_name, QDialog* dialog) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* close = new QPushButton(label, dialog);
  close->setObjectName(object_name);
  // Qt turns autoDefault on for push buttons inside a dialog, and Enter could then press this one
  // even though it is not the default. Both flags therefore have to be off.
  close->setAutoDefault(false);
  close->setDefault(false);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(close);
  return row;
}

}  // namespace kelvo::ui

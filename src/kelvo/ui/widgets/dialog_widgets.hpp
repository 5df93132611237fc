#pragma once

#include <QDate>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QAbstractSpinBox;
class QComboBox;
class QDateEdit;
class QDialog;
class QHBoxLayout;
class QWidget;

namespace kelvo::db {
class Database;
}

// Factories, styles and the icon chooser shared by the record editors.
namespace kelvo::ui {

class FormulaAmountEdit;
class NumberMaskedSpinBox;
enum class AmountEntryProblem;

inline constexpr const char* NOTICE_LABEL_STYLE = "border-radius:6px;padding:8px 10px;";
inline constexpr const char* PRIMARY_ACTION_BUTTON_STYLE =
    "QPushButton{border-radius:8px;padding:8px 14px;font-size:16px;font-weight:600;}";
inline constexpr const char* SECONDARY_ACTION_BUTTON_STYLE =
    "QPushButton{border-radius:8px;padding:8px 14px;font-size:16px;}";
inline constexpr const char* TAG_SELECTOR_POPUP_STYLE = "QFrame{border-radius:4px;}";
inline constexpr const char* TAG_SELECTOR_LIST_STYLE = "QListWidget{border:none;padding:2px;}";
inline constexpr const char* TAG_SELECTOR_BUTTON_STYLE =
    "QToolButton{border-radius:3px;padding:6px 10px;text-align:left;}";
// The theme the first-run wizard preselects and previews.
inline constexpr const char* INITIAL_SETUP_THEME = "light_blue.xml";

// The large amount field of the transaction, transfer and balance editors.
QString hero_amount_spin_style(const QString& color);

// The largest amount the amount and balance fields take: the largest a
// transaction stores, so a dialog can show every stored amount unchanged.
inline constexpr double AMOUNT_FIELD_MAX = 10'000'000'000.0;

// Amount fields in the user's number format (2 decimals). The fields read
// the settings of `db` at every use, so `db` must outlive them.
NumberMaskedSpinBox* make_amount_spin(db::Database& db, QWidget* parent = nullptr);
FormulaAmountEdit* make_formula_amount_spin(db::Database& db, QWidget* parent = nullptr);
NumberMaskedSpinBox* make_balance_spin(db::Database& db, QWidget* parent = nullptr);
// A date field with a calendar pop-up in "yyyy-MM-dd", at `date` or today,
// that reads a typed date whole in the rules of `language`
// (`DateEntryEdit`).
QDateEdit* make_date_edit(const std::optional<QDate>& date = std::nullopt,
                          QWidget* parent = nullptr, std::string_view language = "en");

// Commits what is typed in an amount field and gives the message for text
// it could not take as typed, or nothing: `not_positive` (the dialog's own
// text) for a number under a minimum above zero, else the catalog's texts
// for an unreadable amount or one out of the field's range.
std::optional<QString> amount_entry_message(NumberMaskedSpinBox& field, std::string_view language,
                                            const QString& not_positive);
// The catalog's message for `problem` in `field`: an unreadable amount, or
// one out of the field's range (its ends in the user's separators).
QString amount_problem_message(const NumberMaskedSpinBox& field, AmountEntryProblem problem,
                               std::string_view language);
// Commits what is typed in a date field from `make_date_edit` and gives the
// catalog's message when it cannot be read as a date, or nothing.
std::optional<QString> date_entry_message(QDateEdit& field, std::string_view language);

// Commits what is typed in any typed field (amount, whole number, date)
// and gives the catalog's message (or the field's own under its minimum)
// for text it cannot take, or nothing. Other fields give nothing.
std::optional<QString> typed_entry_message(QAbstractSpinBox& field, std::string_view language);
// The one check of every way a form takes its values (its button, Enter in
// a field, a programmatic accept): commits each enabled typed field under
// `form` in turn and gives the message of the first that refuses its text,
// which then has the focus; nothing when every field reads.
std::optional<QString> refuse_typed_entries(QWidget& form, std::string_view language);
// refuse_typed_entries with its message in the "Validation" warning; true
// when a field refused (the form must not go on).
bool warn_refused_typed_entry(QWidget& form, std::string_view language);

// A text field's content, trimmed; nothing when blank.
std::optional<std::string> trimmed_or_nothing(const QString& text);
// The record id a combo's current entry holds; nothing when it holds none.
std::optional<std::int64_t> id_or_nothing(const QComboBox* combo);

// Puts a combo of accounts (each item's data its id) on the account `named`
// (a page's selection) when it lists it, else on the book's default account
// when it lists that, else leaves it where it is. The one choice every form
// that picks an account opens on.
void select_account_entry(QComboBox& combo, db::Database& db,
                          std::optional<std::int64_t> named = std::nullopt);
// Puts a combo of accounts on the account a stored record names. A record
// whose account is gone (or that never had one) gets an entry of its own,
// `none_label` without an id, at the top: the form shows the record as
// stored, taking it unchanged moves it nowhere, and choosing an account is
// the person's act. The one choice every edit or copy of a stored record
// opens on.
void select_stored_account_entry(QComboBox& combo, std::optional<std::int64_t> stored,
                                 const QString& none_label);

// The amount with 2 decimals in the user's separators, after the trimmed,
// upper-cased currency code and a blank when one is given.
QString format_amount_label(db::Database& db, double amount, std::string_view currency = {});

// An image of the UI: the icons folder of the UI first, then the dialogs'
// own icons folder; when neither holds the file, the first path anyway.
// `ui_icons_folder` empty means the installed one.
QString resolve_ui_icon_path(const QString& file_name, const QString& ui_icons_folder = {});

// The icon choices of categories and tags: stored value and label key.
struct IconOption {
  const char* value;
  const char* label_key;
};
extern const std::array<IconOption, 15> TAG_ICON_OPTIONS;

// A non-editable combo with the 15 icon choices (catalog labels, the value
// as item data) and no current item, so its placeholder shows.
QComboBox* build_icon_combo(QWidget* parent = nullptr, std::string_view language = "en");
// Selects the item holding the trimmed value; a value no item holds is
// appended (label and data both the value) so it survives editing.
void set_icon_combo_value(QComboBox* combo, const QString& value);

// A row for the bottom of a dialog that has no OK button: its own button
// that closes it (rejects it, as Escape does). The button is never the
// default one, so Enter in a field of the dialog does not close it.
// Gives `dialog` the size it asks for, or less where its screen's available
// area has no room for it (see compute_dialog_size), so that its title bar
// and its bottom buttons stay on screen.
void resize_within_screen(QDialog& dialog, QSize preferred);

QHBoxLayout* make_close_row(const QString& label, const QString& object_name, QDialog* dialog);

}  // namespace kelvo::ui

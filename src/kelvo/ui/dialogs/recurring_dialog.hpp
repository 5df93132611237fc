#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "kelvo/db/records/recurring.hpp"

namespace kelvo::db {
class Database;
}

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The form with which the recurring page adds or edits a monthly template.
// It writes nothing: after acceptance the page hands `get_data` to the
// recurring view service (`create`, or `update` with the template's id).
namespace kelvo::ui {

class NumberMaskedSpinBox;
class SearchableComboBox;
class TagMultiSelectButton;

class RecurringDialog : public QDialog {
  Q_OBJECT
 public:
  // Edit mode exactly when a template is given; its fields are filled in.
  explicit RecurringDialog(db::Database& db,
                           const std::optional<db::RecurringRecord>& recurring = std::nullopt,
                           QWidget* parent = nullptr);

  bool is_edit_mode() const { return edit_mode_; }
  // The template as the form holds it. The description and the note are
  // nothing rather than empty text; no account or the blank category entry
  // give nothing as well.
  db::NewRecurring get_data() const;
  // OK: runs the checks; a failed one warns and keeps the dialog open.
  void accept() override;

 private:
  void build_form();
  // Lists the categories of the selected type, keeping the chosen one when
  // the new list holds it.
  void populate_categories();
  // What the category field holds: the current entry while the field shows
  // it, else the entry whose label or name was typed in full, else the
  // typed text itself; nothing for the blank entry or an empty field.
  struct CategoryChoice {
    std::optional<std::int64_t> id;
    std::string typed;
  };
  CategoryChoice current_category() const;
  void prefill(const db::RecurringRecord& recurring);
  QString text(const char* key) const;

  db::Database& db_;
  std::string language_;
  bool edit_mode_ = false;
  QComboBox* account_combo_ = nullptr;
  QComboBox* type_combo_ = nullptr;
  NumberMaskedSpinBox* amount_spin_ = nullptr;
  QLineEdit* description_edit_ = nullptr;
  SearchableComboBox* category_combo_ = nullptr;
  TagMultiSelectButton* tag_button_ = nullptr;
  QLineEdit* note_edit_ = nullptr;
  QSpinBox* day_spin_ = nullptr;
  QLabel* notice_label_ = nullptr;
};

}  // namespace kelvo::ui

#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "kelvo/db/records/category.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QComboBox;
class QLineEdit;

// The form with which the categories page creates or edits a category. It
// writes nothing: the page reads `get_data` after acceptance.
namespace kelvo::ui {

class ColorRow;

struct CategoryDialogData {
  std::string name;
  // "expense" or "income".
  std::string cat_type;
  // # and six lower-case hexadecimal digits.
  std::string color;
  // Empty for no icon.
  std::string icon;
  // Nothing for a top-level category.
  std::optional<std::int64_t> parent_id;
};

class CategoryDialog : public QDialog {
  Q_OBJECT
 public:
  // Edit mode exactly when a category is given; `default_type` preselects
  // the type of a new category when it is "expense" or "income".
  explicit CategoryDialog(const ViewContext& context,
                          const std::optional<db::CategoryRecord>& category = std::nullopt,
                          const std::string& default_type = "expense", QWidget* parent = nullptr);

  bool edit_mode() const { return edited_id_.has_value(); }
  CategoryDialogData get_data() const;
  // Accepts only with a name; otherwise warns and stays open.
  void accept() override;

  QLineEdit* name_edit() const { return name_edit_; }
  QComboBox* type_combo() const { return type_combo_; }
  ColorRow* color_row() const { return color_row_; }
  QComboBox* icon_combo() const { return icon_combo_; }
  QComboBox* parent_combo() const { return parent_combo_; }

 private:
  // The top-level categories of the selected type, the edited one left out;
  // the choice goes back to no parent.
  void populate_parents();
  void prefill(const db::CategoryRecord& category);

  ViewContext context_;
  std::string language_;
  std::optional<std::int64_t> edited_id_;
  QLineEdit* name_edit_ = nullptr;
  QComboBox* type_combo_ = nullptr;
  ColorRow* color_row_ = nullptr;
  QComboBox* icon_combo_ = nullptr;
  QComboBox* parent_combo_ = nullptr;
};

}  // namespace kelvo::ui

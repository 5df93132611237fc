#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "kelvo/db/records/tag.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QComboBox;
class QLineEdit;

// The form with which the tags page creates or edits a tag. It writes
// nothing: the page reads `get_data` after acceptance.
namespace kelvo::ui {

class ColorRow;

struct TagDialogData {
  std::string name;
  // # and six lower-case hexadecimal digits.
  std::string color;
  // Empty for no icon.
  std::string icon;
};

class TagDialog : public QDialog {
  Q_OBJECT
 public:
  // Edit mode exactly when a tag is given.
  explicit TagDialog(const ViewContext& context,
                     const std::optional<db::TagRecord>& tag = std::nullopt,
                     QWidget* parent = nullptr);

  bool edit_mode() const { return edit_mode_; }
  TagDialogData get_data() const;
  // Accepts only with a name; otherwise warns and stays open.
  void accept() override;

  QLineEdit* name_edit() const { return name_edit_; }
  ColorRow* color_row() const { return color_row_; }
  QComboBox* icon_combo() const { return icon_combo_; }

 private:
  std::string language_;
  bool edit_mode_ = false;
  QLineEdit* name_edit_ = nullptr;
  ColorRow* color_row_ = nullptr;
  QComboBox* icon_combo_ = nullptr;
};

}  // namespace kelvo::ui

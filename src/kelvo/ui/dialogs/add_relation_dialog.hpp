#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "kelvo/db/records/category.hpp"

class QComboBox;
class QPushButton;

// The small form of the link manager that picks the income and the expense
// category of a new link.
namespace kelvo::ui {

struct AddRelationData {
  std::int64_t income_id = 0;
  std::int64_t expense_id = 0;
};

class AddRelationDialog : public QDialog {
  Q_OBJECT
 public:
  AddRelationDialog(const std::vector<db::CategoryRecord>& income_categories,
                    const std::vector<db::CategoryRecord>& expense_categories,
                    const QString& language, QWidget* parent = nullptr);

  AddRelationData get_data() const;

  QComboBox* income_combo() const { return income_combo_; }
  QComboBox* expense_combo() const { return expense_combo_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }

 private:
  QComboBox* income_combo_ = nullptr;
  QComboBox* expense_combo_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};

}  // namespace kelvo::ui

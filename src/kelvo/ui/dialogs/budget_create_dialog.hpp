#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

namespace kelvo::db {
class Database;
}

class QComboBox;
class QLineEdit;
class QSpinBox;

// The form that starts a new yearly budget: a code, a year and a currency.
// It writes nothing. The budget workspace runs it and, once accepted,
// creates the budget from `get_data`:
//
//   BudgetCreateDialog dialog(db, this);
//   if (seams.run_dialog(dialog) == QDialog::Accepted) {
//     const BudgetCreateData data = dialog.get_data();
//     db.budget.create(data.code, data.year, data.currency);
//   }
namespace kelvo::ui {

struct BudgetCreateData {
  // Trimmed; never blank once the dialog was accepted.
  std::string code;
  std::int64_t year = 0;
  // Trimmed and upper-cased as typed (it need not be a listed code); the
  // default currency when the field is blank.
  std::string currency;
};

class BudgetCreateDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BudgetCreateDialog(db::Database& db, QWidget* parent = nullptr);

  BudgetCreateData get_data() const;
  // OK: runs the checks; a failed one warns and keeps the dialog open.
  void accept() override;

 private:
  QString text(const char* key) const;

  std::string language_;
  std::string default_currency_;
  QLineEdit* code_edit_ = nullptr;
  QSpinBox* year_spin_ = nullptr;
  QComboBox* currency_combo_ = nullptr;
};

}  // namespace kelvo::ui

#pragma once

#include <QDialog>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <string>

#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/db/records/savings_goal.hpp"

namespace kelvo::db {
class Database;
}

class QDateEdit;
class QLabel;
class QLineEdit;

// The form with which the savings goals page adds or edits a goal: name,
// target amount and target date, with a live notice naming the savings
// category the goal will be linked to. It writes nothing: after acceptance
// the page hands `get_data` to the savings goals view service.
namespace kelvo::ui {

class NumberMaskedSpinBox;

class SavingsGoalDialog : public QDialog {
  Q_OBJECT
 public:
  // Edit mode exactly when a goal is given; its fields are filled in. A new
  // goal may come prefilled instead (the goal simulator's scenario) from a
  // record holding any of "name", "target_amount" (anything that reads as
  // a number; held within the field's range) and "target_date"
  // ("YYYY-MM-DD"; anything else leaves today).
  explicit SavingsGoalDialog(db::Database& db,
                             const std::optional<db::GoalRecord>& goal = std::nullopt,
                             const std::optional<QVariantMap>& prefill = std::nullopt,
                             QWidget* parent = nullptr);

  bool is_edit_mode() const { return edit_mode_; }
  // The trimmed name, the target and the date as "yyyy-MM-dd".
  app::view_services::SavingsGoalInput get_data() const;
  // OK: runs the checks; a failed one warns and keeps the dialog open.
  void accept() override;

 private:
  void build_form();
  void prefill(const QVariantMap& record);
  void update_notice();
  // The savings-goals parent category's name; the catalog's name when the
  // ledger cannot give it (a category of that name that is not an expense).
  QString parent_category_name() const;
  QString text(const char* key) const;

  db::Database& db_;
  std::string language_;
  bool edit_mode_ = false;
  QLineEdit* name_edit_ = nullptr;
  NumberMaskedSpinBox* amount_spin_ = nullptr;
  QDateEdit* date_edit_ = nullptr;
  QLabel* notice_label_ = nullptr;
};

}  // namespace kelvo::ui

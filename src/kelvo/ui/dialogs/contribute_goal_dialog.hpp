#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/savings_goal.hpp"

namespace kelvo::db {
class Database;
}

class QComboBox;

// The form with which the savings goals page records a contribution: an
// amount and, when the page hands over its goals, the goal to receive it.
// It writes nothing: the page contributes `get_data` through the savings
// goals view service.
namespace kelvo::ui {

class NumberMaskedSpinBox;

struct ContributeGoalData {
  core::Money amount;
  // The chosen goal; nothing when the dialog offered no chooser, in which
  // case the page's own selected goal receives the amount.
  std::optional<std::int64_t> goal_id;
};

class ContributeGoalDialog : public QDialog {
  Q_OBJECT
 public:
  // `goal_name` names the goal the contribution is meant for. With `goals`
  // a chooser lists them and preselects the one whose id is
  // `selected_goal_id`, else the first named `goal_name`, else the first.
  ContributeGoalDialog(db::Database& db, const QString& goal_name, QWidget* parent = nullptr,
                       const std::vector<db::GoalRecord>& goals = {},
                       std::optional<std::int64_t> selected_goal_id = std::nullopt);

  ContributeGoalData get_data() const;
  // OK: runs the checks; a failed one warns and keeps the dialog open.
  void accept() override;

 private:
  void preselect(const QString& goal_name, std::optional<std::int64_t> selected_goal_id);
  // The title names the goal that will receive the amount.
  void update_title();
  QString text(const char* key) const;

  std::string language_;
  QString goal_name_;
  QComboBox* goal_combo_ = nullptr;
  NumberMaskedSpinBox* amount_spin_ = nullptr;
};

}  // namespace kelvo::ui

#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

// The form with which the accounts page creates or edits an account. It
// writes nothing: the page reads `get_data` after acceptance.
namespace kelvo::ui {

class NumberMaskedSpinBox;

struct AccountDialogData {
  std::string name;
  // "bank", "cash" or "credit".
  std::string account_type;
  // Zero in edit mode.
  core::Money opening_balance;
  // Upper case.
  std::string currency;
  // Only in add mode.
  std::optional<bool> set_as_default;
};

class AccountDialog : public QDialog {
  Q_OBJECT
 public:
  // Edit mode exactly when an account is given.
  explicit AccountDialog(const ViewContext& context,
                         const std::optional<db::AccountRecord>& account = std::nullopt,
                         QWidget* parent = nullptr);

  bool edit_mode() const { return edit_mode_; }
  AccountDialogData get_data() const;
  // Accepts only with a name; otherwise warns and stays open.
  void accept() override;

  QLineEdit* name_edit() const { return name_edit_; }
  QComboBox* type_combo() const { return type_combo_; }
  QComboBox* currency_combo() const { return currency_combo_; }
  NumberMaskedSpinBox* balance_spin() const { return balance_spin_; }
  // Null in edit mode.
  QCheckBox* default_check() const { return default_check_; }

 private:
  void sync_balance_range();
  void prefill(const db::AccountRecord& account);

  ViewContext context_;
  std::string language_;
  bool edit_mode_ = false;
  std::string default_currency_;
  // The edited account's currency as stored, and its place in the list.
  std::optional<std::string> stored_currency_;
  int stored_currency_index_ = -1;
  QFormLayout* form_ = nullptr;
  QLineEdit* name_edit_ = nullptr;
  QComboBox* type_combo_ = nullptr;
  QComboBox* currency_combo_ = nullptr;
  NumberMaskedSpinBox* balance_spin_ = nullptr;
  QCheckBox* default_check_ = nullptr;
  QLabel* default_hint_ = nullptr;
};

}  // namespace kelvo::ui

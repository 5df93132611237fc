#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/transaction.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form for a balance adjustment: a signed correction of one bank or
// credit account on a chosen date. While the user types it previews the
// account's balance on that date and after the correction. It writes
// nothing: the caller reads `get_data` after acceptance and hands the record
// to the accounts or transactions service.
namespace kelvo::ui {

class NumberMaskedSpinBox;

// What the accepted form hands back.
struct BalanceAdjustmentData {
  // Nothing only when no account could be offered (the form refuses that).
  std::optional<std::int64_t> account_id;
  // "YYYY-MM-DD".
  std::string tx_date;
  // Positive raises the balance, negative lowers it; never zero.
  core::Money signed_amount;
  // Trimmed; nothing when blank.
  std::optional<std::string> note;

  // The keyed record `record_balance_adjustment` and
  // `update_balance_adjustment` take.
  Json to_record() const;

  friend bool operator==(const BalanceAdjustmentData&, const BalanceAdjustmentData&) = default;
};

struct BalanceAdjustmentOptions {
  // The account to preselect for a new adjustment.
  std::optional<std::int64_t> account_id{};
  // A stored adjustment to edit (its id, account, date, type, amount, note).
  std::optional<db::TransactionRecord> tx{};
  // The accounts service to preview with; without one the form builds its
  // own. Must outlive the form.
  app::view_services::AccountsViewService* service = nullptr;
};

class BalanceAdjustmentDialog : public QDialog {
  Q_OBJECT
 public:
  BalanceAdjustmentDialog(const ViewContext& context, QWidget* parent = nullptr,
                          BalanceAdjustmentOptions options = {});
  ~BalanceAdjustmentDialog() override;

  BalanceAdjustmentData get_data() const;

  // True while the last preview said the date lies before the account's
  // creation day.
  bool warns_before_creation() const { return warn_before_creation_; }

  // Every way the form is taken (Save, Enter in a field, a programmatic
  // accept) runs the one check of save() before the form closes.
  void accept() override;

 private:
  void prefill(const db::TransactionRecord& tx);
  std::optional<std::int64_t> selected_account_id() const;
  void update_preview();
  void recolor_amount();
  void save();
  QString text(const char* key, const i18n::Params& params = {}) const;

  ViewContext context_;
  std::unique_ptr<app::view_services::AccountsViewService> own_service_;
  app::view_services::AccountsViewService& service_;
  std::string language_;
  std::optional<std::int64_t> edited_id_;
  // The edited row's own currency (the one it keeps once its account is
  // gone); empty for a new adjustment.
  std::string row_currency_;
  bool warn_before_creation_ = false;
  std::vector<db::AccountRecord> accounts_;

  QComboBox* account_ = nullptr;
  QDateEdit* date_ = nullptr;
  QLineEdit* currency_ = nullptr;
  QLabel* balance_as_of_ = nullptr;
  QLabel* amount_label_ = nullptr;
  NumberMaskedSpinBox* amount_ = nullptr;
  QLabel* projected_ = nullptr;
  QLabel* warning_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QPushButton* save_ = nullptr;
};

// Runs the form through the context's dialog seam; the record when the user
// saved it, nothing when cancelled.
std::optional<BalanceAdjustmentData> run_balance_adjustment_dialog(
    const ViewContext& context, QWidget* parent, BalanceAdjustmentOptions options = {});

}  // namespace kelvo::ui

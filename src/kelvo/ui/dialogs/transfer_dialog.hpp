#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/transaction_forms.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/view_context.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {
class TransactionsViewService;
}

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvo::ui {

class NumberMaskedSpinBox;

// What the transfer form moves: between two bank or cash accounts, or from
// one of them to a credit card.
enum class TransferDialogMode { Transfer, CreditPayment };

// The modal form that moves money from one account to another. By itself it
// writes nothing: `get_data()` is the form for the transactions view
// service (`transfer`, or `record_credit_payment` for a card payment). Given
// a commit step (`set_commit`, as `run_transfer_dialog` does), Save hands
// the form to it while the form is still open, so that a refusal of
// storage is shown over the form and leaves every value as typed.
//
// When the two accounts keep different currencies the source amount, the
// rate and the destination amount stay in step: editing the source amount or
// the rate moves the destination amount, editing the destination amount
// moves the rate, and the form's own writes start nothing further.
class TransferDialog : public QDialog {
  Q_OBJECT
 public:
  // The accounts open on `account` (a page's selection) where the form
  // lists it, as the card for a card payment when it is one, else as the
  // source; otherwise the source is the book's default account.
  explicit TransferDialog(const ViewContext& context,
                          TransferDialogMode mode = TransferDialogMode::Transfer,
                          QWidget* parent = nullptr,
                          std::optional<std::int64_t> account = std::nullopt);

  // `from_account_id` and `to_account_id` are nothing when that side has no
  // account, `exchange_rate`, `converted_amount` and `tx_date` always given,
  // `description` and `note` trimmed, nothing when blank.
  app::view_services::TransferForm get_data() const;

  // Runs on Save once the form's own checks pass; the form is accepted only
  // when it returns. A value error it raises is shown as a validation
  // warning (storage's refusals in the form's language) and the form stays
  // open; any other failure is reported and the form stays open as well.
  void set_commit(std::function<void(const app::view_services::TransferForm&)> commit) {
    commit_ = std::move(commit);
  }

  TransferDialogMode mode() const { return mode_; }
  bool credit_payment() const { return mode_ == TransferDialogMode::CreditPayment; }

  // Every way the form is taken (Save, Enter in a field, a programmatic
  // accept) runs the one check of save() before the form closes.
  void accept() override;

 private:
  void build();
  void sync_currencies();
  void recompute_from_rate();
  void recompute_rate_from_destination();
  void write_rate(double rate);
  void write_destination(std::optional<double> amount);
  QString source_currency() const;
  QString destination_currency() const;
  bool currencies_differ() const;
  void save();
  std::optional<QString> failed_check() const;
  QString text(const char* key, const char* fallback = "") const;
  QString text(const char* key, const char* fallback, const i18n::Params& params) const;

  db::Database& db_;
  const ViewSeams& seams_;
  TransferDialogMode mode_;
  std::optional<std::int64_t> named_account_;
  std::string language_;
  std::vector<db::AccountRecord> sources_;
  std::vector<db::AccountRecord> destinations_;
  std::function<void(const app::view_services::TransferForm&)> commit_;
  // On only while the form itself writes the rate or the destination amount.
  bool updating_ = false;
  // A rate the person typed, or one worked out from the destination amount
  // they typed: until then two currencies show no rate.
  bool rate_given_ = false;

  QLabel* title_ = nullptr;
  QLabel* amount_label_ = nullptr;
  NumberMaskedSpinBox* amount_ = nullptr;
  QComboBox* from_ = nullptr;
  QComboBox* to_ = nullptr;
  QDateEdit* date_ = nullptr;
  QLineEdit* source_currency_ = nullptr;
  QLineEdit* destination_currency_ = nullptr;
  QLabel* rate_label_ = nullptr;
  NumberMaskedSpinBox* rate_ = nullptr;
  QLabel* destination_label_ = nullptr;
  NumberMaskedSpinBox* destination_ = nullptr;
  QLineEdit* description_ = nullptr;
  QCheckBox* optional_ = nullptr;
  QWidget* details_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QPushButton* save_ = nullptr;
};

// Runs the form in `mode` over `parent` through `context.seams.run_dialog`;
// Save records it through `service` (`transfer` or `record_credit_payment`)
// before the form closes. True when something was recorded.
bool run_transfer_dialog(const ViewContext& context, QWidget* parent, TransferDialogMode mode,
                         app::view_services::TransactionsViewService& service,
                         std::optional<std::int64_t> account = std::nullopt);

}  // namespace kelvo::ui

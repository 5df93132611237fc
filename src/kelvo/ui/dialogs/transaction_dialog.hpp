#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/transaction_forms.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/transaction.hpp"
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

class FormulaAmountEdit;
class NumberMaskedSpinBox;
class SearchableComboBox;
class TagMultiSelectButton;

// What a form opened on a stored row does with it: changes it, or stores a
// new row made from it.
enum class StoredRowForm { Edit, Duplicate };

// The modal form for one income or expense. It writes nothing: the caller
// runs it and, once it is accepted, hands `get_data()` to the transactions
// view service.
//
//   New:       TransactionDialog dialog(context, std::nullopt, parent);
//              accepted -> service.create(dialog.get_data())
//   Edit:      TransactionDialog dialog(context, row, parent);
//              accepted -> service.update(row.id, dialog.get_data())
//   Duplicate: TransactionDialog dialog(context, row, parent,
//                                      StoredRowForm::Duplicate);
//              accepted -> service.duplicate(dialog.get_data())
//
// Run it through `context.seams.run_dialog(dialog)`. An edit reads "Edit
// Transaction" with the button "Update Transaction", a duplicate "Duplicate
// Transaction" with "Save Copy". A stored row shows as stored: on its own
// account, or on "No account" in its own currency when its account is gone,
// so that taking the form unchanged moves it nowhere; choosing an account of
// another currency asks before the form is taken. The lists (accounts,
// categories of the type, tags, currencies) are read when the form is built;
// the category list again on every switch of the type.
class TransactionDialog : public QDialog {
  Q_OBJECT
 public:
  TransactionDialog(const ViewContext& context,
                    const std::optional<db::TransactionRecord>& row = std::nullopt,
                    QWidget* parent = nullptr, StoredRowForm mode = StoredRowForm::Edit);

  // The form as the transactions view service takes it. `stored_amount` is
  // always given: the converted amount while the foreign-currency box is on,
  // else the amount. `base_currency`, `exchange_rate` and `converted_amount`
  // are nothing while the box is off, `subcategory` always; `kept_currency`
  // is the row's own currency while "No account" is chosen; `description`,
  // `note` and `receipt_path` are trimmed, nothing when blank; `tags` are the
  // ticked tag ids.
  app::view_services::TransactionForm get_data() const;

  // "expense" or "income".
  const QString& transaction_type() const { return type_; }

  // Every way the form is taken (Save, Enter in a field, a programmatic
  // accept) runs the one check of save() before the form closes.
  void accept() override;

 private:
  void build();
  void set_type(const QString& type);
  void restyle_type();
  void rebuild_categories();
  void set_category(const QString& name);
  std::optional<QString> current_category() const;
  void fill_currencies();
  void set_source_currency(const QString& code);
  void sync_foreign_currency();
  void recompute_converted();
  void prefill(const db::TransactionRecord& row);
  void browse_receipt();
  // The currency of the account chosen; the stored row's own while no
  // account is.
  QString chosen_currency() const;
  // False when the person, asked, keeps the row out of another currency.
  bool currency_change_confirmed();
  void save();
  // The first failed check's message, or nothing when the form may be saved.
  std::optional<QString> typed_entry_check();
  std::optional<QString> failed_check() const;
  QString text(const char* key, const char* fallback = "") const;

  db::Database& db_;
  const ViewSeams& seams_;
  std::optional<db::TransactionRecord> row_;
  StoredRowForm mode_;
  // The currency the stored row is in (its account's, or the one it keeps).
  QString row_currency_;
  std::string language_;
  QString type_ = QStringLiteral("expense");
  std::vector<db::AccountRecord> accounts_;
  // While the stored rate and converted amount are put back, a change of the
  // amount or the rate leaves the converted amount as stored.
  bool keep_converted_ = false;
  // A rate the person typed, or the stored row's: until then a conversion
  // shows no rate, and Save says it is missing.
  bool rate_given_ = false;
  bool syncing_ = false;
  // The source currency shows the account's own, set while the box was off.
  bool source_follows_account_ = false;

  QLabel* title_ = nullptr;
  QPushButton* expense_button_ = nullptr;
  QPushButton* income_button_ = nullptr;
  FormulaAmountEdit* amount_ = nullptr;
  QDateEdit* date_ = nullptr;
  QComboBox* account_ = nullptr;
  QLabel* account_currency_ = nullptr;
  SearchableComboBox* category_ = nullptr;
  TagMultiSelectButton* tags_ = nullptr;
  QComboBox* payment_method_ = nullptr;
  QCheckBox* foreign_currency_ = nullptr;
  QComboBox* source_currency_ = nullptr;
  NumberMaskedSpinBox* rate_ = nullptr;
  NumberMaskedSpinBox* converted_ = nullptr;
  QLineEdit* description_ = nullptr;
  QCheckBox* more_details_ = nullptr;
  QWidget* details_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QLineEdit* receipt_path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* save_ = nullptr;
};

// Edits a stored row in the form that fits it (a balance adjustment in its
// own dialog, any other row in the transaction dialog) and stores what the
// user saved through the service. True when something was stored.
bool edit_transaction_row(const ViewContext& context, QWidget* parent,
                          app::view_services::TransactionsViewService& service,
                          const db::TransactionRecord& row);

}  // namespace kelvo::ui

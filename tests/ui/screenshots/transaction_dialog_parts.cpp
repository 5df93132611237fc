// Review pictures of the transaction and transfer editors, on the demo data.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <memory>
#include <optional>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;
using kelvo::ui::TransactionDialog;
using kelvo::ui::TransferDialog;
using kelvo::ui::TransferDialogMode;

// The newest plain row of the type in the demo ledger, one with tags when
// there is one.
std::optional<kelvo::db::TransactionRecord> demo_row(kelvo::db::Database& db, const char* type) {
  // Kept aside while the scan goes on, and returned only when no eligible row carries a tag.
  std::optional<kelvo::db::TransactionRecord> fallback;
  for (const kelvo::db::TransactionListRecord& row :
       db.transaction.list({.limit = 500, .tx_type = type})) {
    // A transfer leg or a balance adjustment can share the asked type, so both are passed over;
    // neither is a plain row.
    if (row.is_transfer != 0 || row.payment_method == "balance_adjustment")
      continue;
    // The first eligible row is kept and later ones do not replace it, so the fallback is the
    // earliest in list order.
    if (!fallback)
      fallback = row;
    // The first tagged row ends the scan, so the tags are queried row by row just until one has
    // some.
    if (!db.tag.list_for_transaction(row.id).empty())
      return row;
  }
  // Empty when none of the listed rows is eligible; the callers hand that empty value straight to
  // the dialog.
  return fallback;
}

// A second currency for the card, so the rate coupling shows.
void add_card(kelvo::db::Database& db) {
  // The lookup by name keeps a second call on the same database from adding another "Visa".
  if (!db.account.find_by_name("Visa"))
    db.account.create(
        {.name = "Visa", .account_type = "credit", .opening_balance = "-350", .currency = "EUR"});
}

// Finds the child by both its type and its object name. If either no longer matches, nothing is
// set and nothing fails: the picture just shows the field's own value.
template <class Spin>
void set_spin(QWidget& window, const char* name, double value) {
  if (auto* spin = window.findChild<Spin*>(QString::fromLatin1(name)))
    spin->setValue(value);
}

[[maybe_unused]] const bool NEW = add_part({
    .name = QStringLiteral("transaction_dialog_new"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<TransactionDialog>(context.view_context());
    },
    // Typed in another currency than the account's, so the exchange part
    // shows in use.
    .after_show =
        [](QWidget& window) {
          set_spin<QDoubleSpinBox>(window, "amount_edit", 1250.5);
          // The box is ticked before the currency and the rate are filled in, so the exchange part
          // is already in use when they arrive.
          if (auto* box = window.findChild<QCheckBox*>(QStringLiteral("foreign_currency_checkbox")))
            box->setChecked(true);
          // The entry is found by its stored data, not by its label. If EUR is not offered,
          // findData gives -1 and the combo box ends up with no selection.
          if (auto* currency =
                  window.findChild<QComboBox*>(QStringLiteral("source_currency_combo")))
            currency->setCurrentIndex(currency->findData(QStringLiteral("EUR")));
          // The rate goes in last, so whatever the currency change does to the field cannot
          // replace 1.085.
          set_spin<QDoubleSpinBox>(window, "exchange_rate_spin", 1.085);
        },
});

[[maybe_unused]] const bool EDIT = add_part({
    .name = QStringLiteral("transaction_dialog_edit"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<TransactionDialog>(context.view_context(),
                                                 demo_row(context.db, "expense"));
    },
});

// A duplicate of a row (here an income): titled and buttoned as a copy.
[[maybe_unused]] const bool DUPLICATE = add_part({
    .name = QStringLiteral("transaction_dialog_duplicate"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<TransactionDialog>(context.view_context(),
                                                 demo_row(context.db, "income"), nullptr,
                                                 kelvo::ui::StoredRowForm::Duplicate);
    },
});

[[maybe_unused]] const bool TRANSFER = add_part({
    .name = QStringLiteral("transfer_dialog_transfer"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      // Held by its own type while its combo box is set, then converted to the widget pointer on
      // return.
      auto dialog =
          std::make_unique<TransferDialog>(context.view_context(), TransferDialogMode::Transfer);
      // Takes the second account when there are two or more and index 0 otherwise. With an empty
      // list 0 is out of range and nothing is selected.
      if (auto* to = dialog->findChild<QComboBox*>(QStringLiteral("to_account_combo")))
        to->setCurrentIndex(to->count() > 1 ? 1 : 0);
      return dialog;
    },
    .after_show =
        [](QWidget& window) { set_spin<QDoubleSpinBox>(window, "source_amount_spin", 500); },
});

[[maybe_unused]] const bool CREDIT_PAYMENT = add_part({
    .name = QStringLiteral("transfer_dialog_credit_payment"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      // The card has to be stored before the dialog is built, so that the dialog can find it when
      // it loads its accounts.
      add_card(context.db);
      return std::make_unique<TransferDialog>(context.view_context(),
                                              TransferDialogMode::CreditPayment);
    },
    .after_show =
        [](QWidget& window) {
          set_spin<QDoubleSpinBox>(window, "source_amount_spin", 380);
          set_spin<QDoubleSpinBox>(window, "exchange_rate_spin", 0.92);
        },
});

}  // namespace

// Pictures of the balance adjustment form: a new correction being typed on
// the default account, and a stored one opened to edit.
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QPlainTextEdit>

#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "screenshots/part_registry.hpp"

namespace kelvo::test::screenshots {
namespace {

// Without a default account the result is empty, and the new form then opens with no account
// passed to it.
std::optional<std::int64_t> default_account(db::Database& db) {
  if (const auto account = db.account.get_default())
    return account->id;
  return std::nullopt;
}

[[maybe_unused]] const bool REGISTERED_ADD = add_part({
    .name = "balance_adjustment_dialog_add",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      auto dialog = std::make_unique<ui::BalanceAdjustmentDialog>(
          context.view_context(), nullptr,
          ui::BalanceAdjustmentOptions{.account_id = default_account(context.db)});
      // The fields are found by object name and used directly, so these names must stay in step
      // with those the dialog sets.
      auto* amount = dialog->findChild<ui::NumberMaskedSpinBox*>("adjustment_amount");
      amount->setValue(-50.0);
      dialog->findChild<QPlainTextEdit*>("adjustment_note")
          ->setPlainText(context.language == "es" ? "Comision bancaria no registrada"
                                                  : "Unrecorded bank fee");
      return dialog;
    },
});

// Stores a real adjustment first and opens the form on the record read back, so the form gets what
// the database holds and not hand-made values. Without a default account nothing is stored and the
// form opens with an empty record.
[[maybe_unused]] const bool REGISTERED_EDIT = add_part({
    .name = "balance_adjustment_dialog_edit",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      const std::optional<std::int64_t> account = default_account(context.db);
      std::optional<db::TransactionRecord> stored;
      if (account) {
        app::view_services::AccountsViewService service(context.db);
        // Counts back a week from the seams' own day, so the form shows a date that differs from
        // today.
        const QDate day = context.seams.today().addDays(-7);
        const auto feedback = service.record_balance_adjustment(
            {{"account_id", *account},
             {"signed_amount", "200"},
             {"tx_date", day.toString(Qt::ISODate).toStdString()},
             {"note", context.language == "es" ? "Saldo del extracto" : "Statement balance"}});
        // The service reports the new record's id in its payload. at() throws if the id is absent,
        // so a failed booking stops the tool here instead of giving a picture of an empty form.
        stored =
            context.db.transaction.get(feedback.payload.at("transaction_id").get<std::int64_t>());
      }
      return std::make_unique<ui::BalanceAdjustmentDialog>(
          context.view_context(), nullptr, ui::BalanceAdjustmentOptions{.tx = stored});
    },
});

}  // namespace
}  // namespace kelvo::test::screenshots

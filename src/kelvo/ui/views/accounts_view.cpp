/*
 * Runs the accounts page: a table of account records, with buttons and a right-click menu that act
 * on the current row. An action typically takes a copy of the current account, lets a dialog
 * collect input, passes the change to a service and then calls refresh, which reloads accounts_
 * and refills the table. Row n of the table and accounts_[n] must describe the same account, so
 * the two are replaced together and the table must keep the vector's order. Buttons and menu
 * entries lead to the same member functions, which put their own work under guarded.
 */
#include "kelvo/ui/views/accounts_view.hpp"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/account_dialog.hpp"
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/record_page_frame.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

// Column positions, unscoped so that they pass as int to the table calls. The last entry counts
// the columns, so a new column goes before it, and translate needs a header label at the same
// position.
enum AccountColumn : int {
  ACCOUNT_COL_NAME = 0,
  ACCOUNT_COL_TYPE,
  ACCOUNT_COL_CURRENCY,
  ACCOUNT_COL_BALANCE,
  ACCOUNT_COL_DEFAULT,
  ACCOUNT_COL_CREATED,
  ACCOUNT_COLUMN_COUNT
};

QString tr_text(const vs::PresentationContext& presentation, const char* key,
                const i18n::Params& params = {}) {
  return catalog_text(key, presentation.language, {}, params);
}

}  // namespace

// Compares the stored type code, not the translated label. Both the menu and the adjustment action
// ask here, so an entry is enabled for the same accounts the action accepts.
bool is_adjustable_account(const db::AccountRecord& account) {
  return account.account_type == "bank" || account.account_type == "credit";
}

// The frame is a local helper; the widgets it makes are kept in members because translate writes
// their texts later. service_ is a reference, so the service has to outlive the page.
AccountsView::AccountsView(const AccountsViewContext& context, QWidget* parent)
    : Page(parent), context_(context), service_(context.service), transactions_(context.db) {
  RecordPageFrame frame(this);
  title_ = frame.title();
  const auto button = [&](const char* name, void (AccountsView::*action)()) {
    return frame.add_button(name, this, action);
  };
  add_ = button("accounts_add_button", &AccountsView::open_add_dialog);
  edit_ = button("accounts_edit_button", &AccountsView::open_edit_dialog);
  delete_ = button("accounts_delete_button", &AccountsView::delete_selected);
  default_ = button("accounts_default_button", &AccountsView::set_selected_as_default);
  adjust_ = button("accounts_adjustment_button", &AccountsView::open_balance_adjustment_dialog);
  reconcile_ = button("accounts_reconcile_button", &AccountsView::open_reconciliation_dialog);
  transfer_ = button("accounts_transfer_button", &AccountsView::open_transfer_dialog);
  card_payment_ = button("accounts_card_payment_button", &AccountsView::open_credit_payment_dialog);
  frame.toolbar()->addStretch();

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("accounts_table"));
  setup_record_table(table_, ACCOUNT_COLUMN_COUNT);
  QHeaderView* header = table_->horizontalHeader();
  // This sets the mode of all columns, so the exception for the name column has to follow it; the
  // other way round the stretch would be lost.
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(ACCOUNT_COL_NAME, QHeaderView::Stretch);
  // open_context_menu has no guard of its own, so the call is wrapped here, unlike the
  // double-click below, whose handler guards itself.
  frame.add_table(table_,
                  [this](const QPoint& pos) { guarded(this, [&] { open_context_menu(pos); }); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { open_edit_dialog(); });

  // The texts are there before the first load; the table fills on refresh.
  guarded(this, [this] { translate(); });
}

// The language is read from the database on each call, so a changed language shows at the next
// refresh without rebuilding the page.
void AccountsView::translate() {
  const auto presentation = vs::PresentationContext::from_db(context_.db);
  title_->setText(tr_text(presentation, "accounts.view.title"));
  add_->setText(tr_text(presentation, "btn.add_account"));
  edit_->setText(tr_text(presentation, "btn.edit"));
  delete_->setText(tr_text(presentation, "btn.delete"));
  default_->setText(tr_text(presentation, "btn.set_default"));
  adjust_->setText(tr_text(presentation, "btn.balance_adjustment"));
  reconcile_->setText(tr_text(presentation, "btn.reconcile"));
  transfer_->setText(tr_text(presentation, "btn.transfer"));
  card_payment_->setText(tr_text(presentation, "btn.credit_payment"));
  // Labels are matched to columns by position and must follow the order of AccountColumn.
  table_->setHorizontalHeaderLabels({
      tr_text(presentation, "accounts.col.name"),
      tr_text(presentation, "accounts.col.type"),
      tr_text(presentation, "accounts.col.currency"),
      tr_text(presentation, "accounts.col.balance"),
      tr_text(presentation, "accounts.col.default"),
      tr_text(presentation, "accounts.col.created"),
  });
  set_empty_state(table_, presentation.language);
}

// Settles the id to select before the reload, because a row number may mean another account
// afterwards. If account 7 moves from row 2 to row 0, the search by id still finds it. An id no
// longer in the list leaves the selection alone.
void AccountsView::refresh(std::optional<std::int64_t> selected_account_id) {
  note_refresh();
  if (!selected_account_id) {
    if (const auto selected = selected_account())
      selected_account_id = selected->id;
  }
  // Loaded into a local first: if the service throws, accounts_ and the table still hold the
  // previous, matching content.
  vs::AccountsViewState state = service_.load_state();
  accounts_ = std::move(state.accounts);
  translate();
  fill_table();
  if (selected_account_id)
    select_account(*selected_account_id);
}

void AccountsView::fill_table() {
  const auto presentation = vs::PresentationContext::from_db(context_.db);
  const FillGuard guard(table_);
  // The rows must exist before setItem can place cells in them.
  table_->setRowCount(static_cast<int>(accounts_.size()));
  for (int row = 0; row < static_cast<int>(accounts_.size()); ++row) {
    const db::AccountRecord& account = accounts_[static_cast<std::size_t>(row)];
    QTableWidgetItem* name = make_text_cell(QString::fromStdString(account.name));
    // The id travels with the name cell, while the page's own lookups go by row number into
    // accounts_.
    name->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(account.id));
    table_->setItem(row, ACCOUNT_COL_NAME, name);
    table_->setItem(row, ACCOUNT_COL_TYPE,
                    make_text_cell(QString::fromStdString(
                        presentation.account_type_label(account.account_type))));
    table_->setItem(row, ACCOUNT_COL_CURRENCY,
                    make_text_cell(QString::fromStdString(account.currency)));
    // Only the number is formatted; the account's currency stands in its own column.
    table_->setItem(
        row, ACCOUNT_COL_BALANCE,
        make_text_cell(QString::fromStdString(presentation.format_amount(account.balance)),
                       Qt::AlignRight | Qt::AlignVCenter));
    table_->setItem(
        row, ACCOUNT_COL_DEFAULT,
        make_text_cell(account.is_default ? QStringLiteral("⭐") : QString(), Qt::AlignCenter));
    table_->setItem(
        row, ACCOUNT_COL_CREATED,
        make_text_cell(QString::fromStdString(vs::account_created_day_text(account.created_at))));
  }
}

// Returns a copy, so a caller can go on using the record after refresh has replaced accounts_. The
// current row is -1 when there is none; with three accounts, rows 0 to 2 are accepted.
std::optional<db::AccountRecord> AccountsView::selected_account() const {
  const int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(accounts_.size()))
    return std::nullopt;
  return accounts_[static_cast<std::size_t>(row)];
}

void AccountsView::select_account(std::int64_t account_id) {
  for (int row = 0; row < static_cast<int>(accounts_.size()); ++row) {
    if (accounts_[static_cast<std::size_t>(row)].id == account_id) {
      select_row(row);
      return;
    }
  }
}

// The current cell is what selected_account reads; selectRow then highlights the whole row, so
// what the user sees and what the actions use agree.
void AccountsView::select_row(int row) {
  table_->setCurrentCell(row, ACCOUNT_COL_NAME);
  table_->selectRow(row);
}

// Needs no current row: nullopt opens the form without an account. A cancelled form changes
// nothing, and after a creation the table selects the id the service reports.
void AccountsView::open_add_dialog() {
  guarded(this, [this] {
    AccountDialog dialog(context_, std::nullopt, this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const AccountDialogData record = dialog.get_data();
    // set_as_default is optional in the form's data; left unset it counts as no.
    const vs::OperationFeedback feedback = service_.create({
        .name = record.name,
        .account_type = record.account_type,
        .opening_balance = record.opening_balance,
        .currency = record.currency,
        .set_as_default = record.set_as_default.value_or(false),
    });
    refresh(feedback.selected_id);
  });
}

void AccountsView::open_edit_dialog() {
  guarded(this, [this] {
    const auto account = selected_account();
    if (!account)
      return;
    AccountDialog dialog(context_, account, this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const AccountDialogData record = dialog.get_data();
    // Only name, type and currency are passed on from the form; the opening balance and the
    // default flag are not part of this call.
    const vs::OperationFeedback feedback = service_.update(
        account->id,
        {.name = record.name, .account_type = record.account_type, .currency = record.currency});
    refresh(feedback.selected_id);
  });
}

// Asks first, removes, then selects a neighbouring row so that work can go on from the same place
// in the table.
void AccountsView::delete_selected() {
  guarded(this, [this] {
    const auto account = selected_account();
    if (!account)
      return;
    // Has to be read before refresh, which refills the table.
    const int remembered = table_->currentRow();
    const auto presentation = vs::PresentationContext::from_db(context_.db);
    // The question says what becomes of the account's transactions.
    const std::int64_t held = service_.transaction_count(account->id);
    // One text each for none, exactly one and several transactions, so that the catalog can word
    // the singular by itself.
    const char* body = held == 0   ? "accounts.delete.body"
                       : held == 1 ? "accounts.delete.body.one_transaction"
                                   : "accounts.delete.body.transactions";
    if (!context_.seams.message_boxes->ask_yes_no(
            this, tr_text(presentation, "accounts.delete.title"),
            tr_text(presentation, body, {{"name", account->name}, {"count", held}})))
      return;
    service_.remove(account->id);
    // The id refresh remembers here is that of the removed account, which the reloaded list no
    // longer holds, so the row is chosen explicitly below.
    refresh();
    // Deleting row 3 of four leaves three rows, and min(3, 2) selects row 2, the new last one.
    // Deleting row 1 selects row 1 again, now the following account if the order is unchanged. An
    // empty table is skipped, as the result would be -1.
    if (table_->rowCount() > 0)
      select_row(std::min(remembered, table_->rowCount() - 1));
  });
}

void AccountsView::set_selected_as_default() {
  guarded(this, [this] {
    const auto account = selected_account();
    if (!account)
      return;
    // The service call is the argument of refresh, so the change is stored before the list is
    // loaded again.
    refresh(service_.set_default(account->id).selected_id);
  });
}

// There are three ways through: without a current account the form opens with no preset, a bank or
// credit account is preset, and another type ends in a notice without a form.
void AccountsView::open_balance_adjustment_dialog() {
  guarded(this, [this] {
    std::optional<std::int64_t> preset;
    if (const auto account = selected_account()) {
      // The form offers bank and credit accounts only: for any other it
      // would open on another account and store the correction there.
      if (!is_adjustable_account(*account)) {
        const auto presentation = vs::PresentationContext::from_db(context_.db);
        notify_info(this, tr_text(presentation, "dialog.adjustment.title"),
                    tr_text(presentation, "dialog.adjustment.not_adjustable",
                            {{"name", core::Value(account->name)}}));
        return;
      }
      preset = account->id;
    }
    const std::optional<BalanceAdjustmentData> record =
        run_balance_adjustment_dialog(context_, this, {.account_id = preset, .service = &service_});
    if (!record)
      return;
    refresh(service_.record_balance_adjustment(record->to_record()).selected_id);
  });
}

// The id is taken before the window opens, so the same account is selected again afterwards.
// Without a current account the window opens with no id.
void AccountsView::open_reconciliation_dialog() {
  guarded(this, [this] {
    std::optional<std::int64_t> account_id;
    if (const auto account = selected_account())
      account_id = account->id;
    run_reconciliation_dialog(context_, this, {.account_id = account_id});
    // The window may have marked rows or adjusted the balance, whatever its
    // outcome.
    refresh(account_id);
  });
}

void AccountsView::open_transfer_dialog() {
  guarded(this, [this] {
    const auto account = selected_account();
    // Refreshes only when the dialog reports true. The current account is passed as an optional
    // id, so the dialog also opens without a selection.
    if (run_transfer_dialog(context_, this, TransferDialogMode::Transfer, transactions_,
                            account ? std::optional<std::int64_t>(account->id) : std::nullopt))
      refresh();
  });
}

// Takes the same path as a transfer, through the same service; only the mode differs.
void AccountsView::open_credit_payment_dialog() {
  guarded(this, [this] {
    const auto account = selected_account();
    if (run_transfer_dialog(context_, this, TransferDialogMode::CreditPayment, transactions_,
                            account ? std::optional<std::int64_t>(account->id) : std::nullopt))
      refresh();
  });
}

namespace {

// Ties a menu entry to its action. The name becomes the QAction's object name, by which a choice
// is traced back, so it must be unique; the key is the catalog text shown.
struct MenuEntry {
  const char* name;
  const char* key;
  void (AccountsView::*action)();
};

// The right-click menu in its order, without separators.
constexpr MenuEntry MENU_ENTRIES[] = {
    {"accounts_menu_edit", "btn.edit", &AccountsView::open_edit_dialog},
    {"accounts_menu_default", "btn.set_default", &AccountsView::set_selected_as_default},
    {"accounts_menu_adjustment", "btn.balance_adjustment",
     &AccountsView::open_balance_adjustment_dialog},
    {"accounts_menu_reconcile", "btn.reconcile", &AccountsView::open_reconciliation_dialog},
    {"accounts_menu_transfer", "btn.transfer", &AccountsView::open_transfer_dialog},
    {"accounts_menu_card_payment", "btn.credit_payment", &AccountsView::open_credit_payment_dialog},
    {"accounts_menu_delete", "btn.delete", &AccountsView::delete_selected},
};

}  // namespace

// The page is the parent, but the returned pointer owns the menu and deletes it first. A row
// outside the list still gives a full menu.
std::unique_ptr<QMenu> AccountsView::build_context_menu(int row) {
  const auto presentation = vs::PresentationContext::from_db(context_.db);
  auto menu = std::make_unique<QMenu>(this);
  const bool in_range = row >= 0 && row < static_cast<int>(accounts_.size());
  for (const MenuEntry& entry : MENU_ENTRIES) {
    QAction* item = menu->addAction(tr_text(presentation, entry.key));
    item->setObjectName(QString::fromLatin1(entry.name));
    // Adjustment is the one entry that depends on the account. in_range is tested first, so row -1
    // disables the entry and never reaches the vector.
    if (entry.action == &AccountsView::open_balance_adjustment_dialog)
      item->setEnabled(in_range && is_adjustable_account(accounts_[static_cast<std::size_t>(row)]));
  }
  return menu;
}

// Makes the clicked row current before building the menu, since the actions work on the current
// row. A click that hits no row opens nothing.
void AccountsView::open_context_menu(const QPoint& pos) {
  if (!select_row_at_pos(table_, pos))
    return;
  // The menu owns its actions, so it has to live until the chosen one has been looked up below.
  const std::unique_ptr<QMenu> menu = build_context_menu(table_->currentRow());
  QAction* chosen = run_menu_(*menu, table_->viewport()->mapToGlobal(pos));
  // Null means the menu was dismissed. The runner can be replaced, so an entry that is disabled is
  // turned down here too.
  if (chosen == nullptr || !chosen->isEnabled())
    return;
  // Matched by object name because the visible text changes with the language.
  for (const MenuEntry& entry : MENU_ENTRIES) {
    if (chosen->objectName() == QLatin1String(entry.name)) {
      (this->*entry.action)();
      return;
    }
  }
}

}  // namespace kelvo::ui

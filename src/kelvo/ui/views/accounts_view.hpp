#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"
#include "kelvo/ui/views/record_table.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace kelvo::ui {

using AccountsViewContext = PageContext<app::view_services::AccountsViewService>;

// The accounts and their balances. Accounts are added, edited, deleted and
// made the default here; balance adjustments, reconciliations, transfers and
// card payments start here too. The Accounts menu opens its add form and the
// reconciliation.
class AccountsView : public Page {
  Q_OBJECT
 public:
  // Builds the widgets and loads nothing: the shell refreshes the page
  // whenever it shows it.
  explicit AccountsView(const AccountsViewContext& context, QWidget* parent = nullptr);

  void refresh() override { refresh(std::nullopt); }
  // Reloads the table, then selects the account of the id, or, without one,
  // the account selected before.
  void refresh(std::optional<std::int64_t> selected_account_id);

  void open_add_dialog();
  void open_edit_dialog();
  void delete_selected();
  void set_selected_as_default();
  void open_balance_adjustment_dialog();
  void open_reconciliation_dialog();
  void open_transfer_dialog();
  void open_credit_payment_dialog();

  // The account at the table's current row; none without one.
  std::optional<db::AccountRecord> selected_account() const;
  const std::vector<db::AccountRecord>& accounts() const { return accounts_; }
  QTableWidget* table() const { return table_; }
  // The right-click menu of a table row, as it opens there.
  std::unique_ptr<QMenu> build_context_menu(int row);
  // A right-click at a point of the table's viewport.
  void open_context_menu(const QPoint& pos);
  // Tests answer the context menu here instead of a popup.
  void set_context_menu_runner(ContextMenuRunner runner) { run_menu_ = std::move(runner); }

  app::view_services::AccountsViewService& service() const { return service_; }

 private:
  void translate();
  void fill_table();
  void select_account(std::int64_t account_id);
  void select_row(int row);

  ViewContext context_;
  app::view_services::AccountsViewService& service_;
  // Transfers and card payments go through a service of the page's own.
  app::view_services::TransactionsViewService transactions_;
  std::vector<db::AccountRecord> accounts_;
  ContextMenuRunner run_menu_ = exec_context_menu;

  QLabel* title_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* default_ = nullptr;
  QPushButton* adjust_ = nullptr;
  QPushButton* reconcile_ = nullptr;
  QPushButton* transfer_ = nullptr;
  QPushButton* card_payment_ = nullptr;
  QTableWidget* table_ = nullptr;
};

// Balance adjustments exist for bank and credit accounts only.
bool is_adjustable_account(const db::AccountRecord& account);

}  // namespace kelvo::ui

#pragma once

#include <QString>

#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using AccountsViewContext = PageContext<app::view_services::AccountsViewService>;

// The accounts and their balances; the Accounts menu opens its add form and
// the reconciliation.
class AccountsView : public ServicePlaceholderPage<app::view_services::AccountsViewService> {
  Q_OBJECT
 public:
  explicit AccountsView(const AccountsViewContext& context, QWidget* parent = nullptr);
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
  void open_reconciliation_dialog() { record_call(QStringLiteral("open_reconciliation_dialog")); }
};

}  // namespace kelvo::ui

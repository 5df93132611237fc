#pragma once

#include <QString>

#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"

namespace kelvo::ui {

using TransactionsViewContext = PageContext<app::view_services::TransactionsViewService>;

// The ledger's movements; the Transactions menu opens its add, transfer and
// credit-card payment forms.
class TransactionsView
    : public ServicePlaceholderPage<app::view_services::TransactionsViewService> {
  Q_OBJECT
 public:
  explicit TransactionsView(const TransactionsViewContext& context, QWidget* parent = nullptr);
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
  void open_transfer_dialog() { record_call(QStringLiteral("open_transfer_dialog")); }
  void open_credit_payment_dialog() { record_call(QStringLiteral("open_credit_payment_dialog")); }
};

}  // namespace kelvo::ui

#include "kelvo/ui/views/transactions_view.hpp"

namespace kelvo::ui {

TransactionsView::TransactionsView(const TransactionsViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.transactions"), parent) {}

}  // namespace kelvo::ui

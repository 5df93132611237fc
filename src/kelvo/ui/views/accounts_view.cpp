#include "kelvo/ui/views/accounts_view.hpp"

namespace kelvo::ui {

AccountsView::AccountsView(const AccountsViewContext& context, QWidget* parent)
    : ServicePlaceholderPage(context, QStringLiteral("nav.accounts"), parent) {}

}  // namespace kelvo::ui

/*
 * Builds the one heading label that the pages share and fills it with translated text.
 * Constructing a page only stores the database reference and a translation key, so the label stays
 * blank until refresh() looks the key up in the saved language. The view constructors differ in
 * nothing but the key they pass down to PlaceholderPage.
 */
#include "kelvo/ui/pages.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ui {

PlaceholderPage::PlaceholderPage(db::Database& db, const QString& name_key, QWidget* parent)
    : Page(parent), db_(db), name_key_(name_key) {
  // Giving the layout and the label this page as parent hands both to Qt, which deletes them with
  // the page.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("page_title"));
  // Works on a copy of the label's font, so family and other attributes survive; the changes take
  // effect only through setFont.
  QFont font = title_->font();
  font.setPointSize(16);
  font.setBold(true);
  title_->setFont(font);
  layout->addWidget(title_);
  // The stretch takes the spare height and keeps the title at the top.
  layout->addStretch(1);
}

void PlaceholderPage::refresh() {
  ++refresh_count_;
  // Pages read the language at every lookup, so a saved change shows here.
  const auto lang = db_.setting.get("language");
  // With no saved language, tr receives nullopt. The string view borrows from lang, which outlives
  // the call.
  title_->setText(QString::fromStdString(kelvo::i18n::tr(
      name_key_.toStdString(), lang ? std::optional<std::string_view>(*lang) : std::nullopt)));
}

DashboardView::DashboardView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.dashboard"), parent) {}
TransactionsView::TransactionsView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.transactions"), parent) {}
AccountsView::AccountsView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.accounts"), parent) {}
BudgetView::BudgetView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.budget"), parent) {}
CategoriesView::CategoriesView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.categories"), parent) {}
TagsView::TagsView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.tags"), parent) {}
RecurringView::RecurringView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.recurring"), parent) {}
ReportsView::ReportsView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.reports"), parent) {}
KelvoAnalysisView::KelvoAnalysisView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.kelvo_analysis"), parent) {}
SavingsGoalsView::SavingsGoalsView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.goals"), parent) {}
SettingsView::SettingsView(db::Database& db, QWidget* parent)
    : PlaceholderPage(db, QStringLiteral("nav.settings"), parent) {}

}  // namespace kelvo::ui

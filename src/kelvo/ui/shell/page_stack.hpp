#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <array>

#include "kelvo/app/view_services/view_services.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/accounts_view.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "kelvo/ui/views/categories_view.hpp"
#include "kelvo/ui/views/dashboard_view.hpp"
#include "kelvo/ui/views/recurring_view.hpp"
#include "kelvo/ui/views/reports/reports_view.hpp"
#include "kelvo/ui/views/savings_goals_view.hpp"
#include "kelvo/ui/views/settings_view.hpp"
#include "kelvo/ui/views/tags_view.hpp"
#include "kelvo/ui/views/transactions_view.hpp"

class QWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

// Page ids: each is the page's index in the stack and its sidebar row.
enum PageId : int {
  VIEW_DASHBOARD = 0,
  VIEW_TRANSACTIONS = 1,
  VIEW_ACCOUNTS = 2,
  VIEW_BUDGET = 3,
  VIEW_CATEGORIES = 4,
  VIEW_TAGS = 5,
  VIEW_RECURRING = 6,
  VIEW_REPORTS = 7,
  VIEW_KELVO_ANALYSIS = 8,
  VIEW_GOALS = 9,
  VIEW_SETTINGS = 10,
};
inline constexpr int PAGE_COUNT = 11;

// Catalog keys of the sidebar entries, in page-id order.
inline constexpr std::array<const char*, PAGE_COUNT> NAV_KEYS{
    "nav.dashboard",      "nav.transactions", "nav.accounts",  "nav.budget",
    "nav.categories",     "nav.tags",         "nav.recurring", "nav.reports",
    "nav.kelvo_analysis", "nav.goals",        "nav.settings"};

// The view services of the pages, built once over the database.
struct ViewServices {
  explicit ViewServices(db::Database& db);

  app::view_services::TransactionsViewService transactions;
  app::view_services::AccountsViewService accounts;
  app::view_services::CategoriesViewService categories;
  app::view_services::TagsViewService tags;
  app::view_services::RecurringViewService recurring;
  app::view_services::ReportsViewService reports;
  app::view_services::KelvoAnalysisService analysis;
  app::view_services::SavingsGoalsViewService savings_goals;
  app::view_services::SettingsViewService settings;
};

// The main window's pages, built once in page-id order into one stack
// widget (a child of `parent`). Each page gets its context: the database,
// its view service, the seams and the pages' background work helper.
class PageStack {
 public:
  PageStack(db::Database& db, const ViewSeams& seams, QWidget* parent);
  // Waits for the pages' background work, then deletes the pages before the
  // services and the helper they use go.
  ~PageStack();
  PageStack(const PageStack&) = delete;
  PageStack& operator=(const PageStack&) = delete;

  QStackedWidget* widget() const { return stack_; }
  // The page of the id; none for an id out of range.
  Page* page(int page_id) const;
  // The id of one of the pages.
  int index_of(const Page* page) const;
  // What the pages got, for the dialogs the shell opens itself.
  const ViewContext& context() const { return context_; }
  AsyncWork& async() { return async_; }

  DashboardView* dashboard() const { return dashboard_; }
  TransactionsView* transactions() const { return transactions_; }
  AccountsView* accounts() const { return accounts_; }
  BudgetView* budget() const { return budget_; }
  CategoriesView* categories() const { return categories_; }
  TagsView* tags() const { return tags_; }
  RecurringView* recurring() const { return recurring_; }
  ReportsView* reports() const { return reports_; }
  KelvoAnalysisView* analysis() const { return analysis_; }
  SavingsGoalsView* goals() const { return goals_; }
  SettingsView* settings() const { return settings_; }

 private:
  // Adds the page to the stack, which takes it.
  template <class View>
  View* add(View* view);

  ViewServices services_;
  AsyncWork async_;
  ViewContext context_;
  QPointer<QStackedWidget> stack_;
  DashboardView* dashboard_ = nullptr;
  TransactionsView* transactions_ = nullptr;
  AccountsView* accounts_ = nullptr;
  BudgetView* budget_ = nullptr;
  CategoriesView* categories_ = nullptr;
  TagsView* tags_ = nullptr;
  RecurringView* recurring_ = nullptr;
  ReportsView* reports_ = nullptr;
  KelvoAnalysisView* analysis_ = nullptr;
  SavingsGoalsView* goals_ = nullptr;
  SettingsView* settings_ = nullptr;
};

}  // namespace kelvo::ui

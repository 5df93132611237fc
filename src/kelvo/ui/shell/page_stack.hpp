#pragma once

#include <QPointer>
#include <QSizePolicy>
#include <QStackedWidget>
#include <array>
#include <functional>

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

// The main window's pages in one stack widget (a child of `parent`), each
// at the index of its id. A page is built the first time it is asked for
// (shown, or reached through its accessor); until then its place in the
// stack holds an empty stand-in. The dashboard, shown first, is built at
// once. Each page gets its context: the database, its view service, the
// seams and the pages' background work helper.
class PageStack {
 public:
  PageStack(db::Database& db, const ViewSeams& seams, QWidget* parent);
  // Waits for the pages' background work, then deletes the pages before the
  // services and the helper they use go.
  ~PageStack();
  PageStack(const PageStack&) = delete;
  PageStack& operator=(const PageStack&) = delete;

  QStackedWidget* widget() const { return stack_; }
  // The page of the id, built now when it was not yet; none for an id out
  // of range.
  Page* page(int page_id);
  // The page of the id when it has been built; none otherwise.
  Page* built(int page_id) const;
  // Builds the first page not yet built, in id order, and gives it; none
  // when every page was built already.
  Page* build_next();
  // Builds every page built so far again, in its place, once the pages'
  // background work has ended: the new ones read the settings (their
  // language) as they are now. The ones not built yet are built when first
  // asked for, as before. Safe inside a page's own signal: the old pages
  // leave the stack at once and are deleted later.
  void rebuild_built();
  // Called with each page as it is built (the dashboard's is before any
  // hook can be set, so it is not reported).
  void set_on_built(std::function<void(int, Page&)> hook) { on_built_ = std::move(hook); }
  // The id of one of the pages.
  int index_of(const Page* page) const;
  // What the pages got, for the dialogs the shell opens itself.
  const ViewContext& context() const { return context_; }
  AsyncWork& async() { return async_; }

  DashboardView* dashboard() { return typed<DashboardView>(VIEW_DASHBOARD); }
  TransactionsView* transactions() { return typed<TransactionsView>(VIEW_TRANSACTIONS); }
  AccountsView* accounts() { return typed<AccountsView>(VIEW_ACCOUNTS); }
  BudgetView* budget() { return typed<BudgetView>(VIEW_BUDGET); }
  CategoriesView* categories() { return typed<CategoriesView>(VIEW_CATEGORIES); }
  TagsView* tags() { return typed<TagsView>(VIEW_TAGS); }
  RecurringView* recurring() { return typed<RecurringView>(VIEW_RECURRING); }
  ReportsView* reports() { return typed<ReportsView>(VIEW_REPORTS); }
  KelvoAnalysisView* analysis() { return typed<KelvoAnalysisView>(VIEW_KELVO_ANALYSIS); }
  SavingsGoalsView* goals() { return typed<SavingsGoalsView>(VIEW_GOALS); }
  SettingsView* settings() { return typed<SettingsView>(VIEW_SETTINGS); }

 private:
  template <class View>
  View* typed(int page_id) {
    return static_cast<View*>(page(page_id));
  }
  // A new page of the id, without a parent.
  Page* make(int page_id);
  // Puts the page in the place of what stood there and gives that back,
  // out of the stack, for the caller to delete.
  QWidget* install(int page_id, Page* page);

  ViewServices services_;
  AsyncWork async_;
  ViewContext context_;
  QPointer<QStackedWidget> stack_;
  std::array<Page*, PAGE_COUNT> pages_{};
  std::function<void(int, Page&)> on_built_;
};

}  // namespace kelvo::ui

#include "kelvo/ui/shell/page_stack.hpp"

#include <QSizePolicy>
#include <QStackedWidget>
#include <vector>

#include "kelvo/ai/chat_engine.hpp"
#include "kelvo/ai/model_registry.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::ui {
namespace {

// The settings page's view of the assistant's model runtime.
class AssistantSettingsRuntime final : public SettingsRuntime {
 public:
  bool is_llama_cpp_available() const override { return ai::is_llama_cpp_available(); }
  QStringList discover_models() const override {
    QStringList names;
    for (const std::filesystem::path& path : ai::discover_gguf_models())
      names << QString::fromStdString(path.filename().string());
    return names;
  }
};

}  // namespace

ViewServices::ViewServices(db::Database& db)
    : transactions(db),
      accounts(db),
      categories(db),
      tags(db),
      recurring(db),
      reports(db),
      analysis(db),
      savings_goals(db),
      settings(db) {}

PageStack::PageStack(db::Database& db, const ViewSeams& seams, QWidget* parent)
    : services_(db), context_{db, seams, async_}, stack_(new QStackedWidget(parent)) {
  stack_->setObjectName(QStringLiteral("page_stack"));
  // Built once, in page-id order, without a parent; the stack adopts them.
  dashboard_ = add(new DashboardView(context_));
  transactions_ = add(new TransactionsView({context_, services_.transactions}));
  accounts_ = add(new AccountsView({context_, services_.accounts}));
  budget_ = add(new BudgetView(context_));
  categories_ = add(new CategoriesView({context_, services_.categories}));
  tags_ = add(new TagsView({context_, services_.tags}));
  recurring_ = add(new RecurringView({context_, services_.recurring}));
  reports_ = add(new ReportsView({context_, services_.reports}));
  analysis_ = add(new KelvoAnalysisView({context_, services_.analysis}));
  goals_ = add(new SavingsGoalsView({context_, services_.savings_goals}));
  settings_ = add(new SettingsView({context_, services_.settings}, nullptr,
                                   std::make_shared<AssistantSettingsRuntime>()));
  stack_->setCurrentIndex(VIEW_DASHBOARD);

  // Only the page on show sets the stack's minimum size, so the pages the
  // user has not opened do not make the window larger than its screen.
  std::vector<QSizePolicy> own_policies;
  for (int i = 0; i < stack_->count(); ++i)
    own_policies.push_back(stack_->widget(i)->sizePolicy());
  const auto size_by_current = [stack = stack_.data(), own_policies](int current) {
    for (int i = 0; i < stack->count(); ++i) {
      const QSizePolicy ignored(QSizePolicy::Ignored, QSizePolicy::Ignored);
      stack->widget(i)->setSizePolicy(i == current ? own_policies[static_cast<std::size_t>(i)]
                                                   : ignored);
    }
  };
  size_by_current(stack_->currentIndex());
  QObject::connect(stack_, &QStackedWidget::currentChanged, stack_, size_by_current);
}

PageStack::~PageStack() {
  async_.wait_for_all();
  delete stack_.data();
}

template <class View>
View* PageStack::add(View* view) {
  stack_->addWidget(view);
  return view;
}

int PageStack::index_of(const Page* page) const {
  return stack_->indexOf(page);
}

Page* PageStack::page(int page_id) const {
  switch (page_id) {
    case VIEW_DASHBOARD:
      return dashboard_;
    case VIEW_TRANSACTIONS:
      return transactions_;
    case VIEW_ACCOUNTS:
      return accounts_;
    case VIEW_BUDGET:
      return budget_;
    case VIEW_CATEGORIES:
      return categories_;
    case VIEW_TAGS:
      return tags_;
    case VIEW_RECURRING:
      return recurring_;
    case VIEW_REPORTS:
      return reports_;
    case VIEW_KELVO_ANALYSIS:
      return analysis_;
    case VIEW_GOALS:
      return goals_;
    case VIEW_SETTINGS:
      return settings_;
    default:
      return nullptr;
  }
}

}  // namespace kelvo::ui

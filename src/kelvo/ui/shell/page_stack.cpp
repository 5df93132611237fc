#include "kelvo/ui/shell/page_stack.hpp"

#include <QSignalBlocker>
#include <QStackedWidget>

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

// A stack sized by the page on show alone. Qt's stacked layout takes the
// largest of every page built: pages the user has not opened would make the
// window larger than its screen, and one tall page built once would make
// every other page scroll in the window's page area.
class ShownPageStack final : public QStackedWidget {
 public:
  explicit ShownPageStack(QWidget* parent) : QStackedWidget(parent) {
    // The window's layout asks again for the page now on show.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
  }

  QSize sizeHint() const override {
    const QWidget* shown = currentWidget();
    return shown != nullptr ? shown->sizeHint() : QStackedWidget::sizeHint();
  }
  QSize minimumSizeHint() const override {
    const QWidget* shown = currentWidget();
    return shown != nullptr ? shown->minimumSizeHint() : QStackedWidget::minimumSizeHint();
  }
  int heightForWidth(int width) const override {
    const QWidget* shown = currentWidget();
    if (shown == nullptr)
      return QStackedWidget::heightForWidth(width);
    return shown->hasHeightForWidth() ? shown->heightForWidth(width)
                                      : shown->minimumSizeHint().height();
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
    : services_(db), context_{db, seams, async_}, stack_(new ShownPageStack(parent)) {
  stack_->setObjectName(QStringLiteral("page_stack"));
  for (int id = 0; id < PAGE_COUNT; ++id)
    stack_->addWidget(new QWidget);
  stack_->setCurrentIndex(VIEW_DASHBOARD);
  page(VIEW_DASHBOARD);
}

PageStack::~PageStack() {
  async_.wait_for_all();
  delete stack_.data();
}

Page* PageStack::make(int page_id) {
  switch (page_id) {
    case VIEW_DASHBOARD:
      return new DashboardView(context_);
    case VIEW_TRANSACTIONS:
      return new TransactionsView({context_, services_.transactions});
    case VIEW_ACCOUNTS:
      return new AccountsView({context_, services_.accounts});
    case VIEW_BUDGET:
      return new BudgetView(context_);
    case VIEW_CATEGORIES:
      return new CategoriesView({context_, services_.categories});
    case VIEW_TAGS:
      return new TagsView({context_, services_.tags});
    case VIEW_RECURRING:
      return new RecurringView({context_, services_.recurring});
    case VIEW_REPORTS:
      return new ReportsView({context_, services_.reports});
    case VIEW_KELVO_ANALYSIS:
      return new KelvoAnalysisView({context_, services_.analysis});
    case VIEW_GOALS:
      return new SavingsGoalsView({context_, services_.savings_goals});
    case VIEW_SETTINGS:
      return new SettingsView({context_, services_.settings}, nullptr,
                              std::make_shared<AssistantSettingsRuntime>());
    default:
      return nullptr;
  }
}

QWidget* PageStack::install(int page_id, Page* page) {
  QWidget* stand_in = stack_->widget(page_id);
  const int current = stack_->currentIndex();
  // The stack keeps showing what it showed: with the signals held, swapping
  // the widgets at an index says nothing about pages changing.
  {
    const QSignalBlocker blocker(stack_.data());
    stack_->insertWidget(page_id, page);
    stack_->removeWidget(stand_in);
    stack_->setCurrentIndex(current);
  }
  stack_->updateGeometry();
  return stand_in;
}

Page* PageStack::page(int page_id) {
  if (page_id < 0 || page_id >= PAGE_COUNT)
    return nullptr;
  Page*& slot = pages_[static_cast<std::size_t>(page_id)];
  if (slot == nullptr) {
    slot = make(page_id);
    delete install(page_id, slot);
    if (on_built_)
      on_built_(page_id, *slot);
  }
  return slot;
}

Page* PageStack::built(int page_id) const {
  if (page_id < 0 || page_id >= PAGE_COUNT)
    return nullptr;
  return pages_[static_cast<std::size_t>(page_id)];
}

Page* PageStack::build_next() {
  for (int id = 0; id < PAGE_COUNT; ++id) {
    if (pages_[static_cast<std::size_t>(id)] == nullptr)
      return page(id);
  }
  return nullptr;
}

void PageStack::rebuild_built() {
  async_.wait_for_all();
  for (int id = 0; id < PAGE_COUNT; ++id) {
    Page*& slot = pages_[static_cast<std::size_t>(id)];
    if (slot == nullptr)
      continue;
    Page* previous = slot;
    slot = make(id);
    slot->take_over(*previous);
    // The old page may be the one whose signal asked for the rebuild (the
    // settings page's save): it leaves the window now and is deleted once
    // control is back in the event loop.
    QWidget* old = install(id, slot);
    old->setParent(nullptr);
    old->deleteLater();
    if (on_built_)
      on_built_(id, *slot);
  }
}

int PageStack::index_of(const Page* page) const {
  return stack_->indexOf(page);
}

}  // namespace kelvo::ui

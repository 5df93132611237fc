#include "kelvo/ui/views/budget/budget_view.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "kelvo/app/view_services/budget_analysis_view_service.hpp"
#include "kelvo/app/view_services/budget_plan.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/views/budget/budget_comparison_panel.hpp"
#include "kelvo/ui/views/budget/budget_plan_panel.hpp"
#include "kelvo/ui/views/budget/budget_tracking_panel.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/flow_layout.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace plan = app::view_services;
namespace analysis = app::view_services;
using namespace budget;

// The panels' stack. A panel with a wrapped text would ask for the height
// that text wants at the page's width, and the page would then grow past
// the window; the stack takes the height the page leaves it instead. Only
// the panel that shows all its rows (the tracking) is never given less
// than it needs while it is in front: then the page scrolls.
class PanelStack : public QStackedWidget {
 public:
  explicit PanelStack(QWidget* parent) : QStackedWidget(parent) {
    connect(this, &QStackedWidget::currentChanged, this, [this] { fit_to_current(); });
  }
  bool hasHeightForWidth() const override { return false; }
  void set_whole_panel(QWidget* panel) {
    whole_ = panel;
    fit_to_current();
  }
  void fit_to_current() {
    const QWidget* shown = currentWidget();
    int needed = 0;
    if (shown != nullptr && shown == whole_) {
      // Its wrapped texts take more lines than their minimum at this width.
      needed = shown->minimumSizeHint().height();
      if (shown->hasHeightForWidth())
        needed = std::max(needed, shown->heightForWidth(width()));
    }
    if (minimumHeight() != needed)
      setMinimumHeight(needed);
  }

 protected:
  bool event(QEvent* event) override {
    // A panel's layout asked for another size (rows added or removed).
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
      fit_to_current();
    return QStackedWidget::event(event);
  }

 private:
  QWidget* whole_ = nullptr;
};

}  // namespace

BudgetView::BudgetView(const ViewContext& context, QWidget* parent)
    : BudgetView(BudgetViewContext{context, {}}, parent) {}

BudgetView::BudgetView(const BudgetViewContext& context, QWidget* parent)
    : Page(parent),
      context_(context),
      create_form_(context.create_form ? context.create_form
                                       : BudgetCreateForm(run_budget_create_dialog)),
      generation_(context.db.connection_generation()) {
  setObjectName(QStringLiteral("budget_view"));
  build_ui();
  set_budget_enabled(false);
  set_budget_view_mode(Mode::Editor);
}

QString BudgetView::text(const char* key, const char* default_text) const {
  return tr_db(context_.db, key, default_text);
}

QString BudgetView::title() const {
  return text("budget.dialog.title", "Presupuestos");
}

BudgetViewState BudgetView::state() const {
  BudgetViewState state;
  state.current_budget_id = current_budget_id_;
  state.loaded_budget_id = plan_->loaded_budget_id();
  state.current_monthly_tracking = tracking_->tracking();
  state.budget_list_cache = budget_list_cache_;
  state.budget_list_dirty = budget_list_dirty_;
  state.loading_budget_table = plan_->loading();
  return state;
}

// ------------------------------------------------------------------ layout

QSize BudgetView::minimumSizeHint() const {
  QSize hint = Page::minimumSizeHint();
  if (mode_ != Mode::Tracking)
    return hint;
  // The layout counts each wrapped text at its one-line minimum.
  int extra = 0;
  for (const QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (label->wordWrap() && label->isVisibleTo(this) && label->width() > 0)
      extra +=
          std::max(0, label->heightForWidth(label->width()) - label->minimumSizeHint().height());
  }
  hint.setHeight(hint.height() + extra);
  // And never less than the layout lays its items out in at this width.
  if (layout() != nullptr && layout()->hasHeightForWidth() && width() > 0)
    hint.setHeight(std::max(hint.height(), layout()->totalHeightForWidth(width())));
  return hint;
}

void BudgetView::resizeEvent(QResizeEvent* event) {
  Page::resizeEvent(event);
  // Another width wraps the texts onto another number of lines.
  if (mode_ == Mode::Tracking)
    updateGeometry();
}

void BudgetView::build_ui() {
  auto* layout = new QVBoxLayout(this);
  // Tighter than the other pages, so that at the window's first size the grid
  // still has the room for a handful of rows below the cards.
  layout->setContentsMargins(20, 12, 20, 12);
  layout->setSpacing(8);

  auto* page_title = section_title(text("budget.title", "Presupuestos"), this);
  page_title->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(page_title);
  auto* help =
      wrapped_label(QStringLiteral("budget_help"),
                    QStringLiteral("font-size:11px;color:#B7C3D0;padding-bottom:4px;"), this);
  help->setText(text("budget.help"));
  layout->addWidget(help);
  layout->addWidget(build_toolbar());

  status_label_ = wrapped_label(QStringLiteral("budget_status"), QString(), this);
  set_budget_status(QString());
  layout->addWidget(status_label_);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  income_card_ = new CardWidget(text("budget.card.income", "Ingreso total esperado"), NO_FIGURE,
                                QLatin1String(COLOR_LOADED), this);
  income_card_->setObjectName(QStringLiteral("budget_income_card"));
  expense_card_ = new CardWidget(text("budget.card.expense", "Gasto total presupuestado"),
                                 NO_FIGURE, QLatin1String(COLOR_NEGATIVE), this);
  expense_card_->setObjectName(QStringLiteral("budget_expense_card"));
  balance_card_ = new CardWidget(text("budget.card.balance", "Balance anual presupuestado"),
                                 NO_FIGURE, QLatin1String(COLOR_NEUTRAL), this);
  balance_card_->setObjectName(QStringLiteral("budget_balance_card"));
  for (CardWidget* card : {income_card_, expense_card_, balance_card_}) {
    // As tall as their title and amount, not the cards' usual height.
    card->setMinimumHeight(0);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    cards->addWidget(card);
  }
  layout->addLayout(cards);

  warning_label_ = wrapped_label(QStringLiteral("budget_warning"),
                                 QStringLiteral("font-size:11px;color:#F7C16B;"), this);
  layout->addWidget(warning_label_);

  const QDate today = context_.seams.today ? context_.seams.today() : clock_today();
  auto* panels = new PanelStack(this);
  content_stack_ = panels;
  content_stack_->setObjectName(QStringLiteral("budget_content_stack"));
  // The panels take the height the page has left, never more: the grid
  // scrolls within it instead of making the page scroll.
  content_stack_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  plan_ = new BudgetPlanPanel(context_.db, content_stack_);
  comparison_ = new BudgetComparisonPanel(context_, content_stack_);
  tracking_ = new BudgetTrackingPanel(context_.db, today.month(), today.year(), content_stack_);
  content_stack_->addWidget(plan_);
  content_stack_->addWidget(comparison_);
  content_stack_->addWidget(tracking_);
  panels->set_whole_panel(tracking_);
  layout->addWidget(content_stack_, 1);

  plan_->set_write_check([this] { return may_write_cell(); });
  connect(plan_, &BudgetPlanPanel::totals_changed, this, [this] { update_plan_cards(); });
  connect(plan_, &BudgetPlanPanel::value_refused, this,
          [this](int row, int column, const QString& message) {
            guarded(this, [&] { on_value_refused(row, column, message); });
          });
  // A refusal's message stays until values are stored again.
  connect(plan_, &BudgetPlanPanel::values_stored, this,
          [this] { set_budget_status(text("budget.status.loaded"), QLatin1String(COLOR_LOADED)); });
  connect(plan_, &BudgetPlanPanel::store_failed, this, [this](const QString& message, int level) {
    guarded(this, [&] {
      show_user_message(this, title(), message, static_cast<MessageLevel>(level));
      load_budget();
    });
  });
  connect(tracking_, &BudgetTrackingPanel::run_requested, this,
          [this] { guarded(this, [&] { refresh_monthly_tracking(); }); });
  connect(tracking_, &BudgetTrackingPanel::reassign_requested, this,
          [this] { guarded(this, [&] { on_apply_reassignment(); }); });
}

QWidget* BudgetView::build_toolbar() {
  // The controls wrap onto a second row rather than scroll sideways when the
  // page is narrower than all of them (both languages at the window's first
  // size).
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("budget_toolbar"));
  auto* row = new FlowLayout(bar, 8);

  auto* selector = new QLabel(text("budget.selector", "Presupuesto:"), bar);
  selector->setTextFormat(Qt::PlainText);
  row->addWidget(selector);
  picker_ = new QComboBox(bar);
  picker_->setObjectName(QStringLiteral("budget_picker"));
  picker_->setStyleSheet(QLatin1String(COMBO_STYLE));
  let_combo_shrink(picker_);
  row->addWidget(picker_);

  const auto button = [&](const char* name, const QString& label) {
    QPushButton* b = make_toolbar_btn(label, bar);
    b->setObjectName(QLatin1String(name));
    row->addWidget(b);
    return b;
  };
  load_button_ = button("budget_load", text("budget.load"));
  new_button_ = button("budget_new", text("budget.new", "Nuevo presupuesto"));
  delete_button_ = button("budget_delete", text("budget.delete", "Eliminar"));
  set_default_button_ =
      button("budget_set_default", text("budget.set_default", "Marcar como predeterminado"));
  propose_button_ = button("budget_propose", text("budget.propose", "Proponer presupuesto"));
  compare_button_ = button("budget_compare", text("budget.compare", "Comparar con real"));
  compare_button_->setCheckable(true);
  tracking_button_ = button("budget_tracking", text("budget.monthly_tracking"));
  tracking_button_->setCheckable(true);
  export_button_ = button("budget_export", text("budget.export_excel", "Exportar Excel"));

  granularity_label_ = new QLabel(text("budget.granularity.label", "Vista real vs PPTO:"), bar);
  granularity_label_->setObjectName(QStringLiteral("budget_granularity_label"));
  granularity_label_->setTextFormat(Qt::PlainText);
  row->addWidget(granularity_label_);
  granularity_combo_ = new QComboBox(bar);
  granularity_combo_->setObjectName(QStringLiteral("budget_granularity"));
  granularity_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  const std::array<std::array<const char*, 3>, 4> granularities{{
      {"budget.granularity.quarterly", "Trimestral", "quarterly"},
      {"budget.granularity.annual", "Anual", "annual"},
      {"budget.granularity.semiannual", "Semestral", "semiannual"},
      {"budget.granularity.monthly", "Mensual", "monthly"},
  }};
  for (const auto& [key, fallback, value] : granularities)
    granularity_combo_->addItem(text(key, fallback), QLatin1String(value));
  row->addWidget(granularity_combo_);

  connect(picker_, &QComboBox::currentIndexChanged, this,
          [this](int index) { guarded(this, [&] { on_budget_changed(index); }); });
  connect(load_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { load_budget(); }); });
  connect(new_button_, &QPushButton::clicked, this, [this] { open_create_dialog(); });
  connect(delete_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_delete_budget(); }); });
  connect(set_default_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_set_default_budget(); }); });
  connect(propose_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_propose_budget(); }); });
  connect(compare_button_, &QPushButton::toggled, this,
          [this](bool on) { guarded(this, [&] { on_toggle_compare(on); }); });
  connect(tracking_button_, &QPushButton::toggled, this,
          [this](bool on) { guarded(this, [&] { on_toggle_monthly_tracking(on); }); });
  connect(granularity_combo_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [&] { refresh_comparison(); }); });
  connect(export_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_export_comparison_excel(); }); });
  return bar;
}

// ---------------------------------------------------- selection and states

void BudgetView::refresh() {
  note_refresh();
  guarded(this, [&] {
    forget_if_file_changed();
    apply_budget_selection_state(load_budget_list());
  });
}

bool BudgetView::forget_if_file_changed() {
  const std::uint64_t now = context_.db.connection_generation();
  if (now == generation_)
    return false;
  generation_ = now;
  // Ids read from the earlier file may name other budgets in this one.
  current_budget_id_.reset();
  budget_list_cache_.clear();
  budget_list_dirty_ = true;
  clear_budget_outputs();
  return true;
}

std::vector<db::BudgetRecord> BudgetView::load_budget_list() {
  if (budget_list_dirty_ || budget_list_cache_.empty()) {
    budget_list_cache_ = context_.db.budget.list();
    budget_list_dirty_ = false;
    const QSignalBlocker blocker(picker_);
    picker_->clear();
    for (const db::BudgetRecord& budget : budget_list_cache_)
      picker_->addItem(qs(plan::budget_picker_label(budget)), QVariant::fromValue(budget.id));
    // Each entry reads whole where the toolbar's row has room, which wraps
    // when it is too narrow; a code longer than the row is cut rather than
    // widening the page.
  }
  return budget_list_cache_;
}

void BudgetView::select_in_picker(std::optional<std::int64_t> budget_id) {
  const QSignalBlocker blocker(picker_);
  picker_->setCurrentIndex(budget_id ? picker_->findData(QVariant::fromValue(*budget_id)) : -1);
}

void BudgetView::apply_budget_selection_state(const std::vector<db::BudgetRecord>& budgets) {
  set_budget_enabled(!budgets.empty());
  if (budgets.empty()) {
    current_budget_id_.reset();
    set_budget_view_mode(Mode::Editor);
    clear_budget_outputs();
    plan_->set_hint(text("budget.placeholder.hint"));
    set_budget_status(text("budget.status.empty"));
    return;
  }
  const auto listed = [&](std::int64_t id) {
    return std::any_of(budgets.begin(), budgets.end(),
                       [id](const db::BudgetRecord& b) { return b.id == id; });
  };
  if (!current_budget_id_ || !listed(*current_budget_id_)) {
    const int year = context_.seams.today().year();
    current_budget_id_ =
        plan::choose_budget(budgets, context_.db.budget.get_default_for_year(year),
                            context_.db.setting.get("active_budget_code").value_or(""));
  }
  select_in_picker(current_budget_id_);
  const auto selected =
      std::find_if(budgets.begin(), budgets.end(),
                   [&](const db::BudgetRecord& b) { return b.id == *current_budget_id_; });
  context_.db.setting.set("active_budget_code", selected->code);
  tracking_->set_year(selected->year);
  if (plan_->loaded_budget_id() != current_budget_id_) {
    mark_budget_pending();
    return;
  }
  set_budget_enabled(true);
  show_selected_budget();
  set_budget_status(text("budget.status.loaded_kept"), QLatin1String(COLOR_LOADED));
}

void BudgetView::on_budget_changed(int index) {
  const QVariant entry = index >= 0 ? picker_->itemData(index) : QVariant();
  if (!entry.isValid()) {
    current_budget_id_.reset();
    set_budget_enabled(false);
    mark_budget_pending();
    return;
  }
  current_budget_id_ = entry.toLongLong();
  if (const auto budget = context_.db.budget.get(*current_budget_id_)) {
    context_.db.setting.set("active_budget_code", budget->code);
    tracking_->set_year(budget->year);
  }
  const bool loaded = plan_->loaded_budget_id() == current_budget_id_;
  if (!loaded && mode_ == Mode::Editor) {
    mark_budget_pending();
    return;
  }
  if (loaded)
    set_budget_enabled(true);
  // The comparison and the tracking follow the picker; the loaded plan stays
  // loaded, but neither it nor its cards show under another budget's name.
  if (mode_ == Mode::Comparison)
    refresh_comparison();
  else if (mode_ == Mode::Tracking)
    refresh_monthly_tracking();
  show_selected_budget();
  if (loaded)
    set_budget_status(text("budget.status.loaded_picked"), QLatin1String(COLOR_LOADED));
}

bool BudgetView::plan_on_screen() const {
  return mode_ == Mode::Editor && current_budget_id_.has_value() &&
         plan_->loaded_budget_id() == current_budget_id_ && plan_->grid_in_front();
}

bool BudgetView::may_write_cell() {
  // What replaces the grid runs once the cell's signal has returned.
  if (context_.db.connection_generation() != generation_) {
    // A restore since the plan was read: its ids may name another budget.
    QTimer::singleShot(0, this, [this] { refresh(); });
    return false;
  }
  if (!plan_on_screen()) {
    QTimer::singleShot(0, this, [this] {
      guarded(this, [&] {
        show_selected_budget();
        notify_warning(this, title(), text("budget.placeholder.load_hint"));
      });
    });
    return false;
  }
  return true;
}

void BudgetView::show_selected_budget() {
  plan_->show_for(picker_->isEnabled() ? current_budget_id_ : std::nullopt);
  if (!plan_->grid_in_front())
    plan_->set_hint(current_budget_id_ ? text("budget.placeholder.load_hint")
                                       : text("budget.placeholder.hint"));
  update_plan_cards();
  if (comparison_->budget_id() && comparison_->budget_id() != current_budget_id_)
    comparison_->clear(text("budget.compare.pending"));
  if (tracking_->budget_id() && tracking_->budget_id() != current_budget_id_)
    tracking_->clear(text("budget.monthly.pending"));
}

std::optional<BudgetPlanTotals> BudgetView::selected_plan_totals() const {
  if (!current_budget_id_)
    return std::nullopt;
  if (plan_->loaded_budget_id() == current_budget_id_)
    return plan_->totals();
  // In the comparison and the tracking the cards show the plan of the budget
  // those panels are about, read with them, whether or not its grid is
  // loaded.
  if (mode_ != Mode::Editor && mode_totals_ && mode_totals_->first == *current_budget_id_)
    return mode_totals_->second;
  return std::nullopt;
}

void BudgetView::read_mode_totals(const db::BudgetRecord& budget) {
  if (plan_->loaded_budget_id() == budget.id)
    return;
  const db::BudgetMatrixTotals totals = context_.db.budget.get_matrix(budget.id).totals;
  mode_totals_.emplace(budget.id, BudgetPlanTotals{totals.income_annual, totals.expense_annual,
                                                   totals.balance_annual, qs(budget.currency)});
}

void BudgetView::update_plan_cards() {
  const std::optional<BudgetPlanTotals> totals = selected_plan_totals();
  if (!totals) {
    for (CardWidget* card : {income_card_, expense_card_, balance_card_})
      card->set_value(NO_FIGURE);
    balance_card_->set_color(QLatin1String(COLOR_NEUTRAL));
    warning_label_->clear();
    show_warning();
    return;
  }
  const AmountText amounts(context_.db);
  income_card_->set_value(amounts.with_currency(totals->income.to_double(), totals->currency));
  expense_card_->set_value(amounts.with_currency(totals->expense.to_double(), totals->currency));
  balance_card_->set_value(amounts.with_currency(totals->balance.to_double(), totals->currency));
  balance_card_->set_color(
      QLatin1String(totals->balance.is_negative() ? COLOR_NEGATIVE : COLOR_LOADED));
  warning_label_->setText(totals->expense > totals->income ? text("budget.warning.deficit")
                                                           : QString());
  show_warning();
}

void BudgetView::show_warning() {
  // An empty warning takes no room from the grid.
  warning_label_->setVisible(picker_->isEnabled() && !warning_label_->text().isEmpty());
}

void BudgetView::mark_budget_pending() {
  if (!current_budget_id_) {
    clear_budget_outputs();
    plan_->set_hint(text("budget.placeholder.hint"));
    set_budget_status(text("budget.status.none_selected"));
    return;
  }
  clear_budget_outputs();
  plan_->set_hint(text("budget.placeholder.load_hint"));
  comparison_->set_hint(text("budget.compare.pending"));
  tracking_->set_hint(text("budget.monthly.pending"));
  set_budget_status(text("budget.status.pending"));
  set_budget_enabled(true);
}

void BudgetView::clear_budget_outputs() {
  mode_totals_.reset();
  plan_->clear();
  update_plan_cards();
  comparison_->clear();
  tracking_->clear();
}

void BudgetView::set_budget_enabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{picker_, load_button_, delete_button_, set_default_button_,
                                       propose_button_, compare_button_, tracking_button_})
    control->setEnabled(enabled);
  new_button_->setEnabled(true);
  plan_->show_for(enabled ? current_budget_id_ : std::nullopt);
  show_warning();
  if (enabled && compare_button_->isChecked())
    set_budget_view_mode(Mode::Comparison);
  else if (enabled && tracking_button_->isChecked())
    set_budget_view_mode(Mode::Tracking);
  else
    set_budget_view_mode(Mode::Editor);
}

void BudgetView::set_budget_view_mode(Mode mode) {
  mode_ = mode;
  const bool comparing = mode == Mode::Comparison;
  const bool tracking = mode == Mode::Tracking;
  {
    const QSignalBlocker compare_blocker(compare_button_);
    const QSignalBlocker tracking_blocker(tracking_button_);
    compare_button_->setChecked(comparing);
    tracking_button_->setChecked(tracking);
  }
  compare_button_->setText(comparing ? text("budget.compare.hide", "Ocultar comparativo")
                                     : text("budget.compare", "Comparar con real"));
  tracking_button_->setText(tracking ? text("budget.monthly_tracking.hide")
                                     : text("budget.monthly_tracking"));
  granularity_label_->setVisible(comparing);
  granularity_combo_->setVisible(comparing);
  granularity_combo_->setEnabled(comparing);
  export_button_->setVisible(comparing);
  export_button_->setEnabled(comparing && current_budget_id_.has_value());
  updateGeometry();
  content_stack_->setCurrentWidget(comparing  ? static_cast<QWidget*>(comparison_)
                                   : tracking ? static_cast<QWidget*>(tracking_)
                                              : static_cast<QWidget*>(plan_));
}

void BudgetView::leave_mode() {
  set_budget_view_mode(Mode::Editor);
  // Back in the editor under a budget whose plan is not loaded: that budget
  // is pending, as when it is picked in the editor, and the grid of the
  // budget loaded before is gone.
  if (current_budget_id_ && plan_->loaded_budget_id() != current_budget_id_)
    mark_budget_pending();
}

std::optional<db::BudgetRecord> BudgetView::selected_budget() {
  if (!current_budget_id_)
    return std::nullopt;
  for (const db::BudgetRecord& budget : budget_list_cache_)
    if (budget.id == *current_budget_id_)
      return budget;
  return context_.db.budget.get(*current_budget_id_);
}

void BudgetView::set_budget_status(const QString& message, const QString& color) {
  status_label_->setText(message);
  status_label_->setStyleSheet(QStringLiteral("font-size:11px;color:") + QColor(color).name() +
                               QStringLiteral(";padding:0 2px 2px 2px;"));
}

// ------------------------------------------------------------ the plan grid

void BudgetView::load_budget() {
  const auto budget = selected_budget();
  if (!budget)
    return;
  tracking_->set_year(budget->year);
  plan_->load(*budget);
  tracking_->forget_record();
  comparison_->set_hint(text("budget.compare.pending"));
  tracking_->set_hint(text("budget.monthly.pending_loaded"));
  set_budget_status(text("budget.status.loaded"), QLatin1String(COLOR_LOADED));
}

void BudgetView::on_value_refused(int row, int column, const QString& message) {
  notify_warning(this, title(), message);
  load_budget();
  set_budget_status(message, QLatin1String(COLOR_WARNING));
  plan_->mark_cell(row, column, message);
}

// ------------------------------------------------- comparison with actuals

void BudgetView::on_toggle_compare(bool on) {
  if (!on) {
    leave_mode();
    return;
  }
  set_budget_view_mode(Mode::Comparison);
  refresh_comparison();
}

std::string BudgetView::current_granularity() const {
  return analysis::budget_granularity(granularity_combo_->currentData().toString().toStdString());
}

void BudgetView::refresh_comparison() {
  if (!compare_button_->isChecked() || !current_budget_id_)
    return;
  const auto budget = command_budget();
  if (!budget)
    return;
  comparison_->show_comparison(*budget, current_granularity(), granularity_combo_->currentText());
  read_mode_totals(*budget);
  update_plan_cards();
  set_budget_status(text("budget.compare.loaded"), QLatin1String(COLOR_LOADED));
}

void BudgetView::on_export_comparison_excel() {
  if (const auto budget = command_budget())
    comparison_->export_workbook(*budget, current_granularity());
}

// ------------------------------------------------------- monthly tracking

void BudgetView::on_toggle_monthly_tracking(bool on) {
  if (!on) {
    leave_mode();
    return;
  }
  set_budget_view_mode(Mode::Tracking);
  if (const auto budget = selected_budget())
    tracking_->set_year(budget->year);
  refresh_monthly_tracking();
}

void BudgetView::refresh_monthly_tracking() {
  if (!tracking_button_->isChecked() || !current_budget_id_)
    return;
  const auto budget = command_budget();
  if (!budget)
    return;
  const bool shown = tracking_->run(*budget);
  // A refused month may name a budget deleted meanwhile: its plan is read
  // only once the month was.
  if (shown)
    read_mode_totals(*budget);
  update_plan_cards();
  if (shown)
    set_budget_status(text("budget.monthly.loaded"), QLatin1String(COLOR_LOADED));
}

void BudgetView::on_apply_reassignment() {
  if (!current_budget_id_)
    return;
  const auto budget = command_budget();
  // The move acts on the month the table shows, which is the selected
  // budget's.
  if (!budget || tracking_->budget_id() != budget->id)
    return;
  if (!tracking_->reassign())
    return;
  load_budget();
  refresh_monthly_tracking();
}

// ------------------------------------------------------------- the commands

void BudgetView::open_create_dialog() {
  guarded(this, [&] {
    const std::optional<BudgetDraft> draft = create_form_(context_, this);
    if (!draft)
      return;
    db::BudgetRecord created;
    try {
      created = context_.db.budget.create(draft->code, draft->year, draft->currency);
    } catch (const DuplicateBudgetCodeError&) {
      notify_warning(
          this, title(),
          text("budget.validation.duplicate_code", "Ya existe un presupuesto con ese código."));
      return;
    } catch (const ValueError& error) {
      // A year out of range (a budget validation error) or a blank code.
      notify_warning(this, title(), QString::fromUtf8(error.what()));
      return;
    } catch (const BudgetError& error) {
      notify_exception(this, context_.db, error, title());
      return;
    }
    forget_if_file_changed();
    current_budget_id_ = created.id;
    budget_list_dirty_ = true;
    refresh();
    load_budget();
  });
}

std::optional<db::BudgetRecord> BudgetView::command_budget() {
  if (forget_if_file_changed()) {
    refresh();
    return std::nullopt;
  }
  return selected_budget();
}

void BudgetView::on_propose_budget() {
  const auto budget = command_budget();
  if (!budget)
    return;
  if (context_.db.budget.has_values(budget->id) &&
      !context_.seams.message_boxes->ask_yes_no(
          this, title(),
          text("budget.propose.confirm_replace",
               "Este presupuesto ya tiene montos. ¿Deseas reemplazarlos con la propuesta "
               "inicial?")))
    return;
  const db::BudgetProposal proposal = context_.db.budget.propose(budget->id);
  if (!proposal.applied) {
    const QString reason =
        proposal.reason && !core::strip(*proposal.reason).empty()
            ? qs(*proposal.reason)
            : text("budget.propose.failed", "No se pudo proponer un presupuesto.");
    notify_info(this, title(), reason);
    return;
  }
  notify_info(this, title(),
              tr_db(context_.db, "budget.propose.success",
                    "Se cargó una propuesta inicial usando el promedio mensual del año {year}.",
                    {{"year", core::Value(proposal.source_year.value_or(0))}}));
  load_budget();
}

void BudgetView::on_delete_budget() {
  const auto budget = command_budget();
  if (!budget)
    return;
  const QString question =
      tr_db(context_.db, "budget.delete.confirm",
            "¿Eliminar el presupuesto '{code}'?\n\nEsta acción no se puede revertir.",
            {{"code", core::Value(budget->code)}});
  if (!context_.seams.message_boxes->ask_yes_no(this, title(), question))
    return;
  context_.db.budget.remove(budget->id);
  current_budget_id_.reset();
  budget_list_dirty_ = true;
  refresh();
}

void BudgetView::on_set_default_budget() {
  const auto budget = command_budget();
  if (!budget)
    return;
  try {
    context_.db.budget.set_default_for_year(budget->id);
  } catch (const ValueError& error) {
    notify_warning(this, title(), QString::fromUtf8(error.what()));
    return;
  }
  notify_info(this, title(),
              tr_db(context_.db, "budget.set_default.success",
                    "'{code}' quedó como presupuesto predeterminado del año {year}.",
                    {{"code", core::Value(budget->code)}, {"year", core::Value(budget->year)}}));
  budget_list_dirty_ = true;
  refresh();
}

}  // namespace kelvo::ui

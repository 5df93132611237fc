/*
 * Lets the user choose a report kind, a date range and filters, loads the data on a worker thread
 * and shows it in the kind pages and the audit trail. Applying copies the controls into a request
 * snapshot; an outcome is accepted while that request is in flight and the controls still ask for
 * the same. Accepted data goes through set_loaded_state and the presentation builder to the
 * widgets, and the assistant's transactions take that same path. Category drilling, audit paging
 * and refreshing rebuild from the kept loaded state without running the loader again. The flag
 * dirty_ marks controls changed or reset since the data was loaded.
 */
#include "kelvo/ui/views/reports/reports_view.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/views/reports/report_audit_trail.hpp"
#include "kelvo/ui/views/reports/report_kind_pages.hpp"
#include "kelvo/ui/views/reports/transaction_detail_dialog.hpp"
#include "kelvo/ui/widgets/date_entry_edit.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/flow_layout.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

const QString COLOR_IDLE = QStringLiteral("#9FB3C8");
const QString COLOR_LOADING = QStringLiteral("#F7C16B");
const QString REPORT_LOADED_COLOR = QStringLiteral("#4EC9B0");
const QString COLOR_FAILED = QStringLiteral("#F48771");
// Serves both as the format shown in the date fields and as the text of the range bounds handed to
// the loader, so a change made for looks would also change the request.
const QString REPORT_DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

// Kind combo texts, in kind order.
constexpr std::array<const char*, REPORT_KIND_COUNT> KIND_KEYS{
    "menu.reports.total",          "menu.reports.category", "menu.reports.account_trend",
    "menu.reports.cash_flow",      "reports.by_tag",        "reports.by_budget",
    "menu.reports.account_balance"};

// The text stays empty here; retranslate, the status line or a bind fills it later. The object
// name gives style sheets and child lookups a handle that does not depend on the language.
QLabel* named_plain_label(const char* object_name, QWidget* parent) {
  QLabel* label = plain_label(QString(), parent);
  label->setObjectName(QString::fromLatin1(object_name));
  return label;
}

// A combo that may shrink below its longest entry (long category names
// would otherwise push the filter rows past the page's width).
QComboBox* make_combo(const char* object_name, QWidget* parent, int minimum_characters = 4) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(object_name));
  combo->setStyleSheet(QLatin1String(COMBO_STYLE));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(minimum_characters);
  return combo;
}

// A range date reads a typed date whole, as the dialogs' date fields do.
DateEntryEdit* make_date_edit(const char* object_name, QWidget* parent, std::string_view language) {
  auto* edit = new DateEntryEdit(language, parent);
  edit->setObjectName(QString::fromLatin1(object_name));
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(REPORT_DATE_FORMAT);
  edit->setStyleSheet(QLatin1String(DATE_STYLE));
  return edit;
}

QPushButton* make_button(const char* object_name, QWidget* parent) {
  QPushButton* button = make_toolbar_btn(QString(), parent);
  button->setObjectName(QString::fromLatin1(object_name));
  return button;
}

// Refills a filter combo behind "All" (empty data) and selects the data it
// showed before, or "All" when that is gone. Sends no change signal.
void refill_combo(QComboBox* combo, const QString& all_text,
                  const std::vector<std::pair<QString, QVariant>>& items) {
  // Read before the clear below, which drops the current entry together with its data.
  const QVariant remembered = combo->currentData();
  // The filter combos are connected to mark_report_pending, so without the blocker a mere refresh
  // of the lists would mark a loaded report as out of date.
  const QSignalBlocker blocker(combo);
  combo->clear();
  combo->addItem(all_text, QVariant());
  for (const auto& [text, data] : items)
    combo->addItem(text, data);
  int index = 0;
  // An invalid value means "All" was selected, so there is nothing to look up. Otherwise a tag
  // with id 7 is searched by its data: found at index 3, it is selected again; gone, findData
  // gives -1 and the index falls back to 0.
  if (remembered.isValid()) {
    const int found = combo->findData(remembered);
    index = found >= 0 ? found : 0;
  }
  combo->setCurrentIndex(index);
}

// A number of the assistant's summary; 0 when it is missing or not one.
double summary_number(const Json& summary, const char* key) {
  // A missing value comes back empty and takes the 0.0 of value_or; a value whose conversion
  // throws ends in the handler with the same 0.0, so one bad figure does not stop the whole reply.
  try {
    return vs::fields::to_optional_float(vs::fields::get(summary, key)).value_or(0.0);
  } catch (const std::exception&) {
    return 0.0;
  }
}

}  // namespace

// The order matters: widgets are built first, then connected, then given their texts, lists and
// first range. The filter signals are connected last, so this setup does not run through them.
ReportsView::ReportsView(const ReportsViewContext& context, QWidget* parent)
    : Page(parent),
      db_(context.db),
      seams_(context.seams),
      async_(context.async),
      service_(context.service),
      builder_(context.db) {
  setObjectName(QStringLiteral("reports_view"));
  // Read before the filter frame is built, because the date fields take the language in their
  // constructor.
  language_ = ui_lang(db_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 16, 20, 16);
  outer->setSpacing(10);
  title_ = section_title(QString(), this);
  title_->setObjectName(QStringLiteral("page_title"));
  outer->addWidget(title_);
  // The title was added to the outer layout, outside this scroll area, so it stays in view while
  // the filters and the report scroll.
  const ScrollableContainer scroll = build_scrollable_container(this);
  scroll.scroll->setObjectName(QStringLiteral("reports_scroll"));
  outer->addWidget(scroll.scroll, 1);
  QWidget* content = scroll.content;

  // Creates the combos, buttons and date fields that the connects further down and retranslate
  // dereference, so it has to come before both.
  build_filter_frame(scroll.layout);

  status_ = named_plain_label("reports_status", content);
  status_->setWordWrap(true);
  scroll.layout->addWidget(status_);

  auto* comparison_row = new QHBoxLayout();
  previous_label_ = named_plain_label("reports_previous_label", content);
  yoy_label_ = named_plain_label("reports_yoy_label", content);
  // Each comparison wraps where the two do not fit side by side (a figure
  // per currency makes them long).
  for (QLabel* label : {previous_label_, yoy_label_}) {
    label->setWordWrap(true);
    comparison_row->addWidget(label, 1);
  }
  scroll.layout->addLayout(comparison_row);

  pages_ = new ReportKindPages(content);
  scroll.layout->addWidget(pages_, 2);
  audit_ = new ReportAuditTrail(content);
  audit_->setObjectName(QStringLiteral("reports_audit_trail"));
  scroll.layout->addWidget(audit_, 1);

  // Combo index and page index are the same kind id, so the signal's argument can go straight to
  // the page stack. Changing the kind does not mark the report pending, as one load serves all the
  // pages.
  connect(kind_combo_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
  connect(apply_btn_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { apply_report(); }); });
  connect(clear_btn_, &QPushButton::clicked, this, [this] { reset_cross_filters(); });
  connect(period_month_, &QPushButton::clicked, this, [this] { set_period(Period::Month); });
  connect(period_3m_, &QPushButton::clicked, this, [this] { set_period(Period::LastThreeMonths); });
  connect(period_year_, &QPushButton::clicked, this, [this] { set_period(Period::Year); });
  connect(period_custom_, &QPushButton::clicked, this, [this] { set_period(Period::Custom); });
  connect(pages_, &ReportKindPages::category_slice_clicked, this, [this](const QString& label) {
    guarded(this, [&] { on_category_slice_clicked(label); });
  });
  connect(pages_, &ReportKindPages::category_back_requested, this,
          [this] { guarded(this, [&] { category_drill_up(); }); });
  connect(audit_, &ReportAuditTrail::page_step_requested, this,
          [this](int step) { guarded(this, [&] { change_tx_page(step); }); });
  connect(audit_, &ReportAuditTrail::detail_requested, this,
          [this](int row) { guarded(this, [&] { open_tx_detail(row); }); });

  retranslate();
  // Held back until the end of the constructor, because set_period and mark_report_pending both
  // write the status line and would replace the message.
  std::optional<QString> failure;
  try {
    refresh_filter_options();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  set_period(Period::Year);

  // One handler for all filter controls. Changes made in code count as well, unless the caller
  // blocks the signals as refill_combo and reset_cross_filters do.
  const auto pending = [this] { mark_report_pending(); };
  connect(from_date_, &QDateEdit::dateChanged, this, pending);
  connect(to_date_, &QDateEdit::dateChanged, this, pending);
  for (QComboBox* combo : {account_combo_, tx_type_combo_, category_combo_, tag_combo_})
    connect(combo, &QComboBox::currentIndexChanged, this, pending);
  connect(include_children_, &QCheckBox::toggled, this, pending);
  mark_report_pending();
  if (failure)
    set_report_status(*failure, COLOR_FAILED);
}

ReportsView::~ReportsView() {
  // The task's callbacks capture this view, so they have to be cut off and the thread ended before
  // the members go away.
  stop_worker();
}

// Builds three rows inside one frame: kind and range, the wrapping filters, and the period
// buttons. The given layout must already belong to a widget, since that widget becomes the frame's
// parent.
void ReportsView::build_filter_frame(QVBoxLayout* layout) {
  QWidget* content = layout->parentWidget();
  auto* frame = new QFrame(content);
  frame->setObjectName(QStringLiteral("reports_filter_frame"));
  // Scoped to the frame itself: a bare QFrame rule would frame every label
  // inside it too.
  frame->setStyleSheet(
      QStringLiteral("QFrame#reports_filter_frame{border:1px solid palette(mid);"
                     "border-radius:8px;}"));
  auto* rows = new QVBoxLayout(frame);
  rows->setContentsMargins(10, 10, 10, 10);

  auto* first = new QHBoxLayout();
  first->setSpacing(6);
  type_label_ = named_plain_label("reports_type_label", frame);
  kind_combo_ = make_combo("reports_kind_combo", frame, 10);
  // Empty entries that retranslate fills by index, so they must exist before its first call.
  // Adding the first one makes it current, but the page stack is not connected yet and already
  // starts at page 0.
  for (int kind = 0; kind < REPORT_KIND_COUNT; ++kind)
    kind_combo_->addItem(QString());
  range_label_ = named_plain_label("reports_range_label", frame);
  from_date_ = make_date_edit("reports_from_date", frame, language_);
  to_date_ = make_date_edit("reports_to_date", frame, language_);
  apply_btn_ = make_button("reports_apply_btn", frame);
  first->addWidget(type_label_);
  first->addWidget(kind_combo_, 1);
  first->addSpacing(14);
  first->addWidget(range_label_);
  first->addWidget(from_date_);
  first->addWidget(to_date_);
  first->addWidget(apply_btn_);
  rows->addLayout(first);

  // The filters wrap onto another row where the page is narrower than all
  // of them; each label stays beside its field.
  auto* second_row = new QWidget(frame);
  second_row->setObjectName(QStringLiteral("reports_filter_row"));
  auto* second = new FlowLayout(second_row, 6);
  const auto labelled = [&](QLabel* label, QWidget* field) {
    // Adding the label and its field to this pair's layout also moves them from the frame to the
    // pair as their parent, so the flow layout handles both as a single item when it wraps.
    auto* pair = new QWidget(second_row);
    auto* pair_layout = new QHBoxLayout(pair);
    pair_layout->setContentsMargins(0, 0, 0, 0);
    pair_layout->setSpacing(6);
    pair_layout->addWidget(label);
    pair_layout->addWidget(field);
    second->addWidget(pair);
  };
  account_label_ = named_plain_label("reports_account_label", frame);
  account_combo_ = make_combo("reports_account_combo", frame);
  tx_type_label_ = named_plain_label("reports_tx_type_label", frame);
  tx_type_combo_ = make_combo("reports_tx_type_combo", frame);
  category_label_ = named_plain_label("reports_category_label", frame);
  category_combo_ = make_combo("reports_category_combo", frame);
  tag_label_ = named_plain_label("reports_tag_label", frame);
  tag_combo_ = make_combo("reports_tag_combo", frame);
  include_children_ = new QCheckBox(frame);
  include_children_->setObjectName(QStringLiteral("reports_include_children"));
  clear_btn_ = make_button("reports_clear_btn", frame);
  labelled(account_label_, account_combo_);
  labelled(tx_type_label_, tx_type_combo_);
  labelled(category_label_, category_combo_);
  labelled(tag_label_, tag_combo_);
  second->addWidget(include_children_);
  second->addWidget(clear_btn_);
  rows->addWidget(second_row);

  auto* third = new QHBoxLayout();
  period_month_ = make_button("reports_period_month", frame);
  period_3m_ = make_button("reports_period_3m", frame);
  period_year_ = make_button("reports_period_year", frame);
  period_custom_ = make_button("reports_period_custom", frame);
  for (QPushButton* pill : {period_month_, period_3m_, period_year_, period_custom_})
    third->addWidget(pill);
  third->addStretch();
  rows->addLayout(third);

  layout->addWidget(frame);
}

QString ReportsView::t(std::string_view key) const {
  return catalog_text(key, language_);
}

// Sets the fixed texts from language_, which the caller must have updated first. The translated
// entries of the filter combos are remade by refresh_filter_options, and the status line is
// written separately.
void ReportsView::retranslate() {
  // Secondary texts in the theme's muted colour, read again at each refresh.
  for (QLabel* label : {previous_label_, yoy_label_}) {
    label->setStyleSheet(QStringLiteral("font-size:11px;color:%1;").arg(muted_text_color(this)));
  }
  title_->setText(t("reports.title"));
  type_label_->setText(t("reports.filter.type"));
  // Changing an entry's text leaves the current index alone, so the selected kind and its page
  // stay where they are.
  for (int kind = 0; kind < REPORT_KIND_COUNT; ++kind)
    kind_combo_->setItemText(kind, t(KIND_KEYS[static_cast<std::size_t>(kind)]));
  range_label_->setText(t("reports.filter.range"));
  for (DateEntryEdit* field : {from_date_, to_date_})
    field->set_language(language_);
  apply_btn_->setText(t("reports.apply"));
  account_label_->setText(t("reports.filter.account"));
  tx_type_label_->setText(t("reports.filter.tx_type"));
  category_label_->setText(t("reports.filter.category"));
  tag_label_->setText(t("reports.filter.tag"));
  include_children_->setText(t("reports.filter.include_children"));
  clear_btn_->setText(t("reports.filter.clear"));
  period_month_->setText(t("reports.period.month"));
  period_3m_->setText(t("reports.period.3m"));
  period_year_->setText(t("reports.period.year"));
  period_custom_->setText(t("reports.period.custom"));
  pages_->retranslate(db_);
  audit_->retranslate(db_);
}

void ReportsView::refresh_filter_options() {
  // Everything is read before a combo is touched, so a throw here leaves the old lists and
  // selections in place.
  const vs::ReportFilterOptions options = service_.load_filter_options();
  const QString all = t("reports.filter.all");
  std::vector<std::pair<QString, QVariant>> accounts;
  for (const auto& account : options.accounts)
    accounts.emplace_back(qs(account.name), QVariant::fromValue<qlonglong>(account.id));
  // A category is filtered by name, so its name is also its data, while accounts and tags carry
  // ids. After a rename an account or tag therefore stays selected, but a category falls back to
  // "All".
  std::vector<std::pair<QString, QVariant>> categories;
  for (const auto& category : options.categories)
    categories.emplace_back(qs(category.name), qs(category.name));
  std::vector<std::pair<QString, QVariant>> tags;
  for (const auto& tag : options.tags)
    tags.emplace_back(qs(tag.name), QVariant::fromValue<qlonglong>(tag.id));
  refill_combo(account_combo_, all, accounts);
  // The data are fixed words and just the texts are translated, so the choice survives a change of
  // language.
  refill_combo(tx_type_combo_, all,
               {{t("reports.type.income"), QStringLiteral("income")},
                {t("reports.type.expense"), QStringLiteral("expense")}});
  refill_combo(category_combo_, all, categories);
  refill_combo(tag_combo_, all, tags);
}

// Clears the four combos and the children box but keeps the report kind and the dates. Signals are
// blocked meanwhile, so the report is marked pending once at the end instead of once per changed
// control.
void ReportsView::reset_cross_filters() {
  for (QComboBox* combo : {account_combo_, tx_type_combo_, category_combo_, tag_combo_}) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(0);
  }
  {
    const QSignalBlocker blocker(include_children_);
    include_children_->setChecked(false);
  }
  mark_report_pending();
}

// Sets a range that ends today, not at the end of the period. With today at 2024-05-17, Month
// starts at 2024-05-01, LastThreeMonths at 2024-03-01 and Year at 2024-01-01. It loads nothing;
// the user still has to apply.
void ReportsView::set_period(Period period) {
  // The dates stay as they are; the user sets the range in the two fields.
  if (period == Period::Custom)
    return;
  const QDate today = seams_.today();
  QDate from;
  switch (period) {
    case Period::Month:
      from = QDate(today.year(), today.month(), 1);
      break;
    // Starting from day 1 keeps addMonths from shortening the day in a shorter month, and it
    // carries over the year: 2025-01-15 gives 2024-11-01.
    case Period::LastThreeMonths:
      // Three calendar months with the current one.
      from = QDate(today.year(), today.month(), 1).addMonths(-2);
      break;
    case Period::Year:
    case Period::Custom:
      from = QDate(today.year(), 1, 1);
      break;
  }
  // A date that really changes marks the report pending through its signal; the explicit call
  // below also covers a press that leaves both dates as they were.
  from_date_->setDate(from);
  to_date_->setDate(today);
  mark_report_pending();
}

// The data on screen stays; just the flag and the status text change. Setting a filter back to its
// former value does not clear the flag: that takes newly loaded data or an assistant payload.
void ReportsView::mark_report_pending() {
  dirty_ = true;
  set_report_status(t(has_loaded_data_ ? "reports.pending.loaded" : "reports.pending.empty"));
}

// Copies the controls into plain values that can go to the worker and be compared later. A filter
// on "All" is left unset in the result, so the loader can tell it from a chosen value.
ReportRequestSnapshot ReportsView::current_snapshot() const {
  ReportRequestSnapshot snapshot{
      .since = from_date_->date().toString(REPORT_DATE_FORMAT).toStdString(),
      .until = to_date_->date().toString(REPORT_DATE_FORMAT).toStdString(),
      .filters = {}};
  vs::ReportFilters& filters = snapshot.filters;
  // Validity decides here, not the number: the "All" entry holds an invalid value, which
  // toLongLong would turn into an ordinary 0.
  if (const QVariant id = account_combo_->currentData(); id.isValid())
    filters.account_id = id.toLongLong();
  if (const QString type = tx_type_combo_->currentData().toString(); !type.isEmpty())
    filters.tx_type = type.toStdString();
  if (const QString name = category_combo_->currentData().toString(); !name.isEmpty())
    filters.category = name.toStdString();
  if (const QVariant id = tag_combo_->currentData(); id.isValid())
    filters.tag_id = id.toLongLong();
  filters.include_children = include_children_->isChecked();
  return snapshot;
}

// A task whose thread has ended counts as not running even while its queued end is still on the
// way, so a new load may replace worker_ before on_worker_finished hears of the old one.
bool ReportsView::load_running() const {
  return worker_ && worker_->isRunning();
}

void ReportsView::apply_report() {
  // One load at a time; a press meanwhile changes nothing.
  if (load_running())
    return;
  // A date the range cannot read loads nothing: the status line says so
  // and the text stays in its field to be corrected.
  for (QDateEdit* field : {from_date_, to_date_}) {
    if (const std::optional<QString> refused = date_entry_message(*field, language_)) {
      set_report_status(*refused, COLOR_FAILED);
      return;
    }
  }
  // Both callbacks keep a copy of this snapshot, so an outcome can be matched with the request it
  // answers even after the controls have moved on.
  const ReportRequestSnapshot snapshot = current_snapshot();
  // The next rebuild starts from the top category level and the first audit page, since a drilled
  // category or a later page may not exist in the new data.
  category_drill_root_.reset();
  audit_page_ = 0;
  set_report_status(t("reports.loading"), COLOR_LOADING);
  // Must be set by the time an outcome arrives, because should_apply_completed_request turns away
  // an outcome when no equal request is in flight.
  in_flight_ = snapshot;

  // A loader that has been set takes the place of the service call. Working on a local copy lets
  // it be moved into the task while loader_ stays usable for the next load.
  ReportLoader loader = loader_;
  if (!loader) {
    // Captures a pointer to the service instead of the view, which keeps the worker away from the
    // widgets. The service must outlive the thread, one reason why stop_worker waits.
    loader = [service = &service_](const std::string& since, const std::string& until,
                                   const vs::ReportFilters& filters) {
      return service->load_report_state(since, until, filters);
    };
  }
  AsyncOptions options;
  options.receiver = this;
  options.anchor = this;
  options.on_failure = [this, snapshot](std::exception_ptr failure) {
    on_report_failed(snapshot, failure_text(failure));
  };
  // The worker gets copies only and never touches a widget; storage gives
  // its thread a connection of its own.
  AsyncTask* task =
      async_.start([loader = std::move(loader),
                    snapshot] { return loader(snapshot.since, snapshot.until, snapshot.filters); },
                   [this, snapshot](vs::ReportsLoadedState state) {
                     on_report_loaded(snapshot, std::move(state));
                   },
                   std::move(options));
  worker_ = task;
  // The queued calls below may run after the task object is deleted; the guarded pointer then
  // yields null instead of a dangling address.
  const QPointer<AsyncTask> watched(task);
  // Queued after the outcome's delivery, so the outcome is always handled
  // first.
  connect(
      task, &QThread::finished, this, [this, watched] { on_worker_finished(watched.data()); },
      Qt::QueuedConnection);
  // A quick task can end before the connect above is made, and its signal would then be missed,
  // leaving worker_ and in_flight_ set. This queues the same call by hand; if both arrive, the
  // second changes nothing.
  if (task->isFinished()) {
    QMetaObject::invokeMethod(
        this, [this, watched] { on_worker_finished(watched.data()); }, Qt::QueuedConnection);
  }
}

// Checks the request against the one in flight and against the controls as they are now. If the
// account is changed during a load, the result is dropped; if it is changed and then set back, the
// snapshots are equal again and the result is used.
bool ReportsView::should_apply_completed_request(const ReportRequestSnapshot& snapshot) const {
  return in_flight_ && *in_flight_ == snapshot && current_snapshot() == snapshot;
}

void ReportsView::on_report_loaded(const ReportRequestSnapshot& snapshot,
                                   vs::ReportsLoadedState state) {
  if (!should_apply_completed_request(snapshot)) {
    mark_report_pending();
    return;
  }
  // Binds the pages before the flags change, so the report counts as loaded and up to date just
  // when its data has really reached the widgets.
  set_loaded_state(std::move(state));
  has_loaded_data_ = true;
  dirty_ = false;
  set_report_status(t("reports.loaded"), REPORT_LOADED_COLOR);
}

// The failure of a request that no longer matches is not shown, as it says nothing about the
// present filters. Data from an earlier load stays on the pages either way.
void ReportsView::on_report_failed(const ReportRequestSnapshot& snapshot, const QString& message) {
  if (!should_apply_completed_request(snapshot)) {
    mark_report_pending();
    return;
  }
  set_report_status(message.isEmpty() ? t("reports.load_error") : message, COLOR_FAILED);
}

void ReportsView::on_worker_finished(const AsyncTask* task) {
  // A newer worker may already run when an older one's end arrives.
  if (worker_.data() != task)
    return;
  worker_.clear();
  // Cleared here and not in the outcome handlers, which still compare against it; the end of the
  // task is queued behind them.
  in_flight_.reset();
}

// Leaves the view without a task, whether or not one was running, so calling it on close and again
// on destruction is harmless.
void ReportsView::stop_worker() {
  if (worker_) {
    // Nothing of it is delivered any more, and its end is not awaited here.
    worker_->cancel();
    // The task's end no longer reaches on_worker_finished after this, which is why both fields are
    // cleared directly below.
    disconnect(worker_, nullptr, this, nullptr);
    // Blocks the calling thread until the load has ended, so a close during a long load can take
    // as long as the rest of it.
    if (worker_->isRunning())
      worker_->wait();
  }
  worker_.clear();
  in_flight_.reset();
}

// Stops the load first, so no outcome is delivered to a view that is being closed.
void ReportsView::closeEvent(QCloseEvent* event) {
  stop_worker();
  Page::closeEvent(event);
}

// Callers set the drill category and the audit page beforehand, because the rebuild reads them at
// once. The state is kept for later rebuilds.
void ReportsView::set_loaded_state(vs::ReportsLoadedState state) {
  loaded_state_ = std::move(state);
  rebuild_presentation_state();
}

// Derives everything shown from the loaded state, the drill category and the page index. Callers
// change one of these and then call this instead of touching the widgets themselves; before the
// first load it does nothing.
void ReportsView::rebuild_presentation_state() {
  if (!loaded_state_)
    return;
  presentation_ = builder_.build_state(*loaded_state_, {.category_root = category_drill_root_,
                                                        .page_index = audit_page_,
                                                        .page_size = AUDIT_PAGE_SIZE});
  bind_presentation_state();
}

void ReportsView::bind_presentation_state() {
  previous_label_->setText(qs(presentation_->comparisons.previous_text));
  yoy_label_->setText(qs(presentation_->comparisons.yoy_text));
  pages_->bind(*presentation_);
  audit_->bind(presentation_->transactions);
}

// Reads the balances directly on the calling thread, so that this page has content before any
// report is loaded. It may throw; both callers turn that into a status message.
void ReportsView::bind_account_balance_preview() {
  const db::AccountBalanceReport report = service_.load_account_balance_report();
  pages_->bind_account_balance(builder_.build_account_balance_preview(report));
}

// Opens a report kind from outside the combo. A kind outside 0 to REPORT_KIND_COUNT - 1 is
// ignored, since it has neither an entry nor a page.
void ReportsView::set_report_type(int report_kind) {
  if (report_kind < 0 || report_kind >= REPORT_KIND_COUNT)
    return;
  // A changed index moves the page stack through the combo's signal. Setting the same index sends
  // no signal, so the stack is then set directly.
  if (kind_combo_->currentIndex() != report_kind)
    kind_combo_->setCurrentIndex(report_kind);
  else
    pages_->setCurrentIndex(report_kind);
  // Loaded data has already been bound to all the pages, so switching needs no preview and must
  // not mark the report pending.
  if (has_loaded_data_)
    return;
  // Kept until after mark_report_pending, which would otherwise overwrite the message.
  std::optional<QString> failure;
  if (report_kind == REPORT_ACCOUNT_BALANCE) {
    try {
      bind_account_balance_preview();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
  }
  mark_report_pending();
  if (failure)
    set_report_status(*failure, COLOR_FAILED);
}

void ReportsView::refresh() {
  note_refresh();
  guarded(this, [&] {
    // Has to come first: the texts, the filter entries and the status messages below are all
    // looked up in language_.
    language_ = ui_lang(db_);
    retranslate();
    // The filter lists and the balance preview fail in the status line;
    // the rest of the refresh still runs.
    std::optional<QString> failure;
    // Runs one step and keeps its error text for the end. If two steps fail, the later message is
    // the one shown.
    const auto in_status = [&](const auto& work) {
      try {
        work();
      } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
      }
    };
    in_status([&] { refresh_filter_options(); });
    // Outside in_status on purpose of its flow: an error here leaves the rest of the refresh to
    // the surrounding guarded call.
    if (loaded_state_)
      rebuild_presentation_state();
    // Pending controls stay pending, as a refresh does not load with them. The preview is read
    // again just while no report has been loaded, because loaded data fills the balance page
    // itself.
    if (dirty_) {
      if (!has_loaded_data_ && kind_combo_->currentIndex() == REPORT_ACCOUNT_BALANCE)
        in_status([&] { bind_account_balance_preview(); });
      mark_report_pending();
    } else {
      set_report_status(t("reports.loaded.current"), REPORT_LOADED_COLOR);
    }
    // Comes last because both branches above write the status line. An exception with an empty
    // text still gets a general message.
    if (failure)
      set_report_status(failure->isEmpty() ? t("reports.load_error") : *failure, COLOR_FAILED);
  });
}

// Takes a report from the assistant in two independent steps: transactions, if given as an array,
// replace the loaded data, and then a summary message is sent in any case where its texts can be
// built. The filter controls keep their values.
void ReportsView::set_report_payload(const Json& payload) {
  // The references to the period and the summary may bind to this object when the payload lacks
  // them, so it has to live until the end of the method.
  const Json empty = Json::object();
  const Json& period =
      payload.is_object() && payload.contains("period") && payload["period"].is_object()
          ? payload["period"]
          : empty;
  if (payload.is_object() && payload.contains("transactions") &&
      payload["transactions"].is_array()) {
    guarded(this, [&] {
      // The assistant's period carries no year: the From field's year then.
      std::int64_t year = from_date_->date().year();
      // A missing year and one that cannot be converted both keep the year taken from the From
      // field.
      try {
        year = vs::fields::to_optional_int(vs::fields::get(period, "year")).value_or(year);
      } catch (const std::exception&) {
      }
      vs::ReportsLoadedState state =
          service_.build_state_from_transactions(payload["transactions"], year);
      // Reset after the new state has been built, so a throw in the build leaves the present drill
      // level and page untouched.
      category_drill_root_.reset();
      audit_page_ = 0;
      set_loaded_state(std::move(state));
      has_loaded_data_ = true;
      dirty_ = false;
      set_report_status(t("reports.loaded.assistant"), REPORT_LOADED_COLOR);
    });
  }
  guarded(this, [&] {
    const Json& summary =
        payload.is_object() && payload.contains("summary") && payload["summary"].is_object()
            ? payload["summary"]
            : empty;
    // The period in words (the assistant's label for it) and the figures in
    // the book's number format.
    std::string preset;
    // A preset that is missing or not text leaves the string empty, which selects the default
    // period wording below.
    if (period.contains("preset") && period["preset"].is_string())
      preset = period["preset"].get<std::string>();
    const std::string period_label =
        preset.empty() ? i18n::tr("reports.summary.default_period", language_)
                       : i18n::tr("chat.report.period." + preset, language_, preset);
    const vs::PresentationContext shown = vs::PresentationContext::from_db(db_);
    // The assistant's summary of a book of several currencies carries each
    // currency's figures, never their sum.
    const Json& by_currency = vs::fields::get(payload, "summary_by_currency");
    // Called with the same keys for both sources. Without parts per currency it formats the
    // summary's single number, where a missing one appears as a formatted 0.
    const auto figure = [&](const char* key) {
      const std::vector<vs::CurrencyAmount> parts = vs::currency_parts(by_currency, key);
      if (parts.empty())
        return shown.format_amount(summary_number(summary, key));
      return vs::format_currency_total(shown, parts);
    };
    const QString message = catalog_text("reports.summary.reply", language_, {},
                                         {{"period", period_label},
                                          {"income", figure("total_income")},
                                          {"expense", figure("total_expenses")},
                                          {"net", figure("net")}});
    Q_EMIT assistant_message_requested(message, t("reports.title"));
  });
}

// Drilling goes one level deep: while a category is open, clicks on its slices are ignored until
// category_drill_up.
void ReportsView::on_category_slice_clicked(const QString& label) {
  if (!loaded_state_ || category_drill_root_)
    return;
  const std::string name = label.toStdString();
  // The slice's label is the key, so it must equal the category name exactly. A slice without an
  // entry here has nothing to open and the click is dropped.
  if (!loaded_state_->category_children_data.contains(name))
    return;
  category_drill_root_ = name;
  rebuild_presentation_state();
}

// With a single drill level, clearing the root is enough to return to the top.
void ReportsView::category_drill_up() {
  category_drill_root_.reset();
  rebuild_presentation_state();
}

void ReportsView::change_tx_page(int step) {
  if (!loaded_state_)
    return;
  // Rounds the page count up. With a page size of 50, 101 transactions give (101 + 49) / 50 = 3
  // pages, indexes 0 to 2. No transactions give 0, raised to 1 so that the clamp's upper bound is
  // not below its lower one.
  const auto count = static_cast<std::int64_t>(loaded_state_->transactions.size());
  const std::int64_t pages =
      std::max<std::int64_t>(1, (count + AUDIT_PAGE_SIZE - 1) / AUDIT_PAGE_SIZE);
  audit_page_ = std::clamp<std::int64_t>(audit_page_ + step, 0, pages - 1);
  rebuild_presentation_state();
}

// The row counts within the audit page on screen, not within all transactions, so it is looked up
// in the presentation's items.
void ReportsView::open_tx_detail(int row) {
  if (!presentation_)
    return;
  const auto& items = presentation_->transactions.items;
  // The negative case is tested first, because -1 cast to an unsigned size would become a huge
  // number.
  if (row < 0 || static_cast<std::size_t>(row) >= items.size())
    return;
  TransactionDetailDialog dialog(t("reports.tx_detail"),
                                 items[static_cast<std::size_t>(row)].detail_fields, this);
  seams_.run_dialog(dialog);
}

// Replaces whatever the line showed before, so a caller that also marks the report pending must
// set its failure message afterwards.
void ReportsView::set_report_status(const QString& text, const QString& color) {
  status_->setText(text);
  status_->setStyleSheet(QStringLiteral("font-size:11px;color:%1;padding:2px 0 0 0;").arg(color));
}

}  // namespace kelvo::ui

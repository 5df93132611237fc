/*
 * Runs the monthly analysis page: a period row, a background load of a JSON payload and the
 * widgets that draw it. load_report starts at most one worker, and both its outcomes come back
 * through then_finish, which closes the load. A success stores payload_ with loaded_period_, and
 * render_payload turns the payload into view_state_, which the cards, tables and charts read.
 * Changing the period alters only the status line; the shown report stays until the next load. The
 * worker must be stopped before the page is destroyed, because its callbacks use the page.
 */
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <algorithm>
#include <array>
#include <exception>
#include <functional>

#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/views/analysis/waterfall_chart_widget.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/chart_builders.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace vs = app::view_services;

// Also the colour state_color falls back to when a text names no colour.
constexpr const char* IDLE_COLOR = "#9FB3C8";
constexpr const char* LOADING_COLOR = "#F7C16B";
constexpr const char* LOADED_COLOR = "#4EC9B0";
constexpr const char* FAILED_COLOR = "#F48771";
constexpr const char* YEAR_STYLE =
    "QSpinBox{border:1px solid palette(mid);border-radius:3px;padding:3px 8px;}";
// The limits of the year field; a typed year has to fit between them.
constexpr int MIN_YEAR = 1900;
constexpr int MAX_YEAR = 9999;
constexpr int CARD_MIN_HEIGHT = 152;
constexpr int CHART_MIN_HEIGHT = 380;
constexpr int TABLE_MIN_HEIGHT = 220;
constexpr int AXIS_FONT_POINTS = 8;

// A catalog key with the English name that stands in as its fallback.
struct MonthKey {
  const char* key;
  const char* english;
};
// The position gives the month: June is at index 5 and gets the item data 6. The code elsewhere
// selects by month minus one, so the entries must stay in calendar order.
constexpr std::array<MonthKey, 12> MONTHS{{
    {"kelvo.analysis.month.jan", "January"},
    {"kelvo.analysis.month.feb", "February"},
    {"kelvo.analysis.month.mar", "March"},
    {"kelvo.analysis.month.apr", "April"},
    {"kelvo.analysis.month.may", "May"},
    {"kelvo.analysis.month.jun", "June"},
    {"kelvo.analysis.month.jul", "July"},
    {"kelvo.analysis.month.aug", "August"},
    {"kelvo.analysis.month.sep", "September"},
    {"kelvo.analysis.month.oct", "October"},
    {"kelvo.analysis.month.nov", "November"},
    {"kelvo.analysis.month.dec", "December"},
}};

// Chart titles, series names and axis labels are drawn as rich text; names
// from the ledger must show as written.
QString chart_text(const std::string& text) {
  // A name such as A<B becomes A&lt;B, which rich text draws as A<B again.
  return qs(text).toHtmlEscaped();
}

// A colour from the view state, as a name the style sheets and charts take.
QColor state_color(const std::string& text) {
  const QColor parsed(qs(text));
  // Callers take name() of the result; an invalid colour would give black there, so the idle
  // colour is used instead.
  return parsed.isValid() ? parsed : QColor(QLatin1String(IDLE_COLOR));
}

// Hands back the widget and, through the reference, its layout. The margins are zero so that the
// panel's content lines up with the widgets around it.
QWidget* panel(QWidget* parent, QVBoxLayout*& layout) {
  auto* widget = new QWidget(parent);
  layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  return widget;
}

// Rows have four cells whatever the table needs, and columns says how many of them are used: with
// 2, cells 2 and 3 are ignored. It must not exceed four.
void fill_rows(QTableWidget* table, const std::vector<std::array<QString, 4>>& rows, int columns) {
  table->clearContents();
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < columns; ++c) {
      auto* item =
          new QTableWidgetItem(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
      // Amounts sit in the odd columns.
      if (c % 2 == 1)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item.
      table->setItem(r, c, item);
    }
  }
}

// Rows of a name and an amount text: the top rows or their drill-down.
template <class Row>
void fill_amount_rows(QTableWidget* table, const std::vector<Row>& rows) {
  // Pads each pair to the four cells fill_rows expects, then has it show the first two, which puts
  // the amount in column 1 and so aligns it right.
  std::vector<std::array<QString, 4>> cells;
  cells.reserve(rows.size());
  for (const Row& row : rows)
    cells.push_back({qs(row.name), qs(row.amount_text), {}, {}});
  fill_rows(table, cells, 2);
}

// The colours go through state_color, so a card never receives a colour name that cannot be read.
void bind_card(CardWidget* card, const vs::KelvoAnalysisCardState& state) {
  card->set_value(qs(state.value));
  card->set_color(state_color(state.color).name());
  card->set_context(qs(state.primary_text), state_color(state.primary_color).name(),
                    qs(state.secondary_text), state_color(state.secondary_color).name());
}

}  // namespace

// language_ is set in the initializer list because build_layout already needs it for its texts.
// The page starts on the current month without loading a report.
KelvoAnalysisView::KelvoAnalysisView(const KelvoAnalysisViewContext& context, QWidget* parent)
    : Page(parent),
      context_(context),
      message_builder_(context.db),
      view_state_builder_(context.db),
      language_(ui_lang(context.db)) {
  build_layout();
  const QDate today = context_.seams.today();
  // The list counts from 0: in March, month 3 selects index 2. Both fields are set before their
  // signals are connected, so the status is worked out once, at the end.
  month_combo_->setCurrentIndex(today.month() - 1);
  year_spin_->setValue(today.year());
  // A new period only updates the status line; loading waits for the button or run_report.
  connect(month_combo_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [this] { mark_report_pending(); }); });
  connect(year_spin_, &QSpinBox::valueChanged, this,
          [this] { guarded(this, [this] { mark_report_pending(); }); });
  mark_report_pending();
}

// Ends a running load before the members go, since its callbacks would otherwise reach a destroyed
// page.
KelvoAnalysisView::~KelvoAnalysisView() {
  stop_worker();
}

// Uses the language kept in language_, not the database, so refresh has to update that member
// before it draws texts.
QString KelvoAnalysisView::text(const char* key, const char* fallback) const {
  return catalog_text(key, language_, fallback);
}

// Makes a read-only table with as many columns as there are headers. It starts with the page as
// parent and moves to the right panel when it is added to a layout there.
QTableWidget* KelvoAnalysisView::make_table(const char* object_name, const QStringList& headers) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), this);
  table->setObjectName(QLatin1String(object_name));
  table->setHorizontalHeaderLabels(headers);
  set_empty_state(table, language_);
  // The mode for all columns comes first, then the exception for column 0; reversed, the first
  // column would not stretch.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One whole row at a time, which suits the drill-down tables: they show the details of a single
  // pick.
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setAlternatingRowColors(true);
  table->setStyleSheet(QLatin1String(TABLE_STYLE));
  table->setMinimumHeight(TABLE_MIN_HEIGHT);
  return table;
}

// Called once, by the constructor. Fixed headings get their texts here, in the language read at
// construction. Several steps depend on order: labels must exist before they are styled, and the
// trend list is filled before its signal is connected.
void KelvoAnalysisView::build_layout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(20, 16, 20, 16);
  root->setSpacing(10);
  QLabel* title = section_title(text("kelvo.analysis.title", "📈 KELVO Analysis"), this);
  title->setObjectName(QStringLiteral("page_title"));
  root->addWidget(title);

  const ScrollableContainer container = build_scrollable_container(this);
  scroll_ = container.scroll;
  scroll_->setObjectName(QStringLiteral("analysis_scroll"));
  // The title above is outside the scroll area and stays in place while the report scrolls.
  root->addWidget(scroll_, 1);
  QWidget* content = container.content;
  QVBoxLayout* layout = container.layout;

  // The period row.
  auto* period = new QHBoxLayout();
  period->addWidget(new QLabel(text("kelvo.analysis.filter.month", "Month:"), content));
  month_combo_ = new QComboBox(content);
  month_combo_->setObjectName(QStringLiteral("analysis_month_combo"));
  month_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  // The item data is the month number from 1 to 12, which selected_period reads back.
  for (std::size_t i = 0; i < MONTHS.size(); ++i)
    month_combo_->addItem(text(MONTHS[i].key, MONTHS[i].english), static_cast<int>(i) + 1);
  period->addWidget(month_combo_);
  period->addWidget(new QLabel(text("kelvo.analysis.filter.year", "Year:"), content));
  // take_over and set_requested_period cast the field to this concrete type. With another spin box
  // class the cast would give null and the year would not be handed over.
  year_spin_ = new IntegerEntrySpinBox(content);
  year_spin_->setObjectName(QStringLiteral("analysis_year_spin"));
  year_spin_->setRange(MIN_YEAR, MAX_YEAR);
  year_spin_->setStyleSheet(QLatin1String(YEAR_STYLE));
  period->addWidget(year_spin_);
  update_btn_ = make_toolbar_btn(text("kelvo.analysis.update", "Update report"), content);
  update_btn_->setObjectName(QStringLiteral("analysis_update_btn"));
  // The button asks for the assistant messages as well as the report.
  connect(update_btn_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { load_report(true); }); });
  period->addWidget(update_btn_);
  period->addStretch();
  layout->addLayout(period);

  status_lbl_ = new QLabel(content);
  status_lbl_->setObjectName(QStringLiteral("analysis_status_lbl"));
  // Plain text shows a message as written and never reads it as markup.
  status_lbl_->setTextFormat(Qt::PlainText);
  status_lbl_->setWordWrap(true);
  layout->addWidget(status_lbl_);
  mixed_note_ = new QLabel(content);
  mixed_note_->setObjectName(QStringLiteral("analysis_mixed_currencies"));
  mixed_note_->setTextFormat(Qt::PlainText);
  mixed_note_->setWordWrap(true);
  // The length is passed with the pointer, so the constant needs no terminating zero.
  mixed_note_->setStyleSheet(
      QStringLiteral("color:%1;")
          .arg(QLatin1String(vs::ANALYSIS_MIXED_COLOR.data(),
                             static_cast<qsizetype>(vs::ANALYSIS_MIXED_COLOR.size()))));
  // Shown by render_payload only when the report carries a note.
  mixed_note_->hide();
  layout->addWidget(mixed_note_);

  // The waterfall with its legend and summary.
  layout->addWidget(sub_title(text("kelvo.analysis.waterfall", "Income flow waterfall"), content));
  // A month of several currencies draws one waterfall per currency, each
  // under its code; the first is `waterfall_`.
  auto* waterfalls = new QWidget(content);
  waterfalls->setObjectName(QStringLiteral("analysis_waterfalls"));
  // The charts have a box and layout of their own, so render_waterfall_chart can append more of
  // them without disturbing the widgets below.
  waterfalls_ = new QVBoxLayout(waterfalls);
  waterfalls_->setContentsMargins(0, 0, 0, 0);
  waterfall_code_ = new QLabel(waterfalls);
  waterfall_code_->setObjectName(QStringLiteral("analysis_waterfall_currency"));
  waterfall_code_->setTextFormat(Qt::PlainText);
  waterfall_code_->setStyleSheet(QStringLiteral("font-weight:700;"));
  // Visible only when the report has charts per currency; a single chart needs no code above it.
  waterfall_code_->hide();
  waterfalls_->addWidget(waterfall_code_);
  waterfall_ = make_waterfall(waterfalls, QStringLiteral("analysis_waterfall"));
  waterfalls_->addWidget(waterfall_, 1);
  layout->addWidget(waterfalls, 2);
  waterfall_legend_ = new QLabel(content);
  waterfall_legend_->setObjectName(QStringLiteral("analysis_waterfall_legend"));
  // Built from catalog texts and palette colours only.
  waterfall_legend_->setTextFormat(Qt::RichText);
  waterfall_legend_->setWordWrap(true);
  layout->addWidget(waterfall_legend_);
  waterfall_summary_ = new QLabel(
      text("kelvo.analysis.waterfall.empty",
           "Refresh the report to see how income flows into expenses, savings, or financing."),
      content);
  waterfall_summary_->setObjectName(QStringLiteral("analysis_waterfall_summary"));
  waterfall_summary_->setTextFormat(Qt::PlainText);
  waterfall_summary_->setWordWrap(true);
  layout->addWidget(waterfall_summary_);
  // Styles the legend and the summary, so it can run only after both labels exist.
  apply_secondary_text_styles();

  // The KPI cards.
  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  // Zero until a report is loaded, written as the book writes amounts.
  const QString zero = qs(vs::PresentationContext::from_db(context_.db).format_amount(0.0));
  // Builds a card and appends it to the row, so the order of the calls below is the order from
  // left to right. The colour given here lasts until bind_card sets the one from the report.
  const auto card = [&](const char* name, const char* key, const char* english, const char* color) {
    auto* widget = new CardWidget(text(key, english), zero, QLatin1String(color), content);
    widget->setObjectName(QLatin1String(name));
    widget->setMinimumHeight(CARD_MIN_HEIGHT);
    cards->addWidget(widget);
    return widget;
  };
  income_card_ = card("analysis_income_card", "dashboard.card.income", "Income", "#4EC9B0");
  expense_card_ = card("analysis_expense_card", "dashboard.card.expense", "Expense", "#F48771");
  balance_card_ = card("analysis_balance_card", "dashboard.card.net", "Net", "#D6DEE8");
  savings_card_ = card("analysis_savings_card", "dashboard.card.savings", "Savings", "#86A9FF");
  layout->addLayout(cards);

  layout->addWidget(sub_title(text("kelvo.analysis.ytd", "YTD cumulative trend"), content));
  ytd_chart_ = new QChartView(content);
  ytd_chart_->setObjectName(QStringLiteral("analysis_ytd_chart"));
  configure_chart_view(ytd_chart_, CHART_MIN_HEIGHT);
  layout->addWidget(ytd_chart_, 2);

  // The top tables with their drill-downs.
  const QString amount = text("reports.col.amount", "Amount");
  const QString detail = text("kelvo.analysis.col.detail", "Detail");
  auto* tables = new QHBoxLayout();
  tables->setSpacing(12);
  QVBoxLayout* left = nullptr;
  QWidget* left_panel = panel(content, left);
  left->addWidget(
      sub_title(text("kelvo.analysis.top_categories", "Top 5 expenses by category"), left_panel));
  top_categories_ = make_table("analysis_top_categories_table",
                               {text("reports.col.category", "Category"), amount});
  left->addWidget(top_categories_);
  category_detail_title_ = new QLabel(
      text("kelvo.analysis.category_detail.empty", "Select a category to see the drilldown."),
      left_panel);
  category_detail_title_->setObjectName(QStringLiteral("analysis_category_detail_title"));
  category_detail_title_->setTextFormat(Qt::PlainText);
  category_detail_title_->setWordWrap(true);
  left->addWidget(category_detail_title_);
  category_detail_ = make_table("analysis_category_detail_table", {detail, amount});
  left->addWidget(category_detail_);

  QVBoxLayout* right = nullptr;
  QWidget* right_panel = panel(content, right);
  right->addWidget(
      sub_title(text("kelvo.analysis.top_tags", "Top 5 expenses by tag"), right_panel));
  top_tags_ =
      make_table("analysis_top_tags_table", {text("kelvo.analysis.col.tag", "Tag"), amount});
  right->addWidget(top_tags_);
  tag_detail_title_ = new QLabel(
      text("kelvo.analysis.tag_detail.empty", "Select a tag to see its composition."), right_panel);
  tag_detail_title_->setObjectName(QStringLiteral("analysis_tag_detail_title"));
  tag_detail_title_->setTextFormat(Qt::PlainText);
  tag_detail_title_->setWordWrap(true);
  right->addWidget(tag_detail_title_);
  tag_detail_ = make_table("analysis_tag_detail_table", {detail, amount});
  right->addWidget(tag_detail_);
  tables->addWidget(left_panel, 1);
  tables->addWidget(right_panel, 1);
  layout->addLayout(tables, 2);
  // The clicked row number is the index into the section's top_rows, so the table must not be
  // sorted or filtered apart from that list.
  connect(top_categories_, &QTableWidget::cellClicked, this,
          [this](int row, int) { guarded(this, [&] { on_top_category_selected(row); }); });
  connect(top_tags_, &QTableWidget::cellClicked, this,
          [this](int row, int) { guarded(this, [&] { on_top_tag_selected(row); }); });

  // Expenses per income category, hidden until a report has rows for it.
  income_vs_expense_title_ = sub_title(
      text("report.income_vs_expense.title", "Income vs Expenses by Income Category"), content);
  income_vs_expense_title_->setObjectName(QStringLiteral("analysis_income_vs_expense_title"));
  layout->addWidget(income_vs_expense_title_);
  // One heading serves both amount columns, which are columns 1 and 3, the odd ones that fill_rows
  // aligns right.
  const QString pair_amount = text("report.income_vs_expense.col.amount", "Amount");
  income_vs_expense_ = make_table(
      "analysis_income_vs_expense_table",
      {text("report.income_vs_expense.col.income_category", "Income Category"), pair_amount,
       text("report.income_vs_expense.col.expense_category", "Expense Category"), pair_amount});
  layout->addWidget(income_vs_expense_, 1);
  income_vs_expense_title_->hide();
  income_vs_expense_->hide();

  // The trend chart and its switch.
  auto* trend = new QHBoxLayout();
  trend->addWidget(sub_title(text("kelvo.analysis.trend", "Time trend"), content));
  trend->addSpacing(12);
  trend->addWidget(new QLabel(text("kelvo.analysis.view", "View:"), content));
  trend_combo_ = new QComboBox(content);
  trend_combo_->setObjectName(QStringLiteral("analysis_trend_combo"));
  trend_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  trend_combo_->setMaximumWidth(140);
  // The item data is the name render_trend_chart looks for among the trend charts; the visible
  // text is translated and cannot serve for that.
  trend_combo_->addItem(text("dashboard.card.income", "Income"), QStringLiteral("income"));
  trend_combo_->addItem(text("dashboard.card.expense", "Expense"), QStringLiteral("expense"));
  // Connected after the items are added, because the first addItem already changes the current
  // index.
  connect(trend_combo_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [this] { render_trend_chart(); }); });
  trend->addWidget(trend_combo_);
  trend->addStretch();
  layout->addLayout(trend);
  trend_chart_ = new QChartView(content);
  trend_chart_->setObjectName(QStringLiteral("analysis_trend_chart"));
  configure_chart_view(trend_chart_, CHART_MIN_HEIGHT);
  layout->addWidget(trend_chart_, 2);
  layout->addStretch();
}

// Reads the palette at each call, and refresh calls it again, so a changed theme reaches both
// labels.
void KelvoAnalysisView::apply_secondary_text_styles() {
  // The theme's muted text colour: its midlight role is a background shade,
  // on which these texts could not be read.
  const QString muted = palette().color(QPalette::PlaceholderText).name();
  waterfall_legend_->setStyleSheet(
      QStringLiteral("color:%1;font-size:11px;padding:0 2px 0 2px;").arg(muted));
  waterfall_summary_->setStyleSheet(
      QStringLiteral("color:%1;font-size:12px;padding:4px 2px 10px 2px;").arg(muted));
}

// Text and colour are set together, so a message never keeps the colour of the one before.
void KelvoAnalysisView::set_status(const QString& text, const QString& color) {
  status_lbl_->setText(text);
  status_lbl_->setStyleSheet(
      QStringLiteral("font-size:11px;color:%1;padding:0 2px 4px 2px;").arg(color));
}

// Gives the year first and the month second, the order in which loaded_period_ is stored and
// compared. Without a current list entry the month falls back to 1.
std::pair<int, int> KelvoAnalysisView::selected_period() const {
  const QVariant month_data = month_combo_->currentData();
  const int month = month_data.isValid() ? month_data.toInt() : 1;
  return {year_spin_->value(), month};
}

// Works out the status from the state alone, in a fixed order: loading, nothing loaded, period
// changed, up to date. With (2024, 3) loaded, choosing April gives the changed-period text, and
// going back to March gives the loaded text again without a new load. Loading comes first so that
// a change of period meanwhile does not hide it.
void KelvoAnalysisView::mark_report_pending() {
  if (is_loading()) {
    set_status(text("kelvo.analysis.status.loading", "Analyzing your data..."),
               QLatin1String(LOADING_COLOR));
  } else if (!payload_) {
    set_status(text("kelvo.analysis.idle_hint",
                    "The view is ready. Press 'Update report' to load the KELVO analysis."));
  } else if (loaded_period_ != selected_period()) {
    set_status(text("kelvo.analysis.pending",
                    "The period changed. The last loaded analysis remains visible until you "
                    "press 'Update report'."));
  } else {
    set_status(text("kelvo.analysis.loaded",
                    "Showing the last loaded analysis. You can refresh it at any time."),
               QLatin1String(LOADED_COLOR));
  }
}

// Takes the same path as the Update button, but the caller decides whether the assistant gets
// messages.
void KelvoAnalysisView::run_report(bool emit_to_assistant) {
  load_report(emit_to_assistant);
}

// Checks, locks the button and starts the worker, then returns; the result arrives later through
// the callbacks. Each refusal leaves the report shown so far untouched.
void KelvoAnalysisView::load_report(bool emit_to_assistant) {
  const QString loading = text("kelvo.analysis.status.loading", "Analyzing your data...");
  if (is_loading()) {
    // One load at a time: the request is dropped, whatever it asked for.
    set_status(loading, QLatin1String(LOADING_COLOR));
    return;
  }
  // A year typed that does not read is refused, never loaded as the last one.
  if (const std::optional<QString> refused = typed_entry_message(*year_spin_, language_)) {
    set_status(*refused, QLatin1String(FAILED_COLOR));
    return;
  }
  // The period is fixed here and copied into both callbacks. The fields may change during the
  // load, and the result is still stored under the period it was made for.
  const auto [year, month] = selected_period();
  // on_report_finished enables the button again, or closeEvent if the load is cancelled there.
  update_btn_->setEnabled(false);
  set_status(loading, QLatin1String(LOADING_COLOR));

  AsyncOptions options;
  options.receiver = this;
  options.anchor = this;
  // The failure's own text is not shown; the page says what it can.
  options.on_failure = [this](const std::exception_ptr&) {
    then_finish([this] { on_report_error(); });
  };
  vs::KelvoAnalysisService& service = context_.service;
  // The loading function captures the service and two numbers but not the page, so the background
  // work touches no widgets. The service is held by reference and must outlive the load.
  worker_ = context_.async.start(
      [&service, year = year, month = month] { return service.load_payload(year, month); },
      [this, emit_to_assistant, year = year, month = month](Json payload) {
        // Capturing by reference is enough, because then_finish calls the handler before it
        // returns.
        then_finish([&] { on_report_loaded(std::move(payload), emit_to_assistant, year, month); });
      },
      std::move(options));
}

// Shared by success and failure, so the closing steps are in one place.
void KelvoAnalysisView::then_finish(const std::function<void()>& handle) {
  // The load ends whatever its handler does; what the handler raised is then
  // reported by the caller's guard.
  std::exception_ptr failure;
  try {
    handle();
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after the handler, because it needs to know whether a payload is stored by then. If
  // drawing throws, the button is still enabled and the worker cleared before the exception goes
  // on.
  on_report_finished();
  if (failure)
    std::rethrow_exception(failure);
}

void KelvoAnalysisView::on_report_loaded(Json payload, bool emit_to_assistant, int year,
                                         int month) {
  // The payload and its period are set together, before anything is drawn. mark_report_pending
  // compares the fields with this period, so a mismatch would describe the shown report wrongly.
  payload_ = std::move(payload);
  loaded_period_ = std::make_pair(year, month);
  render_payload();
  set_status(text("kelvo.analysis.status.loaded", "KELVO analysis loaded."),
             QLatin1String(LOADED_COLOR));
  // Waits for the next turn of the event loop, so that the new content can be laid out before the
  // page scrolls to its top. With the page as context, the timer is dropped if the page goes
  // first.
  QTimer::singleShot(0, this, [this] { scroll_->verticalScrollBar()->setValue(0); });
  if (!emit_to_assistant)
    return;
  // Sends one signal per message, in the builder's order, once the report is drawn.
  for (const vs::KelvoAnalysisMessage& message :
       message_builder_.build_assistant_messages(*payload_, language_))
    Q_EMIT assistant_message_requested(qs(message.text), qs(message.title));
}

// Leaves payload_ and loaded_period_ alone, so an earlier report stays on screen after a failed
// load.
void KelvoAnalysisView::on_report_error() {
  const QString message =
      text("kelvo.analysis.load_error",
           "The KELVO analysis could not be loaded. Review the period and try again.");
  notify_warning(this, text("kelvo.analysis.dialog_title", "KELVO Analysis"), message);
  set_status(message, QLatin1String(FAILED_COLOR));
}

// With a payload the status is worked out afresh, which shows the changed-period text if the
// fields were moved during the load. Without one it is left as it is, so the error text of a
// failed first load remains.
void KelvoAnalysisView::on_report_finished() {
  update_btn_->setEnabled(true);
  worker_ = nullptr;
  if (payload_)
    mark_report_pending();
}

// Does nothing when no load is running. Otherwise it blocks the caller until the task has ended,
// so a slow load delays closing or destroying the page.
void KelvoAnalysisView::stop_worker() {
  if (worker_.isNull())
    return;
  // A cancelled task delivers nothing more; its thread is then waited for
  // with no time limit.
  worker_->cancel();
  worker_->wait();
  worker_ = nullptr;
}

void KelvoAnalysisView::closeEvent(QCloseEvent* event) {
  if (!worker_.isNull()) {
    // A cancelled load never reaches on_report_finished, so the button and the status are put
    // right here.
    stop_worker();
    update_btn_->setEnabled(true);
    mark_report_pending();
  }
  Page::closeEvent(event);
}

// Draws the stored payload again without asking the service for new data. The language is read
// first because the texts drawn afterwards depend on it.
void KelvoAnalysisView::refresh() {
  note_refresh();
  language_ = ui_lang(context_.db);
  apply_secondary_text_styles();
  if (payload_)
    render_payload();
  mark_report_pending();
}

// Carries the period and the last report over from another instance of this page, so that the
// report need not be loaded again. Another kind of page, or the page itself, is ignored. A load
// still running in the previous page is not taken along.
void KelvoAnalysisView::take_over(Page& previous) {
  auto* before = qobject_cast<KelvoAnalysisView*>(&previous);
  if (before == nullptr || before == this)
    return;
  // Copying the index is enough, as both pages fill their list from MONTHS.
  month_combo_->setCurrentIndex(before->month_combo_->currentIndex());
  if (auto* year = qobject_cast<IntegerEntrySpinBox*>(year_spin_))
    hand_over_whole(*year, before->year_spin_->value());
  // Copied, not moved, so the previous page keeps a complete state. view_state_ is not copied;
  // render_payload builds it anew.
  payload_ = before->payload_;
  loaded_period_ = before->loaded_period_;
  if (payload_)
    render_payload();
  // Setting the fields above may already have updated the status while payload and period were
  // still the old ones; this call settles it.
  mark_report_pending();
}

// Only sets the month and year fields; loading is a separate step. A missing period or one that is
// no object changes nothing, and an unknown preset selects the current month.
void KelvoAnalysisView::set_requested_period(const std::optional<Json>& period) {
  if (!period || !period->is_object())
    return;
  // A missing key and a blank value both give an empty string, so the code below needs one test
  // for either.
  const auto field = [&](const char* key) {
    const auto it = period->find(key);
    return it == period->end() ? std::string() : core::trimmed(vs::payload::text(*it));
  };
  const std::string preset = core::lower(field("preset"));
  QDate target = context_.seams.today();
  if (preset == "last_month") {
    // Going back by the day of the month lands on the last day of the month before: 15 March 2024
    // less 15 days is 29 February. 10 January 2024 gives 31 December 2023, so the year follows
    // too.
    target = target.addDays(-target.day());
  } else if (preset == "custom") {
    // The end of the range decides: from 2024-01-15 to 2024-03-10 selects March 2024. The start is
    // read only when the end is empty, and a date that does not parse as ISO leaves today's month.
    std::string candidate = field("to");
    if (candidate.empty())
      candidate = field("from");
    if (!candidate.empty()) {
      const QDate parsed = QDate::fromString(qs(candidate), Qt::ISODate);
      if (parsed.isValid())
        target = parsed;
    }
  }
  month_combo_->setCurrentIndex(target.month() - 1);
  // The year a request names reaches the field as typed: one it cannot
  // take is refused by the page's Update, never another year.
  if (auto* year = qobject_cast<IntegerEntrySpinBox*>(year_spin_))
    hand_over_whole(*year, target.year());
}

// The one place that sets view_state_, so it has to run before the other render methods can show a
// new report. Without a payload it clears the state and leaves the widgets as they are.
void KelvoAnalysisView::render_payload() {
  if (!payload_) {
    view_state_.reset();
    return;
  }
  view_state_ = view_state_builder_.build_state(*payload_);
  // The reference stays good for the rest of the method because nothing called below replaces
  // view_state_.
  const vs::KelvoAnalysisViewState& state = *view_state_;
  mixed_note_->setText(qs(state.mixed_currencies_note));
  mixed_note_->setVisible(!state.mixed_currencies_note.empty());
  bind_card(income_card_, state.income_card);
  bind_card(expense_card_, state.expense_card);
  bind_card(balance_card_, state.balance_card);
  bind_card(savings_card_, state.savings_card);

  fill_amount_rows(top_categories_, state.categories.top_rows);
  if (state.categories.top_rows.empty()) {
    // Row -1 matches no entry, so the detail table is emptied and shows the section's own empty
    // title.
    on_top_category_selected(-1);
  } else {
    // selectRow does not emit cellClicked, so the drill-down has to be filled by a direct call.
    // Without it, details from the previous report would stay beside the new rows.
    top_categories_->selectRow(0);
    on_top_category_selected(0);
  }
  fill_amount_rows(top_tags_, state.tags.top_rows);
  if (state.tags.top_rows.empty()) {
    on_top_tag_selected(-1);
  } else {
    top_tags_->selectRow(0);
    on_top_tag_selected(0);
  }

  render_ytd_chart();
  render_waterfall_chart();
  render_trend_chart();
  render_income_vs_expense_section();
}

// Serves categories and tags alike. A valid row shows its title and details. Any other row takes
// the section's empty title, and a null section, meaning no report is drawn yet, takes the fixed
// empty text.
void KelvoAnalysisView::show_drilldown(const vs::KelvoAnalysisDrilldownSection* section, int row,
                                       const QString& empty_text, QLabel* title,
                                       QTableWidget* table) {
  if (section != nullptr && row >= 0 && row < static_cast<int>(section->top_rows.size())) {
    const vs::KelvoAnalysisDrilldownRow& picked = section->top_rows[static_cast<std::size_t>(row)];
    title->setText(qs(picked.detail_title));
    fill_amount_rows(table, picked.detail_rows);
    return;
  }
  title->setText(section != nullptr ? qs(section->empty_title) : empty_text);
  // The row type is spelled out because the template cannot deduce it from empty braces. Passing
  // no rows clears the earlier details.
  fill_amount_rows(table, std::vector<vs::KelvoAnalysisAmountRow>{});
}

void KelvoAnalysisView::on_top_category_selected(int row) {
  // The pointer leads into view_state_ and is used only during the call, so a later render cannot
  // leave it dangling.
  show_drilldown(
      view_state_ ? &view_state_->categories : nullptr, row,
      text("kelvo.analysis.category_detail.empty", "Select a category to see the drilldown."),
      category_detail_title_, category_detail_);
}

void KelvoAnalysisView::on_top_tag_selected(int row) {
  show_drilldown(view_state_ ? &view_state_->tags : nullptr, row,
                 text("kelvo.analysis.tag_detail.empty", "Select a tag to see its composition."),
                 tag_detail_title_, tag_detail_);
}

// The same escaping as chart_text, returned as the string type the chart states use.
std::string KelvoAnalysisView::escaped(const std::string& text) {
  return chart_text(text).toStdString();
}

// Changes the chart in place and returns it, so the call can sit between building and replacing.
// The axes must already be attached, since only those are visited.
QChart* KelvoAnalysisView::with_axis_font(QChart* chart) {
  for (QAbstractAxis* axis : chart->axes()) {
    QFont font = axis->labelsFont();
    font.setPointSize(AXIS_FONT_POINTS);
    axis->setLabelsFont(font);
  }
  return chart;
}

// setChart gives the view the new chart and leaves the old one to the caller, so it is deleted
// here or each redraw would leak one. The order matters: the view must have let go of the old
// chart first.
void KelvoAnalysisView::replace_chart(QChartView* view, QChart* chart) {
  QChart* previous = view->chart();
  view->setChart(chart);
  delete previous;
}

void KelvoAnalysisView::render_ytd_chart() {
  if (!view_state_)
    return;
  // The report charts' builder: lines of several currencies each on their
  // currency's own value axis.
  const vs::KelvoAnalysisLineChartState& state = view_state_->ytd_chart;
  // The number format is read for each drawing, so a changed setting shows at the next refresh.
  vs::BarLineChartState chart{
      .title = escaped(state.title),
      .number_format = vs::PresentationContext::from_db(context_.db).number_format};
  for (const std::string& label : state.labels)
    chart.categories.push_back(escaped(label));
  for (const vs::KelvoAnalysisLineSeries& line : state.series) {
    // Name and colour are converted for the chart, while the points and the currency pass through
    // as they are.
    chart.line_series.push_back({escaped(line.name), line.points,
                                 state_color(line.color).name().toStdString(), line.currency});
  }
  replace_chart(ytd_chart_, with_axis_font(make_bar_line_chart(chart, palette())));
}

// Used for the permanent chart and the added ones, so all share the same text for missing data.
// The parent owns the result.
WaterfallChartWidget* KelvoAnalysisView::make_waterfall(QWidget* parent, const QString& name) {
  auto* chart = new WaterfallChartWidget(context_.db, parent);
  chart->setObjectName(name);
  chart->set_empty_state_text(
      text("kelvo.analysis.waterfall.no_data", "There is not enough data to plot the waterfall."));
  return chart;
}

// Draws either the single chart or one per currency. With three currencies, the permanent chart
// takes entry 0 and the loop adds entries 1 and 2, which makes four extra widgets: two labels and
// two charts.
void KelvoAnalysisView::render_waterfall_chart() {
  if (!view_state_)
    return;
  const auto steps_of = [](const vs::KelvoAnalysisWaterfallState& chart) {
    std::vector<Json> steps;
    steps.reserve(chart.steps.size());
    for (const vs::KelvoAnalysisWaterfallStep& step : chart.steps)
      steps.push_back(step.as_dict());
    return steps;
  };
  // Deleting a widget also takes it out of its layout. The list is cleared at once, so the next
  // render cannot delete the same pointers again.
  for (QWidget* extra : extra_waterfalls_)
    delete extra;
  extra_waterfalls_.clear();
  const vs::KelvoAnalysisWaterfallState& state = view_state_->waterfall;
  const std::vector<vs::KelvoAnalysisWaterfallState>& charts = view_state_->currency_waterfalls;
  waterfall_code_->setVisible(!charts.empty());
  if (charts.empty()) {
    waterfall_->set_steps(steps_of(state));
  } else {
    // Each currency's chart adds that currency's rows alone.
    waterfall_code_->setText(qs(charts.front().currency));
    waterfall_->set_steps(steps_of(charts.front()));
    QWidget* box = waterfall_->parentWidget();
    for (std::size_t i = 1; i < charts.size(); ++i) {
      const QString code = qs(charts[i].currency);
      auto* label = new QLabel(code, box);
      // The code makes the name unique per currency: EUR gives analysis_waterfall_currency_EUR
      // here and analysis_waterfall_EUR for the chart.
      label->setObjectName(QStringLiteral("analysis_waterfall_currency_") + code);
      label->setTextFormat(Qt::PlainText);
      label->setStyleSheet(waterfall_code_->styleSheet());
      WaterfallChartWidget* chart =
          make_waterfall(box, QStringLiteral("analysis_waterfall_") + code);
      // Takes the first chart's minimum height, so that no currency's chart is squeezed more than
      // another.
      chart->setMinimumHeight(waterfall_->minimumHeight());
      chart->set_steps(steps_of(charts[i]));
      waterfalls_->addWidget(label);
      waterfalls_->addWidget(chart, 1);
      // Both widgets are recorded, because the next render removes exactly what this list holds.
      extra_waterfalls_ << label << chart;
    }
  }
  // Legend and summary come from the overall state in both cases, not from the charts per
  // currency.
  waterfall_legend_->setText(qs(state.legend_html));
  waterfall_summary_->setText(qs(state.summary_text));
}

// Runs at each render and whenever the switch changes; it needs only view_state_, so switching
// loads nothing.
void KelvoAnalysisView::render_trend_chart() {
  if (!view_state_)
    return;
  QString section = trend_combo_->currentData().toString();
  if (section.isEmpty())
    section = QStringLiteral("income");
  const std::string wanted = section.toStdString();
  const vs::KelvoAnalysisStackedBarChartState* state = nullptr;
  // Bound by reference on purpose: the pointer kept below must lead into view_state_, not to a
  // copy that ends with the loop.
  for (const auto& [name, chart] : view_state_->trend_charts) {
    if (name == wanted) {
      state = &chart;
      break;
    }
  }
  // A section the report does not hold leaves the chart shown before in place.
  if (state == nullptr)
    return;
  // Segments side by side in each period, in the report charts' builder:
  // the segments of several currencies each on their currency's own axis.
  vs::BarChartState chart{
      .title = escaped(state->title),
      .number_format = vs::PresentationContext::from_db(context_.db).number_format};
  for (const std::string& label : state->labels)
    chart.categories.push_back(escaped(label));
  for (const vs::KelvoAnalysisBarSeries& segment : state->series) {
    chart.series.push_back({escaped(segment.name), segment.values,
                            state_color(segment.color).name().toStdString(), segment.currency});
  }
  replace_chart(trend_chart_, with_axis_font(make_bar_chart(chart, palette())));
}

// Title and table are shown or hidden as a pair, so no heading stands above nothing. They are
// hidden both without a report and when the report has no such rows.
void KelvoAnalysisView::render_income_vs_expense_section() {
  if (!view_state_ || view_state_->income_vs_expense.rows.empty()) {
    income_vs_expense_title_->hide();
    income_vs_expense_->hide();
    return;
  }
  income_vs_expense_title_->show();
  income_vs_expense_->show();
  std::vector<std::array<QString, 4>> cells;
  for (const vs::KelvoAnalysisIncomeExpenseRow& row : view_state_->income_vs_expense.rows) {
    cells.push_back({qs(row.income_category), qs(row.income_amount_text), qs(row.expense_category),
                     qs(row.expense_amount_text)});
  }
  // All four cells are used here: an income category with its amount, then an expense category
  // with its amount.
  fill_rows(income_vs_expense_, cells, 4);
}

}  // namespace kelvo::ui

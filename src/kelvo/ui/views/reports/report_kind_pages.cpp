/*
 * Draws the seven kinds of report as stacked pages of tables and charts. The constructor builds
 * the pages in kind order, retranslate() sets their texts, and bind() takes a whole presentation
 * state, compares it with the one bound before and refills the tables that differ. Charts are
 * drawn late: bind() only marks them stale, and bind_chart() draws the one on the visible page,
 * then each other one when its page is first shown. The page index ties all this together, as
 * sub-title keys, stale flags and the cases in bind_chart() use the same number.
 */
#include "kelvo/ui/views/reports/report_kind_pages.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChartView>
#include <algorithm>
#include <array>
#include <string_view>

#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/widgets/chart_builders.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

// Sub-title keys of the pages, in kind order.
constexpr std::array<const char*, 7> SUB_TITLE_KEYS{
    "menu.reports.total",          "menu.reports.category", "menu.reports.account_trend",
    "menu.reports.cash_flow",      "reports.by_tag",        "reports.by_budget",
    "menu.reports.account_balance"};

// Column headers by catalog key; a key without a dot is shown as it is.
using Columns = std::vector<const char*>;
// In each of these lists the order has to match the cells of the rows bound to the table, because
// bind_table_rows() puts cell number c into column c. They live as long as the program, so a
// TableSpec can point to them.
const Columns TOTAL_COLUMNS{"reports.col.month", "reports.col.income", "reports.col.expense",
                            "reports.col.net", "reports.col.variance"};
const Columns TOP5_COLUMNS{"reports.col.category", "reports.col.total", "%"};
const Columns CATEGORY_COLUMNS{"reports.col.category", "%", "reports.col.amount"};
const Columns ACCOUNT_TREND_COLUMNS{"reports.col.month", "reports.col.account",
                                    "reports.col.income", "reports.col.expense", "reports.col.net"};
const Columns CASH_FLOW_COLUMNS{"reports.col.month", "reports.col.income", "reports.col.expense",
                                "reports.col.net_flow", "reports.col.cumulative"};
const Columns TAG_COLUMNS{"reports.col.tags", "reports.col.amount", "reports.col.transactions"};
const Columns BUDGET_COLUMNS{"reports.col.category", "reports.col.budget", "reports.col.real",
                             "reports.col.variance"};
const Columns BALANCE_COLUMNS{"reports.col.account", "reports.col.type", "reports.col.currency",
                              "reports.col.balance", "reports.col.consolidated"};

// Builds the item for one cell. The signal and badge roles are set only when there is a value, so
// a delegate asking for them on an ordinary cell gets an invalid QVariant. The table owns the item
// once setItem() has taken it.
QTableWidgetItem* make_table_item(const vs::PresentationCell& cell) {
  auto* item = new QTableWidgetItem(qs(cell.text));
  if (cell.signal && !cell.signal->empty())
    item->setData(SIGNAL_CELL_ROLE, qs(*cell.signal));
  if (cell.badge_kind && !cell.badge_kind->empty())
    item->setData(TYPE_BADGE_ROLE, qs(*cell.badge_kind));
  if (cell.align_right)
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

// The choices in which the report tables differ. Most calls fill it by position, so a new field
// belongs at the end, with a default, or the flags in those calls change their meaning.
struct TableSpec {
  const char* object_name;
  const Columns* columns;  // none for a table whose columns come with its data
  int minimum_height;
  int stretch_column;
  bool fit_other_columns = false;
  bool alternating = true;
  bool row_numbers = false;
};

QTableWidget* make_table(const TableSpec& spec, QWidget* parent) {
  auto* table = new QTableWidget(parent);
  table->setObjectName(QString::fromLatin1(spec.object_name));
  table->setStyleSheet(QLatin1String(TABLE_STYLE));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setAlternatingRowColors(spec.alternating);
  table->setMinimumHeight(spec.minimum_height);
  table->verticalHeader()->setVisible(spec.row_numbers);
  table->setColumnCount(spec.columns ? static_cast<int>(spec.columns->size()) : 0);
  QHeaderView* header = table->horizontalHeader();
  if (spec.fit_other_columns)
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A resize mode can be set only for a section that exists, so a table without columns yet skips
  // this and its `stretch_column` has no effect.
  if (spec.columns)
    header->setSectionResizeMode(spec.stretch_column, QHeaderView::Stretch);
  return table;
}

void set_headers(db::Database& db, QTableWidget* table, const Columns& columns) {
  QStringList labels;
  for (const char* key : columns) {
    const std::string_view text(key);
    // "reports.col.total" has a dot and is looked up, while "%" has none and becomes the header as
    // it stands.
    labels.push_back(text.find('.') == std::string_view::npos ? QString::fromLatin1(key)
                                                              : tr_db(db, text));
  }
  table->setHorizontalHeaderLabels(labels);
  set_empty_state(table, ui_lang(db));
}

QChartView* make_chart_view(const char* object_name, int minimum_height, QWidget* parent) {
  auto* view = new QChartView(parent);
  view->setObjectName(QString::fromLatin1(object_name));
  configure_chart_view(view, minimum_height);
  return view;
}

// A page: a vertical layout without margins that starts with its sub-title.
QVBoxLayout* page_layout(QWidget* page, std::vector<QLabel*>& sub_titles) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  QLabel* title = sub_title(QString(), page);
  // Numbered before the label joins the list, so the first page built gets reports_sub_title_0.
  // The position in the list is also the one retranslate() uses to find the title's key.
  title->setObjectName(QStringLiteral("reports_sub_title_%1").arg(sub_titles.size()));
  sub_titles.push_back(title);
  layout->addWidget(title);
  return layout;
}

// These overloads decide whether a chart has to be drawn again, so a field that changes the
// drawing has to be compared here, or the old chart stays. Colours are not part of the state;
// bind() compares them separately.
bool same_chart(const vs::BarChartState& a, const vs::BarChartState& b) {
  return a.title == b.title && a.categories == b.categories && a.series == b.series &&
         a.number_format == b.number_format;
}

bool same_chart(const vs::BarLineChartState& a, const vs::BarLineChartState& b) {
  return a.title == b.title && a.categories == b.categories && a.bar_series == b.bar_series &&
         a.line_series == b.line_series && a.number_format == b.number_format;
}

bool same_chart(const vs::PieChartState& a, const vs::PieChartState& b) {
  return a.title == b.title && a.slices == b.slices && a.hole_size == b.hole_size;
}

}  // namespace

// Replaces all rows of a table and keeps its headers. The columns have to be set beforehand.
// Clearing first matters when a row has fewer cells than the table has columns: the rest then
// stays blank instead of showing the previous row's values. Painting is held back until the rows
// and widths are final.
void bind_table_rows(QTableWidget* table, const std::vector<vs::PresentationRow>& rows) {
  table->setUpdatesEnabled(false);
  table->clearContents();
  table->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& cells = rows[r].cells;
    for (std::size_t c = 0; c < cells.size(); ++c)
      table->setItem(static_cast<int>(r), static_cast<int>(c), make_table_item(cells[c]));
  }
  // Amounts are never cut: the columns fit their contents once the table is
  // full (a resize mode that fits them would measure at every item).
  const QHeaderView* header = table->horizontalHeader();
  // Stretched columns are passed over because the header gives them whatever width the others
  // leave.
  for (int c = 0; c < table->columnCount(); ++c) {
    if (header->sectionResizeMode(c) != QHeaderView::Stretch)
      table->resizeColumnToContents(c);
  }
  table->setUpdatesEnabled(true);
}

// The order of these calls fixes each page's index, which is the report kind: total is 0, category
// 1 and account balance 6. SUB_TITLE_KEYS, the flags set in bind() and the switch in bind_chart()
// rely on it.
ReportKindPages::ReportKindPages(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("reports_stack"));
  addWidget(build_total_page());
  addWidget(build_category_page());
  addWidget(build_account_trend_page());
  addWidget(build_cash_flow_page());
  addWidget(build_tag_page());
  addWidget(build_budget_page());
  addWidget(build_account_balance_page());
  // At least 660, and never less than the tallest page needs: a fixed
  // minimum would replace the pages' own and let charts slide under tables.
  int tallest = 660;
  // With a tallest page of 610 the minimum stays 660; with one of 720 it becomes 720.
  for (int i = 0; i < count(); ++i)
    tallest = std::max(tallest, widget(i)->minimumSizeHint().height());
  setMinimumHeight(tallest);
  // Showing a page draws its chart if it went stale while hidden. Before the first bind the call
  // returns without drawing.
  connect(this, &QStackedWidget::currentChanged, this, &ReportKindPages::bind_chart);
}

QWidget* ReportKindPages::build_total_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  total_chart_ = make_chart_view("reports_total_chart", 420, page);
  total_table_ =
      make_table({"reports_total_table", &TOTAL_COLUMNS, 240, 0, /*fit_other_columns=*/true}, page);
  // The delegate covers every column, and the table as its parent deletes it, since setting a
  // delegate does not pass ownership.
  total_table_->setItemDelegate(new SignalCellDelegate(total_table_));
  layout->addWidget(total_chart_, 3);
  layout->addWidget(total_table_, 2);
  return page;
}

QWidget* ReportKindPages::build_category_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  auto* level_row = new QHBoxLayout();
  category_level_ = new QLabel(page);
  category_level_->setObjectName(QStringLiteral("reports_category_level"));
  // The text comes from the bound state; as plain text, a "<" in it is shown and not read as
  // markup.
  category_level_->setTextFormat(Qt::PlainText);
  category_back_ = make_toolbar_btn(QString(), page);
  category_back_->setObjectName(QStringLiteral("reports_category_back"));
  // There is no level to go back to until a bound state says so.
  category_back_->setEnabled(false);
  connect(category_back_, &QPushButton::clicked, this, &ReportKindPages::category_back_requested);
  level_row->addWidget(category_level_);
  level_row->addWidget(category_back_);
  level_row->addStretch();
  layout->addLayout(level_row);

  auto* chart_row = new QHBoxLayout();
  category_chart_ = make_chart_view("reports_category_chart", 420, page);
  // The last two values turn off column fitting and alternating row colours, here and for the
  // category table below.
  top5_table_ = make_table({"reports_top5_table", &TOP5_COLUMNS, 240, 0, false, false}, page);
  chart_row->addWidget(category_chart_, 2);
  chart_row->addWidget(top5_table_, 1);
  layout->addLayout(chart_row, 3);
  category_table_ =
      make_table({"reports_category_table", &CATEGORY_COLUMNS, 240, 0, false, false}, page);
  layout->addWidget(category_table_, 2);
  return page;
}

QWidget* ReportKindPages::build_account_trend_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  account_trend_chart_ = make_chart_view("reports_account_trend_chart", 420, page);
  // Column 1, the account, takes the spare width here, not the month in column 0.
  account_trend_table_ =
      make_table({"reports_account_trend_table", &ACCOUNT_TREND_COLUMNS, 240, 1}, page);
  layout->addWidget(account_trend_chart_, 3);
  layout->addWidget(account_trend_table_, 2);
  return page;
}

QWidget* ReportKindPages::build_cash_flow_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  cash_flow_chart_ = make_chart_view("reports_cash_flow_chart", 420, page);
  cash_flow_table_ = make_table({"reports_cash_flow_table", &CASH_FLOW_COLUMNS, 240, 0}, page);
  layout->addWidget(cash_flow_chart_, 3);
  layout->addWidget(cash_flow_table_, 2);
  return page;
}

QWidget* ReportKindPages::build_tag_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  tag_chart_ = make_chart_view("reports_tag_chart", 380, page);
  layout->addWidget(tag_chart_, 2);
  auto* tables = new QHBoxLayout();
  tag_table_ = make_table({"reports_tag_table", &TAG_COLUMNS, 260, 0}, page);
  // The columns come with the data, so the table starts with none and bind() creates them. The
  // fields left out keep their defaults, which gives alternating rows; the vertical header is
  // shown, unlike in the other tables.
  tag_matrix_ = make_table({.object_name = "reports_tag_matrix",
                            .columns = nullptr,
                            .minimum_height = 260,
                            .stretch_column = 0,
                            .row_numbers = true},
                           page);
  tables->addWidget(tag_table_, 1);
  tables->addWidget(tag_matrix_, 2);
  layout->addLayout(tables, 2);
  return page;
}

QWidget* ReportKindPages::build_budget_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  budget_chart_ = make_chart_view("reports_budget_chart", 420, page);
  budget_table_ = make_table(
      {"reports_budget_table", &BUDGET_COLUMNS, 260, 0, /*fit_other_columns=*/true}, page);
  budget_table_->setItemDelegate(new SignalCellDelegate(budget_table_));
  layout->addWidget(budget_chart_, 2);
  layout->addWidget(budget_table_, 2);
  return page;
}

// The one page without a chart, so its table takes all the height the title and summary leave.
QWidget* ReportKindPages::build_account_balance_page() {
  auto* page = new QWidget(this);
  QVBoxLayout* layout = page_layout(page, sub_titles_);
  balance_summary_ = new QLabel(page);
  balance_summary_->setObjectName(QStringLiteral("reports_balance_summary"));
  balance_summary_->setTextFormat(Qt::PlainText);
  balance_summary_->setWordWrap(true);
  layout->addWidget(balance_summary_);
  balance_table_ = make_table({"reports_balance_table", &BALANCE_COLUMNS, 320, 0}, page);
  layout->addWidget(balance_table_, 1);
  return page;
}

// Gives the colour as "#rrggbb" for use in a style sheet; any transparency of the palette's colour
// is dropped in that form.
QString muted_text_color(const QWidget* widget) {
  return widget->palette().color(QPalette::PlaceholderText).name();
}

void ReportKindPages::retranslate(db::Database& db) {
  // The theme's muted text colour: its Midlight is a background shade, and
  // text in it would not read on either theme.
  balance_summary_->setStyleSheet(
      QStringLiteral("font-size:11px;color:%1;padding:2px 0 6px 0;").arg(muted_text_color(this)));
  // Each page adds one sub-title, so the list and SUB_TITLE_KEYS both have seven entries; a page
  // more needs a key more, or this reads past the array.
  for (std::size_t i = 0; i < sub_titles_.size(); ++i)
    sub_titles_[i]->setText(tr_db(db, SUB_TITLE_KEYS[i]));
  category_back_->setText(tr_db(db, "reports.back"));
  set_headers(db, total_table_, TOTAL_COLUMNS);
  set_headers(db, top5_table_, TOP5_COLUMNS);
  set_headers(db, category_table_, CATEGORY_COLUMNS);
  set_headers(db, account_trend_table_, ACCOUNT_TREND_COLUMNS);
  set_headers(db, cash_flow_table_, CASH_FLOW_COLUMNS);
  set_headers(db, tag_table_, TAG_COLUMNS);
  set_headers(db, budget_table_, BUDGET_COLUMNS);
  set_headers(db, balance_table_, BALANCE_COLUMNS);
  // The matrix gets its headers from the bound state, so only its empty state depends on the
  // language here.
  set_empty_state(tag_matrix_, ui_lang(db));
}

// Shows a new state with as little work as possible. `before` points into `bound_`, so every
// comparison has to come before `bound_` is assigned; after that the old and the new state would
// look equal. On the first call there is nothing to compare with, and everything counts as
// changed.
void ReportKindPages::bind(const vs::ReportsPresentationState& state) {
  const vs::ReportsPresentationState* before = bound_ ? &*bound_ : nullptr;
  // Takes pointers to members because the sections are of different types: the first picks the
  // section, the second its list of rows. That lets the category section compare its two lists
  // apart.
  const auto rows_changed = [&](auto section, auto rows) {
    return before == nullptr || !(state.*section.*rows == before->*section.*rows);
  };
  const auto chart_changed = [&](auto section) {
    return before == nullptr || !same_chart((state.*section).chart, (before->*section).chart);
  };
  using S = vs::ReportsPresentationState;

  // A table whose rows are the same is left alone, which also keeps column widths the person has
  // dragged; refilling would fit them again.
  if (rows_changed(&S::total, &vs::ReportsTableSection::rows))
    bind_table_rows(total_table_, state.total.rows);
  if (chart_changed(&S::total))
    chart_stale_[0] = true;

  category_level_->setText(qs(state.category.title));
  category_back_->setEnabled(state.category.back_enabled);
  if (rows_changed(&S::category, &vs::ReportsCategorySection::rows))
    bind_table_rows(category_table_, state.category.rows);
  if (rows_changed(&S::category, &vs::ReportsCategorySection::top_rows))
    bind_table_rows(top5_table_, state.category.top_rows);
  if (chart_changed(&S::category))
    chart_stale_[1] = true;

  if (rows_changed(&S::account_trend, &vs::ReportsTableSection::rows))
    bind_table_rows(account_trend_table_, state.account_trend.rows);
  if (chart_changed(&S::account_trend))
    chart_stale_[2] = true;

  if (rows_changed(&S::cash_flow, &vs::ReportsCashFlowSection::rows))
    bind_table_rows(cash_flow_table_, state.cash_flow.rows);
  if (chart_changed(&S::cash_flow))
    chart_stale_[3] = true;

  if (rows_changed(&S::tag, &vs::ReportsTagSection::rows))
    bind_table_rows(tag_table_, state.tag.rows);
  if (chart_changed(&S::tag))
    chart_stale_[4] = true;
  // Headers count as well as rows, since new ones can come with the same cells. clear() drops the
  // old headers too, and the new columns have to exist before the rows are bound, as that step
  // places cells by column and fits the widths.
  if (before == nullptr || state.tag.matrix_headers != before->tag.matrix_headers ||
      state.tag.matrix_rows != before->tag.matrix_rows) {
    QStringList headers;
    for (const std::string& header : state.tag.matrix_headers)
      headers.push_back(qs(header));
    tag_matrix_->clear();
    tag_matrix_->setColumnCount(static_cast<int>(headers.size()));
    tag_matrix_->setHorizontalHeaderLabels(headers);
    bind_table_rows(tag_matrix_, state.tag.matrix_rows);
  }

  if (rows_changed(&S::budget, &vs::ReportsBudgetSection::rows))
    bind_table_rows(budget_table_, state.budget.rows);
  if (chart_changed(&S::budget))
    chart_stale_[5] = true;

  bind_account_balance(state.account_balance);

  // A theme change since the last bind redraws every chart in its colours.
  const QPalette colors = palette();
  const std::pair<QColor, QColor> chart_colors{colors.color(QPalette::WindowText),
                                               colors.color(QPalette::Mid)};
  // The stale flags so far follow the data alone, so charts with unchanged data would otherwise
  // keep the old colours.
  if (chart_colors != bound_colors_)
    chart_stale_.fill(true);
  bound_colors_ = chart_colors;
  // Stored before the drawing, because bind_chart() reads from `bound_` and not from the argument.
  // Only the visible page's chart is drawn now.
  bound_ = state;
  bind_chart(currentIndex());
}

// Draws the chart of one page if it is stale. Say page 0 is visible and a bind marks 0 and 3:
// chart 0 is drawn at once, chart 3 when its page is shown, and going back to page 0 draws
// nothing. The index is -1 when the stack has no current page, which the range check catches.
void ReportKindPages::bind_chart(int kind) {
  if (!bound_ || kind < 0 || kind >= static_cast<int>(chart_stale_.size()) ||
      !chart_stale_[static_cast<std::size_t>(kind)]) {
    return;
  }
  chart_stale_[static_cast<std::size_t>(kind)] = false;
  const QPalette colors = palette();
  const vs::ReportsPresentationState& state = *bound_;
  switch (kind) {
    case 0:
      replace_chart(total_chart_, make_bar_chart(state.total.chart, colors));
      break;
    case 1:
      // Only this pie is given a click handler: it passes the slice's label on as a signal, and
      // the page itself does not change level.
      replace_chart(category_chart_,
                    make_pie_chart(state.category.chart, colors, [this](const QString& label) {
                      category_slice_clicked(label);
                    }));
      break;
    case 2:
      replace_chart(account_trend_chart_, make_bar_chart(state.account_trend.chart, colors));
      break;
    case 3:
      replace_chart(cash_flow_chart_, make_bar_line_chart(state.cash_flow.chart, colors));
      break;
    case 4:
      replace_chart(tag_chart_, make_pie_chart(state.tag.chart, colors));
      break;
    case 5:
      replace_chart(budget_chart_, make_bar_chart(state.budget.chart, colors));
      break;
    // Kind 6, the account balance, has no chart to draw.
    default:
      break;
  }
}

// Runs on every bind without comparing, so this table is refilled and its columns fitted each
// time, even when the rows are the same.
void ReportKindPages::bind_account_balance(const vs::ReportsAccountBalanceSection& section) {
  balance_summary_->setText(qs(section.summary_text));
  bind_table_rows(balance_table_, section.rows);
}

}  // namespace kelvo::ui

/*
 * Shows one budget's yearly plan as an editable grid of months, stores each accepted edit or
 * paste, and keeps totals and column widths in step with it. load reads the matrix and populate
 * fills the grid, noting which row holds which category; show_for only chooses between grid and
 * placeholder. A changed cell passes through read_cell, then storage, then recompute, which works
 * the totals out again from the amounts in the grid. Refusals, failures and stored values are
 * announced from the event loop, after the edit has finished, and new column widths wait until
 * nobody is working in the grid.
 */
#include "kelvo/ui/views/budget/budget_plan_panel.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kelvo/app/view_services/budget_plan.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/finance/budget_value.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/views/budget/frozen_column_table.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace plan = app::view_services;
using namespace budget;

// Column 0 holds the category, columns 1 to 12 the months and column 13 the yearly total.
constexpr int PLAN_COLUMN_COUNT = 14;
constexpr int TOTAL_COLUMN = 13;
// Amounts closer than this are the same amount.
constexpr double SAME_AMOUNT = 1e-9;
// A cell holds cents.
constexpr std::size_t CELL_DECIMALS = 2;
constexpr int GRID_MINIMUM_HEIGHT = 160;
constexpr int GRID_ROW_HEIGHT = 26;
// What a text's width may gain from rounding once it is drawn in another
// cell's padding.
constexpr int ROUNDING_ROOM = 2;

}  // namespace

BudgetPlanPanel::BudgetPlanPanel(db::Database& db, QWidget* parent) : QWidget(parent), db_(db) {
  setObjectName(QStringLiteral("budget_editor_panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(sub_title(text("budget.plan.title", "Plan anual por categoría"), this));

  QStringList headers{text("budget.table.category", "Categoría")};
  for (std::size_t month = 0; month < MONTH_KEYS.size(); ++month)
    headers << text(MONTH_KEYS[month], MONTH_DEFAULTS[month]);
  headers << text("budget.table.total", "Total anual");

  plan_stack_ = new QStackedWidget(this);
  plan_stack_->setObjectName(QStringLiteral("budget_plan_stack"));

  auto* grid = new FrozenColumnTable(0, PLAN_COLUMN_COUNT, plan_stack_);
  plan_table_ = grid;
  // With an ignored vertical policy the grid's own size hint does not count: it takes the height
  // the layout gives it, and only the minimum height set below limits how far it shrinks.
  plan_table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  plan_table_->setObjectName(QStringLiteral("budget_plan_table"));
  grid->frozen_view()->setObjectName(QStringLiteral("budget_plan_frozen"));
  grid->frozen_view()->setItemDelegate(new RowBackgroundDelegate(grid->frozen_view()));
  plan_table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  plan_table_->setAlternatingRowColors(true);
  plan_table_->verticalHeader()->setVisible(false);
  // Rows as tall as their text and its padding, so that more of them fit.
  plan_table_->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
  // The grid takes the page's height; below this it would show too few rows
  // to work in.
  plan_table_->setMinimumHeight(GRID_MINIMUM_HEIGHT);
  plan_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  set_empty_state(plan_table_, ui_lang(db_));
  plan_table_->setHorizontalHeaderLabels(headers);
  plan_table_->setItemDelegate(new RowBackgroundDelegate(plan_table_));
  QHeaderView* header = plan_table_->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Interactive);
  plan_table_->setColumnWidth(0, CATEGORY_COLUMN_MIN_WIDTH);
  // Fixed stops these columns from being dragged by hand; apply_amount_widths still sets them
  // through resizeSection.
  for (int column = 1; column < PLAN_COLUMN_COUNT; ++column)
    header->setSectionResizeMode(column, QHeaderView::Fixed);
  connect(grid, &FrozenColumnTable::viewport_resized, this, [this] { on_viewport_resized(); });
  // Two filters, because the paste key arrives at the table itself while the pointer's Leave event
  // arrives at its viewport.
  plan_table_->installEventFilter(this);
  plan_table_->viewport()->installEventFilter(this);
  // Focus leaving the grid ends the person's work in it.
  connect(qApp, &QApplication::focusChanged, this, [this] { apply_widths_when_idle(); });
  // cellChanged also fires when code changes an item. Methods that write items therefore block the
  // table's signals first, except the paste of a single value, which relies on this connection to
  // be handled as an edit.
  connect(plan_table_, &QTableWidget::cellChanged, this,
          [this](int row, int column) { guarded(this, [&] { on_cell_changed(row, column); }); });

  placeholder_ = new QWidget(plan_stack_);
  placeholder_->setObjectName(QStringLiteral("budget_placeholder"));
  auto* placeholder_layout = new QVBoxLayout(placeholder_);
  placeholder_layout->setContentsMargins(0, 0, 0, 0);
  placeholder_layout->setSpacing(10);
  placeholder_table_ = new QTableWidget(3, PLAN_COLUMN_COUNT, placeholder_);
  placeholder_table_->setObjectName(QStringLiteral("budget_placeholder_table"));
  placeholder_table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  placeholder_table_->setAlternatingRowColors(true);
  placeholder_table_->setHorizontalHeaderLabels(headers);
  placeholder_table_->setItemDelegate(new RowBackgroundDelegate(placeholder_table_));
  placeholder_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  placeholder_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  placeholder_table_->verticalHeader()->setVisible(false);
  placeholder_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  placeholder_table_->setSelectionMode(QAbstractItemView::NoSelection);
  placeholder_table_->setFocusPolicy(Qt::NoFocus);
  // Its three rows and its header, whole.
  placeholder_table_->setMinimumHeight(
      placeholder_table_->horizontalHeader()->sizeHint().height() +
      3 * placeholder_table_->verticalHeader()->defaultSectionSize() +
      2 * placeholder_table_->frameWidth());
  placeholder_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fill_placeholder_table();
  placeholder_hint_ = wrapped_label(
      QStringLiteral("budget_placeholder_hint"),
      QStringLiteral("font-size:12px;color:#B7C3D0;padding:18px;border:1px solid palette(mid);"
                     "border-radius:8px;"),
      placeholder_);
  placeholder_hint_->setAlignment(Qt::AlignCenter);
  placeholder_hint_->setText(text("budget.placeholder.hint"));
  placeholder_layout->addWidget(placeholder_table_);
  placeholder_layout->addWidget(placeholder_hint_);

  plan_stack_->addWidget(plan_table_);
  plan_stack_->addWidget(placeholder_);
  plan_stack_->setCurrentWidget(placeholder_);
  layout->addWidget(plan_stack_, 1);
}

QString BudgetPlanPanel::text(const char* key, const char* default_text) const {
  return tr_db(db_, key, default_text);
}

void BudgetPlanPanel::fill_placeholder_table() {
  struct Row {
    const char* key;
    const char* fallback;
    const char* background;
    const char* accent;
  };
  const std::array<Row, 3> rows{{
      {"budget.section.income", "Ingresos", INCOME_BACKGROUND, COLOR_LOADED},
      {"budget.section.expense", "Gastos", EXPENSE_BACKGROUND, COLOR_NEGATIVE},
      {"budget.section.balance", "Balance", BALANCE_BACKGROUND, COLOR_NEUTRAL},
  }};
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Row& spec = rows[static_cast<std::size_t>(r)];
    const QColor background{QLatin1String(spec.background)};
    auto* name = new QTableWidgetItem(text(spec.key, spec.fallback));
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    name->setForeground(QColor(QLatin1String(COLOR_NEUTRAL)));
    name->setBackground(background);
    placeholder_table_->setItem(r, 0, name);
    for (int column = 1; column < PLAN_COLUMN_COUNT; ++column) {
      // No figures: the plan is read only when it is loaded, and a zero
      // here would read as the plan's.
      auto* item = new QTableWidgetItem(NO_FIGURE);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setBackground(background);
      item->setForeground(QColor(QLatin1String(column == TOTAL_COLUMN ? spec.accent : COLOR_IDLE)));
      placeholder_table_->setItem(r, column, item);
    }
  }
}

void BudgetPlanPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_category_column();
}

void BudgetPlanPanel::fit_category_column() {
  // The qualified name picks the shared function; the bare name would find this method instead.
  budget::fit_category_column(plan_table_);
}

std::optional<std::int64_t> BudgetPlanPanel::loaded_budget_id() const {
  if (!loaded_)
    return std::nullopt;
  return loaded_->id;
}

bool BudgetPlanPanel::grid_in_front() const {
  return plan_stack_->currentWidget() == plan_table_;
}

// Switches the page and loads nothing. With budget 7 loaded, 7 brings the grid to the front; 8 or
// no id brings the placeholder, and the loaded rows stay as they are.
void BudgetPlanPanel::show_for(std::optional<std::int64_t> budget_id) {
  // The first test matters when nothing is loaded: two empty optionals compare equal, so without
  // it no id at all would bring up the empty grid.
  const bool shown = budget_id && loaded_budget_id() == budget_id;
  plan_stack_->setCurrentWidget(shown ? static_cast<QWidget*>(plan_table_) : placeholder_);
}

void BudgetPlanPanel::set_hint(const QString& hint) {
  placeholder_hint_->setText(hint);
  set_empty_state(plan_table_, ui_lang(db_));
}

// The row numbers hold for one fill only. They are dropped whenever the rows are, since an old
// number would point at another row of the next plan.
void BudgetPlanPanel::reset_bookkeeping() {
  category_rows_.clear();
  category_types_.clear();
  income_total_row_.reset();
  expense_total_row_.reset();
  balance_row_.reset();
}

// Leaves the page in front as it is and emits no totals_changed; a caller that needs either does
// it itself.
void BudgetPlanPanel::clear() {
  loaded_.reset();
  totals_.reset();
  {
    // This silences the table's own signals, not its model's, so the view still follows the
    // removed rows.
    const QSignalBlocker blocker(plan_table_);
    plan_table_->setRowCount(0);
  }
  reset_bookkeeping();
}

// The matrix is read first, so a failed read leaves the earlier plan in place. currency_ has to be
// set before populate, which measures amounts with the currency in front. The signal goes out
// last, when id, totals and grid agree.
void BudgetPlanPanel::load(const db::BudgetRecord& budget) {
  const db::BudgetMatrix matrix = db_.budget.get_matrix(budget.id);
  totals_ = BudgetPlanTotals{matrix.totals.income_annual, matrix.totals.expense_annual,
                             matrix.totals.balance_annual, qs(budget.currency)};
  currency_ = qs(budget.currency);
  populate(matrix);
  loaded_ = budget;
  plan_stack_->setCurrentWidget(plan_table_);
  fit_category_column();
  Q_EMIT totals_changed();
}

void BudgetPlanPanel::populate(const db::BudgetMatrix& matrix) {
  const AmountText amounts(db_);
  // on_cell_changed returns at once while this is set. Together with the blocker it keeps the fill
  // from being taken for edits and written back to storage.
  loading_ = true;
  const QSignalBlocker blocker(plan_table_);
  plan_table_->setUpdatesEnabled(false);
  plan_table_->setRowCount(0);
  reset_bookkeeping();
  // The five extra rows are two section headings, two subtotals and the balance. Three income and
  // four expense categories make 12 rows: heading 0, categories 1 to 3, subtotal 4, heading 5,
  // categories 6 to 9, subtotal 10, balance 11.
  plan_table_->setRowCount(static_cast<int>(matrix.rows.size()) + 5);

  int row = 0;
  const auto section_row = [&](const char* key, const char* fallback) {
    auto* name = text_item(text(key, fallback));
    name->setForeground(QColor(QLatin1String(COLOR_NEUTRAL)));
    plan_table_->setItem(row, 0, name);
    for (int column = 1; column < PLAN_COLUMN_COUNT; ++column)
      plan_table_->setItem(row, column, text_item(QString()));
    paint_row(plan_table_, row, SECTION_BACKGROUND);
    ++row;
  };
  const auto category_row = [&](const db::BudgetMatrixRow& source) {
    auto* name = text_item(qs(source.name));
    // The id marks the row as a category's. Headings and summary rows have none, and that is how
    // takes_values keeps edits and pastes out of them.
    name->setData(Qt::UserRole, QVariant::fromValue(source.category_id));
    plan_table_->setItem(row, 0, name);
    for (int month = 0; month < 12; ++month) {
      const double amount = source.months[static_cast<std::size_t>(month)].to_double();
      plan_table_->setItem(row, month + 1, amount_item(amount, amounts.plain(amount), false, true));
    }
    const double total = source.annual_total.to_double();
    plan_table_->setItem(row, TOTAL_COLUMN, amount_item(total, amounts.plain(total)));
    category_rows_[source.category_id] = row;
    category_types_[source.category_id] = source.type;
    ++row;
  };
  const auto summary_row = [&](const char* key, const char* fallback,
                               const db::MonthAmounts& months, core::Money annual,
                               const char* background) {
    plan_table_->setItem(row, 0, text_item(text(key, fallback)));
    for (int month = 0; month < 12; ++month) {
      const double amount = months[static_cast<std::size_t>(month)].to_double();
      plan_table_->setItem(row, month + 1, amount_item(amount, amounts.plain(amount), true));
    }
    plan_table_->setItem(row, TOTAL_COLUMN,
                         amount_item(annual.to_double(), amounts.plain(annual.to_double()), true));
    paint_row(plan_table_, row, background);
    // Returns the row just written and then moves on; the number is kept so that recompute can
    // find the summary row again.
    return row++;
  };

  section_row("budget.section.income", "Ingresos");
  for (const db::BudgetMatrixRow& source : matrix.rows)
    if (source.type == "income")
      category_row(source);
  income_total_row_ =
      summary_row("budget.total.income", "Subtotal de ingresos", matrix.totals.income,
                  matrix.totals.income_annual, INCOME_BACKGROUND);
  section_row("budget.section.expense", "Gastos");
  // Any type but "income" counts as an expense, as it does in recompute. The two passes thus place
  // each matrix row exactly once, which the row count set above depends on.
  for (const db::BudgetMatrixRow& source : matrix.rows)
    if (source.type != "income")
      category_row(source);
  expense_total_row_ =
      summary_row("budget.total.expense", "Subtotal de gastos", matrix.totals.expense,
                  matrix.totals.expense_annual, EXPENSE_BACKGROUND);
  balance_row_ = summary_row("budget.section.balance", "Balance", matrix.totals.balance,
                             matrix.totals.balance_annual, BALANCE_BACKGROUND);

  // measure_rows only ever raises a width, so without this reset a column would keep the width of
  // an earlier plan's amounts.
  amount_widths_.fill(0);
  text_room_.clear();
  measure_rows(0, plan_table_->rowCount() - 1);
  apply_amount_widths();
  plan_table_->setUpdatesEnabled(true);
  loading_ = false;
}

// An empty optional equals no row, so a summary that is not there never matches. Month cells of a
// category row answer false, because an edit writes their amounts without the currency.
bool BudgetPlanPanel::shows_currency_after_edit(int row, int column) const {
  // An edit writes the currency before the edited row's total and before
  // every amount of the subtotal and balance rows.
  for (const std::optional<int>& summary : {income_total_row_, expense_total_row_, balance_row_})
    if (summary == row)
      return true;
  if (column != TOTAL_COLUMN)
    return false;
  const QTableWidgetItem* name = plan_table_->item(row, 0);
  return name != nullptr && name->data(Qt::UserRole).isValid();
}

// Both ends are included, and rows outside the grid are left out.
void BudgetPlanPanel::measure_rows(int first, int last) {
  // Each cell's text in the weight it is drawn in (the summary rows are
  // DemiBold), plus the room the delegate and the style add around a text,
  // measured once per weight. A cell that an edit gives the currency is
  // measured as it will then read, so the columns keep their widths (and a
  // click its column) across edits.
  const QFont table_font = plan_table_->font();
  const QString currency_prefix =
      currency_.trimmed().isEmpty() ? QString() : currency_ + QLatin1Char(' ');
  std::map<bool, int>& room = text_room_;
  for (int row = std::max(first, 0); row <= last && row < plan_table_->rowCount(); ++row)
    for (int column = 1; column < PLAN_COLUMN_COUNT; ++column) {
      const QTableWidgetItem* item = plan_table_->item(row, column);
      if (item == nullptr || item->text().isEmpty())
        continue;
      // An item without a font of its own would report the application's default font, so its text
      // is measured in the table's font. An item that has one takes from the table's font whatever
      // its own does not set.
      const bool own_font = item->data(Qt::FontRole).isValid();
      const QFont font = own_font ? item->font().resolve(table_font) : table_font;
      const QFontMetrics metrics(font);
      const bool bold = font.weight() > QFont::Normal;
      // The room is what the whole cell needs beyond its bare text. If cell_width gives 88 px for
      // a text 64 px wide, the room is 24, and a text of 70 px in the same weight then needs 70 +
      // 24 + 2 = 96.
      if (!room.contains(bold))
        room[bold] = plan_table_->cell_width(plan_table_->model()->index(row, column)) -
                     metrics.horizontalAdvance(item->text());
      // Whole pixels of a text measured in parts may come out one short of
      // the text drawn whole.
      int needed = metrics.horizontalAdvance(item->text()) + room[bold] + ROUNDING_ROOM;
      // In the total column with the currency EUR, "12.00" is measured as "EUR 12.00" too and the
      // wider result counts. A text that already starts with the code is not measured a second
      // time.
      if (!currency_prefix.isEmpty() && !item->text().startsWith(currency_prefix) &&
          shows_currency_after_edit(row, column))
        needed = std::max(needed, metrics.horizontalAdvance(currency_prefix + item->text()) +
                                      room[bold] + ROUNDING_ROOM);
      int& widest = amount_widths_[static_cast<std::size_t>(column)];
      widest = std::max(widest, needed);
    }
}

// Focus counts on the table or on anything inside it, such as an open cell editor. The pointer
// counts only over the cells, not over the headers or scroll bars.
bool BudgetPlanPanel::works_in_grid() const {
  const QWidget* focus = QApplication::focusWidget();
  const bool focused =
      focus != nullptr && (focus == plan_table_ || plan_table_->isAncestorOf(focus));
  return focused || plan_table_->viewport()->underMouse();
}

// Runs after each event that may end the work in the grid or change the widths: a focus change,
// the pointer leaving, a resized viewport, a recomputed row. While the grid is in use the pending
// flags stay set, so a later call catches up.
void BudgetPlanPanel::apply_widths_when_idle() {
  if (!(widths_pending_ || room_pending_) || works_in_grid())
    return;
  // The category column goes first, since apply_amount_widths shares out the space left beside it.
  if (room_pending_)
    fit_category_column();
  room_pending_ = false;
  apply_amount_widths();
}

// A new window size is followed at once, even while the grid has the focus. A viewport that
// changes inside an unchanged window, as when a scroll bar appears, is only noted in room_pending_
// and waits until the grid is idle.
void BudgetPlanPanel::on_viewport_resized() {
  const QSize window_size = plan_table_->window()->size();
  const bool window_resized = window_size != window_size_;
  window_size_ = window_size;
  room_pending_ = true;
  if (window_resized) {
    room_pending_ = false;
    fit_category_column();
    apply_amount_widths();
    return;
  }
  apply_widths_when_idle();
}

bool BudgetPlanPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plan_table_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
    // An open cell editor takes its own keys: this is the cell selected.
    guarded(this, [this] { paste_text(QGuiApplication::clipboard()->text()); });
    // The key is used up here and does not go on to the table's own handling.
    return true;
  }
  // The check runs in the next turn of the event loop, so no column is resized in the middle of
  // the viewport's event handling.
  if (watched == plan_table_->viewport() && event->type() == QEvent::Leave)
    QTimer::singleShot(0, this, [this] { apply_widths_when_idle(); });
  return QWidget::eventFilter(watched, event);
}

void BudgetPlanPanel::apply_amount_widths() {
  widths_pending_ = false;
  // The months share the width the category and total columns leave, but
  // never below the widest amount any of them shows, so no amount is cut
  // short; past that the grid scrolls sideways under the category column.
  QHeaderView* header = plan_table_->horizontalHeader();
  int needed = 0;
  // One width serves all twelve months: the largest that any of their amounts or header texts
  // needs.
  for (int column = 1; column <= 12; ++column)
    needed = std::max({needed, amount_widths_[static_cast<std::size_t>(column)],
                       header->sectionSizeHint(column)});
  const int total = std::max(amount_widths_[TOTAL_COLUMN], header->sectionSizeHint(TOTAL_COLUMN));
  header->resizeSection(TOTAL_COLUMN, total);
  const int room = plan_table_->viewport()->width() - header->sectionSize(0) - total;
  // With a viewport of 1405 px, a category column of 200 and a total of 120, the room is 1085 and
  // the share 90. If the amounts need 80, eleven months get 90 and the last gets 95. If they need
  // 100, each gets 100 and the grid scrolls. When no room is left the share is 0 and the needed
  // width decides.
  const int share = room > 0 ? room / 12 : 0;
  const int month = std::max(needed, share);
  for (int column = 1; column <= 12; ++column) {
    // The last month takes the pixels the division leaves over.
    const int rest = column == 12 && month == share ? room - 12 * share : 0;
    header->resizeSection(column, month + rest);
  }
}

// True only for a month cell of a category row. Callers rely on it: once it holds, the row's name
// item and the cell's item both exist and are used without a null check.
bool BudgetPlanPanel::takes_values(int row, int column) const {
  if (column < 1 || column > 12 || row < 0 || row >= plan_table_->rowCount())
    return false;
  const QTableWidgetItem* name = plan_table_->item(row, 0);
  return name != nullptr && plan_table_->item(row, column) != nullptr &&
         name->data(Qt::UserRole).isValid();
}

// Returns the amount rounded to cents, or the message that says why the entry is refused. It needs
// a loaded budget for the currency. It changes neither grid nor storage, so paste_text can read a
// whole block before it writes any of it.
std::variant<core::Money, QString> BudgetPlanPanel::read_cell(const QString& text_entry) const {
  const AmountText amounts(db_);
  const std::string entry = text_entry.trimmed().toStdString();
  const std::string currency(core::strip(loaded_->currency));
  const std::string value_text = plan::budget_cell_value_text(entry, currency);
  // A typed amount keeps cents: more decimals would be rounded into another
  // amount ("0.125" is not 0.13, "0,0000001" not 0). A formula's result is
  // computed, and rounded.
  if (!value_text.empty() && value_text.front() != '=') {
    // With a point as the decimal mark, "12.345" is refused here, while "=10/3" skips this check
    // and ends as 3.33. A text that cannot be read as a number falls through to
    // process_budget_value, whose error becomes the message.
    const core::TypedNumberReading typed = core::read_typed_number(value_text, amounts.format());
    if (typed && typed.number->significant_decimals() > CELL_DECIMALS)
      return tr_db(db_, "dialog.common.validation.too_many_decimals",
                   "Enter at most {decimals} decimals.",
                   {{"decimals", std::to_string(CELL_DECIMALS)}});
  }
  // Stays at zero when there is no value text, so a cell that has been emptied counts as 0.
  double value = 0.0;
  if (!value_text.empty()) {
    try {
      value = finance::process_budget_value(value_text, amounts.format());
    } catch (const ValueError& error) {
      return describe_exception(db_, error).message;
    }
  }
  // Storage keeps cents: the grid holds what a reload would show. A value
  // past what a stored amount holds is refused as any unreadable one.
  core::Money amount;
  try {
    amount = core::round_money(value);
    core::checked_money_cents(amount.cents(), entry);
  } catch (const ArithmeticError&) {
    return text("budget.validation.amount_reverted");
  }
  // A cell holds at most what a transaction does, the limit of every other
  // amount field; past it the cell is refused with the fields' range text.
  if (amount.to_double() > AMOUNT_FIELD_MAX)
    return tr_db(db_, "dialog.common.validation.number_range",
                 "Enter a number between {min} and {max}.",
                 {{"min", core::format_number(0.0, amounts.format())},
                  {"max", core::format_number(AMOUNT_FIELD_MAX, amounts.format())}});
  return amount;
}

// Only reports the cell and the reason; neither the grid nor storage is changed here.
void BudgetPlanPanel::refuse(int row, int column, const QString& message) {
  after_cell_signal([this, row, column, message] { Q_EMIT value_refused(row, column, message); });
}

void BudgetPlanPanel::on_cell_changed(int row, int column) {
  // Lets through only edits of a month cell in a category row of a loaded budget. The lines below
  // depend on this, as they use the row's name item and the loaded budget directly.
  if (loading_ || !loaded_ || !takes_values(row, column))
    return;
  QTableWidgetItem* changed = plan_table_->item(row, column);
  const std::int64_t category = plan_table_->item(row, 0)->data(Qt::UserRole).toLongLong();
  const AmountText amounts(db_);
  // Nothing is stored from a grid the page does not show as its budget's.
  if (write_check_ && !write_check_()) {
    // Without the blocker setText would fire cellChanged and enter this method again. The text
    // goes back to the amount the item held before the edit.
    const QSignalBlocker blocker(plan_table_);
    changed->setText(amounts.plain(item_amount(changed).to_double()));
    return;
  }
  const std::variant<core::Money, QString> read = read_cell(changed->text());
  if (const QString* message = std::get_if<QString>(&read)) {
    refuse(row, column, *message);
    return;
  }
  const core::Money amount = std::get<core::Money>(read);
  const QVariant stored = changed->data(BUDGET_AMOUNT_ROLE);
  // The same amount written another way is not stored again. With 10 in the cell, "=5*2" comes to
  // 10 as well, so only the usual text is put back.
  if (stored.isValid() && std::abs(stored.toDouble() - amount.to_double()) < SAME_AMOUNT) {
    const QSignalBlocker blocker(plan_table_);
    changed->setText(amounts.plain(amount.to_double()));
    return;
  }
  try {
    // The column number serves as the month: takes_values has limited it to 1 to 12, so an edit in
    // column 3 is stored as month 3.
    db_.budget.upsert_amount(loaded_->id, category, loaded_->year, column, amount);
  } catch (const std::exception& error) {
    // A category deleted on another page since the load, for one: say why
    // and show what storage holds now.
    const ErrorDescriptor described = describe_exception(db_, error);
    after_cell_signal([this, described] {
      Q_EMIT store_failed(described.message, static_cast<int>(described.level));
    });
    return;
  }
  // Comes after the write, so a failed one leaves the item's amount and the totals as they were.
  recompute(row, column, amount);
  after_cell_signal([this] { Q_EMIT values_stored(); });
}

// Splits the text into rows at line breaks and into columns at tabs, and lays the block out from
// the current cell. "1", tab, "2", line break, "3", tab, "4" pasted at row 3, column 5 goes to
// columns 5 and 6 of rows 3 and 4. All cells are placed and read before any is stored, so one bad
// value refuses the whole block.
void BudgetPlanPanel::paste_text(const QString& pasted) {
  if (!loaded_ || !grid_in_front())
    return;
  const int top = plan_table_->currentRow();
  const int left = plan_table_->currentColumn();
  // The rows a spreadsheet copies, each ended by a line break.
  QString block = pasted;
  block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Only the final line break is dropped, as it would otherwise add a row that the copied block
  // does not have.
  if (block.endsWith(QLatin1Char('\n')))
    block.chop(1);
  std::vector<QStringList> rows;
  for (const QString& line : block.split(QLatin1Char('\n')))
    rows.push_back(line.split(QLatin1Char('\t')));
  // Splitting an empty text still gives one empty field, so an empty clipboard counts as a single
  // blank value and is refused below. Inside a larger block a blank field is kept and reads as
  // zero.
  const bool single = rows.size() == 1 && rows.front().size() == 1;
  if (top < 0 || left < 0 || (single && rows.front().front().trimmed().isEmpty())) {
    // Without a current cell both numbers are -1; the signal then names row 0, column 0 instead.
    refuse(std::max(top, 0), std::max(left, 0), text("budget.validation.paste_empty"));
    return;
  }
  // Every value must land on a month cell of a category, in order.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (qsizetype c = 0; c < rows[r].size(); ++c)
      if (!takes_values(top + static_cast<int>(r), left + static_cast<int>(c))) {
        // Three values pasted from column 11 would reach the total in column 13, so the paste is
        // refused. A block that runs over a heading, a subtotal or the last row is refused as
        // well.
        refuse(top, left, text("budget.validation.paste_outside"));
        return;
      }
  // This comes before the write check below because on_cell_changed makes that check itself, along
  // with the reading and storing.
  if (single) {
    // As if typed into the cell: its change is read as every edit is.
    plan_table_->item(top, left)->setText(rows.front().front());
    return;
  }
  // No item has been touched yet, so there is no text to put back, unlike in on_cell_changed.
  if (write_check_ && !write_check_())
    return;
  struct Cell {
    int row;
    int column;
    core::Money amount;
  };
  std::vector<Cell> cells;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (qsizetype c = 0; c < rows[r].size(); ++c) {
      const int row = top + static_cast<int>(r);
      const int column = left + static_cast<int>(c);
      const std::variant<core::Money, QString> read = read_cell(rows[r][c]);
      if (const QString* message = std::get_if<QString>(&read)) {
        refuse(row, column, *message);
        return;
      }
      cells.push_back({row, column, std::get<core::Money>(read)});
    }
  try {
    // The block is written in one atomic call and the grid is updated only after it returns, so a
    // failure leaves the items as they were.
    db_.atomic([&] {
      for (const Cell& cell : cells)
        db_.budget.upsert_amount(loaded_->id,
                                 plan_table_->item(cell.row, 0)->data(Qt::UserRole).toLongLong(),
                                 loaded_->year, cell.column, cell.amount);
    });
  } catch (const std::exception& error) {
    const ErrorDescriptor described = describe_exception(db_, error);
    after_cell_signal([this, described] {
      Q_EMIT store_failed(described.message, static_cast<int>(described.level));
    });
    return;
  }
  // Each call works out all totals from the whole grid, so they are complete after the last cell.
  // totals_changed goes out once per cell, values_stored once for the block.
  for (const Cell& cell : cells)
    recompute(cell.row, cell.column, cell.amount);
  after_cell_signal([this] { Q_EMIT values_stored(); });
}

// With the panel as the timer's context, work still waiting is dropped when the panel is
// destroyed. Callers capture by value, since their locals are gone by the time it runs.
void BudgetPlanPanel::after_cell_signal(std::function<void()> work) {
  // The grid's items stay in place until the edit that changed one of them
  // has finished; what replaces them runs next.
  QTimer::singleShot(0, this, [this, work = std::move(work)] { guarded(this, work); });
}

// Makes the cell the current one and scrolls to it. The tip stays until recompute clears it, once
// an amount has been stored in that cell, or until the rows are filled again.
void BudgetPlanPanel::mark_cell(int row, int column, const QString& message) {
  if (QTableWidgetItem* item = plan_table_->item(row, column)) {
    item->setToolTip(message);
    plan_table_->setCurrentCell(row, column);
    plan_table_->scrollToItem(item);
  }
}

// Brings the grid in line with an amount that storage has already taken: the cell, its row's
// total, both subtotals and the balance. The database is not read again; the figures come from the
// items.
void BudgetPlanPanel::recompute(int row, int column, core::Money amount) {
  // Each setText and setData below would otherwise fire cellChanged and lead back into
  // on_cell_changed.
  const QSignalBlocker blocker(plan_table_);
  const AmountText amounts(db_);
  const QString currency = qs(loaded_->currency);
  const auto show = [&](QTableWidgetItem* item, core::Money value) {
    if (item == nullptr)
      return;
    item->setText(amounts.with_currency(value.to_double(), currency));
    item->setData(BUDGET_AMOUNT_ROLE, value.to_double());
  };

  // Done first, because the sums below read the row's items again and would miss the new amount.
  // The role is updated with the text, since on_cell_changed compares the next entry with it.
  if (QTableWidgetItem* edited = plan_table_->item(row, column)) {
    edited->setText(amounts.plain(amount.to_double()));
    edited->setData(BUDGET_AMOUNT_ROLE, amount.to_double());
    edited->setToolTip(QString());
  }
  db::MonthAmounts months{};
  for (int month = 0; month < 12; ++month)
    months[static_cast<std::size_t>(month)] = item_amount(plan_table_->item(row, month + 1));
  show(plan_table_->item(row, TOTAL_COLUMN), plan::annual_total(months));

  std::vector<plan::PlanRowAmounts> rows;
  rows.reserve(category_rows_.size());
  // All category rows are summed afresh instead of adding the difference to the old totals, so no
  // error can build up over many edits.
  for (const auto& [category_id, category_row] : category_rows_) {
    plan::PlanRowAmounts amounts_of_row;
    amounts_of_row.is_income = category_types_[category_id] == "income";
    for (int month = 0; month < 12; ++month)
      amounts_of_row.months[static_cast<std::size_t>(month)] =
          item_amount(plan_table_->item(category_row, month + 1));
    rows.push_back(amounts_of_row);
  }
  const db::BudgetMatrixTotals totals = plan::plan_totals(rows);
  const auto show_summary = [&](std::optional<int> summary, const db::MonthAmounts& values,
                                core::Money annual) {
    if (!summary)
      return;
    for (int month = 0; month < 12; ++month)
      show(plan_table_->item(*summary, month + 1), values[static_cast<std::size_t>(month)]);
    show(plan_table_->item(*summary, TOTAL_COLUMN), annual);
  };
  show_summary(income_total_row_, totals.income, totals.income_annual);
  show_summary(expense_total_row_, totals.expense, totals.expense_annual);
  show_summary(balance_row_, totals.balance, totals.balance_annual);
  // The edited row and the summary rows now show the currency code.
  measure_rows(row, row);
  for (const std::optional<int>& summary : {income_total_row_, expense_total_row_, balance_row_})
    if (summary)
      measure_rows(*summary, *summary);
  // The grid usually still has the focus right after an edit, so the new widths mostly take effect
  // later, when the focus or the pointer leaves it.
  widths_pending_ = true;
  apply_widths_when_idle();
  // Set before the signal, so that whoever receives it finds the new totals.
  totals_ = BudgetPlanTotals{totals.income_annual, totals.expense_annual, totals.balance_annual,
                             currency};
  Q_EMIT totals_changed();
}

}  // namespace kelvo::ui

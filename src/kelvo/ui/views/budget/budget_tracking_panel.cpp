#include "kelvo/ui/views/budget/budget_tracking_panel.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/flow_layout.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace analysis = app::view_services;
using namespace budget;

// Rows as tall as their text and its padding.
constexpr int TABLE_ROW_HEIGHT = 24;
// An empty table keeps room for its header and one row.
constexpr int TABLE_MIN_ROWS = 1;

// A text colour as given, except a pale one on a light table (a light
// theme), which would not read there: that takes the table's own text colour.
QColor readable_text(const QColor& color, const QWidget& table) {
  constexpr int PALE = 200;
  constexpr int LIGHT_BASE = 160;
  if (color.lightness() >= PALE && table.palette().color(QPalette::Base).lightness() >= LIGHT_BASE)
    return table.palette().color(QPalette::Text);
  return color;
}

}  // namespace

BudgetTrackingPanel::BudgetTrackingPanel(db::Database& db, int today_month, int today_year,
                                         QWidget* parent)
    : QWidget(parent), db_(db), analysis_(db), default_month_(today_month) {
  setObjectName(QStringLiteral("budget_tracking_panel"));
  // Everything stands in the page's own room, the table taking what the
  // other rows leave: its rows and the reassignment row below it are in
  // sight without scrolling anything but the table.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  // The title over the month to run, and beside them the month's cards:
  // one row as tall as the cards.
  auto* head = new QHBoxLayout();
  head->setSpacing(12);
  auto* picker = new QVBoxLayout();
  picker->setSpacing(6);
  picker->addWidget(sub_title(text("budget.monthly_tracking"), this));
  auto* filters = new QHBoxLayout();
  filters->setSpacing(8);
  filters->addWidget(plain_label(text("budget.month"), this));
  month_combo_ = new QComboBox(this);
  month_combo_->setObjectName(QStringLiteral("budget_tracking_month"));
  month_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  for (std::size_t month = 0; month < MONTH_KEYS.size(); ++month)
    month_combo_->addItem(text(MONTH_KEYS[month], MONTH_DEFAULTS[month]),
                          QVariant::fromValue(static_cast<qlonglong>(month) + 1));
  filters->addWidget(month_combo_);
  filters->addWidget(plain_label(text("budget.year"), this));
  year_spin_ = new IntegerEntrySpinBox(this);
  year_spin_->setObjectName(QStringLiteral("budget_tracking_year"));
  year_spin_->setRange(1900, 9999);
  year_spin_->setStyleSheet(QLatin1String(COMBO_STYLE));
  filters->addWidget(year_spin_);
  run_button_ = make_toolbar_btn(text("budget.run"), this);
  run_button_->setObjectName(QStringLiteral("budget_tracking_run"));
  filters->addWidget(run_button_);
  filters->addStretch(1);
  picker->addLayout(filters);
  picker->addStretch(1);
  head->addLayout(picker);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  const auto card = [&](const char* name, const char* key, const char* color) {
    auto* widget = new CardWidget(text(key), NO_FIGURE, QLatin1String(color), this);
    widget->setObjectName(QLatin1String(name));
    // As tall as their title and amount, as the page's plan cards.
    widget->setMinimumHeight(0);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    cards->addWidget(widget);
    return widget;
  };
  assigned_card_ = card("budget_tracking_assigned_card", "budget.monthly.assigned", COLOR_ASSIGNED);
  executed_card_ = card("budget_tracking_executed_card", "budget.monthly.executed", COLOR_NEGATIVE);
  available_card_ =
      card("budget_tracking_available_card", "budget.monthly.available", COLOR_LOADED);
  head->addLayout(cards, 1);
  layout->addLayout(head);

  hint_ = wrapped_label(QStringLiteral("budget_tracking_hint"),
                        QStringLiteral("font-size:11px;color:#9FB3C8;"), this);
  layout->addWidget(hint_);

  table_ = new QTableWidget(0, 5, this);
  table_->setObjectName(QStringLiteral("budget_tracking_table"));
  table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setDefaultSectionSize(TABLE_ROW_HEIGHT);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  set_empty_state(table_, ui_lang(db_));
  table_->setHorizontalHeaderLabels(
      {text("budget.table.category", "Categoría"), text("budget.monthly.assigned"),
       text("budget.monthly.executed"), text("budget.monthly.available"), text("budget.status")});
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Interactive);
  table_->setColumnWidth(0, CATEGORY_COLUMN_MIN_WIDTH);
  for (int column = 1; column < 5; ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // Every row of the month in sight: the table is as tall as its rows and
  // the page scrolls when they need more room than the window has, rather
  // than the table hiding most of them behind a scroll bar of its own.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  fit_table_to_rows();
  layout->addWidget(table_, 1);

  // The reassignment's controls wrap onto another row where the page is
  // narrower than all of them (long category names, the other language).
  auto* move_row = new QWidget(this);
  move_row->setObjectName(QStringLiteral("budget_reassign_row"));
  auto* move = new FlowLayout(move_row, 8);
  move->addWidget(plain_label(text("budget.reassign.source"), move_row));
  source_ = new QComboBox(move_row);
  source_->setObjectName(QStringLiteral("budget_reassign_source"));
  source_->setStyleSheet(QLatin1String(COMBO_STYLE));
  let_combo_shrink(source_);
  move->addWidget(source_);
  available_ = plain_label(QString(), move_row);
  available_->setObjectName(QStringLiteral("budget_reassign_available"));
  move->addWidget(available_);
  move->addWidget(plain_label(text("budget.reassign.target"), move_row));
  target_ = new QComboBox(move_row);
  target_->setObjectName(QStringLiteral("budget_reassign_target"));
  target_->setStyleSheet(QLatin1String(COMBO_STYLE));
  let_combo_shrink(target_);
  move->addWidget(target_);
  move->addWidget(plain_label(text("budget.reassign.amount"), move_row));
  amount_ = new QLineEdit(move_row);
  amount_->setObjectName(QStringLiteral("budget_reassign_amount"));
  amount_->setFixedWidth(120);
  move->addWidget(amount_);
  reassign_button_ = make_toolbar_btn(text("budget.reassign.apply"), move_row);
  reassign_button_->setObjectName(QStringLiteral("budget_reassign_apply"));
  reassign_button_->setEnabled(false);
  move->addWidget(reassign_button_);
  layout->addWidget(move_row);

  show_nothing_available();
  month_combo_->setCurrentIndex(
      month_combo_->findData(QVariant::fromValue<qlonglong>(today_month)));
  year_spin_->setValue(today_year);

  connect(run_button_, &QPushButton::clicked, this, &BudgetTrackingPanel::run_requested);
  connect(source_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [&] { on_source_changed(); }); });
  connect(reassign_button_, &QPushButton::clicked, this, &BudgetTrackingPanel::reassign_requested);
}

QString BudgetTrackingPanel::text(const char* key, const char* default_text) const {
  return tr_db(db_, key, default_text);
}

void BudgetTrackingPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_category_column();
}

int BudgetTrackingPanel::heightForWidth(int width) const {
  return std::max(QWidget::heightForWidth(width), layout()->totalMinimumHeightForWidth(width));
}

void BudgetTrackingPanel::fit_category_column() {
  budget::fit_category_column(table_);
}

void BudgetTrackingPanel::fit_table_to_rows() {
  const int rows = std::max(table_->rowCount(), TABLE_MIN_ROWS);
  int height = table_->horizontalHeader()->sizeHint().height() + 2 * table_->frameWidth();
  for (int row = 0; row < table_->rowCount(); ++row)
    height += table_->rowHeight(row);
  height += (rows - table_->rowCount()) * TABLE_ROW_HEIGHT;
  // Room for the sideways scroll bar, which shows when the columns are wider
  // than the table.
  height += table_->horizontalScrollBar()->sizeHint().height();
  table_->setMinimumHeight(height);
}

void BudgetTrackingPanel::set_year(std::int64_t year) {
  if (year_spin_->value() == year)
    return;
  // The budget's year as typed: one the field cannot take is refused by the
  // tracking's Run, never another year.
  if (auto* field = qobject_cast<IntegerEntrySpinBox*>(year_spin_))
    hand_over_whole(*field, year);
}

void BudgetTrackingPanel::set_hint(const QString& hint) {
  hint_->setText(hint);
  set_empty_state(table_, ui_lang(db_));
  // An empty hint takes no room from the table.
  hint_->setVisible(!hint.isEmpty());
}

std::int64_t BudgetTrackingPanel::month() const {
  const QVariant month = month_combo_->currentData();
  return month.isValid() ? month.toLongLong() : default_month_;
}

bool BudgetTrackingPanel::run(const db::BudgetRecord& budget) {
  // A year typed that does not read is refused, never run as the last one.
  if (const std::optional<QString> refused = typed_entry_message(*year_spin_, ui_lang(db_))) {
    set_hint(*refused);
    return false;
  }
  const analysis::TrackingLoad load =
      analysis_.load_tracking(budget.id, year_spin_->value(), month());
  if (!load.tracking) {
    tracking_.reset();
    budget_id_.reset();
    clear_outputs();
    set_hint(qs(load.refusal));
    return false;
  }
  populate(*load.tracking);
  budget_id_ = budget.id;
  return true;
}

void BudgetTrackingPanel::clear(const QString& hint) {
  tracking_.reset();
  budget_id_.reset();
  clear_outputs();
  amount_->clear();
  set_hint(hint);
}

void BudgetTrackingPanel::clear_outputs() {
  shown_month_.reset();
  table_->setRowCount(0);
  fit_table_to_rows();
  for (CardWidget* card : {assigned_card_, executed_card_, available_card_})
    card->set_value(NO_FIGURE);
  available_card_->set_color(QLatin1String(COLOR_LOADED));
  {
    const QSignalBlocker source_blocker(source_);
    source_->clear();
  }
  target_->clear();
  show_nothing_available();
  reassign_button_->setEnabled(false);
}

void BudgetTrackingPanel::show_nothing_available() {
  const auto presentation = analysis::PresentationContext::from_db(db_);
  available_->setText(qs(analysis::reassign_available_text(presentation)));
  // The amount to move is typed in the book's format: the hint shows it.
  amount_->setPlaceholderText(qs(presentation.format_amount(core::Money{})));
}

void BudgetTrackingPanel::populate(const db::BudgetTracking& tracking) {
  tracking_ = tracking;
  shown_month_ = {tracking.year, tracking.month};
  const analysis::TrackingView view =
      analysis::tracking_view(tracking, analysis::PresentationContext::from_db(db_));
  assigned_card_->set_value(qs(view.assigned_card));
  executed_card_->set_value(qs(view.executed_card));
  available_card_->set_value(qs(view.available_card));
  available_card_->set_color(qs(view.available_color));
  set_hint(qs(view.hint));

  table_->setUpdatesEnabled(false);
  table_->setRowCount(0);
  table_->setRowCount(static_cast<int>(view.lines.size()));
  for (int row = 0; row < static_cast<int>(view.lines.size()); ++row) {
    const analysis::TrackingLine& line = view.lines[static_cast<std::size_t>(row)];
    table_->setItem(row, 0, text_item(qs(line.name)));
    const auto amount = [&](int column, const std::string& shown, bool emphasis) {
      auto* item = text_item(qs(shown));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (emphasis)
        set_demibold(item);
      table_->setItem(row, column, item);
    };
    amount(1, line.assigned, false);
    amount(2, line.executed, false);
    amount(3, line.available, true);
    auto* status = text_item(qs(line.status.label));
    status->setForeground(readable_text(QColor(qs(line.status.color)), *table_));
    table_->setItem(row, 4, status);
  }
  table_->setUpdatesEnabled(true);
  fit_table_to_rows();
  fit_category_column();

  {
    const QSignalBlocker source_blocker(source_);
    source_->clear();
    for (const analysis::ReassignEntry& entry : view.sources)
      source_->addItem(qs(entry.name), QVariant::fromValue<qlonglong>(entry.category_id));
  }
  target_->clear();
  for (const analysis::ReassignEntry& entry : view.targets)
    target_->addItem(qs(entry.name), QVariant::fromValue<qlonglong>(entry.category_id));
  on_source_changed();
  reassign_button_->setEnabled(view.can_reassign);
}

void BudgetTrackingPanel::on_source_changed() {
  if (!tracking_)
    return;
  const QVariant source = source_->currentData();
  available_->setText(qs(analysis::reassign_available_text(
      analysis::PresentationContext::from_db(db_), *tracking_,
      source.isValid() ? std::optional<std::int64_t>(source.toLongLong()) : std::nullopt)));
}

bool BudgetTrackingPanel::reassign() {
  if (!budget_id_ || !shown_month_ || source_->currentIndex() < 0 || target_->currentIndex() < 0)
    return false;
  const QString title = tr_db(db_, "budget.dialog.title", "Presupuestos");
  // The categories, what they have left and the amount typed are those of
  // the month in the table; a month picked since and not yet run is not
  // what the person sees, so nothing moves until it is.
  const auto [year, month_shown] = *shown_month_;
  if (year != year_spin_->value() || month_shown != month()) {
    notify_warning(this, title, text("budget.reassign.run_first"));
    return false;
  }
  const analysis::ReassignOutcome outcome =
      analysis_.reassign(*budget_id_, year, month_shown, source_->currentData().toLongLong(),
                         target_->currentData().toLongLong(), amount_->text().toStdString());
  if (!outcome.applied) {
    notify_warning(this, title, qs(outcome.warning));
    return false;
  }
  amount_->clear();
  return true;
}

}  // namespace kelvo::ui

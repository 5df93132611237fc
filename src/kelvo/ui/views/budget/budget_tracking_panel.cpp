#include "kelvo/ui/views/budget/budget_tracking_panel.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace analysis = app::view_services;
using namespace budget;

constexpr const char* ASSIGNED_TEXT = "Total asignado";
constexpr const char* EXECUTED_TEXT = "Total ejecutado";
constexpr const char* AVAILABLE_TEXT = "Total disponible";
constexpr const char* AVAILABLE_ZERO_TEXT = "Disponible: 0.00";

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
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The panel's rows scroll within the page's room.
  const ScrollableContainer container = build_scrollable_container(this);
  container.scroll->setObjectName(QStringLiteral("budget_tracking_scroll"));
  outer->addWidget(container.scroll);
  QWidget* content = container.content;
  QVBoxLayout* layout = container.layout;
  layout->addWidget(sub_title(text("budget.monthly_tracking", TRACKING_TEXT), content));

  auto* filters = new QHBoxLayout();
  filters->setSpacing(8);
  filters->addWidget(plain_label(text("budget.month", "Mes"), content));
  month_combo_ = new QComboBox(content);
  month_combo_->setObjectName(QStringLiteral("budget_tracking_month"));
  month_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  for (std::size_t month = 0; month < MONTH_KEYS.size(); ++month)
    month_combo_->addItem(text(MONTH_KEYS[month], MONTH_DEFAULTS[month]),
                          QVariant::fromValue(static_cast<qlonglong>(month) + 1));
  filters->addWidget(month_combo_);
  filters->addWidget(plain_label(text("budget.year", "Año"), content));
  year_spin_ = new QSpinBox(content);
  year_spin_->setObjectName(QStringLiteral("budget_tracking_year"));
  year_spin_->setRange(1900, 9999);
  year_spin_->setStyleSheet(QLatin1String(COMBO_STYLE));
  filters->addWidget(year_spin_);
  run_button_ = make_toolbar_btn(text("budget.run", "Ejecutar"), content);
  run_button_->setObjectName(QStringLiteral("budget_tracking_run"));
  filters->addWidget(run_button_);
  filters->addStretch(1);
  layout->addLayout(filters);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  const auto card = [&](const char* name, const char* key, const char* fallback,
                        const char* color) {
    auto* widget =
        new CardWidget(text(key, fallback), QStringLiteral("0.00"), QLatin1String(color), content);
    widget->setObjectName(QLatin1String(name));
    cards->addWidget(widget);
    return widget;
  };
  assigned_card_ = card("budget_tracking_assigned_card", "budget.monthly.assigned", ASSIGNED_TEXT,
                        COLOR_ASSIGNED);
  executed_card_ = card("budget_tracking_executed_card", "budget.monthly.executed", EXECUTED_TEXT,
                        COLOR_NEGATIVE);
  available_card_ = card("budget_tracking_available_card", "budget.monthly.available",
                         AVAILABLE_TEXT, COLOR_LOADED);
  layout->addLayout(cards);

  hint_ = wrapped_label(QStringLiteral("budget_tracking_hint"),
                        QStringLiteral("font-size:11px;color:#9FB3C8;"), content);
  layout->addWidget(hint_);

  table_ = new QTableWidget(0, 5, content);
  table_->setObjectName(QStringLiteral("budget_tracking_table"));
  table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->setVisible(false);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setMinimumHeight(240);
  table_->setHorizontalHeaderLabels(
      {text("budget.table.category", "Categoría"), text("budget.monthly.assigned", ASSIGNED_TEXT),
       text("budget.monthly.executed", EXECUTED_TEXT),
       text("budget.monthly.available", AVAILABLE_TEXT), text("budget.status", "Estado")});
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Interactive);
  table_->setColumnWidth(0, CATEGORY_COLUMN_MIN_WIDTH);
  for (int column = 1; column < 5; ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  layout->addWidget(table_, 1);

  auto* move = new QHBoxLayout();
  move->setSpacing(8);
  move->addWidget(plain_label(text("budget.reassign.source", "Categoría origen"), content));
  source_ = new QComboBox(content);
  source_->setObjectName(QStringLiteral("budget_reassign_source"));
  source_->setStyleSheet(QLatin1String(COMBO_STYLE));
  move->addWidget(source_, 1);
  available_ = plain_label(text("budget.reassign.available", AVAILABLE_ZERO_TEXT), content);
  available_->setObjectName(QStringLiteral("budget_reassign_available"));
  move->addWidget(available_);
  move->addWidget(plain_label(text("budget.reassign.target", "Categoría destino"), content));
  target_ = new QComboBox(content);
  target_->setObjectName(QStringLiteral("budget_reassign_target"));
  target_->setStyleSheet(QLatin1String(COMBO_STYLE));
  move->addWidget(target_, 1);
  move->addWidget(plain_label(text("budget.reassign.amount", "Asignación"), content));
  amount_ = new QLineEdit(content);
  amount_->setObjectName(QStringLiteral("budget_reassign_amount"));
  amount_->setPlaceholderText(QStringLiteral("0.00"));
  amount_->setFixedWidth(120);
  move->addWidget(amount_);
  reassign_button_ = make_toolbar_btn(text("budget.reassign.apply", "Reasignar"), content);
  reassign_button_->setObjectName(QStringLiteral("budget_reassign_apply"));
  reassign_button_->setEnabled(false);
  move->addWidget(reassign_button_);
  layout->addLayout(move);
  layout->addStretch(1);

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

void BudgetTrackingPanel::fit_category_column() {
  budget::fit_category_column(table_);
}

void BudgetTrackingPanel::set_year(std::int64_t year) {
  if (year_spin_->value() != year)
    year_spin_->setValue(static_cast<int>(year));
}

void BudgetTrackingPanel::set_hint(const QString& hint) {
  hint_->setText(hint);
}

std::int64_t BudgetTrackingPanel::month() const {
  const QVariant month = month_combo_->currentData();
  return month.isValid() ? month.toLongLong() : default_month_;
}

bool BudgetTrackingPanel::run(const db::BudgetRecord& budget) {
  const analysis::TrackingLoad load =
      analysis_.load_tracking(budget.id, year_spin_->value(), month());
  if (!load.tracking) {
    tracking_.reset();
    budget_id_.reset();
    clear_outputs();
    hint_->setText(qs(load.refusal));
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
  hint_->setText(hint);
}

void BudgetTrackingPanel::clear_outputs() {
  table_->setRowCount(0);
  for (CardWidget* card : {assigned_card_, executed_card_, available_card_})
    card->set_value(QStringLiteral("0.00"));
  available_card_->set_color(QLatin1String(COLOR_LOADED));
  {
    const QSignalBlocker source_blocker(source_);
    source_->clear();
  }
  target_->clear();
  available_->setText(text("budget.reassign.available", AVAILABLE_ZERO_TEXT));
  reassign_button_->setEnabled(false);
}

void BudgetTrackingPanel::populate(const db::BudgetTracking& tracking) {
  tracking_ = tracking;
  const analysis::TrackingView view =
      analysis::tracking_view(tracking, analysis::PresentationContext::from_db(db_));
  assigned_card_->set_value(qs(view.assigned_card));
  executed_card_->set_value(qs(view.executed_card));
  available_card_->set_value(qs(view.available_card));
  available_card_->set_color(qs(view.available_color));
  hint_->setText(qs(view.hint));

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
  if (!budget_id_ || source_->currentIndex() < 0 || target_->currentIndex() < 0)
    return false;
  const analysis::ReassignOutcome outcome = analysis_.reassign(
      *budget_id_, year_spin_->value(), month(), source_->currentData().toLongLong(),
      target_->currentData().toLongLong(), amount_->text().toStdString());
  if (!outcome.applied) {
    notify_warning(this, tr_db(db_, "budget.dialog.title", "Presupuestos"), qs(outcome.warning));
    return false;
  }
  amount_->clear();
  return true;
}

}  // namespace kelvo::ui

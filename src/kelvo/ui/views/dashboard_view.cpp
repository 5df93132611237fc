/*
 * Shows the period totals on four cards and the newest transactions of that period in a table. The
 * constructor builds the widgets once; refresh() then runs load(), which turns period_ into a
 * start date and uses it for two reads: the transaction list, fetched at once, and the totals per
 * currency, summed in the background and handed to show_totals() later. rows_ mirrors the table
 * row by row, so editing and deleting find their transaction by the current row's index and reload
 * after a change.
 */
#include "kelvo/ui/views/dashboard_view.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/views/transactions_table_model.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

using app::view_services::PresentationContext;

namespace {

constexpr const char* INCOME_COLOR = "#4EC9B0";
constexpr const char* EXPENSE_COLOR = "#F48771";
// A net of several currencies, some a gain and some a loss.
constexpr const char* MIXED_SIGN_COLOR = "#D6DEE8";
constexpr const char* SAVINGS_COLOR = "#569CD6";
constexpr int RECENT_ROWS = 10;

// Border plus padding comes to 5px vertically and 13px horizontally in this style and in the plain
// one (2+3 and 2+11 against 1+4 and 1+12), so the frame around the text keeps its size when the
// choice moves. Change the numbers of both together.
constexpr const char* PERIOD_CHOSEN_STYLE =
    "QPushButton{border:2px solid palette(mid);border-radius:4px;padding:3px 11px;"
    "font-size:12px;font-weight:700;}";
constexpr const char* PERIOD_STYLE =
    "QPushButton{border:1px solid palette(mid);border-radius:4px;padding:4px 12px;"
    "font-size:12px;}QPushButton:hover{border:1px solid palette(text);}";

// Indexed like period_buttons_ and DASHBOARD_FILTER_MONTHS: entry i labels button i, whose month
// offset is entry i there. The three must keep the same order and length.
constexpr std::array<const char*, 3> PERIOD_KEYS{"dashboard.filter.this_month",
                                                 "dashboard.filter.last_3_months",
                                                 "dashboard.filter.last_6_months"};

QTableWidgetItem* plain_item(const QString& text) {
  return new QTableWidgetItem(text);
}

}  // namespace

// Going to day 1 before stepping back keeps addMonths from having to shorten a day that the target
// month lacks. For 2024-02-15 and 3 months the steps are 2024-02-01, then 2023-11-01, so the
// period holds the running month as well as the three before it.
QDate dashboard_since_date(const QDate& today, int months) {
  return QDate(today.year(), today.month(), 1).addMonths(-months);
}

DashboardView::DashboardView(const ViewContext& context, QWidget* parent)
    : Page(parent), context_(context), service_(context.db) {
  build();
}

DashboardView::~DashboardView() = default;

// The text is looked up at each call and not kept, so a changed language shows as soon as
// set_texts() and set_headers() run again.
QString DashboardView::text(const char* key) const {
  return tr_db(context_.db, key);
}

void DashboardView::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(10);

  title_ = section_title(QString(), this);
  title_->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(title_);

  auto* period_row = new QHBoxLayout();
  period_row->setSpacing(6);
  // Each button's id in the group is its index, which idClicked passes straight to
  // choose_period(). The exclusive group unchecks the former button by itself.
  periods_ = new QButtonGroup(this);
  periods_->setExclusive(true);
  for (int i = 0; i < static_cast<int>(period_buttons_.size()); ++i) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("dashboard_period_%1").arg(i));
    button->setCheckable(true);
    periods_->addButton(button, i);
    period_row->addWidget(button);
    period_buttons_[static_cast<std::size_t>(i)] = button;
  }
  // Matches the initial period_ of 0. A change made by setChecked() does not emit idClicked, so
  // this triggers no load.
  period_buttons_[0]->setChecked(true);
  connect(periods_, &QButtonGroup::idClicked, this, &DashboardView::choose_period);
  period_row->addStretch(1);
  layout->addLayout(period_row);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(8);
  // The cards stand from left to right in the order of these calls, and each keeps the placeholder
  // amount until show_checking() or load() replaces it.
  const auto card = [this, cards](const char* name, const char* color) {
    auto* c = new CardWidget(QString(), QStringLiteral("$0.00"), QLatin1String(color), this);
    c->setObjectName(QLatin1String(name));
    cards->addWidget(c);
    return c;
  };
  income_ = card("dashboard_card_income", INCOME_COLOR);
  expense_ = card("dashboard_card_expense", EXPENSE_COLOR);
  // Only a starting colour: show_totals() sets the net card's colour anew from the sign of the
  // totals.
  net_ = card("dashboard_card_net", INCOME_COLOR);
  savings_ = card("dashboard_card_savings", SAVINGS_COLOR);
  layout->addLayout(cards);

  // Says why the cards hold no figures yet while the file is being checked.
  check_note_ = new QLabel(this);
  check_note_->setObjectName(QStringLiteral("dashboard_check_note"));
  check_note_->setTextFormat(Qt::PlainText);
  check_note_->hide();
  layout->addWidget(check_note_);

  recent_title_ = sub_title(QString(), this);
  recent_title_->setObjectName(QStringLiteral("dashboard_recent_title"));
  layout->addWidget(recent_title_);

  table_ = new QTableWidget(0, 5, this);
  table_->setObjectName(QStringLiteral("dashboard_recent_table"));
  // This overload sets the mode of all sections, so the settings for columns 1 and 4 have to come
  // after it.
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  table_->horizontalHeader()->resizeSection(1, type_badge_column_width(table_->font()));
  table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
  table_->verticalHeader()->setVisible(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setAlternatingRowColors(true);
  table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  // A view does not take ownership of its delegates; the table as parent is what frees them. The
  // column numbers must agree with the items load() places: the type in 1, the description with
  // its tags in 4.
  table_->setItemDelegateForColumn(1, new TypeBadgeDelegate(table_));
  table_->setItemDelegateForColumn(4, new TagBadgesDelegate(table_));
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The cell's row and column are dropped because a double click has already made that cell
  // current, and edit_selected() reads the current row.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { edit_selected(); });
  connect(table_, &QTableWidget::customContextMenuRequested, this,
          &DashboardView::open_context_menu);
  layout->addWidget(table_, 1);

  restyle_periods();
  // The texts need the stored language; nothing else is read before the
  // first refresh.
  guarded(this, [this] {
    set_texts();
    set_headers();
  });
}

void DashboardView::set_texts() {
  title_->setText(text("view.dashboard.title"));
  for (std::size_t i = 0; i < period_buttons_.size(); ++i)
    period_buttons_[i]->setText(text(PERIOD_KEYS[i]));
  income_->title_label()->setText(text("dashboard.card.income"));
  expense_->title_label()->setText(text("dashboard.card.expense"));
  net_->title_label()->setText(text("dashboard.card.net"));
  savings_->title_label()->setText(text("dashboard.card.savings"));
  recent_title_->setText(text("dashboard.recent.title"));
}

// The order of the labels defines the columns that load() fills by number, 0 to 4. load() calls
// this again on every run, so the headers and the empty state follow the stored language.
void DashboardView::set_headers() {
  table_->setHorizontalHeaderLabels({text("col.date"), text("col.type"), text("col.amount"),
                                     text("col.category"), text("col.description")});
  set_empty_state(table_, ui_lang(context_.db));
}

void DashboardView::show_checking() {
  guarded(this, [this] {
    // Totals still being summed are not the book's either.
    if (totals_task_)
      totals_task_->cancel();
    const QString waiting = QStringLiteral("\u2026");
    for (CardWidget* card : {income_, expense_, net_, savings_}) {
      card->set_value(waiting);
      card->set_context();
    }
    // The table and rows_ are emptied together, so selected_transaction() finds nothing while no
    // rows are shown.
    table_->setRowCount(0);
    rows_.clear();
    // Amber that reads on the theme's background, light or dark.
    const bool light = palette().color(QPalette::Window).lightness() >= 128;
    check_note_->setStyleSheet(QStringLiteral("color:%1;font-size:13px;")
                                   .arg(QLatin1String(light ? "#8A5A00" : "#F7C16B")));
    check_note_->setText(text("dashboard.checking"));
    check_note_->show();
  });
}

void DashboardView::restyle_periods() {
  for (std::size_t i = 0; i < period_buttons_.size(); ++i) {
    period_buttons_[i]->setStyleSheet(
        QLatin1String(static_cast<int>(i) == period_ ? PERIOD_CHOSEN_STYLE : PERIOD_STYLE));
  }
}

// Serves clicks and direct calls alike; an index outside the buttons changes nothing. A direct
// call has not checked the button yet, hence setChecked(), which does not emit idClicked and so
// cannot lead back here. period_ must be set first, because both the restyling and the load read
// it.
void DashboardView::choose_period(int index) {
  if (index < 0 || index >= static_cast<int>(period_buttons_.size()))
    return;
  period_ = index;
  period_buttons_[static_cast<std::size_t>(index)]->setChecked(true);
  restyle_periods();
  refresh();
}

// Editing and deleting call load() directly inside their own guarded block, so note_refresh() runs
// only for a refresh through this method.
void DashboardView::refresh() {
  note_refresh();
  guarded(this, [this] { load(); });
}

// Receives one group per currency found in the period. An empty list is valid: each card then
// shows a zero amount with the default currency's prefix.
void DashboardView::show_totals(const std::vector<db::CurrencySummaryRecord>& groups) {
  db::Database& db = context_.db;
  // A card of one currency shows its figure as before; a card of several
  // shows each currency's figure, with its code, and no sum of them.
  const PresentationContext presentation = PresentationContext::from_db(db);
  // Three cases follow. With several groups the prefix stays empty and each card lists its parts.
  // A single EUR group under a USD default gives "EUR ". A single group in the default currency,
  // or no group, gives the stored default such as "USD ", or "$" if none is stored.
  const bool mixed = groups.size() > 1;
  QString prefix;
  if (groups.size() == 1 && groups.front().currency != db.setting.get_default_currency()) {
    // Every row of the period is in another currency than the default one.
    prefix = qs(groups.front().currency) + QLatin1Char(' ');
  } else if (!mixed) {
    // The currency as stored, then a blank; "$" alone when there is none.
    const std::optional<std::string> currency = db.setting.get("default_currency");
    prefix = currency && !currency->empty() ? QString::fromStdString(*currency) + QLatin1Char(' ')
                                            : QStringLiteral("$");
  }
  // Picks one figure out of each group by part_of and writes it to the card. The parts are
  // returned so that the net's colour is decided from the same amounts the card shows.
  const auto show = [&](CardWidget* card, auto part_of) {
    std::vector<app::view_services::CurrencyAmount> parts;
    for (const db::CurrencySummaryRecord& group : groups)
      parts.push_back({group.currency, part_of(group.summary)});
    card->set_context();
    if (mixed) {
      card->set_value(qs(app::view_services::currency_card_value(presentation, parts)));
      return parts;
    }
    card->set_value(
        prefix + qs(presentation.format_amount(parts.empty() ? core::Money() : parts[0].amount)));
    return parts;
  };
  show(income_, [](const db::SummaryRecord& s) { return s.total_income; });
  // The absolute value shows expenses as a positive figure, whichever sign the summed total
  // carries.
  show(expense_, [](const db::SummaryRecord& s) { return s.total_expenses.abs(); });
  const std::vector<app::view_services::CurrencyAmount> nets =
      show(net_, [](const db::SummaryRecord& s) { return s.net; });
  // The net's colour: a loss's when every currency's net is one, neutral
  // when the currencies' nets differ in sign.
  switch (app::view_services::currency_total_sign(nets)) {
    case app::view_services::CurrencyTotalSign::not_negative:
      net_->set_color(QLatin1String(INCOME_COLOR));
      break;
    case app::view_services::CurrencyTotalSign::negative:
      net_->set_color(QLatin1String(EXPENSE_COLOR));
      break;
    case app::view_services::CurrencyTotalSign::mixed:
      net_->set_color(QLatin1String(MIXED_SIGN_COLOR));
      break;
  }
  show(savings_, [](const db::SummaryRecord& s) { return s.savings; });
}

// All callers run this inside guarded(). The table is complete when it returns, while the cards
// may still be waiting for show_totals().
void DashboardView::load() {
  db::Database& db = context_.db;
  set_texts();

  // One start date serves both the totals and the list, so they cover the same period. With today
  // at 2025-03-20 and period_ at 1, the offset is 3 and the text "2024-12-01".
  const std::string since =
      dashboard_since_date(context_.seams.today(),
                           DASHBOARD_FILTER_MONTHS[static_cast<std::size_t>(period_)])
          .toString(QStringLiteral("yyyy-MM-dd"))
          .toStdString();
  // The period's totals per currency read every row of the period: they are
  // summed off the window's thread (storage gives each thread its own
  // connection) while the cards say "\u2026" and the list is already shown.
  // Each page its own channel: a newer load supersedes an older one, whose
  // totals are then never shown.
  for (CardWidget* card : {income_, expense_, net_, savings_}) {
    card->set_value(QStringLiteral("\u2026"));
    card->set_context();
  }
  AsyncOptions options;
  options.receiver = this;
  options.anchor = this;
  // The page's own address makes the channel name unique among pages alive at the same time, so
  // two dashboards do not supersede each other's totals.
  options.channel = QStringLiteral("dashboard.totals.%1").arg(reinterpret_cast<quintptr>(this));
  // The work outlives this call, so it holds its own copy of the date and a pointer to the
  // database instead of references to locals. It touches no widget; the cards are written in the
  // second callback.
  totals_task_ = context_.async.start(
      [database = &db, since] { return database->report.summary_by_currency(since); },
      [this](const std::vector<db::CurrencySummaryRecord>& groups) { show_totals(groups); },
      std::move(options));
  check_note_->hide();

  const PresentationContext presentation = PresentationContext::from_db(db);
  // Replaced before the table is filled, as row r of the table is built from rows_[r] and later
  // looked up by the same index.
  rows_ = db.transaction.list({.limit = RECENT_ROWS, .since_date = since});
  // Amounts carry their account's currency when the rows are not all in the
  // default one.
  const app::view_services::AccountCurrencies currencies(db.account.list(),
                                                         presentation.default_currency);
  // Decided once for the whole list, so either all rows are formatted with codes or none is.
  const bool with_codes = currencies.any_other(rows_);
  const std::set<std::string> savings_names = savings_category_names(db);
  set_headers();
  // Removes the old items but keeps the headers just set. The table owns the items passed to
  // setItem().
  table_->clearContents();
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const db::TransactionListRecord& row = rows_[static_cast<std::size_t>(r)];
    table_->setItem(r, 0, plain_item(QString::fromStdString(row.date)));
    table_->setItem(
        r, 1, make_tx_type_item(db::transaction_facts(row), savings_names, presentation.language));
    QTableWidgetItem* amount =
        plain_item(QString::fromStdString(currencies.format_row(presentation, row, with_codes)));
    amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, 2, amount);
    table_->setItem(r, 3, plain_item(qs(row.category)));
    // The description is the item's text; its delegate paints the tag
    // badges after it.
    QTableWidgetItem* description = plain_item(qs(row.description));
    QVariantList badges;
    // One lookup per listed row; the limit of RECENT_ROWS keeps that to ten for a load.
    for (const db::TagRecord& tag : db.tag.list_for_transaction(row.id)) {
      const QColor color(QString::fromStdString(tag.color));
      // Each badge is a pair of name and colour. A valid colour is written in its hex form, so
      // "red" becomes "#ff0000"; one that QColor cannot parse becomes grey.
      badges.push_back(QStringList{QString::fromStdString(tag.name),
                                   color.isValid() ? color.name() : QStringLiteral("#888888")});
    }
    description->setData(TAG_BADGES_ROLE, badges);
    table_->setItem(r, 4, description);
  }
}

// currentRow() is -1 when no cell is current, which the range check turns into no result. The
// lookup relies on the table keeping the order of rows_, so sorting in the widget would break it.
// The record is returned as a copy and stays valid when load() replaces rows_.
std::optional<db::TransactionListRecord> DashboardView::selected_transaction() const {
  const int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(rows_.size()))
    return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

void DashboardView::edit_selected() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row) {
      notify_info(this, text("transactions.edit.title"), text("selection.transaction_required"));
      return;
    }
    // Reloads only when the edit reports a change, since an edited date or amount can alter the
    // totals and which rows belong to the list.
    if (edit_transaction_row(context_, this, service_, *row))
      load();
  });
}

// The question's amount and date and the id removed all come from one copied record, so they
// describe the same transaction even if rows_ changes in between. Any answer but yes leaves
// everything as it was.
void DashboardView::delete_selected() {
  guarded(this, [this] {
    const QString title = text("transactions.delete.title");
    const auto row = selected_transaction();
    if (!row) {
      notify_info(this, title, text("selection.transaction_required"));
      return;
    }
    const PresentationContext presentation = PresentationContext::from_db(context_.db);
    const QString body =
        tr_db(context_.db, "transactions.delete.body", {},
              {{"amount", app::view_services::AccountCurrencies(context_.db.account.list(),
                                                                presentation.default_currency)
                              .format_alone(presentation, *row)},
               {"date", row->date}});
    if (!context_.seams.message_boxes->ask_yes_no(this, title, body))
      return;
    context_.db.transaction.remove(row->id);
    load();
  });
}

// The row under the pointer is selected first, because both actions work on the current row. The
// caller owns the menu; deleting it also detaches it from its parent widget.
std::unique_ptr<QMenu> DashboardView::context_menu_at(const QPoint& pos) {
  if (!select_row_at_pos(table_, pos))
    return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(text("btn.edit"), this, &DashboardView::edit_selected);
  menu->addAction(text("btn.delete"), this, &DashboardView::delete_selected);
  return menu;
}

void DashboardView::open_context_menu(const QPoint& pos) {
  std::unique_ptr<QMenu> menu;
  // Only building the menu is guarded here; the actions guard themselves when chosen. If building
  // fails or the click hit no row, menu stays null and nothing opens.
  guarded(this, [&] { menu = context_menu_at(pos); });
  if (menu)
    menu->exec(table_->viewport()->mapToGlobal(pos));
}

}  // namespace kelvo::ui

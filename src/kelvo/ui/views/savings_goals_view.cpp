/*
 * Shows goals as a column of clickable cards and runs the add, edit, contribute and delete
 * commands on them. A card only emits signals with its goal's id; the page turns them into a
 * selection or a command. The page keeps the loaded records in goals_ and the choice as an id in
 * selected_id_, so the choice outlives a reload while pointers into goals_ do not. A command runs
 * its dialog or question, calls the service, settles the selection where it changes, and then
 * calls refresh, which loads the records again and rebuilds the cards from them.
 */
#include "kelvo/ui/views/savings_goals_view.hpp"

#include <QContextMenuEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/contribute_goal_dialog.hpp"
#include "kelvo/ui/dialogs/savings_goal_dialog.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

// One sheet for the whole card column, set once: the cards choose their
// border and bar colour through properties, so a rebuild parses no style
// sheet. Labels draw no background or border of their own.
constexpr const char* COLUMN_STYLE =
    "QFrame#goal_card{border-radius:6px;border:1px solid palette(mid);}"
    "QFrame#goal_card[selected=\"true\"]{border:2px solid palette(highlight);}"
    "QFrame#goal_card QLabel{background:transparent;border:none;}"
    "QProgressBar#goal_progress{border:none;border-radius:5px;}"
    "QProgressBar#goal_progress::chunk{background:#0078D4;border-radius:5px;}"
    "QProgressBar#goal_progress[achieved=\"true\"]::chunk{background:#4EC9B0;}";

// The size is given in pixels, so these labels do not scale with the screen's dots per inch as
// point sizes do.
QLabel* card_label(const QString& text, int pixels, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Goal names come from records (and from the phone): never rich text.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(pixels);
  label->setFont(font);
  return label;
}

}  // namespace

// ---------------------------------------------------------------- card

GoalCard::GoalCard(std::int64_t goal_id, QWidget* parent) : QFrame(parent), goal_id_(goal_id) {
  setCursor(Qt::PointingHandCursor);
}

// The page's slot runs inside the emit and rebuilds the column, so this card may already be out of
// the layout when the base handler is called. That call stays valid only because the rebuild uses
// deleteLater instead of deleting the card at once.
void GoalCard::mousePressEvent(QMouseEvent* event) {
  Q_EMIT clicked(goal_id_);
  QFrame::mousePressEvent(event);
}

void GoalCard::mouseDoubleClickEvent(QMouseEvent* event) {
  Q_EMIT activated(goal_id_);
  QFrame::mouseDoubleClickEvent(event);
}

void GoalCard::contextMenuEvent(QContextMenuEvent* event) {
  Q_EMIT context_requested(goal_id_, event->globalPos());
  // An accepted request stops here; an ignored one would be passed on to the parent widget.
  event->accept();
}

// ---------------------------------------------------------------- page

SavingsGoalsView::SavingsGoalsView(const SavingsGoalsViewContext& context, QWidget* parent)
    : Page(parent), context_(context), language_(ui_lang(context.db)) {
  // language_ is set in the initializer list because text() reads it from the first caption on.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);
  title_ = section_title(text("goals.title"), this);
  title_->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(title_);
  hint_ = new QLabel(text("goals.hint"), this);
  hint_->setObjectName(QStringLiteral("goals_hint"));
  hint_->setTextFormat(Qt::PlainText);
  hint_->setWordWrap(true);
  hint_->setStyleSheet(QStringLiteral("font-size:10px;margin-top:2px;margin-bottom:4px;"));
  layout->addWidget(hint_);

  auto* toolbar = new QHBoxLayout();
  // Buttons start without a caption and join the toolbar in the order of the calls. Their captions
  // are set at the end of the constructor and again by refresh.
  const auto button = [&](const char* name) {
    QPushButton* b = make_toolbar_btn(QString(), this);
    b->setObjectName(QLatin1String(name));
    toolbar->addWidget(b);
    return b;
  };
  add_ = button("goals_add");
  edit_ = button("goals_edit");
  contribute_ = button("goals_contribute");
  delete_ = button("goals_delete");
  toolbar->addStretch(1);
  layout->addLayout(toolbar);
  // Add and contribute go through the public open functions, which call guarded themselves; edit
  // and delete have no such wrapper and are guarded here.
  connect(add_, &QPushButton::clicked, this, [this] { open_add_dialog(); });
  connect(edit_, &QPushButton::clicked, this, [this] { guarded(this, [this] { edit_goal(); }); });
  connect(contribute_, &QPushButton::clicked, this, [this] { open_contribute_dialog(); });
  connect(delete_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { delete_goal(); }); });

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("goals_scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the column follow the width of the viewport; otherwise it would keep its own size hint.
  scroll_->setWidgetResizable(true);
  auto* column = new QWidget(scroll_);
  column->setObjectName(QStringLiteral("goals_column"));
  cards_layout_ = new QVBoxLayout(column);
  // Without this, a few cards would be spread over the whole height of the viewport.
  cards_layout_->setAlignment(Qt::AlignTop);
  cards_layout_->setSpacing(8);
  column->setStyleSheet(QString::fromLatin1(COLUMN_STYLE));
  // The column has its layout before it is handed over, as QScrollArea requires. The scroll area
  // owns it from here on, and scroll_->widget() is how the other methods reach it.
  scroll_->setWidget(column);
  layout->addWidget(scroll_, 1);
  add_->setText(text("btn.add_goal"));
  edit_->setText(text("btn.edit"));
  contribute_->setText(text("btn.contribute"));
  delete_->setText(text("btn.delete"));
}

QString SavingsGoalsView::text(const char* key) const {
  return catalog_text(key, language_);
}

// Reads the cards back from the layout, so there is no second list to keep in step. The cast drops
// the label shown when there are no goals, and the result is then empty.
std::vector<GoalCard*> SavingsGoalsView::cards() const {
  std::vector<GoalCard*> found;
  for (int i = 0; i < cards_layout_->count(); ++i) {
    if (auto* card = qobject_cast<GoalCard*>(cards_layout_->itemAt(i)->widget()))
      found.push_back(card);
  }
  return found;
}

// Looks the selected id up in the loaded records. The pointer goes into goals_ and is good only
// until the next refresh replaces that vector. Null means that nothing is selected, or that the
// selected goal was not among those last loaded.
const db::GoalRecord* SavingsGoalsView::selected_goal() const {
  if (!selected_id_)
    return nullptr;
  for (const db::GoalRecord& goal : goals_) {
    if (goal.id == *selected_id_)
      return &goal;
  }
  return nullptr;
}

// The language is read first because the captions and the cards use it. The records come before
// the rebuild, which works only from goals_; if loading throws, the old records and cards stay.
void SavingsGoalsView::refresh() {
  note_refresh();
  language_ = ui_lang(context_.db);
  goals_ = context_.service.load_state().goals;
  title_->setText(text("goals.title"));
  hint_->setText(text("goals.hint"));
  add_->setText(text("btn.add_goal"));
  edit_->setText(text("btn.edit"));
  contribute_->setText(text("btn.contribute"));
  delete_->setText(text("btn.delete"));
  rebuild_cards();
}

void SavingsGoalsView::rebuild_cards() {
  // One repaint and one layout pass for the whole column.
  QWidget* column = scroll_->widget();
  column->setUpdatesEnabled(false);
  rebuild_card_column();
  column->setUpdatesEnabled(true);
}

void SavingsGoalsView::rebuild_card_column() {
  // A rebuild usually starts from a signal of one of these very cards, so
  // they go only once control is back in the event loop.
  while (QLayoutItem* item = cards_layout_->takeAt(0)) {
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The widget remains a child of the column until it is deleted, and hiding it keeps it from
    // being painted among the new cards.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QWidget* column = scroll_->widget();
  if (goals_.empty()) {
    QLabel* empty = new QLabel(text("goals.empty"), column);
    empty->setObjectName(QStringLiteral("goals_empty"));
    empty->setTextFormat(Qt::PlainText);
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setStyleSheet(QStringLiteral("color:palette(window-text);font-size:13px;margin:40px;"));
    cards_layout_->addWidget(empty);
    return;
  }
  // Made once per rebuild and shared by the cards, instead of once for each goal.
  const app::view_services::PresentationContext presentation =
      app::view_services::PresentationContext::from_db(context_.db);
  for (const db::GoalRecord& goal : goals_)
    cards_layout_->addWidget(build_card(goal, presentation));
}

// Builds one card from top to bottom: name and status, progress bar, the three amounts, and a date
// line if there is one. The card is made as a child of the column, whose style sheet reaches it
// that way; the caller adds it to the layout.
QWidget* SavingsGoalsView::build_card(const db::GoalRecord& goal,
                                      const app::view_services::PresentationContext& presentation) {
  // Goals may be kept in different currencies: each amount names the goal's.
  const auto amount = [&](const char* key, const core::Money& value) {
    return catalog_text(
        key, language_, {},
        {{"amount", core::Value(presentation.format_amount_with_currency(value, goal.currency))}});
  };
  const bool achieved = app::view_services::goal_achieved(goal);
  const int percent = app::view_services::goal_percent(goal);
  // An empty selection compares unequal to every id, so no card is marked then.
  const bool selected = selected_id_ == goal.id;

  auto* card = new GoalCard(goal.id, scroll_->widget());
  card->setObjectName(QStringLiteral("goal_card"));
  card->setFrameShape(QFrame::StyledPanel);
  card->setStyleSheet(QStringLiteral("QFrame#goal_card{border-radius:6px;border:%1;}")
                          .arg(selected ? QStringLiteral("2px solid palette(highlight)")
                                        : QStringLiteral("1px solid palette(mid)")));
  card->setProperty("selected", selected);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(4);

  auto* name_row = new QHBoxLayout();
  QLabel* name = card_label(QString::fromStdString(goal.name), 12, card);
  name->setObjectName(QStringLiteral("goal_name"));
  // Replaces the font that card_label set, so the name ends up bold at 12 points and not at 12
  // pixels.
  QFont font(QStringLiteral("Arial"), 12);
  font.setBold(true);
  name->setFont(font);
  name_row->addWidget(name);
  name_row->addStretch(1);
  // An achieved goal shows the catalog's word in place of the number; otherwise a percent of 40
  // reads "40%".
  QLabel* status = card_label(
      achieved ? text("goals.achieved") : QString::number(percent) + QStringLiteral("%"), 11, card);
  status->setObjectName(QStringLiteral("goal_status"));
  name_row->addWidget(status);
  layout->addLayout(name_row);

  auto* bar = new QProgressBar(card);
  bar->setObjectName(QStringLiteral("goal_progress"));
  bar->setRange(0, 100);
  // QProgressBar ignores a value outside its range, so the bar relies on goal_percent giving 0 to
  // 100.
  bar->setValue(percent);
  bar->setTextVisible(false);
  bar->setFixedHeight(10);
  // Style sheet rules on properties are evaluated when a widget is polished, so a later change
  // would not recolour the bar by itself. A rebuild avoids that by making a new bar.
  bar->setProperty("achieved", achieved);
  layout->addWidget(bar);

  auto* amounts = new QHBoxLayout();
  QLabel* saved = card_label(amount("goals.saved", goal.current_amount), 11, card);
  saved->setObjectName(QStringLiteral("goal_saved"));
  QLabel* target = card_label(amount("goals.target", goal.target_amount), 11, card);
  target->setObjectName(QStringLiteral("goal_target"));
  QLabel* remaining = card_label(amount("goals.remaining", goal.remaining_amount), 11, card);
  remaining->setObjectName(QStringLiteral("goal_remaining"));
  amounts->addWidget(saved);
  amounts->addStretch(1);
  amounts->addWidget(target);
  amounts->addStretch(1);
  amounts->addWidget(remaining);
  layout->addLayout(amounts);

  // A date that is missing and one stored as an empty text are treated alike: the card has no date
  // line.
  if (goal.target_date && !goal.target_date->empty()) {
    QLabel* date = card_label(catalog_text("goals.target_date", language_, {},
                                           {{"date", core::Value(*goal.target_date)}}),
                              10, card);
    date->setObjectName(QStringLiteral("goal_target_date"));
    layout->addWidget(date);
  }

  // The slots receive the id by value and never the record, because goal refers into goals_, which
  // a refresh replaces while the card's signals can still arrive.
  connect(card, &GoalCard::clicked, this,
          [this](qint64 id) { guarded(this, [&] { select_goal(id); }); });
  connect(card, &GoalCard::activated, this,
          [this](qint64 id) { guarded(this, [&] { on_goal_activated(id); }); });
  connect(card, &GoalCard::context_requested, this, [this](qint64 id, const QPoint& pos) {
    guarded(this, [&] { on_goal_context_menu(id, pos); });
  });
  return card;
}

// The highlight is part of how a card is built, so moving it takes a full reload and rebuild.
void SavingsGoalsView::select_goal(std::int64_t goal_id) {
  selected_id_ = goal_id;
  refresh();
}

// The id is stored first because contribute takes its goal from selected_id_.
void SavingsGoalsView::on_goal_activated(std::int64_t goal_id) {
  selected_id_ = goal_id;
  contribute();
}

// Selecting and refreshing before the menu opens marks the card the menu belongs to, and lets the
// chosen command find the goal among fresh records.
void SavingsGoalsView::on_goal_context_menu(std::int64_t goal_id, const QPoint& global_pos) {
  selected_id_ = goal_id;
  refresh();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("goals_context_menu"));
  QAction* contribute_action = menu.addAction(text("btn.contribute"));
  QAction* edit_action = menu.addAction(text("btn.edit"));
  QAction* delete_action = menu.addAction(text("btn.delete"));
  // Blocks until the menu closes. Dismissing it gives null, which matches none of the actions, so
  // only the selection has changed.
  QAction* chosen = menu.exec(global_pos);
  if (chosen == contribute_action)
    contribute();
  else if (chosen == edit_action)
    edit_goal();
  else if (chosen == delete_action)
    delete_goal();
}

// Catches ValueError alone; other exceptions pass through to the caller. The commands that use it
// return on false before they touch selected_id_ or refresh, so a refused command leaves the page
// as it was. The body sits in this source file, so only code here can instantiate it.
template <class F>
bool SavingsGoalsView::run_command(F&& work) {
  try {
    std::forward<F>(work)();
    return true;
  } catch (const ValueError& error) {
    notify_warning(this, text("validation.title"), QString::fromUtf8(error.what()));
    return false;
  }
}

void SavingsGoalsView::open_add_dialog(const std::optional<QVariantMap>& prefill) {
  guarded(this, [&] { add_goal(prefill); });
}

void SavingsGoalsView::open_contribute_dialog() {
  guarded(this, [this] { contribute(); });
}

// Passes no existing record to the dialog, only the optional prefill. A dialog that is not
// accepted ends the command before the service is called.
void SavingsGoalsView::add_goal(const std::optional<QVariantMap>& prefill) {
  SavingsGoalDialog dialog(context_.db, std::nullopt, prefill, this);
  if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
    return;
  const app::view_services::SavingsGoalInput input = dialog.get_data();
  app::view_services::OperationFeedback feedback;
  if (!run_command([&] { feedback = context_.service.create(input); }))
    return;
  // Set before the refresh so that the rebuild already marks the goal the service names.
  selected_id_ = feedback.selected_id;
  refresh();
}

void SavingsGoalsView::edit_goal() {
  const db::GoalRecord* goal = selected_goal();
  if (goal == nullptr) {
    notify_info(this, text("goals.edit.title"), text("selection.goal_required"));
    return;
  }
  // A copy, because the dialog can run an event loop in which a refresh may replace goals_ and
  // leave the pointer dangling. The id for the update comes from this copy too.
  const db::GoalRecord edited = *goal;
  SavingsGoalDialog dialog(context_.db, edited, std::nullopt, this);
  if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
    return;
  const app::view_services::SavingsGoalInput input = dialog.get_data();
  app::view_services::OperationFeedback feedback;
  if (!run_command([&] { feedback = context_.service.update(edited.id, input); }))
    return;
  selected_id_ = feedback.selected_id;
  refresh();
}

void SavingsGoalsView::contribute() {
  if (goals_.empty()) {
    notify_info(this, text("goals.contribute.title"), text("selection.goal_required"));
    return;
  }
  const db::GoalRecord* goal = selected_goal();
  // Without a usable selection the dialog starts on the first goal, which exists because the empty
  // list has returned above. The reference into goals_ is read only before the dialog runs.
  const std::string& name = goal != nullptr ? goal->name : goals_.front().name;
  ContributeGoalDialog dialog(context_.db, QString::fromStdString(name), this, goals_,
                              selected_id_);
  if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
    return;
  const ContributeGoalData entry = dialog.get_data();
  // The dialog's choice wins over the page's selection: with goal 3 selected and goal 5 chosen,
  // the amount goes to 5 while 3 stays selected. With neither there is nothing to credit.
  const std::optional<std::int64_t> goal_id = entry.goal_id ? entry.goal_id : selected_id_;
  if (!goal_id)
    return;
  context_.service.contribute(*goal_id, entry.amount);
  refresh();
}

void SavingsGoalsView::delete_goal() {
  const db::GoalRecord* goal = selected_goal();
  if (goal == nullptr) {
    notify_info(this, text("goals.delete.title"), text("selection.goal_required"));
    return;
  }
  // The id and the question's text are taken before the question is asked, so the pointer into
  // goals_ is not needed afterwards.
  const std::int64_t goal_id = goal->id;
  const QString body =
      catalog_text("goals.delete.body", language_, {}, {{"name", core::Value(goal->name)}});
  if (!context_.seams.message_boxes->ask_yes_no(this, text("goals.delete.title"), body))
    return;
  if (!run_command([&] { context_.service.remove(goal_id); }))
    return;
  // Cleared only after the removal went through, so a refusal or a validation warning keeps the
  // selection.
  selected_id_.reset();
  refresh();
}

}  // namespace kelvo::ui

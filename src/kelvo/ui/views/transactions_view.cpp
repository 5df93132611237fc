/*
 * Runs the transactions page: a toolbar, a two-row filter bar, a table and a frame of four totals,
 * plus the dialogs that add, change and remove rows. The editing actions run inside guarded(),
 * write through service_ or a helper that is given it, and then call load(), so the table is
 * refilled rather than patched. load() turns the filter bar into a TransactionsFilter, cancels
 * older tasks and fetches the rows, on a worker when there is a search text; show_rows() fills the
 * model and count_totals() follows with the figures. counted_, count_failed_ and searching_ record
 * how far a load has come, and show_totals() words the notes from them. options_ keeps the
 * accounts and categories of the latest rows for the change dialogs.
 */
#include "kelvo/ui/views/transactions_view.hpp"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <array>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/dialogs/balance_adjustment_dialog.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/dialogs/transfer_dialog.hpp"
#include "kelvo/ui/views/transactions_table_model.hpp"
#include "kelvo/ui/widgets/date_entry_edit.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/record_page_frame.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"

namespace kelvo::ui {

using app::view_services::OperationFeedback;
using app::view_services::PresentationContext;
using app::view_services::TransactionsFilter;

namespace {

// Serves both the screen and the data: the filter fields display it, and the filter and
// update_date() receive dates written in it. change_date() also compares such a text with the
// stored one, so another format here would make equal dates look different.
constexpr const char* DATE_FORMAT = "yyyy-MM-dd";
constexpr const char* LIST_INCOME_COLOR = "#4EC9B0";
constexpr const char* LIST_EXPENSE_COLOR = "#F48771";
constexpr const char* LIST_SAVINGS_COLOR = "#569CD6";

// For 2024-05-17 this gives 2024-05-01, the default start of the filter's range.
QDate first_of_month(const QDate& day) {
  return QDate(day.year(), day.month(), 1);
}

// A filter date reads a typed date whole, as the dialogs' date fields do.
DateEntryEdit* make_filter_date_edit(const QDate& date, QWidget* parent,
                                     std::string_view language) {
  // The parent owns the field, so the raw pointer needs no delete.
  auto* edit = new DateEntryEdit(language, parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QLatin1String(DATE_FORMAT));
  edit->setDate(date);
  edit->setStyleSheet(QLatin1String(DATE_STYLE));
  return edit;
}

// The field's date when it can read its text, and then the one in force;
// otherwise the date last in force, while the text stays in the field.
std::string filter_date(DateEntryEdit& field, QDate& in_force) {
  // A true result means the text was refused; in_force is then left alone and the older date is
  // what goes into the filter.
  if (!field.take_typed_entry())
    in_force = field.date();
  // Month and day are padded to two digits, so 5 March 2024 becomes "2024-03-05".
  return in_force.toString(QLatin1String(DATE_FORMAT)).toStdString();
}

// The four totals, and the room between two in a row.
constexpr int TOTALS_PER_ROW = 4;
// Used both as the grid's spacing and in the width sum of arrange_totals(); the two must agree or
// a row judged to fit would be cut off.
constexpr int TOTALS_SPACING = 18;

// Builds one large bold figure. The name becomes the object name, and plain text keeps characters
// such as "<" in a figure from being read as markup.
QLabel* totals_label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(20);
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Replaces the label's whole style sheet, so any other rule set on the same label is lost with
// each call.
void set_label_color(QLabel* label, const char* color) {
  label->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(color)));
}

// The test works on the facts taken from the row, not on its displayed type text.
bool is_adjustment(const db::TransactionListRecord& row) {
  return core::is_balance_adjustment_transaction(db::transaction_facts(row));
}

}  // namespace

// Lays out the page but loads no rows; those come with the first refresh() or other call of
// load(). build() has to run first, because the block after it fills tag_, which build() creates.
TransactionsView::TransactionsView(const TransactionsViewContext& context, QWidget* parent)
    : Page(parent), context_(context), service_(context.service) {
  build();
  // The tag filter is offered at once; the other two fill with the first load.
  guarded(this, [this] {
    // The first entry carries no data, and load() reads that as no tag filter.
    tag_->addItem(text("filter.all_tags"));
    for (const db::TagRecord& tag : context_.db.tag.list())
      tag_->addItem(qs(tag.name), QVariant::fromValue<qlonglong>(tag.id));
  });
}

TransactionsView::~TransactionsView() = default;

QString TransactionsView::text(const char* key) const {
  return tr_db(context_.db, key);
}

// Creates the widgets from top to bottom with empty captions and lets retranslate() fill them at
// the end. The order matters in places: later steps use members that earlier ones set.
void TransactionsView::build() {
  RecordPageFrame frame(this, 8);
  QVBoxLayout* layout = frame.layout();
  title_ = frame.title();
  // Ties a toolbar button to a member function of this page; the name passed in identifies the
  // button to the frame.
  const auto button = [this, &frame](const char* name, void (TransactionsView::*action)()) {
    return frame.add_button(name, this, action);
  };
  add_ = button("transactions_add", &TransactionsView::open_add_dialog);
  edit_ = button("transactions_edit", &TransactionsView::edit_selected);
  delete_ = button("transactions_delete", &TransactionsView::delete_selected);
  duplicate_ = button("transactions_duplicate", &TransactionsView::duplicate_selected);
  // A picture of the program's own: the glyph of the catalog's button text
  // is missing from common fonts.
  duplicate_->setIcon(QIcon(resolve_ui_icon_path(QStringLiteral("duplicate.png"))));
  transfer_ = button("transactions_transfer", &TransactionsView::open_transfer_dialog);
  credit_payment_ =
      button("transactions_credit_payment", &TransactionsView::open_credit_payment_dialog);
  frame.toolbar()->addStretch(1);

  // The filter bar in two rows, so that every field keeps a readable width
  // in the window's usual size.
  auto* filter_rows = new QVBoxLayout();
  filter_rows->setSpacing(6);
  auto* filters = new QHBoxLayout();
  filters->setSpacing(6);
  // Captures the pointer filters by reference, not its value, so once filters is pointed at the
  // second row below, the same helper adds its labels there.
  const auto label = [this, &filters] {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::PlainText);
    filters->addWidget(l);
    return l;
  };
  // Follows filters by reference as the label helper does. No change signal is connected, so
  // picking an entry does not reload by itself; it counts from the next load().
  const auto combo = [this, &filters](const char* name) {
    auto* c = new QComboBox(this);
    c->setObjectName(QLatin1String(name));
    c->setStyleSheet(QLatin1String(COMBO_STYLE));
    let_combo_shrink(c);
    filters->addWidget(c);
    return c;
  };
  const QDate today = context_.seams.today();
  const std::string language = ui_lang(context_.db);
  // The dates in force start out equal to what the two fields show, from the first of the month to
  // today, so a load has valid dates to fall back on even if the first typed text is refused.
  from_in_force_ = first_of_month(today);
  to_in_force_ = today;
  from_label_ = label();
  from_ = make_filter_date_edit(from_in_force_, this, language);
  from_->setObjectName(QStringLiteral("transactions_filter_from"));
  filters->addWidget(from_);
  to_label_ = label();
  to_ = make_filter_date_edit(to_in_force_, this, language);
  to_->setObjectName(QStringLiteral("transactions_filter_to"));
  filters->addWidget(to_);
  account_label_ = label();
  account_ = combo("transactions_filter_account");
  category_label_ = label();
  category_ = combo("transactions_filter_category");
  filters->addStretch(1);
  filter_rows->addLayout(filters);
  // From here label() and combo() add to the second row. The first row stays alive because
  // filter_rows already owns it.
  filters = new QHBoxLayout();
  filters->setSpacing(6);
  filter_rows->addLayout(filters);
  search_label_ = label();
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("transactions_filter_search"));
  // Equal minimum and maximum widths fix the field at 160 pixels, so it neither grows nor shrinks
  // with the window.
  search_->setMaximumWidth(160);
  search_->setMinimumWidth(160);
  search_->setStyleSheet(QLatin1String(INPUT_STYLE));
  filters->addWidget(search_);
  tag_label_ = label();
  tag_ = combo("transactions_filter_tag");
  // Created without a caption; retranslate() writes it in the current language.
  apply_ = make_toolbar_btn(QString(), this);
  apply_->setObjectName(QStringLiteral("transactions_filter_apply"));
  // Goes through apply_filters() rather than load(), so that an unreadable date is reported
  // instead of silently replaced by the one in force.
  connect(apply_, &QPushButton::clicked, this, &TransactionsView::apply_filters);
  filters->addWidget(apply_);
  clear_ = make_toolbar_btn(QString(), this);
  clear_->setObjectName(QStringLiteral("transactions_filter_clear"));
  connect(clear_, &QPushButton::clicked, this, &TransactionsView::clear_filters);
  filters->addWidget(clear_);
  filters->addStretch(1);
  layout->addLayout(filter_rows);

  model_ = new TransactionsTableModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("transactions_table"));
  // The model comes before the header settings below, since a single section can be given a mode
  // or a width only once it exists.
  table_->setModel(model_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time: selected_transaction() looks at the current index alone, and the actions
  // work on that single row.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->setVisible(false);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->setWordWrap(false);
  // The shared style names QTableWidget in its selectors. A type selector matches a class and its
  // subclasses, and a plain QTableView is neither, so without the replacement those rules would
  // not apply here.
  table_->setStyleSheet(QString::fromLatin1(TABLE_STYLE)
                            .replace(QStringLiteral("QTableWidget"), QStringLiteral("QTableView")));
  // The view does not take ownership of a column delegate; giving it table_ as parent is what
  // frees it together with the table.
  table_->setItemDelegateForColumn(TransactionsTableModel::TYPE, new TypeBadgeDelegate(table_));
  table_->setItemDelegateForColumn(TransactionsTableModel::DESCRIPTION,
                                   new TagBadgesDelegate(table_));
  QHeaderView* header = table_->horizontalHeader();
  // The call without a section sets all columns and would overwrite single settings, so it has to
  // precede the exceptions for Type, Description and Note.
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(TransactionsTableModel::TYPE, QHeaderView::Fixed);
  // The badge is painted in bold with insets, wider than the cell's plain text, so the width is
  // worked out from the table's font rather than from the contents.
  header->resizeSection(TransactionsTableModel::TYPE, type_badge_column_width(table_->font()));
  header->setSectionResizeMode(TransactionsTableModel::DESCRIPTION, QHeaderView::Stretch);
  header->setSectionResizeMode(TransactionsTableModel::NOTE, QHeaderView::Stretch);
  // Fitting the columns looks at the rows on screen, not at all 1000.
  header->setResizeContentsPrecision(0);
  // Fixed row heights spare the table from measuring each row's contents when up to 1000 arrive.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The clicked index is not passed on: the double click has already selected its row, and
  // edit_selected() reads the selection.
  connect(table_, &QTableView::doubleClicked, this, [this] { edit_selected(); });
  frame.add_table(table_, [this](const QPoint& pos) { open_context_menu(pos); });

  auto* totals = new QFrame(this);
  totals->setObjectName(QStringLiteral("transactions_totals"));
  // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would also
  // draw the border and background around the labels inside.
  totals->setStyleSheet(
      QStringLiteral("QFrame#transactions_totals{background:palette(alternate-base);"
                     "border:1px solid palette(mid);border-radius:8px;}"));
  auto* totals_column = new QVBoxLayout(totals);
  totals_column->setContentsMargins(14, 10, 14, 10);
  totals_column->setSpacing(4);
  totals_grid_ = new QGridLayout();
  totals_grid_->setHorizontalSpacing(TOTALS_SPACING);
  totals_grid_->setVerticalSpacing(2);
  income_ = totals_label("transactions_total_income", totals);
  expense_ = totals_label("transactions_total_expense", totals);
  net_ = totals_label("transactions_total_net", totals);
  savings_ = totals_label("transactions_total_savings", totals);
  // The figures ask for no minimum width (a label's is its whole text):
  // arrange_totals gives them the rows they need to be read whole.
  for (QLabel* l : {income_, expense_, net_, savings_})
    l->setMinimumWidth(1);
  // The figures use columns 0 to 3 at most, so column 4 is empty and takes up the spare width.
  // That keeps the figures together on the left instead of spreading them.
  totals_grid_->setColumnStretch(TOTALS_PER_ROW, 1);
  totals_column->addLayout(totals_grid_);
  // Set before the event filter and arrange_totals(), which both read totals_: one to recognise
  // the frame, the other to measure it.
  totals_ = totals;
  totals->installEventFilter(this);
  // The figures are in no layout until this call places them in the grid.
  arrange_totals();
  // Shown below the figures when they add more than one currency; it wraps
  // rather than widening the page.
  mixed_note_ = new QLabel(totals);
  mixed_note_->setObjectName(QStringLiteral("transactions_totals_mixed"));
  mixed_note_->setTextFormat(Qt::PlainText);
  mixed_note_->setWordWrap(true);
  // Hidden until show_totals() has a text for it, so an empty line takes no room in the frame.
  mixed_note_->hide();
  totals_column->addWidget(mixed_note_);
  // The list holds at most its limit of the newest rows; the totals above
  // count every row of the filter, and this says so when they differ.
  listed_note_ = new QLabel(totals);
  listed_note_->setObjectName(QStringLiteral("transactions_listed_note"));
  listed_note_->setTextFormat(Qt::PlainText);
  listed_note_->setWordWrap(true);
  listed_note_->setStyleSheet(QStringLiteral("font-size:12px;"));
  listed_note_->hide();
  totals_column->addWidget(listed_note_);
  layout->addWidget(totals);

  // Three of these colours stay as they are; the one of net_ is only a start and is set again by
  // show_totals() from the sign of the figure.
  set_label_color(income_, LIST_INCOME_COLOR);
  set_label_color(expense_, LIST_EXPENSE_COLOR);
  set_label_color(net_, LIST_INCOME_COLOR);
  set_label_color(savings_, LIST_SAVINGS_COLOR);
  guarded(this, [this] { retranslate(); });
}

// Rewrites the captions in place without touching the chosen filters or the rows. Texts that
// belong to data, such as the table headers and the first entries of the combo boxes, are
// rewritten by show_rows() and refill_filters().
void TransactionsView::retranslate() {
  title_->setText(text("view.transactions.title"));
  add_->setText(text("btn.add"));
  edit_->setText(text("btn.edit"));
  delete_->setText(text("btn.delete"));
  duplicate_->setText(text("common.duplicate"));
  transfer_->setText(text("btn.transfer"));
  credit_payment_->setText(text("btn.credit_payment"));
  from_label_->setText(text("filter.from"));
  to_label_->setText(text("filter.to"));
  const std::string language = ui_lang(context_.db);
  // The empty state and both date fields keep a language of their own and have to be told of a
  // change.
  set_empty_state(table_, language);
  from_->set_language(language);
  to_->set_language(language);
  account_label_->setText(text("filter.account"));
  category_label_->setText(text("filter.category"));
  search_label_->setText(text("filter.search"));
  search_->setPlaceholderText(text("filter.search.placeholder"));
  tag_label_->setText(text("filter.tag"));
  apply_->setText(text("filter.apply"));
  clear_->setText(text("filter.clear"));
}

// Reloads with the filter bar as it stands. Unlike apply_filters() it shows no message for an
// unreadable date and uses the date last in force.
void TransactionsView::refresh() {
  note_refresh();
  guarded(this, [this] { load(); });
}

// Checks both dates before anything is loaded, so a refusal leaves the table, the totals and the
// dates in force unchanged.
void TransactionsView::apply_filters() {
  guarded(this, [this] {
    // A date the bar cannot read applies nothing: the message says so and
    // the text stays in its field to be corrected.
    const std::string language = ui_lang(context_.db);
    // The start date is checked first, and the first refusal ends the check: with two bad dates
    // the user sees one message, about the start date.
    for (DateEntryEdit* field : {from_, to_}) {
      if (const std::optional<QString> refused = date_entry_message(*field, language)) {
        notify_warning(this, text("validation.title"), *refused);
        return;
      }
    }
    load();
  });
}

// The single way in which rows reach the page. It reads the filter bar, drops what older loads
// still have running, and then takes one of two paths: without a search the rows are read here and
// now, with one they are read by a worker. In both, the totals are counted after the rows are
// shown.
void TransactionsView::load() {
  // Done at the start of each load, so a changed language shows as soon as the page is reloaded.
  retranslate();
  TransactionsFilter filter;
  // A reload for any other reason keeps the dates in force over text the
  // bar cannot read.
  filter.since_date = filter_date(*from_, from_in_force_);
  filter.until_date = filter_date(*to_, to_in_force_);
  // The "all accounts" entry has no data, so the filter field stays unset for it. The same holds
  // for the tag below.
  if (const QVariant account = account_->currentData(); account.isValid())
    filter.account_id = account.toLongLong();
  // The first entry means every category, whatever language wrote it.
  if (category_->currentIndex() > 0) {
    // Categories are filtered by name, not by id, which is why the position has to tell the first
    // entry apart.
    if (const QString category = category_->currentText(); !category.isEmpty())
      filter.category = category.toStdString();
  }
  // Blanks around the text are dropped, and a text of blanks alone leaves filter.search unset and
  // so takes the direct path below.
  if (const QString search = search_->text().trimmed(); !search.isEmpty())
    filter.search = search.toStdString();
  if (const QVariant tag = tag_->currentData(); tag.isValid())
    filter.tag_id = tag.toLongLong();
  // Bounds the rows in the table: with 2500 matching transactions the model holds 1000.
  filter.limit = 1000;

  // What an older load still reads is dropped.
  for (QPointer<AsyncTask>* task : {&rows_task_, &totals_task_}) {
    // The pointer turns null by itself once a finished task is deleted, so the check covers both
    // no task yet and one already gone.
    if (*task)
      (*task)->cancel();
  }
  // Figures of the previous filter must not stand beside the new rows. Clearing them also keeps
  // show_totals() from comparing an old count with the model.
  counted_.reset();
  count_failed_ = false;
  if (!filter.search) {
    // The list is shown at once (it reads the newest rows on an index); the
    // totals, which read every row of the filter, follow from a worker.
    searching_ = false;
    // Shown before the count begins, because the note that compares listed with counted rows takes
    // the listed number from the model.
    show_rows(service_.load_rows(filter));
    count_totals(filter);
    return;
  }
  // A search reads the text of the rows until the page is full, all of the
  // ledger's when few match: the list too is read off the window's thread,
  // and the page says it is searching.
  searching_ = true;
  // An otherwise empty state clears the old rows while the worker searches. It carries the known
  // options, since show_rows() refills the combo boxes from it and would leave them with just
  // their first entries.
  app::view_services::TransactionsViewState waiting;
  waiting.options = options_;
  show_rows(std::move(waiting));
  AsyncOptions options;
  options.receiver = this;
  options.anchor = this;
  options.on_failure = [this](const std::exception_ptr& failure) {
    searching_ = false;
    show_totals(PresentationContext::from_db(context_.db));
    // Reported at the page, as a failed load always is.
    std::rethrow_exception(failure);
  };
  // The filter is captured by value in both functions, so the totals are counted for the same
  // filter as the rows even if the user edits the bar in the meantime.
  rows_task_ =
      context_.async.start([service = &service_, filter] { return service->load_rows(filter); },
                           [this, filter](app::view_services::TransactionsViewState state) {
                             // Cleared before show_rows(), which ends up in show_totals();
                             // otherwise the note would go on saying that the page is searching.
                             searching_ = false;
                             show_rows(std::move(state));
                             count_totals(filter);
                           },
                           std::move(options));
}

// Takes the state by value because its rows are moved into the model at the end. The options are
// used and copied before that move.
void TransactionsView::show_rows(app::view_services::TransactionsViewState state) {
  // Refilled before options_ is replaced, with the user's choices carried over as far as the new
  // entries still hold them.
  refill_filters(state.options);
  options_ = state.options;
  const PresentationContext presentation = PresentationContext::from_db(context_.db);
  // Runs before the model gets the new rows. That is harmless because load() has cleared counted_,
  // so the size of the model is not read here.
  show_totals(presentation);
  const QStringList headers{text("col.date"),     text("col.type"),        text("col.amount"),
                            text("col.category"), text("col.description"), text("col.account"),
                            text("col.note")};
  model_->set_state(std::move(state), presentation, headers);
}

// Reads the totals on a worker and shows them when they arrive, leaving the rows as they are.
void TransactionsView::count_totals(const TransactionsFilter& filter) {
  // A loader set on the page takes the place of the service's. It is copied and the copy moved
  // into the task, so totals_loader_ stays usable for the next load.
  TotalsLoader loader = totals_loader_;
  if (!loader) {
    loader = [service = &service_](const TransactionsFilter& wanted) {
      return service->load_totals(wanted);
    };
  }
  AsyncOptions options;
  options.receiver = this;
  options.anchor = this;
  // A count that fails is reported at the page; its figures stay "…" and
  // the page no longer says it is counting.
  options.on_failure = [this](const std::exception_ptr& failure) {
    // Set before show_totals(), which uses it to drop the counting note.
    count_failed_ = true;
    show_totals(PresentationContext::from_db(context_.db));
    // Thrown again after the page has been updated, so the failure still reaches the code that
    // reports it.
    std::rethrow_exception(failure);
  };
  // Each page its own channel: a newer load of this page supersedes an
  // older one, whose totals are then never shown.
  options.channel = QStringLiteral("transactions.totals.%1").arg(reinterpret_cast<quintptr>(this));
  // The worker gets copies only and never touches a widget.
  totals_task_ =
      context_.async.start([loader = std::move(loader), filter] { return loader(filter); },
                           [this](app::view_services::TransactionsTotals totals) {
                             // Stored first, since show_totals() takes its figures from counted_
                             // and not from an argument.
                             counted_ = std::move(totals);
                             show_totals(PresentationContext::from_db(context_.db));
                           },
                           std::move(options));
}

void TransactionsView::refill_filters(
    const app::view_services::TransactionsFilterOptions& options) {
  // The choices have to be read before clear(), which empties the boxes and their current data
  // with them.
  const QVariant account = account_->currentData();
  // Only a chosen category is kept: the first entry's text is that of the
  // language it was filled in, and a category may bear the same name.
  const QString category = category_->currentIndex() > 0 ? category_->currentText() : QString();
  const QVariant tag = tag_->currentData();
  // Emptying and filling a box changes its current index several times; blocked signals keep that
  // from looking like choices of the user. The blockers let go when the function returns.
  const QSignalBlocker block_account(account_);
  const QSignalBlocker block_category(category_);
  const QSignalBlocker block_tag(tag_);

  // Once the first item is added to an empty box it becomes the current one, so each box shows its
  // "all" entry until a choice is restored.
  account_->clear();
  account_->addItem(text("filter.all_accounts"));
  for (const db::AccountRecord& a : options.accounts)
    account_->addItem(qs(a.name), QVariant::fromValue<qlonglong>(a.id));
  category_->clear();
  category_->addItem(text("filter.all_categories"));
  for (const db::CategoryRecord& c : options.categories)
    category_->addItem(qs(c.name));
  tag_->clear();
  tag_->addItem(text("filter.all_tags"));
  for (const db::TagRecord& t : options.tags)
    tag_->addItem(qs(t.name), QVariant::fromValue<qlonglong>(t.id));

  // Ids are compared as numbers; where nothing matches the first entry,
  // the one that selects everything, stays.
  const auto reselect_data = [](QComboBox* box, const QVariant& wanted) {
    // No data means that the first entry was chosen, and it is current already.
    if (!wanted.isValid())
      return;
    // Starts at 1 because the first entry has no data, and a missing value converts to 0, which
    // could pass for an id.
    for (int i = 1; i < box->count(); ++i) {
      if (box->itemData(i).toLongLong() == wanted.toLongLong()) {
        box->setCurrentIndex(i);
        return;
      }
    }
  };
  reselect_data(account_, account);
  reselect_data(tag_, tag);
  if (!category.isEmpty()) {
    // Matched by name, as the box stores no category ids. A category that was renamed or removed
    // finds no match, and the filter falls back to all categories.
    for (int i = 1; i < category_->count(); ++i) {
      if (category_->itemText(i) == category) {
        category_->setCurrentIndex(i);
        break;
      }
    }
  }
}

// Writes the figures, the two notes and the colour of the net from the current state. It is called
// at each stage of a load, so it has to cope with counted_ still being empty.
void TransactionsView::show_totals(const PresentationContext& presentation) {
  const app::view_services::TransactionsTotalsText shown =
      app::view_services::transactions_totals_text(counted_, presentation);
  income_->setText(qs(shown.income));
  expense_->setText(qs(shown.expense));
  net_->setText(qs(shown.net));
  savings_->setText(qs(shown.savings));
  mixed_note_->setText(qs(shown.mixed_note));
  // Amber that reads on the theme's background, light or dark.
  const bool light = palette().color(QPalette::Window).lightness() >= 128;
  mixed_note_->setStyleSheet(
      QStringLiteral("color:%1;font-size:12px;").arg(QLatin1String(light ? "#8A5A00" : "#F7C16B")));
  mixed_note_->setVisible(!shown.mixed_note.empty());
  // While the rows are searched or the totals counted the note says so;
  // then it says when the list shows only the newest of the filter's rows.
  std::string listed = count_failed_ ? std::string() : shown.counting;
  // Searching takes precedence over the counting text. Once counted_ is set, the counting text
  // gives way to the comparison of the rows in the model with the count.
  if (searching_)
    listed = presentation.translate("transactions.list.searching");
  else if (counted_)
    listed = app::view_services::transactions_listed_text(model_->rows().size(), *counted_,
                                                          presentation);
  listed_note_->setText(qs(listed));
  listed_note_->setVisible(!listed.empty());
  // A net of several currencies that differ in sign keeps the text colour.
  switch (shown.net_sign) {
    case app::view_services::CurrencyTotalSign::not_negative:
      set_label_color(net_, LIST_INCOME_COLOR);
      break;
    case app::view_services::CurrencyTotalSign::negative:
      set_label_color(net_, LIST_EXPENSE_COLOR);
      break;
    case app::view_services::CurrencyTotalSign::mixed:
      // An empty style sheet removes the colour an earlier call may have left, and the label
      // returns to the palette's text colour.
      net_->setStyleSheet(QString());
      break;
  }
  // New texts change the widths the labels ask for without resizing the frame, so the event filter
  // alone would miss this case.
  arrange_totals();
}

// Watches the totals frame for a new size. The event is passed on to the base class in either
// case, so the frame still handles its own resizing.
bool TransactionsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == totals_ && event->type() == QEvent::Resize)
    arrange_totals();
  return Page::eventFilter(watched, event);
}

// Places the four figures in one row, two rows or four, using the fewest rows in which each figure
// can be read whole.
void TransactionsView::arrange_totals() {
  const std::array<QLabel*, TOTALS_PER_ROW> labels{income_, expense_, net_, savings_};
  // Within the frame's border, as the layout places them.
  const QMargins margins = totals_->layout()->contentsMargins();
  // The room is what the frame has inside its border, less the layout's margins: 900 pixels with
  // margins of 14 on both sides leave 872.
  const int room = totals_->contentsRect().width() - margins.left() - margins.right();
  const auto fits = [&](int per_row) {
    // Each row is summed by itself, and one row that is too wide rejects the arrangement. Since
    // per_row is 4 or 2 here, it divides the four labels evenly and the index stays in range.
    for (int first = 0; first < TOTALS_PER_ROW; first += per_row) {
      // Between n figures there are n - 1 gaps: four figures of 150 need 3 * 18 + 600 = 654
      // pixels, two of them 18 + 300 = 318.
      int width = TOTALS_SPACING * (per_row - 1);
      for (int i = first; i < first + per_row; ++i)
        width += labels[static_cast<std::size_t>(i)]->sizeHint().width();
      if (width > room)
        return false;
    }
    return true;
  };
  // Halving tries 4, then 2, then 1. With figures of 150 and a room of 500, four are too wide at
  // 654 and two fit at 318. One per row is taken without a test, as nothing narrower is left.
  int per_row = TOTALS_PER_ROW;
  while (per_row > 1 && !fits(per_row))
    per_row /= 2;
  // Nothing is moved while the arrangement stays the same, which spares the layout needless work
  // during a resize.
  if (per_row == totals_per_row_)
    return;
  totals_per_row_ = per_row;
  // Adding a label again moves it to its new cell. With two per row, index 3 goes to row 1, column
  // 1; with four it goes to row 0, column 3.
  for (int i = 0; i < TOTALS_PER_ROW; ++i)
    totals_grid_->addWidget(labels[static_cast<std::size_t>(i)], i / per_row, i % per_row);
}

// Puts the bar back to its starting values and loads at once, without a press of Apply. The range
// is worked out from today anew, so it follows a change of month while the page is open.
void TransactionsView::clear_filters() {
  guarded(this, [this] {
    const QDate today = context_.seams.today();
    from_->setDate(first_of_month(today));
    to_->setDate(today);
    // An empty box has no entry 0, so its index is set to -1, meaning none.
    account_->setCurrentIndex(account_->count() > 0 ? 0 : -1);
    category_->setCurrentIndex(category_->count() > 0 ? 0 : -1);
    tag_->setCurrentIndex(tag_->count() > 0 ? 0 : -1);
    search_->clear();
    load();
  });
}

// Returns a copy, not a pointer into the model: the callers keep the row while a dialog is open,
// and a load that finishes in that time replaces the model's rows.
std::optional<db::TransactionListRecord> TransactionsView::selected_transaction() const {
  const QModelIndex current = table_->currentIndex();
  // A current index can remain after the selection has been cleared, so both are asked for;
  // otherwise an action could hit a row that is not highlighted.
  if (!current.isValid() || !table_->selectionModel()->hasSelection())
    return std::nullopt;
  const db::TransactionListRecord* row = model_->row_at(current.row());
  if (row == nullptr)
    return std::nullopt;
  return *row;
}

// Shows the message a create or duplicate may bring along in its payload. A payload without one,
// or with one of another shape, is passed over without an error.
void TransactionsView::show_highlighted_message(const OperationFeedback& feedback) {
  const Json& payload = feedback.payload;
  if (!payload.is_object() || !payload.contains("highlighted_message"))
    return;
  const Json& highlighted = payload.at("highlighted_message");
  // The type is checked before get<std::string>(), which throws when the value is not a string.
  if (!highlighted.is_object() || !highlighted.contains("message") ||
      !highlighted.at("message").is_string())
    return;
  const QString message = qs(highlighted.at("message").get<std::string>()).trimmed();
  if (message.isEmpty())
    return;
  notify_info(this, text("kelvo.analysis.dialog_title"), message);
}

// True means that the row is an adjustment and the user has been told, so the caller just returns.
// Duplicating and the three change actions ask this; editing and deleting do not.
bool TransactionsView::refuse_balance_adjustment(const db::TransactionListRecord& row) {
  if (!is_adjustment(row))
    return false;
  notify_info(this, text("transactions.balance_adjustment.title"),
              text("transactions.balance_adjustment.blocked"));
  return true;
}

void TransactionsView::open_add_dialog() {
  guarded(this, [this] {
    TransactionDialog dialog(context_, std::nullopt, this);
    // A cancelled dialog leaves before the service is called, so nothing is written or reloaded.
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const OperationFeedback feedback = service_.create(dialog.get_data());
    // Loaded before the message is shown, so the new transaction can already be in the list behind
    // it. If create() throws, neither step is reached.
    load();
    show_highlighted_message(feedback);
  });
}

void TransactionsView::edit_selected() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row)
      return;
    // The helper runs the dialog and the write itself; the page reloads when it returns true.
    if (edit_transaction_row(context_, this, service_, *row))
      load();
  });
}

void TransactionsView::delete_selected() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row)
      return;
    // The question names the amount and date of the selected row, so the user can tell which
    // transaction is about to go.
    const PresentationContext presentation = PresentationContext::from_db(context_.db);
    const QString body =
        tr_db(context_.db, "transactions.delete.body", {},
              {{"amount", app::view_services::AccountCurrencies(context_.db.account.list(),
                                                                presentation.default_currency)
                              .format_alone(presentation, *row)},
               {"date", row->date}});
    if (!context_.seams.message_boxes->ask_yes_no(this, text("transactions.delete.title"), body))
      return;
    // The id comes from the copied row, so it still names the transaction asked about even if the
    // table has changed meanwhile.
    service_.remove(row->id);
    load();
  });
}

void TransactionsView::duplicate_selected() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row || refuse_balance_adjustment(*row))
      return;
    // The dialog starts from the selected row, and the Duplicate form tells it that the values
    // belong to a copy rather than to an edit of that row.
    TransactionDialog dialog(context_, db::TransactionRecord(*row), this, StoredRowForm::Duplicate);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const OperationFeedback feedback = service_.duplicate(dialog.get_data());
    load();
    show_highlighted_message(feedback);
  });
}

void TransactionsView::open_transfer_dialog() {
  guarded(this, [this] {
    // The two transfer actions share one dialog and differ in its mode; both reload on a true
    // result.
    if (run_transfer_dialog(context_, this, TransferDialogMode::Transfer, service_))
      load();
  });
}

void TransactionsView::open_credit_payment_dialog() {
  guarded(this, [this] {
    if (run_transfer_dialog(context_, this, TransferDialogMode::CreditPayment, service_))
      load();
  });
}

// Lets the user pick one of the loaded accounts by name, asks once more and then changes just the
// account of the selected row.
void TransactionsView::change_account() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row || refuse_balance_adjustment(*row))
      return;
    const QString title = text("transactions.change_account.title");
    // Beyond this point names has at least one entry, which the call of front() below depends on.
    if (options_.accounts.empty()) {
      notify_warning(this, title, text("accounts.none_available"));
      return;
    }
    QStringList names;
    for (const db::AccountRecord& a : options_.accounts)
      names.push_back(qs(a.name));
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("transactions_change_account_dialog"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(text("transactions.change_account.prompt"));
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    const QString current = qs(row->account_name);
    // An account name that is not in the list cannot be preselected, so the first name is offered
    // in its place.
    dialog.setTextValue(names.contains(current) ? current : names.front());
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const QString chosen = dialog.textValue();
    const db::AccountRecord* account = nullptr;
    // options_ may have been replaced by a load while the dialog was open, so the name is looked
    // up now, and account stays null if it is gone.
    for (const db::AccountRecord& a : options_.accounts) {
      if (qs(a.name) == chosen) {
        account = &a;
        break;
      }
    }
    // Choosing the account the row already has ends here, without a question or a write. A row
    // without an account passes on.
    if (account == nullptr || (row->account_id && *row->account_id == account->id))
      return;
    // Copied before the question opens, because account points into options_, which a load
    // finishing in the meantime may replace.
    const std::int64_t account_id = account->id;
    const QString question =
        tr_db(context_.db, "transactions.change_account.confirm", {}, {{"name", account->name}});
    if (!context_.seams.message_boxes->ask_yes_no(this, title, question))
      return;
    service_.update_account(row->id, account_id);
    load();
  });
}

void TransactionsView::change_category() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row || refuse_balance_adjustment(*row))
      return;
    const QString title = text("transactions.change_category.title");
    if (options_.categories.empty()) {
      notify_warning(this, title, text("categories.none_available"));
      return;
    }
    QStringList names;
    for (const db::CategoryRecord& c : options_.categories)
      names.push_back(qs(c.name));
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("transactions_change_category_dialog"));
    dialog.setWindowTitle(title);
    auto* form = new QFormLayout(&dialog);
    auto* box = new SearchableComboBox(&dialog);
    box->setObjectName(QStringLiteral("transactions_change_category_combo"));
    box->addItems(names);
    box->setPlaceholderText(text("transactions.change_category.search"));
    const QString current = qs(row->category);
    // indexOf() gives -1 for a category that is not listed; max() turns that into 0, so the box
    // starts at its first entry.
    box->setCurrentIndex(std::max(0, static_cast<int>(names.indexOf(current))));
    form->addRow(text("transactions.change_category.label"), box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const QString chosen = box->currentText().trimmed();
    // An empty text or the row's present category changes nothing, so the user is not asked to
    // confirm it.
    if (chosen.isEmpty() || chosen == current)
      return;
    const QString question = tr_db(context_.db, "transactions.change_category.confirm", {},
                                   {{"name", chosen.toStdString()}});
    if (!context_.seams.message_boxes->ask_yes_no(this, title, question))
      return;
    service_.update_category(row->id, chosen.toStdString());
    load();
  });
}

// Asks for a new date in a small dialog and writes it after a confirmation. It keeps its own OK
// handler, since an unreadable text must not close the dialog.
void TransactionsView::change_date() {
  guarded(this, [this] {
    const auto row = selected_transaction();
    if (!row || refuse_balance_adjustment(*row))
      return;
    const QString title = text("transactions.change_date.title");
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("transactions_change_date_dialog"));
    dialog.setWindowTitle(title);
    auto* form = new QFormLayout(&dialog);
    const std::string language = ui_lang(context_.db);
    // Today is just the value the field is built with; the row's own date replaces it below.
    QDateEdit* date = make_date_edit(context_.seams.today(), &dialog, language);
    date->setObjectName(QStringLiteral("transactions_change_date_edit"));
    // The row's date as typed: one the field cannot read stays on screen for
    // OK to refuse, never today's in its place.
    hand_over_date(*date, row->date);
    form->addRow(text("transactions.change_date.label"), date);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // A date that cannot be read keeps the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, date, language] {
      // The message appears over the dialog, not the page, and returning without accept() leaves
      // the typed text there to be corrected.
      if (const std::optional<QString> typed = date_entry_message(*date, language)) {
        notify_warning(&dialog, catalog_text("validation.title", language), *typed);
        return;
      }
      dialog.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    // Written in the stored form, so the comparison below is one of texts: a row of "2024-03-05"
    // left unchanged gives the same text and ends without a question.
    const QString chosen = date->date().toString(QLatin1String(DATE_FORMAT));
    if (chosen == qs(row->date))
      return;
    const QString question = tr_db(context_.db, "transactions.change_date.confirm", {},
                                   {{"date", chosen.toStdString()}});
    if (!context_.seams.message_boxes->ask_yes_no(this, title, question))
      return;
    service_.update_date(row->id, chosen.toStdString());
    load();
  });
}

// Builds the menu without showing it. The result is null when the position, given in the table's
// viewport, is not on a row.
std::unique_ptr<QMenu> TransactionsView::context_menu_at(const QPoint& pos) {
  const QModelIndex index = table_->indexAt(pos);
  if (!index.isValid())
    return nullptr;
  // The row under the pointer is selected first, because the menu's actions take their row from
  // the selection and would otherwise work on the one chosen earlier.
  table_->setCurrentIndex(index);
  table_->selectRow(index.row());
  // The unique_ptr deletes the menu before the page would; a deleted child leaves its parent's
  // list, so having both owners does not delete it twice.
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(text("btn.edit"), this, &TransactionsView::edit_selected);
  menu->addAction(text("btn.delete"), this, &TransactionsView::delete_selected);
  menu->addAction(text("btn.duplicate"), this, &TransactionsView::duplicate_selected);
  menu->addSeparator();
  menu->addAction(text("transactions.change_account.title"), this,
                  &TransactionsView::change_account);
  menu->addAction(text("transactions.change_category.title"), this,
                  &TransactionsView::change_category);
  menu->addAction(text("transactions.change_date.title"), this, &TransactionsView::change_date);
  return menu;
}

void TransactionsView::open_context_menu(const QPoint& pos) {
  std::unique_ptr<QMenu> menu;
  // Only the building of the menu is guarded here; the actions chosen from it guard themselves.
  guarded(this, [&] { menu = context_menu_at(pos); });
  // exec() returns once the menu has closed, so the menu lives as long as it is on screen and is
  // freed at the end of this function.
  if (menu)
    menu->exec(table_->viewport()->mapToGlobal(pos));
}

}  // namespace kelvo::ui

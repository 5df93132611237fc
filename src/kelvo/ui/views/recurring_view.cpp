/*
 * Lists the recurring rules in a table and runs the forms that add, edit, delete and apply them. A
 * refresh loads the rules into `rules_`, sets the texts again and writes one table row for each
 * rule, so a row number is also an index into `rules_`. The buttons, a double click and the
 * context menu end in the same methods, which ask through a dialog or message box, call the
 * service and refresh. Dialogs, message boxes and today's date come through the context's seams,
 * and the context menu through a runner that can be replaced.
 */
#include "kelvo/ui/views/recurring_view.hpp"

#include <fmt/format.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/dialogs/recurring_dialog.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/record_page_frame.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

// Column positions in the table. The header labels in translate() are listed in this same order,
// so a new column needs its place in both and a cell in fill_table().
enum RuleColumn : int {
  RULE_COL_ACCOUNT = 0,
  RULE_COL_TYPE,
  RULE_COL_AMOUNT,
  RULE_COL_DESCRIPTION,
  RULE_COL_CATEGORY,
  RULE_COL_TAGS,
  RULE_COL_NOTE,
  RULE_COL_DAY,
  RULE_COLUMN_COUNT
};

}  // namespace

RecurringApplyDialog::RecurringApplyDialog(const std::string& language, QDate today,
                                           QWidget* parent)
    : QDialog(parent) {
  const auto text = [&language](const char* key) { return catalog_text(key, language); };
  setWindowTitle(text("recurring.apply.title"));
  auto* form = new QFormLayout(this);
  month_ = new IntegerEntrySpinBox(this);
  month_->setObjectName(QStringLiteral("apply_month"));
  month_->setRange(1, 12);
  month_->setValue(today.month());
  year_ = new IntegerEntrySpinBox(this);
  year_->setObjectName(QStringLiteral("apply_year"));
  // Four digits at most, which keeps the year within the width of the period text that
  // apply_this_month() builds.
  year_->setRange(1900, 9999);
  year_->setValue(today.year());
  form->addRow(text("recurring.apply.month"), month_);
  form->addRow(text("recurring.apply.year"), year_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(text("dialog.common.cancel"));
  // accept is virtual, so this connection reaches the override below and its check of the typed
  // entries, although it names the QDialog method.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  language_ = language;
}

void RecurringApplyDialog::accept() {
  // A refused entry leaves the dialog open with its fields as they are, so that the person can
  // correct it; get_period() is then not read.
  if (!warn_refused_typed_entry(*this, language_))
    QDialog::accept();
}

std::pair<int, int> RecurringApplyDialog::get_period() const {
  return {year_->value(), month_->value()};
}

RecurringView::RecurringView(const RecurringViewContext& context, QWidget* parent)
    : Page(parent), context_(context), service_(context.service) {
  RecordPageFrame frame(this);
  title_ = frame.title();
  const auto button = [&](const char* name, void (RecurringView::*action)()) {
    return frame.add_button(name, this, action);
  };
  add_ = button("recurring_add_button", &RecurringView::open_add_dialog);
  edit_ = button("recurring_edit_button", &RecurringView::open_edit_dialog);
  delete_ = button("recurring_delete_button", &RecurringView::delete_selected);
  apply_ = button("recurring_apply_button", &RecurringView::apply_this_month);
  frame.toolbar()->addStretch();

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("recurring_table"));
  setup_record_table(table_, RULE_COLUMN_COUNT);
  QHeaderView* header = table_->horizontalHeader();
  // The mode for all columns has to come first: set afterwards, it would undo the stretch of the
  // description column. Both need the columns that setup_record_table() has just created.
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(RULE_COL_DESCRIPTION, QHeaderView::Stretch);
  frame.add_table(table_,
                  [this](const QPoint& pos) { guarded(this, [&] { open_context_menu(pos); }); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { open_edit_dialog(); });

  guarded(this, [this] { translate(); });
}

QString RecurringView::text(const char* key, const i18n::Params& params) const {
  return tr_db(context_.db, key, {}, params);
}

void RecurringView::translate() {
  title_->setText(text("recurring.title"));
  add_->setText(text("btn.add"));
  edit_->setText(text("btn.edit"));
  delete_->setText(text("btn.delete"));
  apply_->setText(text("menu.recurring.apply"));
  table_->setHorizontalHeaderLabels({text("col.account"), text("col.type"), text("col.amount"),
                                     text("col.description"), text("col.category"),
                                     text("reports.col.tags"), text("col.note"),
                                     text("recurring.col.day")});
  set_empty_state(table_, ui_lang(context_.db));
}

void RecurringView::refresh() {
  note_refresh();
  // The state is loaded before anything is replaced: if loading throws, `rules_` and the table
  // still hold the same earlier rules and their rows still match.
  vs::RecurringViewState state = service_.load_state();
  rules_ = std::move(state.recurring);
  translate();
  fill_table();
}

void RecurringView::fill_table() {
  const auto presentation = vs::PresentationContext::from_db(context_.db);
  // Stands until the method returns, so the columns are fitted once, after the last cell. It is
  // made before the row count changes, which could already cause measuring.
  const FillGuard guard(table_);
  table_->setRowCount(static_cast<int>(rules_.size()));
  for (int row = 0; row < static_cast<int>(rules_.size()); ++row) {
    const db::RecurringRecord& rule = rules_[static_cast<std::size_t>(row)];
    table_->setItem(row, RULE_COL_ACCOUNT, make_text_cell(qs(rule.account_name)));
    // The stored word, the same in every language.
    table_->setItem(row, RULE_COL_TYPE, make_text_cell(QString::fromStdString(rule.type)));
    table_->setItem(row, RULE_COL_AMOUNT,
                    make_text_cell(QString::fromStdString(presentation.format_amount(rule.amount)),
                                   Qt::AlignRight | Qt::AlignVCenter));
    table_->setItem(row, RULE_COL_DESCRIPTION, make_text_cell(qs(rule.description)));
    // The category's name wins when there is one with text in it; a missing or empty name falls
    // back to the rule's own category field. With the name "" and the category "Food" the cell
    // shows "Food".
    const std::optional<std::string>& category =
        rule.category_name && !rule.category_name->empty() ? rule.category_name : rule.category;
    table_->setItem(row, RULE_COL_CATEGORY, make_text_cell(qs(category)));
    table_->setItem(row, RULE_COL_TAGS, make_text_cell(QString::fromStdString(rule.tag_names)));
    table_->setItem(row, RULE_COL_NOTE, make_text_cell(qs(rule.note)));
    table_->setItem(row, RULE_COL_DAY, make_text_cell(QString::number(rule.day_of_month)));
  }
}

// Gives a copy, so the caller's rule stays whole when a refresh replaces `rules_`. The current row
// is -1 when no cell is current, and the upper bound covers a row past the loaded rules; both give
// none.
std::optional<db::RecurringRecord> RecurringView::selected_rule() const {
  const int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(rules_.size()))
    return std::nullopt;
  return rules_[static_cast<std::size_t>(row)];
}

void RecurringView::open_add_dialog() {
  // A cancelled form leaves before the service is called, so neither the stored rules nor the
  // table change.
  guarded(this, [this] {
    RecurringDialog dialog(context_.db, std::nullopt, this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    service_.create(dialog.get_data());
    refresh();
  });
}

void RecurringView::open_edit_dialog() {
  guarded(this, [this] {
    const auto rule = selected_rule();
    if (!rule) {
      notify_info(this, text("recurring.edit.title"), text("selection.recurring_required"));
      return;
    }
    RecurringDialog dialog(context_.db, rule, this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    // The id comes from the copy taken before the form opened, so the update goes to that rule
    // whatever row is current by now.
    service_.update(rule->id, dialog.get_data());
    refresh();
  });
}

void RecurringView::delete_selected() {
  guarded(this, [this] {
    const auto rule = selected_rule();
    // Unlike editing, deleting without a selected rule ends without a message.
    if (!rule)
      return;
    // Formatted as in the table's amount column, so the question shows the figure the person sees
    // in the row.
    const std::string amount =
        vs::PresentationContext::from_db(context_.db).format_amount(rule->amount);
    if (!context_.seams.message_boxes->ask_yes_no(
            this, text("recurring.delete.title"),
            text("recurring.delete.body",
                 {{"description", rule->description.value_or("")}, {"amount", amount}})))
      return;
    service_.remove(rule->id);
    refresh();
  });
}

void RecurringView::apply_this_month() {
  guarded(this, [this] {
    // The constructor loads no rules, so an empty list may only mean that the page was not shown
    // yet. It is loaded once here, and the warning follows only if it is still empty.
    if (rules_.empty())
      refresh();
    if (rules_.empty()) {
      notify_warning(this, text("recurring.apply.title"), text("recurring.apply.empty"));
      return;
    }
    RecurringApplyDialog dialog(ui_lang(context_.db), context_.seams.today(), this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const auto [year, month] = dialog.get_period();
    const vs::OperationFeedback feedback = service_.apply_for_month(year, month);
    // A payload without the count reads as 0 and takes the branch for a month already applied.
    const auto created = feedback.payload.value("created_count", std::int64_t{0});
    // Zero-padded, year first: 2025 and 3 give "2025-03".
    const std::string period = fmt::format("{:04}-{:02}", year, month);
    // Zero also when no rule has an account left: the month then reads as
    // applied already, as the service cannot tell the two apart.
    if (created > 0)
      notify_info(this, text("recurring.apply.applied_title"),
                  text("recurring.apply.applied_body", {{"count", created}, {"period", period}}));
    else
      notify_info(this, text("recurring.apply.already_title"),
                  text("recurring.apply.already_body", {{"period", period}}));
    refresh();
  });
}

std::unique_ptr<QMenu> RecurringView::build_context_menu() {
  auto menu = std::make_unique<QMenu>(this);
  // The object names are what open_context_menu() tells the entries apart by, since the visible
  // texts change with the language. A renamed entry has to be renamed there too, or choosing it
  // does nothing.
  menu->addAction(text("btn.edit"))->setObjectName(QStringLiteral("recurring_menu_edit"));
  menu->addAction(text("btn.delete"))->setObjectName(QStringLiteral("recurring_menu_delete"));
  menu->addSeparator();
  menu->addAction(text("btn.apply_recurring"))
      ->setObjectName(QStringLiteral("recurring_menu_apply"));
  return menu;
}

void RecurringView::open_context_menu(const QPoint& pos) {
  // The edit and delete entries act on the table's current row, so the row under the pointer has
  // to be selected before the menu opens. Without one there is no menu.
  if (!select_row_at_pos(table_, pos))
    return;
  const std::unique_ptr<QMenu> menu = build_context_menu();
  // The position is relative to the viewport, not to the table with its header, hence the mapping.
  // The chosen action belongs to `menu`, which therefore has to live until the name has been read.
  QAction* chosen = run_menu_(*menu, table_->viewport()->mapToGlobal(pos));
  if (chosen == nullptr)
    return;
  const QString name = chosen->objectName();
  if (name == QLatin1String("recurring_menu_edit"))
    open_edit_dialog();
  else if (name == QLatin1String("recurring_menu_delete"))
    delete_selected();
  else if (name == QLatin1String("recurring_menu_apply"))
    apply_this_month();
}

}  // namespace kelvo::ui

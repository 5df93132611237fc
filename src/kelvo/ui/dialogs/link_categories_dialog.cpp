/*
 * Shows the links between income and expense categories in a two-column table and adds or deletes
 * them through the categories service. Service calls go through `run_storage`, which turns an
 * exception into a warning box and a false result, so a caller stops there or skips the refresh.
 * The id of a link travels in its income cell under Qt::UserRole and is read back from there for a
 * deletion. After a successful change the table is filled again from the service rather than
 * patched, so what it shows comes from storage.
 */
#include "kelvo/ui/dialogs/link_categories_dialog.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/add_relation_dialog.hpp"

namespace kelvo::ui {
namespace {

constexpr int LINK_DIALOG_MIN_WIDTH = 560;
constexpr int MIN_HEIGHT = 400;

// Clears the editable flag on the item itself, on top of the table's NoEditTriggers. The item has
// no owner until `setItem` hands it to the table.
QTableWidgetItem* read_only_item(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// The language is normalised first because `text` looks up every label with it. The table is
// filled last, once `table_` exists; if that first read fails, the warning box opens from inside
// the constructor and the table stays empty.
LinkCategoriesDialog::LinkCategoriesDialog(const ViewContext& context,
                                           app::view_services::CategoriesViewService& service,
                                           const QString& language, QWidget* parent)
    : QDialog(parent),
      context_(context),
      service_(service),
      language_(i18n::normalize_language(language.toStdString())) {
  setObjectName(QStringLiteral("link_categories_dialog"));
  setWindowTitle(text("categories.link.title"));
  setMinimumSize(LINK_DIALOG_MIN_WIDTH, MIN_HEIGHT);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName(QStringLiteral("link_table"));
  table_->setHorizontalHeaderLabels(
      {text("categories.link.col.income"), text("categories.link.col.expense")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  add_button_ = new QPushButton(text("categories.link.add"), this);
  add_button_->setObjectName(QStringLiteral("link_add"));
  // Buttons in a QDialog are auto-default, so without this the Enter key could press one of them.
  add_button_->setAutoDefault(false);
  delete_button_ = new QPushButton(text("categories.link.delete"), this);
  delete_button_->setObjectName(QStringLiteral("link_delete"));
  delete_button_->setAutoDefault(false);
  buttons->addWidget(add_button_);
  buttons->addWidget(delete_button_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(add_button_, &QPushButton::clicked, this, &LinkCategoriesDialog::add_relation);
  connect(delete_button_, &QPushButton::clicked, this, &LinkCategoriesDialog::delete_relation);

  refresh_table();
}

QString LinkCategoriesDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

// The template is defined here and not in the header, so it can be instantiated in this source
// file alone; its callers are all below.
template <class F>
bool LinkCategoriesDialog::run_storage(F&& work) {
  try {
    std::forward<F>(work)();
    return true;
  } catch (...) {
    // The storage's refusals are value errors whose message is shown as it
    // is; any other failure shows its described text the same way.
    const ErrorDescriptor error = describe_current_exception(QString::fromStdString(language_));
    context_.seams.message_boxes->show(this, MessageLevel::Warning, text("categories.link.title"),
                                       error.message);
    return false;
  }
}

// The links are read into a local list before the table is touched, so a failed read leaves the
// old rows on screen.
void LinkCategoriesDialog::refresh_table() {
  std::vector<db::CategoryRelationRecord> relations;
  if (!run_storage([&] { relations = service_.list_relations(); }))
    return;
  table_->clearContents();
  table_->setRowCount(static_cast<int>(relations.size()));
  for (int row = 0; row < static_cast<int>(relations.size()); ++row) {
    const db::CategoryRelationRecord& relation = relations[static_cast<std::size_t>(row)];
    QTableWidgetItem* income = read_only_item(relation.income_category_name);
    // The id stays with the row's first cell, so a deletion does not depend on the row number
    // matching a separate list.
    income->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(relation.id));
    table_->setItem(row, 0, income);
    table_->setItem(row, 1, read_only_item(relation.expense_category_name));
  }
}

void LinkCategoriesDialog::add_relation() {
  std::vector<db::CategoryRecord> income;
  std::vector<db::CategoryRecord> expense;
  // Both lists are read in one storage call: a failure of either gives a single warning and ends
  // the command before the form opens.
  if (!run_storage([&] {
        income = service_.parent_income_categories();
        expense = service_.available_parent_expense_categories();
      }))
    return;
  MessageBoxes& boxes = *context_.seams.message_boxes;
  // A link needs one category of each kind. When both lists are empty, this check comes first and
  // the missing income category is the one reported.
  if (income.empty()) {
    boxes.show(this, MessageLevel::Info, text("categories.link.title"),
               text("categories.link.no_income"));
    return;
  }
  if (expense.empty()) {
    boxes.show(this, MessageLevel::Info, text("categories.link.title"),
               text("categories.link.no_expense"));
    return;
  }
  AddRelationDialog form(income, expense, QString::fromStdString(language_), this);
  if (context_.seams.run_dialog(form) != QDialog::Accepted)
    return;
  const AddRelationData picked = form.get_data();
  // A refused creation has already been reported, and the table still matches the storage, so it
  // is not read again.
  if (run_storage([&] { service_.create_relation(picked.income_id, picked.expense_id); }))
    refresh_table();
}

void LinkCategoriesDialog::delete_relation() {
  MessageBoxes& boxes = *context_.seams.message_boxes;
  // `currentRow` is -1 while no cell is current, for instance in an empty table. Both items then
  // stay null, and the user is asked to select a link.
  const int row = table_->currentRow();
  QTableWidgetItem* income = row >= 0 ? table_->item(row, 0) : nullptr;
  QTableWidgetItem* expense = row >= 0 ? table_->item(row, 1) : nullptr;
  if (income == nullptr || expense == nullptr) {
    boxes.show(this, MessageLevel::Info, text("categories.link.title"),
               text("categories.link.select_required"));
    return;
  }
  // The two names are taken from the cells, so the question names exactly the link the user sees.
  const QString question = catalog_text(
      "categories.link.delete.body", language_, {},
      {{"income", income->text().toStdString()}, {"expense", expense->text().toStdString()}});
  if (!boxes.ask_yes_no(this, text("categories.link.delete.title"), question))
    return;
  const qlonglong relation_id = income->data(Qt::UserRole).toLongLong();
  if (run_storage([&] { service_.delete_relation(relation_id); }))
    refresh_table();
}

}  // namespace kelvo::ui

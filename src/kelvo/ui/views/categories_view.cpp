/*
 * Shows income and expense categories as two trees side by side and runs the commands that add,
 * edit, delete, merge and link them. refresh() is the one path from the service to the screen: it
 * loads the state, sets the texts and rebuilds both trees. A command asks through a dialog or a
 * question, calls the service, then refreshes, which discards the old rows; add, edit and merge
 * afterwards select the category the service names by its id. The trees keep that id and the bare
 * label on each row, and open or close a parent row on a single press.
 */
#include "kelvo/ui/views/categories_view.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <deque>
#include <functional>

#include "kelvo/core/errors.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/category_dialog.hpp"
#include "kelvo/ui/dialogs/link_categories_dialog.hpp"
#include "kelvo/ui/dialogs/merge_category_dialog.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

using app::view_services::CategoryInput;

// Must agree with the header labels and the cells that fill_tree() writes: name, month count and
// flags.
constexpr int CATEGORY_COLUMN_COUNT = 3;

// Reads the id that fill_tree() stores on a row, and is empty for a row that carries none.
std::optional<std::int64_t> item_id(const QTreeWidgetItem* item) {
  const QVariant id = item->data(0, Qt::UserRole);
  if (!id.isValid() || id.isNull())
    return std::nullopt;
  return id.toLongLong();
}

// Calls `visit` on every row of the tree,
// depth-first.
void for_each_item(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& visit) {
  // Held in a std::function so that it can call itself. The item's children are read after the
  // visit, so `visit` must not delete the item.
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    visit(item);
    for (int i = 0; i < item->childCount(); ++i)
      walk(item->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    walk(tree->topLevelItem(i));
}

// The node's own month count plus those of all its descendants.
std::int64_t month_count(const db::CategoryTreeNode& node,
                         const db::CategoryTransactionCounts& counts) {
  // Counts are keyed by category name, and a name that is absent counts as 0. A node with 3 of its
  // own and children with 2 and 4 gives 9.
  const auto own = counts.find(node.category.name);
  std::int64_t total = own == counts.end() ? 0 : own->second;
  for (const db::CategoryTreeNode& child : node.children)
    total += month_count(child, counts);
  return total;
}

CategoryInput input_from(const CategoryDialogData& data) {
  return CategoryInput{.name = data.name,
                       .category_type = data.cat_type,
                       .color = data.color,
                       .icon = data.icon,
                       .parent_id = data.parent_id};
}

}  // namespace

// ---------------------------------------------------------------- tree

CategoryTreeWidget::CategoryTreeWidget(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(CATEGORY_COLUMN_COUNT);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setItemsExpandable(true);
  // A parent row already toggles on a single press in eventFilter(), so the built-in double-click
  // toggle stays off.
  setExpandsOnDoubleClick(false);
  setStyleSheet(QString::fromLatin1(TABLE_STYLE));
  // Mouse events reach the viewport, not the tree widget, so the filter has to sit there.
  viewport()->installEventFilter(this);
  connect(this, &QTreeWidget::itemExpanded, this, &update_category_item_indicator);
  connect(this, &QTreeWidget::itemCollapsed, this, &update_category_item_indicator);
}

// Rows opened inside a collapsed parent are included, so their state survives while they are out
// of sight. The const_cast only satisfies the walker's signature; nothing is changed here.
std::set<std::int64_t> CategoryTreeWidget::expanded_item_ids() const {
  std::set<std::int64_t> ids;
  for_each_item(const_cast<CategoryTreeWidget*>(this), [&ids](QTreeWidgetItem* item) {
    if (item->childCount() > 0 && item->isExpanded()) {
      if (const auto id = item_id(item))
        ids.insert(*id);
    }
  });
  return ids;
}

// Collapses everything first, so that exactly the parent rows named in `ids` end up open. Ids that
// match no row, or a row without children, have no effect.
void CategoryTreeWidget::restore_expanded_items(const std::set<std::int64_t>& ids) {
  collapseAll();
  for_each_item(this, [&ids](QTreeWidgetItem* item) {
    if (item->childCount() == 0)
      return;
    const auto id = item_id(item);
    if (id && ids.contains(*id))
      item->setExpanded(true);
  });
}

// Turns a press anywhere on a parent row into a toggle. With rows 3 and 7 open, a press on 7
// leaves {3}, and a press on closed row 5 gives {3, 5, 7}; the whole set is then applied again.
// Rows without children keep the normal handling.
bool CategoryTreeWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != viewport())
    return QTreeWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
    return QTreeWidget::eventFilter(watched, event);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  QTreeWidgetItem* item = itemAt(mouse->position().toPoint());
  const bool on_parent = item != nullptr && item->childCount() > 0;
  if (type == QEvent::MouseButtonPress) {
    if (!on_parent)
      return QTreeWidget::eventFilter(watched, event);
    // The press is swallowed below, so the base class will not make this row current; the commands
    // depend on the current row.
    setCurrentItem(item);
    std::set<std::int64_t> ids = expanded_item_ids();
    if (const auto id = item_id(item)) {
      if (item->isExpanded())
        ids.erase(*id);
      else
        ids.insert(*id);
    }
    restore_expanded_items(ids);
    // The matching release must be swallowed as well, or the base class would see a release whose
    // press it never got.
    consume_parent_release_ = true;
    return true;
  }
  if (on_parent && consume_parent_release_) {
    consume_parent_release_ = false;
    return true;
  }
  // A release away from a parent row ends the pair too, so the flag cannot swallow the release of
  // a later click.
  consume_parent_release_ = false;
  return QTreeWidget::eventFilter(watched, event);
}

// Rebuilds the text from the stored bare label, so markers never pile up: "Food" becomes "[-]
// Food" when open, "[+] Food" when closed, and gets four spaces in front when it has no children.
void update_category_item_indicator(QTreeWidgetItem* item) {
  if (item == nullptr)
    return;
  QString base = item->data(0, CATEGORY_BASE_LABEL_ROLE).toString();
  // A row without a stored label has its present text, trimmed, taken as the label. This has to
  // happen before the first marker is added.
  if (!item->data(0, CATEGORY_BASE_LABEL_ROLE).isValid()) {
    base = item->text(0).trimmed();
    item->setData(0, CATEGORY_BASE_LABEL_ROLE, base);
  }
  QString marker = QStringLiteral("    ");
  if (item->childCount() > 0)
    marker = item->isExpanded() ? QStringLiteral("[-] ") : QStringLiteral("[+] ");
  item->setText(0, marker + base);
}

// ---------------------------------------------------------------- page

CategoriesView::CategoriesView(const CategoriesViewContext& context, QWidget* parent)
    : Page(parent), context_(context), language_(ui_lang(context.db)) {
  // The commands pass the type on to their dialogs, and merge_categories() picks its list by it,
  // so it must be exactly one of these two words.
  income_.type = "income";
  expense_.type = "expense";
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);
  title_ = section_title(QString(), this);
  title_->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(title_);

  auto* columns = new QHBoxLayout();
  columns->setSpacing(16);
  columns->addWidget(build_column(income_, "income"), 1);
  columns->addWidget(build_column(expense_, "expense"), 1);
  layout->addLayout(columns, 1);

  auto* link_row = new QHBoxLayout();
  link_ = make_toolbar_btn(QString(), this);
  link_->setObjectName(QStringLiteral("categories_link"));
  link_row->addStretch(1);
  link_row->addWidget(link_);
  link_row->addStretch(1);
  layout->addLayout(link_row);
  connect(link_, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { link_categories(); }); });

  // Comes last because refresh() writes into the title, the link button and both columns, which
  // must all exist by then.
  guarded(this, [this] { refresh(); });
}

// Creates one column's widgets and stores them in `column`. `name` prefixes the object names, as
// in "income_add" or "income_tree", and the frame's style sheet selects by such a name, so the two
// must change together.
QWidget* CategoriesView::build_column(Column& column, const char* name) {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("%1_column").arg(QLatin1String(name)));
  frame->setFrameShape(QFrame::NoFrame);
  frame->setStyleSheet(
      QStringLiteral("QFrame#%1_column{border-radius:6px;}").arg(QLatin1String(name)));
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(12, 10, 12, 10);
  inner->setSpacing(6);

  // The sub-title sits above its buttons, so that both columns fit the
  // window's usual width in every language rather than widening it.
  column.title = sub_title(QString(), frame);
  column.title->setObjectName(QStringLiteral("%1_title").arg(QLatin1String(name)));
  inner->addWidget(column.title);
  auto* header = new QHBoxLayout();
  header->addStretch(1);
  const auto button = [&](const char* role) {
    QPushButton* b = make_toolbar_btn(QString(), frame);
    b->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name), QLatin1String(role)));
    header->addWidget(b);
    return b;
  };
  column.add = button("add");
  column.edit = button("edit");
  column.remove = button("delete");
  column.merge = button("merge");
  inner->addLayout(header);

  column.tree = new CategoryTreeWidget(frame);
  column.tree->setObjectName(QStringLiteral("%1_tree").arg(QLatin1String(name)));
  inner->addWidget(column.tree, 1);

  // The handlers keep this address for as long as the buttons live, so the column must be a member
  // of the page, as income_ and expense_ are, and not a temporary.
  Column* c = &column;
  connect(column.add, &QPushButton::clicked, this,
          [this, c] { guarded(this, [&] { add_category(*c); }); });
  connect(column.edit, &QPushButton::clicked, this,
          [this, c] { guarded(this, [&] { edit_category(*c); }); });
  connect(column.remove, &QPushButton::clicked, this,
          [this, c] { guarded(this, [&] { delete_category(*c); }); });
  connect(column.merge, &QPushButton::clicked, this,
          [this, c] { guarded(this, [&] { merge_categories(*c); }); });
  // This signal is sent only because the tree's constructor chose the custom context menu policy.
  connect(column.tree, &QWidget::customContextMenuRequested, this,
          [this, c](const QPoint& pos) { guarded(this, [&] { show_context_menu(*c, pos); }); });
  return frame;
}

QString CategoriesView::text(const char* key) const {
  return catalog_text(key, language_);
}

// Sets the texts that outlive a refresh. The tree headers and flags are left to fill_tree(), which
// writes them anew each time.
void CategoriesView::retranslate() {
  title_->setText(text("categories.title"));
  income_.title->setText(text("categories.income.title"));
  expense_.title->setText(text("categories.expense.title"));
  for (Column* column : {&income_, &expense_}) {
    column->add->setText(text("btn.add"));
    column->edit->setText(text("btn.edit"));
    column->remove->setText(text("btn.delete"));
    column->merge->setText(text("categories.merge"));
  }
  link_->setText(text("categories.link.btn"));
  for (Column* column : {&income_, &expense_})
    set_empty_state(column->tree, language_);
}

// The language is read first, since every text below depends on it. Loading comes before the trees
// are cleared, so an exception from the service leaves the old rows in place.
void CategoriesView::refresh() {
  note_refresh();
  language_ = ui_lang(context_.db);
  app::view_services::CategoriesViewState state = context_.service.load_state();
  income_categories_ = std::move(state.income_categories);
  expense_categories_ = std::move(state.expense_categories);
  retranslate();
  fill_tree(income_.tree, state.income_tree, state.monthly_counts);
  fill_tree(expense_.tree, state.expense_tree, state.monthly_counts);
}

void CategoriesView::fill_tree(CategoryTreeWidget* tree,
                               const std::vector<db::CategoryTreeNode>& nodes,
                               const db::CategoryTransactionCounts& counts) {
  // Deletes all rows, so no item pointer may be kept across a refresh; callers find their row
  // again by id.
  tree->clear();
  tree->setHeaderLabels({text("categories.col.name"), text("categories.col.txns_month"),
                         text("categories.col.flags")});
  const QString savings = text("categories.flag.savings");
  const QString group = text("categories.flag.group");
  // Builds a row with its whole subtree before it joins the tree. Each child then belongs to its
  // parent item, and the top rows to the tree.
  std::function<QTreeWidgetItem*(const db::CategoryTreeNode&)> make =
      [&](const db::CategoryTreeNode& node) {
        const db::CategoryRecord& category = node.category;
        // Trimming drops the joining space when there is no icon: an empty icon and "Rent" give
        // "Rent".
        const QString label = QString::fromStdString(category.icon + " " + category.name).trimmed();
        auto* item = new QTreeWidgetItem();
        item->setText(0, label);
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(category.id));
        item->setData(0, CATEGORY_BASE_LABEL_ROLE, label);
        // A narrow column elides long names; the whole name stays at hand.
        item->setToolTip(0, label);
        // Includes the descendants, so a group shows the sum of its subtree even when it has no
        // transactions of its own.
        item->setText(1, QString::number(month_count(node, counts)));
        QStringList flags;
        if (category.is_savings == 1)
          flags << savings;
        if (!node.children.empty())
          flags << group;
        item->setText(2, flags.join(QStringLiteral(" · ")));
        for (const db::CategoryTreeNode& child : node.children)
          item->addChild(make(child));
        return item;
      };
  QList<QTreeWidgetItem*> top;
  top.reserve(static_cast<qsizetype>(nodes.size()));
  for (const db::CategoryTreeNode& node : nodes)
    top << make(node);
  tree->addTopLevelItems(top);
  tree->expandAll();
  // Rows without children never send an expand signal, so their indent has to be set here.
  for_each_item(tree, &update_category_item_indicator);
}

// Uses the row only for its id and asks the service for the record, so a command does not work
// from the lists read at the last refresh. Empty when no row is current or the row has no id.
std::optional<db::CategoryRecord> CategoriesView::selected_category(const Column& column) {
  QTreeWidgetItem* item = column.tree->currentItem();
  if (item == nullptr)
    return std::nullopt;
  const auto id = item_id(item);
  if (!id)
    return std::nullopt;
  return context_.service.get(*id);
}

// Searches level by level, the income tree first, and stops at the first match. An id found in
// neither tree leaves the current rows as they are.
void CategoriesView::select_category(std::int64_t category_id) {
  for (CategoryTreeWidget* tree : {income_.tree, expense_.tree}) {
    std::deque<QTreeWidgetItem*> queue;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      queue.push_back(tree->topLevelItem(i));
    while (!queue.empty()) {
      QTreeWidgetItem* item = queue.front();
      queue.pop_front();
      // item_id() gives an optional, and an empty one never equals a number, so rows without an id
      // are passed over.
      if (item_id(item) == category_id) {
        tree->setCurrentItem(item);
        return;
      }
      for (int i = 0; i < item->childCount(); ++i)
        queue.push_back(item->child(i));
    }
  }
}

// Runs a service call and returns true only if it went through, so callers refresh only after
// success. A duplicate name gets a translated warning and a ValueError shows its own message;
// other exceptions travel on to the caller.
template <class F>
bool CategoriesView::run_edit(F&& work) {
  try {
    std::forward<F>(work)();
    return true;
  } catch (const DuplicateCategoryNameError&) {
    notify_warning(this, text("validation.title"), text("categories.validation.exists"));
  } catch (const ValueError& error) {
    notify_warning(this, text("validation.title"), QString::fromUtf8(error.what()));
  }
  return false;
}

// Brings its own guard, as the button handlers do, because add_category() lets unexpected
// exceptions through.
void CategoriesView::open_add_income_dialog() {
  guarded(this, [this] { add_category(income_); });
}

void CategoriesView::open_add_expense_dialog() {
  guarded(this, [this] { add_category(expense_); });
}

void CategoriesView::add_category(const Column& column) {
  CategoryDialog dialog(context_, std::nullopt, column.type, this);
  if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
    return;
  const CategoryInput input = input_from(dialog.get_data());
  app::view_services::OperationFeedback feedback;
  if (!run_edit([&] { feedback = context_.service.create(input); }))
    return;
  // Must precede the selection: it rebuilds the rows, and a row selected earlier would be gone.
  refresh();
  if (feedback.selected_id)
    select_category(*feedback.selected_id);
}

// Does nothing without a current row in this column. The record is held by value, so its id stays
// usable whatever happens to the row while the dialog is open.
void CategoriesView::edit_category(const Column& column) {
  const std::optional<db::CategoryRecord> category = selected_category(column);
  if (!category)
    return;
  CategoryDialog dialog(context_, category, column.type, this);
  if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
    return;
  const CategoryInput input = input_from(dialog.get_data());
  app::view_services::OperationFeedback feedback;
  if (!run_edit([&] { feedback = context_.service.update(category->id, input); }))
    return;
  refresh();
  if (feedback.selected_id)
    select_category(*feedback.selected_id);
}

void CategoriesView::delete_category(const Column& column) {
  const std::optional<db::CategoryRecord> category = selected_category(column);
  if (!category)
    return;
  const QString body = catalog_text("categories.delete.body", language_, {},
                                    {{"name", core::Value(category->name)}});
  if (!context_.seams.message_boxes->ask_yes_no(this, text("categories.delete.title"), body))
    return;
  // A ValueError is shown as a warning and ends the command without a refresh, so the tree keeps
  // its rows and selection.
  try {
    context_.service.remove(category->id);
  } catch (const ValueError& error) {
    notify_warning(this, text("validation.title"), QString::fromUtf8(error.what()));
    return;
  }
  refresh();
}

// The row selected in the tree is not handed to the dialog, which gets only the type and returns
// both source and target. With fewer than two categories of that type, by the last refresh, there
// is no pair to merge and only a notice appears.
void CategoriesView::merge_categories(const Column& column) {
  const auto& loaded = column.type == "income" ? income_categories_ : expense_categories_;
  if (loaded.size() < 2) {
    notify_info(this, text("categories.merge.title"), text("categories.merge.minimum"));
    return;
  }
  MergeCategoryDialog dialog(context_, column.type, this);
  if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
    return;
  const MergeCategoryData merge = dialog.get_data();
  app::view_services::OperationFeedback feedback;
  try {
    feedback = context_.service.merge(merge.source_id, merge.target_id);
  } catch (const ValueError& error) {
    notify_warning(this, text("categories.merge.title"), QString::fromUtf8(error.what()));
    return;
  }
  refresh();
  if (feedback.selected_id)
    select_category(*feedback.selected_id);
}

void CategoriesView::link_categories() {
  {
    LinkCategoriesDialog dialog(context_, context_.service, QString::fromStdString(language_),
                                this);
    // The result is not looked at: the dialog works with the service itself, so the page is read
    // again however it was closed. The inner block destroys the dialog before that.
    context_.seams.run_dialog(dialog);
  }
  refresh();
}

void CategoriesView::show_context_menu(Column& column, const QPoint& pos) {
  QTreeWidgetItem* item = column.tree->itemAt(pos);
  if (item == nullptr)
    return;
  // The commands below act on the tree's current row, so the row under the pointer must become it
  // first.
  column.tree->setCurrentItem(item);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("categories_context_menu"));
  QAction* edit = menu.addAction(text("btn.edit"));
  QAction* remove = menu.addAction(text("btn.delete"));
  QAction* merge = menu.addAction(text("categories.merge"));
  // `pos` is in viewport coordinates, hence the mapping through the viewport. A dismissed menu
  // returns null, which matches none of the actions.
  QAction* chosen = menu.exec(column.tree->viewport()->mapToGlobal(pos));
  if (chosen == edit)
    edit_category(column);
  else if (chosen == remove)
    delete_category(column);
  else if (chosen == merge)
    merge_categories(column);
}

}  // namespace kelvo::ui

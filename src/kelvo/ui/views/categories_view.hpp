#pragma once

#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/app/view_services/categories_view_service.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QLabel;
class QPushButton;
class QTreeWidgetItem;

namespace kelvo::ui {

using CategoriesViewContext = PageContext<app::view_services::CategoriesViewService>;

// A category tree in which one press on a parent row makes it current and
// toggles its expansion, leaving every other row as it was.
class CategoryTreeWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CategoryTreeWidget(QWidget* parent = nullptr);

  // The ids of the expanded rows that have children, depth-first.
  std::set<std::int64_t> expanded_item_ids() const;
  // Collapses every row, then expands the parents whose id is in `ids`.
  void restore_expanded_items(const std::set<std::int64_t>& ids);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool consume_parent_release_ = false;
};

// Writes the row's expand marker ("[-] ", "[+] " or four blanks) before its
// undecorated label.
void update_category_item_indicator(QTreeWidgetItem* item);

// The income and the expense categories side by side, each a tree with this
// month's transaction counts and the category flags; categories are added,
// edited, deleted and merged here, and the income-expense links managed.
class CategoriesView : public Page {
  Q_OBJECT
 public:
  // Builds the widgets and fills them once.
  explicit CategoriesView(const CategoriesViewContext& context, QWidget* parent = nullptr);

  void refresh() override;
  // The Add action of the income or the expense tree.
  void open_add_income_dialog();
  void open_add_expense_dialog();

  CategoryTreeWidget* income_tree() const { return income_.tree; }
  CategoryTreeWidget* expense_tree() const { return expense_.tree; }

 private:
  struct Column {
    std::string type;
    QLabel* title = nullptr;
    QPushButton* add = nullptr;
    QPushButton* edit = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* merge = nullptr;
    CategoryTreeWidget* tree = nullptr;
  };

  QWidget* build_column(Column& column, const char* name);
  void fill_tree(CategoryTreeWidget* tree, const std::vector<db::CategoryTreeNode>& nodes,
                 const db::CategoryTransactionCounts& counts);
  void retranslate();
  QString text(const char* key) const;

  std::optional<db::CategoryRecord> selected_category(const Column& column);
  void select_category(std::int64_t category_id);

  void add_category(const Column& column);
  void edit_category(const Column& column);
  void delete_category(const Column& column);
  void merge_categories(const Column& column);
  void link_categories();
  void show_context_menu(Column& column, const QPoint& pos);
  // Runs a create or update; true when it went through. A taken name or a
  // value error is shown as a validation warning.
  template <class F>
  bool run_edit(F&& work);

  CategoriesViewContext context_;
  std::string language_;
  std::vector<db::CategoryRecord> income_categories_;
  std::vector<db::CategoryRecord> expense_categories_;
  QLabel* title_ = nullptr;
  Column income_;
  Column expense_;
  QPushButton* link_ = nullptr;
};

}  // namespace kelvo::ui

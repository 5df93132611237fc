#include "kelvo/ui/widgets/empty_state.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

namespace kelvo::ui {
namespace {

QLabel* empty_state_of(QAbstractItemView& view) {
  return view.viewport()->findChild<QLabel*>(QStringLiteral("empty_state"),
                                             Qt::FindDirectChildrenOnly);
}

// Shown while the model has no rows, whatever kind of view and model.
TEST(EmptyStateTest, ShownOnlyWhileTheViewHasNoRows) {
  QTableWidget table(0, 3);
  QLabel* label = set_empty_state(&table, std::string_view("en"));
  ASSERT_EQ(label, empty_state_of(table));
  EXPECT_EQ(label->text(), QStringLiteral("Nothing to show here yet."));
  EXPECT_FALSE(label->isHidden());
  EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
  table.setRowCount(2);
  EXPECT_TRUE(label->isHidden());
  table.setRowCount(0);
  EXPECT_FALSE(label->isHidden());

  QTreeWidget tree;
  label = set_empty_state(&tree, QStringLiteral("es"));
  EXPECT_EQ(label->text(), QStringLiteral("Aún no hay nada que mostrar aquí."));
  EXPECT_FALSE(label->isHidden());
  tree.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Food")}));
  EXPECT_TRUE(label->isHidden());
  tree.clear();
  EXPECT_FALSE(label->isHidden());

  // A model of its own, filled and reset, and one set after the text.
  QTableView view;
  QStandardItemModel model(0, 2);
  view.setModel(&model);
  label = set_empty_state(&view, std::string_view("en"));
  EXPECT_FALSE(label->isHidden());
  model.appendRow(new QStandardItem(QStringLiteral("row")));
  EXPECT_TRUE(label->isHidden());
  model.removeRows(0, 1);
  EXPECT_FALSE(label->isHidden());
  QStandardItemModel filled(3, 2);
  view.setModel(&filled);
  // Asked again (a language change), the same label takes the new text.
  EXPECT_EQ(set_empty_state(&view, std::string_view("es")), label);
  EXPECT_TRUE(label->isHidden());
  EXPECT_EQ(label->text(), QStringLiteral("Aún no hay nada que mostrar aquí."));
  filled.setRowCount(0);
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(view.viewport()->findChildren<QLabel*>().size(), 1);
}

}  // namespace
}  // namespace kelvo::ui

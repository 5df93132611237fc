#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"

// What the budget workspace's tests look up alike: a widget by its object
// name, a table row by its first cell, and a stored month of a plan.
namespace kelvo::ui::budget_test {

template <class T>
T* find(QWidget& root, const char* name) {
  auto* widget = root.findChild<T*>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The row whose first cell reads `name`; -1 when there is none.
inline int find_row(const QTableWidget* table, const QString& name) {
  for (int row = 0; row < table->rowCount(); ++row)
    if (table->item(row, 0) && table->item(row, 0)->text() == name)
      return row;
  return -1;
}

// The page on a wide window, refreshed as the main window does on showing it.
inline std::unique_ptr<BudgetView> open_budget_page(const ViewContext& context) {
  auto page = std::make_unique<BudgetView>(context);
  page->resize(1400, 900);
  page->refresh();
  return page;
}

// A category's stored amount for a month of a budget, as "12.34".
inline std::string stored_amount(db::Database& db, std::int64_t budget_id, std::int64_t category_id,
                                 int month) {
  for (const auto& row : db.budget.get_matrix(budget_id).rows)
    if (row.category_id == category_id)
      return row.months[static_cast<std::size_t>(month - 1)].to_string();
  return "missing";
}

}  // namespace kelvo::ui::budget_test

#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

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

// The page over a temporary database, with recorded message boxes and the
// look-ups its tests share.
class BudgetPageTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    previous_boxes_ = set_fallback_message_boxes(boxes);
    seams.message_boxes = boxes;
  }
  void TearDown() override { set_fallback_message_boxes(previous_boxes_); }

  std::unique_ptr<BudgetView> make_page() {
    return open_budget_page(ViewContext{db, seams, async});
  }
  template <class T>
  T* find(BudgetView& page, const char* name) {
    return budget_test::find<T>(page, name);
  }
  QTableWidget* table(BudgetView& page, const char* name) { return find<QTableWidget>(page, name); }
  QString card(BudgetView& page, const char* name) {
    return find<CardWidget>(page, name)->value_label()->text();
  }

  std::shared_ptr<fakes::RecordingBoxes> boxes = std::make_shared<fakes::RecordingBoxes>();
  std::shared_ptr<MessageBoxes> previous_boxes_;
  ViewSeams seams;
  AsyncWork async;
  test::LedgerBuilder ledger{db};
};

}  // namespace kelvo::ui::budget_test

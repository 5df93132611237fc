// The budget the workspace shows is the budget it writes: whatever order of
// loading, picking and switching modes came before, a typed cell is stored
// into the budget whose grid is on screen under the picker's budget, and no
// panel or card shows the figures of a budget the picker does not name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"
#include "views/budget/budget_page_fixture.hpp"

namespace kelvo::ui {
namespace {

class BudgetShownBudgetTest : public budget_test::BudgetPageTest {
 protected:
  void SetUp() override {
    BudgetPageTest::SetUp();
    seams.today = [] { return QDate(2025, 3, 15); };
    db.setting.set("language", "en");
    salary = ledger.category("Salary", "income");
    food = ledger.category("Food");
    rent = ledger.category("Rent");
    const std::int64_t usd = ledger.account("Checking", "0", "bank", "USD");
    // A is the year's default, so a first visit selects it.
    a = db.budget.create("A", 2025, "USD").id;
    b = db.budget.create("B", 2025, "USD").id;
    db.budget.upsert_amount(a, food, 2025, 1, "100");
    db.budget.upsert_amount(a, food, 2025, 3, "40");
    db.budget.upsert_amount(a, salary, 2025, 1, "1000");
    db.budget.upsert_amount(b, food, 2025, 1, "500");
    db.budget.upsert_amount(b, food, 2025, 3, "90");
    db.budget.upsert_amount(a, rent, 2025, 3, "20");
    db.budget.upsert_amount(b, rent, 2025, 3, "20");
    db.budget.upsert_amount(b, salary, 2025, 1, "2000");
    ledger.expense(usd, "30", "2025-03-02", "Food");
  }
  int row_of(QTableWidget* t, const QString& name) { return budget_test::find_row(t, name); }
  void pick(BudgetView& page, std::int64_t id) {
    auto* picker = find<QComboBox>(page, "budget_picker");
    picker->setCurrentIndex(picker->findData(QVariant::fromValue(id)));
  }
  std::int64_t picked(BudgetView& page) {
    return find<QComboBox>(page, "budget_picker")->currentData().toLongLong();
  }
  std::string stored(std::int64_t budget, std::int64_t category, int month) {
    return budget_test::stored_amount(db, budget, category, month);
  }
  // The grid is what the user sees: the editor panel with the grid, not the
  // placeholder, in front.
  bool grid_on_screen(BudgetView& page) {
    return find<QStackedWidget>(page, "budget_content_stack")->currentWidget()->objectName() ==
               QStringLiteral("budget_editor_panel") &&
           find<QStackedWidget>(page, "budget_plan_stack")->currentWidget()->objectName() ==
               QStringLiteral("budget_plan_table");
  }
  // Food's January as the grid shows it, or nothing without a Food row.
  QTableWidgetItem* food_january(BudgetView& page) {
    QTableWidget* grid = table(page, "budget_plan_table");
    const int row = row_of(grid, QStringLiteral("Food"));
    return row < 0 ? nullptr : grid->item(row, 1);
  }

  std::int64_t salary = 0;
  std::int64_t food = 0;
  std::int64_t rent = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
};

enum class Step { Load, PickA, PickB, Compare, Track };

TEST_F(BudgetShownBudgetTest, ATypedCellGoesToTheBudgetWhoseGridIsOnScreenWhateverCameBefore) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // The budget whose grid ends on screen; 0 for none (the placeholder).
    char shown;
  };
  using S = Step;
  // Compare and Track press their buttons, so a second press turns the mode
  // off again.
  const Case cases[] = {
      {"compare on, pick B, compare off", {S::Load, S::Compare, S::PickB, S::Compare}, 0},
      {"track on, pick B, track off", {S::Load, S::Track, S::PickB, S::Track}, 0},
      {"compare on, pick B, track on and off",
       {S::Load, S::Compare, S::PickB, S::Track, S::Track},
       0},
      {"compare on, pick B, back to A, compare off",
       {S::Load, S::Compare, S::PickB, S::PickA, S::Compare},
       'A'},
      {"track on, pick B, back to A, track off",
       {S::Load, S::Track, S::PickB, S::PickA, S::Track},
       'A'},
      {"pick B, compare on and off", {S::Load, S::PickB, S::Compare, S::Compare}, 0},
      {"compare on, pick B, load, compare off",
       {S::Load, S::Compare, S::PickB, S::Load, S::Compare},
       'B'},
      {"track on, pick B, load B, pick A, track off",
       {S::Load, S::Track, S::PickB, S::Load, S::PickA, S::Track},
       0},
      {"pick B, load, compare on, pick A, compare off, pick B",
       {S::PickB, S::Load, S::Compare, S::PickA, S::Compare, S::PickB},
       0},
      {"load, compare on and off", {S::Load, S::Compare, S::Compare}, 'A'},
      // Typed into the grid while a mode's panel is in front of it.
      {"compare on, pick B, still comparing", {S::Load, S::Compare, S::PickB}, 0},
      {"track on, still tracking", {S::Load, S::Track}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = make_page();
    for (Step step : c.steps) {
      switch (step) {
        case Step::Load:
          find<QPushButton>(*page, "budget_load")->click();
          break;
        case Step::PickA:
          pick(*page, a);
          break;
        case Step::PickB:
          pick(*page, b);
          break;
        case Step::Compare:
          find<QPushButton>(*page, "budget_compare")->click();
          break;
        case Step::Track:
          find<QPushButton>(*page, "budget_tracking")->click();
          break;
      }
    }
    const std::int64_t shown = c.shown == 'A' ? a : c.shown == 'B' ? b : 0;
    ASSERT_EQ(grid_on_screen(*page), shown != 0);
    if (shown != 0) {
      // The grid, the cards and the picker name the same budget.
      EXPECT_EQ(picked(*page), shown);
      EXPECT_EQ(page->state().loaded_budget_id, shown);
      EXPECT_EQ(food_january(*page)->text(), shown == a ? "100.00" : "500.00");
      EXPECT_EQ(card(*page, "budget_income_card"), shown == a ? "USD 1,000.00" : "USD 2,000.00");
    } else if (page->state().loaded_budget_id != picked(*page)) {
      // No plan card shows a budget the picker does not name: a mode's panel
      // brings the picked budget's plan, the placeholder none.
      const bool mode_on = find<QPushButton>(*page, "budget_compare")->isChecked() ||
                           find<QPushButton>(*page, "budget_tracking")->isChecked();
      const QString picked_income = picked(*page) == a ? "USD 1,000.00" : "USD 2,000.00";
      EXPECT_EQ(card(*page, "budget_income_card"), mode_on ? picked_income : budget::NO_FIGURE);
    }
    // Whatever cell the grid still holds, typed into as the editor does.
    boxes->boxes.clear();
    if (QTableWidgetItem* cell = food_january(*page)) {
      cell->setText(QStringLiteral("777"));
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(stored(a, food, 1), shown == a ? "777.00" : "100.00");
    EXPECT_EQ(stored(b, food, 1), shown == b ? "777.00" : "500.00");
    if (shown == 0 && food_january(*page) != nullptr) {
      // Refused in the page's words, and the cell shows what is stored.
      ASSERT_EQ(boxes->boxes.size(), 1U);
      EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
      EXPECT_NE(food_january(*page)->text(), QStringLiteral("777"));
    }
    db.budget.upsert_amount(a, food, 2025, 1, "100");
    db.budget.upsert_amount(b, food, 2025, 1, "500");
  }
}

TEST_F(BudgetShownBudgetTest, EachModeShowsThePickedBudgetsFiguresAndItsPlanOnTheCards) {
  // Comparison: the year's plan of Food; tracking: March's assignment.
  struct Case {
    const char* button;
    const char* table;
    int column;
    const char* a_figure;
    const char* b_figure;
  };
  const Case cases[] = {
      {"budget_compare", "budget_comparison_table", 14, "140.00", "590.00"},
      {"budget_tracking", "budget_tracking_table", 1, "40.00", "90.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto page = make_page();
    find<QPushButton>(*page, "budget_load")->click();
    find<QPushButton>(*page, c.button)->click();
    QTableWidget* shown = table(*page, c.table);
    const auto food_figure = [&] {
      const int row = row_of(shown, QStringLiteral("Food"));
      return row < 0 ? QStringLiteral("no Food row") : shown->item(row, c.column)->text();
    };
    EXPECT_EQ(food_figure(), QLatin1String(c.a_figure));
    pick(*page, b);
    EXPECT_EQ(food_figure(), QLatin1String(c.b_figure));
    // The plan cards are B's plan beside B's figures, its grid not loaded.
    EXPECT_EQ(page->state().loaded_budget_id, a);
    EXPECT_EQ(card(*page, "budget_income_card"), QStringLiteral("USD 2,000.00"));
    EXPECT_EQ(card(*page, "budget_expense_card"), QStringLiteral("USD 610.00"));
    EXPECT_EQ(card(*page, "budget_balance_card"), QStringLiteral("USD 1,390.00"));
    pick(*page, a);
    EXPECT_EQ(food_figure(), QLatin1String(c.a_figure));
    EXPECT_EQ(card(*page, "budget_income_card"), QStringLiteral("USD 1,000.00"));
    EXPECT_EQ(card(*page, "budget_expense_card"), QStringLiteral("USD 160.00"));
    EXPECT_EQ(find<QLabel>(*page, "budget_status")->text(),
              QStringLiteral("Showing the last budget loaded. Use the buttons to review the "
                             "comparison or the tracking."));
    // Back in the editor under B, whose grid is not loaded: no figures.
    pick(*page, b);
    find<QPushButton>(*page, c.button)->click();
    EXPECT_EQ(card(*page, "budget_income_card"), budget::NO_FIGURE);
  }
}

TEST_F(BudgetShownBudgetTest, AMoveActsOnTheBudgetWhoseTrackingIsOnScreen) {
  auto page = make_page();
  find<QPushButton>(*page, "budget_load")->click();
  find<QPushButton>(*page, "budget_tracking")->click();
  pick(*page, b);
  pick(*page, a);
  auto* source = find<QComboBox>(*page, "budget_reassign_source");
  auto* target = find<QComboBox>(*page, "budget_reassign_target");
  ASSERT_EQ(source->currentText(), QStringLiteral("Food"));
  // A's Food has 10.00 left in March, B's 60.00.
  EXPECT_EQ(find<QLabel>(*page, "budget_reassign_available")->text(),
            QStringLiteral("Available: USD 10.00"));
  target->setCurrentIndex(target->findText(QStringLiteral("Rent")));
  find<QLineEdit>(*page, "budget_reassign_amount")->setText(QStringLiteral("5"));
  find<QPushButton>(*page, "budget_reassign_apply")->click();
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(stored(a, food, 3), "35.00");
  EXPECT_EQ(stored(a, rent, 3), "25.00");
  EXPECT_EQ(stored(b, food, 3), "90.00");
  EXPECT_EQ(stored(b, rent, 3), "20.00");
}

TEST_F(BudgetShownBudgetTest, AValuePastWhatStorageHoldsIsRefusedAndTheCellShowsTheStoredOne) {
  const char* too_large[] = {
      "12345678901234567890123456",
      "=99999999999999999999*99999999999999999999",
      // Past the cents a stored amount may hold, though a double reads it.
      "100000000000000000",
  };
  for (const char* typed : too_large) {
    SCOPED_TRACE(typed);
    auto page = make_page();
    find<QPushButton>(*page, "budget_load")->click();
    boxes->boxes.clear();
    food_january(*page)->setText(QString::fromLatin1(typed));
    QCoreApplication::processEvents();
    const QString message =
        QStringLiteral("Enter a valid amount. The previous value was restored.");
    ASSERT_EQ(boxes->boxes.size(), 1U);
    EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
    EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Budgets"));
    EXPECT_EQ(boxes->boxes[0].text, message);
    EXPECT_EQ(stored(a, food, 1), "100.00");
    EXPECT_EQ(food_january(*page)->text(), QStringLiteral("100.00"));
    EXPECT_EQ(food_january(*page)->toolTip(), message);
    EXPECT_EQ(find<QLabel>(*page, "budget_status")->text(), message);
  }
}

}  // namespace
}  // namespace kelvo::ui

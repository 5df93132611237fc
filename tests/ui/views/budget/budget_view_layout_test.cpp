// The budget workspace in the main window at the size a 1280 x 800 screen
// gives it: every toolbar control in sight without scrolling sideways, the
// grid given the page's height, its category column in view while the
// months scroll, every amount whole, the current cell marked and the
// columns' widths kept across an edit; the tracking's rows and its
// reassignment row in sight.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"
#include "views/budget/budget_page_fixture.hpp"

namespace kelvo::ui {
namespace {

class BudgetLayoutTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    db.setting.set("username", "Ana");
    for (const char* name : {"Salary", "Freelance", "Interest"})
      ledger.category(name, "income");
    food = ledger.category("Food");
    for (const char* name : {"Rent", "Transport", "Health", "Leisure", "Education", "Insurance",
                             "Utilities", "Clothing", "Gifts"})
      ledger.category(name);
    // A long code, as the demo data has, and amounts in the millions.
    plan_id = db.budget.create("Presupuesto Familiar 2025", 2025, "EUR").id;
    for (int month = 1; month <= 12; ++month)
      db.budget.upsert_amount(plan_id, food, 2025, month, "1234567.89");
  }

  std::unique_ptr<MainWindow> open_window(const char* language) {
    db.setting.set("language", language);
    ShellSeams seams;
    seams.message_boxes = std::make_shared<fakes::RecordingBoxes>();
    seams.today = [] { return QDate(2025, 6, 15); };
    seams.icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
    seams.application_controller = std::make_shared<fakes::FakeController>();
    seams.daily_message_delay = std::chrono::hours(1);
    auto window = std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
    window->resize(compute_window_size(QSize(1280, 800)));
    window->show();
    window->navigate(VIEW_BUDGET);
    QApplication::processEvents();
    return window;
  }
  template <class T>
  T* find(QWidget& root, const char* name) {
    return budget_test::find<T>(root, name);
  }
  // The rectangle of `widget` in the window's page area.
  QRect in_page_area(QWidget& window, QWidget* widget) {
    QWidget* viewport = find<QScrollArea>(window, "page_scroll")->viewport();
    return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
  }
  QRect page_area(QWidget& window) {
    return find<QScrollArea>(window, "page_scroll")->viewport()->rect();
  }
  static std::vector<int> column_widths(const QTableWidget& grid) {
    std::vector<int> out;
    for (int column = 0; column < grid.columnCount(); ++column)
      out.push_back(grid.columnWidth(column));
    return out;
  }
  void click(QWidget& window, const char* button) {
    find<QPushButton>(window, button)->click();
    QApplication::processEvents();
  }

  fakes::FakePipeline pipeline;
  test::LedgerBuilder ledger{db};
  std::int64_t plan_id = 0;
  std::int64_t food = 0;
};

TEST_F(BudgetLayoutTest, EveryToolbarControlIsInSightAtTheDefaultWindowSize) {
  const char* controls[] = {"budget_picker",      "budget_load",
                            "budget_new",         "budget_delete",
                            "budget_set_default", "budget_propose",
                            "budget_compare",     "budget_tracking",
                            "budget_export",      "budget_granularity_label",
                            "budget_granularity"};
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    auto window = open_window(language);
    click(*window, "budget_load");
    // The editor, the comparison (with its export and granularity) and the
    // tracking.
    for (const char* mode : {"", "budget_compare", "budget_tracking"}) {
      SCOPED_TRACE(mode);
      if (*mode != '\0')
        click(*window, mode);
      // The page fits the window's page area: nothing to scroll to.
      auto* page_scroll = find<QScrollArea>(*window, "page_scroll");
      EXPECT_EQ(page_scroll->verticalScrollBar()->maximum(), 0);
      for (const char* name : controls) {
        auto* control = find<QWidget>(*window, name);
        if (control->isHidden())
          continue;
        EXPECT_TRUE(page_area(*window).contains(in_page_area(*window, control)))
            << name << " at " << in_page_area(*window, control).x() << ","
            << in_page_area(*window, control).y() << " size " << control->width() << "x"
            << control->height() << " in " << page_area(*window).width() << "x"
            << page_area(*window).height();
        // No scroll area of its own between the control and the page.
        for (QWidget* up = control->parentWidget(); up != nullptr && up != page_scroll;
             up = up->parentWidget())
          EXPECT_EQ(qobject_cast<QScrollArea*>(up), nullptr)
              << name << " inside " << up->objectName().toStdString();
      }
    }
  }
}

TEST_F(BudgetLayoutTest, TheGridTakesThePageKeepsItsCategoriesInViewAndShowsEveryAmountWhole) {
  auto window = open_window("en");
  click(*window, "budget_load");
  auto* grid = find<QTableWidget>(*window, "budget_plan_table");
  // An edit puts the currency before the row total and every summary cell.
  int food_row = -1;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, 0)->text() == QStringLiteral("Food"))
      food_row = row;
  ASSERT_GE(food_row, 0);
  grid->item(food_row, 2)->setText(QStringLiteral("=1234567.89*8"));
  QApplication::processEvents();
  ASSERT_TRUE(grid->item(food_row, 13)->text().startsWith(QStringLiteral("EUR ")));

  // The grid reaches down to the page's foot, inside the window.
  const QRect grid_box = in_page_area(*window, grid);
  EXPECT_TRUE(page_area(*window).contains(grid_box));
  EXPECT_GE(grid_box.bottom(), page_area(*window).bottom() - 40);
  EXPECT_GE(grid->viewport()->height(), 5 * grid->rowHeight(0));

  for (int column = 1; column < grid->columnCount(); ++column)
    EXPECT_GE(grid->columnWidth(column),
              static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column))
        << grid->horizontalHeaderItem(column)->text().toStdString();

  // The months scroll under the category column, which stays in view.
  auto* frozen = find<QTableView>(*window, "budget_plan_frozen");
  grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_EQ(frozen->model(), grid->model());
  EXPECT_EQ(frozen->columnWidth(0), grid->columnWidth(0));
  EXPECT_EQ(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
  EXPECT_LE(frozen->geometry().left(), grid->viewport()->geometry().left());
  const QModelIndex last_row = frozen->indexAt(QPoint(4, frozen->viewport()->height() - 4));
  EXPECT_EQ(last_row.column(), 0);
  EXPECT_EQ(last_row.data().toString(), QStringLiteral("Balance"));

  // The current cell is framed in the highlight colour; its neighbour is not.
  grid->horizontalScrollBar()->setValue(0);
  grid->verticalScrollBar()->setValue(0);
  grid->setCurrentCell(food_row, 3);
  grid->scrollToItem(grid->item(food_row, 3));
  QApplication::processEvents();
  const QImage picture = grid->viewport()->grab().toImage();
  const QColor highlight = grid->palette().color(QPalette::Highlight);
  const QRect current = grid->visualItemRect(grid->item(food_row, 3));
  const QRect next = grid->visualItemRect(grid->item(food_row, 4));
  const qreal ratio = picture.devicePixelRatio();
  EXPECT_EQ(picture.pixelColor(static_cast<int>((current.left() + 1) * ratio),
                               static_cast<int>(current.center().y() * ratio)),
            highlight);
  EXPECT_NE(picture.pixelColor(static_cast<int>((next.left() + 1) * ratio),
                               static_cast<int>(next.center().y() * ratio)),
            highlight);
}

TEST_F(BudgetLayoutTest, AnEditKeepsEveryColumnWhereItWasSoTheNextClickLandsOnItsMonth) {
  auto window = open_window("en");
  click(*window, "budget_load");
  auto* grid = find<QTableWidget>(*window, "budget_plan_table");
  const int food_row = budget_test::find_row(grid, QStringLiteral("Food"));
  ASSERT_GE(food_row, 0);
  const auto widths = [grid] { return column_widths(*grid); };
  const std::vector<int> before = widths();
  // Where a click on March of the Food row lands.
  const QPoint march = grid->visualItemRect(grid->item(food_row, 3)).center();
  // The first edit puts the currency before the row total and every
  // subtotal and balance amount.
  grid->item(food_row, 2)->setText(QStringLiteral("1234000"));
  QApplication::processEvents();
  ASSERT_TRUE(grid->item(food_row, 13)->text().startsWith(QStringLiteral("EUR ")));
  ASSERT_EQ(budget_test::stored_amount(db, plan_id, food, 2), "1234000.00");
  EXPECT_EQ(widths(), before);
  EXPECT_EQ(grid->indexAt(march).column(), 3);
  // Every amount still whole.
  for (int column = 1; column < grid->columnCount(); ++column)
    EXPECT_GE(grid->columnWidth(column),
              static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column))
        << column;
}

// A block pasted at 1024 x 700 grows the cards above the grid and so the
// grid's room: the columns still keep their widths while the person works in
// the grid, so a click aimed before lands on its month; once the work moves
// elsewhere every amount is shown whole.
TEST_F(BudgetLayoutTest, ABlockPastedInASmallWindowKeepsEveryColumnUntilTheWorkMovesOn) {
  for (int month = 1; month <= 12; ++month)
    db.budget.upsert_amount(plan_id, food, 2025, month, "0");
  auto window = open_window("en");
  window->resize(1024, 700);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QApplication::processEvents();
  click(*window, "budget_load");
  auto* grid = find<QTableWidget>(*window, "budget_plan_table");
  const int food_row = budget_test::find_row(grid, QStringLiteral("Food"));
  ASSERT_GE(food_row, 0);
  grid->scrollToItem(grid->item(food_row, 2), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  const auto widths = [grid] { return column_widths(*grid); };
  // The person works in the grid by keys here (the click test below has the
  // pointer's part).
  grid->setFocus();
  grid->setCurrentCell(food_row, 2);
  QApplication::processEvents();
  const QPoint march = grid->visualItemRect(grid->item(food_row, 3)).center();
  const std::vector<int> before = widths();

  QGuiApplication::clipboard()->setText(QStringLiteral("9999999999\t8888888888\n7777777777\t1"));
  QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(budget_test::stored_amount(db, plan_id, food, 2), "9999999999.00");
  ASSERT_EQ(budget_test::stored_amount(db, plan_id, food, 3), "8888888888.00");
  EXPECT_EQ(widths(), before);
  EXPECT_EQ(grid->indexAt(march).row(), food_row);
  EXPECT_EQ(grid->indexAt(march).column(), 3);

  // The work moves to the toolbar.
  find<QPushButton>(*window, "budget_load")->setFocus();
  QApplication::processEvents();
  for (int column = 1; column < grid->columnCount(); ++column)
    EXPECT_GE(grid->columnWidth(column),
              static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column))
        << column;
}

// The person types an amount that needs wider columns than the grid gave,
// then clicks the next cell aimed at before: the click edits that cell,
// since the columns keep their widths while the person works in the grid.
// Once the work moves elsewhere, every amount is shown whole again.
TEST_F(BudgetLayoutTest, AClickAfterAStoredValueEditsTheCellThatWasUnderThePointer) {
  for (int month = 1; month <= 12; ++month)
    db.budget.upsert_amount(plan_id, food, 2025, month, "0");
  auto window = open_window("en");
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  click(*window, "budget_load");
  auto* grid = find<QTableWidget>(*window, "budget_plan_table");
  const int food_row = budget_test::find_row(grid, QStringLiteral("Food"));
  ASSERT_GE(food_row, 0);
  // The row in sight, at the grid's top.
  grid->scrollToItem(grid->item(food_row, 3), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  const auto center = [&](int column) {
    return grid->visualItemRect(grid->item(food_row, column)).center();
  };
  const auto type_at = [&](QPoint point, const QString& typed) {
    QTest::mouseMove(grid->viewport(), point);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, point);
    QApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
  };
  const QPoint march = center(3);
  const QPoint april = center(4);
  type_at(march, QStringLiteral("1234567.89"));
  ASSERT_EQ(budget_test::stored_amount(db, plan_id, food, 3), "1234567.89");
  // The April cell aimed at before the edit is the one the click edits.
  type_at(april, QStringLiteral("5"));
  EXPECT_EQ(budget_test::stored_amount(db, plan_id, food, 4), "5.00");
  EXPECT_EQ(budget_test::stored_amount(db, plan_id, food, 5), "0.00");
  EXPECT_EQ(budget_test::stored_amount(db, plan_id, food, 3), "1234567.89");

  // The work moves to the toolbar: the columns fit every amount again.
  find<QPushButton>(*window, "budget_load")->setFocus();
  QTest::mouseMove(find<QPushButton>(*window, "budget_load"));
  QApplication::processEvents();
  for (int column = 1; column < grid->columnCount(); ++column)
    EXPECT_GE(grid->columnWidth(column),
              static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column))
        << column;
}

// Every row of the month is in the table's sight, none behind a scroll bar
// of the table's own: when the rows need more room than the window has,
// the page scrolls, and the reassignment row follows the table.
TEST_F(BudgetLayoutTest, EveryRowOfTheTrackingIsInTheTablesSightAndThePageScrollsForThem) {
  // Eleven categories with something assigned in June, as a book has.
  ledger.category("Gym");
  int assigned = 0;
  for (const auto& category : db.category.list())
    if (category.type == "expense" && category.is_savings == 0 && assigned < 11) {
      db.budget.upsert_amount(plan_id, category.id, 2025, 6, "100");
      ++assigned;
    }
  ASSERT_EQ(assigned, 11);
  const char* controls[] = {"budget_tracking_month",     "budget_tracking_year",
                            "budget_tracking_run",       "budget_reassign_source",
                            "budget_reassign_available", "budget_reassign_target",
                            "budget_reassign_amount",    "budget_reassign_apply"};
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    auto window = open_window(language);
    click(*window, "budget_tracking");
    auto* page_scroll = find<QScrollArea>(*window, "page_scroll");
    auto* t = find<QTableWidget>(*window, "budget_tracking_table");
    ASSERT_EQ(t->rowCount(), 11);
    EXPECT_FALSE(t->verticalScrollBar()->isVisible());
    const int last = t->rowCount() - 1;
    EXPECT_LE(t->rowViewportPosition(last) + t->rowHeight(last), t->viewport()->height())
        << "viewport " << t->viewport()->height() << " row " << t->rowHeight(0);
    // The page scrolls to what is below the fold, the table's end and the
    // reassignment row included.
    // (The page's new height reaches the scroll area through a few posted
    // layout requests.)
    for (int pass = 0; pass < 5; ++pass)
      QApplication::processEvents();
    EXPECT_GT(page_scroll->verticalScrollBar()->maximum(), 0);
    page_scroll->verticalScrollBar()->setValue(page_scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // Each control whole, its bottom strip included.
    for (const char* name : controls) {
      auto* control = find<QWidget>(*window, name);
      EXPECT_TRUE(control->isVisible()) << name;
      if (std::string_view(name).starts_with("budget_reassign")) {
        EXPECT_TRUE(page_area(*window).contains(in_page_area(*window, control)))
            << name << ": page " << page_area(*window).height() << " control from "
            << in_page_area(*window, control).top() << " to "
            << in_page_area(*window, control).bottom() << " scroll "
            << page_scroll->verticalScrollBar()->value();
      }
    }
    auto* source = find<QWidget>(*window, "budget_reassign_source");
    // None of it drawn over another: the cards end above the table, the
    // table above the reassignment row.
    const QRect table_area = in_page_area(*window, t);
    EXPECT_LT(
        in_page_area(*window, find<QWidget>(*window, "budget_tracking_assigned_card")).bottom(),
        table_area.top());
    EXPECT_LT(table_area.bottom(), in_page_area(*window, source).top());
    // Back in the editor the page is its own height again.
    click(*window, "budget_tracking");
    EXPECT_EQ(page_scroll->verticalScrollBar()->maximum(), 0);
  }
}

}  // namespace
}  // namespace kelvo::ui

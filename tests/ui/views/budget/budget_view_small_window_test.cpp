// The budget workspace in the smallest window it is drawn for, 1024 x 700:
// before a plan is loaded its placeholder grid and the hint under it each
// keep their own room, in both languages and with or without budgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <chrono>
#include <memory>

#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

class BudgetSmallWindowTest : public test::DatabaseTest {
 protected:
  std::unique_ptr<MainWindow> open_window(const char* language) {
    db.setting.set("language", language);
    db.setting.set("onboarding_completed", "1");
    ShellSeams seams;
    seams.message_boxes = std::make_shared<fakes::RecordingBoxes>();
    seams.today = [] { return QDate(2025, 6, 15); };
    seams.application_controller = std::make_shared<fakes::FakeController>();
    seams.daily_message_delay = std::chrono::hours(1);
    auto window = std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
    window->show();
    window->resize(1024, 700);
    window->navigate(VIEW_BUDGET);
    for (int round = 0; round < 3; ++round)
      QApplication::processEvents();
    return window;
  }

  fakes::FakePipeline pipeline;
  test::LedgerBuilder ledger{db};
};

TEST_F(BudgetSmallWindowTest, TheHintNeverStandsOverThePlaceholderGrid) {
  ledger.category("Food");
  for (const bool with_budget : {false, true}) {
    if (with_budget)
      db.budget.create("Presupuesto Familiar 2025", 2025, "EUR");
    for (const char* language : {"en", "es"}) {
      SCOPED_TRACE(std::string(language) + (with_budget ? " with a budget" : " without one"));
      auto window = open_window(language);
      auto* grid = window->findChild<QTableWidget*>(QStringLiteral("budget_placeholder_table"));
      auto* hint = window->findChild<QLabel*>(QStringLiteral("budget_placeholder_hint"));
      ASSERT_NE(grid, nullptr);
      ASSERT_NE(hint, nullptr);
      ASSERT_TRUE(grid->isVisible());
      ASSERT_TRUE(hint->isVisible());
      const QRect grid_rect(grid->mapTo(window.get(), QPoint(0, 0)), grid->size());
      const QRect hint_rect(hint->mapTo(window.get(), QPoint(0, 0)), hint->size());
      EXPECT_FALSE(grid_rect.intersects(hint_rect))
          << "grid " << grid_rect.y() << "+" << grid_rect.height() << ", hint " << hint_rect.y()
          << "+" << hint_rect.height();
      // The hint has the height its wrapped text needs at its width.
      EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
      // Its rows and header whole.
      EXPECT_GE(grid->height(), grid->minimumHeight());
    }
  }
}

}  // namespace
}  // namespace kelvo::ui

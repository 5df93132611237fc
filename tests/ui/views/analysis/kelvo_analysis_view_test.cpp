/*
 * Drives the KELVO analysis page against a database fixture. Tests build the page, start a load
 * with the button or run_report, wait until is_loading falls, then compare widgets, found by
 * object name, with the state the view services build for the same month. The stored report-view
 * counter tells how many loads really ran, so tests read it to show that a request was dropped or
 * that a redraw made no query. A lock-holding thread keeps a load in progress, and a closed
 * database makes one fail. The last fixture follows a chat request through the main window to the
 * page and back to the chat pane.
 */
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/views/analysis/waterfall_chart_widget.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

namespace vs = app::view_services;
using fakes::Gate;
using fakes::RecordingBoxes;

// These constants hold the English texts written out, so they fit only while the language setting
// is English; the tests that switch to Spanish carry their own literals.
const QString ANALYSIS_LOADING = QStringLiteral("Analyzing your data...");
const QString ANALYSIS_LOADED =
    QStringLiteral("Showing the last loaded analysis. You can refresh it at any time.");
// Expected when a report is loaded and the pickers stand on another month. Moving them back to the
// loaded month must bring ANALYSIS_LOADED again.
const QString PENDING = QStringLiteral(
    "The period changed. The last loaded analysis remains visible until you press 'Update "
    "report'.");
const QString IDLE =
    QStringLiteral("The view is ready. Press 'Update report' to load the KELVO analysis.");
// The same text is expected in the status label and in the warning box of a failed load.
const QString LOAD_ERROR =
    QStringLiteral("The KELVO analysis could not be loaded. Review the period and try again.");

// Holds the database's write lock on a thread of its own, so that a load
// (which first counts a report view) waits until the test lets it go.
class WriteLock {
 public:
  // Returns only once the lock is held, so a load started on the next line is sure to meet it. The
  // worker stays inside the atomic block, waiting on the gate, until release() opens it.
  explicit WriteLock(db::Database& db)
      : thread_([this, &db] {
          db.atomic([&] {
            // The write comes before held_ is raised: it is what makes the transaction hold the
            // write lock, and the flag must not promise a lock that has not been taken.
            db.setting.set("analysis_test_lock", "1");
            held_ = true;
            gate_.wait();
          });
        }) {
    // Waits for the worker to report the lock. Without this the test could start its load first
    // and find nothing in its way.
    while (!held_)
      std::this_thread::yield();
  }
  // A std::thread that is still joinable when destroyed ends the program, so the destructor must
  // release too, also when a failed ASSERT leaves the test early.
  ~WriteLock() { release(); }
  // May be called more than once: the closing test releases from another thread and the destructor
  // does it again, when the thread is no longer joinable and the join is skipped.
  void release() {
    gate_.open();
    if (thread_.joinable())
      thread_.join();
  }

 private:
  // Members are initialised in the order declared, and the worker starts inside the constructor's
  // initialiser list using gate_ and held_ at once. Both must therefore stay above thread_.
  Gate gate_;
  std::atomic<bool> held_{false};
  std::thread thread_;
};

// Gives each test a page with a settable date, recorded message boxes and its own async runner.
// Pages are locals of the test bodies, so they are destroyed before these members and before the
// database in the base class.
class KelvoAnalysisViewTest : public test::DatabaseTest {
 protected:
  KelvoAnalysisViewTest() {
    // The lambda reads the fixture's field at each call rather than a copy of the date, so a test
    // can change today after the page exists, as the requested-period cases do.
    seams.today = [this] { return today; };
    seams.message_boxes = boxes;
    // The fallback is shared beyond this fixture, so the earlier one is kept here and put back by
    // the destructor; otherwise later tests would go on recording into this fixture's boxes.
    previous_boxes = set_fallback_message_boxes(boxes);
  }
  ~KelvoAnalysisViewTest() override { set_fallback_message_boxes(previous_boxes); }

  // The page comes back without being shown. Tests that check isVisible() or click by position
  // call show() themselves, since a child of a hidden page never counts as visible.
  std::unique_ptr<KelvoAnalysisView> make_page() {
    auto page =
        std::make_unique<KelvoAnalysisView>(KelvoAnalysisViewContext{{db, seams, async}, service});
    // A fixed size makes the table geometry and the scroll range predictable. The load test needs
    // content taller than this viewport, because it first scrolls away from the top.
    page->resize(1200, 900);
    return page;
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. A name or type that
  // does not match is recorded along with the name looked for, and the null pointer is still
  // returned.
  template <class T>
  static T* child(QWidget& page, const char* name) {
    auto* found = page.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QString status(QWidget& page) {
    return child<QLabel>(page, "analysis_status_lbl")->text();
  }
  static QString status_style(QWidget& page) {
    return child<QLabel>(page, "analysis_status_lbl")->styleSheet();
  }
  // The combo's index counts from 0, so July, month 7, is index 6. The month is set before the
  // year, so the page passes through a mixed period: from March 2025 to July 2024 it sees July
  // 2025 first.
  static void select_period(QWidget& page, int year, int month) {
    child<QComboBox>(page, "analysis_month_combo")->setCurrentIndex(month - 1);
    child<QSpinBox>(page, "analysis_year_spin")->setValue(year);
  }
  // The ASSERT leaves only this helper. After a timeout the test body goes on, and its own checks
  // then run against a page that is still loading.
  static void wait_idle(KelvoAnalysisView& page) {
    ASSERT_TRUE(fakes::wait_for([&] { return !page.is_loading(); }));
  }
  // Reads a table as text, row by row. It relies on the page giving each cell an item, since
  // QTableWidget::item returns null for a cell without one.
  static std::vector<QStringList> rows(QWidget& page, const char* name) {
    auto* table = child<QTableWidget>(page, name);
    std::vector<QStringList> out;
    for (int r = 0; r < table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(r, c)->text();
      out.push_back(cells);
    }
    return out;
  }
  // Each load_payload call counts a view, so this number stands for loads. The expectations built
  // by the tests raise it as well: read it before calling expected_state, or add those calls to
  // the expected number.
  std::int64_t report_views() { return db.feedback.get_achievement_counter("kelvo_report_views"); }
  // What the page is expected to render for a month.
  vs::KelvoAnalysisViewState expected_state(int year, int month) {
    // Runs the real service and builder on the test's thread. That adds one report view, and the
    // texts come in the language set at the moment of the call, not the one the page was built
    // with.
    const Json payload = vs::KelvoAnalysisService(db).load_payload(year, month);
    return vs::KelvoAnalysisViewStateBuilder(db).build_state(payload);
  }

  // The same day that most tests pass to seed_demo_data, so the month a new page starts on has
  // figures.
  QDate today{2025, 3, 9};
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::shared_ptr<MessageBoxes> previous_boxes;
  ViewSeams seams;
  // Kept in the fixture so a test can ask, after closing the page, whether work is still running.
  AsyncWork async;
  vs::KelvoAnalysisService service{db};
};

// Runs the same checks for English and Spanish. The number separators are settings of their own,
// so each case sets them together with the language.
TEST_F(KelvoAnalysisViewTest, StartsIdleOnTodaysMonthInTheLanguageOfConstruction) {
  const struct {
    const char* language;
    const char* title;
    const char* march;
    const char* balance;
    const char* idle;
    // The book's separators, in which the empty cards read zero.
    const char* thousands;
    const char* decimal;
    const char* zero;
  } cases[] = {
      {"en", "📈 KELVO Analysis", "March", "Net",
       "The view is ready. Press 'Update report' to load the KELVO analysis.", ",", ".", "0.00"},
      {"es", "📈 Análisis KELVO", "Marzo", "Balance",
       "La vista esta lista. Pulsa 'Actualizar reporte' para consultar el analisis KELVO.", ".",
       ",", "0,00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The settings must be written before the page is made, because its titles, button texts and
    // month names are built in the constructor.
    db.setting.set("language", c.language);
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    auto page = make_page();
    page->show();
    EXPECT_EQ(child<QLabel>(*page, "page_title")->text(), QString::fromUtf8(c.title));
    auto* month = child<QComboBox>(*page, "analysis_month_combo");
    ASSERT_EQ(month->count(), 12);
    EXPECT_EQ(month->currentText(), QString::fromUtf8(c.march));
    // The item data holds the month counted from 1, unlike the index: March gives 3, and index 11
    // gives 12.
    EXPECT_EQ(month->currentData().toInt(), 3);
    EXPECT_EQ(month->itemData(11).toInt(), 12);
    auto* year = child<QSpinBox>(*page, "analysis_year_spin");
    EXPECT_EQ(year->value(), 2025);
    EXPECT_EQ(year->minimum(), 1900);
    EXPECT_EQ(year->maximum(), 9999);
    EXPECT_EQ(status(*page), QString::fromUtf8(c.idle));
    EXPECT_TRUE(status_style(*page).contains(QStringLiteral("color:#9FB3C8;")));
    EXPECT_EQ(child<CardWidget>(*page, "analysis_balance_card")->title_label()->text(),
              QString::fromUtf8(c.balance));
    // The value colours are fixed per card, and the page must apply them before any report is
    // loaded. The zeros follow the decimal separator: 0.00 in the English case, 0,00 in the
    // Spanish one.
    for (const auto& [name, color] : {std::pair{"analysis_income_card", "#4EC9B0"},
                                      {"analysis_expense_card", "#F48771"},
                                      {"analysis_balance_card", "#D6DEE8"},
                                      {"analysis_savings_card", "#86A9FF"}}) {
      auto* card = child<CardWidget>(*page, name);
      EXPECT_EQ(card->value_label()->text(), QString::fromLatin1(c.zero)) << name;
      EXPECT_TRUE(card->value_label()->styleSheet().contains(QString::fromLatin1(color))) << name;
      EXPECT_GE(card->minimumHeight(), 152);
    }
    EXPECT_TRUE(child<WaterfallChartWidget>(*page, "analysis_waterfall")->steps().empty());
    // The page is shown at this point, so isVisible() being false means that the title and the
    // table are themselves hidden, not merely that their window is.
    EXPECT_FALSE(child<QLabel>(*page, "analysis_income_vs_expense_title")->isVisible());
    EXPECT_FALSE(child<QTableWidget>(*page, "analysis_income_vs_expense_table")->isVisible());
    EXPECT_EQ(child<QTableWidget>(*page, "analysis_top_categories_table")->rowCount(), 0);
    // A refresh before any load queries nothing.
    page->refresh();
    EXPECT_EQ(report_views(), 0);
  }
}

// Follows one click from start to finish: the loading state, the filled widgets, the selection and
// drill-down, the charts and the chat messages. A second load without messages comes at the end.
TEST_F(KelvoAnalysisViewTest, UpdateReportLoadsRendersAndPostsTheChatMessagesInOrder) {
  db.setting.seed_demo_data("2025-03-09");
  auto page = make_page();
  page->show();
  // Each recorded signal holds the message text at index 0 and its title at index 1.
  QSignalSpy messages(page.get(), &KelvoAnalysisView::assistant_message_requested);
  auto* update = child<QPushButton>(*page, "analysis_update_btn");
  QTest::mouseClick(update, Qt::LeftButton);
  // Read before wait_idle, since the disabled button and the loading status last only as long as
  // the load.
  EXPECT_FALSE(update->isEnabled());
  EXPECT_EQ(status(*page), ANALYSIS_LOADING);
  EXPECT_TRUE(status_style(*page).contains(QStringLiteral("color:#F7C16B;")));
  wait_idle(*page);

  EXPECT_TRUE(update->isEnabled());
  EXPECT_EQ(status(*page), ANALYSIS_LOADED);
  EXPECT_TRUE(status_style(*page).contains(QStringLiteral("color:#4EC9B0;")));
  EXPECT_EQ(page->loaded_period(), std::make_pair(2025, 3));
  // Must stand before expected_state, which would raise the counter to 2.
  EXPECT_EQ(report_views(), 1);

  const vs::KelvoAnalysisViewState state = expected_state(2025, 3);
  auto* income = child<CardWidget>(*page, "analysis_income_card");
  EXPECT_EQ(income->value_label()->text(), QString::fromStdString(state.income_card.value));
  EXPECT_EQ(income->primary_label()->text(),
            QString::fromStdString(state.income_card.primary_text));
  // The checks above compare the page with the builder, and both would agree on an empty month.
  // This one makes sure that the demo data gave a real figure.
  EXPECT_NE(income->value_label()->text(), QStringLiteral("0.00"));
  EXPECT_EQ(child<CardWidget>(*page, "analysis_savings_card")->value_label()->text(),
            QString::fromStdString(state.savings_card.value));

  auto* waterfall = child<WaterfallChartWidget>(*page, "analysis_waterfall");
  ASSERT_EQ(waterfall->steps().size(), state.waterfall.steps.size());
  ASSERT_FALSE(state.waterfall.steps.empty());
  EXPECT_EQ(waterfall->steps().front().label,
            QString::fromStdString(state.waterfall.steps.front().label));
  EXPECT_EQ(child<QLabel>(*page, "analysis_waterfall_summary")->text(),
            QString::fromStdString(state.waterfall.summary_text));

  // The first top row is selected with its drill-down; a click on another
  // row shows that one's.
  ASSERT_GE(state.categories.top_rows.size(), 2u);
  const auto categories = rows(*page, "analysis_top_categories_table");
  ASSERT_EQ(categories.size(), state.categories.top_rows.size());
  EXPECT_EQ(categories[0],
            (QStringList{QString::fromStdString(state.categories.top_rows[0].name),
                         QString::fromStdString(state.categories.top_rows[0].amount_text)}));
  auto* top = child<QTableWidget>(*page, "analysis_top_categories_table");
  // value(0) on an empty selection gives an invalid index whose row is -1, so a missing selection
  // fails the check instead of reading past the list.
  EXPECT_EQ(top->selectionModel()->selectedRows().value(0).row(), 0);
  EXPECT_EQ(child<QLabel>(*page, "analysis_category_detail_title")->text(),
            QString::fromStdString(state.categories.top_rows[0].detail_title));
  EXPECT_EQ(rows(*page, "analysis_category_detail_table").size(),
            state.categories.top_rows[0].detail_rows.size());
  // Index (1, 1) is the amount cell of the second row. visualRect answers in viewport coordinates,
  // so the click must go to the viewport; sent to the table itself, it would be off by the
  // header's size.
  const QRect second = top->visualRect(top->model()->index(1, 1));
  QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(child<QLabel>(*page, "analysis_category_detail_title")->text(),
            QString::fromStdString(state.categories.top_rows[1].detail_title));
  EXPECT_EQ(rows(*page, "analysis_category_detail_table").size(),
            state.categories.top_rows[1].detail_rows.size());

  // Charts: one line per YTD series over the labels, grouped trend bars.
  auto* ytd = child<QChartView>(*page, "analysis_ytd_chart");
  EXPECT_EQ(ytd->chart()->title(), QString::fromStdString(state.ytd_chart.title));
  ASSERT_EQ(ytd->chart()->series().size(), static_cast<qsizetype>(state.ytd_chart.series.size()));
  auto* line = qobject_cast<QLineSeries*>(ytd->chart()->series().front());
  ASSERT_NE(line, nullptr);
  // The report is for March, so a year-to-date line has three points, January to March.
  EXPECT_EQ(line->count(), 3);
  // Every line lies within the value axis, whichever came first.
  auto* values = qobject_cast<QCategoryAxis*>(ytd->chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  // Whole amounts written as the book writes them.
  ASSERT_GE(values->categoriesLabels().size(), 2);
  // In the English format the point is the decimal separator, so a label without one has no cents:
  // 1,000 passes and 1,000.00 does not.
  for (const QString& label : values->categoriesLabels())
    EXPECT_FALSE(label.contains(QLatin1Char('.'))) << label.toStdString();
  for (const vs::KelvoAnalysisLineSeries& series : state.ytd_chart.series) {
    for (const auto& [x, y] : series.points) {
      EXPECT_GE(y, values->min()) << series.name;
      EXPECT_LE(y, values->max()) << series.name;
    }
  }
  auto* trend = child<QChartView>(*page, "analysis_trend_chart");
  // With one currency there is a single bar series, and its segments are bar sets inside it. The
  // two-currency test expects a series for each.
  ASSERT_EQ(trend->chart()->series().size(), 1);
  EXPECT_NE(qobject_cast<QBarSeries*>(trend->chart()->series().front()), nullptr);

  // The chat messages of the payload, in the builder's order.
  const auto expected = vs::KelvoAnalysisMessageBuilder(db).build_assistant_messages(
      vs::KelvoAnalysisService(db).load_payload(2025, 3), "en");
  ASSERT_EQ(messages.size(), static_cast<qsizetype>(expected.size()));
  // Three reports with titles of their own come first, and at least one general message must
  // follow, so that the branch for i >= 3 really runs.
  ASSERT_GE(messages.size(), 4);
  EXPECT_EQ(messages[0][1].toString(), QStringLiteral("Efficiency report"));
  EXPECT_EQ(messages[1][1].toString(), QStringLiteral("Security report"));
  EXPECT_EQ(messages[2][1].toString(), QStringLiteral("Purpose report"));
  for (qsizetype i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i][0].toString(),
              QString::fromStdString(expected[static_cast<std::size_t>(i)].text));
    if (i >= 3) {
      EXPECT_EQ(messages[i][1].toString(), QStringLiteral("KELVO Analysis"));
    }
  }

  // A load for the page alone posts nothing, and shows the page's top.
  messages.clear();
  QScrollBar* scroll = child<QScrollArea>(*page, "analysis_scroll")->verticalScrollBar();
  // The page is first moved away from the top, and the next line proves that it did move. Without
  // that, a final position of 0 would show nothing.
  scroll->setValue(scroll->maximum());
  ASSERT_GT(scroll->value(), 0);
  page->run_report(false);
  wait_idle(*page);
  // Polled rather than read once, so the check also holds when the jump to the top comes on a
  // later turn of the event loop than the end of the load.
  ASSERT_TRUE(fakes::wait_for([scroll] { return scroll->value() == 0; }));
  EXPECT_EQ(messages.size(), 0);
  EXPECT_EQ(report_views(), 4);  // two loads here, two for the expectations
}

// Three requests are made while the first load is held back: the first for March 2025, one from
// the assistant and one click. Only the first may run, and the pickers moved meanwhile must not
// change which month it loads.
TEST_F(KelvoAnalysisViewTest, ARequestDuringALoadIsDroppedAndTheRequestedMonthIsShown) {
  db.setting.seed_demo_data("2025-03-09");
  auto page = make_page();
  QSignalSpy messages(page.get(), &KelvoAnalysisView::assistant_message_requested);
  {
    // The inner block sets the lock's lifetime: the closing brace releases it, and only then can
    // the load go on. wait_idle must therefore come after the block.
    WriteLock lock(db);
    page->run_report(false);
    EXPECT_TRUE(page->is_loading());
    // The pickers change during the load: the status keeps saying loading.
    select_period(*page, 2024, 7);
    EXPECT_EQ(status(*page), ANALYSIS_LOADING);
    // The assistant asks meanwhile: dropped, its emit flag included.
    child<QLabel>(*page, "analysis_status_lbl")->clear();
    // The label was emptied just before, so the loading text seen next can only have been written
    // by this dropped request, not left over from the first one.
    page->run_report(true);
    EXPECT_EQ(status(*page), ANALYSIS_LOADING);
    EXPECT_TRUE(status_style(*page).contains(QStringLiteral("color:#F7C16B;")));
    QTest::mouseClick(child<QPushButton>(*page, "analysis_update_btn"), Qt::LeftButton);
    EXPECT_FALSE(child<QPushButton>(*page, "analysis_update_btn")->isEnabled());
  }
  wait_idle(*page);
  // Only the first load ran, for the month it asked for; its flag posts
  // nothing.
  EXPECT_EQ(report_views(), 1);
  EXPECT_EQ(page->loaded_period(), std::make_pair(2025, 3));
  EXPECT_EQ(messages.size(), 0);
  // The pickers stand on July 2024 while the report is for March 2025, so the finished load ends
  // in the pending status rather than the loaded one.
  EXPECT_EQ(status(*page), PENDING);
  EXPECT_TRUE(status_style(*page).contains(QStringLiteral("color:#9FB3C8;")));
  // Back on the loaded month the page says so, without loading.
  select_period(*page, 2025, 3);
  EXPECT_EQ(status(*page), ANALYSIS_LOADED);
  EXPECT_EQ(report_views(), 1);
}

// Covers a failure with no report to fall back on and one with a report on screen. Both warn in a
// box, but the status differs: the error text stays in the first case, the loaded text returns in
// the second.
TEST_F(KelvoAnalysisViewTest, AFailedLoadShowsTheCatalogTextAndKeepsTheLastReport) {
  db.setting.seed_demo_data("2025-03-09");
  auto page = make_page();
  // The first load fails: the page stays idle otherwise.
  db.close();
  // The database was closed just before, which makes the load fail. It is connected again only
  // after wait_idle, so that the load cannot find it open halfway.
  page->run_report(true);
  wait_idle(*page);
  db.connect();
  EXPECT_EQ(status(*page), LOAD_ERROR);
  EXPECT_TRUE(status_style(*page).contains(QStringLiteral("color:#F48771;")));
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("KELVO Analysis"));
  EXPECT_EQ(boxes->boxes[0].text, LOAD_ERROR);
  EXPECT_TRUE(child<QPushButton>(*page, "analysis_update_btn")->isEnabled());
  EXPECT_FALSE(page->loaded_period().has_value());
  EXPECT_EQ(child<CardWidget>(*page, "analysis_income_card")->value_label()->text(),
            QStringLiteral("0.00"));

  // After a successful load, a failing one warns and then the page says
  // which report it still shows.
  page->run_report(false);
  wait_idle(*page);
  const std::size_t steps =
      child<WaterfallChartWidget>(*page, "analysis_waterfall")->steps().size();
  const QString income = child<CardWidget>(*page, "analysis_income_card")->value_label()->text();
  // A filled waterfall is needed for the later comparison: with no steps at all, an unchanged
  // count would not show that the report was kept.
  ASSERT_GT(steps, 0u);
  db.close();
  page->run_report(false);
  wait_idle(*page);
  db.connect();
  ASSERT_EQ(boxes->boxes.size(), 2u);
  EXPECT_EQ(boxes->boxes[1].text, LOAD_ERROR);
  EXPECT_EQ(status(*page), ANALYSIS_LOADED);
  EXPECT_EQ(page->loaded_period(), std::make_pair(2025, 3));
  EXPECT_EQ(child<WaterfallChartWidget>(*page, "analysis_waterfall")->steps().size(), steps);
  EXPECT_EQ(child<CardWidget>(*page, "analysis_income_card")->value_label()->text(), income);
}

// Each case gives today's date, a requested period and the month the pickers should show. A preset
// is matched without regard to case or outer blanks. For a custom period "to" goes before "from",
// which serves when "to" is empty or null. When no date can be read, the pickers take today's
// month.
TEST_F(KelvoAnalysisViewTest, RequestedPeriodsSetThePickersWithoutLoading) {
  const struct {
    const char* name;
    QDate today;
    std::optional<Json> period;
    int month;
    int year;
  } cases[] = {
      {"last month on March 1", {2025, 3, 1}, Json{{"preset", "last_month"}}, 2, 2025},
      {"last month on January 15", {2025, 1, 15}, Json{{"preset", " Last_Month "}}, 12, 2024},
      {"custom to", {2025, 3, 9}, Json{{"preset", "custom"}, {"to", "2024-07-31"}}, 7, 2024},
      {"custom from when to is empty",
       {2025, 3, 9},
       Json{{"preset", "custom"}, {"from", "2023-02-10"}, {"to", ""}},
       2,
       2023},
      {"custom from when to is missing",
       {2025, 3, 9},
       Json{{"preset", "custom"}, {"from", " 2023-02-10 "}, {"to", nullptr}},
       2,
       2023},
      {"custom date that is not ISO",
       {2025, 3, 9},
       Json{{"preset", "custom"}, {"to", "31/07/2024"}},
       3,
       2025},
      {"this month", {2025, 6, 30}, Json{{"preset", "this_month"}}, 6, 2025},
      {"an empty record", {2025, 6, 30}, Json::object(), 6, 2025},
  };
  auto page = make_page();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects January 2000, so pickers left untouched by set_requested_period would fail
    // the check.
    select_period(*page, 2000, 1);
    today = c.today;
    page->set_requested_period(c.period);
    EXPECT_EQ(child<QComboBox>(*page, "analysis_month_combo")->currentData().toInt(), c.month);
    EXPECT_EQ(child<QSpinBox>(*page, "analysis_year_spin")->value(), c.year);
  }
  // A year before the picker's range reaches it as it is, for Update to
  // refuse, never the range's first year in its place.
  select_period(*page, 2000, 1);
  page->set_requested_period(Json{{"preset", "custom"}, {"to", "1850-05-01"}});
  auto* year = child<QSpinBox>(*page, "analysis_year_spin");
  // Compares the shown text, as a plain spin box would have pulled 1850 up to its minimum of 1900.
  // The entry must stay visible and report a problem instead.
  EXPECT_EQ(year->text(), QStringLiteral("1850"));
  ASSERT_NE(qobject_cast<IntegerEntrySpinBox*>(year), nullptr);
  EXPECT_TRUE(qobject_cast<IntegerEntrySpinBox*>(year)->entry_problem().has_value());
  // Anything but a keyed record changes nothing.
  select_period(*page, 2000, 1);
  // No value, an array and a bare string, in that order. Unlike the empty object above, which sets
  // today's month, these must leave the pickers at January 2000.
  for (const std::optional<Json>& ignored :
       {std::optional<Json>(), std::optional<Json>(Json::array({"last_month"})),
        std::optional<Json>(Json("custom"))}) {
    page->set_requested_period(ignored);
    EXPECT_EQ(child<QComboBox>(*page, "analysis_month_combo")->currentData().toInt(), 1);
    EXPECT_EQ(child<QSpinBox>(*page, "analysis_year_spin")->value(), 2000);
  }
  EXPECT_EQ(report_views(), 0);
  EXPECT_FALSE(page->is_loading());
}

// Loads a month with figures first, so that the later empty month has rows, detail titles and a
// table to clear.
TEST_F(KelvoAnalysisViewTest, AnEmptyMonthClearsTheDrilldownsAndHidesIncomeVersusExpense) {
  db.setting.seed_demo_data("2025-03-09");
  auto page = make_page();
  page->show();
  page->run_report(false);
  wait_idle(*page);
  const vs::KelvoAnalysisViewState full = expected_state(2025, 3);
  // Whether the demo data yields income and expense pairs is taken from the built state, so this
  // part holds in either case: table visible with its rows, or hidden with none.
  const bool had_pairs = !full.income_vs_expense.rows.empty();
  EXPECT_EQ(child<QTableWidget>(*page, "analysis_income_vs_expense_table")->isVisible(), had_pairs);
  EXPECT_EQ(rows(*page, "analysis_income_vs_expense_table").size(),
            had_pairs ? full.income_vs_expense.rows.size() : 0u);

  select_period(*page, 2019, 1);
  page->run_report(false);
  wait_idle(*page);
  const vs::KelvoAnalysisViewState empty = expected_state(2019, 1);
  // Confirms that January 2019 lies outside the demo data; otherwise the checks for cleared tables
  // would have no ground.
  ASSERT_TRUE(empty.categories.top_rows.empty());
  EXPECT_EQ(rows(*page, "analysis_top_categories_table").size(), 0u);
  EXPECT_EQ(rows(*page, "analysis_category_detail_table").size(), 0u);
  EXPECT_EQ(child<QLabel>(*page, "analysis_category_detail_title")->text(),
            QString::fromStdString(empty.categories.empty_title));
  EXPECT_EQ(rows(*page, "analysis_top_tags_table").size(), 0u);
  EXPECT_EQ(child<QLabel>(*page, "analysis_tag_detail_title")->text(),
            QString::fromStdString(empty.tags.empty_title));
  EXPECT_FALSE(child<QLabel>(*page, "analysis_income_vs_expense_title")->isVisible());
  EXPECT_FALSE(child<QTableWidget>(*page, "analysis_income_vs_expense_table")->isVisible());

  // The expense trend of a month without expense segments is an empty chart
  // titled by the state.
  const auto expense = std::find_if(empty.trend_charts.begin(), empty.trend_charts.end(),
                                    [](const auto& entry) { return entry.first == "expense"; });
  ASSERT_NE(expense, empty.trend_charts.end());
  auto* trend_combo = child<QComboBox>(*page, "analysis_trend_combo");
  // The data check after this confirms that index 1 is the expense trend. There is no wait here:
  // the chart must be redrawn during the index change itself.
  trend_combo->setCurrentIndex(1);
  EXPECT_EQ(trend_combo->currentData().toString(), QStringLiteral("expense"));
  auto* trend = child<QChartView>(*page, "analysis_trend_chart");
  EXPECT_EQ(trend->chart()->title(), QString::fromStdString(expense->second.title));
  auto* bars = qobject_cast<QBarSeries*>(trend->chart()->series().value(0));
  ASSERT_NE(bars, nullptr);
  // The bar set count follows the state, so the chart must still hold a bar series, even when that
  // count is zero.
  EXPECT_EQ(bars->count(), static_cast<int>(expense->second.series.size()));
}

// A category name with markup goes through two kinds of widget: chart labels must have it escaped,
// while a table cell shows plain text and must keep it exactly as entered.
TEST_F(KelvoAnalysisViewTest, NamesFromTheLedgerShowAsWrittenInTheCharts) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  for (const char* type : {"income", "expense"})
    db.category.create({.name = std::string("<b>Tips</b> ") + type, .cat_type = type});
  db.transaction.create({.account_id = bank,
                         .tx_type = "income",
                         .amount = "300",
                         .category = "<b>Tips</b> income",
                         .tx_date = "2025-03-04"});
  db.transaction.create({.account_id = bank,
                         .tx_type = "expense",
                         .amount = "40",
                         .category = "<b>Tips</b> expense",
                         .tx_date = "2025-03-05"});
  auto page = make_page();
  page->run_report(false);
  wait_idle(*page);
  auto* trend = child<QChartView>(*page, "analysis_trend_chart");
  auto* bars = qobject_cast<QBarSeries*>(trend->chart()->series().value(0));
  ASSERT_NE(bars, nullptr);
  QStringList labels;
  for (const QBarSet* set : bars->barSets())
    labels << set->label();
  // The chart draws its labels as rich text, so the markup is escaped.
  EXPECT_TRUE(labels.contains(QStringLiteral("&lt;b&gt;Tips&lt;/b&gt; income")))
      << labels.join(QStringLiteral(" | ")).toStdString();
  const auto categories = rows(*page, "analysis_top_categories_table");
  ASSERT_FALSE(categories.empty());
  EXPECT_EQ(categories[0][0], QStringLiteral("<b>Tips</b> expense"));
}

// A month of two currencies: the year-to-date lines and the trend bars are
// drawn once per currency, each named with its code and holding that
// currency's figures alone, and each top category's amount carries its code.
TEST_F(KelvoAnalysisViewTest, AMonthOfTwoCurrenciesDrawsASeriesPerCurrency) {
  // No currency is given, so the account takes the default, which appears as USD in the names
  // below.
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t euros =
      db.account.create({.name = "Euros", .opening_balance = "0", .currency = "EUR"}).id;
  for (const char* type : {"income", "expense"})
    db.category.create({.name = std::string("Pay ") + type, .cat_type = type});
  const auto add = [&](std::int64_t account, const char* type, const char* amount) {
    db.transaction.create({.account_id = account,
                           .tx_type = type,
                           .amount = amount,
                           .category = std::string("Pay ") + type,
                           .tx_date = "2025-03-04"});
  };
  add(bank, "income", "300");
  add(euros, "income", "2000");
  add(bank, "expense", "40");
  add(euros, "expense", "75.50");
  auto page = make_page();
  page->run_report(false);
  wait_idle(*page);

  // The value axis a series stands on, titled with its currency's code.
  const auto axis_of = [](QAbstractSeries* series) {
    QCategoryAxis* found = nullptr;
    for (QAbstractAxis* axis : series->attachedAxes()) {
      if (axis->orientation() == Qt::Vertical)
        found = qobject_cast<QCategoryAxis*>(axis);
    }
    return found;
  };
  // Each currency has its own value axis, scaled to its own figures: the
  // dollar lines are not drawn on the euros' scale.
  std::map<QString, double> lines;
  std::map<QString, QCategoryAxis*> line_axes;
  for (QAbstractSeries* series :
       child<QChartView>(*page, "analysis_ytd_chart")->chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    ASSERT_NE(line, nullptr);
    // The last point is the total up to March, for example 2000 for the euro income. A line
    // without points counts as 0, so that last() is not called on an empty list.
    lines[line->name()] = line->points().isEmpty() ? 0.0 : line->points().last().y();
    QCategoryAxis* axis = axis_of(line);
    ASSERT_NE(axis, nullptr) << line->name().toStdString();
    EXPECT_TRUE(line->name().endsWith(axis->titleText())) << line->name().toStdString();
    for (const QPointF& point : line->points()) {
      EXPECT_GE(point.y(), axis->min());
      EXPECT_LE(point.y(), axis->max());
    }
    // Keyed by the axis title, so the lines of one currency write the same entry, and the size
    // checked below is the number of currencies.
    line_axes[axis->titleText()] = axis;
  }
  // The map is keyed by name, so this counts distinct names: four lines for each of two
  // currencies.
  EXPECT_EQ(lines.size(), 8U);
  EXPECT_EQ(lines[QStringLiteral("Income \u00B7 USD")], 300.0);
  EXPECT_EQ(lines[QStringLiteral("Income \u00B7 EUR")], 2000.0);
  EXPECT_EQ(lines[QStringLiteral("Expense \u00B7 EUR")], 75.5);
  ASSERT_EQ(line_axes.size(), 2U);
  // The dollar income ends at 300, so a dollar axis reaching 2000 would mean that it had been
  // scaled to the euro figures.
  EXPECT_LT(line_axes[QStringLiteral("USD")]->max(), 2000.0);
  EXPECT_GE(line_axes[QStringLiteral("EUR")]->max(), 2000.0);

  std::map<QString, double> segments;
  std::map<QString, QString> segment_axes;
  for (QAbstractSeries* series :
       child<QChartView>(*page, "analysis_trend_chart")->chart()->series()) {
    auto* bars = qobject_cast<QBarSeries*>(series);
    ASSERT_NE(bars, nullptr);
    QCategoryAxis* axis = axis_of(bars);
    ASSERT_NE(axis, nullptr);
    for (const QBarSet* set : bars->barSets()) {
      // The empty sets keep the other currency's places.
      if (set->count() == 0)
        continue;
      segments[set->label()] = set->at(set->count() - 1);
      segment_axes[set->label()] = axis->titleText();
    }
  }
  // Compares the whole map, so an extra filled segment fails too. Only income appears, as the
  // trend combo has not been changed.
  EXPECT_EQ(segments,
            (std::map<QString, double>{{QStringLiteral("Pay income \u00B7 EUR"), 2000.0},
                                       {QStringLiteral("Pay income \u00B7 USD"), 300.0}}));
  EXPECT_EQ(segment_axes,
            (std::map<QString, QString>{{QStringLiteral("Pay income \u00B7 EUR"), "EUR"},
                                        {QStringLiteral("Pay income \u00B7 USD"), "USD"}}));

  const auto categories = rows(*page, "analysis_top_categories_table");
  ASSERT_EQ(categories.size(), 2U);
  EXPECT_EQ(categories[0][1], QStringLiteral("EUR 75.50"));
  EXPECT_EQ(categories[1][1], QStringLiteral("USD 40.00"));

  // The cards show each currency's figure, never their sum (2,300.00 of
  // income, 115.50 of expense).
  const auto value = [&](const char* name) {
    return child<CardWidget>(*page, name)->value_label()->text();
  };
  EXPECT_EQ(value("analysis_income_card"), QStringLiteral("EUR 2,000.00\nUSD 300.00"));
  EXPECT_EQ(value("analysis_expense_card"), QStringLiteral("EUR 75.50\nUSD 40.00"));
  // Each currency is netted by itself: 2,000.00 - 75.50 = 1,924.50 in euros and 300.00 - 40.00 =
  // 260.00 in dollars.
  EXPECT_EQ(value("analysis_balance_card"), QStringLiteral("EUR 1,924.50\nUSD 260.00"));

  // One waterfall per currency, under its code, each from its own rows: no
  // bar adds the two.
  EXPECT_EQ(child<QLabel>(*page, "analysis_waterfall_currency")->text(), QStringLiteral("EUR"));
  // The page is never shown in this test, so isVisible() would be false for any label. isHidden()
  // tells whether the label itself was hidden.
  EXPECT_FALSE(child<QLabel>(*page, "analysis_waterfall_currency")->isHidden());
  EXPECT_EQ(child<QLabel>(*page, "analysis_waterfall_currency_USD")->text(), QStringLiteral("USD"));
  // The first currency's chart keeps the plain object name and the next one adds its code. Each
  // entry holds the expected income and expense of that chart.
  const std::pair<const char*, std::pair<double, double>> charts[] = {
      {"analysis_waterfall", {2000.0, 75.5}}, {"analysis_waterfall_USD", {300.0, 40.0}}};
  for (const auto& [name, figures] : charts) {
    SCOPED_TRACE(name);
    const std::vector<WaterfallStep>& steps = child<WaterfallChartWidget>(*page, name)->steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().kind, QStringLiteral("income_total"));
    EXPECT_DOUBLE_EQ(steps.front().value, figures.first);
    double expense = 0.0;
    // Expense steps carry negative values, so subtracting them gives a positive total: a step of
    // -75.5 adds 75.5.
    for (const WaterfallStep& step : steps) {
      if (step.kind == QStringLiteral("expense"))
        expense -= step.value;
    }
    EXPECT_NEAR(expense, figures.second, 0.001);
  }
  // A month of one currency draws one chart again, with no code.
  db.transaction.remove(db.transaction.list({.account_id = euros}).at(0).id);
  // Position 0 again, because the first removal left the other euro transaction as the only one in
  // the list.
  db.transaction.remove(db.transaction.list({.account_id = euros}).at(0).id);
  page->run_report(false);
  wait_idle(*page);
  EXPECT_TRUE(child<QLabel>(*page, "analysis_waterfall_currency")->isHidden());
  // Calls findChild directly, as child() would record a failure for the null expected here. It
  // also finds hidden widgets, so the second chart must be gone and not just out of sight.
  EXPECT_EQ(page->findChild<WaterfallChartWidget*>(QStringLiteral("analysis_waterfall_USD")),
            nullptr);
  EXPECT_DOUBLE_EQ(child<WaterfallChartWidget>(*page, "analysis_waterfall")->steps().front().value,
                   300.0);
  EXPECT_EQ(value("analysis_income_card"), QStringLiteral("300.00"));
}

// A refresh must redraw from the payload kept by the page, so the new language shows while the
// view counter stays where it was.
TEST_F(KelvoAnalysisViewTest, RefreshRedrawsTheKeptReportInTheNewLanguageWithoutAQuery) {
  db.setting.seed_demo_data("2025-03-09");
  auto page = make_page();
  page->run_report(false);
  wait_idle(*page);
  const std::int64_t views = report_views();
  db.setting.set("language", "es");
  page->refresh();
  // Checked before expected_state, which loads the payload itself and would raise the counter.
  EXPECT_EQ(report_views(), views);
  const vs::KelvoAnalysisViewState spanish = expected_state(2025, 3);
  EXPECT_EQ(child<QLabel>(*page, "analysis_waterfall_summary")->text(),
            QString::fromStdString(spanish.waterfall.summary_text));
  EXPECT_EQ(
      status(*page),
      QStringLiteral("Mostrando el ultimo analisis cargado. Puedes actualizarlo cuando quieras."));
  // Texts built at construction keep their language.
  EXPECT_EQ(child<QPushButton>(*page, "analysis_update_btn")->text(),
            QStringLiteral("Update report"));
}

TEST_F(KelvoAnalysisViewTest, ClosingWaitsForTheRunningLoadAndDropsItsResult) {
  db.setting.seed_demo_data("2025-03-09");
  auto page = make_page();
  QSignalSpy messages(page.get(), &KelvoAnalysisView::assistant_message_requested);
  // Declared after the page and so destroyed before it: if the ASSERT below leaves the test, the
  // lock is already gone when the page is destroyed and its load can finish.
  WriteLock lock(db);
  page->run_report(true);
  ASSERT_TRUE(page->is_loading());
  // The lock goes a moment after the close starts waiting.
  std::thread release([&] {
    // The release needs a thread of its own, because close() blocks the test's thread until the
    // load ends, and the load cannot end while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.release();
  });
  page->close();
  // Joined before the end of the test so that this thread's call to release() is over when the
  // lock's destructor makes its own.
  release.join();
  EXPECT_FALSE(page->is_loading());
  EXPECT_FALSE(async.any_running());
  // The load did run to the point of counting its view; it is the result that must be dropped, as
  // the checks after the wait show.
  EXPECT_EQ(report_views(), 1);
  // Lets the event loop run for a moment, so that a result or message queued during the close
  // would arrive and be caught by the checks that follow.
  QTest::qWait(50);
  EXPECT_FALSE(page->loaded_period().has_value());
  EXPECT_EQ(messages.size(), 0);
  EXPECT_TRUE(child<QPushButton>(*page, "analysis_update_btn")->isEnabled());
}

// The assistant's analysis request through the main window: the page shows
// the requested month, loads it and its messages reach the chat pane.
class AnalysisRequestTest : public test::DatabaseTest {
 protected:
  AnalysisRequestTest() { db.setting.set("onboarding_completed", "1"); }
  fakes::FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::shared_ptr<fakes::FakeController> controller = std::make_shared<fakes::FakeController>();
};

// The data and the request are for July 2024 while today is in March 2025, so a page that ignored
// the reply's period would load the wrong month and fail.
TEST_F(AnalysisRequestTest, OpensThePageOnTheRequestedMonthAndPostsTheMessages) {
  db.setting.seed_demo_data("2024-07-15");
  ShellSeams seams;
  seams.message_boxes = boxes;
  seams.today = [] { return QDate(2025, 3, 9); };
  seams.application_controller = controller;
  MainWindow w(db, pipeline, std::nullopt, std::move(seams));
  w.show();
  // Set after the window is built, which works because the window uses the fixture's own pipeline
  // object. It answers any input with the same analysis action.
  pipeline.handler = [](const std::string&) {
    ai::ActionResult result;
    result.success = true;
    result.action = "data_analysis";
    result.message = "Opening the analysis";
    result.data = {
        {"period", {{"preset", "custom"}, {"from", "2024-07-01"}, {"to", "2024-07-31"}}}};
    return result;
  };
  auto* input = w.findChild<QLineEdit*>(QStringLiteral("input"));
  input->setText(QStringLiteral("analysis of july 2024"));
  QTest::keyClick(input, Qt::Key_Return);
  auto* page = dynamic_cast<KelvoAnalysisView*>(w.page(VIEW_KELVO_ANALYSIS));
  ASSERT_NE(page, nullptr);
  // Both conditions are needed: just after the key press the page may not have started to load,
  // and is_loading alone would then already be false.
  ASSERT_TRUE(
      fakes::wait_for([&] { return page->loaded_period().has_value() && !page->is_loading(); }));
  EXPECT_EQ(w.findChild<QStackedWidget*>(QStringLiteral("page_stack"))->currentIndex(),
            VIEW_KELVO_ANALYSIS);
  EXPECT_EQ(page->loaded_period(), std::make_pair(2024, 7));
  // The reply first, then the analysis messages in their order.
  const auto expected = vs::KelvoAnalysisMessageBuilder(db).build_assistant_messages(
      vs::KelvoAnalysisService(db).load_payload(2024, 7), "en");
  ASSERT_FALSE(expected.empty());
  // The messages are posted in order, so once the last one is in the chat the earlier ones should
  // be there too and the text can be read once.
  ASSERT_TRUE(fakes::wait_for([&] {
    return w.chat_state()
        .messages()
        .join(QLatin1Char('\n'))
        .contains(QString::fromStdString(expected.back().text));
  }));
  const QString chat = w.chat_state().messages().join(QLatin1Char('\n'));
  // The search moves forward through the chat, starting at the reply, so each message must begin
  // after the one before it.
  qsizetype at = chat.indexOf(QStringLiteral("Opening the analysis"));
  ASSERT_GE(at, 0);
  for (const vs::KelvoAnalysisMessage& message : expected) {
    const qsizetype next = chat.indexOf(QString::fromStdString(message.text), at);
    EXPECT_GT(next, at) << message.title;
    // A message that is not found gives -1 and fails the check above. Keeping the larger value
    // leaves the search at the last good position, so the remaining messages are still tested in
    // order.
    at = std::max(at, next);
  }
}

}  // namespace
}  // namespace kelvo::ui

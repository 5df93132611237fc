/*
 * Tests the reports page from its filters to its tables, charts and status line. A test usually
 * builds the small ledger, creates a page, presses Apply and reads the widgets back by object
 * name; the load runs in the background, so apply() waits for it to be handled. The status line is
 * the main witness: its text and colour tell pending, loading, loaded and failed apart. Tests
 * about timing swap in a loader that stops at a gate, which lets them change filters, press again
 * or close the page while a load is under way.
 */
#include "kelvo/ui/views/reports/reports_view.hpp"

#include <gtest/gtest.h>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "field_typing.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"
#include "widget_values.hpp"

namespace kelvo::ui {
namespace {

namespace vs = app::view_services;
using fakes::Gate;
using fakes::wait_for;

// The status texts in English. The two pending ones differ in whether a report is already on show,
// and the two loaded ones in whether the page has been refreshed since the load. Comparing against
// all of them tells which state the page believes it is in.
const QString PENDING_EMPTY =
    QStringLiteral("The view is ready. Adjust filters and press Apply to query the database.");
const QString PENDING_LOADED = QStringLiteral(
    "Filters changed. The last loaded report remains visible until you press Apply.");
const QString LOADING = QStringLiteral("Loading report...");
const QString LOADED = QStringLiteral("Report loaded with the selected filters.");
const QString LOADED_CURRENT =
    QStringLiteral("Showing the last loaded report. Press Apply to refresh it.");

using Rows = std::vector<QStringList>;

// A cell without an item becomes an empty string, so each row has as many entries as the table has
// columns and a missing cell can't shift the others.
Rows table_rows(const QTableWidget* table) {
  Rows rows;
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
      const QTableWidgetItem* item = table->item(r, c);
      cells << (item ? item->text() : QString());
    }
    rows.push_back(cells);
  }
  return rows;
}

QStringList headers(const QTableWidget* table) {
  QStringList out;
  for (int c = 0; c < table->columnCount(); ++c)
    out << table->horizontalHeaderItem(c)->text();
  return out;
}

using test_widgets::combo_texts;

// "name: v1, v2" per bar set.
QStringList bar_sets(const QChart* chart) {
  QStringList out;
  for (QAbstractSeries* series : chart->series()) {
    // A chart may mix kinds of series, as the cash flow chart does with its line; whatever isn't a
    // bar series is passed over.
    auto* bars = qobject_cast<QBarSeries*>(series);
    if (bars == nullptr)
      continue;
    for (const QBarSet* set : bars->barSets()) {
      QStringList values;
      // QString::number writes a double without trailing zeros, so 3000.00 reads 3000 and 920.50
      // reads 920.5 in the expected lists.
      for (int i = 0; i < set->count(); ++i)
        values << QString::number(set->at(i));
      out << set->label() + QStringLiteral(": ") + values.join(QStringLiteral(", "));
    }
  }
  return out;
}

// The small ledger every report kind is read from: two months of 2025 on a
// bank account and a card, a category with a child, a savings expense and a
// transfer (both out of every total), two tags and a default budget.
class ReportsViewTest : public test::DatabaseTest {
 protected:
  ReportsViewTest() {
    // The page asks this function for the date, and it reads the member at each call. A test can
    // therefore move today after the page has been built.
    seams.today = [this] { return today; };
    // Records a dialog instead of showing it: the title, and each form row as label=value. The
    // values must be read here, while the dialog is still alive. It then answers as if the dialog
    // had been cancelled.
    seams.run_dialog = [this](QDialog& dialog) {
      QStringList fields;
      auto* form = dialog.findChild<QFormLayout*>();
      // A dialog without a form layout is recorded with no fields.
      for (int r = 0; form && r < form->rowCount(); ++r) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
        auto* value = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::FieldRole)->widget());
        fields << label->text() + QStringLiteral("=") + value->text();
      }
      dialogs.push_back({dialog.windowTitle(), fields});
      return static_cast<int>(QDialog::Rejected);
    };
  }

  // The figures most tests expect come from here. January spends 800 + 120.50 = 920.50 and
  // February 800 + 45 = 845.00, each against an income of 3,000, so the nets are 2,079.50 and
  // 2,155.00. The 200 of savings and the transfer of 100 belong to neither sum. Changing an amount
  // changes the expected tables and charts of several tests.
  void build_ledger() {
    bank =
        db.account.create({.name = "Bank", .account_type = "bank", .opening_balance = "1000"}).id;
    card = db.account.create({.name = "Card", .account_type = "credit"}).id;
    db.category.create({.name = "Salary", .cat_type = "income"});
    // The parent is created first because Groceries needs its id.
    const auto food = db.category.create({.name = "Food", .cat_type = "expense"});
    db.category.create({.name = "Groceries", .cat_type = "expense", .parent_id = food.id});
    rent = db.category.create({.name = "Rent", .cat_type = "expense"}).id;
    db.category.create({.name = "Savings", .cat_type = "expense", .is_savings = true});
    trip = db.tag.create({.name = "Trip"}).id;
    home = db.tag.create({.name = "Home"}).id;

    add("income", "3000", "Salary", "2025-01-05", bank);
    add("income", "3000", "Salary", "2025-02-05", bank);
    db.tag.set_for_transaction(add("expense", "800", "Rent", "2025-01-02", bank), {home});
    db.tag.set_for_transaction(add("expense", "800", "Rent", "2025-02-02", bank), {home});
    // Booked on the child category with a subcategory. It counts towards Food among the parents,
    // giving 120.50 + 45 = 165.50, and shows as its own row one level down.
    add("expense", "120.50", "Groceries", "2025-01-10", card, "Market");
    db.tag.set_for_transaction(add("expense", "45", "Food", "2025-02-12", card), {trip});
    add("expense", "200", "Savings", "2025-02-20", bank);
    // A transfer is stored as two transactions, one in each account. With the seven added above,
    // the audit trail has nine rows.
    db.transaction.transfer_between_accounts(
        {.from_account_id = bank, .to_account_id = card, .amount = "100", .tx_date = "2025-02-25"});

    // The budget is made the default for 2025, the year of the page's From date. Twelve months of
    // 750 give Rent a yearly budget of 9,000.
    const auto budget = db.budget.create("B2025", 2025);
    db.budget.set_default_for_year(budget.id);
    for (int month = 1; month <= 12; ++month)
      db.budget.upsert_amount(budget.id, rent, 2025, month, "750");
  }

  // Gives the new id so that the caller can attach tags to it. The description is built from
  // category and date, for example "Groceries 2025-01-10", and the detail dialog test relies on
  // that form.
  std::int64_t add(const std::string& type, const std::string& amount, const std::string& category,
                   const std::string& date, std::int64_t account,
                   std::optional<std::string> subcategory = std::nullopt) {
    return db.transaction
        .create({.account_id = account,
                 .tx_type = type,
                 .amount = amount,
                 .description = category + " " + date,
                 .category = category,
                 .subcategory = std::move(subcategory),
                 .tx_date = date})
        .id;
  }

  // The filter lists are filled when the page is built, so whatever they should offer has to be in
  // the database before this call. The page isn't shown; tests that need focus or a close event
  // show it themselves.
  std::unique_ptr<ReportsView> make_page() {
    auto page = std::make_unique<ReportsView>(ReportsViewContext{{db, seams, async}, service});
    page->resize(1200, 1600);
    return page;
  }

  template <class T>
  static T* child(const ReportsView& page, const char* name) {
    // A missing widget is reported with its name. The check is an EXPECT because a fatal ASSERT
    // can only be used in a function that returns void.
    T* found = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QLabel* status(const ReportsView& page) { return child<QLabel>(page, "reports_status"); }
  static QString status_color(const ReportsView& page) {
    const QString sheet = status(page)->styleSheet();
    // Takes the seven characters right after "color:", which is six long, for example #9FB3C8.
    // This relies on the colour following the colon without a space.
    const qsizetype at = sheet.indexOf(QStringLiteral("color:"));
    return sheet.mid(at + 6, 7);
  }
  static QTableWidget* table(const ReportsView& page, const char* name) {
    return child<QTableWidget>(page, name);
  }
  static QChart* chart(const ReportsView& page, const char* name) {
    return child<QChartView>(page, name)->chart();
  }

  // Presses Apply and waits until the load has been handled and forgotten.
  static void apply(ReportsView& page) {
    QTest::mouseClick(child<QPushButton>(page, "reports_apply_btn"), Qt::LeftButton);
    // Waits for both conditions: the load has to be over and its outcome written to the status
    // line. A press that is refused meets both at once, because it starts no load and leaves
    // another text than the loading one. The ASSERT ends only this helper, not the calling test.
    ASSERT_TRUE(wait_for([&] { return !page.load_running() && status(page)->text() != LOADING; }));
    // Gives events that are still queued a turn before the caller looks at the widgets.
    QTest::qWait(0);
  }

  // A loader that waits for the gate before loading as the service does.
  ReportsView::ReportLoader held_loader() {
    return [this](const std::string& since, const std::string& until,
                  const vs::ReportFilters& filters) {
      // Counted before the gate, so a count of 1 tells the test that the load has begun and is now
      // being held.
      ++loads;
      gate.wait();
      return service.load_report_state(since, until, filters);
    };
  }

  // Loaders capture the fixture, and pages are locals of the test body. The page is thus destroyed
  // before the members its loader uses.
  ViewSeams seams;
  QDate today{2025, 3, 15};
  AsyncWork async;
  vs::ReportsViewService service{db};
  std::int64_t bank = 0;
  std::int64_t card = 0;
  std::int64_t rent = 0;
  std::int64_t trip = 0;
  std::int64_t home = 0;
  Gate gate;
  // Atomic because the loader raises it on a worker thread while the test reads it on its own.
  std::atomic<int> loads{0};
  struct ShownDialog {
    QString title;
    QStringList fields;
  };
  std::vector<ShownDialog> dialogs;
};

TEST_F(ReportsViewTest, ANewPageIsPendingOverThisYearWithEveryFilterList) {
  build_ledger();
  const auto page = make_page();
  EXPECT_EQ(status(*page)->text(), PENDING_EMPTY);
  EXPECT_EQ(status_color(*page), QStringLiteral("#9FB3C8"));
  // The range starts on 1 January of today's year and ends today, with today pinned to 2025-03-15.
  EXPECT_EQ(child<QDateEdit>(*page, "reports_from_date")->date(), QDate(2025, 1, 1));
  EXPECT_EQ(child<QDateEdit>(*page, "reports_to_date")->date(), QDate(2025, 3, 15));
  EXPECT_EQ(
      combo_texts(child<QComboBox>(*page, "reports_kind_combo")),
      (QStringList{"Total income and expenses", "Category breakdown", "Account trend", "Cash flow",
                   "Tag Overview", "Budget vs Actual", "Account and Credit Card Balance"}));
  // General is offered as well, although build_ledger doesn't create it.
  EXPECT_EQ(combo_texts(child<QComboBox>(*page, "reports_account_combo")),
            (QStringList{"All", "Bank", "Card", "General"}));
  EXPECT_EQ(combo_texts(child<QComboBox>(*page, "reports_tx_type_combo")),
            (QStringList{"All", "Income", "Expense"}));
  // Beyond All coming first, only membership is checked, so neither the order nor further
  // categories are pinned.
  const QStringList categories = combo_texts(child<QComboBox>(*page, "reports_category_combo"));
  EXPECT_EQ(categories.front(), QStringLiteral("All"));
  for (const char* name : {"Salary", "Food", "Groceries", "Rent", "Savings"})
    EXPECT_TRUE(categories.contains(QString::fromLatin1(name))) << name;
  EXPECT_EQ(combo_texts(child<QComboBox>(*page, "reports_tag_combo")),
            (QStringList{"All", "Home", "Trip"}));

  // Nothing is loaded: the pager reads 0/0 and neither it nor a double-click
  // on the audit trail does anything.
  EXPECT_EQ(child<QLabel>(*page, "reports_audit_page")->text(), QStringLiteral("0/0"));
  QTest::mouseClick(child<QPushButton>(*page, "reports_audit_next"), Qt::LeftButton);
  EXPECT_EQ(child<QLabel>(*page, "reports_audit_page")->text(), QStringLiteral("0/0"));
  // The table is empty and has no cell to click, so the signal is emitted directly. The handler
  // has to cope with a row that doesn't exist.
  Q_EMIT table(*page, "reports_audit_table")->cellDoubleClicked(0, 0);
  EXPECT_TRUE(dialogs.empty());
}

// Three months means the current month and the two before it, from the first day: 15 March goes
// back to 1 January, and 10 January 2025 crosses the year to 1 November 2024. Each range ends
// today, not at the end of the month.
TEST_F(ReportsViewTest, ThePeriodPillsSetTheRangeFromTodayAndLoadNothing) {
  const struct {
    const char* pill;
    QDate today;
    QDate from;
    QDate to;
  } cases[] = {
      {"reports_period_month", {2025, 3, 15}, {2025, 3, 1}, {2025, 3, 15}},
      {"reports_period_3m", {2025, 3, 15}, {2025, 1, 1}, {2025, 3, 15}},
      {"reports_period_3m", {2025, 1, 10}, {2024, 11, 1}, {2025, 1, 10}},
      {"reports_period_year", {2024, 7, 31}, {2024, 1, 1}, {2024, 7, 31}},
      // The custom pill keeps the dates the page had: this year up to today.
      {"reports_period_custom", {2030, 6, 1}, {2025, 1, 1}, {2025, 3, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pill) + " " + c.today.toString().toStdString());
    // Every page is built on the same day, and the date moves only afterwards. The expected range
    // then shows that a pill reads today when it is pressed, and that the custom pill, pressed in
    // 2030, doesn't read it at all.
    today = {2025, 3, 15};
    const auto page = make_page();
    today = c.today;
    QTest::mouseClick(child<QPushButton>(*page, c.pill), Qt::LeftButton);
    EXPECT_EQ(child<QDateEdit>(*page, "reports_from_date")->date(), c.from);
    EXPECT_EQ(child<QDateEdit>(*page, "reports_to_date")->date(), c.to);
    // A pill only changes the dates; loading is left to Apply.
    EXPECT_FALSE(page->load_running());
    EXPECT_EQ(status(*page)->text(), PENDING_EMPTY);
  }
}

TEST_F(ReportsViewTest, ApplyShowsTheTotalsByMonthWithTheirVariance) {
  build_ledger();
  const auto page = make_page();
  apply(*page);
  EXPECT_EQ(status(*page)->text(), LOADED);
  EXPECT_EQ(status_color(*page), QStringLiteral("#4EC9B0"));

  EXPECT_EQ(headers(table(*page, "reports_total_table")),
            (QStringList{"Month", "Income", "Expense", "Net", "Variance"}));
  // The variance compares a month's net with the month before: (2,155.00 - 2,079.50) / 2,079.50 =
  // 3.6%. The first month has nothing to compare with and shows +0.0%.
  EXPECT_EQ(table_rows(table(*page, "reports_total_table")),
            (Rows{{"2025-01", "3,000.00", "920.50", "2,079.50", "+0.0%"},
                  {"2025-02", "3,000.00", "845.00", "2,155.00", "+3.6%"}}));
  // The cell also carries its meaning as data, apart from the text; a rising net is positive.
  EXPECT_EQ(table(*page, "reports_total_table")->item(1, 4)->data(SIGNAL_CELL_ROLE).toString(),
            QStringLiteral("positive"));
  QChart* bars = chart(*page, "reports_total_chart");
  EXPECT_EQ(bar_sets(bars),
            (QStringList{"Income: 3000, 3000", "Expense: 920.5, 845", "Net: 2079.5, 2155"}));
  // The sets come in the order income, expense, net, so the indexes below belong to the names just
  // checked.
  const auto sets = qobject_cast<QBarSeries*>(bars->series().front())->barSets();
  EXPECT_EQ(sets[0]->color(), QColor(QStringLiteral("#2EC4B6")));
  EXPECT_EQ(sets[1]->color(), QColor(QStringLiteral("#FF6B6B")));
  EXPECT_EQ(sets[2]->color(), QColor(QStringLiteral("#4D96FF")));

  // Against the two and a half months before and the year before, neither
  // of which has anything.
  EXPECT_FALSE(child<QLabel>(*page, "reports_previous_label")->text().isEmpty());
  EXPECT_FALSE(child<QLabel>(*page, "reports_yoy_label")->text().isEmpty());

  // Every transaction of the range is in the audit trail, the transfer's
  // two legs and the savings expense included.
  EXPECT_EQ(table(*page, "reports_audit_table")->rowCount(), 9);
  EXPECT_EQ(child<QLabel>(*page, "reports_audit_page")->text(), QStringLiteral("1/1"));
}

TEST_F(ReportsViewTest, ATypedRangeIsReadWholeAndTextItCannotReadLoadsNothing) {
  build_ledger();
  // An expense in December 2024, outside the default range. It adds a third month to the table
  // only if the typed start date is really used.
  add("expense", "60", "Rent", "2024-12-02", bank);
  const auto page = make_page();
  // Loads as the service does but counts the calls, so a refused date can be shown to load
  // nothing.
  page->set_report_loader(
      [this](const std::string& since, const std::string& until, const vs::ReportFilters& filters) {
        ++loads;
        return service.load_report_state(since, until, filters);
      });
  page->show();
  page->activateWindow();
  // Keyboard focus needs an active window, so the test goes no further without one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  auto* from = child<QDateEdit>(*page, "reports_from_date");
  // The line edit inside the date field. It holds the text as typed, even when that text is no
  // date and date() can't reflect it.
  QLineEdit* shown = from->findChild<QLineEdit*>();
  // The first column of the totals table, which tells which months the shown report covers.
  const auto months = [&] {
    QStringList first;
    for (const QStringList& row : table_rows(table(*page, "reports_total_table")))
      first << row.front();
    return first;
  };

  // A start in the year before today's.
  from->setFocus();
  fakes::type_over(*from, QStringLiteral("2024-12-01"));
  apply(*page);
  EXPECT_EQ(from->date(), QDate(2024, 12, 1));
  EXPECT_EQ(months(), (QStringList{"2024-12", "2025-01", "2025-02"}));
  EXPECT_EQ(loads, 1);

  // Refused in the status line, in red; nothing is loaded and the text
  // stays in the field.
  from->setFocus();
  // There is no 32 December, so the text can't be read as a date.
  fakes::type_over(*from, QStringLiteral("2024-12-32"));
  apply(*page);
  EXPECT_EQ(status(*page)->text(), QStringLiteral("Enter a valid date as yyyy-mm-dd."));
  EXPECT_EQ(status_color(*page), QStringLiteral("#F48771"));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(shown->text(), QStringLiteral("2024-12-32"));
  EXPECT_EQ(months(), (QStringList{"2024-12", "2025-01", "2025-02"}));

  // The field follows the language setting: day first in Spanish.
  db.setting.set("language", "es");
  // A refresh changes the field's format to the new language but must leave the unreadable text
  // for the user to correct.
  page->refresh();
  EXPECT_EQ(shown->text(), QStringLiteral("2024-12-32"));
  from->setFocus();
  fakes::type_over(*from, QStringLiteral("01/01/2025"));
  apply(*page);
  EXPECT_EQ(from->date(), QDate(2025, 1, 1));
  // December has gone again, since the range now starts on 1 January 2025.
  EXPECT_EQ(months(), (QStringList{"2025-01", "2025-02"}));
  EXPECT_EQ(loads, 2);
}

// A book of two currencies: each currency's categories are a pie of their
// own, so that no slice is a share of amounts of both; each pie's slices add
// up to that currency's SQL sum of the parent categories' expenses.
TEST_F(ReportsViewTest, TheCategoryPieOfTwoCurrenciesIsOnePiePerCurrency) {
  build_ledger();
  // The expenses added here make a euro pie of 5,000 + 30 = 5,030. The Bank and Card accounts,
  // created without a currency, make the dollar pie of 1,600 + 165.50 = 1,765.50.
  const std::int64_t euros =
      db.account.create({.name = "Euros", .opening_balance = "0", .currency = "EUR"}).id;
  add("expense", "5000", "Rent", "2025-01-03", euros);
  add("expense", "30", "Food", "2025-02-03", euros);
  const auto page = make_page();
  page->set_report_type(REPORT_CATEGORY);
  apply(*page);
  const QList<QAbstractSeries*> series = chart(*page, "reports_category_chart")->series();
  ASSERT_EQ(series.size(), 2);
  // Keyed by the pie's name, which is its currency code.
  std::map<QString, double> totals;
  for (QAbstractSeries* one : series) {
    auto* pie = qobject_cast<QPieSeries*>(one);
    ASSERT_NE(pie, nullptr);
    const QString code = pie->name();
    // Each slice names its currency too, as in "Rent (EUR)".
    for (const QPieSlice* slice : pie->slices()) {
      EXPECT_TRUE(slice->label().endsWith(QStringLiteral(" (") + code + QLatin1Char(')')))
          << slice->label().toStdString();
    }
    totals[code] = pie->sum();
  }
  // Computes the expected total independently of the report code, from amounts stored in cents:
  // 503000 becomes 5030.00. The fixed date is the page's default To date. No lower bound is needed
  // because this ledger has nothing before 2025.
  const auto sql_sum = [&](const char* where) {
    return static_cast<double>(sql()
                                   .scalar(std::string("SELECT SUM(t.amount_cents) FROM "
                                                       "transactions t JOIN accounts a ON a.id = "
                                                       "t.account_id WHERE t.type = 'expense' AND "
                                                       "t.date <= '2025-03-15' AND ") +
                                           where)
                                   ->as_int()) /
           100.0;
  };
  // The tolerance is far below one cent. If a pie were missing, the map would give 0 and the
  // comparison would fail.
  EXPECT_NEAR(totals[QStringLiteral("EUR")], sql_sum("a.currency = 'EUR'"), 0.001);
  // The dollars' savings category is no expense category of the pie.
  EXPECT_NEAR(totals[QStringLiteral("USD")],
              sql_sum("a.currency <> 'EUR' AND t.category <> 'Savings'"), 0.001);
}

TEST_F(ReportsViewTest, TheCategoryPieDrillsIntoOneParentAndBack) {
  build_ledger();
  const auto page = make_page();
  page->set_report_type(REPORT_CATEGORY);
  apply(*page);
  auto* level = child<QLabel>(*page, "reports_category_level");
  auto* back = child<QPushButton>(*page, "reports_category_back");
  EXPECT_EQ(level->text(), QStringLiteral("Level: Parent categories"));
  EXPECT_FALSE(back->isEnabled());
  // The shares are taken of 1,600.00 + 165.50 = 1,765.50, which gives 90.6% and 9.4%. The table
  // beside it shows the same figures with amount and share swapped.
  EXPECT_EQ(table_rows(table(*page, "reports_category_table")),
            (Rows{{"Rent", "90.6%", "1,600.00"}, {"Food", "9.4%", "165.50"}}));
  EXPECT_EQ(table_rows(table(*page, "reports_top5_table")),
            (Rows{{"Rent", "1,600.00", "90.6%"}, {"Food", "165.50", "9.4%"}}));

  // Emits the clicked signal of the slice with this label, which avoids working out where it is
  // drawn. The chart is looked up anew at each call because drilling replaces it. A label that
  // matches no slice emits nothing.
  const auto click_slice = [&](const QString& label) {
    auto* pie = qobject_cast<QPieSeries*>(chart(*page, "reports_category_chart")->series().front());
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->holeSize(), 0.0);
    for (QPieSlice* slice : pie->slices()) {
      if (slice->label() == label)
        Q_EMIT slice->clicked();
    }
    QTest::qWait(0);
  };
  // A QPointer turns null when its object is deleted, so it can show later that the old chart
  // didn't linger.
  QPointer<QChart> parent_chart = chart(*page, "reports_category_chart");
  click_slice(QStringLiteral("Food"));
  EXPECT_EQ(level->text(), QStringLiteral("Level: children of Food"));
  EXPECT_TRUE(back->isEnabled());
  // The shares are now of Food's own 165.50: 120.50 is 72.8% and 45.00 is 27.2%. The row called
  // Food holds what was booked on the parent itself.
  EXPECT_EQ(table_rows(table(*page, "reports_category_table")),
            (Rows{{"Groceries \u203a Market", "72.8%", "120.50"}, {"Food", "27.2%", "45.00"}}));
  // The chart it replaced is gone.
  EXPECT_TRUE(parent_chart.isNull());

  // At the child level a click changes nothing.
  click_slice(QStringLiteral("Food"));
  EXPECT_EQ(level->text(), QStringLiteral("Level: children of Food"));

  // Back returns to the parents and disables itself again, since there is no level above.
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(level->text(), QStringLiteral("Level: Parent categories"));
  EXPECT_FALSE(back->isEnabled());
  // A parent without a children entry (none here) and an unknown label are
  // not drilled into.
  click_slice(QStringLiteral("Nowhere"));
  EXPECT_EQ(level->text(), QStringLiteral("Level: Parent categories"));
}

TEST_F(ReportsViewTest, AccountTrendCashFlowTagAndBudgetPages) {
  build_ledger();
  const auto page = make_page();
  apply(*page);

  // One Apply fills the tables of all these pages, so they can be read before their page is
  // chosen. Bank's net is 3,000 - 800 in both months because savings and transfer are left out.
  EXPECT_EQ(table_rows(table(*page, "reports_account_trend_table")),
            (Rows{{"2025-01", "Bank", "3,000.00", "800.00", "2,200.00"},
                  {"2025-01", "Card", "0.00", "120.50", "-120.50"},
                  {"2025-02", "Bank", "3,000.00", "800.00", "2,200.00"},
                  {"2025-02", "Card", "0.00", "45.00", "-45.00"}}));
  // Each page's chart is made when the page is shown.
  const auto shown_chart = [&](int kind, const char* name) {
    // The kind must be selected before the chart is looked up.
    page->set_report_type(kind);
    return chart(*page, name);
  };
  // The chart adds up the months of each account: Bank 2,200 + 2,200 = 4,400 and Card -120.50 -
  // 45.00 = -165.50.
  EXPECT_EQ(bar_sets(shown_chart(REPORT_ACCOUNT_TREND, "reports_account_trend_chart")),
            (QStringList{"Net: 4400, -165.5"}));

  // The last column is a running total: 2,079.50 + 2,155.00 = 4,234.50.
  EXPECT_EQ(table_rows(table(*page, "reports_cash_flow_table")),
            (Rows{{"2025-01", "3,000.00", "920.50", "2,079.50", "2,079.50"},
                  {"2025-02", "3,000.00", "845.00", "2,155.00", "4,234.50"}}));
  // The cumulative line stands on a hidden axis over the two months.
  QChart* flow = shown_chart(REPORT_CASH_FLOW, "reports_cash_flow_chart");
  EXPECT_EQ(bar_sets(flow), (QStringList{"Net flow: 2079.5, 2155"}));
  QLineSeries* line = nullptr;
  for (QAbstractSeries* series : flow->series()) {
    if (auto* found = qobject_cast<QLineSeries*>(series))
      line = found;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->name(), QStringLiteral("Cumulative"));
  // The x values are month positions counted from 0, not dates, and the y values repeat the
  // running total.
  EXPECT_EQ(line->points(), (QList<QPointF>{{0, 2079.5}, {1, 4234.5}}));
  EXPECT_EQ(line->color(), QColor(QStringLiteral("#00B8D9")));
  // The line has a horizontal axis of its own. With two months it runs from 0 to 1 with one tick
  // for each month, which matches the positions of the points.
  QValueAxis* hidden = nullptr;
  for (QAbstractAxis* axis : line->attachedAxes()) {
    if (axis->orientation() == Qt::Horizontal)
      hidden = qobject_cast<QValueAxis*>(axis);
  }
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(hidden->min(), 0.0);
  EXPECT_EQ(hidden->max(), 1.0);
  EXPECT_EQ(hidden->tickCount(), 2);

  // Transactions of both types count here: the untagged 6,120.50 is two incomes of 3,000 plus the
  // 120.50 at Market, three in all. The savings expense and the transfer have no tag either, yet
  // they aren't in that row.
  EXPECT_EQ(
      table_rows(table(*page, "reports_tag_table")),
      (Rows{{"(untagged)", "6,120.50", "3"}, {"Home", "1,600.00", "2"}, {"Trip", "45.00", "1"}}));
  auto* matrix = table(*page, "reports_tag_matrix");
  EXPECT_FALSE(matrix->verticalHeader()->isHidden());
  EXPECT_TRUE(table(*page, "reports_tag_table")->verticalHeader()->isHidden());
  EXPECT_EQ(headers(matrix).front(), QStringLiteral("Tags"));
  EXPECT_EQ(matrix->rowCount(), 3);
  auto* tag_pie =
      qobject_cast<QPieSeries*>(shown_chart(REPORT_TAG, "reports_tag_chart")->series().front());
  ASSERT_NE(tag_pie, nullptr);
  // The tag chart is a ring with a hole of 0.4, unlike the category pie, whose hole is 0.
  EXPECT_DOUBLE_EQ(tag_pie->holeSize(), 0.4);
  EXPECT_EQ(tag_pie->count(), 3);

  const Rows budget = table_rows(table(*page, "reports_budget_table"));
  ASSERT_FALSE(budget.empty());
  // Set when the Rent row turns up; without it the loop would pass even if the row were absent.
  bool rent_row = false;
  for (const QStringList& row : budget) {
    if (row.front() == QStringLiteral("Rent")) {
      rent_row = true;
      // The budget covers the whole year, 12 x 750 = 9,000, although the range ends in March. The
      // actual figure is the two rents of 800.
      EXPECT_EQ(row.mid(1, 2), (QStringList{"9,000.00", "1,600.00"}));
    }
  }
  EXPECT_TRUE(rent_row);
  QStringList budget_sets = bar_sets(shown_chart(REPORT_BUDGET, "reports_budget_chart"));
  ASSERT_EQ(budget_sets.size(), 2);
  EXPECT_TRUE(budget_sets[0].startsWith(QStringLiteral("Budget: ")));
  EXPECT_TRUE(budget_sets[1].startsWith(QStringLiteral("Real: ")));
}

TEST_F(ReportsViewTest, TheAccountBalancePageShowsAPreviewUntilALoadThenTheLoadedBalances) {
  build_ledger();
  const auto page = make_page();
  auto* balances = table(*page, "reports_balance_table");
  EXPECT_EQ(balances->rowCount(), 0);
  // The balance page fills its table when it is first selected, before any load, and the status
  // still says that nothing is loaded.
  page->set_report_type(REPORT_ACCOUNT_BALANCE);
  EXPECT_EQ(child<QStackedWidget>(*page, "reports_stack")->currentIndex(), 6);
  EXPECT_EQ(status(*page)->text(), PENDING_EMPTY);
  const Rows preview = table_rows(balances);
  // Bank, Card and General, one row for each account.
  ASSERT_EQ(preview.size(), 3u);
  EXPECT_EQ(preview[0].mid(0, 2), (QStringList{"Bank", "Bank"}));
  EXPECT_FALSE(child<QLabel>(*page, "reports_balance_summary")->text().isEmpty());

  // Once a report is loaded the page shows what was read with it, and a
  // later balance change waits for the next load.
  apply(*page);
  const Rows loaded = table_rows(balances);
  // Falls within the loaded range and would change Bank's balance if the page read the accounts
  // again.
  add("expense", "10", "Rent", "2025-03-01", bank);
  page->set_report_type(REPORT_ACCOUNT_BALANCE);
  page->refresh();
  EXPECT_EQ(table_rows(balances), loaded);
}

TEST_F(ReportsViewTest, SetReportTypeSelectsKindsZeroToSixOnly) {
  const auto page = make_page();
  auto* combo = child<QComboBox>(*page, "reports_kind_combo");
  auto* stack = child<QStackedWidget>(*page, "reports_stack");
  // Ends on kind 5, which is the selection the invalid kinds below must leave alone.
  for (const int kind : {3, 0, 5}) {
    page->set_report_type(kind);
    EXPECT_EQ(combo->currentIndex(), kind);
    EXPECT_EQ(stack->currentIndex(), kind);
  }
  // One past each end of the valid range; both are ignored rather than moved to the nearest kind.
  for (const int kind : {7, -1}) {
    page->set_report_type(kind);
    EXPECT_EQ(combo->currentIndex(), 5);
    EXPECT_EQ(stack->currentIndex(), 5);
  }
}

TEST_F(ReportsViewTest, ChangingTheKindOrRefreshingMarksNothingAfterALoad) {
  build_ledger();
  const auto page = make_page();
  apply(*page);
  // The kind only chooses which part of the loaded report is on show, so changing it doesn't make
  // the report out of date.
  child<QComboBox>(*page, "reports_kind_combo")->setCurrentIndex(3);
  EXPECT_EQ(child<QStackedWidget>(*page, "reports_stack")->currentIndex(), 3);
  EXPECT_EQ(status(*page)->text(), LOADED);
  // A refresh doesn't load again; it only rewords the status to say that the report shown is the
  // last one loaded.
  page->refresh();
  EXPECT_EQ(status(*page)->text(), LOADED_CURRENT);
  EXPECT_EQ(status_color(*page), QStringLiteral("#4EC9B0"));
  // A filter change marks the shown report out of date and keeps it.
  child<QCheckBox>(*page, "reports_include_children")->setChecked(true);
  EXPECT_EQ(status(*page)->text(), PENDING_LOADED);
  EXPECT_EQ(status_color(*page), QStringLiteral("#9FB3C8"));
  EXPECT_EQ(table(*page, "reports_total_table")->rowCount(), 2);
  // Nor does a refresh clear the pending mark; that takes a new load, or filters equal to the
  // loaded ones.
  page->refresh();
  EXPECT_EQ(status(*page)->text(), PENDING_LOADED);
}

TEST_F(ReportsViewTest, FiltersReachTheLoadAndClearFiltersResetsThem) {
  build_ledger();
  const auto page = make_page();
  auto* account = child<QComboBox>(*page, "reports_account_combo");
  auto* type = child<QComboBox>(*page, "reports_tx_type_combo");
  account->setCurrentIndex(account->findText(QStringLiteral("Card")));
  apply(*page);
  // Only Card's amounts remain. The variance divides by the size of the earlier net, so a smaller
  // loss counts as a gain: (-45.00 + 120.50) / 120.50 = +62.7%.
  EXPECT_EQ(table_rows(table(*page, "reports_total_table")),
            (Rows{{"2025-01", "0.00", "120.50", "-120.50", "+0.0%"},
                  {"2025-02", "0.00", "45.00", "-45.00", "+62.7%"}}));

  // Looked up by the stored value rather than the displayed text, which depends on the language.
  type->setCurrentIndex(type->findData(QStringLiteral("income")));
  auto* tag = child<QComboBox>(*page, "reports_tag_combo");
  tag->setCurrentIndex(tag->findText(QStringLiteral("Trip")));
  child<QCheckBox>(*page, "reports_include_children")->setChecked(true);
  QTest::mouseClick(child<QPushButton>(*page, "reports_clear_btn"), Qt::LeftButton);
  // Entry 0 is All in each of these lists.
  for (QComboBox* combo : {account, type, tag, child<QComboBox>(*page, "reports_category_combo")})
    EXPECT_EQ(combo->currentIndex(), 0) << combo->objectName().toStdString();
  EXPECT_FALSE(child<QCheckBox>(*page, "reports_include_children")->isChecked());
  // Clearing starts no load. The report on show was still read for Card alone, so it is now marked
  // out of date.
  EXPECT_EQ(status(*page)->text(), PENDING_LOADED);
  apply(*page);
  EXPECT_EQ(table(*page, "reports_total_table")->item(0, 1)->text(), QStringLiteral("3,000.00"));
}

TEST_F(ReportsViewTest, ADeletedAccountFallsBackToAllOnRefreshWithoutMarkingPending) {
  build_ledger();
  // An account without transactions, so removing it takes no report row with it.
  const auto spare = db.account.create({.name = "Spare", .account_type = "cash"}).id;
  const auto page = make_page();
  auto* account = child<QComboBox>(*page, "reports_account_combo");
  account->setCurrentIndex(account->findText(QStringLiteral("Spare")));
  apply(*page);
  db.account.remove(spare);
  page->refresh();
  // The chosen entry no longer exists and the list returns to All. This change comes from the
  // refresh, not from the user, so the status must not turn to pending.
  EXPECT_EQ(account->currentIndex(), 0);
  EXPECT_EQ(status(*page)->text(), LOADED_CURRENT);
  EXPECT_EQ(combo_texts(account), (QStringList{"All", "Bank", "Card", "General"}));
}

TEST_F(ReportsViewTest, TwoQuickAppliesStartOneLoad) {
  build_ledger();
  const auto page = make_page();
  page->set_report_loader(held_loader());
  // Declared after the page and so destroyed before it. That order matters when an ASSERT ends the
  // test early, because destroying a page waits for its running load.
  const Gate::Opener opener{gate};
  auto* apply_btn = child<QPushButton>(*page, "reports_apply_btn");
  QTest::mouseClick(apply_btn, Qt::LeftButton);
  // From here on the first load is inside the loader and held at the gate.
  ASSERT_TRUE(wait_for([&] { return loads == 1; }));
  // A text the page never writes itself; had the second press touched the status line, it would be
  // gone.
  status(*page)->setText(QStringLiteral("marker"));
  QTest::mouseClick(apply_btn, Qt::LeftButton);
  // The second press changes nothing, not even the status, and the button
  // stays enabled.
  EXPECT_EQ(status(*page)->text(), QStringLiteral("marker"));
  EXPECT_TRUE(apply_btn->isEnabled());
  gate.open();
  // The finished load overwrites the marker, which shows that the first press was still carried
  // through.
  ASSERT_TRUE(wait_for([&] { return !page->load_running() && status(*page)->text() == LOADED; }));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(table(*page, "reports_total_table")->rowCount(), 2);
}

TEST_F(ReportsViewTest, AResultWhoseRangeChangedMeanwhileIsDroppedAndTheShownReportStays) {
  build_ledger();
  const auto page = make_page();
  apply(*page);
  // Nine rows. A result wrongly applied below would make it ten.
  const Rows shown = table_rows(table(*page, "reports_audit_table"));
  // The next load would list one row more.
  add("expense", "9", "Food", "2025-03-01", card);

  page->set_report_loader(held_loader());
  const Gate::Opener opener{gate};
  QTest::mouseClick(child<QPushButton>(*page, "reports_apply_btn"), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return loads == 1; }));
  EXPECT_EQ(status(*page)->text(), LOADING);
  // Moves the end of the range by one day while the load is held. Its result then belongs to other
  // filters than the ones on the page.
  child<QDateEdit>(*page, "reports_to_date")->setDate(QDate(2025, 3, 14));
  EXPECT_EQ(status(*page)->text(), PENDING_LOADED);
  gate.open();
  ASSERT_TRUE(wait_for([&] { return !page->load_running(); }));
  // Leaves time for a late result to arrive, so that the checks below would notice if it were
  // applied.
  QTest::qWait(20);
  EXPECT_EQ(status(*page)->text(), PENDING_LOADED);
  EXPECT_EQ(table_rows(table(*page, "reports_audit_table")), shown);
}

TEST_F(ReportsViewTest, AFilterChangedAndSetBackBeforeTheLoadEndsIsApplied) {
  build_ledger();
  const auto page = make_page();
  page->set_report_loader(held_loader());
  const Gate::Opener opener{gate};
  QTest::mouseClick(child<QPushButton>(*page, "reports_apply_btn"), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return loads == 1; }));
  auto* account = child<QComboBox>(*page, "reports_account_combo");
  // Two changes that cancel out. The result is accepted because the filters at the end equal those
  // the load was started with; that they changed in between doesn't count.
  account->setCurrentIndex(account->findText(QStringLiteral("Bank")));
  account->setCurrentIndex(0);
  // No report has been shown yet, so this is the pending text of an empty page, even though a load
  // is running.
  EXPECT_EQ(status(*page)->text(), PENDING_EMPTY);
  gate.open();
  ASSERT_TRUE(wait_for([&] { return status(*page)->text() == LOADED; }));
  EXPECT_EQ(table(*page, "reports_audit_table")->rowCount(), 9);
}

TEST_F(ReportsViewTest, AFailedLoadShowsItsTextInRedAndKeepsTheShownReport) {
  build_ledger();
  // An exception's own text is shown when it has one. An empty text, or a thrown value that isn't
  // a std::exception, gives the general message instead.
  const struct {
    const char* name;
    std::function<void()> raise;
    QString expected;
  } cases[] = {
      {"own text", [] { throw ValueError("Invalid isoformat string: 'x'"); },
       QStringLiteral("Invalid isoformat string: 'x'")},
      {"empty text", [] { throw std::runtime_error(""); },
       QStringLiteral("The report could not be loaded. Review the filters and try again.")},
      {"no std::exception", [] { throw 42; },
       QStringLiteral("The report could not be loaded. Review the filters and try again.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = make_page();
    // A good load first, so there is a report on show that the failure could damage.
    apply(*page);
    const Rows shown = table_rows(table(*page, "reports_total_table"));
    // The function is copied into the loader, which the page keeps. Each case throws, so the empty
    // state is never returned and is there only for the return type.
    page->set_report_loader([raise = c.raise](const std::string&, const std::string&,
                                              const vs::ReportFilters&) -> vs::ReportsLoadedState {
      raise();
      return {};
    });
    apply(*page);
    EXPECT_EQ(status(*page)->text(), c.expected);
    EXPECT_EQ(status_color(*page), QStringLiteral("#F48771"));
    EXPECT_EQ(table_rows(table(*page, "reports_total_table")), shown);
    // The shown report is still current: a refresh says so.
    page->refresh();
    EXPECT_EQ(status(*page)->text(), LOADED_CURRENT);
    // An empty loader puts the page back on its normal way of loading, and the failure before
    // doesn't stop the next Apply.
    page->set_report_loader({});
    apply(*page);
    EXPECT_EQ(status(*page)->text(), LOADED);
  }
}

TEST_F(ReportsViewTest, ClosingWhileALoadRunsWaitsForItAndAppliesNothing) {
  build_ledger();
  // Closing a page and destroying it are separate ways to end it, and both must wait for the load.
  const struct {
    const char* name;
    bool destroy;
  } cases[] = {{"close", false}, {"destroy", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = make_page();
    // The loader refers to this flag and to the gate, and both are destroyed before the page at
    // the end of a round. The load must therefore be over once the page has been closed.
    std::atomic<bool> body_done{false};
    Gate hold;
    page->set_report_loader(
        [&](const std::string& since, const std::string& until, const vs::ReportFilters& filters) {
          hold.wait();
          auto state = service.load_report_state(since, until, filters);
          // Set as the loader's last step before it returns, so seeing it true proves that the
          // load ran to its end.
          body_done = true;
          return state;
        });
    page->show();
    QTest::mouseClick(child<QPushButton>(*page, "reports_apply_btn"), Qt::LeftButton);
    ASSERT_TRUE(page->load_running());
    // Closing blocks this thread until the load ends, so the gate has to be opened from another
    // one. The delay of 100 ms lets the close begin while the load is still held.
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      hold.open();
    });
    if (c.destroy) {
      page.reset();
    } else {
      page->close();
      EXPECT_FALSE(page->load_running());
    }
    // Closing returned only once the load had ended.
    EXPECT_TRUE(body_done);
    // A std::thread that is still joinable when destroyed terminates the program, so it is joined
    // in each round.
    opener.join();
    QTest::qWait(20);
    if (!c.destroy) {
      // The status was left at loading and the table empty: the load ended, but its result was not
      // put on the page.
      EXPECT_EQ(status(*page)->text(), LOADING);
      EXPECT_EQ(table(*page, "reports_audit_table")->rowCount(), 0);
    }
  }
}

TEST_F(ReportsViewTest, AnAssistantReportIsShownAndItsSummaryPosted) {
  build_ledger();
  const auto page = make_page();
  // The page doesn't show the summary itself but sends it out as a signal, which is collected here
  // as title and text.
  QStringList posted;
  QObject::connect(page.get(), &ReportsView::assistant_message_requested,
                   [&](const QString& text, const QString& title) {
                     posted << title + QStringLiteral(" | ") + text;
                   });
  Json transactions = Json::array();
  // From 1 February on there are six transactions: income, rent, food, savings and the two legs of
  // the transfer.
  for (const auto& row : db.transaction.list({.since_date = "2025-02-01"}))
    transactions.push_back(row.to_json());
  // The summary says 845.5 while the transactions add up to 845.00. The posted message must repeat
  // the payload's figure, whereas the tables and the chart are computed from the transactions.
  page->set_report_payload(
      {{"transactions", transactions},
       {"period", {{"preset", "this_month"}, {"from", "2025-02-01"}, {"to", nullptr}}},
       {"summary", {{"total_income", 3000.0}, {"total_expenses", 845.5}, {"net", 2154.5}}}});
  EXPECT_EQ(posted, QStringList{QStringLiteral(
                        "KELVO Reports | Summary requested (this month). Income: 3,000.00 | "
                        "Expense: 845.50 | Net: 2,154.50.")});
  EXPECT_EQ(status(*page)->text(), QStringLiteral("Report loaded from the assistant."));
  EXPECT_EQ(status_color(*page), QStringLiteral("#4EC9B0"));
  EXPECT_EQ(table(*page, "reports_audit_table")->rowCount(), 6);
  // Only February is in the payload, so it is the first month and its variance is +0.0%.
  EXPECT_EQ(table_rows(table(*page, "reports_total_table")),
            (Rows{{"2025-02", "3,000.00", "845.00", "2,155.00", "+0.0%"}}));
  EXPECT_EQ(bar_sets(chart(*page, "reports_total_chart")),
            (QStringList{"Income: 3000", "Expense: 845", "Net: 2155"}));
  // Without comparisons both labels are empty; dates and kind stay.
  EXPECT_TRUE(child<QLabel>(*page, "reports_previous_label")->text().isEmpty());
  EXPECT_TRUE(child<QLabel>(*page, "reports_yoy_label")->text().isEmpty());
  EXPECT_EQ(child<QDateEdit>(*page, "reports_from_date")->date(), QDate(2025, 1, 1));
  // The budget page reads the From field's year's default budget.
  EXPECT_FALSE(table(*page, "reports_budget_table")->rowCount() == 0);

  // The summary of a book of several currencies: each figure is each
  // currency's own, never their sum.
  posted.clear();
  // The parts add up to the overall summary, 2,000 + 1,000 = 3,000 of income, but where the
  // currencies are given the message names them one by one and leaves the overall figure out.
  page->set_report_payload(
      {{"period", {{"preset", "this_month"}}},
       {"summary", {{"total_income", 3000.0}, {"total_expenses", 845.5}, {"net", 2154.5}}},
       {"summary_by_currency",
        Json::parse(R"([{"currency": "EUR", "total_income": 2000.0, "total_expenses": 845.5,
                         "net": 1154.5},
                        {"currency": "USD", "total_income": 1000.0, "total_expenses": 0.0,
                         "net": 1000.0}])")}});
  EXPECT_EQ(posted, QStringList{QStringLiteral(
                        "KELVO Reports | Summary requested (this month). Income: EUR 2,000.00 "
                        "\u00B7 USD 1,000.00 | Expense: EUR 845.50 \u00B7 USD 0.00 | Net: EUR "
                        "1,154.50 \u00B7 USD 1,000.00.")});

  // A payload without transactions and with an empty summary only posts.
  posted.clear();
  // With no period given the text says "selected period", and figures missing from the summary
  // read 0.00.
  page->set_report_payload({{"report_type", "summary"}, {"summary", Json::object()}});
  EXPECT_EQ(posted, QStringList{QStringLiteral(
                        "KELVO Reports | Summary requested (selected period). Income: 0.00 | "
                        "Expense: 0.00 | Net: 0.00.")});
  // The report of the first payload is still on show, six rows and status included.
  EXPECT_EQ(table(*page, "reports_audit_table")->rowCount(), 6);
  EXPECT_EQ(status(*page)->text(), QStringLiteral("Report loaded from the assistant."));
  // From now on the assistant's report is treated like any loaded one.
  page->refresh();
  EXPECT_EQ(status(*page)->text(), LOADED_CURRENT);

  // A Spanish book: its period words and its separators.
  db.setting.set("language", "es");
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  // The refresh brings the page to the new language and separators before the next message is
  // composed.
  page->refresh();
  posted.clear();
  page->set_report_payload(
      {{"period", {{"preset", "last_month"}}},
       {"summary", {{"total_income", 28473.92}, {"total_expenses", 1000.0}, {"net", 27473.92}}}});
  EXPECT_EQ(posted, QStringList{QStringLiteral(
                        "KELVO Reportes | Resumen solicitado (el mes pasado). Ingreso: 28.473,92 "
                        "| Gasto: 1.000,00 | Balance: 27.473,92.")});
}

TEST_F(ReportsViewTest, TheAuditPagerWalksPagesOfOneHundred) {
  const auto account = db.account.create({.name = "Bank", .account_type = "bank"}).id;
  db.atomic([&] {
    // 250 transactions make pages of 100, 100 and 50. The dates repeat every 60 days from 1
    // January to 1 March, all inside the default range that ends on 15 March.
    for (int i = 0; i < 250; ++i)
      add("expense", "1", "Food",
          QDate(2025, 1, 1).addDays(i % 60).toString(Qt::ISODate).toStdString(), account);
  });
  const auto page = make_page();
  apply(*page);
  auto* label = child<QLabel>(*page, "reports_audit_page");
  auto* previous = child<QPushButton>(*page, "reports_audit_previous");
  auto* next = child<QPushButton>(*page, "reports_audit_next");
  auto* audit = table(*page, "reports_audit_table");
  EXPECT_EQ(label->text(), QStringLiteral("1/3"));
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_EQ(audit->rowCount(), 100);
  // Paging changes no chart, so the one shown stays.
  const QPointer<QChart> shown = chart(*page, "reports_total_chart");
  QTest::mouseClick(next, Qt::LeftButton);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(label->text(), QStringLiteral("3/3"));
  EXPECT_EQ(audit->rowCount(), 50);
  // The same chart object as before paging, not merely an equal one.
  EXPECT_EQ(chart(*page, "reports_total_chart"), shown.data());
  // A disabled button ignores mouse clicks, so the next step emits its signal directly to reach
  // the handler past the last page.
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(previous->isEnabled());
  // Held within the pages, and kept by a drill back up and a refresh.
  Q_EMIT next->clicked();
  EXPECT_EQ(label->text(), QStringLiteral("3/3"));
  QTest::mouseClick(child<QPushButton>(*page, "reports_category_back"), Qt::LeftButton);
  page->refresh();
  EXPECT_EQ(label->text(), QStringLiteral("3/3"));
  // Apply starts again at the first page.
  apply(*page);
  EXPECT_EQ(label->text(), QStringLiteral("1/3"));
}

TEST_F(ReportsViewTest, ADoubleClickInTheAuditTrailOpensTheTransactionDetail) {
  build_ledger();
  const auto page = make_page();
  page->set_report_type(REPORT_TOTAL);
  auto* account = child<QComboBox>(*page, "reports_account_combo");
  account->setCurrentIndex(account->findText(QStringLiteral("Card")));
  auto* type = child<QComboBox>(*page, "reports_tx_type_combo");
  type->setCurrentIndex(type->findData(QStringLiteral("expense")));
  apply(*page);
  auto* audit = table(*page, "reports_audit_table");
  // Card's two expenses. Its leg of the transfer isn't among them.
  ASSERT_EQ(audit->rowCount(), 2);
  EXPECT_EQ(audit->item(0, 1)->data(TYPE_BADGE_ROLE).toString(), QStringLiteral("expense"));
  // The newest transaction comes first, so row 1 is the January one. The column of the click
  // doesn't matter.
  Q_EMIT audit->cellDoubleClicked(1, 3);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, QStringLiteral("Transaction detail"));
  const QStringList& fields = dialogs[0].fields;
  // Checked before the fields are indexed.
  ASSERT_EQ(fields.size(), 9);
  // Only the label is compared, since the id is given out by the database.
  EXPECT_TRUE(fields[0].startsWith(QStringLiteral("ID=")));
  // The transaction has no tag, and its field is still listed, with nothing after the equals sign.
  EXPECT_EQ(fields.mid(1), (QStringList{"Date=2025-01-10", "Type=expense", "Account=Card",
                                        "Category=Groceries", "Subcategory=Market", "Tags=",
                                        "Amount=120.50", "Description=Groceries 2025-01-10"}));
  // A row past the page's items opens nothing.
  Q_EMIT audit->cellDoubleClicked(5, 0);
  EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(ReportsViewTest, RefreshTranslatesEveryTextIntoTheStoredLanguage) {
  build_ledger();
  const auto page = make_page();
  apply(*page);
  db.setting.set("language", "es");
  // No new load follows the change of language: a refresh alone has to translate the headings, the
  // chart title and the status of the report already on show.
  page->refresh();
  EXPECT_EQ(child<QLabel>(*page, "page_title")->text(), QStringLiteral("KELVO Reportes"));
  EXPECT_EQ(child<QPushButton>(*page, "reports_apply_btn")->text(), QStringLiteral("Aplicar"));
  EXPECT_EQ(child<QComboBox>(*page, "reports_kind_combo")->itemText(0),
            QStringLiteral("Total ingresos y gastos"));
  EXPECT_EQ(child<QComboBox>(*page, "reports_account_combo")->itemText(0), QStringLiteral("Todos"));
  EXPECT_EQ(headers(table(*page, "reports_total_table")).front(), QStringLiteral("Mes"));
  EXPECT_EQ(chart(*page, "reports_total_chart")->title(),
            QStringLiteral("Total ingresos y gastos"));
  EXPECT_EQ(
      status(*page)->text(),
      QStringLiteral("Mostrando el ultimo reporte cargado. Pulsa Aplicar para actualizarlo."));
  EXPECT_EQ(child<QLabel>(*page, "reports_category_level")->text(),
            QStringLiteral("Nivel: categorias padre"));
}

}  // namespace
}  // namespace kelvo::ui

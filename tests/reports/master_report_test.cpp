/*
 * Runs the monthly report, the budget snapshot and the budget alerts against a real test database
 * and compares what comes back with figures worked out by hand and with stored golden files. The
 * clock is held at 20 May 2025, and most tests first call build_ledger, which writes accounts,
 * transactions, a goal and a budget through the same db object the report reads. That database
 * also holds the view counter, so several tests check how far a request got by whether it was
 * counted. build_ledger moves the clock to March and back, so a test should ask for its report
 * after that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/reports/master_backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::reports {
namespace {

// Noon, local time, of a calendar day.
std::chrono::system_clock::time_point local_noon(int year, unsigned month, unsigned day) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from zero, so 20 May 2025 is stored as 125, 4 and
  // 20.
  tm.tm_year = year - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = 12;
  // A negative value makes mktime work out daylight saving itself. A fixed 0 would make noon in
  // summer come out an hour off in zones that change their clocks.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Binary mode keeps line ends as they are stored, so the comparison is byte for byte. A file that
// can't be opened gives an empty string, which then shows up as a mismatch and not as an
// exception.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A small ledger around May 2025: salary, food (with a cafes child), home,
// transport on a credit card with one card payment, a savings goal fed by
// an expense, a tag, a budget and one income-to-expense link.
class MasterReportTest : public kelvo::test::DatabaseTest {
 protected:
  // Tests that skip build_ledger still run on 20 May and not on the machine's date.
  MasterReportTest() { clock_.emplace(local_noon(2025, 5, 20)); }

  // Built on the first of March; the report is asked for on 20 May.
  void build_ledger() {
    // The old clock is destroyed before the next one is made, so two are never alive together.
    clock_.reset();
    clock_.emplace(local_noon(2025, 3, 1));
    kelvo::test::LedgerBuilder b(db);
    bank_ = b.account("Bank", "1000");
    card_ = b.account("Visa", "0", "credit");
    const std::int64_t salary = b.category("Salary", "income");
    const std::int64_t food = b.category("Food");
    b.category("Cafes", "expense", food);
    home_ = b.category("Home");
    const std::int64_t transport = b.category("Transport");
    const std::int64_t gym = b.category("Gym");
    const db::GoalRecord trip = db.savings_goal.create(
        {.name = "Trip", .target_amount = "1000", .target_date = "2025-12-31"});
    // ASSERT_TRUE returns from the function it stands in, which must therefore be void. The ids
    // made here are kept in members instead of being returned.
    ASSERT_TRUE(trip.category_id);
    trip_category_ = *trip.category_id;
    db.category.create_relation(salary, food);

    // March and April give the report earlier months to look back on. April has 1900 income and
    // 350 + 500 = 850 expense.
    b.income(bank_, "1800", "2025-03-05", "Salary");
    b.expense(bank_, "300", "2025-03-10", "Food");
    b.income(bank_, "1900", "2025-04-05", "Salary");
    b.expense(bank_, "350", "2025-04-12", "Food");
    b.expense(bank_, "500", "2025-04-01", "Home");

    b.income(bank_, "2000", "2025-05-05", "Salary");
    const std::int64_t groceries = b.expense(bank_, "120.50", "2025-05-03", "Food");
    b.expense(bank_, "15.25", "2025-05-10", "Cafes");
    b.expense(bank_, "600", "2025-05-01", "Home");
    // This row shows up in two figures: it lifts Home from 600 to 750, and its 150 is the
    // debt_payment of the key figures. It stays part of the operational expense.
    db.transaction.create({.account_id = bank_,
                           .tx_type = "expense",
                           .amount = "150",
                           .description = "Cuota prestamo",
                           .category = "Home",
                           .tx_date = "2025-05-08"});
    b.expense(card_, "45.75", "2025-05-14", "Transport");
    // Paying the card settles spending that was already recorded, so it must not add to the 931.50
    // of operational expense. It only lowers the card gap, from 45.75 to 15.75.
    db.transaction.record_credit_card_payment({.from_account_id = bank_,
                                               .credit_account_id = card_,
                                               .amount = "30",
                                               .tx_date = "2025-05-15"});
    // An expense filed under the goal's own category is what feeds the goal: 200 of 1000 gives the
    // 20.0% and the 800.00 remaining in the goal sentence.
    b.expense(bank_, "200", "2025-05-16", "Trip");

    const db::TagRecord fun = db.tag.create({.name = "Fun"});
    db.tag.add_to_transaction(groceries, fun.id);

    const db::BudgetRecord budget = db.budget.create("B25", 2025);
    budget_ = budget.id;
    // Home is set below its 750 of spending, Transport a little above its 45.75, and Gym has no
    // spending at all. The alert test needs these three to get its three statuses.
    db.budget.upsert_amount(budget_, salary, 2025, 5, "2000");
    db.budget.upsert_amount(budget_, food, 2025, 5, "400");
    db.budget.upsert_amount(budget_, home_, 2025, 5, "600");
    db.budget.upsert_amount(budget_, transport, 2025, 5, "60");
    db.budget.upsert_amount(budget_, gym, 2025, 5, "50");
    db.budget.upsert_amount(budget_, trip_category_, 2025, 5, "100");
    b.expect_balances_match_ledger();
    clock_.reset();
    clock_.emplace(local_noon(2025, 5, 20));
  }

  // With KELVO_UPDATE_GOLDEN set, even to an empty value, the file is rewritten and nothing is
  // compared, so such a run says nothing about whether the payload is right. Without it, the
  // indented dump and its closing newline must match the file exactly.
  void expect_golden(const Json& payload, const std::string& name) {
    const std::string path = std::string(KELVO_REPORTS_GOLDEN_DIR) + "/" + name;
    const std::string actual = payload.dump(2) + "\n";
    if (std::getenv("KELVO_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    EXPECT_EQ(actual, read_text(path)) << "golden file " << path;
  }

  std::int64_t views() { return db.feedback.get_achievement_counter("kelvo_report_views"); }

  // Optional, so that build_ledger can end one clock and start another within a test.
  std::optional<core::ScopedClock> clock_;
  std::int64_t bank_ = 0;
  std::int64_t card_ = 0;
  std::int64_t home_ = 0;
  std::int64_t trip_category_ = 0;
  std::int64_t budget_ = 0;
};

TEST_F(MasterReportTest, PayloadMatchesTheGoldenFilesInBothLanguages) {
  build_ledger();
  const Json en = db.report.get_kelvo_master_report({.year = 2025, .month = 5});

  // The key figures, by hand: May has 2000 income and 931.50 operational
  // expense (home 750, food 135.75 with its cafes child, transport 45.75),
  // 200 into the trip goal, and the card payment only in the card figures.
  EXPECT_EQ(en["kpis"].dump(), R"({"income":2000.0,"expense_operational":931.5,"savings":200.0,)"
                               R"("net":1068.5,"debt_payment":150.0,"refunds":0.0})");
  // The gap is card spending less card payments: 45.75 - 30 = 15.75.
  EXPECT_EQ(en["metrics"]["credit_card_expense_amount"], 45.75);
  EXPECT_EQ(en["metrics"]["credit_card_payment_amount"], 30.0);
  EXPECT_EQ(en["metrics"]["credit_card_gap_amount"], 15.75);
  EXPECT_EQ(en["budget"]["income"], 2000.0);
  // Food 400, Home 600, Transport 60 and Gym 50 make 1110. The 100 budgeted for Trip is savings
  // and is not in the sum.
  EXPECT_EQ(en["budget"]["expense_operational"], 1110.0);
  // Savings categories take part in the missing test, and their expenses are
  // not operational actuals.
  EXPECT_EQ(en["budget"]["missing_expense_categories"], Json::array({"Gym", "Trip"}));
  EXPECT_EQ(en["allocation"]["top_expense_categories"][0]["amount"], 750.0);
  EXPECT_EQ(en["goals_summary"]["items"][0],
            "Trip: 20.0% complete, 800.00 USD remaining. Deadline: 2025-12-31.");
  // The balance is 2000 - 931.50. The 200 put into the trip goal is not taken off, here or in the
  // net key figure.
  EXPECT_EQ(en["waterfall"]["summary"]["final_balance"], 1068.5);
  expect_golden(en, "master_report_2025_05_en.json");

  // Capitals and blanks around the stored language code must not matter.
  db.setting.set("language", " ES ");
  expect_golden(db.report.get_kelvo_master_report({.year = 2025, .month = 5}),
                "master_report_2025_05_es.json");
  // One view for each of the two reports asked for.
  EXPECT_EQ(views(), 2);
}

// Given the book's separators, the sentences show their figures in them; the
// payload's numbers and everything else stay as they are without them.
TEST_F(MasterReportTest, SentencesShowTheirFiguresInTheBooksSeparators) {
  build_ledger();
  db.setting.set("language", "es");
  Json plain = db.report.get_kelvo_master_report({.year = 2025, .month = 5});
  struct Book {
    core::NumberFormatConfig format;
    const char* surplus;
    const char* goal_item;
  };
  // The first string separates thousands and the second decimals. The two books differ only in the
  // surplus sentence, since 800,00 and 20,0 have no thousands to separate.
  const Book books[] = {
      {{".", ","},
       "✅ Vas bien: tienes 1.068,50 disponibles para asignar a nuevas metas.",
       "Trip: 20,0% completada, faltan 800,00 USD. Meta: 2025-12-31."},
      {{" ", ","},
       "✅ Vas bien: tienes 1 068,50 disponibles para asignar a nuevas metas.",
       "Trip: 20,0% completada, faltan 800,00 USD. Meta: 2025-12-31."},
  };
  // A figure with one or two decimals after a full stop; "1.068,50" is none.
  const std::regex plain_decimal(R"(\d\.\d\d?(\D|$))");
  for (const Book& book : books) {
    Json shown =
        db.report.get_kelvo_master_report({.year = 2025, .month = 5, .number_format = book.format});
    const Json& messages = shown["advisor"]["messages"];
    ASSERT_EQ(messages.size(), plain["advisor"]["messages"].size());
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::string text = messages[i]["text"].get<std::string>();
      EXPECT_FALSE(std::regex_search(text, plain_decimal)) << text;
      texts.push_back(text);
      // The message's other fields are the plain payload's.
      Json without_text = messages[i];
      Json plain_without_text = plain["advisor"]["messages"][i];
      without_text.erase("text");
      plain_without_text.erase("text");
      EXPECT_EQ(without_text, plain_without_text);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), book.surplus), texts.end()) << book.surplus;
    // Actual 931.50 against a budget of 1110 is 178.50 less, or 16.08%, shown with one decimal.
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Tus gastos operativos quedaron 16,1% por debajo del presupuesto."),
              texts.end());
    EXPECT_EQ(shown["goals_summary"]["items"][0], book.goal_item);
    // Every figure outside the sentences is the plain payload's.
    for (const char* section : {"advisor", "goals_summary"}) {
      // The reference called messages points into the advisor section, so it must not be used once
      // this loop has run.
      shown.erase(section);
    }
    // A copy, because plain is needed whole for the next book.
    Json rest = plain;
    rest.erase("advisor");
    rest.erase("goals_summary");
    EXPECT_EQ(shown, rest);
  }
}

TEST_F(MasterReportTest, BadPeriodsFailBeforeTheViewIsCounted) {
  struct Case {
    int year, month;
    const char* message;
  };
  // The second case is wrong in both parts and shows that the year is checked before the month.
  const Case cases[] = {{1899, 5, "year out of range"},
                        {10000, 0, "year out of range"},
                        {2025, 0, "month out of range"},
                        {2025, 13, "month out of range"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    kelvo::test::expect_error<ValueError>(
        [&] { db.report.get_kelvo_master_report({.year = c.year, .month = c.month}); }, c.message);
  }
  EXPECT_EQ(views(), 0);
  // January 1900 reads months of 1899 like any other.
  const Json first = db.report.get_kelvo_master_report({.year = 1900, .month = 1});
  // The history covers six months, so for January it starts five months back, in August of the
  // year before. The range check applies to the requested year and not to these.
  EXPECT_EQ(first["historical_stacked"]["income"][0]["period"], "1899-08");
  EXPECT_EQ(views(), 1);
}

TEST_F(MasterReportTest, TheViewCountStaysWhenTheReportFails) {
  // Without this table the report fails after the period was accepted and the view counted, and
  // the count is not rolled back. With the bad periods above, this fixes the order: check the
  // period, count the view, build the report.
  sql().execute("DROP TABLE income_expense_relations");
  EXPECT_ANY_THROW(db.report.get_kelvo_master_report({.year = 2025, .month = 5}));
  EXPECT_EQ(views(), 1);
}

TEST_F(MasterReportTest, SnapshotGroupsNonSavingsAmountsAndKeepsEveryRow) {
  build_ledger();
  const BudgetPeriodSnapshot may = db.report.budget_period_snapshot(2025, 5);
  ASSERT_TRUE(may.budget);
  EXPECT_EQ(may.budget->code, "B25");
  ASSERT_TRUE(may.amounts_by_type);
  // The five names are Food, Cafes, Home, Transport and Gym. Trip is left out because its category
  // is a savings one.
  const AmountMap& expense = may.amounts_by_type->at("expense");
  // Reading the budget filled a zero cell for Cafes.
  EXPECT_EQ(expense.size(), 5u);
  EXPECT_EQ(expense.at("Cafes"), 0.0);
  EXPECT_EQ(expense.count("Trip"), 0u);
  EXPECT_EQ(may.amounts_by_type->at("income").at("Salary"), 2000.0);
  ASSERT_TRUE(may.rows);
  // The rows leave nothing out: the five expense names, Salary and Trip.
  EXPECT_EQ(may.rows->size(), 7u);

  // A month of zero cells is no budget, but its rows are there.
  const BudgetPeriodSnapshot june = db.report.budget_period_snapshot(2025, 6);
  EXPECT_FALSE(june.budget);
  EXPECT_FALSE(june.amounts_by_type);
  ASSERT_TRUE(june.rows);
  // No default budget for the year.
  const BudgetPeriodSnapshot none = db.report.budget_period_snapshot(2024, 5);
  EXPECT_FALSE(none.budget || none.amounts_by_type || none.rows);
}

// get_budget_alerts takes no period, so the month comes from the clock. It has to stand in May
// again by then, as May is the month with budget amounts.
TEST_F(MasterReportTest, AlertsOfTheActiveBudgetInTodaysMonth) {
  EXPECT_TRUE(db.report.get_budget_alerts().empty());
  build_ledger();
  std::map<std::string, BudgetAlert> by_name;
  for (const BudgetAlert& a : db.report.get_budget_alerts())
    by_name[a.name] = a;
  // Progress is spent over budgeted: 750 / 600 = 1.25 is past the budget, and 45.75 / 60 = 0.7625
  // is near enough for a warning.
  EXPECT_EQ(by_name.at("Home").status, "exceeded");
  EXPECT_EQ(by_name.at("Home").spent_amount, 750.0);
  EXPECT_EQ(by_name.at("Home").progress, 1.25);
  EXPECT_EQ(by_name.at("Transport").status, "warning");
  EXPECT_EQ(by_name.at("Transport").progress, 45.75 / 60.0);
  EXPECT_EQ(by_name.at("Gym").status, "ok");
  EXPECT_EQ(by_name.at("Gym").progress, 0.0);
  EXPECT_FALSE(by_name.contains("Salary"));
  EXPECT_EQ(by_name.at("Home").to_json().dump(),
            R"({"name":"Home","budget_amount":600.0,"spent_amount":750.0,"progress":1.25,)"
            R"("status":"exceeded"})");
}

}  // namespace
}  // namespace kelvo::reports

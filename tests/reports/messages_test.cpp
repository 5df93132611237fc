/*
 * Checks the sentences the advisor writes from a month's finished metrics: which ones appear, in
 * what order, at what level and with what wording. The metrics are mostly filled in by hand, so a
 * test can set just the field it is about. generate analyses the goals first and hands the result,
 * the metrics and the settings of a Run to the message generator. The tests then pick messages out
 * by code with find, or compare the whole list of codes when order or number matters.
 */
#include "kelvo/reports/messages.hpp"

#include <gtest/gtest.h>

#include "kelvo/reports/goals.hpp"
#include "kelvo/reports/kpis.hpp"
#include "kelvo/reports/metrics.hpp"
#include "report_test_support.hpp"

namespace kelvo::reports {
namespace {

using test::goal;

// A month with income and expense and nothing else of note.
MetricsResult month_with(double income, double expense) {
  MetricsResult m;
  // Income and expense are stored both in the summary and as totals, and the two must agree. A
  // test that changes one by hand has to keep the other in step.
  m.current_summary.income = income;
  m.current_summary.expense_operational = expense;
  m.current_summary.net = income - expense;
  m.income_total = income;
  m.total_expense = expense;
  // The empty percentage means there is no earlier month to compare with, which leads to the
  // income_vs_previous_missing and expense_vs_previous_missing messages.
  m.income_vs_previous = {income, 0.0, std::nullopt, "neutral"};
  m.expense_vs_previous = {expense, 0.0, std::nullopt, "neutral"};
  m.freedom_margin_metrics = build_freedom_margin_metrics(income, expense);
  return m;
}

// Settings for one call of generate; a test names only those it changes. The threshold is a share,
// so 0.1 means 10%.
struct Run {
  std::vector<db::GoalRecord> goals{};
  int year = 2025;
  int month = 5;
  double threshold = 0.1;
  std::string language = "en";
};

// The generator receives pointers to the metrics, the goal analysis and the goals, so all three
// must live until generate() returns. The messages come back by value and can outlive them.
std::vector<AdvisorMessage> generate(const MetricsResult& m, const Run& run = {}) {
  const GoalAnalysisResult goals =
      GoalProgressAnalyzer(run.goals, run.year, run.month, run.language).analyze();
  return ReportMessageGenerator(
             {&m, &goals, &run.goals, run.year, run.month, run.threshold, run.language})
      .generate();
}

// Keeps the order of the messages, so an index found here is also valid in the message list.
std::vector<std::string> codes(const std::vector<AdvisorMessage>& messages) {
  std::vector<std::string> out;
  for (const AdvisorMessage& m : messages)
    out.push_back(m.code);
  return out;
}

// Returns the first match, or null if there is none. The pointer leads into the vector passed in,
// so that vector must be kept in a variable while the result is used.
const AdvisorMessage* find(const std::vector<AdvisorMessage>& messages, std::string_view code) {
  for (const AdvisorMessage& m : messages) {
    if (m.code == code)
      return &m;
  }
  return nullptr;
}

TEST(Advisor, ThresholdDropsOnlyTheSharesBelowIt) {
  MetricsResult m = month_with(1000.0, 1000.0);
  // Small and weekend spending are measured against the expense of 1000, the tag against the
  // income of 1000.
  m.small_total = 99.0;     // 9.9 %
  m.weekend_total = 100.0;  // 10.0 %
  m.weekend_days["2025-05-03"] = 100.0;
  m.top_tags = {{"Trip", 5000.0}};
  const auto kept = codes(generate(m));
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "small_expenses"), 0);
  // A share equal to the threshold stays: 100 / 1000 is exactly 10%.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "weekend_behavior"), 1);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "tag_impact"), 1);

  const auto all = codes(generate(m, {.threshold = 0.0}));
  EXPECT_EQ(std::count(all.begin(), all.end(), "small_expenses"), 1);

  // 500 %: only a tag at five times the income survives.
  const auto strict = generate(m, {.threshold = 5.0});
  EXPECT_FALSE(find(strict, "weekend_behavior") || find(strict, "small_expenses"));
  ASSERT_TRUE(find(strict, "tag_impact"));
  EXPECT_EQ(find(strict, "tag_impact")->text, "The #Trip tag has consumed 500.0% of your income.");
  // Only the two share messages are missing compared with a threshold of zero. The other messages
  // do not depend on it.
  EXPECT_EQ(codes(strict).size(), codes(generate(m, {.threshold = 0.0})).size() - 2);

  // A month without expense has shares of 0.0: dropped at the default.
  const auto quiet = generate(month_with(1000.0, 0.0));
  EXPECT_FALSE(find(quiet, "weekend_behavior") || find(quiet, "small_expenses"));
}

TEST(Advisor, NoIncomeMonthWithDebtInDeficitAndTheSortOrder) {
  MetricsResult m = month_with(0.0, 100.0);
  m.debt_payment_total = 40.0;
  // 40 of debt payments in 100 of expense. With no income there is no income percentage to set.
  m.debt_payment_expense_pct = 40.0;
  m.kelvo_50_30_20 = build_kelvo_50_30_20({}, 0.0, 100.0, 0.0);
  // A threshold of zero also keeps shares of 0.0, which is why small_expenses and weekend_behavior
  // are in the list below.
  const auto messages = generate(m, {.threshold = 0.0});
  // Compares the full list, so an extra message or a changed order fails here. There is no
  // freedom_margin entry, because without income there is no margin.
  EXPECT_EQ(codes(messages),
            (std::vector<std::string>{"deficit", "credit_debt_load", "expense_vs_previous_missing",
                                      "income_vs_previous_missing", "zero_income", "kelvo_50_30_20",
                                      "small_expenses", "weekend_behavior"}));
  EXPECT_EQ(find(messages, "deficit")->text,
            "⚠️ You spent more than you earned this month. You are using 100.00 from your "
            "reserves.");
  EXPECT_EQ(find(messages, "credit_debt_load")->level, "warning");
  EXPECT_EQ(find(messages, "credit_debt_load")->text,
            "You recorded 40.00 in credit card and debt payments, but there is not enough income "
            "in the period to measure their monthly weight.");
  EXPECT_EQ(find(messages, "kelvo_50_30_20")->text,
            "Your mix is 0.0% Needs / 0.0% Wants / 0.0% Savings. Total deviation 100.0%.");
}

// A net of exactly zero belongs to the surplus side; the deficit message needs a net below zero.
TEST(Advisor, RedAlertSortsWithTheDeficitAndNetZeroIsASurplus) {
  MetricsResult red = month_with(1000.0, 1200.0);
  const auto messages = generate(red, {.language = "es"});
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0].code, "deficit");
  EXPECT_EQ(messages[1].code, "freedom_margin");
  // (1000 - 1200) / 1000 is -20.0%.
  EXPECT_EQ(messages[1].text,
            "Tu Margen de Libertad es -20.0%. Zona: Alerta Roja. Tu estilo de vida esta costando "
            "mas que tu realidad actual.");

  const auto even = generate(month_with(500.0, 500.0));
  ASSERT_TRUE(find(even, "surplus"));
  EXPECT_EQ(find(even, "surplus")->text,
            "✅ You are doing well: you have 0.00 available to assign to new goals.");
  EXPECT_FALSE(find(even, "deficit"));
}

TEST(Advisor, FreedomMarginInTheConstructionZone) {
  // (1000 - 876.6) / 1000 is 12.34%, shown as 12.3%.
  const auto messages = generate(month_with(1000.0, 876.6));
  const AdvisorMessage* fm = find(messages, "freedom_margin");
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->level, "info");
  EXPECT_EQ(fm->text,
            "Your Freedom Margin is 12.3%. Zone: Construction Zone. You are doing well, but with "
            "limited room for mistakes or surprises.");
}

TEST(Advisor, ComparisonsBudgetAndMissingCategories) {
  MetricsResult m = month_with(1100.0, 450.0);
  // 1100 against 1000 is 10% more, and 450 is 10% less than 500 and 25% less than 600. The
  // sentences give the direction in words and the percentage without a sign.
  m.income_vs_previous = compare("income", 1100.0, 1000.0);
  m.expense_vs_previous = compare("expense_operational", 450.0, 500.0);
  m.budget_context.has_budget = true;
  m.budget_context.missing_expense_categories = {"Gym", "Rent"};
  m.expense_vs_budget = compare("expense_operational", 450.0, 600.0);
  const auto messages = generate(m, {.language = "es"});
  EXPECT_EQ(find(messages, "income_vs_previous")->text,
            "Los ingresos de este mes fueron 10.0% mayores en relación al mes pasado.");
  EXPECT_EQ(find(messages, "expense_vs_previous")->text,
            "Los gastos operativos fueron 10.0% menores en relación al mes pasado.");
  EXPECT_EQ(find(messages, "expense_vs_budget")->text,
            "Tus gastos operativos quedaron 25.0% por debajo del presupuesto.");
  // Having a budget is not enough: the income comparison was left empty, so its message is left
  // out.
  EXPECT_FALSE(find(messages, "income_vs_budget"));
  const auto kept = codes(messages);
  // Both missing categories use the same code, and find would return just the first. The position
  // gives access to the next message too, which must be the second category, in the order given.
  const auto gym = std::find(kept.begin(), kept.end(), "missing_budgeted_expense");
  ASSERT_NE(gym, kept.end());
  EXPECT_EQ(messages[static_cast<std::size_t>(gym - kept.begin())].text,
            "Gasto presupuestado no pagado: Gym.");
  EXPECT_EQ(messages[static_cast<std::size_t>(gym - kept.begin()) + 1].text,
            "Gasto presupuestado no pagado: Rent.");
}

TEST(Advisor, FocusGoalOverdueOnTrackOrOffTrack) {
  MetricsResult m = month_with(1000.0, 500.0);
  m.current_summary.savings = 100.0;
  // The goal has 400 of 1000. Its date, 15 May, falls before the end of the report month, so it
  // already counts as overdue.
  const auto overdue = generate(m, {.goals = {goal("Car", "1000", "400", "2025-05-15")}});
  EXPECT_EQ(find(overdue, "goal_overdue")->text,
            "The 'Car' goal is overdue and still needs 600.00 USD.");

  // Due at the end of the report month: one month left, all of it required.
  const auto due = generate(m, {.goals = {goal("Car", "1000", "400", "2025-05-31")}});
  EXPECT_FALSE(find(due, "goal_overdue"));
  // The three-month average is not set yet, so the 100 saved this month stands in for it.
  EXPECT_EQ(find(due, "goal_off_track")->text,
            "The 'Car' goal needs 600.00 USD per month to reach 2025-05-31, but your recent "
            "savings average is 100.00 USD.");

  // Seven months left from May to November: 600 / 7 a month; the three-month
  // average comes first.
  m.avg_3.savings = 90.0;
  const auto on_track = generate(m, {.goals = {goal("Car", "1000", "400", "2025-11-30")}});
  // 600 / 7 is 85.71 and the average of 90 covers it. The 100 of the current month is not used any
  // more.
  EXPECT_EQ(find(on_track, "goal_on_track")->text,
            "The 'Car' goal is on track: you are at 40.0% and need 85.71 USD per month to reach "
            "2025-11-30.");

  // Without a date there is no monthly amount to work out, so only progress and the remainder are
  // told.
  const auto undated = generate(m, {.goals = {goal("Car", "1000", "400")}});
  EXPECT_EQ(find(undated, "goal_progress")->text,
            "The 'Car' goal is 40.0% complete and still needs 600.00 USD.");
}

TEST(Advisor, GoalProjectionRoundsHalvesToEvenAndStaysInRange) {
  MetricsResult m = month_with(1000.0, 500.0);
  m.avg_3.savings = 100.0;
  // Captures the metrics by reference, so the changes to avg_3.savings between the calls below
  // take effect. The text is returned as a copy because the messages end with the call.
  const auto projection = [&](const char* target, int year, int month_) {
    const auto messages =
        generate(m, {.goals = {goal("", target, "0")}, .year = year, .month = month_});
    const AdvisorMessage* p = find(messages, "goal_projection");
    return p ? p->text : std::string("none");
  };
  // 250 / 100 is 2.5 months and rounds to 2, from November to January. 350 / 100 is 3.5 and rounds
  // to 4, to March. Rounding halves up would turn the first into 3 months.
  EXPECT_EQ(projection("250", 2025, 11),
            "At this savings pace, you will complete your 'Goal' goal in 2026-01.");
  EXPECT_EQ(projection("350", 2025, 11),
            "At this savings pace, you will complete your 'Goal' goal in 2026-03.");
  // 1e17 months ahead is beyond any date: no projection, no overflow.
  m.avg_3.savings = 0.01;
  EXPECT_EQ(projection("1000000000000000", 2025, 11), "none");
  m.avg_3.savings = 100.0;
  // Eleven months after January 9999 is the last month that can be shown. Twelve would need the
  // year 10000, so that projection is dropped.
  EXPECT_EQ(projection("1100", 9999, 1),
            "At this savings pace, you will complete your 'Goal' goal in 9999-12.");
  EXPECT_EQ(projection("1200", 9999, 1), "none");
}

}  // namespace
}  // namespace kelvo::reports

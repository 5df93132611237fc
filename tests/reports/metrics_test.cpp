/*
 * Checks the figures behind the monthly report, from single formulas up to the whole calculation.
 * The first tests call the small builder functions directly with plain numbers, mostly at the
 * edges of their rules. The later ones fill a ReportInputs with transactions, categories, goals or
 * a budget and pass it to compute, which runs the goal analysis and then the calculator on the
 * same inputs. Much of what they cover is which rows count towards a figure and what a figure
 * becomes when there is nothing to divide by.
 */
#include "kelvo/reports/metrics.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/dates.hpp"
#include "kelvo/reports/goals.hpp"
#include "report_test_support.hpp"

namespace kelvo::reports {
namespace {

using test::account;
using test::category;
using test::goal;
using test::month_inputs;
using test::txs;

// The goal analysis must come first because the calculator takes its result. Both read the same
// inputs, so the goals and the month can't disagree.
MetricsResult compute(const ReportInputs& in) {
  const GoalAnalysisResult goals =
      GoalProgressAnalyzer(in.savings_goals, in.year, in.month, in.language).analyze();
  return ReportMetricsCalculator(in, goals).compute();
}

TEST(FreedomMargin, ZonesFollowTheUnroundedMarginAndRedAlertOnlyBelowZero) {
  struct Case {
    double income, expense;
    std::optional<double> pct;
    const char* zone;
    const char* label;
    bool red_alert;
  };
  // The zone is chosen before rounding: an expense of 700.01 leaves 29.999%, which is reported as
  // 30.0 but is not fast_track. The red_alert zone already starts above zero, at 0.5% for example,
  // while the flag needs a margin below zero, as with 1001.
  const Case cases[] = {
      {1000, 700, 30.0, "fast_track", "via_rapida", false},
      {1000, 700.01, 30.0, "construction_zone", "zona_de_construccion", false},
      {1000, 900, 10.0, "construction_zone", "zona_de_construccion", false},
      {1000, 990, 1.0, "balance_point", "punto_de_equilibrio", false},
      {1000, 995, 0.5, "red_alert", "alerta_roja", false},
      {1000, 1000, 0.0, "red_alert", "alerta_roja", false},
      {1000, 1001, -0.1, "red_alert", "alerta_roja", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expense);
    const FreedomMarginMetrics m = build_freedom_margin_metrics(c.income, c.expense);
    EXPECT_EQ(m.pct, c.pct);
    EXPECT_EQ(m.zone, c.zone);
    EXPECT_EQ(m.label, c.label);
    EXPECT_EQ(m.is_red_alert, c.red_alert);
  }
  // Without income there is no margin, so everything stays empty and the flag stays off although
  // money was spent.
  const FreedomMarginMetrics none = build_freedom_margin_metrics(0.0, 100.0);
  EXPECT_FALSE(none.pct || none.zone || none.label || none.is_red_alert);
}

TEST(LifestyleInflation, ApplicableFromTenPercentAndAlertAtNinetyPercentOfIt) {
  struct Case {
    std::optional<double> income, expense;
    bool applicable, alert;
    std::optional<double> ratio;
  };
  // With income growth of 10.0 the alert starts at 9.0, so 8.99 gives none even though its ratio
  // also rounds to 0.9. The ratio is reported below the 10% limit too: 50 / 9.99 is 5.01. It is
  // empty when either growth is missing or negative.
  const Case cases[] = {
      {10.0, 9.0, true, true, 0.9},
      {10.0, 8.99, true, false, 0.9},
      {9.99, 50.0, false, false, 5.01},
      {25.0, -5.0, true, false, std::nullopt},
      {-10.0, 5.0, false, false, std::nullopt},
      {std::nullopt, 5.0, false, false, std::nullopt},
      {20.0, std::nullopt, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The -1 for a missing value only labels the failure message; the function under test gets the
    // empty value.
    SCOPED_TRACE(testing::Message() << c.income.value_or(-1) << " " << c.expense.value_or(-1));
    const LifestyleInflationMetrics m = build_lifestyle_inflation_metrics(c.income, c.expense);
    EXPECT_EQ(m.is_applicable, c.applicable);
    EXPECT_EQ(m.is_alert, c.alert);
    EXPECT_EQ(m.expense_to_income_growth_ratio, c.ratio);
  }
  // Growth rates and ratio are rounded to two decimals: 3.14159 / 12.345678 is 0.254, so 0.25.
  const LifestyleInflationMetrics rounded = build_lifestyle_inflation_metrics(12.345678, 3.14159);
  EXPECT_EQ(rounded.income_growth_pct, 12.35);
  EXPECT_EQ(rounded.expense_growth_pct, 3.14);
  EXPECT_EQ(rounded.expense_to_income_growth_ratio, 0.25);
}

TEST(SavingsEfficiency, LeakageNeedsASurplusAnActiveGoalAndNoContribution) {
  // The arguments are the net of the month, the amount put into goals and whether a goal is
  // active.
  const SavingsEfficiencyMetrics leak = build_savings_efficiency_metrics(400.0, 0.0, true);
  EXPECT_TRUE(leak.has_surplus_leakage_alert);
  EXPECT_EQ(leak.surplus_amount, 400.0);
  EXPECT_EQ(leak.surplus_leakage_amount, 400.0);
  EXPECT_EQ(leak.goal_funding_efficiency_pct, 0.0);

  // 100 of 400 is 25%. The other 300 is still reported as leakage, but any contribution turns the
  // alert off.
  const SavingsEfficiencyMetrics funded = build_savings_efficiency_metrics(400.0, 100.0, true);
  EXPECT_FALSE(funded.has_surplus_leakage_alert);
  EXPECT_EQ(funded.goal_funding_efficiency_pct, 25.0);
  EXPECT_EQ(funded.surplus_leakage_amount, 300.0);

  EXPECT_FALSE(build_savings_efficiency_metrics(400.0, 0.0, false).has_surplus_leakage_alert);
  // A negative net counts as a surplus of zero, so the efficiency has nothing to divide by and is
  // empty, not 0.0.
  const SavingsEfficiencyMetrics deficit = build_savings_efficiency_metrics(-50.0, 20.0, true);
  EXPECT_FALSE(deficit.has_surplus_leakage_alert);
  EXPECT_EQ(deficit.surplus_amount, 0.0);
  EXPECT_EQ(deficit.goal_funding_efficiency_pct, std::nullopt);
  EXPECT_EQ(deficit.surplus_leakage_amount, 0.0);
}

TEST(Kelvo503020, NeedsByRootNameKeywordsOverAllRoots) {
  AmountMap totals;
  totals["Renta"] = 500.0;
  totals["SUPERMERCADO centro"] = 200.0;
  totals["Ocio"] = 100.0;
  totals["Rent"] = 50.0;  // English names are wants
  const Kelvo503020 k = build_kelvo_50_30_20(totals, 2000.0, 850.0, 100.0);
  // Renta and the supermarket make 700 of 2000, so 35%. The match ignores case and accepts a
  // keyword inside a longer name.
  EXPECT_EQ(k.needs_pct, 35.0);
  // The remaining 150 of the 850 spent is wants, 7.5% of the income.
  EXPECT_EQ(k.wants_pct, 7.5);
  EXPECT_EQ(k.savings_pct, 5.0);
  // The distances from 50, 30 and 20 are added without their signs: 35 is 15 away, 7.5 is 22.5
  // away and 5 is 15 away.
  EXPECT_EQ(k.deviation_pct, 15.0 + 22.5 + 15.0);

  const Kelvo503020 none = build_kelvo_50_30_20(totals, 0.0, 850.0, 100.0);
  EXPECT_EQ(none.needs_pct, 0.0);
  EXPECT_EQ(none.wants_pct, 0.0);
  EXPECT_EQ(none.savings_pct, 0.0);
  // With all three shares at zero the distances are the targets themselves, 50 + 30 + 20.
  EXPECT_EQ(none.deviation_pct, 100.0);
}

TEST(CreditCardStats, TransfersIntoACardArePaymentsAndOtherRowsAreLeftOut) {
  // Account 2 is the card. An income row counts as a payment only if it is a transfer, which is
  // what separates the 100 from the refund of 15. Transfers out of the card and balance
  // adjustments are not spending either.
  const TransactionList raw = txs({
      {"expense", "120.10", "Food", {}, "2024-03-02", {}, 2},
      {"expense", "30", "Fuel", {}, "2024-03-03", {}, 2},
      {"income", "100", "Transfer", {}, "2024-03-04", {}, 2, 1},   // payment into the card
      {"expense", "100", "Transfer", {}, "2024-03-04", {}, 1, 1},  // its bank side
      {"expense", "40", "Transfer", {}, "2024-03-05", {}, 2, 1},   // card to bank
      {"income", "15", "Refund", {}, "2024-03-06", {}, 2},         // not a payment
      {"expense", "9", "Adjust", {}, "2024-03-07", {}, 2, 0, "balance_adjustment"},
      {"expense", "70", "Food", {}, "2024-03-08", {}, 3},
      {"expense", "70", "Food", {}, "2024-03-08", {}, std::nullopt},
  });
  const CreditCardStats s = compute_credit_card_stats(
      // Only the type "credit", exactly, is a card.
      raw, {account(1, "bank"), account(2, "credit"), account(3, "Credit")});
  EXPECT_EQ(s.expense_count, 2);
  // 120.10 + 30. The two rows of 70 are left out, one for an account of type "Credit" and one
  // without an account.
  EXPECT_EQ(s.expense_amount, 150.1);
  EXPECT_EQ(s.payment_count, 1);
  EXPECT_EQ(s.payment_amount, 100.0);
  EXPECT_EQ(s.gap_amount, 50.1);
}

TEST(MetricsCalculator, CardPaymentsComeFromTheRawMonthOnly) {
  ReportInputs in = month_inputs(2024, 3, {});
  // The transfer is put in the raw list alone, and the ordinary month list stays empty. The card
  // figures find it there, while income remains zero.
  in.month_transactions_raw = txs({{"income", "80", "Transfer", {}, "2024-03-04", {}, 2, 1}});
  in.accounts = {account(2, "credit")};
  const MetricsResult r = compute(in);
  EXPECT_EQ(r.credit_card.payment_count, 1);
  // More paid than spent gives a negative gap: 0 - 80.
  EXPECT_EQ(r.credit_card.gap_amount, -80.0);
  EXPECT_EQ(r.current_summary.income, 0.0);
}

TEST(MetricsCalculator, RootsByIdThenByNameAndTheInconsistentBucket) {
  ReportInputs in = month_inputs(2024, 3,
                                 txs({
                                     // By id: child Cafes of Food, stored text already renamed.
                                     {"expense", "12.5", "Cafes", 11},
                                     {"expense", "20", "Old cafe name", 11, "2024-03-12", "Latte"},
                                     // By name (no id): case and blanks do not matter.
                                     {"expense", "30", "  cafes ", std::nullopt},
                                     // Unknown text, and no text.
                                     {"expense", "5", "Misc", std::nullopt},
                                     {"expense", "7", std::nullopt, std::nullopt},
                                     // An expense filed under a child of an income category.
                                     {"expense", "40", "Bonus costs", 21},
                                     {"income", "1000", "Salary", 20},
                                     {"income", "50", "Gift", std::nullopt},
                                     // Savings expense: in no allocation.
                                     {"expense", "100", "Reserve", 30},
                                 }));
  in.categories = {category(10, "Food"), category(11, "Cafes", "expense", 10),
                   category(20, "Salary", "income"), category(21, "Bonus costs", "expense", 20),
                   category(30, "Reserve", "expense", std::nullopt, 1)};
  const MetricsResult r = compute(in);

  // Food, Misc, the uncategorized rows and Salary. Reserve is a savings category and does not
  // appear.
  ASSERT_EQ(r.top_category_totals.size(), 4u);
  // 12.5 and 20 reach Food through the category id, and 30 through the name "cafes", which leads
  // to Cafes and from there to its parent.
  EXPECT_EQ(r.top_category_totals.at("Food"), 62.5);
  EXPECT_EQ(r.top_category_totals.at("Misc"), 5.0);
  EXPECT_EQ(r.top_category_totals.at("(uncategorized)"), 7.0);
  // An expense keeps the root of its category even when that root is an income category. This is
  // the amount the waterfall sets apart further down.
  EXPECT_EQ(r.top_category_totals.at("Salary"), 40.0);
  const AmountMap& food = r.top_category_children.at("Food");
  ASSERT_EQ(food.size(), 3u);
  // Children by subcategory, else by the stored text as it is.
  EXPECT_EQ(food.begin()->first, "Cafes");
  EXPECT_EQ(food.at("Cafes"), 12.5);
  EXPECT_EQ(food.at("Latte"), 20.0);
  // Blanks around the stored text are removed but its case is kept, so this is a different child
  // from "Cafes".
  EXPECT_EQ(food.at("cafes"), 30.0);

  EXPECT_EQ(r.income_by_root.at("Salary"), 1000.0);
  // Gift is in no category, so its own text becomes the root.
  EXPECT_EQ(r.income_by_root.at("Gift"), 50.0);

  ASSERT_TRUE(r.inconsistent_waterfall_entry);
  EXPECT_EQ(*r.inconsistent_waterfall_entry,
            NamedAmount("Expenses with inconsistent category", 40.0));
  // The inconsistent amount gets its own label and comes last, whatever its size; by size, 40
  // would stand second.
  EXPECT_EQ(r.displayed_waterfall_categories.back().first, "Expenses with inconsistent category");
  // Food, Misc and the uncategorized rows. The inconsistent amount is not among the normal ones
  // but does count in the four totals.
  EXPECT_EQ(r.normal_waterfall_categories.size(), 3u);
  EXPECT_EQ(r.waterfall_category_totals.size(), 4u);
  // Largest first.
  EXPECT_EQ(r.top_categories.front(), NamedAmount("Food", 62.5));
  // 62.5 + 5 + 7 + 40. The 100 of savings is not part of the total.
  EXPECT_EQ(r.top_total, 114.5);
  // The largest expense root as a share of all roots; the dependence below does the same for
  // income, with Salary at 1000 of 1050.
  EXPECT_EQ(r.concentration_pct, 62.5 / 114.5 * 100.0);
  EXPECT_EQ(r.dependence_pct, 1000.0 / 1050.0 * 100.0);
}

TEST(MetricsCalculator, StackedHistoryResolvesByNameOnly) {
  ReportInputs in = month_inputs(2024, 3, txs({{"expense", "10", "Cafes", 11}}));
  in.categories = {category(10, "Food"), category(11, "Cafes", "expense", 10),
                   category(30, "Reserve", "expense", std::nullopt, 1)};
  // Fills October 2023 to March 2024, oldest first, so index 4 is February and index 5 is the
  // report month.
  for (int m = -5; m <= 0; ++m) {
    const auto [y, mo] = core::shift_month(2024, 3, m);
    in.historical_6.push_back(MonthTransactions{y, mo, {}});
  }
  // February: the same category under its old text, and a known one.
  in.historical_6[4].transactions = txs({
      {"expense", "10.004", "Coffee shops", 11, "2024-02-03"},
      {"expense", "5", "cafes", std::nullopt, "2024-02-04"},
      {"expense", "50", "Reserve", 30, "2024-02-05"},
      {"income", "300", "", std::nullopt, "2024-02-06"},
  });
  in.historical_6[5].transactions = in.month_transactions;
  const MetricsResult r = compute(in);

  const Json& expense = r.stacked_6["expense"];
  ASSERT_EQ(expense.size(), 6u);
  EXPECT_EQ(expense[0]["period"], "2023-10");
  EXPECT_EQ(expense[4]["period"], "2024-02");
  // Coffee shops carries the id of Cafes but stays a root of its own, because the history looks at
  // the text. "cafes" is a known name and goes to Food. The 10.004 is rounded to 10.0, and the
  // savings row is left out.
  EXPECT_EQ(expense[4]["segments"].dump(), R"({"Coffee shops":10.0,"Food":5.0})");
  EXPECT_EQ(expense[5]["segments"].dump(), R"({"Food":10.0})");
  EXPECT_EQ(r.stacked_6["income"][4]["segments"].dump(), R"j({"(uncategorized)":300.0})j");
  // A month without rows keeps its place with empty segments, so the list has six entries either
  // way.
  EXPECT_EQ(r.stacked_6["income"][0]["segments"].dump(), "{}");
}

TEST(MetricsCalculator, DailyWeekendSmallAndTagTotals) {
  ReportInputs in = month_inputs(2024, 3,
                                 txs({
                                     {"expense", "250", "Home", {}, "2024-03-09"},  // Saturday
                                     {"expense", "50", "Food", {}, "2024-03-10T20:15:00Z"},
                                     {"expense", "20", "Food", {}, "2024-03-11 08:00:00"},
                                     {"expense", "199.99", "Food", {}, "garbage"},
                                     {"income", "900", "Salary", {}, "2024-03-09"},
                                 }));
  // The keys are transaction ids, which run from 1 in the order of the rows: 1 is the 250 for Home
  // and 2 the 50 for Food.
  in.tags_by_tx[1] = {db::TagSummary{7, " Trip ", "", "", ""}};
  in.tags_by_tx[2] = {db::TagSummary{7, "Trip", "", "", ""}, db::TagSummary{8, " ", "", "", ""}};
  in.language = "es";
  const MetricsResult r = compute(in);

  const NamedAmounts days(r.daily_expense_totals.begin(), r.daily_expense_totals.end());
  // A time after the date is dropped. The row with an unreadable date belongs to no day, and the
  // income on the ninth is not added to that day's 250.
  EXPECT_EQ(days,
            (NamedAmounts{{"2024-03-09", 250.0}, {"2024-03-10", 50.0}, {"2024-03-11", 20.0}}));
  // The ninth is a Saturday and the tenth a Sunday: 250 + 50.
  EXPECT_EQ(r.weekend_total, 300.0);
  EXPECT_EQ(r.weekend_days.size(), 2u);
  // The 250 is too large to be small. The row with the unreadable date still counts here, as this
  // sum needs no day.
  EXPECT_EQ(r.small_total, 50.0 + 20.0 + 199.99);
  ASSERT_EQ(r.tag_totals.size(), 2u);
  // " Trip " and "Trip" are one tag once the blanks are gone. The 50 has two tags and counts in
  // full under both, so tag totals can add up to more than was spent.
  EXPECT_EQ(r.tag_totals.at("Trip"), 300.0);
  // A tag whose name is blank gets a label in the report's language.
  EXPECT_EQ(r.tag_totals.at("(sin tag)"), 50.0);
  EXPECT_EQ(r.tag_children.at("Trip").at("Home"), 250.0);
  EXPECT_EQ(r.top_tags.front(), NamedAmount("Trip", 300.0));
}

TEST(MetricsCalculator, BudgetContextListsBudgetedCategoriesWithoutActuals) {
  ReportInputs in = month_inputs(2024, 3,
                                 txs({
                                     {"income", "1000", "Salary", 1},
                                     {"expense", "80", "Food", 2},
                                     {"expense", "30", "Home", std::nullopt},  // no id
                                     {"expense", "-5", "Fun", 5},
                                 }));
  db::BudgetRecord budget;
  budget.id = 4;
  budget.code = "";
  in.budget = budget;
  BudgetAmountsByType by_type;
  by_type["income"]["Salary"] = 900.0;
  by_type["income"]["Bonus"] = 100.0;
  by_type["expense"]["Food"] = 100.0;
  by_type["expense"]["Home"] = 50.0;
  in.budget_monthly_by_type = std::move(by_type);
  const auto row = [](std::optional<std::int64_t> id, const char* type, const char* name,
                      const char* amount) {
    return BudgetSnapshotRow{id, type, name, 0, core::money_to_decimal(amount)};
  };
  // Bonus has no transaction at all. Home has one, but without an id it can't be matched to the
  // row, and the -5 for Fun is not a positive actual. Zero, NoId and the blank name are not
  // reported: the first has no budgeted amount, the others lack an id or a name.
  in.budget_category_rows = {row(1, "income", "Salary", "900"),
                             row(6, "income", "Bonus", "100"),
                             row(2, "expense", "Food", "100"),
                             row(3, "expense", "Home", "50"),
                             row(5, "expense", "Fun", "10"),
                             row(7, "expense", "Zero", "0"),
                             row(std::nullopt, "expense", "NoId", "5"),
                             row(8, "expense", "  ", "5")};
  const MetricsResult r = compute(in);
  const BudgetContextData& b = r.budget_context;
  EXPECT_TRUE(b.has_budget);
  EXPECT_EQ(b.budget_id, 4);
  EXPECT_EQ(b.budget_code, "");
  EXPECT_EQ(b.income, 1000.0);
  EXPECT_EQ(b.expense_operational, 150.0);
  EXPECT_EQ(b.missing_income_categories, std::vector<std::string>{"Bonus"});
  // The names are sorted, since the rows above have Home before Fun.
  EXPECT_EQ(b.missing_expense_categories, (std::vector<std::string>{"Fun", "Home"}));
  ASSERT_TRUE(r.income_vs_budget);
  EXPECT_EQ(r.income_vs_budget->base, 1000.0);
  // Actual less budget: 80 + 30 - 5 = 105, against 150. The row without an id counts in this total
  // although it could not be matched by category.
  EXPECT_EQ(r.expense_vs_budget->variance, -45.0);

  // The budget record is still set. Without monthly amounts it does not count as a budget, and the
  // comparisons with it are empty.
  in.budget_monthly_by_type = BudgetAmountsByType{};
  EXPECT_FALSE(compute(in).budget_context.has_budget);
  EXPECT_FALSE(compute(in).income_vs_budget);
}

TEST(MetricsCalculator, GoalContributionsOldestGoalOfACategoryWins) {
  ReportInputs in = month_inputs(2024, 3,
                                 txs({
                                     {"expense", "100", "Trip fund", 40},
                                     {"expense", "50", "Car fund", 41},
                                     {"expense", "0", "Car fund", 41},
                                     {"income", "70", "Car fund", 41},
                                     {"expense", "30", "Other", 42},
                                 }));
  // Newest first: "Zeta" (newer) and "Alpha" (older) share category 40.
  in.savings_goals = {goal("Zeta", "500", "0", {}, 40), goal(" Car ", "900", "100", {}, 41),
                      goal("Alpha", "800", "0", {}, 40)};
  const MetricsResult r = compute(in);
  const GoalContributionMetrics& g = r.goal_contribution_metrics;
  // The 100 and the first 50. A zero amount, an income row and a category without a goal are not
  // contributions.
  EXPECT_EQ(g.count, 2);
  EXPECT_EQ(g.amount, 150.0);
  ASSERT_EQ(g.by_goal.size(), 2u);
  // Alpha stands later in the list and is therefore the older of the two, so it takes the 100 and
  // Zeta gets no entry.
  EXPECT_EQ(g.by_goal.begin()->first, "Alpha");
  EXPECT_EQ(g.by_goal.at("Alpha"), 100.0);
  EXPECT_EQ(g.by_goal.at("Car"), 50.0);
  // The average of the goals' own percentages: Car has 100 of 900, or 11.1%, the other two have
  // 0%, and a third of that is 3.7. Total saved over total target would give 4.5.
  EXPECT_EQ(r.goal_completion_index_pct, 3.7);
}

TEST(MetricsCalculator, MonthWithoutIncomeAndANegativeBalance) {
  ReportInputs in = month_inputs(2024, 4, txs({{"expense", "1500", "Food", {}, "2024-04-02"}}));
  in.account_balance_total = -500.0;
  const MetricsResult r = compute(in);
  EXPECT_EQ(r.days_in_month, 30);
  // Spread over all 30 days of April and not just the days with spending: 1500 / 30.
  EXPECT_EQ(r.avg_daily_expense, 50.0);
  EXPECT_EQ(r.daily_living_cost, 50.0);
  // The balance divided by the daily cost, -500 / 50. A negative balance gives negative days and
  // is not cut off at zero.
  EXPECT_EQ(r.burn_days, -10.0);
  // This and the next three figures divide by income, so with none they are empty and not zero.
  EXPECT_EQ(r.savings_rate, std::nullopt);
  EXPECT_EQ(r.debt_payment_income_pct, std::nullopt);
  EXPECT_EQ(r.expense_income_ratio, std::nullopt);
  EXPECT_EQ(r.dependence_pct, std::nullopt);
  EXPECT_FALSE(r.freedom_margin_metrics.zone);
  EXPECT_EQ(r.kelvo_50_30_20.deviation_pct, 100.0);
  // No goals leaves the index empty, unlike the test below, where a finished goal still counts.
  EXPECT_EQ(r.goal_completion_index_pct, std::nullopt);
  EXPECT_FALSE(r.savings_efficiency_metrics.has_surplus_leakage_alert);
  EXPECT_EQ(r.net_after_expenses, -1500.0);
  EXPECT_EQ(r.income_vs_previous.pct, std::nullopt);
  EXPECT_TRUE(r.generic_analysis.contains("flow"));
}

TEST(MetricsCalculator, AllGoalsAchievedGiveACompletionIndexOfHundred) {
  ReportInputs in = month_inputs(2024, 3, {});
  in.savings_goals = {goal("Done", "100", "100")};
  // A goal that has reached its target stays in the average, so the result is 100 and not empty.
  EXPECT_EQ(compute(in).goal_completion_index_pct, 100.0);
}

}  // namespace
}  // namespace kelvo::reports

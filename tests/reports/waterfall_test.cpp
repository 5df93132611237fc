/*
 * Checks the waterfall chart and the income-versus-expense section through the JSON they produce.
 * `totals` makes the month's amounts, and `build` sends them through the category split and then
 * the chart builder, so a failure in a chart test can come from either stage. Several tests
 * compare whole dumps, which makes key order and number format part of what is checked.
 */
#include "kelvo/reports/waterfall.hpp"

#include <gtest/gtest.h>

namespace kelvo::reports {
namespace {

// `net` is taken as given and is not worked out from `income` and `totals`. A test that checks
// where the last expense ends has to pass figures that agree, such as 1000 income, 800 expenses
// and 200 net.
Json build(double income, double net, const AmountMap& totals, const std::string& lang = "en") {
  WaterfallCategories w = build_waterfall_categories(totals, lang);
  WaterfallChartBuilder::Options o;
  o.income_total = income;
  o.net_after_expenses = net;
  o.displayed_categories = w.displayed;
  o.remaining_categories = w.remaining;
  o.normal_categories = w.normal;
  o.inconsistent_entry = w.inconsistent_entry;
  o.all_waterfall_category_totals = w.totals;
  o.language = lang;
  return WaterfallChartBuilder(std::move(o)).build();
}

// Order of entry matters, because the split breaks ties by first appearance. A repeated name
// replaces the earlier amount and does not add to it.
AmountMap totals(std::initializer_list<std::pair<const char*, double>> entries) {
  AmountMap m;
  for (const auto& [name, amount] : entries)
    m[name] = amount;
  return m;
}

TEST(Waterfall, SurplusStepsFromIncomeToTheMonthBalance) {
  // B is entered first but A comes out first, since larger amounts lead. Each step starts where
  // the one before ended: 1000 to 500, then 500 to 200, which is the net.
  const Json w = build(1000.0, 200.0, totals({{"B", 300.0}, {"A", 500.0}}));
  EXPECT_EQ(w["steps"].dump(),
            R"([{"label":"Total net income","kind":"income_total","value":1000.0,"start":0.0,)"
            R"("end":1000.0,"baseline":0.0},)"
            R"({"label":"A","kind":"expense","value":-500.0,"start":1000.0,"end":500.0,)"
            R"("is_grouped":false},)"
            R"({"label":"B","kind":"expense","value":-300.0,"start":500.0,"end":200.0,)"
            R"("is_grouped":false},)"
            R"({"label":"Month balance","kind":"month_balance","value":200.0,"start":200.0,)"
            R"("end":200.0,"baseline":0.0}])");
  EXPECT_EQ(w["summary"].dump(),
            R"({"status":"surplus","net_after_expenses":200.0,"financing_amount":0.0,)"
            R"("savings_allocation":0.0,"final_balance":200.0,"expense_categories_count":2,)"
            R"("displayed_expense_categories_count":2,"displayed_expense_steps_count":2,)"
            R"("grouped_other_expenses_count":0,"has_grouped_other_expenses":false,)"
            R"("inconsistent_bucket_present":false})");
}

TEST(Waterfall, DeficitEndsWithFinancingAndNoClosingStep) {
  // Zero and negative totals make no step and are not counted, so Food is the single expense. It
  // takes the balance from 0 to -100, and the financing step of 100 brings it back to 0.
  const Json w = build(0.0, -100.0, totals({{"Food", 100.0}, {"Zero", 0.0}, {"Neg", -3.0}}), "es");
  const Json& steps = w["steps"];
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0]["label"], "Ingreso total neto");
  EXPECT_EQ(steps[0]["value"], 0.0);
  EXPECT_EQ(steps[1]["start"], 0.0);
  EXPECT_EQ(steps[1]["end"], -100.0);
  EXPECT_EQ(steps[2].dump(), R"({"label":"Deuda / uso de ahorro","kind":"financing",)"
                             R"("value":100.0,"start":-100.0,"end":0.0})");
  EXPECT_EQ(w["summary"]["status"], "deficit");
  EXPECT_EQ(w["summary"]["financing_amount"], 100.0);
  EXPECT_EQ(w["summary"]["final_balance"], 0.0);
  EXPECT_EQ(w["summary"]["expense_categories_count"], 1);
}

TEST(Waterfall, BalancedMonthClosesWithAZeroFinalTotal) {
  // 500 less 500 leaves nothing, and the closing step then has the kind `final_total` where a
  // surplus has `month_balance`.
  const Json w = build(500.0, 0.0, totals({{"Rent", 500.0}}));
  EXPECT_EQ(w["steps"].back().dump(),
            R"({"label":"Monthly flow close","kind":"final_total","value":0.0,"start":0.0,)"
            R"("end":0.0,"baseline":0.0})");
  EXPECT_EQ(w["summary"]["status"], "balanced");
}

TEST(Waterfall, CategoriesBeyondSixFoldIntoOtherExpensesAndInconsistentGoesLast) {
  // By amount the normal categories run C2, C3, C4, C5, C6, C7, C8, C1. The first six stay, and C8
  // and C1 fold into 20 + 10 = 30. The inconsistent entry takes none of the six places and is put
  // after the group, although its 50 is larger.
  const AmountMap month = totals({{"C1", 10.0},
                                  {"Expenses with inconsistent category", 50.0},
                                  {"C2", 80.0},
                                  {"C3", 70.0},
                                  {"C4", 60.0},
                                  {"C5", 50.0},
                                  {"C6", 40.0},
                                  {"C7", 30.0},
                                  {"C8", 20.001}});
  const WaterfallCategories c = build_waterfall_categories(month, "en");
  ASSERT_EQ(c.totals.size(), 9u);
  // Ties keep first appearance: the inconsistent entry before C5.
  EXPECT_EQ(c.totals[3].first, "Expenses with inconsistent category");
  EXPECT_EQ(c.totals[4].first, "C5");
  EXPECT_EQ(c.normal.size(), 8u);
  ASSERT_EQ(c.remaining.size(), 2u);
  // 20.001 is rounded to cents in the split itself, before the chart sees it.
  EXPECT_EQ(c.remaining[0], NamedAmount("C8", 20.0));
  ASSERT_EQ(c.displayed.size(), 8u);
  EXPECT_EQ(c.displayed[6], NamedAmount("Other expenses", 30.0));
  EXPECT_EQ(c.displayed[7], NamedAmount("Expenses with inconsistent category", 50.0));

  const Json w = build(1000.0, 590.0, month);
  const Json& steps = w["steps"];
  // One income step, eight expense steps and one closing step. The six shown categories take 1000
  // down to 670, the group to 640 and the inconsistent entry to 590, the net passed in.
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[7]["label"], "Other expenses");
  EXPECT_EQ(steps[7]["is_grouped"], true);
  EXPECT_EQ(steps[7]["value"], -30.0);
  EXPECT_EQ(steps[8]["is_grouped"], false);
  EXPECT_EQ(steps[8]["end"], 590.0);
  const Json& s = w["summary"];
  // The three counts differ: 9 covers each positive category, 6 just the normal ones shown by
  // name, and 8 adds the group and the inconsistent entry as steps.
  EXPECT_EQ(s["expense_categories_count"], 9);
  EXPECT_EQ(s["displayed_expense_categories_count"], 6);
  EXPECT_EQ(s["displayed_expense_steps_count"], 8);
  EXPECT_EQ(s["grouped_other_expenses_count"], 2);
  EXPECT_EQ(s["has_grouped_other_expenses"], true);
  EXPECT_EQ(s["inconsistent_bucket_present"], true);
}

TEST(Waterfall, ARealOtherExpensesCategoryIsMarkedGroupedOnlyWhenThereIsARest) {
  const Json few = build(100.0, 90.0, totals({{"Other expenses", 10.0}}));
  EXPECT_EQ(few["steps"][1]["is_grouped"], false);
  // Seven normal categories leave G over, so the group has the same label as the real category.
  // The real one leads with 100 at step 1 and the group closes the expenses at step 7. Both carry
  // the flag, so label and flag together do not tell them apart.
  const Json many = build(1000.0, 0.0,
                          totals({{"Other expenses", 100.0},
                                  {"B", 90.0},
                                  {"C", 80.0},
                                  {"D", 70.0},
                                  {"E", 60.0},
                                  {"F", 50.0},
                                  {"G", 40.0}}));
  EXPECT_EQ(many["steps"][1]["is_grouped"], true);
  EXPECT_EQ(many["steps"][7]["is_grouped"], true);
}

TEST(IncomeVsExpense, GroupsLinksByIncomeNameInTextOrder) {
  const auto link = [](const char* income, const char* expense) {
    db::CategoryRelationRecord r;
    r.income_category_name = income;
    r.expense_category_name = expense;
    return r;
  };
  // With no links, or just one without an income name, the section is null and not an empty array.
  EXPECT_TRUE(build_income_vs_expense_section({}, {}, {}).is_null());
  EXPECT_TRUE(build_income_vs_expense_section({link("", "Food")}, {}, {}).is_null());

  AmountMap income;
  income["Salary"] = 2000.004;
  AmountMap expense;
  expense["Food"] = 300.0;
  // Names are matched by case: this entry must not add to Food, which stays at 300.
  expense["food"] = 1.0;
  // The links are given out of order to show that both incomes and their expenses are sorted. Food
  // counts in full under Bonus and under Salary, with no sharing out. Bonus and Home have no
  // amount in the maps and appear with 0.0.
  const Json section = build_income_vs_expense_section(
      {link("Salary", "Home"), link("Bonus", "Food"), link("Salary", "Food")}, income, expense);
  EXPECT_EQ(section.dump(),
            R"([{"income_category":"Bonus","income_amount":0.0,)"
            R"("expenses":[{"category":"Food","amount":300.0}],"expense_total":300.0},)"
            R"({"income_category":"Salary","income_amount":2000.0,)"
            R"("expenses":[{"category":"Food","amount":300.0},{"category":"Home","amount":0.0}],)"
            R"("expense_total":300.0}])");
}

}  // namespace
}  // namespace kelvo::reports

/*
 * Pins the exact text that the compound interest, loan and savings goal calculators show, in
 * English and Spanish. Each view function takes the numeric input, runs the projection and returns
 * it together with its finished sentences; the cell functions then format one column of one
 * projection row. The tests follow that path and compare summaries, messages and cells with
 * literals, so a change in rounding, wording or column order shows up here. The last test takes a
 * simulated goal one step further, into the amount and date that prefill a new goal.
 */
#include "kelvo/app/view_services/calculator_views.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace kelvo::app::view_services {
namespace {

using finance::AmortizationMethod;
using finance::PaymentFrequency;
using namespace std::chrono_literals;

TEST(CalculatorViewsTest, MoneyIsWrittenWithFixedSeparatorsAfterTheCurrency) {
  struct Case {
    double amount;
    const char* expected;
  };
  // Rounding happens before grouping: 999.999 becomes 1000.00 and so gains a separator. The minus
  // sign stands between the currency and the digits, and it survives even when the rounded amount
  // is zero.
  const Case cases[] = {
      {1234.5, "USD 1,234.50"},
      {-1234.5, "USD -1,234.50"},
      {0.0, "USD 0.00"},
      {999.999, "USD 1,000.00"},
      {1e12, "USD 1,000,000,000,000.00"},
      // Two decimals from the exact binary value, ties to even.
      {2.675, "USD 2.67"},
      {0.125, "USD 0.12"},
      {-0.001, "USD -0.00"},
      // A projection that overflows the double range stays readable.
      {std::numeric_limits<double>::infinity(), "USD inf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(calculator_money(c.amount, "USD"), c.expected) << c.amount;
}

TEST(CalculatorViewsTest, MoneyAndPercentCellsFollowTheGivenSeparators) {
  // The thousands separator comes first and the decimal separator second, so 13346.67 reads
  // 13.346,67.
  const core::NumberFormatConfig spanish{".", ","};
  EXPECT_EQ(calculator_money(13346.67, "EUR", spanish), "EUR 13.346,67");
  EXPECT_EQ(calculator_money(-1234.5, "EUR", {" ", ","}), "EUR -1 234,50");
  // A manual 150 a month for 24 months gives 3,600, which is 72% of 5,000 and 1,400 short. The
  // separators must reach the message, the difference and the percent cell alike.
  const GoalScenarioView view = goal_scenario_view(
      {5000.0, 2.0, finance::PaymentFrequency::MONTHLY, 0.0, 0.0, 150.0}, "EUR", "es", spanish);
  EXPECT_EQ(goal_scenario_cell(view.simulation.rows.back(), 5, "EUR", spanish), "EUR 3.600,00");
  EXPECT_EQ(goal_scenario_cell(view.simulation.rows.back(), 6, "EUR", spanish), "72,00%");
  EXPECT_NE(view.message.find("EUR 3.600,00"), std::string::npos) << view.message;
  // The difference puts its sign before the currency, unlike calculator_money, which writes "EUR
  // -1 234,50".
  EXPECT_EQ(view.difference, "-EUR 1.400,00");
}

TEST(CalculatorViewsTest, CurrencyIsTrimmedAndUpperCasedWithUsdForNothing) {
  EXPECT_EQ(calculator_currency(" eur\t"), "EUR");
  EXPECT_EQ(calculator_currency("crc"), "CRC");
  EXPECT_EQ(calculator_currency(""), "USD");
  // The no-break space is two bytes in UTF-8, so trimming has to recognise it as a character; what
  // remains is empty and falls back to USD.
  EXPECT_EQ(calculator_currency("  \u00A0"), "USD");
}

TEST(CalculatorViewsTest, CompoundInterestDefaultsAreAllZerosWithAZeroShare) {
  const CompoundInterestView en =
      compound_interest_view({0.0, 5.0, PaymentFrequency::MONTHLY, 10.0, 0.0}, "USD", "en");
  EXPECT_EQ(en.projection.rows.size(), 120U);
  // Interest and final amount are both zero here. A plain division would yield NaN, which compares
  // unequal to 0.0 and would also spoil the percentage in the summary.
  EXPECT_EQ(en.interest_share, 0.0);
  EXPECT_EQ(en.summary,
            "Final amount: USD 0.00 | Own capital: USD 0.00 | Interest earned: USD 0.00 "
            "(0.00% of total)");
  EXPECT_EQ(en.message,
            "In this scenario you would contribute USD 0.00 and end up with USD 0.00. If you "
            "invest instead of spending, the opportunity cost would be USD 0.00.");
}

TEST(CalculatorViewsTest, CompoundInterestTextsNameTheProjectionsFigures) {
  // 10,000 at 5 % monthly for 10 years with 100 a month: 31,998.32 at the
  // end, of which 9,998.32 interest; 12,000 contributed on top of the fund.
  const CompoundInterestView es =
      compound_interest_view({10000.0, 5.0, PaymentFrequency::MONTHLY, 10.0, 100.0}, "EUR", "es");
  // Own capital is 10,000 + 12,000 = 22,000, and the interest share is 9,998.32 / 31,998.32 =
  // 31.25%. The message counts the 12,000 of periodic contributions alone, without the starting
  // fund.
  EXPECT_EQ(es.summary,
            "Monto final: EUR 31,998.32 | Capital propio: EUR 22,000.00 | Intereses ganados: "
            "EUR 9,998.32 (31.25% del total)");
  EXPECT_EQ(es.message,
            "En este escenario aportarías EUR 12,000.00 y terminarías con EUR 31,998.32. Si "
            "inviertes en lugar de gastar, el costo de oportunidad sería EUR 31,998.32.");
  const auto& last = es.projection.rows.back();
  // Interest accrues on the opening balance before the contribution is added: 31,765.96 × 5% / 12
  // = 132.36, then 31,765.96 + 132.36 + 100.00 = 31,998.32.
  const std::string cells[] = {"120",           "Año 10 / Período 12", "EUR 31,765.96",
                               "EUR 132.36",    "EUR 100.00",          "EUR 31,998.32",
                               "EUR 22,000.00", "EUR 9,998.32"};
  for (std::size_t column = 0; column < std::size(cells); ++column)
    EXPECT_EQ(compound_interest_cell(last, column, "EUR"), cells[column]) << column;
  // A column index one past the last key gives empty text instead of reading out of range.
  EXPECT_EQ(compound_interest_cell(last, COMPOUND_INTEREST_COLUMN_KEYS.size(), "EUR"), "");
}

TEST(CalculatorViewsTest, LoanTextsFollowTheMethodOfTheResult) {
  struct Case {
    AmortizationMethod method;
    const char* language;
    const char* summary;
    const char* message;
  };
  // The loan runs 60 months at 1% a month. The German method repays 10,000 / 60 = 166.67 each
  // time, so the first payment adds 100.00 interest (266.67) and the last adds 1.67 (168.33). In
  // the French rows 60 × 222.44 would be 13,346.40; the expected 13,346.67 therefore comes from
  // unrounded payments, not from the displayed one.
  const Case cases[] = {
      {AmortizationMethod::FRENCH, "en",
       "Initial payment: USD 222.44 | Final payment: USD 222.44 | Total paid: USD 13,346.67 | "
       "Total interest: USD 3,346.67",
       "Your payment will be almost constant. At first you pay more interest and toward the end "
       "you amortize more principal."},
      {AmortizationMethod::GERMAN, "en",
       "Initial payment: USD 266.67 | Final payment: USD 168.33 | Total paid: USD 13,050.00 | "
       "Total interest: USD 3,050.00",
       "Your principal amortization is constant and payments decrease over time as the balance "
       "falls."},
      {AmortizationMethod::GERMAN, "es",
       "Cuota inicial: USD 266.67 | Cuota final: USD 168.33 | Total pagado: USD 13,050.00 | "
       "Intereses totales: USD 3,050.00",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(finance::to_text(c.method)) + " " + c.language);
    const LoanAmortizationView view = loan_amortization_view(
        {10000.0, 12.0, PaymentFrequency::MONTHLY, 5.0, c.method}, "USD", c.language);
    EXPECT_EQ(view.projection.rows.size(), 60U);
    EXPECT_EQ(view.summary, c.summary);
    // A null message means the full sentence is not pinned for that case; a Spanish word in it is
    // enough to show that the language was applied.
    if (c.message != nullptr)
      EXPECT_EQ(view.message, c.message);
    else
      EXPECT_NE(view.message.find("amortización"), std::string::npos) << view.message;
  }
}

TEST(CalculatorViewsTest, LoanCellsShowTheFirstPeriod) {
  const LoanAmortizationView view = loan_amortization_view(
      {10000.0, 12.0, PaymentFrequency::MONTHLY, 1.0, AmortizationMethod::FRENCH}, "USD", "en");
  // 888.49 a month: 100 interest and 788.49 principal in the first month.
  const std::string cells[] = {"1",          "Year 1 / Period 1", "USD 10,000.00", "USD 888.49",
                               "USD 100.00", "USD 788.49",        "USD 9,211.51",  "USD 100.00",
                               "USD 788.49"};
  for (std::size_t column = 0; column < std::size(cells); ++column)
    EXPECT_EQ(loan_amortization_cell(view.projection.rows.front(), column, "USD"), cells[column])
        << column;
}

TEST(CalculatorViewsTest, GoalScenarioTextsByModeAndReachability) {
  struct Case {
    const char* name;
    finance::SavingsGoalSimulationInput input;
    const char* language;
    const char* summary;
    const char* message;
  };
  // An empty last input asks for the automatic contribution, while a number is a manual one. The
  // required amount is worked out in both modes: 5,000 / 24 = 208.33 is raised to 208.34 so the
  // goal is met, and 24 × 208.34 = 5,000.16 explains the 0.16 surplus. With a manual amount the
  // message depends on whether the target is reached, and a shortfall is worded as a positive
  // 1,400.00 although the summary shows it as negative.
  const Case cases[] = {
      {"automatic",
       {5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt},
       "en",
       "Required contribution: USD 208.34 | Used contribution: USD 208.34 | Final amount: USD "
       "5,000.16 | Difference vs goal: USD 0.16 | Completion: 100.00% | Status: reachable",
       "You need to save approximately USD 208.34 per period to reach the goal."},
      // A target below a cent a period: a cent each, as the rows show.
      {"automatic of a cent",
       {0.01, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt},
       "en",
       "Required contribution: USD 0.01 | Used contribution: USD 0.01 | Final amount: USD "
       "0.24 | Difference vs goal: USD 0.23 | Completion: 2,400.00% | Status: reachable",
       "You need to save approximately USD 0.01 per period to reach the goal."},
      {"manual short",
       {5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, 150.0},
       "en",
       "Required contribution: USD 208.34 | Used contribution: USD 150.00 | Final amount: USD "
       "3,600.00 | Difference vs goal: -USD 1,400.00 | Completion: 72.00% | Status: not reachable",
       "With this contribution you would reach USD 3,600.00. You would need USD 1,400.00 more to "
       "meet your goal."},
      {"manual beyond",
       {5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, 300.0},
       "en",
       "Required contribution: USD 208.34 | Used contribution: USD 300.00 | Final amount: USD "
       "7,200.00 | Difference vs goal: USD 2,200.00 | Completion: 144.00% | Status: reachable",
       "With this contribution you would reach USD 7,200.00. You can save this plan as a goal."},
      {"manual short es",
       {5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, 150.0},
       "es",
       "Aporte requerido: USD 208.34 | Aporte usado: USD 150.00 | Monto final: USD 3,600.00 | "
       "Diferencia vs meta: -USD 1,400.00 | Cumplimiento: 72.00% | Estado: no alcanzable",
       "Con este aporte llegarías a USD 3,600.00. Te faltarían USD 1,400.00 para cumplir tu "
       "objetivo."},
      // More saved up front than the target: nothing to contribute, and the
      // automatic message still names the (zero) contribution.
      {"automatic beyond",
       {10000.0, 1.0, PaymentFrequency::MONTHLY, 12000.0, 0.0, std::nullopt},
       "en",
       "Required contribution: USD 0.00 | Used contribution: USD 0.00 | Final amount: USD "
       "12,000.00 | Difference vs goal: USD 2,000.00 | Completion: 120.00% | Status: reachable",
       "You need to save approximately USD 0.00 per period to reach the goal."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GoalScenarioView view = goal_scenario_view(c.input, "USD", c.language);
    EXPECT_EQ(view.summary, c.summary);
    EXPECT_EQ(view.message, c.message);
  }
}

// The automatic contribution is whole cents that reach the goal, and the
// figures the simulator shows are its schedule's: each row adds that
// contribution and the last row ends on the final amount.
TEST(CalculatorViewsTest, TheAutomaticContributionIsWholeCentsAndTheScheduleEndsOnTheFinalAmount) {
  // The inputs cover targets smaller than a cent per period (0.05 over 40 quarters), an uneven
  // split, a starting balance with growth, and 2,400 / 24, which divides evenly into 100.00.
  const finance::SavingsGoalSimulationInput cases[] = {
      {0.01, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt},
      {0.05, 10.0, PaymentFrequency::QUARTERLY, 0.0, 0.0, std::nullopt},
      {5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt},
      {1234.57, 3.0, PaymentFrequency::MONTHLY, 100.0, 4.5, std::nullopt},
      {2400.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt},
  };
  for (const finance::SavingsGoalSimulationInput& input : cases) {
    SCOPED_TRACE(input.target_amount);
    const GoalScenarioView view = goal_scenario_view(input, "USD", "en");
    const finance::SavingsGoalSimulation& s = view.simulation;
    // The checks below call back() on the rows, which is undefined for an empty vector, so the
    // test has to stop here instead of carrying on.
    ASSERT_FALSE(s.rows.empty());
    const double cents = s.periodic_contribution * 100.0;
    // Most cent amounts have no exact double, so the product may miss a whole number by a tiny
    // error; the tolerance absorbs that and still rejects a fraction of a cent.
    EXPECT_NEAR(cents, std::round(cents), 1e-6) << s.periodic_contribution;
    // Guards the tiny targets: 0.01 / 24 rounded to the nearest cent would be zero, and the goal
    // would stay out of reach.
    EXPECT_GT(s.periodic_contribution, 0.0);
    EXPECT_EQ(s.required_contribution, s.periodic_contribution);
    EXPECT_TRUE(s.is_reachable);
    // The slack covers floating-point error from adding up many periods, far below a cent.
    EXPECT_GE(s.final_amount + 1e-9, input.target_amount);
    const std::string used = calculator_money(s.periodic_contribution, "USD");
    // Column 4 is the contribution and column 5 the closing balance. Comparing formatted text
    // checks what the user reads, so the rows, the message and the final amount cannot differ by a
    // displayed cent.
    for (const finance::SavingsGoalSimulationRow& row : s.rows)
      EXPECT_EQ(goal_scenario_cell(row, 4, "USD"), used) << row.period;
    EXPECT_EQ(goal_scenario_cell(s.rows.back(), 5, "USD"), calculator_money(s.final_amount, "USD"));
    EXPECT_NE(view.message.find(used), std::string::npos) << view.message;
  }
}

TEST(CalculatorViewsTest, EachScheduleNamesItsRowsInTheDialogsLanguage) {
  struct Case {
    const char* language;
    PaymentFrequency frequency;
    std::size_t row;
    const char* label;
  };
  // Row indexes start at zero while labels start at one: quarterly row 7 is 7 / 4 = 1 full year
  // plus 3 periods, hence Year 2 / Period 4. The period count restarts each year, so an annual
  // schedule stays at Period 1.
  const Case cases[] = {
      {"en", PaymentFrequency::MONTHLY, 0, "Year 1 / Period 1"},
      {"en", PaymentFrequency::MONTHLY, 11, "Year 1 / Period 12"},
      {"en", PaymentFrequency::MONTHLY, 12, "Year 2 / Period 1"},
      {"en", PaymentFrequency::QUARTERLY, 7, "Year 2 / Period 4"},
      {"en", PaymentFrequency::ANNUAL, 1, "Year 2 / Period 1"},
      {"es", PaymentFrequency::MONTHLY, 12, "Año 2 / Período 1"},
      {"es", PaymentFrequency::SEMIANNUAL, 3, "Año 2 / Período 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.label);
    // All three calculators run for two years at the same frequency, which gives at least two rows
    // even for annual periods, so each row index in the table exists. Their labels must agree,
    // since column 1 has the same meaning in each schedule.
    const auto compound =
        compound_interest_view({1000.0, 5.0, c.frequency, 2.0, 10.0}, "USD", c.language);
    const auto loan = loan_amortization_view(
        {1000.0, 5.0, c.frequency, 2.0, AmortizationMethod::GERMAN}, "USD", c.language);
    const auto goal =
        goal_scenario_view({2000.0, 2.0, c.frequency, 0.0, 0.0, std::nullopt}, "USD", c.language);
    EXPECT_EQ(compound_interest_cell(compound.projection.rows.at(c.row), 1, "USD"), c.label);
    EXPECT_EQ(loan_amortization_cell(loan.projection.rows.at(c.row), 1, "USD"), c.label);
    EXPECT_EQ(goal_scenario_cell(goal.simulation.rows.at(c.row), 1, "USD"), c.label);
  }
}

TEST(CalculatorViewsTest, GoalCellsEndWithTheProgressPercent) {
  const GoalScenarioView view = goal_scenario_view(
      {12000.0, 1.0, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt}, "USD", "en");
  // The target needs 12,000 / 12 = 1,000 a month, so the first period completes 1,000 / 12,000 =
  // 8.33%. Progress is measured against the target, and the last row reaches 100.00%.
  const std::string cells[] = {
      "1", "Year 1 / Period 1", "USD 0.00", "USD 0.00", "USD 1,000.00", "USD 1,000.00", "8.33%"};
  for (std::size_t column = 0; column < std::size(cells); ++column)
    EXPECT_EQ(goal_scenario_cell(view.simulation.rows.front(), column, "USD"), cells[column])
        << column;
  EXPECT_EQ(goal_scenario_cell(view.simulation.rows.back(), 6, "USD"), "100.00%");
}

TEST(CalculatorViewsTest, GoalPrefillRoundsTheTargetAndCountsTheTermInDays) {
  struct Case {
    double target;
    double years;
    double amount;
    const char* date;
  };
  // From 2025-03-09; the day count is years × 365 rounded half to even.
  const Case cases[] = {
      {5000.0, 2.0, 5000.0, "2027-03-09"},   // 730 days
      {5000.0, 0.5, 5000.0, "2025-09-07"},   // 182.5 -> 182
      {5000.0, 1.5, 5000.0, "2026-09-08"},   // 547.5 -> 548
      {5000.0, 0.01, 5000.0, "2025-03-13"},  // 3.65 -> 4
      {5000.0, 100.0, 5000.0, "2125-02-13"},
      {1234.565, 1.0, 1234.57, "2026-03-09"},
      {0.125, 1.0, 0.12, "2026-03-09"},
      // Beyond what a goal may hold: handed over as it is; the goal form
      // applies its own limit.
      {12345678.9, 1.0, 12345678.9, "2026-03-09"},
  };
  // The date is passed in rather than read from the clock, which keeps the expected dates stable.
  const std::chrono::year_month_day today{2025y, std::chrono::March, 9d};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " over " + std::to_string(c.years));
    // The prefill takes its target and term from the simulation result, so the scenario has to be
    // simulated first. Frequency and contribution have no part in the two values compared.
    const finance::SavingsGoalSimulation scenario = finance::simulate_savings_goal(
        {c.target, c.years, PaymentFrequency::MONTHLY, 0.0, 0.0, std::nullopt});
    const GoalPrefill prefill = goal_prefill(scenario, today);
    EXPECT_EQ(prefill.target_amount, c.amount);
    EXPECT_EQ(prefill.target_date, c.date);
  }
}

}  // namespace
}  // namespace kelvo::app::view_services

/*
 * Checks the compound interest projection against worked cases, period and label rules, refused
 * inputs and a stored reference table. A small helper builds the input struct, so each case reads
 * as fund, rate, frequency, years and an optional contribution. Doubles are compared with
 * EXPECT_EQ, which is exact and has no tolerance, so a change in rounding or in the order of
 * operations can fail a test even when the amounts look right.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/finance/calculators.hpp"
#include "support.hpp"
#include "support/expect_error.hpp"

namespace kelvo::finance {
namespace {

using golden::number;

// Arguments follow the field order of the aggregate; reordering the struct's double fields could
// swap values without a compile error.
CompoundInterestInput input(double fund, double rate, PaymentFrequency frequency, double years,
                            double contribution = 0.0) {
  return {fund, rate, frequency, years, contribution};
}

TEST(CompoundInterest, WorkedExamples) {
  {
    const auto p =
        calculate_compound_interest_projection(input(1000, 10, PaymentFrequency::ANNUAL, 1));
    ASSERT_EQ(p.rows.size(), 1U);
    EXPECT_EQ(p.rows[0].label, "Año 1 / Período 1");
    EXPECT_EQ(p.rows[0].interest, 100.0);
    EXPECT_EQ(p.final_balance, 1100.0);
    EXPECT_EQ(p.own_capital, 1000.0);
    EXPECT_EQ(p.interest_earned, 100.0);
  }
  {
    // The annual rate is split evenly over the periods, so 12 percent monthly is 1 percent each.
    // Row one earns 10 on 1000 and row two 10.1 on 1010, which shows that interest compounds.
    const auto p =
        calculate_compound_interest_projection(input(1000, 12, PaymentFrequency::MONTHLY, 1));
    ASSERT_EQ(p.rows.size(), 12U);
    EXPECT_EQ(p.rows[0].interest, 10.0);
    EXPECT_EQ(p.rows[1].interest, 10.1);
    EXPECT_EQ(p.final_balance, 1126.8250301319697);
    EXPECT_EQ(p.interest_earned, 126.82503013196973);
  }
  {
    // With no fund and no rate the balance is just 12 deposits of 100. Own capital equals total
    // contributed here only because the fund, which it also includes, is zero.
    const auto p =
        calculate_compound_interest_projection(input(0, 0, PaymentFrequency::MONTHLY, 1, 100));
    ASSERT_EQ(p.rows.size(), 12U);
    EXPECT_EQ(p.final_balance, 1200.0);
    EXPECT_EQ(p.own_capital, 1200.0);
    EXPECT_EQ(p.total_contributed, 1200.0);
    EXPECT_EQ(p.interest_earned, 0.0);
    for (const auto& row : p.rows)
      EXPECT_EQ(row.cumulative_interest, 0.0) << row.period;
  }
  {
    // Pins the timing of deposits: each is added after its period's interest. The fund grows to
    // about 16470.09 and the 120 deposits to about 15528.23; deposits made before the interest
    // would end near 32063.02 instead.
    const auto p =
        calculate_compound_interest_projection(input(10000, 5, PaymentFrequency::MONTHLY, 10, 100));
    EXPECT_EQ(p.total_periods, 120);
    EXPECT_EQ(p.final_balance, 31998.322921469622);
    EXPECT_EQ(p.interest_earned, 9998.322921469624);
  }
}

TEST(CompoundInterest, PeriodCountAndLabels) {
  struct Case {
    PaymentFrequency frequency;
    double years;
    std::int64_t periods;
  };
  // The count is years times periods per year, rounded half up and at least 1. Semiannual 1.25
  // years is 2.5 periods and gives 3, while 0.01 years of months is 0.12, which would round to 0
  // and is raised to 1.
  const Case cases[] = {{PaymentFrequency::ANNUAL, 0.1, 1},
                        {PaymentFrequency::SEMIANNUAL, 1.25, 3},
                        {PaymentFrequency::QUARTERLY, 2.5, 10},
                        {PaymentFrequency::MONTHLY, 0.01, 1},
                        {PaymentFrequency::MONTHLY, 100, 1200}};
  for (const auto& c : cases) {
    const auto p = calculate_compound_interest_projection(input(1, 1, c.frequency, c.years));
    EXPECT_EQ(p.total_periods, c.periods) << c.years;
    EXPECT_EQ(p.rows.size(), static_cast<std::size_t>(c.periods)) << c.years;
    EXPECT_EQ(p.periods_per_year, static_cast<int>(c.frequency));
  }
  const auto p = calculate_compound_interest_projection(input(1, 1, PaymentFrequency::MONTHLY, 2));
  EXPECT_EQ(p.rows[11].label, "Año 1 / Período 12");
  EXPECT_EQ(p.rows[12].label, "Año 2 / Período 1");
  EXPECT_EQ(p.rows[23].label, "Año 2 / Período 12");
  const auto q =
      calculate_compound_interest_projection(input(1, 1, PaymentFrequency::QUARTERLY, 2.5));
  // Nine quarters come before this row, two full years and one quarter, so it is the second period
  // of year 3.
  EXPECT_EQ(q.rows[9].label, "Año 3 / Período 2");
}

TEST(CompoundInterest, RefusalsInFieldOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CompoundInterestInput in;
    const char* message;
  };
  const auto m = PaymentFrequency::MONTHLY;
  // Cases with two bad fields fix which one is reported: the fund before years, and years before
  // the contribution. Infinite years are reported against the limit of 100, while NaN years and an
  // infinite rate are reported as not finite.
  const Case cases[] = {
      {input(-1, 5, m, 1), "initial_fund must be greater than or equal to 0"},
      {input(-1, 5, m, 0), "initial_fund must be greater than or equal to 0"},
      {input(1, -0.5, m, 1), "annual_rate_percent must be greater than or equal to 0"},
      {input(1, 5, m, 0), "years must be greater than 0"},
      {input(1, 5, m, -3, -1), "years must be greater than 0"},
      {input(1, 5, m, 100.01), "years must be less than or equal to 100"},
      {input(1, 5, m, 1, -0.01), "periodic_contribution must be greater than or equal to 0"},
      {input(nan, 5, m, 1), "initial_fund must be a finite number"},
      {input(1, inf, m, 1), "annual_rate_percent must be a finite number"},
      {input(1, 5, m, nan), "years must be a finite number"},
      {input(1, 5, m, inf), "years must be less than or equal to 100"},
      {input(1, 5, m, 1, nan), "periodic_contribution must be a finite number"},
  };
  for (const auto& c : cases) {
    test::expect_error<ValueError>([&] { calculate_compound_interest_projection(c.in); },
                                   c.message);
  }
  // Zero fund and zero rate are valid, and the 100 year limit is inclusive.
  EXPECT_NO_THROW(calculate_compound_interest_projection(input(0, 0, m, 100)));
}

TEST(CompoundInterestGolden, SchedulesMatchTheReferenceDecimal) {
  const auto table = golden::load("compound_interest.json");
  ASSERT_FALSE(table.empty());
  for (const auto& c : table) {
    const auto& in = c["input"];
    const auto p = calculate_compound_interest_projection(
        input(number(in["initial_fund"]), number(in["annual_rate_percent"]),
              static_cast<PaymentFrequency>(in["periods_per_year"].get<int>()), number(in["years"]),
              number(in["periodic_contribution"])));
    const std::string name = in.dump();
    EXPECT_EQ(p.total_periods, c["total_periods"].get<std::int64_t>()) << name;
    EXPECT_EQ(p.total_contributed, number(c["total_contributed"])) << name;
    EXPECT_EQ(p.own_capital, number(c["own_capital"])) << name;
    EXPECT_EQ(p.interest_earned, number(c["interest_earned"])) << name;
    EXPECT_EQ(p.final_balance, number(c["final_balance"])) << name;
    EXPECT_EQ(p.initial_fund, number(in["initial_fund"])) << name;
    const auto& rows = c["rows"];
    // Must stop the test on a mismatch, because the loop below indexes both lists by the
    // reference's length.
    ASSERT_EQ(p.rows.size(), rows.size()) << name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& want = rows[i];
      const auto& got = p.rows[i];
      const std::string where = name + " row " + std::to_string(i + 1);
      EXPECT_EQ(got.period, want[0].get<std::int64_t>()) << where;
      EXPECT_EQ(got.label, want[1].get<std::string>()) << where;
      EXPECT_EQ(got.initial_balance, number(want[2])) << where;
      EXPECT_EQ(got.interest, number(want[3])) << where;
      EXPECT_EQ(got.periodic_contribution, number(want[4])) << where;
      EXPECT_EQ(got.final_balance, number(want[5])) << where;
      EXPECT_EQ(got.cumulative_contribution, number(want[6])) << where;
      EXPECT_EQ(got.cumulative_interest, number(want[7])) << where;
    }
  }
}

}  // namespace
}  // namespace kelvo::finance

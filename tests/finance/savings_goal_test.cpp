/*
 * Checks the savings goal simulation: the contribution needed to reach a target, the schedule that
 * follows from the contribution used, and the verdict on whether the goal is met. When no
 * contribution is given, the simulation saves the required one; when one is given, the required
 * amount is still reported beside it. Worked cases come first, then a vanishing rate, refused
 * inputs and a stored reference table, all compared exactly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/finance/calculators.hpp"
#include "support.hpp"
#include "support/expect_error.hpp"

namespace kelvo::finance {
namespace {

using golden::number;

constexpr auto EVERY_MONTH = PaymentFrequency::MONTHLY;

// The defaults describe a saver who starts from nothing, earns nothing and leaves the contribution
// to be computed. An empty optional differs from 0, which is a given contribution of nothing.
SavingsGoalSimulation simulate(double target, double years, PaymentFrequency frequency,
                               double initial = 0, double rate = 0,
                               std::optional<double> contribution = std::nullopt) {
  return simulate_savings_goal({target, years, frequency, initial, rate, contribution});
}

TEST(SavingsGoal, WorkedExamples) {
  {
    // 12000 over 12 months needs 1000 each. Progress is the ending balance as a percentage of the
    // target, so the first row stands at 1000 / 12000, or 8.33 percent.
    const auto s = simulate(12000, 1, EVERY_MONTH);
    EXPECT_EQ(s.required_contribution, 1000.0);
    EXPECT_EQ(s.periodic_contribution, 1000.0);
    ASSERT_EQ(s.rows.size(), 12U);
    EXPECT_EQ(s.rows.front().ending_balance, 1000.0);
    EXPECT_EQ(s.rows.back().ending_balance, 12000.0);
    EXPECT_EQ(s.rows.front().progress_percent, 8.333333333333334);
    EXPECT_EQ(s.final_amount, 12000.0);
    EXPECT_EQ(s.gap_amount, 0.0);
    EXPECT_EQ(s.completion_percent, 100.0);
    EXPECT_TRUE(s.is_reachable);
  }
  {
    // The initial 1000 grows at 0.5 percent a month to about 1348.85 in 60 months. The deposits
    // only have to cover the other 8651.15, and dividing by the annuity factor of about 69.77
    // gives 123.995.
    const auto s = simulate(10000, 5, EVERY_MONTH, 1000, 6);
    EXPECT_EQ(s.total_periods, 60);
    EXPECT_EQ(s.required_contribution, 123.99521376485127);
    EXPECT_EQ(s.rows.front().interest, 5.0);
    EXPECT_EQ(s.final_amount, 10000.0);
    EXPECT_TRUE(s.is_reachable);
  }
  {
    // The 28-digit balance ends a few units short of the target; its double
    // is the target.
    const auto s = simulate(10000, 10, PaymentFrequency::ANNUAL, 0, 5);
    EXPECT_EQ(s.required_contribution, 795.045749654567);
    EXPECT_EQ(s.final_amount, 10000.0);
    EXPECT_EQ(s.gap_amount, 0.0);
    // Reachability has to agree with the rounded amounts; judged on the 28-digit balance, this
    // goal would count as missed by a few units in the last digits.
    EXPECT_TRUE(s.is_reachable);
  }
  {
    // The start already exceeds the target. The required contribution stops at zero instead of
    // going negative, while the gap, target minus final amount, becomes -2000 and completion is
    // not capped at 100.
    const auto s = simulate(10000, 1, EVERY_MONTH, 12000, 0);
    EXPECT_EQ(s.required_contribution, 0.0);
    EXPECT_EQ(s.final_amount, 12000.0);
    EXPECT_EQ(s.gap_amount, -2000.0);
    EXPECT_EQ(s.completion_percent, 120.0);
    EXPECT_TRUE(s.is_reachable);
  }
  {
    // The given 100 drives the schedule, so 12 deposits reach 1200 and leave a gap of 800. The
    // required 2000 / 12 is reported but not used.
    const auto s = simulate(2000, 1, EVERY_MONTH, 0, 0, 100.0);
    EXPECT_EQ(s.required_contribution, 166.66666666666666);
    EXPECT_EQ(s.periodic_contribution, 100.0);
    EXPECT_EQ(s.final_amount, 1200.0);
    EXPECT_EQ(s.gap_amount, 800.0);
    EXPECT_EQ(s.completion_percent, 60.0);
    EXPECT_FALSE(s.is_reachable);
  }
  {
    // 0.01 years is 0.12 months, which would round to no periods at all; the schedule still has
    // one row.
    const auto s = simulate(500, 0.01, EVERY_MONTH);
    ASSERT_EQ(s.rows.size(), 1U);
    EXPECT_EQ(s.rows[0].label, "Año 1 / Período 1");
  }
}

TEST(SavingsGoal, RateTooSmallToCountStillRequiresTheShortfall) {
  // 1 + r rounds to 1 at 28 digits: the annuity factor is then the number
  // of periods, not a reason to require nothing.
  const auto s = simulate(1200, 1, EVERY_MONTH, 0, 1e-27);
  // With a factor of 12 this is 1200 / 12.
  EXPECT_EQ(s.required_contribution, 100.0);
  EXPECT_TRUE(s.is_reachable);
}

TEST(SavingsGoal, RefusalsInFieldOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    SavingsGoalSimulationInput in;
    const char* message;
  };
  // Rows with several bad fields fix the order of the checks: target, years, initial amount, rate,
  // contribution. The contribution is checked only when present, so an empty optional passes and
  // NaN does not.
  const Case cases[] = {
      {{0, 1, EVERY_MONTH, 0, 0, std::nullopt}, "target_amount must be greater than 0"},
      {{-1, 0, EVERY_MONTH, -1, -1, -1.0}, "target_amount must be greater than 0"},
      {{100, 0, EVERY_MONTH, -1, 0, std::nullopt}, "years must be greater than 0"},
      {{100, 100.01, EVERY_MONTH, 0, 0, std::nullopt}, "years must be less than or equal to 100"},
      {{100, 1, EVERY_MONTH, -1, -1, std::nullopt},
       "initial_amount must be greater than or equal to 0"},
      {{100, 1, EVERY_MONTH, 0, -1, -1.0},
       "annual_rate_percent must be greater than or equal to 0"},
      {{100, 1, EVERY_MONTH, 0, 0, -1.0},
       "periodic_contribution must be greater than or equal to 0"},
      {{nan, 1, EVERY_MONTH, 0, 0, std::nullopt}, "target_amount must be a finite number"},
      {{100, 1, EVERY_MONTH, 0, 0, nan}, "periodic_contribution must be a finite number"},
  };
  for (const auto& c : cases) {
    test::expect_error<ValueError>([&] { simulate_savings_goal(c.in); }, c.message);
  }
  // Exactly 100 years is accepted, one row a year.
  EXPECT_EQ(simulate(100, 100, PaymentFrequency::ANNUAL).total_periods, 100);
}

TEST(SavingsGoalGolden, SimulationsMatchTheReferenceDecimal) {
  const auto table = golden::load("savings_goal.json");
  ASSERT_FALSE(table.empty());
  for (const auto& c : table) {
    const auto& in = c["input"];
    std::optional<double> contribution;
    // A JSON null stands for no contribution and must stay an empty optional; number() reads only
    // strings.
    if (!in["periodic_contribution"].is_null())
      contribution = number(in["periodic_contribution"]);
    const auto s =
        simulate(number(in["target_amount"]), number(in["years"]),
                 static_cast<PaymentFrequency>(in["periods_per_year"].get<int>()),
                 number(in["initial_amount"]), number(in["annual_rate_percent"]), contribution);
    const std::string name = in.dump();
    EXPECT_EQ(s.total_periods, c["total_periods"].get<std::int64_t>()) << name;
    EXPECT_EQ(s.periodic_contribution, number(c["periodic_contribution"])) << name;
    EXPECT_EQ(s.required_contribution, number(c["required_contribution"])) << name;
    EXPECT_EQ(s.final_amount, number(c["final_amount"])) << name;
    EXPECT_EQ(s.gap_amount, number(c["gap_amount"])) << name;
    EXPECT_EQ(s.completion_percent, number(c["completion_percent"])) << name;
    EXPECT_EQ(s.is_reachable, c["is_reachable"].get<bool>()) << name;
    const auto& rows = c["rows"];
    // Fatal on a mismatch, since the loop below would otherwise index past the shorter list.
    ASSERT_EQ(s.rows.size(), rows.size()) << name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& want = rows[i];
      const auto& got = s.rows[i];
      const std::string where = name + " row " + std::to_string(i + 1);
      EXPECT_EQ(got.period, want[0].get<std::int64_t>()) << where;
      EXPECT_EQ(got.label, want[1].get<std::string>()) << where;
      EXPECT_EQ(got.initial_balance, number(want[2])) << where;
      EXPECT_EQ(got.interest, number(want[3])) << where;
      EXPECT_EQ(got.contribution, number(want[4])) << where;
      EXPECT_EQ(got.ending_balance, number(want[5])) << where;
      EXPECT_EQ(got.progress_percent, number(want[6])) << where;
    }
  }
}

}  // namespace
}  // namespace kelvo::finance

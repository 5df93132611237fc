/*
 * Checks loan schedules for the two repayment methods, French with a level payment and German with
 * level principal, then edge rates, refused inputs and a stored reference table. Cases go through
 * one helper that fills the input struct and returns the whole projection, rows and totals
 * together. Comparisons of doubles are exact, so they also pin where values are rounded from 28
 * digits to a double.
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

constexpr auto MONTHLY = PaymentFrequency::MONTHLY;

// Arguments keep the field order of the input struct, which is filled by position.
LoanAmortizationProjection loan(double amount, double rate, PaymentFrequency frequency,
                                double years, AmortizationMethod method) {
  return calculate_loan_amortization({amount, rate, frequency, years, method});
}

TEST(LoanAmortization, FrenchWorkedExample) {
  // The level payment is amount * r / (1 - (1 + r)^-n). With r = 0.01 and n = 12 that is about
  // 888.49, of which 100 is interest in the first row and the other 788.49 repays principal.
  const auto p = loan(10000, 12, MONTHLY, 1, AmortizationMethod::FRENCH);
  ASSERT_EQ(p.total_periods, 12);
  ASSERT_EQ(p.rows.size(), 12U);
  for (const auto& row : p.rows)
    EXPECT_EQ(row.payment, 888.487886783417) << row.period;
  EXPECT_EQ(p.rows[0].interest, 100.0);
  EXPECT_EQ(p.rows[0].principal_amortization, 788.487886783417);
  EXPECT_EQ(p.rows[0].ending_balance, 9211.512113216582);
  // The last row closes the loan: the remaining 879.69 plus its 1 percent interest of 8.80 is the
  // same 888.49 payment, and the balance ends at exactly zero with no residue from rounding.
  EXPECT_EQ(p.rows[11].initial_balance, 879.6909770132843);
  EXPECT_EQ(p.rows[11].interest, 8.796909770132842);
  EXPECT_EQ(p.rows[11].ending_balance, 0.0);
  EXPECT_EQ(p.total_interest, 661.8546414010049);
  EXPECT_EQ(p.total_principal, 10000.0);
  // Summed from the rows' doubles; the 28-digit payments would give ...005.
  EXPECT_EQ(p.total_paid, 10661.854641401003);
  EXPECT_EQ(p.payment_initial, 888.487886783417);
  EXPECT_EQ(p.payment_final, 888.487886783417);
}

TEST(LoanAmortization, GermanWorkedExample) {
  // Principal is 12000 / 12 = 1000 in each row, so only the interest falls, from 120 on the full
  // loan to 10 on the last 1000. Total interest is 10 * (12 + 11 + ... + 1) = 780.
  const auto p = loan(12000, 12, MONTHLY, 1, AmortizationMethod::GERMAN);
  ASSERT_EQ(p.rows.size(), 12U);
  for (const auto& row : p.rows)
    EXPECT_EQ(row.principal_amortization, 1000.0) << row.period;
  EXPECT_EQ(p.payment_initial, 1120.0);
  EXPECT_EQ(p.payment_final, 1010.0);
  EXPECT_EQ(p.total_interest, 780.0);
  EXPECT_EQ(p.total_paid, 12780.0);
  EXPECT_EQ(p.rows.back().ending_balance, 0.0);
}

TEST(LoanAmortization, ZeroRateAndSinglePeriod) {
  // At zero rate the annuity formula would be 0 / 0, so the payment has to come from plain
  // division, 12000 / 12 = 1000.
  const auto flat = loan(12000, 0, MONTHLY, 1, AmortizationMethod::FRENCH);
  for (const auto& row : flat.rows) {
    EXPECT_EQ(row.payment, 1000.0) << row.period;
    EXPECT_EQ(row.interest, 0.0) << row.period;
  }
  // With one period both methods must agree: the whole principal of 1000 and 10 percent interest
  // on it fall due together.
  for (const auto method : {AmortizationMethod::FRENCH, AmortizationMethod::GERMAN}) {
    const auto p = loan(1000, 10, PaymentFrequency::ANNUAL, 1, method);
    ASSERT_EQ(p.rows.size(), 1U);
    EXPECT_EQ(p.rows[0].label, "Año 1 / Período 1");
    EXPECT_EQ(p.rows[0].payment, 1100.0);
    EXPECT_EQ(p.rows[0].interest, 100.0);
    EXPECT_EQ(p.rows[0].principal_amortization, 1000.0);
    EXPECT_EQ(p.rows[0].ending_balance, 0.0);
  }
}

TEST(LoanAmortization, ThirtyYearFrench) {
  // The monthly rate is 0.5 percent over 360 periods. A long schedule gives rounding errors more
  // room to build up than the 12 row cases do.
  const auto p = loan(100000, 6, MONTHLY, 30, AmortizationMethod::FRENCH);
  EXPECT_EQ(p.total_periods, 360);
  EXPECT_EQ(p.payment_initial, 599.5505251527524);
  EXPECT_EQ(p.total_paid, 215838.18905499086);
  EXPECT_EQ(p.rows.back().label, "Año 30 / Período 12");
}

TEST(LoanAmortization, RateTooSmallToCountIsRepaidLikeNoInterest) {
  // 1 + r rounds to 1 at 28 digits, so the annuity formula has nothing to
  // divide by; the schedule still repays the loan.
  const auto p = loan(1200, 1e-27, MONTHLY, 1, AmortizationMethod::FRENCH);
  // This is 1200 / 12, the same payment that a rate of exactly zero gives.
  EXPECT_EQ(p.payment_initial, 100.0);
  EXPECT_EQ(p.total_principal, 1200.0);
  EXPECT_EQ(p.rows.back().ending_balance, 0.0);
}

TEST(LoanAmortization, RefusalsInFieldOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto f = AmortizationMethod::FRENCH;
  struct Case {
    LoanAmortizationInput in;
    const char* message;
  };
  // The amount is checked before the rate, and the rate before years, as the rows with several bad
  // fields show. Zero is refused for the amount and for years but not for the rate, whose message
  // allows it.
  const Case cases[] = {
      {{0, 5, MONTHLY, 1, f}, "loan_amount must be greater than 0"},
      {{-5, -5, MONTHLY, 0, f}, "loan_amount must be greater than 0"},
      {{1000, -1, MONTHLY, 0, f}, "annual_rate_percent must be greater than or equal to 0"},
      {{1000, 5, MONTHLY, 0, f}, "years must be greater than 0"},
      {{1000, 5, MONTHLY, 50.01, f}, "years must be less than or equal to 50"},
      {{nan, 5, MONTHLY, 1, f}, "loan_amount must be a finite number"},
      {{1000, nan, MONTHLY, 1, f}, "annual_rate_percent must be a finite number"},
      {{1000, 5, MONTHLY, nan, f}, "years must be a finite number"},
  };
  for (const auto& c : cases) {
    test::expect_error<ValueError>([&] { calculate_loan_amortization(c.in); }, c.message);
  }
  // The limit of 50 years is inclusive, and 50 * 12 gives 600 periods.
  EXPECT_EQ(loan(1000, 5, MONTHLY, 50, f).total_periods, 600);
}

TEST(LoanAmortizationGolden, SchedulesMatchTheReferenceDecimal) {
  const auto table = golden::load("loan_amortization.json");
  ASSERT_FALSE(table.empty());
  for (const auto& c : table) {
    const auto& in = c["input"];
    const auto method = amortization_method_from_text(in["method"].get<std::string>());
    // The method is dereferenced below, so an unknown name in the table has to end the test here.
    ASSERT_TRUE(method.has_value());
    const auto p = loan(number(in["loan_amount"]), number(in["annual_rate_percent"]),
                        static_cast<PaymentFrequency>(in["periods_per_year"].get<int>()),
                        number(in["years"]), *method);
    const std::string name = in.dump();
    EXPECT_EQ(p.method, *method);
    EXPECT_EQ(p.total_periods, c["total_periods"].get<std::int64_t>()) << name;
    EXPECT_EQ(p.payment_initial, number(c["payment_initial"])) << name;
    EXPECT_EQ(p.payment_final, number(c["payment_final"])) << name;
    EXPECT_EQ(p.total_paid, number(c["total_paid"])) << name;
    EXPECT_EQ(p.total_interest, number(c["total_interest"])) << name;
    EXPECT_EQ(p.total_principal, number(c["total_principal"])) << name;
    const auto& rows = c["rows"];
    ASSERT_EQ(p.rows.size(), rows.size()) << name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Reference rows are arrays read by position, so the column order here must match the
      // table's.
      const auto& want = rows[i];
      const auto& got = p.rows[i];
      const std::string where = name + " row " + std::to_string(i + 1);
      EXPECT_EQ(got.period, want[0].get<std::int64_t>()) << where;
      EXPECT_EQ(got.label, want[1].get<std::string>()) << where;
      EXPECT_EQ(got.initial_balance, number(want[2])) << where;
      EXPECT_EQ(got.payment, number(want[3])) << where;
      EXPECT_EQ(got.interest, number(want[4])) << where;
      EXPECT_EQ(got.principal_amortization, number(want[5])) << where;
      EXPECT_EQ(got.ending_balance, number(want[6])) << where;
      EXPECT_EQ(got.cumulative_interest, number(want[7])) << where;
      EXPECT_EQ(got.cumulative_principal, number(want[8])) << where;
    }
  }
}

}  // namespace
}  // namespace kelvo::finance

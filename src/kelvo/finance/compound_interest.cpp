/*
 * Projects a fund that earns interest each period and receives a fixed contribution at the
 * period's end. The input is tested, read into decimals and reduced to a period count and a rate.
 * One loop then carries the balance and the contributed sum from row to row, and the totals come
 * from where the loop ends. Doubles are made only for output, so their rounding does not feed the
 * next row.
 */
#include "kelvo/finance/calculator_support.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/finance/decimal.hpp"

namespace kelvo::finance {

CompoundInterestProjection calculate_compound_interest_projection(
    const CompoundInterestInput& input) {
  using namespace detail;
  require_at_least_zero(input.initial_fund, "initial_fund");
  require_at_least_zero(input.annual_rate_percent, "annual_rate_percent");
  // With at most 100 years and 12 periods a year the schedule stays within 1200 rows, which bounds
  // the reserve and the loop below.
  require_term(input.years, 100);
  require_at_least_zero(input.periodic_contribution, "periodic_contribution");

  const Decimal initial = Decimal::from_double(input.initial_fund);
  const Decimal annual_rate = Decimal::from_double(input.annual_rate_percent);
  const Decimal years = Decimal::from_double(input.years);
  const Decimal contribution = Decimal::from_double(input.periodic_contribution);
  const int per_year = periods_per_year(input.capitalization);
  const std::int64_t periods = total_periods(years, per_year);
  const Decimal rate = rate_per_period(annual_rate, per_year);

  CompoundInterestProjection out;
  out.initial_fund = initial.to_double();
  out.annual_rate_percent = annual_rate.to_double();
  out.capitalization = input.capitalization;
  out.years = years.to_double();
  out.periodic_contribution = contribution.to_double();
  out.periods_per_year = per_year;
  out.total_periods = periods;
  out.rows.reserve(static_cast<std::size_t>(periods));

  Decimal balance = initial;
  // The starting fund counts as contributed, so cumulative interest excludes it: 1000 at 1% with
  // 100 added ends the first period at 1110, less 1100 contributed, leaving 10.
  Decimal contributed = initial;
  for (std::int64_t period = 1; period <= periods; ++period) {
    const Decimal start = balance;
    const Decimal interest = balance * rate;
    // The contribution arrives at the end of the period and earns nothing in it.
    balance = balance + interest + contribution;
    contributed = contributed + contribution;
    const Decimal cumulative_interest = balance - contributed;
    out.rows.push_back(CompoundInterestRow{
        .period = period,
        .label = row_label(period, per_year),
        .initial_balance = start.to_double(),
        .interest = interest.to_double(),
        .periodic_contribution = contribution.to_double(),
        .final_balance = balance.to_double(),
        .cumulative_contribution = contributed.to_double(),
        .cumulative_interest = cumulative_interest.to_double(),
    });
  }

  // One product replaces the loop's repeated additions, so this can differ from the contributed
  // sum in the last of the 28 digits.
  const Decimal own_capital = initial + contribution * Decimal(periods);
  out.total_contributed = contributed.to_double();
  out.own_capital = own_capital.to_double();
  out.interest_earned = (balance - own_capital).to_double();
  out.final_balance = balance.to_double();
  return out;
}

}  // namespace kelvo::finance

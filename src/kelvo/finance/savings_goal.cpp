#include <cmath>

#include "kelvo/finance/calculator_support.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/finance/decimal.hpp"

namespace kelvo::finance {

namespace {

Decimal positive_part(const Decimal& value) {
  return value > Decimal() ? value : Decimal();
}

// The contribution paid at the end of each period that grows the initial
// amount to the target.
Decimal required_contribution(const Decimal& target, const Decimal& initial, std::int64_t periods,
                              const Decimal& rate) {
  const Decimal count(periods);
  if (rate.is_zero())
    return positive_part((target - initial) / count);
  const Decimal one(1);
  const Decimal growth = (one + rate).pow(periods);
  Decimal annuity = (growth - one) / rate;
  // A rate too small to move 1 + r at 28 digits grows nothing: then the
  // annuity factor is its limit, the number of periods.
  if (annuity <= Decimal())
    annuity = count;
  return positive_part((target - initial * growth) / annuity);
}

}  // namespace

SavingsGoalSimulation simulate_savings_goal(const SavingsGoalSimulationInput& input) {
  using namespace detail;
  require_above_zero(input.target_amount, "target_amount");
  require_term(input.years, 100);
  require_at_least_zero(input.initial_amount, "initial_amount");
  require_at_least_zero(input.annual_rate_percent, "annual_rate_percent");
  if (input.periodic_contribution) {
    require_at_least_zero(*input.periodic_contribution, "periodic_contribution");
  }

  const Decimal target = Decimal::from_double(input.target_amount);
  const Decimal years = Decimal::from_double(input.years);
  const Decimal initial = Decimal::from_double(input.initial_amount);
  const Decimal annual_rate = Decimal::from_double(input.annual_rate_percent);
  const int per_year = periods_per_year(input.frequency);
  const std::int64_t periods = total_periods(years, per_year);
  const Decimal rate = rate_per_period(annual_rate, per_year);
  const Decimal hundred(100);

  const Decimal required = required_contribution(target, initial, periods, rate);
  const Decimal contribution =
      input.periodic_contribution ? Decimal::from_double(*input.periodic_contribution) : required;

  SavingsGoalSimulation out;
  out.target_amount = target.to_double();
  out.years = years.to_double();
  out.frequency = input.frequency;
  out.initial_amount = initial.to_double();
  out.annual_rate_percent = annual_rate.to_double();
  out.periods_per_year = per_year;
  out.total_periods = periods;
  out.periodic_contribution = contribution.to_double();
  out.required_contribution = required.to_double();
  out.rows.reserve(static_cast<std::size_t>(periods));

  Decimal balance = initial;
  for (std::int64_t period = 1; period <= periods; ++period) {
    const Decimal start = balance;
    const Decimal interest = balance * rate;
    balance = balance + interest + contribution;
    out.rows.push_back(SavingsGoalSimulationRow{
        .period = period,
        .label = row_label(period, per_year),
        .initial_balance = start.to_double(),
        .interest = interest.to_double(),
        .contribution = contribution.to_double(),
        .ending_balance = balance.to_double(),
        .progress_percent = (balance / target * hundred).to_double(),
    });
  }

  // The final amount is the last row's double read back exactly: a target
  // met with the required contribution may fall a few units of the 28th
  // digit short, and its double is the target itself.
  const double last = out.rows.back().ending_balance;
  if (std::isinf(last)) {
    // Beyond the double range the target is passed without measure.
    out.final_amount = last;
    out.gap_amount = -last;
    out.completion_percent = last;
    out.is_reachable = true;
    return out;
  }
  const Decimal final_amount = Decimal::from_double(last);
  out.final_amount = final_amount.to_double();
  out.gap_amount = (target - final_amount).to_double();
  out.completion_percent = (final_amount / target * hundred).to_double();
  out.is_reachable = final_amount >= target;
  return out;
}

}  // namespace kelvo::finance

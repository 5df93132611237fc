/*
 * Builds a loan's repayment schedule with either a constant payment or a constant principal, and
 * sums it up. The tested input becomes a Schedule, which stays fixed, and a Ledger, which holds
 * the running balance and totals. The chosen schedule function works out each period's interest
 * from the ledger's balance and then books the row, which lowers that balance, so interest must
 * come before booking. The totals are read only after the last row, from the ledger and from the
 * finished rows.
 */
#include <cmath>
#include <limits>

#include "kelvo/finance/calculator_support.hpp"
#include "kelvo/finance/calculators.hpp"
#include "kelvo/finance/decimal.hpp"

namespace kelvo::finance {

namespace {

struct Schedule {
  int periods_per_year = 0;
  std::int64_t periods = 0;
  Decimal principal;
  Decimal rate;
};

// One row; `principal` is what the period repays. The row shows the ending
// balance floored at 0, while the unfloored value carries on.
struct Ledger {
  Decimal balance;
  Decimal cumulative_interest;
  Decimal cumulative_principal;

  LoanAmortizationRow book(std::int64_t period, const Schedule& schedule, const Decimal& payment,
                           const Decimal& interest, const Decimal& principal) {
    // Copied before the balance moves, since the row also shows where the period began.
    const Decimal start = balance;
    balance = balance - principal;
    cumulative_interest = cumulative_interest + interest;
    cumulative_principal = cumulative_principal + principal;
    const Decimal shown_ending = balance < Decimal() ? Decimal() : balance;
    return LoanAmortizationRow{
        .period = period,
        .label = detail::row_label(period, schedule.periods_per_year),
        .initial_balance = start.to_double(),
        .payment = payment.to_double(),
        .interest = interest.to_double(),
        .principal_amortization = principal.to_double(),
        .ending_balance = shown_ending.to_double(),
        .cumulative_interest = cumulative_interest.to_double(),
        .cumulative_principal = cumulative_principal.to_double(),
    };
  }
};

// Constant payment; the last period repays the whole remaining balance, so
// its payment absorbs the rounding residue.
std::vector<LoanAmortizationRow> french_schedule(const Schedule& s, Ledger& ledger) {
  const Decimal one(1);
  const Decimal count(s.periods);
  Decimal payment;
  if (s.rate.is_zero()) {
    payment = s.principal / count;
  } else {
    // The annuity formula: payment = principal x rate / (1 - (1 + rate)^-periods). A loan of 1000
    // at 1% over 12 periods pays about 88.85; the first period owes 10 of interest and repays
    // about 78.85.
    const Decimal discount = one - (one + s.rate).pow(-s.periods);
    // A rate too small to move 1 + r at 28 digits leaves nothing to divide
    // by: such a loan is repaid like one without interest.
    payment = discount.is_zero() ? s.principal / count : s.principal * s.rate / discount;
  }
  std::vector<LoanAmortizationRow> rows;
  rows.reserve(static_cast<std::size_t>(s.periods));
  for (std::int64_t period = 1; period <= s.periods; ++period) {
    const Decimal interest = ledger.balance * s.rate;
    if (period < s.periods) {
      rows.push_back(ledger.book(period, s, payment, interest, payment - interest));
    } else {
      // The copy is needed: book takes the principal by reference and changes the balance before
      // adding to the cumulative principal, so passing the balance itself would add 0 there. A
      // one-period loan comes straight here and ignores the constant payment.
      const Decimal rest = ledger.balance;
      rows.push_back(ledger.book(period, s, rest + interest, interest, rest));
    }
  }
  return rows;
}

// Constant principal; the last period repays the whole remaining balance.
std::vector<LoanAmortizationRow> german_schedule(const Schedule& s, Ledger& ledger) {
  const Decimal constant = s.principal / Decimal(s.periods);
  std::vector<LoanAmortizationRow> rows;
  rows.reserve(static_cast<std::size_t>(s.periods));
  for (std::int64_t period = 1; period <= s.periods; ++period) {
    // This is also a copy of the balance, for the same reason as in the constant-payment schedule.
    // Interest falls with the balance, and the payment with it: 1200 over 12 periods at 1% pays
    // 112, then 111, down to 101.
    const Decimal principal = period < s.periods ? constant : ledger.balance;
    const Decimal interest = ledger.balance * s.rate;
    rows.push_back(ledger.book(period, s, principal + interest, interest, principal));
  }
  return rows;
}

}  // namespace

LoanAmortizationProjection calculate_loan_amortization(const LoanAmortizationInput& input) {
  using namespace detail;
  require_above_zero(input.loan_amount, "loan_amount");
  // A zero rate is allowed; the constant-payment schedule then divides the loan evenly, because
  // its formula would divide by zero.
  require_at_least_zero(input.annual_rate_percent, "annual_rate_percent");
  require_term(input.years, 50);

  const Decimal loan = Decimal::from_double(input.loan_amount);
  const Decimal years = Decimal::from_double(input.years);
  Schedule schedule;
  schedule.periods_per_year = periods_per_year(input.payment_frequency);
  schedule.periods = total_periods(years, schedule.periods_per_year);
  schedule.principal = loan;
  schedule.rate =
      rate_per_period(Decimal::from_double(input.annual_rate_percent), schedule.periods_per_year);

  // The balance must start at the full loan, since both schedules take their interest and their
  // last repayment from it.
  Ledger ledger{.balance = loan, .cumulative_interest = {}, .cumulative_principal = {}};
  LoanAmortizationProjection out;
  out.rows = input.method == AmortizationMethod::FRENCH ? french_schedule(schedule, ledger)
                                                        : german_schedule(schedule, ledger);
  out.loan_amount = loan.to_double();
  out.annual_rate_percent = input.annual_rate_percent;
  out.payment_frequency = input.payment_frequency;
  out.years = years.to_double();
  out.method = input.method;
  out.periods_per_year = schedule.periods_per_year;
  out.total_periods = schedule.periods;
  // The first and last row exist because total_periods gives at least 1; for a single period they
  // are the same row.
  out.payment_initial = out.rows.front().payment;
  out.payment_final = out.rows.back().payment;
  // The total is what the rows show: their doubles, read back and summed.
  Decimal paid;
  bool beyond_range = false;
  for (const auto& row : out.rows) {
    // A payment too large for a double was saturated to infinity, and from_double throws on that,
    // so it is only noted here and makes the whole total infinite.
    if (std::isinf(row.payment)) {
      beyond_range = true;
    } else {
      paid = paid + Decimal::from_double(row.payment);
    }
  }
  out.total_paid = beyond_range ? std::numeric_limits<double>::infinity() : paid.to_double();
  // These two come from the ledger's decimals, not from the rows' doubles, so they need not match
  // the total paid to the last digit.
  out.total_interest = ledger.cumulative_interest.to_double();
  out.total_principal = ledger.cumulative_principal.to_double();
  return out;
}

}  // namespace kelvo::finance

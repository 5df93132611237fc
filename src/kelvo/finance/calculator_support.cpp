/*
 * Turns payment frequencies and repayment methods into period counts, catalog keys and stored
 * text, and holds the input tests the calculators share. A calculator runs the tests on its raw
 * doubles first, then converts them to Decimal and asks for the period count and the rate. Each
 * row's label is built from schedule_position. Nothing here keeps state, and refusals are thrown
 * as ValueError.
 */
#include "kelvo/finance/calculator_support.hpp"

#include <cmath>

#include "kelvo/core/errors.hpp"

namespace kelvo::finance {

int periods_per_year(PaymentFrequency frequency) {
  // The enumerator's value is the count itself, so the switch only filters: a number cast to the
  // enum without being one of the four, such as 6, falls through to the throw.
  switch (frequency) {
    case PaymentFrequency::MONTHLY:
    case PaymentFrequency::QUARTERLY:
    case PaymentFrequency::SEMIANNUAL:
    case PaymentFrequency::ANNUAL:
      return static_cast<int>(frequency);
  }
  throw ValueError("Unknown payment frequency.");
}

std::string_view label_key(PaymentFrequency frequency) {
  switch (frequency) {
    case PaymentFrequency::MONTHLY:
      return "tools.freq.monthly";
    case PaymentFrequency::QUARTERLY:
      return "tools.freq.quarterly";
    case PaymentFrequency::SEMIANNUAL:
      return "tools.freq.semiannual";
    case PaymentFrequency::ANNUAL:
      return "tools.freq.annual";
  }
  throw ValueError("Unknown payment frequency.");
}

// Counting from zero before dividing keeps a year's last period in that year: with 12 per year,
// period 12 gives year 1, position 12, and period 13 gives year 2, position 1.
SchedulePosition schedule_position(std::int64_t period, int periods_per_year) {
  return {(period - 1) / periods_per_year + 1, (period - 1) % periods_per_year + 1};
}

std::string_view to_text(AmortizationMethod method) {
  return method == AmortizationMethod::FRENCH ? "french" : "german";
}

std::optional<AmortizationMethod> amortization_method_from_text(std::string_view text) {
  if (text == "french")
    return AmortizationMethod::FRENCH;
  if (text == "german")
    return AmortizationMethod::GERMAN;
  return std::nullopt;
}

std::string_view label_key(AmortizationMethod method) {
  return method == AmortizationMethod::FRENCH ? "tools.loan.method.french"
                                              : "tools.loan.method.german";
}

namespace detail {

std::int64_t total_periods(const Decimal& years, int periods_per_year) {
  const Decimal periods = (years * Decimal(periods_per_year)).round_half_up_to_integer();
  // A very short term still gets one period: 0.1 years paid annually rounds to 0 and becomes 1, so
  // callers can divide by the count and rely on a first row.
  if (periods < Decimal(1))
    return 1;
  return periods.to_int64();
}

Decimal rate_per_period(const Decimal& annual_rate_percent, int periods_per_year) {
  return annual_rate_percent / Decimal(100) / Decimal(periods_per_year);
}

std::string row_label(std::int64_t period, int periods_per_year) {
  const SchedulePosition at = schedule_position(period, periods_per_year);
  return "A\u00f1o " + std::to_string(at.year) + " / Per\u00edodo " + std::to_string(at.position);
}

namespace {

void require_finite(double value, std::string_view field) {
  if (!std::isfinite(value))
    throw ValueError(std::string(field) + " must be a finite number");
}

}  // namespace

void require_at_least_zero(double value, std::string_view field) {
  if (value < 0)
    throw ValueError(std::string(field) + " must be greater than or equal to 0");
  require_finite(value, field);
}

void require_above_zero(double value, std::string_view field) {
  if (value <= 0)
    throw ValueError(std::string(field) + " must be greater than 0");
  require_finite(value, field);
}

void require_term(double years, int max_years) {
  if (years <= 0)
    throw ValueError("years must be greater than 0");
  // Positive infinity is refused here with the range message; NaN fails both comparisons and is
  // left for the last test.
  if (years > max_years) {
    throw ValueError("years must be less than or equal to " + std::to_string(max_years));
  }
  require_finite(years, "years");
}

}  // namespace detail
}  // namespace kelvo::finance

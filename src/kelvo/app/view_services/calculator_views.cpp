/*
 * Turns the results of the finance calculators into what the dialogs display. Each view builder
 * runs its calculation, relabels the schedule rows in the dialog's language, and then writes
 * amounts as money text for the summary and message. The cell functions are called per row and
 * column and take the row alone, so they depend on the labels having been replaced before. The
 * goal scenario differs in that it calculates twice, first to find the contribution needed and
 * then to run the schedule with it in whole cents. Its finished simulation can be handed to
 * goal_prefill, which derives a target amount and date.
 */
#include "kelvo/app/view_services/calculator_views.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::app::view_services {
namespace {

// This overload passes no number format, so it suits texts whose parameters are already strings or
// plain integers; a raw double with a format mark in the text goes through the other one.
std::string text(std::string_view key, std::string_view language, const i18n::Params& params = {}) {
  return i18n::tr(key, language, {}, params);
}

// A text whose figures ("{share:.2f}") are written in `format`.
std::string text(std::string_view key, std::string_view language, const i18n::Params& params,
                 const core::NumberFormatConfig& format) {
  return i18n::tr(key, language, {}, params, format);
}

std::string period_text(std::int64_t period) {
  return std::to_string(period);
}

// Each row's label in the dialog's language, in place of the schedule's
// own.
template <class Row>
void label_rows(std::vector<Row>& rows, int periods_per_year, std::string_view language) {
  // The year and the position within it are worked out from the row's period number, so the rows
  // may come in any order, but the periods per year must be those of the same projection.
  for (Row& row : rows) {
    const finance::SchedulePosition at = finance::schedule_position(row.period, periods_per_year);
    row.label = text("tools.schedule.period_label", language,
                     {{"year", core::Value(at.year)}, {"period", core::Value(at.position)}});
  }
}

// Python's round(value, 2): the correctly rounded two-decimal text read back.
double round_to_cents(double value) {
  // Infinities and NaN have no decimal digits to read back, so they pass through unchanged.
  if (!std::isfinite(value))
    return value;
  // The longest finite double in fixed notation has 309 digits before the point; with sign, point
  // and two decimals that is 313 characters, so 400 always suffice. As an example, 2.675 is stored
  // slightly below that value, so it is written "2.67" and read back as 2.67.
  std::array<char, 400> buf{};
  const auto written =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
  double rounded = value;
  std::from_chars(buf.data(), written.ptr, rounded);
  return rounded;
}

// A contribution in whole cents that is not below `value`: a contribution
// below a cent is paid as one. A value within a millionth of a cent of a
// whole one is that one.
double cents_at_least(double value) {
  // Zero, negative and non-finite contributions are returned as they are; only a positive amount
  // is raised to a cent.
  if (!std::isfinite(value) || value <= 0.0)
    return value;
  const double cents = value * 100.0;
  const double whole = std::nearbyint(cents);
  // The tolerance absorbs binary noise: 0.07 * 100 gives a hair over 7, which a bare ceil would
  // turn into 8 cents. A real fraction still goes up: 12.341 is 1234.1 cents, becomes 1235 and
  // returns 12.35.
  return (std::fabs(cents - whole) < 1e-6 ? whole : std::ceil(cents)) / 100.0;
}

// The day count of the goal's term. The term is at most 100 years, so the
// product always fits an integer.
std::int64_t term_days(double years) {
  // With the default rounding mode a half goes to the even day: 0.5 years is 182.5 days and gives
  // 182, while 1.5 years is 547.5 and gives 548.
  const double days = std::nearbyint(years * 365.0);
  // Written as a negation so that NaN, for which every comparison is false, also ends up as one
  // day instead of reaching the cast.
  if (!(days >= 1.0))
    return 1;
  return static_cast<std::int64_t>(days);
}

}  // namespace

// Stripping comes before the empty test, so a code made only of blanks also falls back to "USD".
std::string calculator_currency(std::string_view raw) {
  std::string code = core::upper(core::strip(raw));
  return code.empty() ? std::string("USD") : code;
}

std::string calculator_money(double amount, std::string_view currency,
                             const core::NumberFormatConfig& format) {
  // The currency is written exactly as given; the trimming, upper-casing and fallback of
  // calculator_currency are not repeated here.
  std::string out(currency);
  out.push_back(' ');
  out += core::format_number(amount, format, 2, true);
  return out;
}

// --- Compound interest -------------------------------------------------------

CompoundInterestView compound_interest_view(const finance::CompoundInterestInput& input,
                                            std::string_view currency, std::string_view language,
                                            const core::NumberFormatConfig& format) {
  CompoundInterestView view;
  view.projection = finance::calculate_compound_interest_projection(input);
  label_rows(view.projection.rows, view.projection.periods_per_year, language);
  const auto& p = view.projection;
  // Dividing by a zero balance would put NaN or an infinity into the summary. Otherwise 250 of
  // interest in a final balance of 1000 gives a share of 25.
  view.interest_share = p.final_balance == 0.0 ? 0.0 : p.interest_earned / p.final_balance * 100.0;
  // The share is passed as a number, which is why this text needs the format; the money figures
  // are already finished strings.
  view.summary = text("tools.compound_interest.summary", language,
                      {{"final", calculator_money(p.final_balance, currency, format)},
                       {"principal", calculator_money(p.own_capital, currency, format)},
                       {"interest", calculator_money(p.interest_earned, currency, format)},
                       {"share", view.interest_share}},
                      format);
  const std::string final_text = calculator_money(p.final_balance, currency, format);
  view.message = text(
      "tools.compound_interest.message", language,
      {{"contribution", calculator_money(p.total_contributed - p.initial_fund, currency, format)},
       {"final", final_text}});
  return view;
}

std::string compound_interest_cell(const finance::CompoundInterestRow& row, std::size_t column,
                                   std::string_view currency,
                                   const core::NumberFormatConfig& format) {
  // The case numbers follow the order of COMPOUND_INTEREST_COLUMN_KEYS. A column added or moved
  // there has to change here too, or values appear under the wrong header.
  switch (column) {
    case 0:
      return period_text(row.period);
    case 1:
      return row.label;
    case 2:
      return calculator_money(row.initial_balance, currency, format);
    case 3:
      return calculator_money(row.interest, currency, format);
    case 4:
      return calculator_money(row.periodic_contribution, currency, format);
    case 5:
      return calculator_money(row.final_balance, currency, format);
    case 6:
      return calculator_money(row.cumulative_contribution, currency, format);
    case 7:
      return calculator_money(row.cumulative_interest, currency, format);
    default:
      return {};
  }
}

// --- Loan amortization -------------------------------------------------------

LoanAmortizationView loan_amortization_view(const finance::LoanAmortizationInput& input,
                                            std::string_view currency, std::string_view language,
                                            const core::NumberFormatConfig& format) {
  LoanAmortizationView view;
  view.projection = finance::calculate_loan_amortization(input);
  label_rows(view.projection.rows, view.projection.periods_per_year, language);
  const auto& p = view.projection;
  // Every figure is already a formatted string, so the overload without a number format is enough.
  view.summary = text("tools.loan_amortization.summary", language,
                      {{"payment_initial", calculator_money(p.payment_initial, currency, format)},
                       {"payment_final", calculator_money(p.payment_final, currency, format)},
                       {"total_paid", calculator_money(p.total_paid, currency, format)},
                       {"total_interest", calculator_money(p.total_interest, currency, format)}});
  // Any method other than FRENCH gets the German message, so a further method would need its own
  // case here.
  view.message = text(p.method == finance::AmortizationMethod::FRENCH
                          ? "tools.loan_amortization.message.french"
                          : "tools.loan_amortization.message.german",
                      language);
  return view;
}

std::string loan_amortization_cell(const finance::LoanAmortizationRow& row, std::size_t column,
                                   std::string_view currency,
                                   const core::NumberFormatConfig& format) {
  // Same rule as for compound interest, but with the order of LOAN_AMORTIZATION_COLUMN_KEYS:
  // column 3 is the payment here and the interest comes in column 4.
  switch (column) {
    case 0:
      return period_text(row.period);
    case 1:
      return row.label;
    case 2:
      return calculator_money(row.initial_balance, currency, format);
    case 3:
      return calculator_money(row.payment, currency, format);
    case 4:
      return calculator_money(row.interest, currency, format);
    case 5:
      return calculator_money(row.principal_amortization, currency, format);
    case 6:
      return calculator_money(row.ending_balance, currency, format);
    case 7:
      return calculator_money(row.cumulative_interest, currency, format);
    case 8:
      return calculator_money(row.cumulative_principal, currency, format);
    default:
      return {};
  }
}

// --- Savings-goal simulator --------------------------------------------------

GoalScenarioView goal_scenario_view(const finance::SavingsGoalSimulationInput& input,
                                    std::string_view currency, std::string_view language,
                                    const core::NumberFormatConfig& format) {
  GoalScenarioView view;
  // The rows add whole cents: the contribution the goal needs is the cent
  // at or above it, and the automatic mode runs with that one, so that every
  // row shows what it adds and the figures shown are the schedule's own.
  const double required =
      cents_at_least(finance::simulate_savings_goal(input).required_contribution);
  // The caller's input stays untouched, because whether its contribution is absent decides the
  // message further down.
  finance::SavingsGoalSimulationInput used = input;
  // A contribution the user gave is kept as typed, even when it is below the required one; only
  // the automatic mode fills it in.
  if (!used.periodic_contribution)
    used.periodic_contribution = required;
  view.simulation = finance::simulate_savings_goal(used);
  // The second run sets its own required contribution, so the figure in whole cents is put back.
  // If the first run needs 12.341, the summary and the automatic message both say 12.35.
  view.simulation.required_contribution = required;
  label_rows(view.simulation.rows, view.simulation.periods_per_year, language);
  const auto& s = view.simulation;
  view.status = text(s.is_reachable ? "tools.goal_simulator.status.reachable"
                                    : "tools.goal_simulator.status.unreachable",
                     language);
  // The sign comes from is_reachable, not from the gap itself. The unsigned text is kept apart
  // because the unreachable message uses it too: a missed 50 reads "-USD 50.00" as the difference
  // and "USD 50.00" in the message.
  const std::string gap = calculator_money(std::fabs(s.gap_amount), currency, format);
  view.difference = s.is_reachable ? gap : "-" + gap;
  view.summary = text("tools.goal_simulator.summary", language,
                      {{"required", calculator_money(s.required_contribution, currency, format)},
                       {"used", calculator_money(s.periodic_contribution, currency, format)},
                       {"final", calculator_money(s.final_amount, currency, format)},
                       {"diff", view.difference},
                       {"pct", s.completion_percent},
                       {"status", view.status}},
                      format);
  const std::string final_text = calculator_money(s.final_amount, currency, format);
  // Tests the original input, since `used` has a contribution by now in either mode. The automatic
  // mode is decided first, so its message does not depend on whether the goal is reachable.
  if (!input.periodic_contribution) {
    view.message = text("tools.goal_simulator.message.auto", language,
                        {{"amount", calculator_money(s.required_contribution, currency, format)}});
  } else if (s.is_reachable) {
    view.message =
        text("tools.goal_simulator.message.reachable", language, {{"amount", final_text}});
  } else {
    view.message = text("tools.goal_simulator.message.unreachable", language,
                        {{"amount", final_text}, {"gap", gap}});
  }
  return view;
}

std::string goal_scenario_cell(const finance::SavingsGoalSimulationRow& row, std::size_t column,
                               std::string_view currency, const core::NumberFormatConfig& format) {
  // The cases follow GOAL_SCENARIO_COLUMN_KEYS. The last column is a percentage, so it carries no
  // currency.
  switch (column) {
    case 0:
      return period_text(row.period);
    case 1:
      return row.label;
    case 2:
      return calculator_money(row.initial_balance, currency, format);
    case 3:
      return calculator_money(row.interest, currency, format);
    case 4:
      return calculator_money(row.contribution, currency, format);
    case 5:
      return calculator_money(row.ending_balance, currency, format);
    case 6:
      return core::format_percent(row.progress_percent, format, 2);
    default:
      return {};
  }
}

GoalPrefill goal_prefill(const finance::SavingsGoalSimulation& scenario,
                         std::chrono::year_month_day today) {
  GoalPrefill prefill;
  prefill.target_amount = round_to_cents(scenario.target_amount);
  // Adding days on the day count instead of the calendar fields carries over month ends and leap
  // days. One year from 2024-01-01 is 365 days and lands on 2024-12-31, because 2024 has 366.
  const std::chrono::sys_days date =
      std::chrono::sys_days(today) + std::chrono::days(term_days(scenario.years));
  prefill.target_date = core::format_iso_date(std::chrono::year_month_day(date));
  return prefill;
}

}  // namespace kelvo::app::view_services

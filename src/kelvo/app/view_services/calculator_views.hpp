#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "kelvo/core/number_format.hpp"
#include "kelvo/finance/calculators.hpp"

// What the three calculator dialogs show, computed without widgets: the
// projection itself (its rows labelled in the dialog's language), the
// summary and message texts in that language,
// each schedule cell as text, and the goal hand-over of the simulator. Money
// is written in the user's separators given as `format`; without one,
// "USD 1,234.50" (groups with ",", "." before the two decimals).
namespace kelvo::app::view_services {

// The currency a calculator writes its amounts in: the given code trimmed
// and upper-cased, "USD" when that leaves nothing.
std::string calculator_currency(std::string_view raw);

// "{currency} {amount}" with exactly two decimals (rounded from the exact
// binary value, ties to even), the thousands separator between groups of
// three digits, the decimal separator before the decimals and a minus
// directly before the digits ("USD -1,234.50" with the defaults).
std::string calculator_money(double amount, std::string_view currency,
                             const core::NumberFormatConfig& format = {});

// --- Compound interest -------------------------------------------------------

struct CompoundInterestView {
  finance::CompoundInterestProjection projection;
  // interest earned / final balance × 100; 0 when the final balance is 0.
  double interest_share = 0.0;
  std::string summary;
  std::string message;
};

CompoundInterestView compound_interest_view(const finance::CompoundInterestInput& input,
                                            std::string_view currency, std::string_view language,
                                            const core::NumberFormatConfig& format = {});

// The schedule's header keys, in column order.
inline constexpr std::array<const char*, 8> COMPOUND_INTEREST_COLUMN_KEYS = {
    "tools.compound_interest.col.period",
    "tools.compound_interest.col.label",
    "tools.compound_interest.col.initial_balance",
    "tools.compound_interest.col.interest",
    "tools.compound_interest.col.contribution",
    "tools.compound_interest.col.final_balance",
    "tools.compound_interest.col.cumulative_contribution",
    "tools.compound_interest.col.cumulative_interest"};

// The text of one cell; an empty text for a column outside the schedule.
std::string compound_interest_cell(const finance::CompoundInterestRow& row, std::size_t column,
                                   std::string_view currency,
                                   const core::NumberFormatConfig& format = {});

// --- Loan amortization -------------------------------------------------------

struct LoanAmortizationView {
  finance::LoanAmortizationProjection projection;
  std::string summary;
  std::string message;
};

LoanAmortizationView loan_amortization_view(const finance::LoanAmortizationInput& input,
                                            std::string_view currency, std::string_view language,
                                            const core::NumberFormatConfig& format = {});

inline constexpr std::array<const char*, 9> LOAN_AMORTIZATION_COLUMN_KEYS = {
    "tools.loan_amortization.col.period",
    "tools.loan_amortization.col.label",
    "tools.loan_amortization.col.initial_balance",
    "tools.loan_amortization.col.payment",
    "tools.loan_amortization.col.interest",
    "tools.loan_amortization.col.amortization",
    "tools.loan_amortization.col.final_balance",
    "tools.loan_amortization.col.cumulative_interest",
    "tools.loan_amortization.col.cumulative_principal"};

std::string loan_amortization_cell(const finance::LoanAmortizationRow& row, std::size_t column,
                                   std::string_view currency,
                                   const core::NumberFormatConfig& format = {});

// --- Savings-goal simulator --------------------------------------------------

struct GoalScenarioView {
  finance::SavingsGoalSimulation simulation;
  // "reachable" / "not reachable" in the dialog's language.
  std::string status;
  // The gap's magnitude as money; "-" before it when the goal is missed.
  std::string difference;
  std::string summary;
  std::string message;
};

// `input.periodic_contribution` absent is the automatic mode: the simulator
// uses the required contribution and the message says how much it is.
GoalScenarioView goal_scenario_view(const finance::SavingsGoalSimulationInput& input,
                                    std::string_view currency, std::string_view language,
                                    const core::NumberFormatConfig& format = {});

inline constexpr std::array<const char*, 7> GOAL_SCENARIO_COLUMN_KEYS = {
    "tools.goal_simulator.col.period",          "tools.goal_simulator.col.label",
    "tools.goal_simulator.col.initial_balance", "tools.goal_simulator.col.interest",
    "tools.goal_simulator.col.contribution",    "tools.goal_simulator.col.final_balance",
    "tools.goal_simulator.col.progress"};

// The progress column is the percent with two decimals and "%".
std::string goal_scenario_cell(const finance::SavingsGoalSimulationRow& row, std::size_t column,
                               std::string_view currency,
                               const core::NumberFormatConfig& format = {});

// What the simulator hands to the goal form.
struct GoalPrefill {
  // The scenario's target rounded to two decimals.
  double target_amount = 0.0;
  // "YYYY-MM-DD": today plus the term's years × 365 days, rounded half to
  // even, at least one day.
  std::string target_date;
};

GoalPrefill goal_prefill(const finance::SavingsGoalSimulation& scenario,
                         std::chrono::year_month_day today);

}  // namespace kelvo::app::view_services

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The three finance calculators: compound interest, loan amortization and the
// savings-goal simulator. Each is a pure function from an input record to a
// projection with one row per period. Inputs are read as exact decimals
// through their shortest text, everything is computed with 28 significant
// digits rounded half-to-even per operation, and each output amount is the
// nearest double of its decimal. Bad inputs raise ValueError with an English
// message naming the field.
namespace kelvo::finance {

// Periods per year.
enum class PaymentFrequency : int {
  MONTHLY = 12,
  QUARTERLY = 4,
  SEMIANNUAL = 2,
  ANNUAL = 1,
};

// Every frequency, in picker order.
inline constexpr std::array<PaymentFrequency, 4> PAYMENT_FREQUENCIES = {
    PaymentFrequency::MONTHLY, PaymentFrequency::QUARTERLY, PaymentFrequency::SEMIANNUAL,
    PaymentFrequency::ANNUAL};

int periods_per_year(PaymentFrequency frequency);
// Catalog key of the frequency's label ("tools.freq.monthly", ...).
std::string_view label_key(PaymentFrequency frequency);

// Where a schedule's period (counted from 1) falls: its year and its place
// within that year, both counted from 1. A row's label names the two.
struct SchedulePosition {
  std::int64_t year = 1;
  std::int64_t position = 1;
  friend bool operator==(const SchedulePosition&, const SchedulePosition&) = default;
};
SchedulePosition schedule_position(std::int64_t period, int periods_per_year);

enum class AmortizationMethod {
  FRENCH,  // constant payment
  GERMAN,  // constant principal
};

// "french" or "german".
std::string_view to_text(AmortizationMethod method);
// The method of a stored text value; nothing for any other text.
std::optional<AmortizationMethod> amortization_method_from_text(std::string_view text);
// Catalog key of the method's label ("tools.loan.method.french", ...).
std::string_view label_key(AmortizationMethod method);

// --- Compound interest -------------------------------------------------------

struct CompoundInterestInput {
  double initial_fund = 0.0;
  double annual_rate_percent = 0.0;
  PaymentFrequency capitalization = PaymentFrequency::MONTHLY;
  double years = 0.0;
  // Paid at the end of every period.
  double periodic_contribution = 0.0;
};

struct CompoundInterestRow {
  std::int64_t period = 0;
  std::string label;
  double initial_balance = 0.0;
  double interest = 0.0;
  double periodic_contribution = 0.0;
  double final_balance = 0.0;
  double cumulative_contribution = 0.0;
  double cumulative_interest = 0.0;
};

struct CompoundInterestProjection {
  double initial_fund = 0.0;
  double annual_rate_percent = 0.0;
  PaymentFrequency capitalization = PaymentFrequency::MONTHLY;
  double years = 0.0;
  double periodic_contribution = 0.0;
  int periods_per_year = 0;
  std::int64_t total_periods = 0;
  double total_contributed = 0.0;
  double own_capital = 0.0;
  double interest_earned = 0.0;
  double final_balance = 0.0;
  std::vector<CompoundInterestRow> rows;
};

CompoundInterestProjection calculate_compound_interest_projection(
    const CompoundInterestInput& input);

// --- Loan amortization -------------------------------------------------------

struct LoanAmortizationInput {
  double loan_amount = 0.0;
  double annual_rate_percent = 0.0;
  PaymentFrequency payment_frequency = PaymentFrequency::MONTHLY;
  double years = 0.0;
  AmortizationMethod method = AmortizationMethod::FRENCH;
};

struct LoanAmortizationRow {
  std::int64_t period = 0;
  std::string label;
  double initial_balance = 0.0;
  double payment = 0.0;
  double interest = 0.0;
  double principal_amortization = 0.0;
  double ending_balance = 0.0;
  double cumulative_interest = 0.0;
  double cumulative_principal = 0.0;
};

struct LoanAmortizationProjection {
  double loan_amount = 0.0;
  double annual_rate_percent = 0.0;
  PaymentFrequency payment_frequency = PaymentFrequency::MONTHLY;
  double years = 0.0;
  AmortizationMethod method = AmortizationMethod::FRENCH;
  int periods_per_year = 0;
  std::int64_t total_periods = 0;
  double payment_initial = 0.0;
  double payment_final = 0.0;
  double total_paid = 0.0;
  double total_interest = 0.0;
  double total_principal = 0.0;
  std::vector<LoanAmortizationRow> rows;
};

LoanAmortizationProjection calculate_loan_amortization(const LoanAmortizationInput& input);

// --- Savings-goal simulator --------------------------------------------------

struct SavingsGoalSimulationInput {
  double target_amount = 0.0;
  double years = 0.0;
  PaymentFrequency frequency = PaymentFrequency::MONTHLY;
  double initial_amount = 0.0;
  double annual_rate_percent = 0.0;
  // Absent: the required contribution is used.
  std::optional<double> periodic_contribution;
};

struct SavingsGoalSimulationRow {
  std::int64_t period = 0;
  std::string label;
  double initial_balance = 0.0;
  double interest = 0.0;
  double contribution = 0.0;
  double ending_balance = 0.0;
  double progress_percent = 0.0;
};

struct SavingsGoalSimulation {
  double target_amount = 0.0;
  double years = 0.0;
  PaymentFrequency frequency = PaymentFrequency::MONTHLY;
  double initial_amount = 0.0;
  double annual_rate_percent = 0.0;
  int periods_per_year = 0;
  std::int64_t total_periods = 0;
  // The contribution the rows use.
  double periodic_contribution = 0.0;
  double required_contribution = 0.0;
  double final_amount = 0.0;
  // Negative when the target is exceeded.
  double gap_amount = 0.0;
  double completion_percent = 0.0;
  bool is_reachable = false;
  std::vector<SavingsGoalSimulationRow> rows;
};

SavingsGoalSimulation simulate_savings_goal(const SavingsGoalSimulationInput& input);

}  // namespace kelvo::finance

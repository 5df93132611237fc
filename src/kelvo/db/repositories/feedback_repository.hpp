#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/feedback.hpp"
#include "kelvo/db/records/monthly_context.hpp"

namespace kelvo::db {

class DatabaseBackend;
struct TransactionRecord;

// Motivating and warning messages about the user's money: one per new
// income or expense, and one contextual message per day. Its state lives in
// the event and counter tables and the `_last_daily_message` setting.
class FeedbackRepository {
 public:
  explicit FeedbackRepository(DatabaseBackend& backend) : db_(backend) {}

  static constexpr std::int64_t MAX_COUNTER_STEP = 1000000;
  static constexpr std::string_view LAST_DAILY_MESSAGE_SETTING = "_last_daily_message";

  // The day's message, at most once per calendar day; nothing otherwise.
  std::optional<FeedbackMessage> pop_daily_contextual_message(
      std::optional<std::chrono::year_month_day> on_date = std::nullopt);

  // The message for a stored transaction, recorded with its events and
  // counters. Transfers and balance adjustments give nothing and count nothing.
  OperationMessages select_best_operation_message(
      const TransactionRecord& tx, const std::optional<std::string>& source = std::nullopt);

  // Readies this thread's connection for the message of a new transaction
  // like `tx` (which need not be stored), reading only: the candidates are
  // evaluated and resolved as for `select_best_operation_message`, and the
  // statements that record the chosen one are compiled, not run.
  void prepare_operation_message(const TransactionRecord& tx,
                                 const std::optional<std::string>& source = std::nullopt);

  // The winner among the candidates, highest (priority, specificity) first,
  // the earlier one on ties. Writes nothing.
  std::optional<MessageCandidate> resolve_candidate(
      const std::vector<MessageCandidate>& candidates,
      const std::optional<std::string>& period_key = std::nullopt,
      const std::optional<std::string>& reference_date = std::nullopt);
  // False when the de-duplication indexes refused the event row.
  bool persist_message_event(const MessageCandidate& candidate, const MessageEventSource& event);
  std::optional<FeedbackMessage> resolve_single_message(
      const std::vector<MessageCandidate>& candidates, const MessageEventSource& event,
      bool persist = true);

  std::vector<MessageCandidate> evaluate_income_kpis(const TransactionRecord& tx,
                                                     const MonthlyContext& context);
  std::vector<MessageCandidate> evaluate_expense_kpis(const TransactionRecord& tx,
                                                      const MonthlyContext& context);
  // `savings`: the transaction is a savings contribution.
  std::vector<MessageCandidate> evaluate_operation_achievements(
      const TransactionRecord& tx, const MonthlyContext& context,
      const std::optional<std::string>& source, bool savings);

  // 0 when the counter has no row.
  std::int64_t get_achievement_counter(const std::string& counter_key);
  // (previous value, new value). ValueError for a step outside 1..MAX_COUNTER_STEP.
  std::pair<std::int64_t, std::int64_t> increment_achievement_counter(
      const std::string& counter_key, std::int64_t step = 1);
  // The month's analytics-included expenses on savings categories, of the
  // rows in `currency` (`account_currency.hpp`) when one is given.
  double get_month_savings_amount(int year, int month,
                                  const std::optional<std::string>& currency = std::nullopt);

  // prev < threshold <= next.
  static bool crossed_up(double prev, double next, double threshold) {
    return prev < threshold && threshold <= next;
  }

  // AVG of every analytics-included income but the one with this id, as
  // SQL gives it (nothing for no income); of the rows in `currency` when one
  // is given.
  std::optional<core::Value> historical_income_average(
      std::int64_t exclude_id, const std::optional<std::string>& currency = std::nullopt);

 private:
  // A new transaction's achievements and insights, unresolved.
  std::vector<MessageCandidate> operation_candidates(const TransactionRecord& tx,
                                                     const MonthlyContext& context,
                                                     const std::optional<std::string>& source,
                                                     bool savings);
  // The transaction is a savings contribution.
  bool is_savings(const core::TransactionFacts& facts);
  bool message_in_cooldown(const MessageCandidate& candidate,
                           const std::optional<std::string>& period_key,
                           const std::optional<std::string>& reference_date);
  // Any achievement event of the code, in the period when one is given.
  bool achievement_already_emitted(const std::string& code,
                                   const std::optional<std::string>& period_key = std::nullopt);
  std::string language();

  DatabaseBackend& db_;
};

}  // namespace kelvo::db

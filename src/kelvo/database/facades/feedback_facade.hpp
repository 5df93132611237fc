/*
 * Declares the access point for feedback messages, achievement counters and KPI candidates on top
 * of a shared backend. A caller can evaluate a transaction against a monthly context to get
 * candidates, and can hand such candidates to the single-message choice, since that accepts them
 * beside JSON records.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/db/records/feedback.hpp"
#include "kelvo/db/records/monthly_context.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

// A forward declaration is enough because this header only binds a reference; the source file
// includes the full backend to reach its members.
class DatabaseBackend;

class FeedbackFacade {
 public:
  explicit FeedbackFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::optional<FeedbackMessage> pop_daily_contextual_message(
      std::optional<std::chrono::year_month_day> on_date = std::nullopt);
  std::int64_t get_achievement_counter(const std::string& counter_key);
  std::pair<std::int64_t, std::int64_t> increment_achievement_counter(
      const std::string& counter_key, std::int64_t step = 1);
  double month_savings_amount(int year, int month);

  // Keyed records become candidates first; the list keeps its order.
  std::optional<FeedbackMessage> resolve_single_message(
      const std::vector<CandidateInput>& candidates, const MessageEventSource& event,
      bool persist = true);
  OperationMessages select_best_operation_message(
      const TransactionRecord& tx, const std::optional<std::string>& source = std::nullopt);
  std::vector<MessageCandidate> evaluate_income_kpis(const TransactionRecord& tx,
                                                     const MonthlyContext& context);
  std::vector<MessageCandidate> evaluate_expense_kpis(const TransactionRecord& tx,
                                                      const MonthlyContext& context);

 private:
  // Not owned: the backend must outlive the facade. The reference member also rules out assigning
  // one facade to another.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

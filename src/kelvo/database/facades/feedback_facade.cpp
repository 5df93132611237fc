/*
 * Forwards feedback work to the feedback repository of the backend: the daily message, achievement
 * counters, the savings figure of a month and the choice of messages for a transaction. Most
 * methods pass their arguments through unchanged. The path with work of its own is the
 * single-message choice, which first turns a mixed candidate list into one typed list.
 */
#include "kelvo/database/facades/feedback_facade.hpp"

#include "kelvo/core/json.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::optional<FeedbackMessage> FeedbackFacade::pop_daily_contextual_message(
    std::optional<std::chrono::year_month_day> on_date) {
  return backend_.feedback.pop_daily_contextual_message(on_date);
}

std::int64_t FeedbackFacade::get_achievement_counter(const std::string& counter_key) {
  return backend_.feedback.get_achievement_counter(counter_key);
}

std::pair<std::int64_t, std::int64_t> FeedbackFacade::increment_achievement_counter(
    const std::string& counter_key, std::int64_t step) {
  return backend_.feedback.increment_achievement_counter(counter_key, step);
}

double FeedbackFacade::month_savings_amount(int year, int month) {
  return backend_.feedback.get_month_savings_amount(year, month);
}

std::optional<FeedbackMessage> FeedbackFacade::resolve_single_message(
    const std::vector<CandidateInput>& candidates, const MessageEventSource& event, bool persist) {
  // The typed list is finished before the repository is called, so an exception during conversion
  // leaves this method without the repository having seen the event or the persist flag.
  std::vector<MessageCandidate> typed;
  typed.reserve(candidates.size());
  for (const CandidateInput& c : candidates) {
    // get_if gives a null pointer when the variant holds another alternative, which sends that
    // entry to the JSON branch. A list of typed, JSON, typed therefore becomes three candidates in
    // the same positions.
    if (const auto* candidate = std::get_if<MessageCandidate>(&c)) {
      typed.push_back(*candidate);
    } else {
      typed.push_back(candidate_from_json(std::get<Json>(c)));
    }
  }
  return backend_.feedback.resolve_single_message(typed, event, persist);
}

OperationMessages FeedbackFacade::select_best_operation_message(
    const TransactionRecord& tx, const std::optional<std::string>& source) {
  return backend_.feedback.select_best_operation_message(tx, source);
}

std::vector<MessageCandidate> FeedbackFacade::evaluate_income_kpis(const TransactionRecord& tx,
                                                                   const MonthlyContext& context) {
  return backend_.feedback.evaluate_income_kpis(tx, context);
}

std::vector<MessageCandidate> FeedbackFacade::evaluate_expense_kpis(const TransactionRecord& tx,
                                                                    const MonthlyContext& context) {
  return backend_.feedback.evaluate_expense_kpis(tx, context);
}

}  // namespace kelvo::db

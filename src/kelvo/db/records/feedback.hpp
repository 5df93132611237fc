#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

// A counter to advance, and by how much, when an achievement is selected.
using CounterUpdate = std::pair<std::string, std::int64_t>;

// A message as handed to callers: the candidate's fields, plus `date` on the
// daily message.
struct FeedbackMessage {
  std::string code;
  std::string message_type;
  std::string message;
  std::int64_t priority = 0;
  std::int64_t specificity = 0;
  std::optional<std::string> cooldown_scope;
  std::optional<std::int64_t> category_id;
  std::optional<core::Money> amount;
  std::optional<std::vector<CounterUpdate>> counter_updates;
  std::optional<std::string> date;

  // The nine candidate keys in order; "date" last, only when set.
  Json to_json() const;
  friend bool operator==(const FeedbackMessage&, const FeedbackMessage&) = default;
};

// One possible message; the resolver picks at most one of a list.
struct MessageCandidate {
  std::string code{};
  // "daily_context", "realtime_insight" or "achievement".
  std::string message_type{};
  // The final, localized text.
  std::string message{};
  std::int64_t priority = 0;
  std::int64_t specificity = 0;
  // "day", "period", "period_category" or nothing (no cooldown).
  std::optional<std::string> cooldown_scope{};
  std::optional<std::int64_t> category_id{};
  std::optional<core::Money> amount{};
  std::optional<std::vector<CounterUpdate>> counter_updates{};

  FeedbackMessage to_dict() const;
  friend bool operator==(const MessageCandidate&, const MessageCandidate&) = default;
};

// A candidate given either typed or as a keyed record with the same keys.
using CandidateInput = std::variant<MessageCandidate, Json>;

// A keyed record as a candidate: missing texts become "", a missing priority
// or specificity 0, the other keys are taken as they are.
MessageCandidate candidate_from_json(const Json& record);

// Where a shown message came from, as its event row records it.
struct MessageEventSource {
  // "transaction" or "app_start".
  std::string source_event_type{};
  std::optional<std::int64_t> source_event_id{};
  std::optional<std::string> period_key{};
  std::optional<std::string> reference_date{};
  std::optional<std::string> source{};
};

// The message chosen for a new transaction: at most one side is set.
struct OperationMessages {
  std::optional<FeedbackMessage> achievement;
  std::optional<FeedbackMessage> insight;

  friend bool operator==(const OperationMessages&, const OperationMessages&) = default;
};

}  // namespace kelvo::db

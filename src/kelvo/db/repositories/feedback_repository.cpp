/*
 * Picks at most one message for the user after a transaction is recorded or on the first eligible
 * call of a day. Rule methods turn the month's figures into candidates; resolution drops blank
 * ones and those in cooldown, ranks the rest by priority and specificity, and stores the winner as
 * a message event. For transactions the winner is also written as an achievement or insight event,
 * and the counters behind the milestones are stepped. The rules must read those counters before
 * they are stepped, because they test what the current transaction will bring them to. Message
 * events feed the cooldowns, and achievement events stop repeated awards.
 */
#include "kelvo/db/repositories/feedback_repository.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;
using namespace std::chrono;

const core::Logger& feedback_log() {
  static const core::Logger instance("kelvo.db.feedback");
  return instance;
}

// These texts are stored as message_type and compared again by the cooldown query. With a changed
// value, rows already stored would no longer match and their messages could appear again.
constexpr const char* ACHIEVEMENT = "achievement";
constexpr const char* REALTIME_INSIGHT = "realtime_insight";
constexpr const char* DAILY_CONTEXT = "daily_context";

// Keys of rows in achievement_counters. A renamed key finds no stored row, so its count starts
// again from zero.
constexpr const char* NL_TRANSACTIONS = "nl_transactions";
constexpr const char* KELVO_REPORT_VIEWS = "kelvo_report_views";
constexpr const char* SAVINGS_CONTRIBUTIONS = "savings_contributions";
// Has to stay the beginning of the codes built for savings milestones in
// evaluate_operation_achievements. select_best_operation_message recognises such a winner by it
// and leaves the counter step to the winner's own counter_updates.
constexpr std::string_view SAVINGS_MILESTONE_PREFIX = "achievement_savings_contributions_";

// Only a threshold for a warning in the log; a longer list is still evaluated in full.
constexpr std::size_t EXPECTED_MAX_CANDIDATES = 20;

// The writes that record a transaction's message.
constexpr std::string_view INSERT_MESSAGE_EVENT_SQL =
    "INSERT INTO message_events (user_id, message_code, message_type, source_event_type, "
    "source_event_id, period_key, reference_date, context_category_id, context_amount_cents, "
    "context_source, shown_at, priority, message_text) "
    "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING";
// Both event inserts take their seven values in the same order: transaction, code, message,
// priority, creation time, period key, context. Rows written here are what
// achievement_already_emitted looks up, by code and optionally by period key.
constexpr std::string_view INSERT_ACHIEVEMENT_EVENT_SQL =
    "INSERT INTO achievement_events (user_id, transaction_id, achievement_code, message, "
    "priority, created_at, period_key, extra_context) VALUES (1, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view INSERT_INSIGHT_EVENT_SQL =
    "INSERT INTO insight_events (user_id, transaction_id, insight_code, message, priority, "
    "created_at, period_key, extra_context) VALUES (1, ?, ?, ?, ?, ?, ?, ?)";
// Adds a step and does not set a total. A missing key is inserted with the step as its value; a
// stored 4 with a step of 1 becomes 5, and that 5 is what RETURNING hands back.
constexpr std::string_view COUNTER_STEP_SQL =
    "INSERT INTO achievement_counters (user_id, counter_key, counter_value, updated_at) "
    "VALUES (1, ?, ?, ?) ON CONFLICT (user_id, counter_key) DO UPDATE SET "
    "counter_value = counter_value + excluded.counter_value, updated_at = excluded.updated_at "
    "RETURNING counter_value";

// The offset shifts a message up or down from its base level, so rules sharing a level can still
// be ranked against each other. The higher number wins in resolve_candidate.
int priority(MessagePriority base, int offset = 0) {
  return static_cast<int>(base) + offset;
}

double as_double(Money amount) {
  return amount.to_double();
}

// value / base * 100, in doubles.
double percent(Money value, Money base) {
  // The base must not be zero; the callers test that the goal or budget is above zero first. For
  // example, 45 spent of 50 gives 90.
  return (as_double(value) / as_double(base)) * 100.0;
}

// Zero padding gives the keys a fixed width, so they also sort by date as text: year 2024 and
// month 3 give "2024-03".
std::string month_key(int year, int month) {
  return fmt::format("{:04}-{:02}", year, month);
}

bool blank(const std::string& text) {
  return core::strip(text).empty();
}

// Missing, empty and all-blank texts become one case, no value, which is stored as NULL. The
// cooldown check passes its reference date through here as well, so it compares the same form that
// was stored.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text)
    return std::nullopt;
  std::string t(core::strip(*text));
  if (t.empty())
    return std::nullopt;
  return t;
}

// A flat JSON object written with ", " and ": " between items, the form the
// event tables hold; texts keep their non-ASCII characters as they are.
std::string event_context_json(const Json& object) {
  // Written item by item because the library's compact dump puts no space after separators. The
  // replace handler substitutes invalid UTF-8 bytes where the default one would throw. An absent
  // source comes out as {"source": null}, and an object without items as {}.
  std::string out = "{";
  bool first = true;
  for (const auto& item : object.items()) {
    if (!first)
      out += ", ";
    first = false;
    out += Json(item.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ": ";
    out += item.value().dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  out += "}";
  return out;
}

// A realtime insight with its text from the catalog.
MessageCandidate insight_candidate(const std::string& lang, const char* code,
                                   const char* default_text, int prio, int specificity,
                                   const i18n::Params& params = {}) {
  // The catalog key is "feedback." followed by the code, so renaming a code also changes which
  // text is looked up. Cooldown scope, category and counter updates stay unset here; the rules
  // fill them in afterwards where needed.
  return {.code = code,
          .message_type = REALTIME_INSIGHT,
          .message = i18n::tr(std::string("feedback.") + code, lang, default_text, params),
          .priority = prio,
          .specificity = specificity};
}

// --------------------------------------------------------- keyed candidates

Value scalar_value(const Json& v) {
  // Arrays and objects have no scalar form and are passed on as their JSON text, so a later number
  // conversion judges that text.
  if (v.is_null())
    return Value();
  if (v.is_boolean())
    return Value(v.get<bool>());
  if (v.is_number_integer())
    return Value(v.get<std::int64_t>());
  if (v.is_number_float())
    return Value(v.get<double>());
  if (v.is_string())
    return Value(v.get<std::string>());
  return Value(v.dump());
}

// A record that is not an object, a missing key and an explicit null all give nullptr, so the
// readers below treat them alike. The pointer refers into the record and is valid only while the
// record lives unchanged.
const Json* field(const Json& record, const char* key) {
  if (!record.is_object() || !record.contains(key))
    return nullptr;
  const Json& value = record.at(key);
  return value.is_null() ? nullptr : &value;
}

std::string text_field(const Json& record, const char* key) {
  const Json* v = field(record, key);
  return v ? scalar_value(*v).to_text() : std::string();
}

// Absent, null and empty text count as 0, while any other value that does not convert to an
// integer raises ValueError naming the key. A damaged priority therefore stops the reading and is
// not ranked as zero.
std::int64_t int_field(const Json& record, const char* key) {
  const Json* v = field(record, key);
  if (!v)
    return 0;
  const Value value = scalar_value(*v);
  if (value.is_text() && value.as_text().empty())
    return 0;
  const auto n = core::to_int(value);
  if (!n)
    throw ValueError(fmt::format("Invalid {} value: {}", key, core::repr(value)));
  return *n;
}

// Accepts an object such as {"a": 1} or a list of pairs such as [["a", 1]]; both give the key "a"
// with step 1. Absent or null gives no value, which is distinct from an empty list. Other shapes
// raise ValueError.
std::optional<std::vector<CounterUpdate>> counter_updates_field(const Json& record) {
  const Json* v = field(record, "counter_updates");
  if (!v)
    return std::nullopt;
  std::vector<CounterUpdate> out;
  if (v->is_object()) {
    for (const auto& item : v->items())
      out.emplace_back(item.key(), int_field(*v, item.key().c_str()));
    return out;
  }
  if (!v->is_array())
    throw ValueError("counter_updates must be a list of (counter key, step) pairs");
  for (const Json& pair : *v) {
    if (!pair.is_array() || pair.size() != 2) {
      throw ValueError("counter_updates must be a list of (counter key, step) pairs");
    }
    // Wrapping the step in a small object lets int_field apply its own rules to it: a null step
    // becomes 0, and a bad one is reported under the name "step".
    const Json wrapped = {{"step", pair[1]}};
    out.emplace_back(scalar_value(pair[0]).to_text(), int_field(wrapped, "step"));
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------------ records

FeedbackMessage MessageCandidate::to_dict() const {
  // The values go by position, so their order must follow the fields of FeedbackMessage. The last
  // one is the date, left empty here and filled in only by pop_daily_contextual_message.
  return FeedbackMessage{code,           message_type, message, priority,        specificity,
                         cooldown_scope, category_id,  amount,  counter_updates, std::nullopt};
}

// Unset optional fields are written as null so that their keys are present, whereas "date" is left
// out altogether when unset. Counter updates become a list of [key, step] pairs, a form
// counter_updates_field can read back.
Json FeedbackMessage::to_json() const {
  Json j;
  j["code"] = code;
  j["message_type"] = message_type;
  j["message"] = message;
  j["priority"] = priority;
  j["specificity"] = specificity;
  j["cooldown_scope"] = optional_json(cooldown_scope);
  j["category_id"] = optional_json(category_id);
  j["amount"] = money_json(amount);
  if (counter_updates) {
    Json updates = Json::array();
    for (const auto& [key, step] : *counter_updates)
      updates.push_back(Json::array({key, step}));
    j["counter_updates"] = std::move(updates);
  } else {
    j["counter_updates"] = nullptr;
  }
  if (date)
    j["date"] = *date;
  return j;
}

// Missing texts become empty and are not refused here; resolve_candidate later drops a candidate
// whose code, type or message is blank. Category, amount and scope stay unset when absent, so a
// missing category is not mistaken for id 0.
MessageCandidate candidate_from_json(const Json& record) {
  MessageCandidate c;
  c.code = text_field(record, "code");
  c.message_type = text_field(record, "message_type");
  c.message = text_field(record, "message");
  c.priority = int_field(record, "priority");
  c.specificity = int_field(record, "specificity");
  if (const Json* scope = field(record, "cooldown_scope"))
    c.cooldown_scope = scalar_value(*scope).to_text();
  if (const Json* id = field(record, "category_id")) {
    const auto n = core::to_int(scalar_value(*id));
    if (!n)
      throw ValueError("Invalid category_id value: " + core::repr(scalar_value(*id)));
    c.category_id = *n;
  }
  if (const Json* amount = field(record, "amount"))
    c.amount = core::money_to_decimal(scalar_value(*amount));
  c.counter_updates = counter_updates_field(record);
  return c;
}

// --------------------------------------------------------------- resolution

std::string FeedbackRepository::language() {
  // Read twice for every new row: the connection's ledger cache keeps it.
  if (LedgerCache* cache = LedgerCache::of(db_.require_connection()))
    return cache->language([&] { return db_.settings.database_language(); });
  return db_.settings.database_language();
}

// Looks for an earlier message event with the same code and type inside the candidate's scope: the
// same reference date for "day", the same period key for "period". No scope, an unknown scope or a
// missing date or period key means no cooldown, so the candidate stays in the running.
bool FeedbackRepository::message_in_cooldown(const MessageCandidate& candidate,
                                             const std::optional<std::string>& period_key,
                                             const std::optional<std::string>& reference_date) {
  const std::string scope = core::lower(core::strip(candidate.cooldown_scope.value_or("")));
  if (scope.empty())
    return false;
  std::string where;
  // The values are bound by position, so each condition appended to the text below must add its
  // value in the same step.
  std::vector<Value> params{candidate.code, candidate.message_type};
  if (scope == "day") {
    const auto day_key = trimmed_or_none(reference_date);
    if (!day_key)
      return false;
    where = " AND reference_date = ?";
    params.emplace_back(*day_key);
  } else if (scope == "period" || scope == "period_category") {
    if (!period_key || period_key->empty())
      return false;
    where = " AND period_key = ?";
    params.emplace_back(*period_key);
    // The category narrows the check, so a message about one category does not silence the same
    // code for another. Without a category id the scope falls back to the whole period.
    if (scope == "period_category" && candidate.category_id) {
      where += " AND context_category_id = ?";
      params.emplace_back(*candidate.category_id);
    }
  } else {
    return false;
  }
  Statement s = db_.require_connection().prepare(
      "SELECT 1 FROM message_events WHERE message_code = ? AND message_type = ?" + where +
      " LIMIT 1");
  s.bind_all(params);
  return s.step();
}

// The ranking works on pointers into the caller's list and copies only the winner. A higher
// priority comes first, then a higher specificity: 50 with specificity 10 beats 40 with
// specificity 90. Returns nothing when no candidate is left.
std::optional<MessageCandidate> FeedbackRepository::resolve_candidate(
    const std::vector<MessageCandidate>& candidates, const std::optional<std::string>& period_key,
    const std::optional<std::string>& reference_date) {
  if (candidates.size() > EXPECTED_MAX_CANDIDATES) {
    feedback_log().warning("message resolver received {} candidates; expected a smaller set",
                           candidates.size());
  }
  std::vector<const MessageCandidate*> eligible;
  for (const MessageCandidate& c : candidates) {
    if (blank(c.code) || blank(c.message_type) || blank(c.message))
      continue;
    if (message_in_cooldown(c, period_key, reference_date))
      continue;
    eligible.push_back(&c);
  }
  // The sort has to be stable: on a full tie the candidate added first wins, which makes the order
  // in which the rules add their messages part of the outcome.
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const MessageCandidate* a, const MessageCandidate* b) {
                     if (a->priority != b->priority)
                       return a->priority > b->priority;
                     return a->specificity > b->specificity;
                   });
  if (eligible.empty())
    return std::nullopt;
  return *eligible.front();
}

// Returns false when the insert hits a uniqueness conflict, as DO NOTHING then changes no row;
// this is logged and not raised. The amount is stored in cents, and a candidate without one stores
// NULL.
bool FeedbackRepository::persist_message_event(const MessageCandidate& candidate,
                                               const MessageEventSource& event) {
  const Value amount_cents =
      candidate.amount ? Value(core::money_to_cents(*candidate.amount)) : Value();
  const int stored = db_.require_connection().execute(
      INSERT_MESSAGE_EVENT_SQL,
      {candidate.code, candidate.message_type, event.source_event_type,
       Value(event.source_event_id), Value(event.period_key),
       Value(trimmed_or_none(event.reference_date)), Value(candidate.category_id), amount_cents,
       Value(trimmed_or_none(event.source)), core::local_now_text(), candidate.priority,
       candidate.message});
  if (stored > 0)
    return true;
  feedback_log().info(
      "message event ignored by deduplication: code={} type={} source_event_type={} "
      "source_event_id={}",
      candidate.code, candidate.message_type, event.source_event_type,
      event.source_event_id ? std::to_string(*event.source_event_id) : std::string("None"));
  return false;
}

// With persist set, a winner whose event is already stored gives no message at all; the runner-up
// is not tried. Without persist nothing is written, so the message does not start a cooldown
// either.
std::optional<FeedbackMessage> FeedbackRepository::resolve_single_message(
    const std::vector<MessageCandidate>& candidates, const MessageEventSource& event,
    bool persist) {
  const auto winner = resolve_candidate(candidates, event.period_key, event.reference_date);
  if (!winner)
    return std::nullopt;
  if (persist && !persist_message_event(*winner, event))
    return std::nullopt;
  return winner->to_dict();
}

// ------------------------------------------------------------ daily message

std::optional<FeedbackMessage> FeedbackRepository::pop_daily_contextual_message(
    std::optional<year_month_day> on_date) {
  const year_month_day today = on_date.value_or(core::local_date(core::clock_now()));
  const std::string key = core::format_iso_date(today);
  // The setting holds the ISO date of the last day a message was shown. When it equals today's key
  // the method returns before any rule is evaluated, which limits the message to one a day.
  const auto last_shown = db_.settings.get_setting(std::string(LAST_DAILY_MESSAGE_SETTING));
  if (last_shown && core::strip(*last_shown) == key)
    return std::nullopt;

  const int year = static_cast<int>(today.year());
  const int month = static_cast<int>(static_cast<unsigned>(today.month()));
  const unsigned day_of_month = static_cast<unsigned>(today.day());
  const std::string lang = language();
  Connection& c = db_.require_connection();

  std::vector<MessageCandidate> candidates;
  const auto daily = [&](const char* code, const char* default_text, MessagePriority base,
                         int offset) {
    // No cooldown scope is set, so message_in_cooldown does not hold these back. Repeats are
    // limited by the stored date and by the uniqueness of message events.
    candidates.push_back({.code = code,
                          .message_type = DAILY_CONTEXT,
                          .message = i18n::tr(std::string("feedback.") + code, lang, default_text),
                          .priority = priority(base, offset)});
  };
  if (!c.scalar("SELECT 1 FROM budget_master WHERE year = ? AND is_default_year = 1 LIMIT 1",
                {year})) {
    daily("daily_budget_missing",
          "Having a budget helps you know how much you can spend without worry.",
          MessagePriority::INSIGHT_CRITICAL, -10);
  }
  // The comparison is strict, so this reminder starts on the 11th; the check for a month without
  // transactions likewise starts on the 21st.
  if (day_of_month > 10 && !c.scalar("SELECT 1 FROM savings_goals LIMIT 1")) {
    daily("daily_no_savings_goal",
          "You still have time to start saving this month. Setting even a small goal makes a "
          "difference.",
          MessagePriority::INSIGHT_WARNING, -10);
  }
  if (day_of_month > 20) {
    // The window runs from the first of the month to today, both included. On 25 March it covers
    // the 1st to the 25th, so a transaction dated later in the month does not count.
    const year_month_day first = today.year() / today.month() / day{1};
    const bool any =
        c.scalar("SELECT 1 FROM transactions t WHERE t.date >= ? AND t.date <= ? AND " +
                     core::analytics_included_expr("t.") + " LIMIT 1",
                 {core::format_iso_date(first), key})
            .has_value();
    if (!any) {
      daily(
          "daily_no_transactions",
          "You can still regain control: record your transactions to better understand your month.",
          MessagePriority::INSIGHT_WARNING, 0);
    }
  }
  if (candidates.empty())
    return std::nullopt;

  auto selected = resolve_single_message(candidates, {.source_event_type = "app_start",
                                                      .source_event_id = std::nullopt,
                                                      .period_key = month_key(year, month),
                                                      .reference_date = key,
                                                      .source = "app_start"});
  if (!selected)
    return std::nullopt;
  // Written only once a message has been chosen and stored. A day without a message leaves the
  // setting alone, so a later call on that day evaluates the rules again.
  db_.settings.set_setting(std::string(LAST_DAILY_MESSAGE_SETTING), key);
  selected->date = key;
  return selected;
}

// ------------------------------------------------------------ insight rules

std::vector<MessageCandidate> FeedbackRepository::evaluate_income_kpis(const TransactionRecord& tx,
                                                                       const MonthlyContext& ctx) {
  const std::string lang = language();
  std::vector<MessageCandidate> out;
  const auto insight = [&](const char* code, const char* default_text, int prio, int specificity,
                           std::optional<std::string> scope = std::nullopt) {
    out.push_back(insight_candidate(lang, code, default_text, prio, specificity));
    out.back().cooldown_scope = std::move(scope);
  };

  // The previous figure is the month's income before this transaction and the current one includes
  // it. The rules compare the two, so they react to the transaction that passes a mark and not to
  // each later one. With a goal of 1000, moving from 700 to 1150 passes 80, 100 and 110 percent
  // together; all three become candidates and the resolver keeps one.
  const Money goal = ctx.income_goal;
  const Money prev = ctx.income_actual_prev;
  const Money current = ctx.income_actual;
  if (goal > core::MONEY_ZERO) {
    const double prev_pct = percent(prev, goal);
    const double current_pct = percent(current, goal);
    if (crossed_up(as_double(prev), as_double(current), as_double(goal))) {
      insight("income_goal_100", "You reached your expected monthly income goal.",
              priority(MessagePriority::INSIGHT_CRITICAL, -5), 50);
    }
    if (crossed_up(prev_pct, current_pct, 80.0)) {
      insight("income_goal_80", "You have reached 80% of your monthly income goal.",
              priority(MessagePriority::INSIGHT_WARNING, -10), 40);
    }
    if (crossed_up(prev_pct, current_pct, 110.0)) {
      insight("income_goal_110", "You exceeded your income goal. Great work!",
              priority(MessagePriority::INSIGHT_WARNING, 5), 45);
    }
    // A single income has to carry the month over the whole gap: 45 to 62 percent qualifies, while
    // 45 to 55 does not. After that, a step from 55 to 65 does not either, since it starts above
    // 50.
    if (prev_pct < 50.0 && current_pct >= 60.0) {
      insight("income_recovery", "You are recovering your income pace this month.",
              priority(MessagePriority::INSIGHT_INFO), 35);
    }
  }
  // Without earlier income, or with an average of zero, there is nothing to compare with. The test
  // is strict: against an average of 100, an income of 200 passes unnoticed and 200.01 is
  // reported, at most once per reference date.
  if (ctx.income_avg_prev && *ctx.income_avg_prev > core::MONEY_ZERO &&
      as_double(tx.amount) > 2.0 * as_double(*ctx.income_avg_prev)) {
    insight("income_unusual_high", "This income is higher than usual.",
            priority(MessagePriority::INSIGHT_INFO, -5), 20, "day");
  }
  return out;
}

std::vector<MessageCandidate> FeedbackRepository::evaluate_expense_kpis(const TransactionRecord& tx,
                                                                        const MonthlyContext& ctx) {
  const std::string lang = language();
  std::string category_name = ctx.category_name;
  if (category_name.empty())
    category_name = tx.category.value_or("");
  if (category_name.empty())
    category_name = "esta categoría";
  const i18n::Params name_param{{"category_name", category_name}};

  std::vector<MessageCandidate> out;
  // Returns a reference into the vector so the caller can add a scope or category. It must be used
  // before the next insight is added, because growing the vector may move its elements.
  const auto insight = [&](const char* code, const char* default_text, int prio, int specificity,
                           const i18n::Params& params = {}) -> MessageCandidate& {
    out.push_back(insight_candidate(lang, code, default_text, prio, specificity, params));
    return out.back();
  };

  const Money budget = ctx.category_budget;
  const Money spent_prev = ctx.category_spent_prev;
  const Money spent = ctx.category_spent;
  if (budget > core::MONEY_ZERO) {
    if (crossed_up(as_double(spent_prev), as_double(spent), as_double(budget))) {
      insight("expense_category_100", "You exceeded your {category_name} budget.",
              priority(MessagePriority::INSIGHT_CRITICAL), 50, name_param);
    }
    if (crossed_up(percent(spent_prev, budget), percent(spent, budget), 90.0)) {
      MessageCandidate& c = insight(
          "expense_category_90", "You are close to exhausting your {category_name} budget (90%).",
          priority(MessagePriority::INSIGHT_WARNING), 40, name_param);
      // Both fields are needed together: the scope asks for a check per category, and the id is
      // what the check compares and what the event stores. The warning then appears once per
      // category and period, even if spending falls and passes 90 percent again.
      c.cooldown_scope = "period_category";
      c.category_id = ctx.category_id;
    }
  }
  const Money total_budget = ctx.expense_budget;
  const Money total_prev = ctx.expense_actual_prev;
  const Money total = ctx.expense_actual;
  if (total_budget > core::MONEY_ZERO) {
    if (crossed_up(as_double(total_prev), as_double(total), as_double(total_budget))) {
      insight("expense_total_100", "You exceeded your total monthly budget.",
              priority(MessagePriority::INSIGHT_CRITICAL, -2), 45);
    }
    // Both counts are converted first, as integer division would give 0 for any day before the
    // last. Day 10 of 30 gives about 0.33 and qualifies; day 15 of 30 gives exactly 0.5 and does
    // not. Within that first half, the rule fires on the expense that takes spending from below 70
    // percent to 70 or more.
    const double month_fraction =
        static_cast<double>(ctx.day_of_month) / static_cast<double>(ctx.month_days);
    if (month_fraction < 0.5 && percent(total_prev, total_budget) < 70.0 &&
        percent(total, total_budget) >= 70.0) {
      insight("expense_high_pace", "You are spending faster than planned this month.",
              priority(MessagePriority::INSIGHT_WARNING, -5), 30);
    }
  }
  // The average is that of the category, but the "day" scope compares only code, type and date.
  // One such message therefore covers all categories for that day.
  if (ctx.expense_category_avg_prev && *ctx.expense_category_avg_prev > core::MONEY_ZERO &&
      as_double(tx.amount) > 2.0 * as_double(*ctx.expense_category_avg_prev)) {
    insight("expense_unusual_high", "This {category_name} expense is higher than usual.",
            priority(MessagePriority::INSIGHT_INFO), 20, name_param)
        .cooldown_scope = "day";
  }
  return out;
}

// -------------------------------------------------------- achievement rules

bool FeedbackRepository::achievement_already_emitted(const std::string& code,
                                                     const std::optional<std::string>& period_key) {
  Connection& c = db_.require_connection();
  // With a period key the question is whether the code was awarded in that period; without one,
  // whether it was ever awarded.
  if (period_key) {
    return c
        .scalar(
            "SELECT 1 FROM achievement_events WHERE period_key = ? AND achievement_code = ? LIMIT "
            "1",
            {*period_key, code})
        .has_value();
  }
  return c.scalar("SELECT 1 FROM achievement_events WHERE achievement_code = ? LIMIT 1", {code})
      .has_value();
}

std::vector<MessageCandidate> FeedbackRepository::evaluate_operation_achievements(
    const TransactionRecord& tx, const MonthlyContext& ctx,
    const std::optional<std::string>& source, bool savings_contribution) {
  const std::string lang = language();
  std::vector<MessageCandidate> out;
  // The code and the catalog key are separate because the milestones of one kind share a text and
  // differ only in the number at the end of the code. The returned reference must be used before
  // the next achievement is added.
  const auto achievement = [&](std::string code, const std::string& key, const char* default_text,
                               int prio, const char* scope,
                               const i18n::Params& params = {}) -> MessageCandidate& {
    out.push_back({.code = std::move(code),
                   .message_type = ACHIEVEMENT,
                   .message = i18n::tr(key, lang, default_text, params),
                   .priority = prio,
                   .cooldown_scope = scope});
    return out.back();
  };
  const auto milestone_param = [](int m) { return i18n::Params{{"milestone", m}}; };

  // 1. Assistant transactions: the milestone this transaction reaches.
  if (source && *source == "nl_assistant") {
    // The stored count does not include this transaction yet. For whole numbers the test below
    // means m equals n + 1: with 9 stored, a milestone of 10 matches now and no longer matches
    // once the count is 10.
    const std::int64_t n = get_achievement_counter(NL_TRANSACTIONS);
    for (const int m : FEEDBACK_MILESTONES.nl_transactions) {
      if (n < m && m <= n + 1) {
        achievement(
            fmt::format("achievement_nl_transactions_{}", m),
            "feedback.achievement_nl_transactions",
            "Achievement unlocked! You recorded {milestone} transactions with the assistant.",
            priority(MessagePriority::ACHIEVEMENT_LOW, 10), "period", milestone_param(m));
      }
    }
  }

  // 2. Report views: every milestone reached and never emitted.
  const std::int64_t views = get_achievement_counter(KELVO_REPORT_VIEWS);
  // Views are not stepped by a transaction, so this tests the standing count and relies on stored
  // achievements to avoid repeats. If several milestones are open they tie on priority, and the
  // one listed first wins. The others have no achievement event yet and become candidates again
  // with a later transaction.
  for (const int m : FEEDBACK_MILESTONES.kelvo_report_views) {
    if (views < m)
      continue;
    const std::string code = fmt::format("achievement_kelvo_report_views_{}", m);
    if (!achievement_already_emitted(code)) {
      achievement(code, "feedback.achievement_kelvo_report_views",
                  "Great habit! You have reviewed the KELVO Master Report {milestone} times.",
                  priority(MessagePriority::ACHIEVEMENT_LOW), "period", milestone_param(m));
    }
  }

  // 3. Savings contributions.
  if (savings_contribution) {
    const std::int64_t s = get_achievement_counter(SAVINGS_CONTRIBUTIONS);
    for (const int m : FEEDBACK_MILESTONES.savings_contributions) {
      // The same n + 1 test as for assistant transactions. This candidate carries its own counter
      // step, which select_best_operation_message applies only if the candidate wins; otherwise
      // that method steps the counter itself.
      if (s < m && m <= s + 1) {
        achievement(fmt::format("achievement_savings_contributions_{}", m),
                    "feedback.achievement_savings_contributions",
                    "Great! You have allocated money to savings {milestone} times.",
                    priority(MessagePriority::ACHIEVEMENT_MEDIUM), "period", milestone_param(m))
            .counter_updates = std::vector<CounterUpdate>{{SAVINGS_CONTRIBUTIONS, 1}};
      }
    }
  }

  const double amount = as_double(tx.amount);
  if (tx.type == "income") {
    // 4. The month's income goal met by this income.
    const Money goal = ctx.income_goal;
    if (goal > core::MONEY_ZERO && crossed_up(as_double(ctx.income_actual_prev),
                                              as_double(ctx.income_actual), as_double(goal))) {
      achievement("achievement_income_goal_met", "feedback.achievement_income_goal_met",
                  "Achievement unlocked! You met your income goal this month.",
                  priority(MessagePriority::ACHIEVEMENT_CRITICAL), "period");
    }
    // 5. Above the average of every other income.
    const std::optional<Value> avg = historical_income_average(tx.id, ctx.currency);
    // The average leaves out the current income, which would otherwise raise its own yardstick.
    // With no other income there is no average, so allow_none lets the empty value through and the
    // rule is skipped.
    const std::optional<Money> historical =
        avg ? core::cents_to_decimal(*avg, core::allow_none) : std::nullopt;
    // Strictly more than 30 percent above the average: against an average of 1000, an income of
    // 1300 does not qualify and 1310 does.
    if (historical && *historical > core::MONEY_ZERO && amount > 1.3 * as_double(*historical)) {
      achievement("achievement_income_above_historical_avg",
                  "feedback.achievement_income_above_historical_avg",
                  "Great progress! This income exceeded your historical average.",
                  priority(MessagePriority::ACHIEVEMENT_HIGH, 5), "day");
    }
  }

  const Money savings = ctx.savings_actual;
  // 6. The month's first saving, for any expense.
  if (tx.type == "expense") {
    const Money before = std::max(core::MONEY_ZERO, savings - tx.amount);
    if (crossed_up(as_double(before), as_double(savings), 0.01)) {
      achievement("achievement_saved_this_month", "feedback.achievement_saved_this_month",
                  "Great start! You have already saved money this month.",
                  priority(MessagePriority::ACHIEVEMENT_HIGH), "period");
    }
  }

  // 7 and 8. Savings against the previous months, for any type.
  const auto [y1, m1] = core::shift_month(ctx.year, ctx.month, -1);
  // Shifting by whole months also crosses the year: for January the two earlier months are
  // December and November of the year before.
  const auto [y2, m2] = core::shift_month(ctx.year, ctx.month, -2);
  const double previous = get_month_savings_amount(y1, m1, ctx.currency);
  const double second_previous = get_month_savings_amount(y2, m2, ctx.currency);
  // This describes a state that stays true for later transactions in the month, not a crossing, so
  // the stored achievement for the period is what ends it. An earlier month without savings counts
  // as 0, and any positive amount then exceeds it.
  if (as_double(savings) > previous &&
      !achievement_already_emitted("achievement_savings_vs_previous_month", ctx.period_key)) {
    achievement("achievement_savings_vs_previous_month",
                "feedback.achievement_savings_vs_previous_month",
                "Well done! Your savings this month already exceed last month.",
                priority(MessagePriority::ACHIEVEMENT_HIGH, 15), "period");
  }
  // All three months need savings above zero; their sizes do not matter. 10, 200 and 5 form a
  // streak, while a zero in either earlier month breaks it.
  if (as_double(savings) > 0.0 && previous > 0.0 && second_previous > 0.0 &&
      !achievement_already_emitted("achievement_savings_three_month_streak", ctx.period_key)) {
    achievement("achievement_savings_three_month_streak",
                "feedback.achievement_savings_three_month_streak",
                "Consistency unlocked! You have kept savings for 3 consecutive months.",
                priority(MessagePriority::ACHIEVEMENT_CRITICAL, 5), "period");
  }
  return out;
}

// ------------------------------------------------------------ selection

bool FeedbackRepository::is_savings(const core::TransactionFacts& facts) {
  // The temporary shared pointer lives until the end of the full expression, so the lookup stays
  // alive for the duration of the call without being copied.
  return core::is_savings_transaction(facts, *db_.categories.savings_lookup_shared());
}

std::vector<MessageCandidate> FeedbackRepository::operation_candidates(
    const TransactionRecord& tx, const MonthlyContext& ctx,
    const std::optional<std::string>& source, bool savings) {
  std::vector<MessageCandidate> candidates =
      evaluate_operation_achievements(tx, ctx, source, savings);
  // Anything other than income goes through the expense rules. Insights are appended after the
  // achievements, so on a full tie in priority and specificity the stable sort favours the
  // achievement.
  std::vector<MessageCandidate> insights =
      tx.type == "income" ? evaluate_income_kpis(tx, ctx) : evaluate_expense_kpis(tx, ctx);
  candidates.insert(candidates.end(), std::make_move_iterator(insights.begin()),
                    std::make_move_iterator(insights.end()));
  return candidates;
}

OperationMessages FeedbackRepository::select_best_operation_message(
    const TransactionRecord& tx, const std::optional<std::string>& source) {
  // Transactions excluded from analytics leave here, before the counters are touched, so they
  // neither produce a message nor move a milestone closer.
  const core::TransactionFacts facts = transaction_facts(tx);
  if (core::is_analytics_excluded_transaction(facts))
    return {};

  const bool savings = is_savings(facts);
  const MonthlyContext ctx = db_.monthly_context.build_monthly_context(tx);
  std::vector<MessageCandidate> candidates = operation_candidates(tx, ctx, source, savings);

  const std::optional<FeedbackMessage> selected =
      resolve_single_message(candidates, {.source_event_type = "transaction",
                                          .source_event_id = tx.id,
                                          .period_key = ctx.period_key,
                                          .reference_date = tx.date,
                                          .source = source});

  // The counters are stepped only after the candidates were built, since the milestone tests
  // expect the count without this transaction. The step does not depend on the outcome: an
  // assistant transaction counts even if another message won or none did.
  if (source && *source == "nl_assistant")
    increment_achievement_counter(NL_TRANSACTIONS);
  // A winning savings milestone brings its own step, applied further down, so stepping here too
  // would count one contribution twice. With 9 stored and milestone 10 winning, its update makes
  // 10; if another message wins, the increment here makes the same 10.
  const bool savings_milestone = selected && selected->code.starts_with(SAVINGS_MILESTONE_PREFIX);
  if (!savings_milestone && savings) {
    increment_achievement_counter(SAVINGS_CONTRIBUTIONS);
  }
  // The counters have been stepped by this point, so a saving still counts when no message is
  // shown.
  if (!selected)
    return {};

  Connection& c = db_.require_connection();
  if (selected->message_type == ACHIEVEMENT) {
    if (selected->counter_updates) {
      for (const auto& [key, step] : *selected->counter_updates)
        increment_achievement_counter(key, step);
    }
    Json extra;
    extra["source"] = optional_json(source);
    c.execute(INSERT_ACHIEVEMENT_EVENT_SQL,
              {tx.id, selected->code, selected->message, selected->priority, core::local_now_text(),
               ctx.period_key, event_context_json(extra)});
    return {.achievement = selected, .insight = std::nullopt};
  }

  Json extra;
  extra["category_id"] = optional_json(ctx.category_id);
  extra["category_name"] = ctx.category_name;
  // The context holds the amount in currency units as a double, whereas message_events keeps
  // amounts in cents.
  extra["amount"] = as_double(tx.amount);
  c.execute(INSERT_INSIGHT_EVENT_SQL,
            {tx.id, selected->code, selected->message, selected->priority, core::local_now_text(),
             ctx.period_key, event_context_json(extra)});
  return {.achievement = std::nullopt, .insight = selected};
}

// Goes through the same reads as select_best_operation_message and drops the result. It stores no
// event and steps no counter, so calling it does not affect which message is chosen later.
void FeedbackRepository::prepare_operation_message(const TransactionRecord& tx,
                                                   const std::optional<std::string>& source) {
  const core::TransactionFacts facts = transaction_facts(tx);
  if (core::is_analytics_excluded_transaction(facts))
    return;
  const MonthlyContext ctx = db_.monthly_context.build_monthly_context(tx);
  resolve_candidate(operation_candidates(tx, ctx, source, is_savings(facts)), ctx.period_key,
                    tx.date);
  Connection& c = db_.require_connection();
  // These are the four write statements select_best_operation_message can reach. The shared
  // constants keep the text prepared here identical to the text executed there; a new write on
  // that path belongs in this list too.
  for (const std::string_view sql : {INSERT_MESSAGE_EVENT_SQL, INSERT_ACHIEVEMENT_EVENT_SQL,
                                     INSERT_INSIGHT_EVENT_SQL, COUNTER_STEP_SQL})
    c.prepare_ahead(sql);
}

// ------------------------------------------------------------ counters

std::int64_t FeedbackRepository::get_achievement_counter(const std::string& counter_key) {
  Connection& c = db_.require_connection();
  // A missing row, a NULL and a value that is not a number all read as 0, so a counter needs no
  // setup before its first use. The reader is handed to the ledger cache when there is one and
  // runs directly otherwise.
  const auto read = [&]() -> std::int64_t {
    const auto value = c.scalar(
        "SELECT counter_value FROM achievement_counters WHERE user_id = 1 AND counter_key = ?",
        {counter_key});
    if (!value || value->is_null())
      return 0;
    return core::to_int(*value).value_or(0);
  };
  if (LedgerCache* cache = LedgerCache::of(c))
    return cache->achievement_counter(counter_key, read);
  return read();
}

// Returns the values before and after the step. The step must lie between 1 and MAX_COUNTER_STEP,
// otherwise ValueError is raised before anything is written, so a counter cannot be lowered
// through this method.
std::pair<std::int64_t, std::int64_t> FeedbackRepository::increment_achievement_counter(
    const std::string& counter_key, std::int64_t step) {
  if (step < 1)
    throw ValueError("step must be a positive integer");
  if (step > MAX_COUNTER_STEP)
    throw ValueError(fmt::format("step must be <= {}", MAX_COUNTER_STEP));
  // One upsert, so concurrent steps all land; RETURNING reads this
  // statement's own result.
  Statement s = db_.require_connection().prepare(COUNTER_STEP_SQL);
  s.bind_all({counter_key, step, core::local_now_text()});
  s.step();
  // The result has to be read before the reset, which discards the current row. The earlier value
  // is derived from it and not queried separately: a result of 5 after a step of 1 gives the pair
  // 4 and 5.
  const std::int64_t value = s.int64(0);
  s.reset();
  return {value - step, value};
}

namespace {

// The first column of `sql` (whose ledger alias is "t." and whose WHERE
// clause ends it) over the rows in `currency`, if given.
std::optional<Value> scalar_in_currency(Connection& c, std::string sql, std::vector<Value> params,
                                        const std::optional<std::string>& currency,
                                        const std::string& default_currency) {
  // The condition is appended at the end, so its parameters must follow the caller's own to match
  // the placeholders. Without a currency the query runs over all rows that meet its other
  // conditions.
  if (currency) {
    const RowCurrency rows(c, default_currency);
    CurrencyCondition condition = currency_condition(rows, *currency, "t.");
    sql += " AND " + condition.sql;
    for (Value& param : condition.params)
      params.push_back(std::move(param));
  }
  Statement s = c.prepare(sql);
  s.bind_all(params);
  // No value means the query returned no row. An aggregate such as AVG returns a row even when
  // nothing matched, and that row then holds NULL, so callers have to expect both forms.
  if (!s.step())
    return std::nullopt;
  return s.value(0);
}

}  // namespace

double FeedbackRepository::get_month_savings_amount(int year, int month,
                                                    const std::optional<std::string>& currency) {
  if (month < 1 || month > 12)
    throw ValueError(fmt::format("Month must be between 1 and 12, got {}", month));
  // Building the last day from the calendar gets month lengths and leap years right: February 2024
  // ends on 2024-02-29. Both ends are included in the queries.
  const year_month ym = std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month));
  const std::string from = core::format_iso_date(ym / day{1});
  const std::string to = core::format_iso_date(ym / std::chrono::last);
  Connection& c = db_.require_connection();
  // The cached totals answer first when the ledger cache can supply them for this window and
  // currency; otherwise the sum is queried. Both paths add up cents and convert at the end.
  if (LedgerCache* cache = LedgerCache::of(c)) {
    if (const auto totals = cache->month_totals(from, to, currency))
      return core::cents_to_money(Value(totals->savings_sum));
  }
  // The month window drives the search, not the type index.
  std::string sql =
      "SELECT COALESCE(SUM(t.amount_cents), 0) FROM transactions t CROSS JOIN categories c ON c.id "
      "= t.category_id "
      "WHERE +t.type = 'expense' AND c.is_savings = 1 AND t.date >= ? AND t.date <= ? AND " +
      core::analytics_included_expr("t.");
  // In SQLite, the unary plus in the query above keeps the type condition from using an index, and
  // CROSS JOIN keeps transactions as the outer table. COALESCE turns a month without matching rows
  // into 0.
  const auto total = scalar_in_currency(c, std::move(sql), {from, to}, currency,
                                        db_.settings.get_default_currency());
  return core::cents_to_money(total.value_or(Value(0)));
}

std::optional<Value> FeedbackRepository::historical_income_average(
    std::int64_t exclude_id, const std::optional<std::string>& currency) {
  Connection& c = db_.require_connection();
  static const std::string included = core::analytics_included_expr("t.");
  if (LedgerCache* cache = LedgerCache::of(c)) {
    // Works from the total over all counted incomes and takes the excluded row out of it, which
    // avoids averaging the whole ledger again for each new income.
    if (auto totals = cache->income_totals(currency)) {
      // The excluded row, when it is one of the counted incomes.
      Statement s = c.prepare(
          "SELECT t.amount_cents, typeof(t.amount_cents) = 'integer' FROM transactions t "
          "WHERE t.id = ? AND t.type = 'income' AND " +
          included);
      s.bind(1, exclude_id);
      const bool counted = s.step();
      // The cached shortcut is used only if the excluded row is not among the counted incomes or
      // its amount is stored as an integer. An amount of another storage type falls through to the
      // SQL average below.
      if (!counted || s.int64(1) != 0) {
        if (counted) {
          // Sum and count must change together. With a sum of 30000 over 3 incomes, leaving out
          // one of 12000 gives 18000 over 2, an average of 9000 cents.
          totals->sum -= s.int64(0);
          totals->count -= 1;
        }
        return sql_average(totals->sum, totals->count);
      }
    }
  }
  std::string sql =
      "SELECT AVG(t.amount_cents) FROM transactions t WHERE t.type = 'income' AND t.id <> ? AND " +
      included;
  return scalar_in_currency(c, std::move(sql), {exclude_id}, currency,
                            db_.settings.get_default_currency());
}

}  // namespace kelvo::db

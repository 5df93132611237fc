/*
 * Turns stored savings goals into display rows, splits them into achieved and active, and builds a
 * short summary in Spanish or English. `analyze` drives the work: `read_goal` normalises each
 * record first, the active rows are then sorted by urgency, and `item_text` words the few that are
 * shown. The methods are const and fill a fresh result, so repeated calls do not affect each
 * other.
 */
#include "kelvo/reports/goals.hpp"

#include <algorithm>
#include <tuple>

#include "kelvo/core/text.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

GoalProgressAnalyzer::GoalProgressAnalyzer(std::vector<db::GoalRecord> goals, int year, int month,
                                           std::string language,
                                           std::optional<core::NumberFormatConfig> number_format)
    : goals_(std::move(goals)),
      year_(year),
      month_(month),
      language_(normalize_report_language(language)),
      number_format_(std::move(number_format)) {}

GoalRow GoalProgressAnalyzer::read_goal(const db::GoalRecord& goal) const {
  GoalRow row;
  const std::string name = core::trimmed(goal.name);
  // A blank name gets a generic word, so the item text does not start with a bare colon.
  row.name = name.empty() ? report_text(language_, "Meta", "Goal") : name;
  const double target = goal.target_amount.to_double();
  const double current = goal.current_amount.to_double();
  double remaining = goal.remaining_amount.to_double();
  // A stored remainder of exactly 0 is treated as not filled in and derived again: target 500 and
  // current 200 give 300. An overfunded goal would come out negative, so the next step raises it
  // to 0.
  if (remaining == 0.0)
    remaining = target - current;
  remaining = std::max(remaining, 0.0);
  row.progress_ratio = goal.progress;
  if (goal.target_date) {
    const std::string date_text = core::trimmed(*goal.target_date);
    if (!date_text.empty()) {
      // The text is kept for the wording, the parsed date for sorting. A goal can therefore show a
      // deadline and still be ordered as undated.
      row.target_date = date_text;
      row.parsed_target_date = core::parse_calendar_date(date_text);
    }
  }
  row.currency = core::trimmed(goal.currency);
  // The ratio is a fraction: 0.456 becomes 45.6. Only the percentage is capped at 100;
  // `progress_ratio` keeps the stored value.
  row.progress_pct = round_to(std::min(row.progress_ratio * 100.0, 100.0), 1);
  // Decided on the unrounded remainder, with half a cent of tolerance for floating-point residue.
  // A full ratio is enough even if an amount is still recorded as remaining.
  row.achieved = remaining <= 0.005 || row.progress_ratio >= 1.0;
  row.target_amount = round_to(target);
  row.current_amount = round_to(current);
  row.remaining_amount = round_to(remaining);
  return row;
}

std::string GoalProgressAnalyzer::item_text(const GoalRow& row) const {
  if (row.achieved) {
    return report_text(language_, "{goal_name}: cumplida ({current:.2f}/{target:.2f} {currency}).",
                       "{goal_name}: achieved ({current:.2f}/{target:.2f} {currency}).",
                       {{"goal_name", row.name},
                        {"current", row.current_amount},
                        {"target", row.target_amount},
                        {"currency", row.currency}},
                       number_format_);
  }
  // Carries its own leading space and is empty without a date, so the sentence it is appended to
  // reads correctly either way.
  const std::string deadline =
      row.target_date ? report_text(language_, " Meta: {target_date}.", " Deadline: {target_date}.",
                                    {{"target_date", *row.target_date}})
                      : std::string();
  return report_text(
      language_,
      "{goal_name}: {progress:.1f}% completada, faltan {remaining:.2f} {currency}.{deadline}",
      "{goal_name}: {progress:.1f}% complete, {remaining:.2f} {currency} remaining.{deadline}",
      {{"goal_name", row.name},
       {"progress", row.progress_pct},
       {"remaining", row.remaining_amount},
       {"currency", row.currency},
       {"deadline", deadline}},
      number_format_);
}

GoalAnalysisResult GoalProgressAnalyzer::analyze() const {
  GoalAnalysisResult result;
  // Year and month serve just this field; goals are not filtered by the period.
  result.report_period_end = month_bounds(year_, month_).second;
  for (const db::GoalRecord& goal : goals_)
    result.goal_rows.push_back(read_goal(goal));
  // Rows are copied, so `goal_rows` keeps the input order whatever happens to the two lists.
  for (const GoalRow& row : result.goal_rows)
    (row.achieved ? result.completed_goals : result.active_goals).push_back(row);

  // Dated goals first, then the earliest date, the smallest remaining amount
  // and the folded name.
  const auto urgency = [](const GoalRow& row) {
    // false sorts before true, which puts dated goals first. Undated ones share the same
    // placeholder date, so the remaining amount decides between them: 50 left comes before 200
    // left.
    return std::make_tuple(!row.parsed_target_date.has_value(),
                           row.parsed_target_date.value_or(std::chrono::year_month_day{}),
                           row.remaining_amount, core::casefold(row.name));
  };
  std::stable_sort(result.active_goals.begin(), result.active_goals.end(),
                   [&](const GoalRow& a, const GoalRow& b) { return urgency(a) < urgency(b); });

  Json items = Json::array();
  if (!result.goal_rows.empty()) {
    // At most two active goals and one completed goal are worded. The completed list is not
    // sorted, so its entry is the first in input order.
    for (std::size_t i = 0; i < result.active_goals.size() && i < 2; ++i)
      items.push_back(item_text(result.active_goals[i]));
    if (!result.completed_goals.empty())
      items.push_back(item_text(result.completed_goals.front()));
  }
  const auto completed = static_cast<std::int64_t>(result.completed_goals.size());
  const auto active = static_cast<std::int64_t>(result.active_goals.size());
  const std::string headline =
      result.goal_rows.empty()
          ? report_text(language_, "No tienes metas de ahorro configuradas todavía.",
                        "You do not have any savings goals configured yet.")
          : report_text(language_, "Resumen: {completed} metas cumplidas y {active} en progreso.",
                        "Summary: {completed} goals achieved and {active} in progress.",
                        {{"completed", completed}, {"active", active}});

  // A reference, so the fields below are written straight into the result. Without goals, `items`
  // is an empty array rather than null.
  Json& summary = result.goals_summary;
  summary["total_goals"] = static_cast<std::int64_t>(result.goal_rows.size());
  summary["completed_goals"] = completed;
  summary["active_goals"] = active;
  summary["headline"] = headline;
  summary["items"] = std::move(items);
  return result;
}

}  // namespace kelvo::reports

/*
 * Checks how GoalProgressAnalyzer turns goal records into rows, splits them into active and
 * completed goals and writes a short summary in English or Spanish. Each test passes its records
 * with a report year, month and sometimes a language to the constructor, then reads the result of
 * analyze(). The rows carry numbers and dates for further use, while goals_summary holds the
 * counts and finished sentences.
 */
#include "kelvo/reports/goals.hpp"

#include <gtest/gtest.h>

#include "report_test_support.hpp"

namespace kelvo::reports {
namespace {

using test::goal;

std::vector<std::string> names(const std::vector<GoalRow>& rows) {
  std::vector<std::string> out;
  for (const GoalRow& r : rows)
    out.push_back(r.name);
  return out;
}

TEST(GoalProgress, NoGoalsGiveTheEmptyHeadline) {
  // The language code is accepted with a leading space and in capitals, as the Spanish headline
  // shows.
  const GoalAnalysisResult es = GoalProgressAnalyzer({}, 2025, 2, " ES").analyze();
  EXPECT_EQ(es.goals_summary.dump(),
            R"({"total_goals":0,"completed_goals":0,"active_goals":0,)"
            R"("headline":"No tienes metas de ahorro configuradas todavía.","items":[]})");
  EXPECT_EQ(es.report_period_end, std::chrono::year(2025) / 2 / 28);
}

TEST(GoalProgress, RowsFromTheRecords) {
  db::GoalRecord zero_remaining = goal("Full", "1000", "1000");
  zero_remaining.remaining_amount = core::Money{};
  // A blank name falls back to "Goal", and 150 of 100 would be 150 % without the cap.
  db::GoalRecord over = goal("  ", "100", "150");
  db::GoalRecord stale = goal("Stale", "500", "100");
  // A stored remainder of zero does not make a goal achieved while current is below target: 500 -
  // 100 leaves 400, and 100 / 500 is 20 %.
  stale.remaining_amount = core::Money{};  // read again as target - current
  const GoalAnalysisResult r =
      GoalProgressAnalyzer({zero_remaining, over, stale}, 2025, 5).analyze();
  ASSERT_EQ(r.goal_rows.size(), 3u);
  EXPECT_TRUE(r.goal_rows[0].achieved);
  EXPECT_EQ(r.goal_rows[0].remaining_amount, 0.0);
  EXPECT_EQ(r.goal_rows[0].progress_pct, 100.0);
  EXPECT_EQ(r.goal_rows[1].name, "Goal");
  EXPECT_EQ(r.goal_rows[1].progress_pct, 100.0);  // capped
  EXPECT_TRUE(r.goal_rows[1].achieved);
  EXPECT_EQ(r.goal_rows[2].remaining_amount, 400.0);
  EXPECT_EQ(r.goal_rows[2].progress_pct, 20.0);
  EXPECT_FALSE(r.goal_rows[2].achieved);
  EXPECT_EQ(names(r.completed_goals), (std::vector<std::string>{"Full", "Goal"}));
}

TEST(GoalProgress, ActiveGoalsByUrgencyAndTheThreeItems) {
  const GoalAnalysisResult r = GoalProgressAnalyzer(
                                   {
                                       goal("undated big", "900", "0"),
                                       goal("b undated", "300", "100", "   "),
                                       goal("Unreadable", "200", "0", "next spring"),
                                       goal("Late", "1000", "125", "2025-09-01"),
                                       goal("Soon", "600", "300", " 2025-06-30 "),
                                       goal("Done", "50", "50"),
                                       goal("A undated", "300", "100"),
                                       goal("Also done", "10", "10"),
                                   },
                                   2025, 5)
                                   .analyze();
  // Readable dates come first, earliest on top. The rest follow by remaining amount, 200 before
  // 900, and equal amounts by name without regard to case; a bytewise order would put "Unreadable"
  // before "b undated".
  EXPECT_EQ(names(r.active_goals),
            (std::vector<std::string>{"Soon", "Late", "A undated", "b undated", "Unreadable",
                                      "undated big"}));
  // A date that can't be parsed keeps its text but sorts as undated, whereas a blank one is
  // dropped altogether.
  EXPECT_EQ(r.active_goals[4].target_date, "next spring");
  EXPECT_FALSE(r.active_goals[4].parsed_target_date);
  EXPECT_FALSE(r.active_goals[3].target_date);
  EXPECT_EQ(r.goals_summary["headline"], "Summary: 2 goals achieved and 6 in progress.");
  EXPECT_EQ(r.goals_summary["total_goals"], 8);
  // Two active goals come first and one completed goal fills the third place, so four active goals
  // and "Also done" are counted but not listed.
  EXPECT_EQ(r.goals_summary["items"].dump(),
            R"(["Soon: 50.0% complete, 300.00 USD remaining. Deadline: 2025-06-30.",)"
            R"("Late: 12.5% complete, 875.00 USD remaining. Deadline: 2025-09-01.",)"
            R"("Done: achieved (50.00/50.00 USD)."])");
}

TEST(GoalProgress, SpanishItemsAndNamesAreNeverReadAsFields) {
  // The name looks like a format field and must come out unchanged; building the template from the
  // name would replace it with the amount. The unparsed date is likewise printed as given.
  const GoalAnalysisResult r =
      GoalProgressAnalyzer({goal("{remaining:.2f}", "100", "25", "mañana"), goal("Ok", "5", "5")},
                           2025, 5, "es")
          .analyze();
  EXPECT_EQ(r.goals_summary["items"].dump(),
            R"(["{remaining:.2f}: 25.0% completada, faltan 75.00 USD. Meta: mañana.",)"
            R"("Ok: cumplida (5.00/5.00 USD)."])");
  EXPECT_EQ(r.goals_summary["headline"], "Resumen: 1 metas cumplidas y 1 en progreso.");
}

}  // namespace
}  // namespace kelvo::reports

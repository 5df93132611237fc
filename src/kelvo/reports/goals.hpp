#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/savings_goal.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {

// Reads the savings goals as they stand, splits them into achieved and
// active ones, orders the active ones by urgency (dated first, earliest
// date, smallest remaining, name) and writes the `goals_summary` record: a
// headline and the texts of the first two active and the first achieved goal.
class GoalProgressAnalyzer {
 public:
  // `goals` newest created first; the report month sets the period end.
  // `number_format` gives the texts' figures its separators; nothing writes
  // them plain.
  GoalProgressAnalyzer(std::vector<db::GoalRecord> goals, int year, int month,
                       std::string language = "en",
                       std::optional<core::NumberFormatConfig> number_format = std::nullopt);

  GoalAnalysisResult analyze() const;

 private:
  GoalRow read_goal(const db::GoalRecord& goal) const;
  std::string item_text(const GoalRow& row) const;

  std::vector<db::GoalRecord> goals_;
  int year_;
  int month_;
  std::string language_;
  std::optional<core::NumberFormatConfig> number_format_;
};

}  // namespace kelvo::reports

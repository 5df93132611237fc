#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/records/category.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {

// At most this many categories get their own expense step.
inline constexpr std::size_t MAX_WATERFALL_EXPENSE_STEPS = 6;

// The month's expense categories as the waterfall shows them.
struct WaterfallCategories {
  // Every category above 0, rounded, largest first (ties in first-appearance
  // order), the inconsistent-expenses entry included.
  NamedAmounts totals;
  std::optional<NamedAmount> inconsistent_entry;
  // `totals` without the inconsistent entry.
  NamedAmounts normal;
  // The first six normal ones, then one other-expenses entry folding the
  // rest, then the inconsistent entry.
  NamedAmounts displayed;
  // The normal ones from the seventh on.
  NamedAmounts remaining;
};

// The waterfall categories of the month's waterfall totals (root name to
// amount, with the inconsistent-expenses label as one more name).
WaterfallCategories build_waterfall_categories(const AmountMap& waterfall_totals,
                                               const std::string& language);

// The record `waterfall`: the steps from the month's income down to its
// net, and their summary.
class WaterfallChartBuilder {
 public:
  struct Options {
    double income_total = 0.0;
    double net_after_expenses = 0.0;
    NamedAmounts displayed_categories;
    NamedAmounts remaining_categories;
    NamedAmounts normal_categories;
    std::optional<NamedAmount> inconsistent_entry;
    NamedAmounts all_waterfall_category_totals;
    std::string language = "en";
  };

  explicit WaterfallChartBuilder(Options options);

  Json build() const;

 private:
  Options o_;
};

// For each income category linked to expense categories (names in text
// order), the month's income beside the linked expenses; nothing without
// relations.
Json build_income_vs_expense_section(const std::vector<db::CategoryRelationRecord>& relations,
                                     const AmountMap& income_by_root,
                                     const AmountMap& expense_by_root);

}  // namespace kelvo::reports

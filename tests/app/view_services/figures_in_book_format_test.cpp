// Percentages, ratios and plain decimal figures on the pages follow the
// book's separators, as amounts do.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/analysis_messages.hpp"
#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/app/view_services/reports_view_state.hpp"

namespace kelvo::app::view_services {
namespace {

using finance::PaymentFrequency;

// The line of `text` that starts with `prefix`, or "" when there is none.
std::string line_starting(const std::string& text, std::string_view prefix) {
  // Walks the text one line at a time. Without a further newline, find returns npos and min cuts
  // it to the text's size. The last line then sets start to size + 1, which ends the loop. Because
  // the condition is <=, an empty text or an empty last line is still tested once.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix))
      return line;
    start = end + 1;
  }
  return {};
}

// The third argument stays at its defaults, so the result depends only on the context and the
// loaded state.
ReportsPresentationState reports(const PresentationContext& ctx, const ReportsLoadedState& state) {
  return ReportsViewStateBuilder::build_state(ctx, state, {});
}

// Rent 87.5% and food 12.5% of the parents' total.
ReportsLoadedState category_state() {
  // The parents' total is 8, so the shares are 7/8 and 1/8. Both are exact at one decimal, which
  // keeps rounding out of the separator checks.
  ReportsLoadedState state;
  state.category_root_data["Rent"] = 7.0;
  state.category_root_data["Food"] = 1.0;
  return state;
}

ReportsLoadedState comparison_state() {
  // Each figure is compared with its own counterpart: (225 - 200) / 200 is +12.5%, and (12600 -
  // 1000) / 1000 is +1160%, large enough to need a thousands separator. Net goes from -200 to -25,
  // a rise of 175 over the absolute value 200, hence +87.5% and not a negative change. The net
  // figures are independent inputs here, not income minus expense.
  ReportsLoadedState state;
  // Income +12.5%, expense +1160%, net +87.5% against both periods.
  state.comparisons = ReportsComparisons{
      .current = {225, 12600, -25}, .previous = {200, 1000, -200}, .yoy = {200, 1000, -200}};
  return state;
}

// The analysis payload's figures the context lines show.
Json analysis_payload() {
  // 1234.5 is the one figure here that reaches the thousands separator. The others exercise only
  // the decimal one.
  return Json{
      {"metrics",
       {{"expense_income_ratio", 0.5},
        {"kelvo_50_30_20", {{"needs_pct", 12.5}, {"wants_pct", 50.0}, {"savings_pct", 37.5}}},
        {"burn_rate_days", 1234.5},
        {"goal_completion_index_pct", 12.5}}},
      {"kpis", {{"net", 0.0}}}};
}

// The prefixes are English, so the context must be built with "en". A line that is not found comes
// back as "" and fails the comparison.
std::string context_line(const PresentationContext& ctx, std::string_view prefix) {
  return line_starting(KelvoAnalysisMessageBuilder::build_context_message(ctx, analysis_payload()),
                       prefix);
}

// One spot on a page that writes a figure: how to obtain its text for a given context, and the
// text expected for each of the two books. The name only labels a failure.
struct Place {
  const char* name;
  std::function<std::string(const PresentationContext&)> shown;
  // For a book with "." thousands and "," decimals, and one with a blank.
  const char* spanish_book;
  const char* blank_book;
};

const std::vector<Place>& places() {
  // Built once, on the first call. The lambdas capture nothing and build their input anew on each
  // call, so the two books cannot influence each other.
  static const std::vector<Place> list{
      {"a catalog text's fixed-point field",
       [](const PresentationContext& ctx) {
         // The value is handed over as a number, not as text, so the catalog text's own format has
         // to apply the separators.
         return ctx.translate("kelvo.analysis.context.purpose.completion_index", {},
                              {{"pct", 1234.5}});
       },
       "- Completion index: 1.234,5%.", "- Completion index: 1 234,5%."},
      {"reports: a category's share",
       [](const PresentationContext& ctx) {
         // Row 1 is Food, the smaller share, and cell 1 holds its percentage.
         return reports(ctx, category_state()).category.rows.at(1).cells.at(1).text;
       },
       "12,5%", "12,5%"},
      {"reports: the top five's share",
       [](const PresentationContext& ctx) {
         // The first top row is Rent, the larger share. Here the percentage sits in cell 2, not in
         // cell 1 as in the full table.
         return reports(ctx, category_state()).category.top_rows.at(0).cells.at(2).text;
       },
       "87,5%", "87,5%"},
      {"reports: the change against the previous period",
       [](const PresentationContext& ctx) {
         return reports(ctx, comparison_state()).comparisons.previous_text;
       },
       "Vs prev | Income +12,5% | Expense +1.160,0% | Net +87,5%",
       "Vs prev | Income +12,5% | Expense +1 160,0% | Net +87,5%"},
      {"reports: the change against a year before",
       [](const PresentationContext& ctx) {
         return reports(ctx, comparison_state()).comparisons.yoy_text;
       },
       "Vs YoY | Income +12,5% | Expense +1.160,0% | Net +87,5%",
       "Vs YoY | Income +12,5% | Expense +1 160,0% | Net +87,5%"},
      {"reports: a month's change in the totals table",
       [](const PresentationContext& ctx) {
         // Going from 200 to 175 is -25 / 200, or -12.5%. Row 1 is February, since January has no
         // earlier month here to be compared with.
         ReportsLoadedState state;
         state.by_month["2024-01"] = {200, 0};
         state.by_month["2024-02"] = {175, 0};
         return reports(ctx, state).total.rows.at(1).cells.at(4).text;
       },
       "-12,5%", "-12,5%"},
      {"analysis: a card's comparison badge",
       [](const PresentationContext& ctx) {
         // The arrow and the word "more" carry the direction, so the percentage itself has no plus
         // sign.
         return comparison_badge(ctx, "income",
                                 Json{{"base", 100.0}, {"pct", 12.5}, {"variance", 12.5}}, "prev",
                                 "none")
             .text;
       },
       "\u2191 12,5% more vs prev", "\u2191 12,5% more vs prev"},
      {"analysis: a flat comparison badge",
       [](const PresentationContext& ctx) {
         // With no variance the badge shows a level arrow and drops the word, but keeps the
         // decimal: "0,0%" rather than "0%".
         return comparison_badge(ctx, "expense",
                                 Json{{"base", 100.0}, {"pct", 0.0}, {"variance", 0.0}}, "prev",
                                 "none")
             .text;
       },
       "\u2192 0,0% vs prev", "\u2192 0,0% vs prev"},
      {"analysis: the expense-to-income ratio",
       [](const PresentationContext& ctx) {
         return context_line(ctx, "- Expense-to-income ratio");
       },
       "- Expense-to-income ratio: 0,50.", "- Expense-to-income ratio: 0,50."},
      {"analysis: the 50/30/20 mix",
       [](const PresentationContext& ctx) { return context_line(ctx, "- 50/30/20 mix"); },
       "- 50/30/20 mix: 12,5% needs / 50,0% wants / 37,5% savings.",
       "- 50/30/20 mix: 12,5% needs / 50,0% wants / 37,5% savings."},
      {"analysis: the days of autonomy",
       [](const PresentationContext& ctx) { return context_line(ctx, "- Days of autonomy"); },
       "- Days of autonomy: 1.234,5.", "- Days of autonomy: 1 234,5."},
      {"analysis: the goals' completion index",
       [](const PresentationContext& ctx) { return context_line(ctx, "- Completion index"); },
       "- Completion index: 12,5%.", "- Completion index: 12,5%."},
      {"compound interest: the interest's share of the total",
       [](const PresentationContext& ctx) {
         // 1000 at 10% for one year with no contributions earns 100, and 100 / 1100 is 9.09%. The
         // calculator views take the language and the number format separately instead of a whole
         // context.
         const std::string summary =
             compound_interest_view({1000.0, 10.0, PaymentFrequency::ANNUAL, 1.0, 0.0}, "EUR", "en",
                                    ctx.number_format)
                 .summary;
         // The share is the last parenthesis of the summary, so searching from the end skips
         // earlier ones.
         return summary.substr(summary.rfind('('));
       },
       "(9,09% of total)", "(9,09% of total)"},
      {"goal simulator: the completion",
       [](const PresentationContext& ctx) {
         // 150 a month for 2 years at no interest makes 3600, which is 3600% of a goal of 100. The
         // tiny goal is what brings the thousands separator into a percentage.
         const std::string summary =
             goal_scenario_view({100.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, 150.0}, "EUR",
                                "en", ctx.number_format)
                 .summary;
         const std::size_t at = summary.find("Completion:");
         // Cuts out the one field up to the next " |". If the field were last, find would return
         // npos and substr would run to the end. If "Completion:" were absent, substr would throw
         // and the test would fail.
         return summary.substr(at, summary.find(" |", at) - at);
       },
       "Completion: 3.600,00%", "Completion: 3 600,00%"},
      {"goal simulator: a row's progress",
       [](const PresentationContext& ctx) {
         // The same 3600 against a goal of 5000 gives 72%. The last row holds the full sum, and
         // column 6 is its progress.
         const GoalScenarioView view =
             goal_scenario_view({5000.0, 2.0, PaymentFrequency::MONTHLY, 0.0, 0.0, 150.0}, "EUR",
                                "en", ctx.number_format);
         return goal_scenario_cell(view.simulation.rows.back(), 6, "EUR", ctx.number_format);
       },
       "72,00%", "72,00%"},
  };
  return list;
}

TEST(FiguresInBookFormatTest, EveryPlaceWritesTheBooksSeparators) {
  // Both contexts use English texts and the same currency, so any difference between the two
  // results comes from the separators alone.
  const PresentationContext spanish = PresentationContext::make("en", {".", ","}, "EUR");
  const PresentationContext blank = PresentationContext::make("en", {" ", ","}, "EUR");
  for (const Place& place : places()) {
    EXPECT_EQ(place.shown(spanish), place.spanish_book) << place.name;
    EXPECT_EQ(place.shown(blank), place.blank_book) << place.name;
  }
}

TEST(FiguresInBookFormatTest, PercentagesWithAndWithoutTheirSign) {
  struct Case {
    double value;
    int decimals;
    bool sign;
    const char* spanish;
    const char* plain;
  };
  // 12.25 and 1234567.5 are exact in binary, so they are true ties and go to the even digit: 12.2
  // and 1234568. Negative zero counts as zero and gets a plus, whereas -0.04 keeps its minus
  // although its digits are all zero.
  const Case cases[] = {
      {12.34, 1, true, "+12,3%", "+12.3%"},
      {-3.0, 1, true, "-3,0%", "-3.0%"},
      {0.0, 1, true, "+0,0%", "+0.0%"},
      {-0.0, 1, true, "+0,0%", "+0.0%"},
      // A change that rounds to zero keeps the side it came from.
      {-0.04, 1, true, "-0,0%", "-0.0%"},
      {12.25, 1, false, "12,2%", "12.2%"},
      {1234567.5, 0, false, "1.234.568%", "1,234,568%"},
      {72.0, 2, false, "72,00%", "72.00%"},
  };
  const PresentationContext spanish = PresentationContext::make("es", {".", ","}, "EUR");
  // The empty number format stands for the defaults, a comma for thousands and a point for
  // decimals, as "1,234,568%" shows.
  const PresentationContext english = PresentationContext::make("en", {}, "USD");
  for (const Case& c : cases) {
    EXPECT_EQ(spanish.format_percent(c.value, c.decimals, c.sign), c.spanish) << c.value;
    EXPECT_EQ(english.format_percent(c.value, c.decimals, c.sign), c.plain) << c.value;
  }
}

}  // namespace
}  // namespace kelvo::app::view_services

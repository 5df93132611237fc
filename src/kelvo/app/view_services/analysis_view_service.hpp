#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"

namespace kelvo::app::view_services {

// Colours of the analysis page besides the analytics palette.
inline constexpr std::string_view ANALYSIS_GOOD_COLOR = "#4EC9B0";
inline constexpr std::string_view ANALYSIS_BAD_COLOR = "#F48771";
inline constexpr std::string_view ANALYSIS_FLAT_COLOR = "#D6DEE8";
inline constexpr std::string_view ANALYSIS_MISSING_COLOR = "#9FB3C8";
inline constexpr std::string_view ANALYSIS_SAVINGS_CARD_COLOR = "#86A9FF";
// The note beside figures that add several currencies.
inline constexpr std::string_view ANALYSIS_MIXED_COLOR = "#F7C16B";

// The key of the page's payload that holds the month's income, operational
// expense, savings and net per currency: a list of records with `currency`
// and those four figures, one per currency with rows in the month.
inline constexpr const char* ANALYSIS_CURRENCY_TOTALS_KEY = "currency_totals";
// The key of the page's payload that holds the report's amount sections
// once per currency (`allocation`, `income_vs_expense_by_income`, `ytd`,
// `historical_stacked`, each record with its `currency`); empty for a book
// kept in one currency.
inline constexpr const char* ANALYSIS_BY_CURRENCY_KEY = "by_currency";

struct KelvoAnalysisComparisonBadge {
  std::string text{};
  std::string color{};

  friend bool operator==(const KelvoAnalysisComparisonBadge&,
                         const KelvoAnalysisComparisonBadge&) = default;
};

struct KelvoAnalysisCardState {
  // The formatted amount.
  std::string value{};
  std::string color{};
  std::string primary_text{};
  std::string primary_color{};
  std::string secondary_text{};
  std::string secondary_color{};
};

struct KelvoAnalysisAmountRow {
  std::string name{};
  std::string amount_text{};
};

struct KelvoAnalysisDrilldownRow {
  std::string name{};
  std::string amount_text{};
  std::string detail_title{};
  std::vector<KelvoAnalysisAmountRow> detail_rows{};
};

struct KelvoAnalysisDrilldownSection {
  std::vector<KelvoAnalysisDrilldownRow> top_rows{};
  std::string empty_title{};
};

struct KelvoAnalysisIncomeExpenseRow {
  std::string income_category{};
  std::string income_amount_text{};
  std::string expense_category{};
  std::string expense_amount_text{};
};

struct KelvoAnalysisIncomeExpenseSection {
  std::vector<KelvoAnalysisIncomeExpenseRow> rows{};
  std::string empty_title{};
};

struct KelvoAnalysisWaterfallStep {
  std::string label{};
  // The kind text as the payload gives it.
  std::string kind{};
  double value = 0.0;
  double start = 0.0;
  double end = 0.0;
  std::optional<double> baseline{};
  bool is_grouped = false;

  // The input record of the waterfall chart: label, kind, value, start,
  // end, baseline (null when absent), is_grouped.
  Json as_dict() const;
};

struct KelvoAnalysisWaterfallState {
  // The code of the one currency whose rows the steps add, for a month of
  // several currencies; empty otherwise.
  std::string currency{};
  std::vector<KelvoAnalysisWaterfallStep> steps{};
  // Rich text: one coloured dot and label per kind present.
  std::string legend_html{};
  std::string summary_text{};
};

// A series' `currency` is the code of the one currency whose figures it
// draws when the chart draws several (each on its own value axis); empty
// otherwise.
struct KelvoAnalysisLineSeries {
  std::string name{};
  std::string color{};
  std::vector<std::pair<double, double>> points{};
  std::string currency{};
};

struct KelvoAnalysisBarSeries {
  std::string name{};
  std::string color{};
  std::vector<double> values{};
  std::string currency{};
};

struct KelvoAnalysisLineChartState {
  std::string title{};
  std::vector<std::string> labels{};
  std::vector<KelvoAnalysisLineSeries> series{};
};

struct KelvoAnalysisStackedBarChartState {
  std::string title{};
  std::vector<std::string> labels{};
  std::vector<KelvoAnalysisBarSeries> series{};
};

struct KelvoAnalysisViewState {
  KelvoAnalysisCardState income_card{};
  KelvoAnalysisCardState expense_card{};
  KelvoAnalysisCardState balance_card{};
  KelvoAnalysisCardState savings_card{};
  // When the month holds several currencies, the drill-downs and the
  // income-versus-expense rows are each currency's in turn, their amounts
  // with its code, and the charts draw one series per currency and figure
  // ("Income \u00B7 EUR") under a title that says they are not converted.
  KelvoAnalysisDrilldownSection categories{};
  KelvoAnalysisDrilldownSection tags{};
  KelvoAnalysisIncomeExpenseSection income_vs_expense{};
  // The month's waterfall. For a month of several currencies it holds no
  // steps (they would add currencies), only the legend and the closing
  // sentence of each currency, and `currency_waterfalls` holds one chart per
  // currency, in code order.
  KelvoAnalysisWaterfallState waterfall{};
  std::vector<KelvoAnalysisWaterfallState> currency_waterfalls{};
  KelvoAnalysisLineChartState ytd_chart{};
  // Section name to its chart, in payload order; always holds "income" and
  // "expense".
  std::vector<std::pair<std::string, KelvoAnalysisStackedBarChartState>> trend_charts{};
  // When the month's figures add several currencies: the note and the
  // month's net per currency; else empty.
  std::string mixed_currencies_note{};

  // Every field in declaration order, for tests and inspection; the mixed
  // note and the currencies' waterfalls only when there are some.
  Json to_json() const;
};

// Loads one month's master report for the analysis page (on its worker).
class KelvoAnalysisService {
 public:
  explicit KelvoAnalysisService(db::Database& db) : db_(db) {}

  // The report facade's payload (counts one report view), with the month's
  // figures per currency under ANALYSIS_CURRENCY_TOTALS_KEY and its amount
  // sections per currency under ANALYSIS_BY_CURRENCY_KEY.
  Json load_payload(int year, int month);

 private:
  db::Database& db_;
};

// The badge of one comparison record (`base`, `variance`, `pct`) or of none:
// the missing text when there is no record or its base or percentage is
// missing; otherwise arrow, percentage, more/less, "vs" and the label. For
// the sections "net", "income" and "savings" a rise is good, for the others
// a fall.
KelvoAnalysisComparisonBadge comparison_badge(const PresentationContext& context,
                                              std::string_view section, const Json& comparison,
                                              const std::string& label,
                                              const std::string& missing_text);

// Turns a master-report payload into the analysis page's view state. A
// missing record reads as empty and a missing number as 0; a year-to-date
// record without year or month is a KeyError.
class KelvoAnalysisViewStateBuilder {
 public:
  explicit KelvoAnalysisViewStateBuilder(db::Database& db) : db_(db) {}

  KelvoAnalysisViewState build_state(const Json& payload);
  static KelvoAnalysisViewState build_state(const PresentationContext& context,
                                            const Json& payload);

 private:
  db::Database& db_;
};

// "mixed currencies, not converted: EUR 2,200.00 · USD -30.50" (the month's
// net per currency) when the payload's figures add several currencies, else
// empty: the page and its messages say so before their figures.
std::string analysis_mixed_currencies_line(const PresentationContext& context, const Json& payload);

// The entries of the payload's ANALYSIS_BY_CURRENCY_KEY that the month's
// figures come from, in code order: in a book of several currencies, those
// of the currencies with rows in the month, each holding that currency's
// figures, comparisons with its own earlier rows, budget and sentences;
// none in a book of one currency, whose payload's own figures are its
// currency's.
std::vector<const Json*> month_currency_entries(const Json& payload);

// Lenient reading of payload records, shared by the analysis builders.
namespace payload {
// A number, flag or numeric text as a double; anything else is 0.
double number(const Json& value);
// Nothing for null; otherwise `number`.
std::optional<double> optional_number(const Json& value);
// A text as itself, null as "", other values in their JSON form.
std::string text(const Json& value);
// Python's truth of a value: false, 0, null and empty texts, lists and
// records are false.
bool truthy(const Json& value);
// The elements of a list; nothing else has any.
const Json::array_t& items(const Json& value);
}  // namespace payload

}  // namespace kelvo::app::view_services

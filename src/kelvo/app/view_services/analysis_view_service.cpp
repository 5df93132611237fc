/*
 * Turns a month's report payload, a loosely typed JSON record, into the texts, colours and chart
 * series the analysis page draws, and serialises that state back to JSON. `load_payload` fetches
 * the engine's report and adds two keys: the month's totals per currency and the report's sections
 * per currency. `build_state` first builds the cards, sections and charts from the payload's own
 * figures, then replaces or splits them where the added keys hold figures per currency. It needs
 * no database beyond reading the presentation context, so the same payload and context can be
 * rendered again. The helpers under `payload` absorb missing or oddly typed values, while a
 * year-to-date record without its year or month throws.
 */
#include "kelvo/app/view_services/analysis_view_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

namespace payload {

// Reads a figure leniently: true gives 1.0, the string "12.5" gives what `parse_float` makes of
// it, and text that does not parse, null, arrays and objects give 0.0. Callers that must tell a
// missing figure from zero have to test for null first or use `optional_number`.
double number(const Json& value) {
  if (value.is_boolean())
    return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number())
    return value.get<double>();
  if (value.is_string())
    return core::parse_float(value.get_ref<const std::string&>()).value_or(0.0);
  return 0.0;
}

// Only null becomes an empty optional. Other values go through `number`, so an unparsable string
// yields 0.0 rather than no value.
std::optional<double> optional_number(const Json& value) {
  if (value.is_null())
    return std::nullopt;
  return number(value);
}

// A non-string value is written as its JSON text, so the number 7 reads as "7" and true as "true".
// Null gives an empty string, which callers use as the sign of an absent name.
std::string text(const Json& value) {
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_null())
    return {};
  return value.dump();
}

// Strings and containers count by emptiness, not content: "" is false, while "0" and "false" are
// true. Null is false.
bool truthy(const Json& value) {
  if (value.is_boolean())
    return value.get<bool>();
  if (value.is_number())
    return value.get<double>() != 0.0;
  if (value.is_string() || value.is_array() || value.is_object())
    return !value.empty();
  return false;
}

// Returns a reference in both cases, so nothing is copied. The shared empty array is static
// because callers keep the reference or loop over it after the call returns; a reference to a real
// array lasts only as long as the JSON value it came from.
const Json::array_t& items(const Json& value) {
  static const Json::array_t none;
  return value.is_array() ? value.get_ref<const Json::array_t&>() : none;
}

}  // namespace payload

namespace {

using payload::items;
using payload::number;
using payload::text;
using payload::truthy;
using Context = PresentationContext;

// Holds translation keys, not texts, so the constants below serve every language; `badge`
// translates them at the time of use.
struct BadgeLabels {
  const char* label;
  const char* missing;
};
constexpr BadgeLabels PREVIOUS{"kelvo.analysis.label.previous", "kelvo.analysis.label.no_previous"};
constexpr BadgeLabels BUDGET{"kelvo.analysis.label.budget",
                             "kelvo.analysis.label.no_budget_period"};
constexpr BadgeLabels AVG3{"kelvo.analysis.label.avg3", "kelvo.analysis.label.no_avg3"};

// Both labels are translated up front, whichever of them `comparison_badge` ends up using.
KelvoAnalysisComparisonBadge badge(const Context& ctx, std::string_view section,
                                   const Json& comparison, const BadgeLabels& labels) {
  return comparison_badge(ctx, section, comparison, ctx.translate(labels.label),
                          ctx.translate(labels.missing));
}

// `kpi` is the key under both "kpis" and "comparisons", while `section` only decides whether a
// rise is good news. They differ for expenses, where the key is "expense_operational" and the
// section "expense". A KPI that is missing from the payload is shown as a formatted zero.
KelvoAnalysisCardState card(const Context& ctx, const Json& payload, const char* kpi,
                            std::string_view section, std::string color,
                            const BadgeLabels& secondary_labels, const char* secondary_key) {
  const Json& comparisons = fields::get(fields::get(payload, "comparisons"), kpi);
  const KelvoAnalysisComparisonBadge primary =
      badge(ctx, section, fields::get(comparisons, "vs_previous"), PREVIOUS);
  const KelvoAnalysisComparisonBadge secondary =
      badge(ctx, section, fields::get(comparisons, secondary_key), secondary_labels);
  // Filled by position, so these values must follow the declaration order of the card's members.
  // Four of them are strings of the same type, and a swap would still compile.
  return {ctx.format_amount(number(fields::get(fields::get(payload, "kpis"), kpi))),
          std::move(color),
          primary.text,
          primary.color,
          secondary.text,
          secondary.color};
}

using Amounts = CurrencyAmountWriter;

// Makes one row per entry, in payload order, each with its children as detail rows. The three keys
// let categories and tags share the code while keeping their own wording.
KelvoAnalysisDrilldownSection drilldown(const Context& ctx, const Json& entries,
                                        const char* selected_key, const char* none_key,
                                        const char* empty_key, const Amounts& amount) {
  KelvoAnalysisDrilldownSection section;
  for (const Json& entry : items(entries)) {
    KelvoAnalysisDrilldownRow row;
    row.name = text(fields::get(entry, "name"));
    row.amount_text = amount(number(fields::get(entry, "amount")));
    for (const Json& child : items(fields::get(entry, "children"))) {
      row.detail_rows.push_back(
          {text(fields::get(child, "name")), amount(number(fields::get(child, "amount")))});
    }
    // Must follow the loop over the children, since the title depends on whether any detail row
    // was added. It also reads `row.name`, so it has to come before the row is moved into the
    // section.
    row.detail_title =
        ctx.translate(row.detail_rows.empty() ? none_key : selected_key, {}, {{"name", row.name}});
    section.top_rows.push_back(std::move(row));
  }
  section.empty_title = ctx.translate(empty_key);
  return section;
}

// Lays each income out beside its expenses, followed by a total line. Salary 1000 with Rent 600
// and Food 200 gives three rows: Salary 1000 | Rent 600, then blank | Food 200, then blank | total
// 800. The total is the payload's own "expense_total", not a sum made here.
KelvoAnalysisIncomeExpenseSection income_vs_expense(const Context& ctx, const Json& entries,
                                                    const Amounts& amount) {
  KelvoAnalysisIncomeExpenseSection section;
  const std::string total_label = ctx.translate("report.income_vs_expense.total");
  for (const Json& entry : items(entries)) {
    const std::string income_category = text(fields::get(entry, "income_category"));
    const std::string income_amount = amount(number(fields::get(entry, "income_amount")));
    const std::string expense_total = amount(number(fields::get(entry, "expense_total")));
    const Json::array_t& expenses = items(fields::get(entry, "expenses"));
    // An income without expenses takes a single row, with the total label and amount beside it. An
    // entry with neither an income name nor expenses adds no row.
    if (expenses.empty()) {
      if (!income_category.empty())
        section.rows.push_back({income_category, income_amount, total_label, expense_total});
      continue;
    }
    bool first = true;
    for (const Json& expense : expenses) {
      // Only the first expense carries the income's name and amount; repeating them would make one
      // income look like several.
      section.rows.push_back(
          {first ? income_category : std::string(), first ? income_amount : std::string(),
           text(fields::get(expense, "category")), amount(number(fields::get(expense, "amount")))});
      first = false;
    }
    section.rows.push_back({{}, {}, total_label, expense_total});
  }
  section.empty_title = ctx.translate("kelvo.analysis.income_vs_expense.empty");
  return section;
}

// Known kinds get a label in the user's language, in place of the one stored in the step. The
// step's own label is kept when its kind does not parse, and for ordinary expenses, where it is
// the only thing that names the step.
std::string step_label(const Context& ctx, const Json& step,
                       const std::optional<WaterfallStepKind>& kind, bool is_grouped) {
  const std::string own = text(fields::get(step, "label"));
  if (!kind)
    return own;
  switch (*kind) {
    case WaterfallStepKind::income_total:
      return ctx.translate("kelvo.analysis.waterfall.label.income_total");
    case WaterfallStepKind::deficit_total:
      return ctx.translate("kelvo.analysis.waterfall.label.deficit");
    case WaterfallStepKind::surplus_total:
      return ctx.translate("kelvo.analysis.waterfall.label.surplus");
    case WaterfallStepKind::month_balance:
      return ctx.translate("kelvo.analysis.waterfall.label.month_balance");
    case WaterfallStepKind::financing:
      return ctx.translate("kelvo.analysis.waterfall.label.financing");
    case WaterfallStepKind::savings_allocation:
      return ctx.translate("kelvo.analysis.waterfall.label.savings_allocation");
    case WaterfallStepKind::final_total:
      return ctx.translate("kelvo.analysis.waterfall.label.final_flow");
    case WaterfallStepKind::expense:
      // Tested before the fixed label below, so a grouped step reads as other expenses whatever
      // its own label says.
      if (is_grouped)
        return ctx.translate("kelvo.analysis.waterfall.label.other_expenses");
      // The engine's fixed Spanish label of expenses whose category is not
      // an expense category.
      if (own == "Gastos con categor\u00eda inconsistente")
        return ctx.translate("kelvo.analysis.waterfall.label.inconsistent_expense");
      return own;
  }
  // Reached only if the enum holds a value that no case above names; the step's own label is then
  // the fallback.
  return own;
}

// Produces HTML, a coloured dot followed by the translated label, so the receiving widget has to
// render rich text.
std::string legend_entry(const Context& ctx, WaterfallStepKind kind, const char* label_key) {
  return "<span style='color:" + ANALYTICS_PALETTE.waterfall_hex(kind) + ";'>\u25cf</span> " +
         ctx.translate(label_key);
}

// The month's figure of a KPI per currency, from the payload's per-currency
// totals; empty when there are none.
std::vector<CurrencyAmount> month_parts(const Json& payload, const char* kpi) {
  return currency_parts(fields::get(payload, ANALYSIS_CURRENCY_TOTALS_KEY), kpi);
}

// Whether a comparison record can be told as a badge (`comparison_badge`).
bool has_comparison(const Json& comparison) {
  // Must stay the same test as the one at the top of `comparison_badge`. If this one were looser,
  // the missing text would appear as a currency's line among real comparisons.
  return comparison.is_object() && !fields::get(comparison, "base").is_null() &&
         !fields::get(comparison, "pct").is_null();
}

// The badge of one comparison from the month's currencies' own comparisons
// with their own earlier figures: one line per currency, with its code when
// `codes` ("EUR \u2191 5.0% more vs previous month"); a currency without the
// comparison is left out, and when none has it the missing text. Its colour
// is the lines' when they agree, flat when they differ.
KelvoAnalysisComparisonBadge currency_badge(const Context& ctx,
                                            const std::vector<const Json*>& entries,
                                            const char* kpi, std::string_view section,
                                            const char* key, const BadgeLabels& labels,
                                            bool codes) {
  // Text and colour start empty, and both serve as the "nothing added yet" mark in the loop below.
  KelvoAnalysisComparisonBadge out;
  for (const Json* entry : entries) {
    const Json& comparison = fields::get(fields::get(fields::get(*entry, "comparisons"), kpi), key);
    // Skipping here, before the line break is added, keeps currencies without a comparison from
    // leaving blank lines.
    if (!has_comparison(comparison))
      continue;
    const KelvoAnalysisComparisonBadge own = badge(ctx, section, comparison, labels);
    if (!out.text.empty())
      out.text += "\n";
    if (codes)
      out.text += core::currency_code(text(fields::get(*entry, "currency"))) + " ";
    out.text += own.text;
    // Once two lines disagree the colour stays flat: good then bad gives flat, and a third line
    // that is good again differs from flat and gives flat too. The result therefore does not
    // depend on the order of the currencies.
    out.color =
        out.color.empty() || out.color == own.color ? own.color : std::string(ANALYSIS_FLAT_COLOR);
  }
  // A null comparison makes `badge` return the missing text with its colour, the same result as a
  // card without figures per currency.
  if (out.text.empty())
    return badge(ctx, section, Json(), labels);
  return out;
}

// A card's comparisons in a book of several currencies: each of the
// month's currencies against its own earlier figures, never comparisons of
// sums of currencies (an earlier month may hold another currency). With
// several currencies in the month the card shows each currency's figure,
// with its code, as every total does.
void per_currency_card(const Context& ctx, KelvoAnalysisCardState& card, const Json& payload,
                       const std::vector<const Json*>& entries, const char* kpi,
                       std::string_view section, const BadgeLabels& secondary_labels,
                       const char* secondary_key) {
  // The parts are counted for this card's own KPI, so whether codes are shown is decided card by
  // card. With one part or none, the value written earlier by `card` stays and the comparison
  // lines carry no code.
  const std::vector<CurrencyAmount> parts = month_parts(payload, kpi);
  const bool several = parts.size() > 1;
  if (several)
    card.value = currency_card_value(ctx, parts);
  const KelvoAnalysisComparisonBadge primary =
      currency_badge(ctx, entries, kpi, section, "vs_previous", PREVIOUS, several);
  const KelvoAnalysisComparisonBadge secondary =
      currency_badge(ctx, entries, kpi, section, secondary_key, secondary_labels, several);
  card.primary_text = primary.text;
  card.primary_color = primary.color;
  card.secondary_text = secondary.text;
  card.secondary_color = secondary.color;
}

// The closing sentence of a month of one currency, its amounts written with
// `code` when given.
std::string closing_sentence(const Context& ctx, double net, const std::string& code) {
  // The same net fills both placeholders of a sentence, since no separate financing or balance
  // figure is passed in. A net of -120 is told as a deficit of 120 financed with 120, the sign
  // being carried by the wording; exactly zero falls through to the balanced sentence.
  const auto amount = [&](double value) {
    return code.empty() ? ctx.format_amount(value) : ctx.format_amount_with_currency(value, code);
  };
  if (net < 0) {
    return ctx.translate("kelvo.analysis.waterfall.deficit", {},
                         {{"net", amount(std::fabs(net))}, {"financing", amount(std::fabs(net))}});
  }
  if (net > 0) {
    return ctx.translate("kelvo.analysis.waterfall.surplus", {},
                         {{"net", amount(net)}, {"balance", amount(net)}});
  }
  return ctx.translate("kelvo.analysis.waterfall.balanced");
}

// Builds the steps, a legend of the kinds that occur and the closing sentence from one waterfall
// section. It serves both the month's section and each currency's, and leaves `currency` for the
// caller to set.
KelvoAnalysisWaterfallState waterfall(const Context& ctx, const Json& section) {
  KelvoAnalysisWaterfallState state;
  std::vector<WaterfallStepKind> present;
  for (const Json& step : items(fields::get(section, "steps"))) {
    const std::optional<WaterfallStepKind> kind =
        try_parse_waterfall_step_kind(core::Value(text(fields::get(step, "kind"))));
    // A step whose kind does not parse is still added to the chart with its raw kind text; it just
    // does not count for the legend.
    if (kind)
      present.push_back(*kind);
    const bool grouped = truthy(fields::get(step, "is_grouped"));
    // A missing baseline stays empty instead of becoming 0, because zero is itself a possible
    // baseline.
    state.steps.push_back({.label = step_label(ctx, step, kind, grouped),
                           .kind = text(fields::get(step, "kind")),
                           .value = number(fields::get(step, "value")),
                           .start = number(fields::get(step, "start")),
                           .end = number(fields::get(step, "end")),
                           .baseline = payload::optional_number(fields::get(step, "baseline")),
                           .is_grouped = grouped});
  }
  const auto has = [&](WaterfallStepKind kind) {
    return std::find(present.begin(), present.end(), kind) != present.end();
  };
  std::vector<std::string> legend;
  // Fixes the order of the legend regardless of the order of the steps. A kind that occurs in many
  // steps, such as expense, still gets one entry.
  const std::pair<WaterfallStepKind, const char*> entries[] = {
      {WaterfallStepKind::income_total, "dashboard.card.income"},
      {WaterfallStepKind::expense, "dashboard.card.expense"},
      {WaterfallStepKind::financing, "kelvo.analysis.waterfall.legend.financing"},
      {WaterfallStepKind::savings_allocation, "dashboard.card.savings"},
      {WaterfallStepKind::month_balance, "dashboard.card.net"},
  };
  for (const auto& [kind, key] : entries) {
    if (has(kind))
      legend.push_back(legend_entry(ctx, kind, key));
  }
  // The closing totals share one legend entry, and only when there is no month balance step to
  // explain the end of the flow. Steps of income, expense and surplus give three entries: income,
  // expense and flow total.
  if (!has(WaterfallStepKind::month_balance) &&
      (has(WaterfallStepKind::deficit_total) || has(WaterfallStepKind::surplus_total) ||
       has(WaterfallStepKind::final_total))) {
    legend.push_back(legend_entry(ctx, WaterfallStepKind::final_total,
                                  "kelvo.analysis.waterfall.legend.flow_total"));
  }
  // The separator goes before every entry but the first, so a legend with one entry has none and
  // an empty legend stays an empty string.
  for (std::size_t i = 0; i < legend.size(); ++i)
    state.legend_html += (i ? " \u00b7 " : "") + legend[i];

  const Json& summary = fields::get(section, "summary");
  const Json& status_value = fields::get(summary, "status");
  // A missing status counts as balanced, and so does any text other than "deficit" or "surplus",
  // through the last branch below.
  const std::string status = status_value.is_null() ? "balanced" : text(status_value);
  if (status == "deficit") {
    // The net loses its sign because the sentence already says it is a deficit; the financing
    // amount is written with the sign the payload gives it.
    state.summary_text = ctx.translate(
        "kelvo.analysis.waterfall.deficit", {},
        {{"net", ctx.format_amount(std::fabs(number(fields::get(summary, "net_after_expenses"))))},
         {"financing", ctx.format_amount(number(fields::get(summary, "financing_amount")))}});
  } else if (status == "surplus") {
    state.summary_text = ctx.translate(
        "kelvo.analysis.waterfall.surplus", {},
        {{"net", ctx.format_amount(number(fields::get(summary, "net_after_expenses")))},
         {"balance", ctx.format_amount(number(fields::get(summary, "final_balance")))}});
  } else {
    state.summary_text = ctx.translate("kelvo.analysis.waterfall.balanced");
  }
  return state;
}

// Always returns four series, in the order of `lines`, even when there are no records; they then
// simply have no points. `ytd_per_currency` calls it once per currency and judges by the points
// whether that currency has anything to draw.
KelvoAnalysisLineChartState ytd_chart(const Context& ctx, const Json& records) {
  KelvoAnalysisLineChartState chart;
  chart.title = ctx.translate("kelvo.analysis.ytd.short");
  const std::pair<const char*, AnalyticsSemanticRole> lines[] = {
      {"dashboard.card.income", AnalyticsSemanticRole::income},
      {"dashboard.card.expense", AnalyticsSemanticRole::expense},
      {"dashboard.card.net", AnalyticsSemanticRole::net},
      {"dashboard.card.savings", AnalyticsSemanticRole::savings},
  };
  for (const auto& [key, role] : lines)
    chart.series.push_back({ctx.translate(key), ANALYTICS_PALETTE.semantic_hex(role), {}});
  // Must keep the same order as `lines` above, since the index pairs a field with its series. The
  // array shares its name with the `fields` namespace, but `fields::get` below still resolves,
  // because name lookup before `::` ignores variables.
  const char* fields[] = {"income", "expense_operational", "net", "savings"};
  double x = 0.0;
  for (const Json& record : items(records)) {
    // Year and month are the only required keys: without them the point would have no label, so
    // the whole build stops with the key's name. A missing figure, in contrast, is drawn as zero.
    for (const char* key : {"year", "month"}) {
      if (!record.is_object() || !record.contains(key))
        throw KeyError(core::repr(key));
    }
    const auto month = static_cast<std::int64_t>(number(record.at("month")));
    const auto year = static_cast<std::int64_t>(number(record.at("year")));
    // The month is padded to two digits, so March 2024 becomes "03/2024".
    chart.labels.push_back(fmt::format("{:02}/{}", month, year));
    for (std::size_t i = 0; i < 4; ++i)
      chart.series[i].points.emplace_back(x, number(fields::get(record, fields[i])));
    // Points are placed by the record's position, not by its date, so x = 0 belongs to the first
    // label and a gap in the months leaves no gap in the chart.
    x += 1.0;
  }
  return chart;
}

// Works in two passes, because a segment may first appear in a late period. January {Food: 10} and
// February {Rent: 5} give Food [10, 0] and Rent [0, 5], so each series has exactly one value per
// label.
KelvoAnalysisStackedBarChartState trend_chart(const Context& ctx, const Json& records) {
  KelvoAnalysisStackedBarChartState chart;
  chart.title = ctx.translate("kelvo.analysis.trend.short");
  std::vector<std::string> segments;
  for (const Json& record : items(records)) {
    chart.labels.push_back(text(fields::get(record, "period")));
    const Json& values = fields::get(record, "segments");
    // The period's label is already added, so it keeps its place on the axis and its bar is empty.
    if (!values.is_object())
      continue;
    for (const auto& [name, value] : values.items()) {
      // Keeps the segments in the order they are first seen, which also settles their colours: the
      // position is the palette index used below.
      if (std::find(segments.begin(), segments.end(), name) == segments.end())
        segments.push_back(name);
    }
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    KelvoAnalysisBarSeries series{
        segments[i], ANALYTICS_PALETTE.palette_hex(static_cast<std::int64_t>(i)), {}};
    for (const Json& record : items(records))
      series.values.push_back(number(fields::get(fields::get(record, "segments"), segments[i])));
    chart.series.push_back(std::move(series));
  }
  return chart;
}

// The drill-downs and the income-versus-expense rows. A month of several
// currencies gives each currency's rows in turn, from the payload's sections
// per currency, each amount with its code; a month of one currency other
// than the default gives the payload's rows with its code.
void month_sections(const Context& ctx, const Json& payload,
                    const std::vector<CurrencyAmount>& month_currencies,
                    KelvoAnalysisViewState& state) {
  // Appends the rows of one set of sections to the state. It works alike on the whole payload and
  // on one currency's entry, because both use the same keys.
  const auto add = [&](const Json& sections, const Amounts& amount) {
    const Json& allocation = fields::get(sections, "allocation");
    KelvoAnalysisDrilldownSection categories =
        drilldown(ctx, fields::get(allocation, "top_expense_categories"),
                  "kelvo.analysis.category_detail.selected", "kelvo.analysis.category_detail.none",
                  "kelvo.analysis.category_detail.empty", amount);
    KelvoAnalysisDrilldownSection tags =
        drilldown(ctx, fields::get(allocation, "top_tags"), "kelvo.analysis.tag_detail.selected",
                  "kelvo.analysis.tag_detail.none", "kelvo.analysis.tag_detail.empty", amount);
    KelvoAnalysisIncomeExpenseSection pairs =
        income_vs_expense(ctx, fields::get(sections, "income_vs_expense_by_income"), amount);
    // The rows are moved out of the temporary sections, which are not used for their rows again.
    const auto append = [](auto& to, auto&& from) {
      to.insert(to.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
    };
    append(state.categories.top_rows, std::move(categories.top_rows));
    append(state.tags.top_rows, std::move(tags.top_rows));
    append(state.income_vs_expense.rows, std::move(pairs.rows));
    // Each call overwrites the empty titles with the same translated texts, so running once per
    // currency changes nothing here.
    state.categories.empty_title = std::move(categories.empty_title);
    state.tags.empty_title = std::move(tags.empty_title);
    state.income_vs_expense.empty_title = std::move(pairs.empty_title);
  };
  const Json::array_t& by_currency = items(fields::get(payload, ANALYSIS_BY_CURRENCY_KEY));
  // Without sections per currency, a month of several currencies falls through to the payload's
  // own rows below.
  if (month_currencies.size() > 1 && !by_currency.empty()) {
    for (const Json& sections : by_currency)
      add(sections, Amounts{ctx, core::currency_code(text(fields::get(sections, "currency")))});
    return;
  }
  // Stays empty for a month in the default currency, and also when several currencies have no
  // sections of their own, as no single code would fit the rows then.
  std::string code;
  if (month_currencies.size() == 1 &&
      month_currencies.front().currency != core::currency_code(ctx.default_currency))
    code = month_currencies.front().currency;
  add(payload, Amounts{ctx, code});
}

// The year to date drawn once per currency when more than one currency has
// figures in it: each currency's four lines, named with its code. Whether
// it is.
bool ytd_per_currency(const Context& ctx, const Json::array_t& by_currency,
                      KelvoAnalysisLineChartState& chart) {
  // The parts are collected first and `chart` is left untouched until it is known that more than
  // one currency has figures, so a false result leaves the caller's chart as it was.
  std::vector<std::pair<std::string, KelvoAnalysisLineChartState>> parts;
  for (const Json& sections : by_currency) {
    KelvoAnalysisLineChartState part = ytd_chart(ctx, fields::get(sections, "ytd"));
    // Since `ytd_chart` returns four series even for an empty section, only a point other than
    // zero shows that the currency is in use.
    const bool figures = std::any_of(
        part.series.begin(), part.series.end(), [](const KelvoAnalysisLineSeries& line) {
          return std::any_of(line.points.begin(), line.points.end(),
                             [](const auto& point) { return point.second != 0.0; });
        });
    if (figures)
      parts.emplace_back(core::currency_code(text(fields::get(sections, "currency"))),
                         std::move(part));
  }
  if (parts.size() <= 1)
    return false;
  // The first currency's lines keep their figures' colours; the others take
  // the palette's colours that those leave free, in turn.
  std::vector<std::string> free;
  // Has to run before the loop below moves the first currency's lines away. It compares colour
  // strings, so a palette colour is left out only when it is written exactly like a line's.
  for (const std::string& color : ANALYTICS_PALETTE.multicolor) {
    const std::vector<KelvoAnalysisLineSeries>& first = parts.front().second.series;
    if (std::none_of(first.begin(), first.end(),
                     [&](const KelvoAnalysisLineSeries& line) { return line.color == color; }))
      free.push_back(color);
  }
  // Only the series are replaced. The labels stay those of the whole payload, so a currency's n-th
  // record is drawn at the chart's n-th label.
  chart.series.clear();
  std::size_t next_free = 0;
  for (std::size_t c = 0; c < parts.size(); ++c) {
    for (KelvoAnalysisLineSeries& line : parts[c].second.series) {
      line.name = currency_series_name(line.name, parts[c].first);
      line.currency = parts[c].first;
      // With six free colours, the second currency takes numbers 0 to 3 and the third 4, 5, 0 and
      // 1. The check for an empty list prevents a remainder by zero; the lines then keep the
      // colours they had.
      if (c > 0 && !free.empty())
        line.color = free[next_free++ % free.size()];
      chart.series.push_back(std::move(line));
    }
  }
  chart.title = mixed_currencies_title(ctx, chart.title);
  return true;
}

// A trend drawn once per currency when more than one currency has segments
// in it: each currency's segments, named with its code, each in a colour of
// its own. Whether it is.
bool trend_per_currency(const Context& ctx, const Json::array_t& by_currency,
                        const std::string& section, KelvoAnalysisStackedBarChartState& chart) {
  std::vector<std::pair<std::string, KelvoAnalysisStackedBarChartState>> parts;
  for (const Json& sections : by_currency) {
    KelvoAnalysisStackedBarChartState part =
        trend_chart(ctx, fields::get(fields::get(sections, "historical_stacked"), section));
    // A currency takes part as soon as it has a segment, even if its values are all zero, unlike
    // the year to date, which asks for a figure.
    if (!part.series.empty())
      parts.emplace_back(core::currency_code(text(fields::get(sections, "currency"))),
                         std::move(part));
  }
  if (parts.size() <= 1)
    return false;
  chart.series.clear();
  for (auto& [code, part] : parts) {
    for (KelvoAnalysisBarSeries& series : part.series) {
      series.name = currency_series_name(series.name, code);
      series.currency = code;
      // Each part was coloured from palette index 0, so the currencies would share colours. Using
      // the number of series already added continues the count: after three EUR series, the first
      // USD one takes index 3.
      series.color = ANALYTICS_PALETTE.palette_hex(static_cast<std::int64_t>(chart.series.size()));
      chart.series.push_back(std::move(series));
    }
  }
  chart.title = mixed_currencies_title(ctx, chart.title);
  return true;
}

Json card_json(const KelvoAnalysisCardState& c) {
  return Json{{"value", c.value},
              {"color", c.color},
              {"primary_text", c.primary_text},
              {"primary_color", c.primary_color},
              {"secondary_text", c.secondary_text},
              {"secondary_color", c.secondary_color}};
}

Json drilldown_json(const KelvoAnalysisDrilldownSection& s) {
  // Created as an array because a default `Json` is null; a section without rows must serialise as
  // [] and not as null. The other writers below do the same.
  Json rows = Json::array();
  for (const KelvoAnalysisDrilldownRow& r : s.top_rows) {
    Json details = Json::array();
    for (const KelvoAnalysisAmountRow& d : r.detail_rows)
      details.push_back(Json{{"name", d.name}, {"amount_text", d.amount_text}});
    rows.push_back(Json{{"name", r.name},
                        {"amount_text", r.amount_text},
                        {"detail_title", r.detail_title},
                        {"detail_rows", std::move(details)}});
  }
  return Json{{"top_rows", std::move(rows)}, {"empty_title", s.empty_title}};
}

// Writes each point as a two-element array, x first, so (0, 12.5) becomes [0.0, 12.5].
Json points_json(const std::vector<std::pair<double, double>>& points) {
  Json out = Json::array();
  for (const auto& [x, y] : points)
    out.push_back(Json::array({x, y}));
  return out;
}

}  // namespace

Json KelvoAnalysisWaterfallStep::as_dict() const {
  Json j;
  j["label"] = label;
  j["kind"] = kind;
  j["value"] = value;
  j["start"] = start;
  j["end"] = end;
  // The key is written even without a baseline, as null, so readers can tell "none" from 0.
  j["baseline"] = baseline ? Json(*baseline) : Json(nullptr);
  j["is_grouped"] = is_grouped;
  return j;
}

// Optional parts are left out rather than written empty: a chart's or series' currency, the
// waterfalls per currency and the mixed currencies note. Readers must check for these keys, while
// the others are written every time.
Json KelvoAnalysisViewState::to_json() const {
  Json j;
  j["income_card"] = card_json(income_card);
  j["expense_card"] = card_json(expense_card);
  j["balance_card"] = card_json(balance_card);
  j["savings_card"] = card_json(savings_card);
  j["categories"] = drilldown_json(categories);
  j["tags"] = drilldown_json(tags);
  Json rows = Json::array();
  for (const KelvoAnalysisIncomeExpenseRow& r : income_vs_expense.rows) {
    rows.push_back(Json{{"income_category", r.income_category},
                        {"income_amount_text", r.income_amount_text},
                        {"expense_category", r.expense_category},
                        {"expense_amount_text", r.expense_amount_text}});
  }
  j["income_vs_expense"] =
      Json{{"rows", std::move(rows)}, {"empty_title", income_vs_expense.empty_title}};
  // A chart's currency only when it has one.
  const auto waterfall_json = [](const KelvoAnalysisWaterfallState& chart) {
    Json steps = Json::array();
    for (const KelvoAnalysisWaterfallStep& s : chart.steps)
      steps.push_back(s.as_dict());
    // Starts as null and becomes an object at the first key assigned; the steps are set in every
    // case, so it never stays null.
    Json out;
    if (!chart.currency.empty())
      out["currency"] = chart.currency;
    out["steps"] = std::move(steps);
    out["legend_html"] = chart.legend_html;
    out["summary_text"] = chart.summary_text;
    return out;
  };
  j["waterfall"] = waterfall_json(waterfall);
  if (!currency_waterfalls.empty()) {
    Json charts = Json::array();
    for (const KelvoAnalysisWaterfallState& chart : currency_waterfalls)
      charts.push_back(waterfall_json(chart));
    j["currency_waterfalls"] = std::move(charts);
  }
  Json lines = Json::array();
  // A series' currency only when the chart draws several.
  for (const KelvoAnalysisLineSeries& s : ytd_chart.series) {
    lines.push_back(Json{{"name", s.name}, {"color", s.color}, {"points", points_json(s.points)}});
    if (!s.currency.empty())
      lines.back()["currency"] = s.currency;
  }
  j["ytd_chart"] =
      Json{{"title", ytd_chart.title}, {"labels", ytd_chart.labels}, {"series", std::move(lines)}};
  // Made an object from the start, so that no trend charts serialise as {} rather than null. The
  // section name is the key, so two charts with the same name would leave only the later one.
  Json trends = Json::object();
  for (const auto& [section, chart] : trend_charts) {
    Json series = Json::array();
    for (const KelvoAnalysisBarSeries& s : chart.series) {
      series.push_back(Json{{"name", s.name}, {"color", s.color}, {"values", s.values}});
      if (!s.currency.empty())
        series.back()["currency"] = s.currency;
    }
    trends[section] =
        Json{{"title", chart.title}, {"labels", chart.labels}, {"series", std::move(series)}};
  }
  j["trend_charts"] = std::move(trends);
  if (!mixed_currencies_note.empty())
    j["mixed_currencies_note"] = mixed_currencies_note;
  return j;
}

Json KelvoAnalysisService::load_payload(int year, int month) {
  // The advisor's sentences are read as they are: their figures in the book's
  // separators.
  Json payload = db_.report.get_kelvo_master_report(
      {.year = year,
       .month = month,
       .number_format = PresentationContext::from_db(db_).number_format});
  // The engine adds every currency as it is; the month's figures per
  // currency come beside its own keys, exact, from one aggregate.
  Json totals = Json::array();
  // Building the period needs a real month. Outside 1 to 12 the totals stay an empty array, and
  // the page then treats the month as having no figures per currency.
  if (month >= 1 && month <= 12) {
    const std::chrono::year_month period{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month))};
    // The range covers the whole month, and `std::chrono::last` finds its final day: February 2024
    // gives 2024-02-01 to 2024-02-29.
    const db::ListingWithCurrencyTotals listing = db_.report.list_with_currency_totals(
        {.since_date = core::format_iso_date(std::chrono::year_month_day{period / 1}),
         .until_date =
             core::format_iso_date(std::chrono::year_month_day{period / std::chrono::last})},
        0);
    for (const db::CurrencyFinancialSummary& part : listing.by_currency) {
      // These keys must equal the KPI names used by `month_parts`; that is why the expense total
      // is stored as "expense_operational". A renamed key would leave its card without figures per
      // currency.
      totals.push_back(Json{{"currency", part.currency},
                            {"income", part.totals.income.to_double()},
                            {"expense_operational", part.totals.expense.to_double()},
                            {"savings", part.totals.savings.to_double()},
                            {"net", part.totals.net.to_double()}});
    }
  }
  payload[std::string(ANALYSIS_CURRENCY_TOTALS_KEY)] = std::move(totals);
  // The sections that add amounts by category, tag and month, once per
  // currency, grouped by SQL.
  payload[std::string(ANALYSIS_BY_CURRENCY_KEY)] = db_.report.get_kelvo_master_report_by_currency(
      year, month, PresentationContext::from_db(db_).number_format);
  return payload;
}

// Words one comparison as arrow, percentage, direction and label, and picks the colour by whether
// the change is welcome. A comparison that is not an object, or lacks its base or percentage,
// gives the missing text instead.
KelvoAnalysisComparisonBadge comparison_badge(const PresentationContext& context,
                                              std::string_view section, const Json& comparison,
                                              const std::string& label,
                                              const std::string& missing_text) {
  if (!comparison.is_object() || fields::get(comparison, "base").is_null() ||
      fields::get(comparison, "pct").is_null()) {
    return {missing_text, std::string(ANALYSIS_MISSING_COLOR)};
  }
  const double variance = number(fields::get(comparison, "variance"));
  // The sign is dropped because the arrow and the word already tell the direction; keeping it
  // would read as a negative fall.
  const double pct = std::fabs(number(fields::get(comparison, "pct")));
  // A variance of 0.004 is told as no change, with 0 percent, even if the payload's percentage is
  // not zero.
  if (std::fabs(variance) < 0.005)
    return {"\u2192 " + context.format_percent(0.0) + " vs " + label,
            std::string(ANALYSIS_FLAT_COLOR)};
  const bool rise = variance > 0;
  const std::string word =
      context.translate(rise ? "kelvo.analysis.less_more.more" : "kelvo.analysis.less_more.less");
  const bool rise_is_good = section == "net" || section == "income" || section == "savings";
  // Good when the direction matches the wanted one. For expenses a rise is not wanted, so a
  // variance of -20 gives rise = false and rise_is_good = false, which are equal, and the fall
  // takes the good colour. Any section name not listed above is treated like expenses.
  const bool good = rise == rise_is_good;
  return {fmt::format("{} {} {} vs {}", rise ? "\u2191" : "\u2193", context.format_percent(pct),
                      word, label),
          std::string(good ? ANALYSIS_GOOD_COLOR : ANALYSIS_BAD_COLOR)};
}

// Returns pointers into `payload`, so the payload must outlive the result and must not be changed
// while it is in use. The order is that of the payload's sections, not of the totals.
std::vector<const Json*> month_currency_entries(const Json& payload) {
  std::vector<const Json*> out;
  const std::vector<CurrencyAmount> parts = month_parts(payload, "net");
  for (const Json& entry : items(fields::get(payload, ANALYSIS_BY_CURRENCY_KEY))) {
    // Both sides are compared as codes, so the section's currency is normalised before it is
    // matched with the totals. A currency that has a section but no net figure this month is left
    // out.
    const std::string code = core::currency_code(text(fields::get(entry, "currency")));
    if (std::any_of(parts.begin(), parts.end(),
                    [&](const CurrencyAmount& part) { return part.currency == code; }))
      out.push_back(&entry);
  }
  return out;
}

// Gives an empty string for one currency or none, which `to_json` takes as the sign to leave the
// note out.
std::string analysis_mixed_currencies_line(const PresentationContext& context,
                                           const Json& payload) {
  const std::vector<CurrencyAmount> nets = month_parts(payload, "net");
  if (nets.size() <= 1)
    return {};
  return mixed_currencies_note(context) + ": " + format_by_currency(context, nets);
}

// Reads the context from the database on each call, so a changed setting shows in the next state
// built.
KelvoAnalysisViewState KelvoAnalysisViewStateBuilder::build_state(const Json& payload) {
  return build_state(PresentationContext::from_db(db_), payload);
}

KelvoAnalysisViewState KelvoAnalysisViewStateBuilder::build_state(
    const PresentationContext& context, const Json& payload) {
  KelvoAnalysisViewState state;
  const std::vector<CurrencyAmount> nets = month_parts(payload, "net");
  // The balance's colour; for several currencies a loss's when every net is
  // one, flat when they differ in sign or are all zero.
  std::string_view balance_color = ANALYSIS_FLAT_COLOR;
  // Several currencies are judged by their signs, since a sum of different currencies would mean
  // nothing.
  if (nets.size() > 1) {
    const CurrencyTotalSign sign = currency_total_sign(nets);
    const bool all_zero = std::all_of(
        nets.begin(), nets.end(), [](const CurrencyAmount& part) { return part.amount.is_zero(); });
    if (sign == CurrencyTotalSign::negative)
      balance_color = ANALYSIS_BAD_COLOR;
    else if (sign == CurrencyTotalSign::not_negative && !all_zero)
      balance_color = ANALYSIS_GOOD_COLOR;
  } else {
    // With one currency, or no totals at all, the engine's own net decides: 0.004 is flat, 12 is
    // good and -12 is bad.
    const double net = number(fields::get(fields::get(payload, "kpis"), "net"));
    balance_color = std::fabs(net) < 0.005 ? ANALYSIS_FLAT_COLOR
                    : net > 0              ? ANALYSIS_GOOD_COLOR
                                           : ANALYSIS_BAD_COLOR;
  }
  // Income and expense have a fixed colour whatever their amount; only the balance card's colour
  // follows its figure. These two compare with the budget, the other two with the three-month
  // average.
  state.income_card = card(context, payload, "income", "income", std::string(ANALYSIS_GOOD_COLOR),
                           BUDGET, "vs_budget");
  state.expense_card = card(context, payload, "expense_operational", "expense",
                            std::string(ANALYSIS_BAD_COLOR), BUDGET, "vs_budget");
  state.balance_card =
      card(context, payload, "net", "net", std::string(balance_color), AVG3, "vs_avg_3");
  state.savings_card = card(context, payload, "savings", "savings",
                            std::string(ANALYSIS_SAVINGS_CARD_COLOR), AVG3, "vs_avg_3");

  month_sections(context, payload, nets, state);
  state.waterfall = waterfall(context, fields::get(payload, "waterfall"));
  // Runs after the four cards are built, because it overwrites their comparisons and, for several
  // currencies, their values. Without a matching entry the cards keep the payload's own
  // comparisons. The card colours are not touched.
  if (const std::vector<const Json*> entries = month_currency_entries(payload); !entries.empty()) {
    per_currency_card(context, state.income_card, payload, entries, "income", "income", BUDGET,
                      "vs_budget");
    per_currency_card(context, state.expense_card, payload, entries, "expense_operational",
                      "expense", BUDGET, "vs_budget");
    per_currency_card(context, state.balance_card, payload, entries, "net", "net", AVG3,
                      "vs_avg_3");
    per_currency_card(context, state.savings_card, payload, entries, "savings", "savings", AVG3,
                      "vs_avg_3");
  }
  if (nets.size() > 1) {
    // Each currency has its own waterfall, from its rows alone; the month's
    // steps, which add the currencies, are not drawn. The month closes once
    // per currency.
    state.waterfall.steps.clear();
    for (const Json& entry : items(fields::get(payload, ANALYSIS_BY_CURRENCY_KEY))) {
      KelvoAnalysisWaterfallState own = waterfall(context, fields::get(entry, "waterfall"));
      own.currency = text(fields::get(entry, "currency"));
      state.currency_waterfalls.push_back(std::move(own));
    }
    const std::string note = mixed_currencies_note(context);
    state.waterfall.summary_text = note + ".";
    // Adds one sentence per currency after the note, each led by its code, so nets of 50 EUR and
    // -20 USD close with a surplus sentence for EUR and a deficit one for USD.
    for (const CurrencyAmount& part : nets) {
      state.waterfall.summary_text +=
          " " + part.currency + ": " +
          closing_sentence(context, part.amount.to_double(), part.currency);
    }
    state.mixed_currencies_note = analysis_mixed_currencies_line(context, payload);
  }
  const Json::array_t& by_currency = items(fields::get(payload, ANALYSIS_BY_CURRENCY_KEY));
  // A chart without figures per currency adds those of the month: it says
  // so.
  const auto says_mixed = [&](std::string& title, bool per_currency) {
    if (nets.size() > 1 && !per_currency)
      title = mixed_currencies_title(context, title);
  };
  // The chart of the whole payload has to be in place first, since `ytd_per_currency` keeps its
  // labels and builds on its title.
  state.ytd_chart = ytd_chart(context, fields::get(payload, "ytd"));
  says_mixed(state.ytd_chart.title, ytd_per_currency(context, by_currency, state.ytd_chart));

  const Json& stacked = fields::get(payload, "historical_stacked");
  if (stacked.is_object()) {
    for (const auto& [section, records] : stacked.items())
      state.trend_charts.emplace_back(section, trend_chart(context, records));
  }
  // Makes sure that both charts exist even when the payload has no history, so the page can look
  // them up by name. A chart added here has a title but no labels or series.
  for (const char* required : {"income", "expense"}) {
    const bool present = std::any_of(state.trend_charts.begin(), state.trend_charts.end(),
                                     [&](const auto& entry) { return entry.first == required; });
    if (!present)
      state.trend_charts.emplace_back(required, trend_chart(context, Json()));
  }
  // Comes after the missing charts are added, so those too can be filled with series per currency
  // or marked as mixed.
  for (auto& [section, chart] : state.trend_charts)
    says_mixed(chart.title, trend_per_currency(context, by_currency, section, chart));
  return state;
}

}  // namespace kelvo::app::view_services

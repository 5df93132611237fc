/*
 * Turns the reduced figures of a loaded report into the texts, table rows and chart series the
 * page draws, leaving the given state unchanged. The public entry points read a presentation
 * context from the database and hand it to the section builders. Amount sections go through
 * `amount_sections`: with at most one currency each builder runs once on the state's own sums,
 * with more it runs once per currency and the merge helpers join the rows and charts. Comparisons,
 * budget, account balances and the transaction list are built outside that split. The page size is
 * checked first, because paging divides by it.
 */
#include "kelvo/app/view_services/reports_view_state.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"

namespace kelvo::app::view_services {

namespace {

using Context = PresentationContext;

// Zero falls through both tests and so does NaN, which compares false either way; both come out as
// "neutral".
std::string signal_of(double value) {
  if (value > 0)
    return "positive";
  if (value < 0)
    return "negative";
  return "neutral";
}

// How a section writes its amounts: with `code` when the report shows more
// than one currency, plain otherwise.
using Amounts = CurrencyAmountWriter;

PresentationCell cell(std::string text) {
  return PresentationCell{.text = std::move(text)};
}

// The signal comes from the number and not from the text, so a small value whose text is rounded
// still carries its sign.
PresentationCell signal_cell(std::string text, double value) {
  return PresentationCell{.text = std::move(text), .signal = signal_of(value)};
}

PresentationCell right_cell(std::string text) {
  return PresentationCell{.text = std::move(text), .align_right = true};
}

// Indexes of `entries` by value, largest first; equal values keep their order.
template <class Entries, class Value>
std::vector<std::size_t> ranked(const Entries& entries, Value value) {
  // Sorts positions instead of entries, so the caller's container stays as it is and one ranking
  // can be used to look up several things. Values 5, 9, 5 give the order 1, 0, 2.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // The sort has to be stable and the comparison strict: ties then stay in the order the keys
  // first occurred in the listing, which is the tie rule the figures promise.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return value(entries[a]) > value(entries[b]);
  });
  return order;
}

// Builds the two comparison texts, one against the previous period and one against the year-ago
// period. A state made from a plain transaction list has no comparisons and gets the default,
// empty state.
ReportsComparisonState comparisons(const Context& ctx, const ReportsLoadedState& state) {
  if (!state.comparisons)
    return {};
  const ReportsComparisons& c = *state.comparisons;
  const auto signed_percent = [&](double value) { return ctx.format_percent(value, 1, true); };
  const auto text = [&](const char* key, const ReportsFlow& base) {
    return ctx.translate(
        key, {},
        {{"income", signed_percent(percent_change(c.current.income, base.income))},
         {"expense", signed_percent(percent_change(c.current.expense, base.expense))},
         {"net", signed_percent(percent_change(c.current.net, base.net))}});
  };
  // A length of 0 days marks comparisons without period information, so the added sums are
  // compared and no period is named. The check comes first because the wording further down needs
  // `months` or `days`.
  if (c.days == 0) {
    // Comparisons that do not say their periods: the sums as they are.
    ReportsComparisonState out{text("reports.comparison.previous", c.previous),
                               text("reports.comparison.yoy", c.yoy)};
    // The sums here add the rows of different currencies as they are, so both texts carry the note
    // as soon as the report has more than one.
    if (state.by_currency.size() > 1) {
      const std::string note = " (" + mixed_currencies_note(ctx) + ")";
      out.previous_text += note;
      out.yoy_text += note;
    }
    return out;
  }
  // Each currency against its own earlier figures, naming the period; an
  // earlier period without rows has nothing to compare with.
  const auto line = [&](const std::string& period, ReportsFlow ReportsCurrencyComparison::*earlier,
                        std::int64_t ReportsCurrencyComparison::*rows) {
    std::string parts;
    // A single currency is named only when it differs from the default. This looks at the
    // currencies of the three compared periods, which can be more than those in
    // `state.by_currency`: one used only a year ago still gets its own part here.
    const bool codes =
        c.by_currency.size() > 1 ||
        (c.by_currency.size() == 1 && c.by_currency.front().currency != ctx.default_currency);
    for (const ReportsCurrencyComparison& part : c.by_currency) {
      const ReportsFlow& base = part.*earlier;
      const std::string figures =
          part.*rows == 0
              ? ctx.translate("reports.comparison.nothing_to_compare")
              : ctx.translate(
                    "reports.comparison.figures", {},
                    {{"income", signed_percent(percent_change(part.current.income, base.income))},
                     {"expense",
                      signed_percent(percent_change(part.current.expense, base.expense))},
                     {"net", signed_percent(percent_change(part.current.net, base.net))}});
      parts += parts.empty() ? "" : " \u00B7 ";
      parts += codes ? part.currency + ": " + figures : figures;
    }
    // No currency had rows in the three periods, so the loop wrote nothing; the line still names
    // its period and says there is nothing to compare.
    if (parts.empty())
      parts = ctx.translate("reports.comparison.nothing_to_compare");
    return period + " | " + parts;
  };
  // Whole months win over days: a range of one month gets its own wording, a range of three months
  // is counted as 3, and a range with `months` at 0 is counted by `days`.
  const std::string previous = c.months == 1 ? ctx.translate("reports.comparison.vs_previous_month")
                               : c.months > 1
                                   ? ctx.translate("reports.comparison.vs_previous_months", {},
                                                   {{"count", std::to_string(c.months)}})
                                   : ctx.translate("reports.comparison.vs_previous_days", {},
                                                   {{"count", std::to_string(c.days)}});
  return {line(previous, &ReportsCurrencyComparison::previous,
               &ReportsCurrencyComparison::previous_rows),
          line(ctx.translate("reports.comparison.vs_year_earlier"), &ReportsCurrencyComparison::yoy,
               &ReportsCurrencyComparison::yoy_rows)};
}

// `by_month` is in listing order, newest first, while month-on-month changes and running totals
// need the oldest first. The months are copied and sorted by key as text, and the figures keep
// their own order.
std::vector<std::pair<std::string, ReportsIncomeExpense>> months_ascending(
    const ReportsFigures& state) {
  std::vector<std::pair<std::string, ReportsIncomeExpense>> months(state.by_month.begin(),
                                                                   state.by_month.end());
  std::stable_sort(months.begin(), months.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return months;
}

// Builds one row and one chart category per month. Rows take the amounts as written by `amount`,
// while the chart keeps the raw numbers and formats them through `number_format`.
ReportsTableSection total_section(const Context& ctx, const ReportsFigures& state,
                                  const Amounts& amount) {
  ReportsTableSection section;
  BarChartSeries income{ctx.translate("reports.col.income"), {}, "income"};
  BarChartSeries expense{ctx.translate("reports.col.expense"), {}, "expense"};
  BarChartSeries net{ctx.translate("reports.col.net"), {}, "net"};
  std::optional<double> previous_net;
  for (const auto& [month, sums] : months_ascending(state)) {
    const double month_net = sums.income - sums.expense;
    // The first month has no predecessor and shows 0. Later ones are measured against the entry
    // before: nets of 100 and then 150 give 50. A month without rows has no entry, so the next one
    // is compared with the last month that has one.
    const double change = previous_net ? percent_change(month_net, *previous_net) : 0.0;
    // Must follow the change above, or each month would be compared with itself.
    previous_net = month_net;
    section.rows.push_back(
        {{cell(month), cell(amount(sums.income)), cell(amount(sums.expense)),
          cell(amount(month_net)), signal_cell(ctx.format_percent(change, 1, true), change)}});
    section.chart.categories.push_back(month);
    income.values.push_back(sums.income);
    expense.values.push_back(sums.expense);
    net.values.push_back(month_net);
  }
  section.chart.title = ctx.translate("menu.reports.total");
  section.chart.number_format = ctx.number_format;
  section.chart.series = {std::move(income), std::move(expense), std::move(net)};
  return section;
}

// Ranks the root categories or, when `root` is given, the children of that one category. The title
// and the back button follow from `root` alone, even when there is nothing to list.
ReportsCategorySection category_section(const Context& ctx, const ReportsFigures& state,
                                        const std::optional<std::string>& root,
                                        const Amounts& written) {
  // Stands in for the children of a root that is not in these figures. With several currencies a
  // category may exist in only one of them, and the others then yield an empty section instead of
  // a null pointer.
  static const InsertionOrderedMap<std::string, double> none;
  const InsertionOrderedMap<std::string, double>* data = &state.category_root_data;
  ReportsCategorySection section;
  if (root) {
    const auto* children = state.category_children_data.find(*root);
    data = children ? children : &none;
    section.title = ctx.translate("reports.category.child", {}, {{"name", *root}});
    section.back_enabled = true;
  } else {
    section.title = ctx.translate("reports.category.root");
  }
  const auto& entries = data->entries();
  double sum = 0.0;
  for (const auto& [name, amount] : entries)
    sum += amount;
  // A sum of 0, from no entries or from amounts that cancel out, would make the shares divide by
  // zero; a base of 1 avoids that. Amounts 30 and 10 add up to 40 and give shares of 75 and 25.
  const double base = sum == 0.0 ? 1.0 : sum;
  const std::vector<std::size_t> order =
      ranked(entries, [](const auto& entry) { return entry.second; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const auto& [name, amount] = entries[order[rank]];
    const std::string share = ctx.format_percent(amount / base * 100.0);
    const std::string amount_text = written(amount);
    section.rows.push_back({{cell(name), cell(share), cell(amount_text)}});
    // The short list holds the first five ranks, and its columns are name, amount, share, where
    // the full rows have name, share, amount.
    if (rank < 5)
      section.top_rows.push_back({{cell(name), cell(amount_text), cell(share)}});
    // The colour follows the rank and not the name, so a category can change colour when the
    // amounts change.
    section.chart.slices.push_back(
        {name, amount, ANALYTICS_PALETTE.palette_hex(static_cast<std::int64_t>(rank))});
  }
  section.chart.title = ctx.translate("menu.reports.category");
  return section;
}

// Lists each month and account pair in the table, but draws one bar per account: its net over all
// the months.
ReportsTableSection account_trend_section(const Context& ctx, const ReportsFigures& state,
                                          const Amounts& amount) {
  std::vector<std::pair<std::pair<std::string, std::string>, ReportsIncomeExpense>> pairs(
      state.by_month_account.begin(), state.by_month_account.end());
  // Pairs compare by month first and then by account, so the table is grouped by month with the
  // accounts in text order inside it.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ReportsTableSection section;
  InsertionOrderedMap<std::string, double> account_net;
  for (const auto& [key, sums] : pairs) {
    const double net = sums.income - sums.expense;
    section.rows.push_back({{cell(key.first), cell(key.second), cell(amount(sums.income)),
                             cell(amount(sums.expense)), cell(amount(net))}});
    // The first use of an account inserts it at 0, and later months add to it: nets of 100 and -30
    // make one bar of 70. The bars appear in the order the accounts turn up in the sorted pairs.
    account_net[key.second] += net;
  }
  BarChartSeries series{ctx.translate("reports.col.net"), {}, "net"};
  for (const auto& [account, net] : account_net) {
    section.chart.categories.push_back(account);
    series.values.push_back(net);
  }
  section.chart.title = ctx.translate("menu.reports.account_trend");
  section.chart.number_format = ctx.number_format;
  section.chart.series = {std::move(series)};
  return section;
}

// Adds up the monthly nets from the oldest month on: flows of 100, -40 and 20 give running totals
// of 100, 60 and 80. The total starts at 0 for the range, so earlier balances are not part of it.
ReportsCashFlowSection cash_flow_section(const Context& ctx, const ReportsFigures& state,
                                         const Amounts& amount) {
  ReportsCashFlowSection section;
  BarChartSeries flows{ctx.translate("reports.col.net_flow"), {}, "net"};
  LineChartSeries cumulative{ctx.translate("reports.col.cumulative"), {}, "secondary"};
  double running = 0.0;
  double index = 0.0;
  for (const auto& [month, sums] : months_ascending(state)) {
    const double flow = sums.income - sums.expense;
    running += flow;
    section.rows.push_back({{cell(month), cell(amount(sums.income)), cell(amount(sums.expense)),
                             cell(amount(flow)), cell(amount(running))}});
    section.chart.categories.push_back(month);
    flows.values.push_back(flow);
    // The x of a point is the position of its month in `categories`. `merge_bar_line_charts`
    // relies on this to move points, so a point and its category must be added together.
    cumulative.points.emplace_back(index, running);
    index += 1.0;
  }
  section.chart.title = ctx.translate("menu.reports.cash_flow");
  section.chart.number_format = ctx.number_format;
  section.chart.bar_series = {std::move(flows)};
  section.chart.line_series = {std::move(cumulative)};
  return section;
}

// The matrix' columns are the six largest categories of `ranking` (the
// state's own figures, or those of every currency when it is one of them).
ReportsTagSection tag_section(const Context& ctx, const ReportsFigures& state,
                              const ReportsFigures& ranking, const Amounts& written) {
  ReportsTagSection section;
  const auto& tags = state.by_tag_amount.entries();
  // This ranking is used twice, for the table and pie and again for the matrix, so the matrix
  // lists its tags in the same order as the table.
  const std::vector<std::size_t> order =
      ranked(tags, [](const auto& entry) { return entry.second; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const auto& [tag, value] = tags[order[rank]];
    const std::int64_t* count = state.by_tag_count.find(tag);
    section.rows.push_back(
        {{cell(tag), cell(written(value)), cell(std::to_string(count ? *count : 0))}});
    // The table lists all tags, but only the first eight ranks become slices.
    if (rank < 8) {
      section.chart.slices.push_back(
          {tag, value, ANALYTICS_PALETTE.palette_hex(static_cast<std::int64_t>(rank))});
    }
  }

  // Adds each category over the tags of `ranking` to find the largest ones. When several
  // currencies are shown, the same `ranking` is passed for each, so their matrix rows have
  // identical columns and can stand under one header.
  InsertionOrderedMap<std::string, double> category_totals;
  for (const auto& [tag, categories] : ranking.by_tag_category) {
    for (const auto& [category, amount] : categories)
      category_totals[category] += amount;
  }
  const auto& totals = category_totals.entries();
  std::vector<std::size_t> columns = ranked(totals, [](const auto& entry) { return entry.second; });
  if (columns.size() > 6)
    columns.resize(6);
  section.matrix_headers.push_back(ctx.translate("reports.col.tags"));
  for (const std::size_t c : columns)
    section.matrix_headers.push_back(totals[c].first);
  for (const std::size_t t : order) {
    const std::string& tag = tags[t].first;
    const auto* categories = state.by_tag_category.find(tag);
    PresentationRow row{{cell(tag)}};
    for (const std::size_t c : columns) {
      // A tag may lack a category, or be missing from the map altogether. Such cells are written
      // as 0, so that each row has as many cells as there are headers.
      const double* found = categories ? categories->find(totals[c].first) : nullptr;
      row.cells.push_back(cell(written(found ? *found : 0.0)));
    }
    section.matrix_rows.push_back(std::move(row));
  }
  section.chart.title = ctx.translate("reports.by_tag");
  section.chart.hole_size = 0.4;
  return section;
}

// Without a budget comparison the section has no rows and its two series have no values, but the
// chart still gets its title and series names. The table shows yearly figures per budget row,
// while the chart shows the expense totals per period.
ReportsBudgetSection budget_section(const Context& ctx, const ReportsLoadedState& state) {
  ReportsBudgetSection section;
  BarChartSeries budget{ctx.translate("reports.col.budget"), {}, "budget"};
  BarChartSeries real{ctx.translate("reports.col.real"), {}, "actual"};
  if (state.budget_comparison) {
    const db::BudgetComparison& comparison = *state.budget_comparison;
    for (const db::BudgetComparisonRow& row : comparison.rows) {
      // One converted number gives both the text and the signal of the cell, so the two agree in
      // sign.
      const double variance = row.annual_variance.to_double();
      section.rows.push_back({{cell(row.name), cell(ctx.format_amount(row.annual_budget)),
                               cell(ctx.format_amount(row.annual_real)),
                               signal_cell(ctx.format_amount(variance), variance)}});
    }
    for (const db::BudgetComparisonCell& period : comparison.totals.expense) {
      section.chart.categories.push_back(period.label);
      budget.values.push_back(period.budget.to_double());
      real.values.push_back(period.real.to_double());
    }
  }
  section.chart.title = ctx.translate("reports.by_budget");
  section.chart.number_format = ctx.number_format;
  section.chart.series = {std::move(budget), std::move(real)};
  return section;
}

// ---- reports of several currencies: each figure of each currency on its own

// A series of one currency of several: its name with the code, which it
// also keeps as its currency, its colour the role's for the first currency
// and a palette colour for the others.
template <class Series>
void name_for_currency(Series& series, const std::string& code, std::size_t currency,
                       std::size_t position) {
  // The name and the colour are each derived from the series' present values, so this is to be run
  // once per series, on a copy that still has its role's name and colour.
  series.name = currency_series_name(series.name, code);
  series.currency = code;
  series.color_key = currency_series_color(series.color_key, currency, position, 3);
}

// The categories of every currency's chart, in order of first appearance
// (sorted, for months).
std::vector<std::string> all_categories(const std::vector<std::vector<std::string>>& lists,
                                        bool sorted) {
  // Keeps the first occurrence of each name: lists (a, b) and (b, c) give a, b, c. Looking each
  // one up in the result keeps the order without a second container.
  std::vector<std::string> out;
  for (const std::vector<std::string>& list : lists) {
    for (const std::string& category : list) {
      if (std::find(out.begin(), out.end(), category) == out.end())
        out.push_back(category);
    }
  }
  if (sorted)
    std::stable_sort(out.begin(), out.end());
  return out;
}

// A currency's series over the merged categories: 0 where it has none.
BarChartSeries spread(const BarChartSeries& series, const std::vector<std::string>& own,
                      const std::vector<std::string>& categories) {
  // Starts with a 0 for each merged category and then overwrites those the currency has. A
  // currency with only February at 5, spread over January and February, gives 0 and 5.
  BarChartSeries out{series.name, std::vector<double>(categories.size(), 0.0), series.color_key,
                     series.currency};
  for (std::size_t i = 0; i < own.size() && i < series.values.size(); ++i) {
    // `categories` must contain each of the currency's own names, since the position found is used
    // as an index unchecked. `merge_charts` ensures this by merging the lists of all parts first.
    const auto at = std::find(categories.begin(), categories.end(), own[i]);
    out.values[static_cast<std::size_t>(at - categories.begin())] = series.values[i];
  }
  return out;
}

// The charts of each currency drawn as one: the categories of all, the
// title that says they are not converted, and what `add_series(out, code,
// currency, chart)` adds of each currency's chart.
template <class Chart, class AddSeries>
Chart merge_charts(const Context& ctx, const std::vector<std::pair<std::string, Chart>>& parts,
                   bool sorted, AddSeries add_series) {
  Chart out;
  std::vector<std::vector<std::string>> lists;
  for (const auto& [code, chart] : parts)
    lists.push_back(chart.categories);
  // The merged categories must be complete before `add_series` runs, because the callbacks read
  // them from `out` to place their values.
  out.categories = all_categories(lists, sorted);
  for (std::size_t c = 0; c < parts.size(); ++c)
    add_series(out, parts[c].first, c, parts[c].second);
  // The title and number format come from the first currency's chart, as the same section builder
  // made all the parts. With no parts the chart stays at its defaults.
  if (!parts.empty()) {
    out.title = mixed_currencies_title(ctx, parts.front().second.title);
    out.number_format = parts.front().second.number_format;
  }
  return out;
}

// One bar series per figure and currency.
void add_bars(std::vector<BarChartSeries>& to, const std::vector<BarChartSeries>& bars,
              const std::vector<std::string>& own, const std::vector<std::string>& categories,
              const std::string& code, std::size_t currency) {
  for (std::size_t i = 0; i < bars.size(); ++i) {
    BarChartSeries series = spread(bars[i], own, categories);
    // The index of the bar within its chart is passed as its position, which lets the colour
    // choice tell the figures of one currency apart.
    name_for_currency(series, code, currency, i);
    to.push_back(std::move(series));
  }
}

BarChartState merge_bar_charts(const Context& ctx,
                               const std::vector<std::pair<std::string, BarChartState>>& parts,
                               bool sorted) {
  return merge_charts(ctx, parts, sorted,
                      [](BarChartState& out, const std::string& code, std::size_t currency,
                         const BarChartState& chart) {
                        add_bars(out.series, chart.series, chart.categories, out.categories, code,
                                 currency);
                      });
}

BarLineChartState merge_bar_line_charts(
    const Context& ctx, const std::vector<std::pair<std::string, BarLineChartState>>& parts) {
  return merge_charts(ctx, parts, true,
                      [](BarLineChartState& out, const std::string& code, std::size_t currency,
                         const BarLineChartState& chart) {
                        add_bars(out.bar_series, chart.bar_series, chart.categories, out.categories,
                                 code, currency);
                        // Bars are widened with zeros, but lines keep only their own points. A
                        // currency with February and March has x values 0 and 1; merged with one
                        // that also has January, they become 1 and 2.
                        for (std::size_t i = 0; i < chart.line_series.size(); ++i) {
                          // A point's x is its category's place; it moves to the merged place.
                          LineChartSeries series = chart.line_series[i];
                          for (auto& [x, y] : series.points) {
                            const auto own = static_cast<std::size_t>(x);
                            // Guards the lookup of the category name: a point beyond the chart's
                            // own categories keeps its x as it was.
                            if (own < chart.categories.size()) {
                              const auto at =
                                  std::find(out.categories.begin(), out.categories.end(),
                                            chart.categories[own]);
                              x = static_cast<double>(at - out.categories.begin());
                            }
                          }
                          // Lines count on after the bars, so a line does not share a position
                          // with a bar of the same currency.
                          name_for_currency(series, code, currency, chart.bar_series.size() + i);
                          out.line_series.push_back(std::move(series));
                        }
                      });
}

// A pie of several currencies: each currency's slices named with its code,
// and the title says they are not converted.
void add_pie(const Context& ctx, PieChartState& to, PieChartState&& part, const std::string& code) {
  // The title is made from the part's own title on each call and not from the one already in `to`,
  // so the remark about conversion does not pile up with each currency.
  to.title = mixed_currencies_title(ctx, part.title);
  to.hole_size = part.hole_size;
  for (PieChartSlice& slice : part.slices) {
    slice.label += " (" + code + ")";
    slice.currency = code;
    to.slices.push_back(std::move(slice));
  }
}

// Moves the cells out of `rows`; the caller must not read their contents afterwards.
void append_rows(std::vector<PresentationRow>& to, std::vector<PresentationRow>&& rows) {
  to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// Every amount section of the page. With more than one currency, each
// currency's figures are built on their own and set one after the other
// (their amounts with their code), and each chart draws a series per
// currency and says they are not converted.
struct AmountSections {
  ReportsTableSection total{};
  ReportsCategorySection category{};
  ReportsTableSection account_trend{};
  ReportsCashFlowSection cash_flow{};
  ReportsTagSection tag{};
};

// Decides between the single and the split form of the report. The members of `AmountSections` are
// filled by position in the single case, so the order of the builder calls must match the order of
// the fields.
AmountSections amount_sections(const Context& ctx, const ReportsLoadedState& state,
                               const std::optional<std::string>& root) {
  if (state.by_currency.size() <= 1) {
    // One currency: its code only when it is not the default one.
    const Amounts plain{ctx,
                        state.by_currency.empty() ||
                                state.by_currency.entries().front().first == ctx.default_currency
                            ? std::string()
                            : state.by_currency.entries().front().first};
    // The state is itself a set of figures, so with one currency its added sums are that
    // currency's sums and can be used directly. It also serves as its own ranking for the tag
    // matrix.
    return {total_section(ctx, state, plain), category_section(ctx, state, root, plain),
            account_trend_section(ctx, state, plain), cash_flow_section(ctx, state, plain),
            tag_section(ctx, state, state, plain)};
  }
  AmountSections out;
  std::vector<std::pair<std::string, BarChartState>> totals;
  std::vector<std::pair<std::string, BarChartState>> trends;
  std::vector<std::pair<std::string, BarLineChartState>> flows;
  for (const auto& [code, figures] : state.by_currency) {
    const Amounts amount{ctx, code};
    ReportsTableSection total = total_section(ctx, figures, amount);
    append_rows(out.total.rows, std::move(total.rows));
    totals.emplace_back(code, std::move(total.chart));

    ReportsCategorySection category = category_section(ctx, figures, root, amount);
    append_rows(out.category.rows, std::move(category.rows));
    append_rows(out.category.top_rows, std::move(category.top_rows));
    // The title and back button depend only on `root`, so each pass writes the same values again.
    out.category.title = category.title;
    out.category.back_enabled = category.back_enabled;
    add_pie(ctx, out.category.chart, std::move(category.chart), code);

    ReportsTableSection trend = account_trend_section(ctx, figures, amount);
    append_rows(out.account_trend.rows, std::move(trend.rows));
    trends.emplace_back(code, std::move(trend.chart));

    ReportsCashFlowSection flow = cash_flow_section(ctx, figures, amount);
    // The running total restarts with each currency, because each pass builds its own section.
    append_rows(out.cash_flow.rows, std::move(flow.rows));
    flows.emplace_back(code, std::move(flow.chart));

    // Passing the whole state as the ranking gives each currency the same six columns at most.
    // That is why the headers can simply be overwritten on each pass.
    ReportsTagSection tag = tag_section(ctx, figures, state, amount);
    append_rows(out.tag.rows, std::move(tag.rows));
    append_rows(out.tag.matrix_rows, std::move(tag.matrix_rows));
    out.tag.matrix_headers = std::move(tag.matrix_headers);
    add_pie(ctx, out.tag.chart, std::move(tag.chart), code);
  }
  // Months are sorted after merging, since a currency may have months that the first one lacks.
  // Accounts have no such order and stay as they first appear.
  out.total.chart = merge_bar_charts(ctx, totals, true);
  out.account_trend.chart = merge_bar_charts(ctx, trends, false);
  out.cash_flow.chart = merge_bar_line_charts(ctx, flows);
  return out;
}

std::string tag_names(const ReportsLoadedState& state, std::int64_t transaction_id) {
  std::string names;
  const auto tags = state.tags_by_tx.find(transaction_id);
  if (tags == state.tags_by_tx.end())
    return names;
  for (const db::TagSummary& tag : tags->second) {
    if (!names.empty())
      names += ", ";
    names += tag.name;
  }
  return names;
}

// Cuts one page out of the listed transactions. `size` must be at least 1, which `build_state`
// checks before calling.
ReportsTransactionPage transaction_page(const Context& ctx, const ReportsLoadedState& state,
                                        std::int64_t index, std::int64_t size) {
  const auto count = static_cast<std::int64_t>(state.transactions.size());
  // Rounds up and gives at least one page: 45 rows at 20 a page make 64 / 20 = 3 pages, and an
  // empty list shows "1/1".
  const std::int64_t pages = std::max<std::int64_t>(1, (count + size - 1) / size);
  // An index outside the range shows the nearest page, for instance when a filter has shortened
  // the list. With 3 pages, index 7 becomes 2 and the page holds rows 40 to 44 of 45.
  const std::int64_t shown = std::clamp<std::int64_t>(index, 0, pages - 1);
  ReportsTransactionPage page;
  // Amounts carry their account's currency when the rows are not all in the
  // default one.
  const bool with_codes = state.currencies.any_other(state.transactions);
  for (std::int64_t i = shown * size; i < std::min(count, (shown + 1) * size); ++i) {
    const db::TransactionListRecord& tx = state.transactions[static_cast<std::size_t>(i)];
    const std::string tags = tag_names(state, tx.id);
    // A missing or blank account name is replaced in the row. The detail fields further down keep
    // the stored name, just as they show the stored type instead of the badge's text.
    std::string account = tx.account_name ? core::trimmed(*tx.account_name) : std::string();
    if (account.empty())
      account = ctx.translate("reports.unknown_account");
    const TransactionPresentation kind =
        present_transaction_type(tx, state.savings_categories, ctx.language);
    const std::string category = tx.category.value_or("");
    const std::string subcategory = tx.subcategory.value_or("");
    const std::string amount = state.currencies.format_row(ctx, tx, with_codes);
    const std::string description = tx.description.value_or("");
    ReportsTransactionItem item;
    item.row.cells = {
        cell(tx.date),  PresentationCell{.text = kind.type_text, .badge_kind = kind.badge_kind},
        cell(category), cell(subcategory),
        cell(tags),     cell(account),
        cell(amount),   cell(description)};
    item.detail_fields = {
        {"ID", std::to_string(tx.id)},
        {ctx.translate("transactions.col.date"), tx.date},
        {ctx.translate("transactions.col.type"), tx.type},
        {ctx.translate("transactions.col.account"), tx.account_name.value_or("")},
        {ctx.translate("transactions.col.category"), category},
        {ctx.translate("transactions.col.subcategory"), subcategory},
        {ctx.translate("reports.col.tags"), tags},
        {ctx.translate("transactions.col.amount"), amount},
        {ctx.translate("transactions.col.description"), description},
    };
    page.items.push_back(std::move(item));
  }
  page.page_text = std::to_string(shown + 1) + "/" + std::to_string(pages);
  page.previous_enabled = shown > 0;
  page.next_enabled = shown < pages - 1;
  return page;
}

}  // namespace

// Divides by the size of the base without its sign, so a positive result means an increase even
// from a negative base: from -50 to 25 is 75 / 50, or 150. A base closer to 0 than 1e-9 gives 0
// instead of a huge or infinite number.
double percent_change(double current, double base) {
  if (std::fabs(base) < 1e-9)
    return 0.0;
  return (current - base) / std::fabs(base) * 100.0;
}

// The order of the tests is the rule: a balance adjustment stays one even when it is also marked
// as a transfer or has the type income, and a transfer goes before its type.
TransactionPresentation present_transaction_type(const db::TransactionRecord& tx,
                                                 const std::set<std::string>& savings_categories,
                                                 std::string_view language) {
  const auto badge = [language](std::string kind) {
    return TransactionPresentation{transaction_kind_label(kind, language), kind};
  };
  if (core::is_balance_adjustment_payment_method(tx.payment_method))
    return badge("adjustment");
  if (tx.is_transfer == 1)
    return badge("transfer");
  const std::string type = core::fold_name(tx.type);
  if (type == "income")
    return badge("income");
  if (type == "expense") {
    // The set holds folded names, so the category is folded the same way before the lookup. A
    // missing category is looked up as empty text. Only expenses can become savings.
    if (savings_categories.contains(core::fold_name(tx.category.value_or(""))))
      return badge("savings");
    return badge("expense");
  }
  // An unknown type is shown as its folded text, without a translated label.
  return {type, "other"};
}

// Reads the context from the database on each call, so changed settings take effect at the next
// build.
ReportsPresentationState ReportsViewStateBuilder::build_state(const ReportsLoadedState& state,
                                                              const ReportsBuildOptions& options) {
  return build_state(PresentationContext::from_db(db_), state, options);
}

ReportsAccountBalanceSection ReportsViewStateBuilder::build_account_balance_preview(
    const db::AccountBalanceReport& report) {
  return build_account_balance(PresentationContext::from_db(db_), report);
}

ReportsPresentationState ReportsViewStateBuilder::build_state(const PresentationContext& context,
                                                              const ReportsLoadedState& state,
                                                              const ReportsBuildOptions& options) {
  // Throws before a section is built; a size of 0 would otherwise be a division by zero in
  // `transaction_page`.
  if (options.page_size < 1)
    throw ValueError("The page size must be at least 1.");
  AmountSections sections = amount_sections(context, state, options.category_root);
  return ReportsPresentationState{
      .comparisons = comparisons(context, state),
      .total = std::move(sections.total),
      .category = std::move(sections.category),
      .account_trend = std::move(sections.account_trend),
      .cash_flow = std::move(sections.cash_flow),
      .tag = std::move(sections.tag),
      .budget = budget_section(context, state),
      .account_balance = build_account_balance(context, state.account_balance_report),
      .transactions = transaction_page(context, state, options.page_index, options.page_size),
  };
}

// Lists the accounts in report order and sums them up in one text, whose form depends on how many
// currencies the rows have.
ReportsAccountBalanceSection ReportsViewStateBuilder::build_account_balance(
    const PresentationContext& context, const db::AccountBalanceReport& report) {
  // The report's own default currency goes before the context's. It also stands in for accounts
  // that name no currency.
  const std::string currency = core::upper(
      report.default_currency.empty() ? context.default_currency : report.default_currency);
  ReportsAccountBalanceSection section;
  // The consolidated balances are the balances as they are, unconverted:
  // each is shown in its own account's currency.
  CurrencyTotals totals;
  for (const db::AccountBalanceRow& row : report.rows) {
    // Upper case makes "eur" and "EUR" count as one currency; otherwise they would make the totals
    // look mixed.
    const std::string row_currency = core::upper(row.currency.empty() ? currency : row.currency);
    totals.add(row_currency, row.consolidated_balance, currency);
    section.rows.push_back(
        {{cell(row.name), cell(context.account_type_label(row.account_type)), cell(row_currency),
          right_cell(context.format_amount_with_currency(row.balance, row_currency)),
          right_cell(
              context.format_amount_with_currency(row.consolidated_balance, row_currency))}});
  }
  if (totals.mixed()) {
    // Balances of several currencies are never added: each currency's own
    // total is the figure.
    section.summary_text =
        context.translate("reports.account_balance.summary_mixed", {},
                          {{"note", mixed_currencies_note(context)},
                           {"by_currency", format_currency_total(context, totals.parts())}});
    return section;
  }
  // One currency (the default one when there are no accounts).
  const std::string shown = totals.parts().empty() ? currency : totals.parts().front().currency;
  section.summary_text = context.translate(
      "reports.account_balance.summary", {},
      {{"currency", shown},
       {"total", context.format_amount_with_currency(report.consolidated_total, shown)}});
  return section;
}

}  // namespace kelvo::app::view_services

#include "kelvo/app/view_services/reports_view_state.hpp"

#include <algorithm>
#include <cmath>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"

namespace kelvo::app::view_services {

namespace {

using Context = PresentationContext;

std::string signal_of(double value) {
  if (value > 0)
    return "positive";
  if (value < 0)
    return "negative";
  return "neutral";
}

PresentationCell cell(std::string text) {
  return PresentationCell{.text = std::move(text)};
}

PresentationCell signal_cell(std::string text, double value) {
  return PresentationCell{.text = std::move(text), .signal = signal_of(value)};
}

PresentationCell right_cell(std::string text) {
  return PresentationCell{.text = std::move(text), .align_right = true};
}

// Indexes of `entries` by value, largest first; equal values keep their order.
template <class Entries, class Value>
std::vector<std::size_t> ranked(const Entries& entries, Value value) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return value(entries[a]) > value(entries[b]);
  });
  return order;
}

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
  return {text("reports.comparison.previous", c.previous), text("reports.comparison.yoy", c.yoy)};
}

std::vector<std::pair<std::string, ReportsIncomeExpense>> months_ascending(
    const ReportsLoadedState& state) {
  std::vector<std::pair<std::string, ReportsIncomeExpense>> months(state.by_month.begin(),
                                                                   state.by_month.end());
  std::stable_sort(months.begin(), months.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return months;
}

ReportsTableSection total_section(const Context& ctx, const ReportsLoadedState& state) {
  ReportsTableSection section;
  BarChartSeries income{ctx.translate("reports.col.income"), {}, "income"};
  BarChartSeries expense{ctx.translate("reports.col.expense"), {}, "expense"};
  BarChartSeries net{ctx.translate("reports.col.net"), {}, "net"};
  std::optional<double> previous_net;
  for (const auto& [month, sums] : months_ascending(state)) {
    const double month_net = sums.income - sums.expense;
    const double change = previous_net ? percent_change(month_net, *previous_net) : 0.0;
    previous_net = month_net;
    section.rows.push_back(
        {{cell(month), cell(ctx.format_amount(sums.income)), cell(ctx.format_amount(sums.expense)),
          cell(ctx.format_amount(month_net)),
          signal_cell(ctx.format_percent(change, 1, true), change)}});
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

ReportsCategorySection category_section(const Context& ctx, const ReportsLoadedState& state,
                                        const std::optional<std::string>& root) {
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
  const double base = sum == 0.0 ? 1.0 : sum;
  const std::vector<std::size_t> order =
      ranked(entries, [](const auto& entry) { return entry.second; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const auto& [name, amount] = entries[order[rank]];
    const std::string share = ctx.format_percent(amount / base * 100.0);
    const std::string amount_text = ctx.format_amount(amount);
    section.rows.push_back({{cell(name), cell(share), cell(amount_text)}});
    if (rank < 5)
      section.top_rows.push_back({{cell(name), cell(amount_text), cell(share)}});
    section.chart.slices.push_back(
        {name, amount, ANALYTICS_PALETTE.palette_hex(static_cast<std::int64_t>(rank))});
  }
  section.chart.title = ctx.translate("menu.reports.category");
  return section;
}

ReportsTableSection account_trend_section(const Context& ctx, const ReportsLoadedState& state) {
  std::vector<std::pair<std::pair<std::string, std::string>, ReportsIncomeExpense>> pairs(
      state.by_month_account.begin(), state.by_month_account.end());
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ReportsTableSection section;
  InsertionOrderedMap<std::string, double> account_net;
  for (const auto& [key, sums] : pairs) {
    const double net = sums.income - sums.expense;
    section.rows.push_back(
        {{cell(key.first), cell(key.second), cell(ctx.format_amount(sums.income)),
          cell(ctx.format_amount(sums.expense)), cell(ctx.format_amount(net))}});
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

ReportsCashFlowSection cash_flow_section(const Context& ctx, const ReportsLoadedState& state) {
  ReportsCashFlowSection section;
  BarChartSeries flows{ctx.translate("reports.col.net_flow"), {}, "net"};
  LineChartSeries cumulative{ctx.translate("reports.col.cumulative"), {}, "secondary"};
  double running = 0.0;
  double index = 0.0;
  for (const auto& [month, sums] : months_ascending(state)) {
    const double flow = sums.income - sums.expense;
    running += flow;
    section.rows.push_back(
        {{cell(month), cell(ctx.format_amount(sums.income)), cell(ctx.format_amount(sums.expense)),
          cell(ctx.format_amount(flow)), cell(ctx.format_amount(running))}});
    section.chart.categories.push_back(month);
    flows.values.push_back(flow);
    cumulative.points.emplace_back(index, running);
    index += 1.0;
  }
  section.chart.title = ctx.translate("menu.reports.cash_flow");
  section.chart.number_format = ctx.number_format;
  section.chart.bar_series = {std::move(flows)};
  section.chart.line_series = {std::move(cumulative)};
  return section;
}

ReportsTagSection tag_section(const Context& ctx, const ReportsLoadedState& state) {
  ReportsTagSection section;
  const auto& tags = state.by_tag_amount.entries();
  const std::vector<std::size_t> order =
      ranked(tags, [](const auto& entry) { return entry.second; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const auto& [tag, amount] = tags[order[rank]];
    const std::int64_t* count = state.by_tag_count.find(tag);
    section.rows.push_back(
        {{cell(tag), cell(ctx.format_amount(amount)), cell(std::to_string(count ? *count : 0))}});
    if (rank < 8) {
      section.chart.slices.push_back(
          {tag, amount, ANALYTICS_PALETTE.palette_hex(static_cast<std::int64_t>(rank))});
    }
  }

  InsertionOrderedMap<std::string, double> category_totals;
  for (const auto& [tag, categories] : state.by_tag_category) {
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
      const double* amount = categories ? categories->find(totals[c].first) : nullptr;
      row.cells.push_back(cell(ctx.format_amount(amount ? *amount : 0.0)));
    }
    section.matrix_rows.push_back(std::move(row));
  }
  section.chart.title = ctx.translate("reports.by_tag");
  section.chart.hole_size = 0.4;
  return section;
}

ReportsBudgetSection budget_section(const Context& ctx, const ReportsLoadedState& state) {
  ReportsBudgetSection section;
  BarChartSeries budget{ctx.translate("reports.col.budget"), {}, "budget"};
  BarChartSeries real{ctx.translate("reports.col.real"), {}, "actual"};
  if (state.budget_comparison) {
    const db::BudgetComparison& comparison = *state.budget_comparison;
    for (const db::BudgetComparisonRow& row : comparison.rows) {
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

ReportsTransactionPage transaction_page(const Context& ctx, const ReportsLoadedState& state,
                                        std::int64_t index, std::int64_t size) {
  const auto count = static_cast<std::int64_t>(state.transactions.size());
  const std::int64_t pages = std::max<std::int64_t>(1, (count + size - 1) / size);
  const std::int64_t shown = std::clamp<std::int64_t>(index, 0, pages - 1);
  ReportsTransactionPage page;
  for (std::int64_t i = shown * size; i < std::min(count, (shown + 1) * size); ++i) {
    const db::TransactionListRecord& tx = state.transactions[static_cast<std::size_t>(i)];
    const std::string tags = tag_names(state, tx.id);
    std::string account = tx.account_name ? core::trimmed(*tx.account_name) : std::string();
    if (account.empty())
      account = ctx.translate("reports.unknown_account");
    const TransactionPresentation kind =
        present_transaction_type(tx, state.savings_categories, ctx.language);
    const std::string category = tx.category.value_or("");
    const std::string subcategory = tx.subcategory.value_or("");
    const std::string amount = ctx.format_amount(tx.amount);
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

double percent_change(double current, double base) {
  if (std::fabs(base) < 1e-9)
    return 0.0;
  return (current - base) / std::fabs(base) * 100.0;
}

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
    if (savings_categories.contains(core::fold_name(tx.category.value_or(""))))
      return badge("savings");
    return badge("expense");
  }
  return {type, "other"};
}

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
  if (options.page_size < 1)
    throw ValueError("The page size must be at least 1.");
  return ReportsPresentationState{
      .comparisons = comparisons(context, state),
      .total = total_section(context, state),
      .category = category_section(context, state, options.category_root),
      .account_trend = account_trend_section(context, state),
      .cash_flow = cash_flow_section(context, state),
      .tag = tag_section(context, state),
      .budget = budget_section(context, state),
      .account_balance = build_account_balance(context, state.account_balance_report),
      .transactions = transaction_page(context, state, options.page_index, options.page_size),
  };
}

ReportsAccountBalanceSection ReportsViewStateBuilder::build_account_balance(
    const PresentationContext& context, const db::AccountBalanceReport& report) {
  const std::string currency = core::upper(
      report.default_currency.empty() ? context.default_currency : report.default_currency);
  ReportsAccountBalanceSection section;
  // The consolidated balances are the balances as they are, unconverted:
  // each is shown in its own account's currency.
  CurrencyTotals totals;
  for (const db::AccountBalanceRow& row : report.rows) {
    const std::string row_currency = core::upper(row.currency.empty() ? currency : row.currency);
    totals.add(row_currency, row.consolidated_balance, currency);
    section.rows.push_back(
        {{cell(row.name), cell(context.account_type_label(row.account_type)), cell(row_currency),
          right_cell(context.format_amount_with_currency(row.balance, row_currency)),
          right_cell(
              context.format_amount_with_currency(row.consolidated_balance, row_currency))}});
  }
  if (totals.mixed()) {
    // The total adds several currencies: it carries no code, says so, and
    // each currency's own total follows.
    section.summary_text =
        context.translate("reports.account_balance.summary_mixed", {},
                          {{"total", context.format_amount(report.consolidated_total)},
                           {"note", mixed_currencies_note(context)},
                           {"by_currency", format_by_currency(context, totals.parts())}});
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

/*
 * Turns one month's transactions, budget, history and goal analysis into the figures of a report.
 * The calculator's compute sets the order: month summaries first, then category metadata, then a
 * single pass that folds the month's transactions into totals by root category, tag and day, and
 * finally the waterfall, comparisons and ratios read from those totals. Member maps carry state
 * between these steps and are added to without being cleared, so an instance fits one run. The
 * free functions work from their arguments alone. One savings lookup, built from the category
 * list, decides which expenses stay out of the operational totals.
 */
#include "kelvo/reports/metrics.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/reports/generic_analysis.hpp"
#include "kelvo/reports/kpis.hpp"
#include "kelvo/reports/labels.hpp"
#include "kelvo/reports/support.hpp"
#include "kelvo/reports/waterfall.hpp"

namespace kelvo::reports {

namespace {

// Words of root category names that count as needs in the 50/30/20 split.
constexpr std::array<std::string_view, 8> NEEDS_KEYWORDS = {
    "renta", "salud", "comida", "alquiler", "medicina", "servicios", "transporte", "supermercado"};

// Expenses below this amount, in any currency, are small.
constexpr double SMALL_EXPENSE_LIMIT = 200.0;

bool is_balance_adjustment(const ReportTransaction& tx) {
  return core::is_balance_adjustment_payment_method(tx.payment_method);
}

bool is_savings(const ReportTransaction& tx, const core::SavingsLookup& lookup) {
  return core::is_savings_expense(tx.type, tx.category_id, tx.category, lookup);
}

// Absent text becomes an empty string, so callers need a single empty() test for both absent and
// blank names.
std::string trimmed_text(const std::optional<std::string>& text) {
  return text ? core::trimmed(*text) : std::string();
}

// The calendar day of a transaction date: an ISO date or date-time, else
// its first ten characters as a date.
std::optional<std::chrono::year_month_day> day_of(const std::string& date) {
  if (auto day = core::parse_calendar_date(date))
    return day;
  // The separator may be a T or a space. A cut at 10 fits dates such as 2024-03-05T08:30, a cut at
  // 8 the compact form 20240305T0830. Without a separator the position is npos and neither test
  // matches.
  const std::size_t cut = date.find_first_of("T ");
  if (cut == 8 || cut == 10) {
    if (auto day = core::parse_calendar_date(std::string_view(date).substr(0, cut)))
      return day;
  }
  // Last try for text with some other tail after the date. The length check sends shorter text to
  // the empty result.
  if (date.size() >= 10)
    return core::parse_calendar_date(std::string_view(date).substr(0, 10));
  return std::nullopt;
}

bool is_weekend(std::chrono::year_month_day day) {
  const std::chrono::weekday wd{std::chrono::sys_days{day}};
  return wd == std::chrono::Saturday || wd == std::chrono::Sunday;
}

// The largest entries by amount, ties in first-appearance order.
NamedAmounts top_entries(const AmountMap& totals, std::size_t count) {
  NamedAmounts entries(totals.begin(), totals.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NamedAmount& a, const NamedAmount& b) { return a.second > b.second; });
  // The check makes resize shrink only. Without it, two entries and a count of 5 would give three
  // blank entries at the end.
  if (entries.size() > count)
    entries.resize(count);
  return entries;
}

}  // namespace

core::SavingsLookup savings_lookup_of(const std::vector<db::CategoryRecord>& categories) {
  std::vector<core::CategoryFacts> facts;
  facts.reserve(categories.size());
  for (const db::CategoryRecord& c : categories)
    facts.push_back({c.type, c.is_savings, c.id, c.name});
  return core::build_savings_lookup(std::span<const core::CategoryFacts>(facts));
}

// Collects the ids of the credit accounts first, then sorts the month's rows into expenses and
// payments by type and transfer flag together. Rows without an account are skipped before the id
// is read.
CreditCardStats compute_credit_card_stats(const TransactionList& month_transactions_raw,
                                          const std::vector<db::AccountRecord>& accounts) {
  std::set<std::int64_t> credit_accounts;
  for (const db::AccountRecord& a : accounts) {
    if (a.account_type == "credit")
      credit_accounts.insert(a.id);
  }
  CreditCardStats s;
  double expense = 0.0;
  double payment = 0.0;
  for (const ReportTransaction& tx : month_transactions_raw) {
    if (!tx.account_id || !credit_accounts.contains(*tx.account_id) || is_balance_adjustment(tx))
      continue;
    // The transfer flag splits the two sides in opposite ways: an expense counts unless it is a
    // transfer, an income counts only if it is one. A plain income on a card, such as a refund,
    // therefore adds to neither sum.
    if (tx.type == "expense" && tx.is_transfer != 1) {
      ++s.expense_count;
      expense += tx.amount.to_double();
    } else if (tx.type == "income" && tx.is_transfer == 1) {
      ++s.payment_count;
      payment += tx.amount.to_double();
    }
  }
  s.expense_amount = round_to(expense);
  s.payment_amount = round_to(payment);
  // Taken from the unrounded sums, so rounding happens once. Expenses of 500 and payments of 350
  // give a gap of 150; a negative gap means more was paid in than spent during the month.
  s.gap_amount = round_to(expense - payment);
  return s;
}

// Adds up the budget by type, gathers the month's actuals by category id, then lists the budgeted
// categories whose actuals are missing. Both the budget and its monthly totals must be present,
// otherwise a default record is returned.
BudgetContextData build_budget_context(const ReportInputs& inputs,
                                       const core::SavingsLookup& savings_lookup) {
  if (!inputs.budget || !inputs.budget_monthly_by_type)
    return {};
  // A type with no entry in the budget totals 0 instead of failing, so a budget with expenses
  // alone still passes the check below.
  const auto type_total = [&](const char* type) {
    double total = 0.0;
    const auto it = inputs.budget_monthly_by_type->find(type);
    if (it != inputs.budget_monthly_by_type->end()) {
      for (const auto& [name, amount] : it->second)
        total += amount;
    }
    return round_to(total);
  };
  const double income = type_total("income");
  const double expense = type_total("expense");
  if (income + expense <= 0)
    return {};

  std::map<std::int64_t, double> income_actual;
  std::map<std::int64_t, double> expense_actual;
  // Actuals are keyed by category id, so rows without one cannot mark a category as used. Savings
  // expenses are left out here too, in line with the operational expense used elsewhere.
  for (const ReportTransaction& tx : inputs.month_transactions) {
    if (!tx.category_id)
      continue;
    if (tx.type == "income")
      income_actual[*tx.category_id] += tx.amount.to_double();
    else if (tx.type == "expense" && !is_savings(tx, savings_lookup))
      expense_actual[*tx.category_id] += tx.amount.to_double();
  }
  const auto actual_of = [](const std::map<std::int64_t, double>& actuals, std::int64_t id) {
    const auto it = actuals.find(id);
    return it == actuals.end() ? 0.0 : it->second;
  };

  // Sets of names: listed in text order.
  std::set<std::string> missing_income;
  // Two budget rows with the same trimmed name end up as one entry in the list.
  std::set<std::string> missing_expense;
  if (inputs.budget_category_rows) {
    for (const BudgetSnapshotRow& row : *inputs.budget_category_rows) {
      const std::string name = core::trimmed(row.name);
      // A row needs a positive amount, a name to show and an id to match against the actuals. The
      // id check must come before the id is dereferenced below.
      if (row.amount.to_double() <= 0 || name.empty() || !row.category_id)
        continue;
      // An actual of 0 or less counts as missing, so a category whose rows cancel out, such as 50
      // and -50, is listed as well.
      if (row.type == "income" && actual_of(income_actual, *row.category_id) <= 0)
        missing_income.insert(name);
      else if (row.type == "expense" && actual_of(expense_actual, *row.category_id) <= 0)
        missing_expense.insert(name);
    }
  }

  BudgetContextData c;
  c.has_budget = true;
  c.budget_id = inputs.budget->id;
  c.budget_code = inputs.budget->code;
  c.income = income;
  c.expense_operational = expense;
  c.is_complete_for_period = true;
  c.missing_income_categories.assign(missing_income.begin(), missing_income.end());
  c.missing_expense_categories.assign(missing_expense.begin(), missing_expense.end());
  return c;
}

LifestyleInflationMetrics build_lifestyle_inflation_metrics(
    const std::optional<double>& income_growth_pct,
    const std::optional<double>& expense_growth_pct) {
  LifestyleInflationMetrics m;
  std::optional<double> ratio;
  // Income growth must be above 0 because it is the divisor. Expense growth of 12 against income
  // growth of 20 gives 0.6; falling expenses leave the ratio empty.
  if (income_growth_pct && expense_growth_pct && *income_growth_pct > 0 && *expense_growth_pct >= 0)
    ratio = *expense_growth_pct / *income_growth_pct;
  m.is_applicable = income_growth_pct && *income_growth_pct >= 10.0;
  // The alert starts at nine tenths of the income growth: with income up 20 percent, expenses up
  // 18 percent or more raise it. is_applicable is tested first, which also guarantees that the
  // income growth holds a value when it is dereferenced.
  m.is_alert = m.is_applicable && expense_growth_pct &&
               *expense_growth_pct >= std::max(0.0, *income_growth_pct * 0.9);
  m.income_growth_pct = round_to(income_growth_pct);
  m.expense_growth_pct = round_to(expense_growth_pct);
  m.expense_to_income_growth_ratio = round_to(ratio);
  return m;
}

// A net of 500 with 200 put into goals gives 40 percent efficiency and 300 of leakage. With 600
// put in, efficiency is 120 percent and leakage stops at 0. Without a surplus the efficiency stays
// empty and both surplus and leakage are 0.
SavingsEfficiencyMetrics build_savings_efficiency_metrics(double net, double goal_contribution,
                                                          bool has_active_goals) {
  SavingsEfficiencyMetrics m;
  std::optional<double> efficiency;
  double leakage = 0.0;
  if (net > 0) {
    efficiency = goal_contribution / net * 100.0;
    leakage = std::max(0.0, net - goal_contribution);
  }
  // A contribution up to 0.005 counts as none, so a tiny remainder does not switch off the alert.
  // Without active goals there is nothing to fund and no alert.
  m.has_surplus_leakage_alert = net > 0 && has_active_goals && goal_contribution <= 0.005;
  m.surplus_amount = round_to(net > 0 ? net : 0.0);
  m.goal_funding_amount = round_to(goal_contribution);
  m.goal_funding_efficiency_pct = round_to(efficiency);
  m.surplus_leakage_amount = round_to(leakage);
  return m;
}

// Income of 1000 and expense of 850 leave a margin of 15 and so the construction zone. Without
// positive income no margin can be worked out and the default record is returned.
FreedomMarginMetrics build_freedom_margin_metrics(double income, double expense) {
  FreedomMarginMetrics m;
  if (income <= 0)
    return m;
  const double margin = (income - expense) / income * 100.0;
  // The limits are tested from the highest down on the unrounded margin, so 29.999 stays in the
  // zone below even if it is shown as 30. The order matters, since each later branch relies on the
  // earlier ones having failed.
  if (margin >= 30.0) {
    m.zone = "fast_track";
    m.label = "via_rapida";
  } else if (margin >= 10.0) {
    m.zone = "construction_zone";
    m.label = "zona_de_construccion";
  } else if (margin >= 1.0) {
    m.zone = "balance_point";
    m.label = "punto_de_equilibrio";
  } else {
    m.zone = "red_alert";
    m.label = "alerta_roja";
  }
  // Narrower than the zone of the same name: a margin of 0.5 lies in the red_alert zone, yet this
  // flag is set only when expense exceeds income.
  m.is_red_alert = margin < 0;
  m.pct = round_to(margin);
  return m;
}

Kelvo503020 build_kelvo_50_30_20(const AmountMap& top_category_totals, double income,
                                 double expense, double savings) {
  double needs = 0.0;
  for (const auto& [name, amount] : top_category_totals) {
    // Keywords are matched as parts of the folded name, so they must be stored in lower case. A
    // category counts once however many keywords it contains.
    const std::string folded = core::casefold(name);
    if (std::any_of(NEEDS_KEYWORDS.begin(), NEEDS_KEYWORDS.end(),
                    [&](std::string_view word) { return folded.find(word) != std::string::npos; }))
      needs += amount;
  }
  // Whatever is not a need is a want. The floor of 0 covers needs that come out above the expense
  // passed in.
  const double wants = std::max(0.0, expense - needs);
  const auto share = [&](double value) { return income > 0 ? value / income * 100.0 : 0.0; };
  const double needs_pct = share(needs);
  const double wants_pct = share(wants);
  const double savings_pct = share(savings);
  // Sum of the distances from the three targets. Income 1000, needs 400, wants 300 and savings 200
  // give 40, 30 and 20, so the deviation is 10. Without income the shares are 0 and the deviation
  // is 100.
  const double deviation =
      std::fabs(needs_pct - 50.0) + std::fabs(wants_pct - 30.0) + std::fabs(savings_pct - 20.0);
  return {round_to(needs_pct), round_to(wants_pct), round_to(savings_pct), round_to(deviation)};
}

// The inputs and the goal analysis are held by reference and must outlive the calculator. The
// labels are built from language_, which has to be declared before them because members are
// initialized in declaration order.
ReportMetricsCalculator::ReportMetricsCalculator(const ReportInputs& inputs,
                                                 const GoalAnalysisResult& goal_analysis)
    : in_(inputs),
      goals_(goal_analysis),
      language_(normalize_report_language(inputs.language)),
      savings_lookup_(savings_lookup_of(inputs.categories)),
      uncategorized_(uncategorized_label(language_)),
      untagged_(untagged_label(language_)),
      inconsistent_(inconsistent_expenses_label(language_)) {}

// Needs two passes: a child may come before its parent in the list, so the id map must be complete
// before roots are looked up.
void ReportMetricsCalculator::build_category_metadata() {
  for (const db::CategoryRecord& c : in_.categories)
    by_id_[c.id] = {c.name, c.type, c.parent_id};
  for (const db::CategoryRecord& c : in_.categories) {
    const std::string name = core::trimmed(c.name);
    if (name.empty())
      continue;
    const CategoryInfo* root = nullptr;
    // Goes up one level only: the parent counts as the root, and the parent's own parent is not
    // followed. A parent id that is not in the list leaves the category as its own root.
    if (c.parent_id) {
      const auto parent = by_id_.find(*c.parent_id);
      if (parent != by_id_.end())
        root = &parent->second;
    }
    const std::string& root_stored = root ? root->name : c.name;
    const std::string root_name = root_stored.empty() ? name : root_stored;
    const std::string& root_type = root && !root->type.empty() ? root->type : c.type;
    // For a category Cafe under the expense category Comida, the first map takes cafe to Comida
    // and the second takes comida to expense. When two categories fold to the same name, the later
    // one overwrites the earlier.
    root_by_folded_name_[core::casefold(name)] = root_name;
    root_type_by_folded_name_[core::casefold(root_name)] = root_type;
  }
}

// Looks at the category text alone and ignores the id. A name that is not in the metadata stands
// as its own root; blank text becomes the uncategorized label.
std::string ReportMetricsCalculator::root_by_name(const ReportTransaction& tx) const {
  const std::string text = trimmed_text(tx.category);
  const auto it = root_by_folded_name_.find(core::casefold(text));
  if (it != root_by_folded_name_.end())
    return it->second;
  return text.empty() ? uncategorized_ : text;
}

// Prefers the category id, which still finds the right category when names are duplicated or the
// text on the row differs. An absent or unknown id falls back to the name lookup.
std::string ReportMetricsCalculator::resolve_tx_root(const ReportTransaction& tx) const {
  if (tx.category_id) {
    const auto category = by_id_.find(*tx.category_id);
    if (category != by_id_.end()) {
      const CategoryInfo* root = &category->second;
      if (category->second.parent_id) {
        const auto parent = by_id_.find(*category->second.parent_id);
        if (parent != by_id_.end())
          root = &parent->second;
      }
      // The first name that is not blank wins: root, then the category itself, then the text
      // stored on the transaction.
      for (const std::string& candidate :
           {core::trimmed(root->name), core::trimmed(category->second.name),
            trimmed_text(tx.category)}) {
        if (!candidate.empty())
          return candidate;
      }
      return uncategorized_;
    }
  }
  return root_by_name(tx);
}

// Needs the maps from build_category_metadata. Income goes to its root total and nowhere else;
// savings expenses and other types are passed over, so the totals below cover operational expense.
void ReportMetricsCalculator::process_transactions(MetricsResult& r) {
  for (const ReportTransaction& tx : in_.month_transactions) {
    const std::string root = resolve_tx_root(tx);
    const double amount = tx.amount.to_double();
    if (tx.type == "income") {
      r.income_by_root[root] += amount;
      continue;
    }
    if (tx.type != "expense" || is_savings(tx, savings_lookup_))
      continue;

    std::string child = trimmed_text(tx.subcategory);
    if (child.empty())
      child = trimmed_text(tx.category);
    if (child.empty())
      child = uncategorized_;
    r.top_category_totals[root] += amount;
    r.top_category_children[root][child] += amount;

    const auto type = root_type_by_folded_name_.find(core::casefold(root));
    // A root of unknown or empty type is taken as an expense. An expense filed under an income
    // root goes to the inconsistent label in the waterfall, but keeps its own root name in the
    // category totals above.
    const bool expense_root = type == root_type_by_folded_name_.end() || type->second.empty() ||
                              type->second == "expense";
    waterfall_totals_[expense_root ? root : inconsistent_] += amount;

    const auto tags = in_.tags_by_tx.find(tx.id);
    if (tags != in_.tags_by_tx.end()) {
      // The full amount goes to each tag: an expense of 100 with two tags adds 100 to both, so tag
      // totals can add up to more than the month's expense.
      for (const db::TagSummary& tag : tags->second) {
        std::string tag_name = core::trimmed(tag.name);
        if (tag_name.empty())
          tag_name = untagged_;
        r.tag_totals[tag_name] += amount;
        r.tag_children[tag_name][child] += amount;
      }
    }

    // A date that cannot be read keeps the expense out of the daily and weekend figures, while the
    // category and tag totals above still include it.
    if (const auto day = day_of(tx.date)) {
      const std::string key = core::format_iso_date(*day);
      r.daily_expense_totals[key] += amount;
      if (is_weekend(*day)) {
        r.weekend_total += amount;
        r.weekend_days[key] += amount;
      }
    }
    if (amount < SMALL_EXPENSE_LIMIT)
      r.small_total += amount;
  }
}

// Roots are resolved by name, so build_category_metadata must have run first. Each month adds one
// record to both arrays, even with no rows, which keeps income and expense aligned by position.
Json ReportMetricsCalculator::build_stacked_history() const {
  Json income = Json::array();
  Json expense = Json::array();
  for (const MonthTransactions& month : in_.historical_6) {
    AmountMap income_segments;
    AmountMap expense_segments;
    for (const ReportTransaction& tx : month.transactions) {
      if (tx.type == "income")
        income_segments[root_by_name(tx)] += tx.amount.to_double();
      else if (tx.type == "expense" && !is_savings(tx, savings_lookup_))
        expense_segments[root_by_name(tx)] += tx.amount.to_double();
    }
    char period[32];
    std::snprintf(period, sizeof period, "%04d-%02d", month.year, month.month);
    const auto record = [&](const AmountMap& segments) {
      Json s = Json::object();
      for (const auto& [name, amount] : segments)
        s[name] = round_to(amount);
      Json j;
      j["period"] = period;
      j["segments"] = std::move(s);
      return j;
    };
    income.push_back(record(income_segments));
    expense.push_back(record(expense_segments));
  }
  Json stacked;
  stacked["income"] = std::move(income);
  stacked["expense"] = std::move(expense);
  return stacked;
}

// Unlike the operational totals, this has no savings test: an expense in a goal's category counts
// as a contribution either way. Goals that share a name share one entry in by_goal.
GoalContributionMetrics ReportMetricsCalculator::build_goal_contribution_metrics() const {
  // The list is newest first: the oldest goal of a category wins.
  std::map<std::int64_t, std::string> goal_by_category;
  for (const db::GoalRecord& goal : in_.savings_goals) {
    if (goal.category_id)
      goal_by_category[*goal.category_id] = core::trimmed(goal.name);
  }
  GoalContributionMetrics m;
  double total = 0.0;
  for (const ReportTransaction& tx : in_.month_transactions) {
    if (tx.type != "expense" || !tx.category_id)
      continue;
    const auto goal = goal_by_category.find(*tx.category_id);
    const double amount = tx.amount.to_double();
    if (goal == goal_by_category.end() || !(amount > 0))
      continue;
    ++m.count;
    total += amount;
    m.by_goal[goal->second] += amount;
  }
  m.amount = round_to(total);
  // Rounded after the last addition, so rounding errors do not build up from row to row.
  for (auto& [name, amount] : m.by_goal)
    amount = round_to(amount);
  return m;
}

MetricsResult ReportMetricsCalculator::compute() {
  MetricsResult r;
  r.current_summary = month_summary(in_.month_transactions, savings_lookup_);
  r.previous_summary = month_summary(in_.previous_transactions, savings_lookup_);
  const SummaryMetrics& now = r.current_summary;
  const double income = now.income;
  const double expense = now.expense_operational;
  const double net = now.net;

  r.credit_card = compute_credit_card_stats(in_.month_transactions_raw, in_.accounts);

  r.avg_3 = trailing_3_average(in_.trailing_3, savings_lookup_);
  r.avg_6 = trailing_6_average(in_.comparison_trailing_6, savings_lookup_);
  // Summaries of the six-month history, kept here until they are split into the series for the
  // generic analysis.
  std::vector<SummaryMetrics> historical;
  for (const MonthTransactions& month : in_.historical_6)
    historical.push_back(month_summary(month.transactions, savings_lookup_));

  r.ytd = ytd_series(in_.ytd_months, savings_lookup_);

  // Must come before the transaction pass and the stacked history, since both read the maps it
  // fills.
  build_category_metadata();
  process_transactions(r);

  WaterfallCategories waterfall = build_waterfall_categories(waterfall_totals_, language_);
  r.waterfall_category_totals = std::move(waterfall.totals);
  r.inconsistent_waterfall_entry = std::move(waterfall.inconsistent_entry);
  r.normal_waterfall_categories = std::move(waterfall.normal);
  r.displayed_waterfall_categories = std::move(waterfall.displayed);
  r.remaining_waterfall_categories = std::move(waterfall.remaining);

  r.stacked_6 = build_stacked_history();
  r.budget_context = build_budget_context(in_, savings_lookup_);

  r.comparisons = build_comparisons(now, r.previous_summary, r.avg_3, r.avg_6, r.budget_context);
  // The comparison with the previous month is dereferenced and so must exist. The budget
  // comparisons are copied as they come, because a month may have no budget.
  r.income_vs_previous = *r.comparisons["income"]["vs_previous"];
  r.expense_vs_previous = *r.comparisons["expense_operational"]["vs_previous"];
  r.income_vs_budget = r.comparisons["income"]["vs_budget"];
  r.expense_vs_budget = r.comparisons["expense_operational"]["vs_budget"];

  r.goal_contribution_metrics = build_goal_contribution_metrics();
  r.lifestyle_inflation_metrics =
      build_lifestyle_inflation_metrics(r.income_vs_previous.pct, r.expense_vs_previous.pct);
  // Takes the contribution amount worked out just above, so the goal metrics have to be built
  // first.
  r.savings_efficiency_metrics = build_savings_efficiency_metrics(
      net, r.goal_contribution_metrics.amount, !goals_.active_goals.empty());
  r.freedom_margin_metrics = build_freedom_margin_metrics(income, expense);

  r.days_in_month =
      static_cast<int>(core::days_in_month(in_.year, static_cast<unsigned>(in_.month)));
  // The year is needed along with the month: January looks back to the December before, and
  // February's length depends on the year.
  const auto [prev_year, prev_month] = core::shift_month(in_.year, in_.month, -1);
  GenericAnalysisInputs generic;
  generic.income = income;
  generic.expense = expense;
  generic.net = net;
  generic.previous_income = r.previous_summary.income;
  generic.previous_expense = r.previous_summary.expense_operational;
  generic.previous_net = r.previous_summary.net;
  for (const SummaryMetrics& s : historical) {
    generic.income_series.push_back(s.income);
    generic.expense_series.push_back(s.expense_operational);
    generic.net_series.push_back(s.net);
  }
  generic.daily_expense_totals = AmountMap(r.daily_expense_totals);
  generic.account_balance_total = in_.account_balance_total;
  generic.days_in_month = r.days_in_month;
  generic.previous_days_in_month =
      static_cast<int>(core::days_in_month(prev_year, static_cast<unsigned>(prev_month)));
  r.generic_analysis = build_generic_analysis(generic);

  r.history_hints = history_hints(language_, in_.comparison_trailing_6);

  // Plain mean of the active goals' progress: 50 and 100 give 75. With goals but none active the
  // index is 100; with no goals it keeps its default.
  if (!goals_.active_goals.empty()) {
    double sum = 0.0;
    for (const GoalRow& goal : goals_.active_goals)
      sum += goal.progress_pct;
    r.goal_completion_index_pct = round_to(sum / static_cast<double>(goals_.active_goals.size()));
  } else if (!goals_.goal_rows.empty()) {
    r.goal_completion_index_pct = 100.0;
  }

  r.top_categories = top_entries(r.top_category_totals, 5);
  r.top_tags = top_entries(r.tag_totals, 5);
  // Adds up the displayed top five only, so it falls short of the total expense when there are
  // more categories.
  double top_total = 0.0;
  for (const NamedAmount& entry : r.top_categories)
    top_total += entry.second;
  r.top_total = round_to(top_total);

  r.income_total = income;
  r.total_expense = expense;
  r.debt_payment_total = now.debt_payment;
  r.net_after_expenses = round_to(net);
  // Percentages of income are set only when there is income to divide by; otherwise they keep
  // their defaults.
  if (income > 0) {
    r.debt_payment_income_pct = now.debt_payment / income * 100.0;
    r.savings_rate = (income - expense) / income * 100.0;
  }
  if (expense > 0)
    r.debt_payment_expense_pct = now.debt_payment / expense * 100.0;
  r.expense_income_ratio = safe_ratio(expense, income);
  // Divides by the calendar length of the month, not by the days with spending: 3000 over 30 days
  // is 100 a day. A balance of 4500 then gives 45 burn days.
  r.avg_daily_expense = expense / static_cast<double>(r.days_in_month);
  r.daily_living_cost = r.avg_daily_expense;
  r.burn_days = safe_ratio(in_.account_balance_total, r.avg_daily_expense);
  // top_categories is sorted largest first, so its front is the biggest category.
  if (!r.top_categories.empty() && expense > 0)
    r.concentration_pct = r.top_categories.front().second / expense * 100.0;
  if (!r.income_by_root.empty() && income > 0) {
    const auto largest =
        std::max_element(r.income_by_root.begin(), r.income_by_root.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    r.dependence_pct = largest->second / income * 100.0;
  }
  r.kelvo_50_30_20 = build_kelvo_50_30_20(r.top_category_totals, income, expense, now.savings);
  return r;
}

}  // namespace kelvo::reports

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/json.hpp"
#include "kelvo/db/records/transaction.hpp"

// The records of the monthly master report. All are plain values; amounts
// are doubles (each exact amount converted as it is read).
namespace kelvo::reports {

// A transaction as the report reads it.
using ReportTransaction = db::TransactionRecord;

// A list of transactions whose copies share their rows until one of them is
// changed. The report's windows overlap (the report month alone is in four
// of them), and each holds its months as lists: shared, a month's rows are
// in memory once however many windows name it. A copy is safe to hand to
// another thread; the list itself is used by one thread at a time.
class TransactionList {
 public:
  using value_type = ReportTransaction;
  using size_type = std::size_t;
  using const_iterator = std::vector<ReportTransaction>::const_iterator;
  using iterator = const_iterator;
  using const_reference = const ReportTransaction&;
  using reference = const_reference;

  TransactionList() = default;
  TransactionList(std::initializer_list<ReportTransaction> rows)
      : TransactionList(std::vector<ReportTransaction>(rows)) {}
  explicit TransactionList(std::vector<ReportTransaction> rows)
      : rows_(std::make_shared<std::vector<ReportTransaction>>(std::move(rows))) {}

  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  const ReportTransaction& operator[](size_type i) const { return view()[i]; }
  const ReportTransaction& front() const { return view().front(); }
  const ReportTransaction& back() const { return view().back(); }

  void reserve(size_type n) { own().reserve(n); }
  void push_back(const ReportTransaction& row) { own().push_back(row); }
  void push_back(ReportTransaction&& row) { own().push_back(std::move(row)); }
  void clear() { rows_.reset(); }

  friend bool operator==(const TransactionList& a, const TransactionList& b) {
    return a.view() == b.view();
  }

 private:
  const std::vector<ReportTransaction>& view() const {
    static const std::vector<ReportTransaction> NONE;
    return rows_ ? *rows_ : NONE;
  }
  // The rows to change: this list's own, copied first when shared.
  std::vector<ReportTransaction>& own() {
    if (!rows_)
      rows_ = std::make_shared<std::vector<ReportTransaction>>();
    else if (rows_.use_count() > 1)
      rows_ = std::make_shared<std::vector<ReportTransaction>>(*rows_);
    return *rows_;
  }

  std::shared_ptr<std::vector<ReportTransaction>> rows_;
};

// Insertion-ordered maps: the report keeps first-appearance order.
template <class V>
using OrderedMap = nlohmann::ordered_map<std::string, V>;
using AmountMap = OrderedMap<double>;
using NamedAmount = std::pair<std::string, double>;
using NamedAmounts = std::vector<NamedAmount>;

// One calendar month of transactions.
struct MonthTransactions {
  int year = 0;
  int month = 0;
  TransactionList transactions;
};

// The KPIs of one month.
struct SummaryMetrics {
  double income = 0.0;
  double expense_operational = 0.0;
  double savings = 0.0;
  double net = 0.0;
  double debt_payment = 0.0;
  double refunds = 0.0;

  friend bool operator==(const SummaryMetrics&, const SummaryMetrics&) = default;
};

// An average over months; every field is nothing when there was no month.
struct AvgMetrics {
  std::optional<double> income;
  std::optional<double> expense_operational;
  std::optional<double> savings;
  std::optional<double> net;

  friend bool operator==(const AvgMetrics&, const AvgMetrics&) = default;
};

struct ComparisonResult {
  std::optional<double> base;
  std::optional<double> variance;
  std::optional<double> pct;
  std::string signal = "neutral";

  friend bool operator==(const ComparisonResult&, const ComparisonResult&) = default;
};

struct BudgetContextData {
  bool has_budget = false;
  std::optional<std::int64_t> budget_id;
  std::optional<std::string> budget_code;
  double income = 0.0;
  double expense_operational = 0.0;
  bool is_complete_for_period = false;
  std::vector<std::string> missing_income_categories;
  std::vector<std::string> missing_expense_categories;

  Json to_json() const;
};

struct LifestyleInflationMetrics {
  std::optional<double> income_growth_pct;
  std::optional<double> expense_growth_pct;
  std::optional<double> expense_to_income_growth_ratio;
  bool is_applicable = false;
  bool is_alert = false;

  Json to_json() const;
};

struct SavingsEfficiencyMetrics {
  double surplus_amount = 0.0;
  double goal_funding_amount = 0.0;
  std::optional<double> goal_funding_efficiency_pct;
  double surplus_leakage_amount = 0.0;
  bool has_surplus_leakage_alert = false;

  Json to_json() const;
};

struct FreedomMarginMetrics {
  std::optional<double> pct;
  std::optional<std::string> zone;
  std::optional<std::string> label;
  bool is_red_alert = false;

  Json to_json() const;
};

struct GoalContributionMetrics {
  std::int64_t count = 0;
  double amount = 0.0;
  // Ordered by goal name.
  std::map<std::string, double> by_goal;

  Json to_json() const;
};

struct Kelvo503020 {
  double needs_pct = 0.0;
  double wants_pct = 0.0;
  double savings_pct = 0.0;
  double deviation_pct = 0.0;

  Json to_json() const;
};

struct CreditCardStats {
  std::int64_t expense_count = 0;
  double expense_amount = 0.0;
  std::int64_t payment_count = 0;
  double payment_amount = 0.0;
  double gap_amount = 0.0;
};

// One savings goal as the goal progress reads it.
struct GoalRow {
  std::string name;
  std::string currency;
  double target_amount = 0.0;
  double current_amount = 0.0;
  double remaining_amount = 0.0;
  double progress_ratio = 0.0;
  double progress_pct = 0.0;
  std::optional<std::string> target_date;
  std::optional<std::chrono::year_month_day> parsed_target_date;
  bool achieved = false;
};

struct GoalAnalysisResult {
  std::vector<GoalRow> goal_rows;
  std::vector<GoalRow> completed_goals;
  std::vector<GoalRow> active_goals;
  // The payload record `goals_summary`.
  Json goals_summary = Json::object();
  // The last day of the report month.
  std::chrono::year_month_day report_period_end{};
};

// One running-total record of the year-to-date series.
struct YtdRecord {
  int year = 0;
  int month = 0;
  double income = 0.0;
  double expense_operational = 0.0;
  double savings = 0.0;
  double net = 0.0;

  Json to_json() const;
  friend bool operator==(const YtdRecord&, const YtdRecord&) = default;
};

// Section ("income", "expense_operational", "savings", "net") to comparison
// key ("vs_previous", "vs_avg_3", "vs_avg_6", "vs_budget") to its record;
// only `vs_budget` without a budget is nothing.
using ComparisonSection = OrderedMap<std::optional<ComparisonResult>>;
using Comparisons = OrderedMap<ComparisonSection>;

// Everything the metrics calculator produces, in its order.
struct MetricsResult {
  SummaryMetrics current_summary;
  SummaryMetrics previous_summary;
  AvgMetrics avg_3;
  AvgMetrics avg_6;
  std::vector<YtdRecord> ytd;
  CreditCardStats credit_card;
  AmountMap top_category_totals;
  OrderedMap<AmountMap> top_category_children;
  AmountMap tag_totals;
  OrderedMap<AmountMap> tag_children;
  NamedAmounts top_categories;
  NamedAmounts top_tags;
  double weekend_total = 0.0;
  AmountMap weekend_days;
  AmountMap daily_expense_totals;
  double small_total = 0.0;
  AmountMap income_by_root;
  NamedAmounts waterfall_category_totals;
  NamedAmounts normal_waterfall_categories;
  NamedAmounts displayed_waterfall_categories;
  NamedAmounts remaining_waterfall_categories;
  std::optional<NamedAmount> inconsistent_waterfall_entry;
  // The payload record `historical_stacked`.
  Json stacked_6 = Json::object();
  BudgetContextData budget_context;
  Comparisons comparisons;
  std::optional<ComparisonResult> income_vs_budget;
  std::optional<ComparisonResult> expense_vs_budget;
  ComparisonResult income_vs_previous;
  ComparisonResult expense_vs_previous;
  LifestyleInflationMetrics lifestyle_inflation_metrics;
  SavingsEfficiencyMetrics savings_efficiency_metrics;
  FreedomMarginMetrics freedom_margin_metrics;
  GoalContributionMetrics goal_contribution_metrics;
  // The record of the three indicator groups `flow`, `behavior`, `stability`.
  Json generic_analysis = Json::object();
  std::vector<std::string> history_hints;
  double income_total = 0.0;
  double total_expense = 0.0;
  double debt_payment_total = 0.0;
  std::optional<double> debt_payment_income_pct;
  std::optional<double> debt_payment_expense_pct;
  std::optional<double> savings_rate;
  std::optional<double> expense_income_ratio;
  double avg_daily_expense = 0.0;
  std::optional<double> burn_days;
  double daily_living_cost = 0.0;
  std::optional<double> goal_completion_index_pct;
  std::optional<double> concentration_pct;
  std::optional<double> dependence_pct;
  double net_after_expenses = 0.0;
  double top_total = 0.0;
  int days_in_month = 0;
  Kelvo503020 kelvo_50_30_20;
};

// The top-level keys of the payload, in their order.
inline constexpr std::array<std::string_view, 14> PAYLOAD_KEYS = {
    "period",        "kpis",
    "comparisons",   "budget",
    "history_hints", "consistency",
    "ytd",           "allocation",
    "waterfall",     "historical_stacked",
    "advisor",       "goals_summary",
    "metrics",       "income_vs_expense_by_income"};

// A number or nothing as a payload value.
Json number_or_null(const std::optional<double>& value);
// The same rounded to two places first.
Json rounded_or_null(const std::optional<double>& value);
// The payload record of a comparison, or nothing.
Json comparison_to_json(const std::optional<ComparisonResult>& comparison);

}  // namespace kelvo::reports

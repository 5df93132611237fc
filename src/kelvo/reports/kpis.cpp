/*
 * Turns lists of transactions into monthly figures and sets them side by side. month_summary
 * reduces one list to its totals, and the trailing averages and the year-to-date series run it on
 * each month before averaging or accumulating the results. build_comparisons takes such finished
 * figures and passes each pair through compare, while the JSON functions only reshape the
 * outcomes. Nothing is kept between calls, so figures are comparable only when the caller gives
 * the same savings lookup to each step.
 */
#include "kelvo/reports/kpis.hpp"

#include <algorithm>

#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

namespace {

// The spaces keep one text from running into the next: a category "re" and a description "fund"
// give "re fund", which does not match "refund". A missing text counts as empty.
std::string folded_texts(const ReportTransaction& tx) {
  const auto fold = [](const std::optional<std::string>& text) {
    return text ? core::casefold(*text) : std::string();
  };
  return fold(tx.category) + " " + fold(tx.description) + " " + fold(tx.note);
}

// Matches inside longer words too, so "loan" is found in "loaned". Only the text is folded by the
// caller, so the words must be listed in lower case.
template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

}  // namespace

// Refunds and debt payments are tallied beside the totals, not taken out of them: a refund of 20
// stays in the income and also shows up in `refunds`.
SummaryMetrics month_summary(const TransactionList& transactions,
                             const core::SavingsLookup& savings_lookup) {
  const core::FinancialSummary totals =
      core::summarize_financial_kpis(transactions, savings_lookup);
  SummaryMetrics s;
  s.income = totals.income.to_double();
  s.expense_operational = totals.expense.to_double();
  s.savings = totals.savings.to_double();
  s.net = totals.net.to_double();
  double refunds = 0.0;
  double debt = 0.0;
  for (const ReportTransaction& tx : transactions) {
    const core::TransactionFacts facts = db::transaction_facts(tx);
    if (core::is_analytics_excluded_transaction(facts))
      continue;
    if (tx.type == "income") {
      if (contains_any(folded_texts(tx), REFUND_KEYWORDS))
        refunds += tx.amount.to_double();
    } else if (tx.type == "expense" && !core::is_savings_transaction(facts, savings_lookup)) {
      // Savings were ruled out by the branch condition, so a savings deposit whose note mentions
      // "tarjeta" is not taken for a debt payment.
      if (contains_any(folded_texts(tx), DEBT_KEYWORDS))
        debt += tx.amount.to_double();
    }
  }
  // Adding doubles leaves residue, as 0.1 + 0.2 gives 0.30000000000000004; rounding the finished
  // sum brings it back to 0.3.
  s.refunds = round_to(refunds);
  s.debt_payment = round_to(debt);
  return s;
}

// Refunds and debt payments have no average. The early return avoids a division by zero, and its
// empty values later make compare answer "neutral".
AvgMetrics average_metrics(const std::vector<SummaryMetrics>& months) {
  if (months.empty())
    return {};
  SummaryMetrics sum;
  for (const SummaryMetrics& m : months) {
    sum.income += m.income;
    sum.expense_operational += m.expense_operational;
    sum.savings += m.savings;
    sum.net += m.net;
  }
  const double count = static_cast<double>(months.size());
  return {round_to(sum.income / count), round_to(sum.expense_operational / count),
          round_to(sum.savings / count), round_to(sum.net / count)};
}

// The divisor is the length of the list: incomes of 300 and 100 in two months average 200, even if
// a third month was dropped for being empty.
AvgMetrics trailing_3_average(const std::vector<TransactionList>& trailing_3,
                              const core::SavingsLookup& savings_lookup) {
  std::vector<SummaryMetrics> months;
  for (const TransactionList& list : trailing_3)
    months.push_back(month_summary(list, savings_lookup));
  return average_metrics(months);
}

// An empty month still counts in the divisor: 600 earned in just one of six months averages 100.
AvgMetrics trailing_6_average(const std::vector<MonthTransactions>& comparison_trailing_6,
                              const core::SavingsLookup& savings_lookup) {
  std::vector<SummaryMetrics> months;
  for (const MonthTransactions& month : comparison_trailing_6)
    months.push_back(month_summary(month.transactions, savings_lookup));
  return average_metrics(months);
}

std::vector<YtdRecord> ytd_series(const std::vector<MonthTransactions>& ytd_months,
                                  const core::SavingsLookup& savings_lookup) {
  std::vector<YtdRecord> out;
  SummaryMetrics running;
  for (const MonthTransactions& month : ytd_months) {
    const SummaryMetrics s = month_summary(month.transactions, savings_lookup);
    running.income += s.income;
    running.expense_operational += s.expense_operational;
    running.savings += s.savings;
    running.net += s.net;
    // Rounds copies only; rounding `running` itself would carry each month's rounding error into
    // the later ones.
    out.push_back({month.year, month.month, round_to(running.income),
                   round_to(running.expense_operational), round_to(running.savings),
                   round_to(running.net)});
  }
  return out;
}

ComparisonResult compare(std::string_view section, double current,
                         const std::optional<double>& base) {
  ComparisonResult r;
  r.base = base;
  if (base) {
    // Positive when the current figure is higher: 120 against 100 gives 20. Whether that is good
    // depends on the section, which trend_signal receives.
    r.variance = round_to(current - *base);
    r.pct = pct_change(current, *base);
  }
  r.signal = trend_signal(section, r.variance);
  return r;
}

Comparisons build_comparisons(const SummaryMetrics& current, const SummaryMetrics& previous,
                              const AvgMetrics& avg_3, const AvgMetrics& avg_6,
                              const BudgetContextData& budget) {
  const auto section = [](std::string_view name, double now, double before,
                          const std::optional<double>& a3, const std::optional<double>& a6) {
    // `before` is a plain number, so an empty previous month is compared as 0, whereas an average
    // may be missing and then gives no variance.
    ComparisonSection s;
    s["vs_previous"] = compare(name, now, before);
    s["vs_avg_3"] = compare(name, now, a3);
    s["vs_avg_6"] = compare(name, now, a6);
    return s;
  };
  Comparisons c;
  c["income"] = section("income", current.income, previous.income, avg_3.income, avg_6.income);
  // The key is written even without a budget, so readers find an empty entry instead of a missing
  // one.
  c["income"]["vs_budget"] = budget.has_budget
                                 ? std::optional(compare("income", current.income, budget.income))
                                 : std::nullopt;
  c["expense_operational"] =
      section("expense_operational", current.expense_operational, previous.expense_operational,
              avg_3.expense_operational, avg_6.expense_operational);
  c["expense_operational"]["vs_budget"] =
      budget.has_budget ? std::optional(compare("expense_operational", current.expense_operational,
                                                budget.expense_operational))
                        : std::nullopt;
  c["savings"] =
      section("savings", current.savings, previous.savings, avg_3.savings, avg_6.savings);
  c["net"] = section("net", current.net, previous.net, avg_3.net, avg_6.net);
  return c;
}

std::vector<std::string> history_hints(
    const core::Value& language, const std::vector<MonthTransactions>& comparison_trailing_6) {
  const bool gap = std::any_of(
      comparison_trailing_6.begin(), comparison_trailing_6.end(), [](const MonthTransactions& m) {
        // none_of is true for an empty list, so a month without rows and a month holding just
        // excluded rows both count as a gap.
        return std::none_of(
            m.transactions.begin(), m.transactions.end(), [](const ReportTransaction& tx) {
              return !core::is_analytics_excluded_transaction(db::transaction_facts(tx));
            });
      });
  if (!gap)
    return {};
  return {report_text(
      language,
      "Se requiere un mayor período de transacciones para completar comparativas de 3 y 6 meses.",
      "A longer transaction history is required to complete 3-month and 6-month comparisons.")};
}

Json period_json(int year, int month) {
  Json j;
  j["year"] = year;
  j["month"] = month;
  return j;
}

Json kpis_json(const SummaryMetrics& kpis) {
  Json j;
  j["income"] = kpis.income;
  j["expense_operational"] = kpis.expense_operational;
  j["savings"] = kpis.savings;
  j["net"] = kpis.net;
  j["debt_payment"] = kpis.debt_payment;
  j["refunds"] = kpis.refunds;
  return j;
}

Json comparisons_json(const Comparisons& comparisons) {
  Json j = Json::object();
  for (const auto& [section, entries] : comparisons) {
    Json s = Json::object();
    for (const auto& [key, result] : entries)
      s[key] = comparison_to_json(result);
    j[section] = std::move(s);
  }
  return j;
}

Json consistency_json(double operational_expense_total, double top_total) {
  Json j;
  j["operational_expense_total"] = operational_expense_total;
  j["top5_total"] = top_total;
  // The tolerance absorbs floating-point residue: a top total of 0.1 + 0.2 against an expense
  // total of 0.3 still passes.
  j["top5_le_total"] = top_total <= operational_expense_total + 1e-9;
  return j;
}

Json ytd_json(const std::vector<YtdRecord>& ytd) {
  Json j = Json::array();
  for (const YtdRecord& r : ytd)
    j.push_back(r.to_json());
  return j;
}

}  // namespace kelvo::reports

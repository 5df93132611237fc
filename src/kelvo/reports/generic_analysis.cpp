/*
 * Turns the month's totals and the monthly series into small JSON records that carry a
 * classification or a direction. `build_generic_analysis` builds the trends and basic metrics
 * first, because later rules read the labels of earlier records instead of computing them again.
 * The label texts therefore act as an interface: renaming "up" or "concentrated" in one builder
 * silently changes what others decide. Too little history or income gives a label of its own
 * rather than an error. No state is kept between calls.
 */
#include "kelvo/reports/generic_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

namespace {

// A missing key or a value that is not a string gives an empty string. That equals none of the
// labels tested below, so such a record falls through to a rule's default.
std::string text_of(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string direction(const Json& record) {
  return text_of(record, "direction");
}

std::string classification(const Json& record) {
  return text_of(record, "classification");
}

// Drops zeros as well as negative values, so averages taken from the result cover just the months
// that had income.
std::vector<double> positives(const std::vector<double>& values) {
  std::vector<double> out;
  std::copy_if(values.begin(), values.end(), std::back_inserter(out),
               [](double v) { return v > 0; });
  return out;
}

std::vector<double> last_values(const std::vector<double>& values, std::size_t n) {
  // A series of n values or fewer is returned whole, and the comparison keeps the unsigned
  // subtraction from wrapping. Five values with n = 3 start at index 2.
  const std::size_t from = values.size() > n ? values.size() - n : 0;
  return {values.begin() + static_cast<std::ptrdiff_t>(from), values.end()};
}

}  // namespace

std::optional<double> mean(const std::vector<double>& values) {
  // Several callers dereference the result directly; they must make sure first that their list is
  // not empty.
  if (values.empty())
    return std::nullopt;
  double sum = 0.0;
  for (const double v : values)
    sum += v;
  return sum / static_cast<double>(values.size());
}

std::optional<double> stddev(const std::vector<double>& values) {
  if (values.empty())
    return std::nullopt;
  if (values.size() == 1)
    return 0.0;
  const double m = *mean(values);
  double squares = 0.0;
  for (const double v : values)
    squares += (v - m) * (v - m);
  // Divides by the count, not the count minus one: {2, 4} has mean 3 and squares summing to 2, so
  // the result is 1.
  return std::sqrt(squares / static_cast<double>(values.size()));
}

std::string classify_pct_trend(const std::optional<double>& pct, double stable_threshold) {
  if (!pct)
    return "insufficient_history";
  // "up" is tested first, so with a threshold of 0 an unchanged value would count as "up".
  if (*pct >= stable_threshold)
    return "up";
  if (*pct <= -stable_threshold)
    return "down";
  return "stable";
}

std::optional<double> project_next_value(const std::vector<double>& series) {
  if (series.empty())
    return std::nullopt;
  if (series.size() == 1)
    return series.front();
  std::vector<double> steps;
  for (std::size_t i = 1; i < series.size(); ++i)
    steps.push_back(series[i] - series[i - 1]);
  // For {130, 120, 150} the steps are -10 and 30, their mean is 10 and the projection is 160. The
  // values in between cancel out: the first, the last and the count decide the result.
  return series.back() + *mean(steps);
}

Json build_trend_metric(double current, double previous) {
  const std::optional<double> pct = pct_change(current, previous);
  Json j;
  j["current"] = round_to(current);
  j["previous"] = round_to(previous);
  j["pct"] = rounded_or_null(pct);
  // Takes the unrounded percentage: 2.996 is shown as 3 but is still "stable".
  j["direction"] = classify_pct_trend(pct, 3.0);
  return j;
}

Json build_financial_balance_metric(double income, double expense) {
  Json j;
  // The margin is a share of income, so without income there is none to compute. The record then
  // holds the gap but no `freedom_margin_pct` key.
  if (income <= 0) {
    j["classification"] = "insufficient_income";
    j["gap_amount"] = round_to(income - expense);
    return j;
  }
  const double margin = (income - expense) / income * 100.0;
  // Income 1000 and expense 950 leave a margin of 5, which is "tight". Exactly 0 is still "tight",
  // exactly 10 already "healthy".
  j["classification"] = margin < 0 ? "critical" : margin < 10 ? "tight" : "healthy";
  j["gap_amount"] = round_to(income - expense);
  j["freedom_margin_pct"] = round_to(margin);
  return j;
}

Json build_cashflow_stability_metric(const std::vector<double>& net_series,
                                     const std::vector<double>& income_series) {
  Json j;
  if (net_series.size() < 3) {
    j["classification"] = "insufficient_history";
    j["volatility_pct"] = nullptr;
    return j;
  }
  // Empty months are left out so that they do not shrink the base and inflate the volatility. If
  // no month had income, the fallback of 0 leads into the next branch and avoids a division by
  // zero.
  const double average_income = mean(positives(income_series)).value_or(0.0);
  if (average_income <= 0) {
    j["classification"] = "insufficient_income";
    j["volatility_pct"] = nullptr;
    return j;
  }
  std::vector<double> changes;
  for (std::size_t i = 1; i < net_series.size(); ++i)
    changes.push_back(std::fabs(net_series[i] - net_series[i - 1]));
  // Net values 100, 160 and 130 change by 60 and 30, on average 45. Against an average income of
  // 500 that is 9 percent, "watch".
  const double volatility = *mean(changes) / average_income * 100.0;
  j["classification"] = volatility >= 12 ? "volatile" : volatility >= 6 ? "watch" : "stable";
  j["volatility_pct"] = round_to(volatility);
  return j;
}

Json build_spending_efficiency_metric(double income, double expense) {
  Json j;
  if (income <= 0) {
    j["classification"] = "insufficient_income";
    j["spent_pct"] = nullptr;
    j["retained_pct"] = nullptr;
    return j;
  }
  const double spent = expense / income * 100.0;
  // Negative once expense exceeds income; the floor stops a tiny income from giving an extreme
  // figure. Income 1 and expense 200 would retain -19900 percent and are stored as -9999, while
  // `spent_pct` keeps its 20000.
  const double retained = std::max(-9999.0, 100.0 - spent);
  j["classification"] = spent >= 100  ? "strained"
                        : spent >= 90 ? "fragile"
                        : spent >= 70 ? "watch"
                                      : "efficient";
  j["spent_pct"] = round_to(spent);
  j["retained_pct"] = round_to(retained);
  return j;
}

Json build_expense_drift_metric(const std::vector<double>& expense_series) {
  Json j;
  if (expense_series.size() < 4) {
    j["direction"] = "insufficient_history";
    j["pct"] = nullptr;
    return j;
  }
  // With an odd count the later part gets the extra month: five values compare the mean of the
  // first two with the mean of the last three. The minimum of four above keeps both parts filled,
  // which the dereferenced means rely on.
  const auto split =
      static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, expense_series.size() / 2));
  const std::vector<double> earlier(expense_series.begin(), expense_series.begin() + split);
  const std::vector<double> later(expense_series.begin() + split, expense_series.end());
  const std::optional<double> pct = pct_change(*mean(later), *mean(earlier));
  j["direction"] = classify_pct_trend(pct, 5.0);
  j["pct"] = rounded_or_null(pct);
  return j;
}

Json build_cashflow_projection_metric(const std::vector<double>& income_series,
                                      const std::vector<double>& expense_series) {
  // Older months are cut off first so that a distant jump does not shape the projection. A single
  // month projects itself.
  const std::optional<double> income = project_next_value(last_values(income_series, 3));
  const std::optional<double> expense = project_next_value(last_values(expense_series, 3));
  Json j;
  if (!income || !expense) {
    j["classification"] = "insufficient_history";
    j["projected_income"] = nullptr;
    j["projected_expense"] = nullptr;
    j["projected_net"] = nullptr;
    return j;
  }
  const double net = *income - *expense;
  // A projected net from -0.5 to 0.5, bounds included, counts as balanced, so small remainders do
  // not flip the label.
  j["classification"] = net < -0.5 ? "deficit" : net > 0.5 ? "surplus" : "balanced";
  j["projected_income"] = round_to(*income);
  j["projected_expense"] = round_to(*expense);
  j["projected_net"] = round_to(net);
  return j;
}

Json build_deficit_risk_metric(double net, const Json& expense_trend, const Json& income_trend,
                               const Json& cashflow_projection) {
  // Points add up from a base of 10: a negative net alone gives 45, "medium", and rising expense
  // on top gives 70, "high". All four signs together make 115, hence the cap on the stored score.
  double score = 10.0;
  if (net < 0)
    score += 35.0;
  if (direction(expense_trend) == "up")
    score += 25.0;
  if (direction(income_trend) == "down")
    score += 20.0;
  // The projection holds null here when it lacked history; the type check makes that add no
  // points.
  const auto projected = cashflow_projection.find("projected_net");
  if (projected != cashflow_projection.end() && projected->is_number() &&
      projected->get<double>() < 0)
    score += 25.0;
  Json j;
  j["classification"] = score >= 70 ? "high" : score >= 40 ? "medium" : "low";
  j["score"] = round_to(std::min(score, 100.0));
  return j;
}

Json build_income_fragility_metric(const std::vector<double>& income_series,
                                   const Json& income_trend) {
  const std::vector<double> values = positives(income_series);
  Json j;
  if (values.empty()) {
    j["classification"] = "no_income";
    j["volatility_pct"] = nullptr;
    return j;
  }
  // All values are positive, so the mean cannot be zero. 100 and 200 have mean 150 and deviation
  // 50, a volatility of 33.33.
  const double volatility = *stddev(values) / *mean(values) * 100.0;
  // Falling income moves the class but not the stored percentage: 33.33 is "medium" by itself and
  // "high" with the 25 added.
  const double score = volatility + (direction(income_trend) == "down" ? 25.0 : 0.0);
  j["classification"] = score >= 35 ? "high" : score >= 18 ? "medium" : "low";
  j["volatility_pct"] = round_to(volatility);
  return j;
}

Json build_financial_momentum_metric(const Json& gap_trend, const Json& income_trend,
                                     const Json& expense_trend) {
  const std::string gap = direction(gap_trend);
  const bool income_up = direction(income_trend) == "up";
  const bool expense_up = direction(expense_trend) == "up";
  std::string result = "neutral";
  // A growing gap is positive unless expense rises too; rising income then makes it neutral,
  // otherwise it is negative.
  if (gap == "up") {
    if (income_up && expense_up)
      result = "neutral";
    else if (expense_up)
      result = "negative";
    else
      result = "positive";
  } else if (gap == "down" || (!income_up && expense_up)) {
    // Also reached with a stable or unknown gap, when expense rises and income does not.
    result = "negative";
  }
  Json j;
  j["direction"] = result;
  return j;
}

Json build_week_spread_metric(double expense, const AmountMap& daily_expense_totals) {
  Json j;
  if (expense <= 0 || daily_expense_totals.empty()) {
    j["classification"] = "no_expense";
    j["top3_share_pct"] = nullptr;
    j["active_days"] = 0;
    return j;
  }
  std::vector<double> days;
  for (const auto& [day, amount] : daily_expense_totals)
    days.push_back(amount);
  // Largest days first, so that the loop below picks the three most expensive ones; a month with
  // fewer active days sums them all.
  std::stable_sort(days.begin(), days.end(), std::greater<>());
  double top3 = 0.0;
  for (std::size_t i = 0; i < days.size() && i < 3; ++i)
    top3 += days[i];
  // Days of 300, 200 and 100 out of an expense of 1000 make 60 percent, just enough for
  // "concentrated".
  const double share = top3 / expense * 100.0;
  j["classification"] = share >= 60 ? "concentrated" : share >= 35 ? "clustered" : "distributed";
  j["top3_share_pct"] = round_to(share);
  j["active_days"] = static_cast<std::int64_t>(daily_expense_totals.size());
  return j;
}

Json build_spending_pattern_metric(const Json& week_spread, const Json& expense_trend) {
  const std::string spread = classification(week_spread);
  Json j;
  // Tested before the trend, so rising expense does not soften it. A month without expense ends up
  // "consistent" unless the trend is up.
  if (spread == "concentrated")
    j["classification"] = "impulsive";
  else if (spread == "clustered" || direction(expense_trend) == "up")
    j["classification"] = "irregular";
  else
    j["classification"] = "consistent";
  j["week_spread"] = week_spread;
  return j;
}

Json build_runway_trend_metric(double account_balance_total, double expense,
                               double previous_expense, int days_in_month,
                               int previous_days_in_month) {
  Json j;
  // Keeps zero out of the divisions below. The record then has no `current_days` or
  // `previous_days` key.
  if (account_balance_total <= 0 || expense <= 0 || previous_expense <= 0) {
    j["direction"] = "insufficient_history";
    j["pct"] = nullptr;
    return j;
  }
  // The days the balance lasts at the month's daily expense: 3000 with 1500 spent in 30 days gives
  // 60. Both months use the same balance, so the comparison reflects daily spending alone.
  const double current = account_balance_total / (expense / days_in_month);
  const double previous = account_balance_total / (previous_expense / previous_days_in_month);
  const std::optional<double> pct = pct_change(current, previous);
  j["direction"] = classify_pct_trend(pct, 5.0);
  j["pct"] = rounded_or_null(pct);
  j["current_days"] = round_to(current);
  j["previous_days"] = round_to(previous);
  return j;
}

Json build_expense_control_metric(const Json& expense_trend, const Json& expense_drift,
                                  const Json& spending_pattern) {
  const std::string trend = direction(expense_trend);
  const std::string drift = direction(expense_drift);
  const std::string pattern = classification(spending_pattern);
  Json j;
  // Rising expense needs a second sign to count as out of control. A drift of
  // "insufficient_history" matches nothing here and leaves the decision to the pattern.
  if (trend == "up" && (drift == "up" || pattern == "impulsive"))
    j["classification"] = "out_of_control";
  else if (trend == "down" && pattern == "consistent")
    j["classification"] = "in_control";
  else
    j["classification"] = "watch";
  return j;
}

Json build_income_control_metric(const Json& income_fragility) {
  const std::string fragility = classification(income_fragility);
  Json j;
  // "no_income" has no case of its own and becomes "insufficient_history".
  j["classification"] = fragility == "high"     ? "fragile"
                        : fragility == "medium" ? "variable"
                        : fragility == "low"    ? "predictable"
                                                : "insufficient_history";
  return j;
}

Json build_sustainability_score(const Json& financial_balance, const Json& cashflow_stability,
                                const Json& deficit_risk, const Json& income_fragility) {
  // Healthy balance, stable cash flow, low fragility and the lowest risk score of 10 give 50 + 20
  // + 15 - 2 = 83, "strong". Labels not listed below, such as "insufficient_income", leave the
  // score as it is.
  double score = 50.0;
  const std::string balance = classification(financial_balance);
  if (balance == "healthy")
    score += 20.0;
  else if (balance == "tight")
    score -= 5.0;
  else if (balance == "critical")
    score -= 25.0;
  const std::string stability = classification(cashflow_stability);
  if (stability == "stable")
    score += 15.0;
  else if (stability == "volatile")
    score -= 15.0;
  const auto risk = deficit_risk.find("score");
  if (risk != deficit_risk.end() && risk->is_number())
    score -= 0.2 * risk->get<double>();
  const std::string fragility = classification(income_fragility);
  if (fragility == "high")
    score -= 12.0;
  else if (fragility == "medium")
    score -= 6.0;
  // The worst labels with a risk score of 100 would give 50 - 25 - 15 - 20 - 12 = -22.
  score = std::clamp(score, 0.0, 100.0);
  Json j;
  j["score"] = round_to(score);
  j["classification"] = score >= 70 ? "strong" : score >= 45 ? "watch" : "fragile";
  return j;
}

Json build_generic_analysis(const GenericAnalysisInputs& in) {
  // Computed in dependency order; the groups list them in their own order.
  const Json income_trend = build_trend_metric(in.income, in.previous_income);
  const Json expense_trend = build_trend_metric(in.expense, in.previous_expense);
  // The gap is the net amount, so this trend follows net rather than a difference computed here.
  const Json gap_trend = build_trend_metric(in.net, in.previous_net);
  const Json balance = build_financial_balance_metric(in.income, in.expense);
  const Json stability = build_cashflow_stability_metric(in.net_series, in.income_series);
  const Json efficiency = build_spending_efficiency_metric(in.income, in.expense);
  const Json drift = build_expense_drift_metric(in.expense_series);
  const Json projection = build_cashflow_projection_metric(in.income_series, in.expense_series);
  // Expense comes before income here, while the momentum metric takes income first. The records
  // share one type, so the compiler does not notice a swap.
  const Json deficit = build_deficit_risk_metric(in.net, expense_trend, income_trend, projection);
  const Json fragility = build_income_fragility_metric(in.income_series, income_trend);
  const Json momentum = build_financial_momentum_metric(gap_trend, income_trend, expense_trend);
  const Json spread = build_week_spread_metric(in.expense, in.daily_expense_totals);
  const Json pattern = build_spending_pattern_metric(spread, expense_trend);
  const Json runway =
      build_runway_trend_metric(in.account_balance_total, in.expense, in.previous_expense,
                                in.days_in_month, in.previous_days_in_month);
  const Json control = build_expense_control_metric(expense_trend, drift, pattern);
  const Json income_control = build_income_control_metric(fragility);
  const Json sustainability = build_sustainability_score(balance, stability, deficit, fragility);

  // The records are const and are copied into their groups; the groups themselves are then moved
  // into the result.
  Json flow;
  flow["income_trend"] = income_trend;
  flow["expense_trend"] = expense_trend;
  flow["gap_trend"] = gap_trend;
  flow["financial_balance"] = balance;
  flow["spending_efficiency"] = efficiency;
  flow["expense_drift"] = drift;
  flow["cashflow_projection"] = projection;
  Json behavior;
  behavior["spending_pattern"] = pattern;
  behavior["week_spread"] = spread;
  behavior["expense_control"] = control;
  Json stable;
  stable["cashflow_stability"] = stability;
  stable["deficit_risk"] = deficit;
  stable["income_fragility"] = fragility;
  stable["financial_momentum"] = momentum;
  stable["sustainability_score"] = sustainability;
  stable["runway_trend"] = runway;
  stable["income_control"] = income_control;
  Json out;
  out["flow"] = std::move(flow);
  out["behavior"] = std::move(behavior);
  out["stability"] = std::move(stable);
  return out;
}

}  // namespace kelvo::reports

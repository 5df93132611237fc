/*
 * Builds the waterfall section and the section that sets income beside its linked expenses.
 * build_waterfall_categories filters, sorts and folds the month's totals into lists, and
 * WaterfallChartBuilder turns such lists, passed through its options, into steps and a summary.
 * The builder trusts the lists to fit together, so they should come from one result and in one
 * language. Amounts are rounded as they enter the lists or steps, which keeps the sums in line
 * with the figures shown.
 */
#include "kelvo/reports/waterfall.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "kelvo/core/text.hpp"
#include "kelvo/reports/labels.hpp"
#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

WaterfallCategories build_waterfall_categories(const AmountMap& waterfall_totals,
                                               const std::string& language) {
  WaterfallCategories w;
  for (const auto& [name, amount] : waterfall_totals) {
    // The test reads the unrounded amount, so 0.004 passes and is listed as 0.00, while refunds
    // that bring a category to zero or below remove it.
    if (amount > 0)
      w.totals.emplace_back(name, round_to(amount));
  }
  std::stable_sort(w.totals.begin(), w.totals.end(),
                   [](const NamedAmount& a, const NamedAmount& b) { return a.second > b.second; });

  // The entry is known only by its label, so the totals must carry the label of this same
  // language; otherwise it counts as a normal category.
  const std::string inconsistent = inconsistent_expenses_label(language);
  for (const NamedAmount& entry : w.totals) {
    if (entry.first == inconsistent)
      w.inconsistent_entry = entry;
    else
      w.normal.push_back(entry);
  }
  // With eight normal categories, six are shown and two remain, which makes seven displayed
  // entries, or eight with the inconsistent one.
  const auto shown = std::min(w.normal.size(), MAX_WATERFALL_EXPENSE_STEPS);
  w.displayed.assign(w.normal.begin(), w.normal.begin() + static_cast<std::ptrdiff_t>(shown));
  w.remaining.assign(w.normal.begin() + static_cast<std::ptrdiff_t>(shown), w.normal.end());
  if (!w.remaining.empty()) {
    double folded = 0.0;
    for (const NamedAmount& entry : w.remaining)
      folded += entry.second;
    // The parts are already rounded; rounding their sum again only removes the error of binary
    // addition.
    w.displayed.emplace_back(other_expenses_label(language), round_to(folded));
  }
  // Added last whatever its size, and outside the limit of six, so it is never folded into the
  // other expenses.
  if (w.inconsistent_entry)
    w.displayed.push_back(*w.inconsistent_entry);
  return w;
}

WaterfallChartBuilder::WaterfallChartBuilder(Options options) : o_(std::move(options)) {
  o_.language = normalize_report_language(o_.language);
}

Json WaterfallChartBuilder::build() const {
  const std::string& lang = o_.language;
  const double income = round_to(o_.income_total);
  const double net = o_.net_after_expenses;
  Json steps = Json::array();

  Json first;
  first["label"] = report_text(lang, "Ingreso total neto", "Total net income");
  first["kind"] = "income_total";
  first["value"] = income;
  first["start"] = 0.0;
  first["end"] = income;
  first["baseline"] = 0.0;
  steps.push_back(std::move(first));

  const std::string other = other_expenses_label(lang);
  double running = income;
  for (const auto& [name, amount] : o_.displayed_categories) {
    // Each step starts at the rounded end of the one before, so the bars join without gaps: income
    // 1000 with expenses 300 and 200 runs 1000, 700, 500.
    const double next = round_to(running - amount);
    Json step;
    step["label"] = name;
    step["kind"] = "expense";
    step["value"] = round_to(-amount);
    step["start"] = running;
    step["end"] = next;
    // The second condition keeps a category that merely bears the same name from being marked as
    // grouped when nothing was folded.
    step["is_grouped"] = name == other && !o_.remaining_categories.empty();
    steps.push_back(std::move(step));
    running = next;
  }

  std::string status;
  double financing = 0.0;
  double final_balance = 0.0;
  // A closing bar stands on the zero line: start and end both hold the value and the baseline is
  // 0, unlike the expense steps, which span from start to end.
  const auto closing = [&](const char* kind, std::string label, double value) {
    Json step;
    step["label"] = std::move(label);
    step["kind"] = kind;
    step["value"] = value;
    step["start"] = value;
    step["end"] = value;
    step["baseline"] = 0.0;
    steps.push_back(std::move(step));
  };
  // The closing step follows the net given in the options, not the running total left by the
  // expense steps.
  if (net < 0) {
    status = "deficit";
    financing = round_to(std::fabs(net));
    Json step;
    step["label"] = report_text(lang, "Deuda / uso de ahorro", "Debt / prior savings");
    step["kind"] = "financing";
    step["value"] = financing;
    // Climbs from the negative net back to zero: a net of -50 gives value 50, start -50 and end 0.
    step["start"] = net;
    step["end"] = 0.0;
    steps.push_back(std::move(step));
  } else if (net > 0) {
    status = "surplus";
    final_balance = net;
    closing("month_balance", report_text(lang, "Balance del mes", "Month balance"), net);
  } else {
    status = "balanced";
    closing("final_total", report_text(lang, "Cierre del flujo mensual", "Monthly flow close"),
            0.0);
  }

  Json summary;
  summary["status"] = status;
  summary["net_after_expenses"] = net;
  summary["financing_amount"] = financing;
  summary["savings_allocation"] = 0.0;
  summary["final_balance"] = final_balance;
  // For eight normal categories plus the inconsistent one, the four counts are 9 categories, 6
  // displayed categories, 8 displayed steps and 2 grouped.
  summary["expense_categories_count"] =
      static_cast<std::int64_t>(o_.all_waterfall_category_totals.size());
  summary["displayed_expense_categories_count"] =
      static_cast<std::int64_t>(std::min(o_.normal_categories.size(), MAX_WATERFALL_EXPENSE_STEPS));
  summary["displayed_expense_steps_count"] =
      static_cast<std::int64_t>(o_.displayed_categories.size());
  summary["grouped_other_expenses_count"] =
      static_cast<std::int64_t>(o_.remaining_categories.size());
  summary["has_grouped_other_expenses"] = !o_.remaining_categories.empty();
  summary["inconsistent_bucket_present"] = o_.inconsistent_entry.has_value();

  Json out;
  out["steps"] = std::move(steps);
  out["summary"] = std::move(summary);
  return out;
}

Json build_income_vs_expense_section(const std::vector<db::CategoryRelationRecord>& relations,
                                     const AmountMap& income_by_root,
                                     const AmountMap& expense_by_root) {
  if (relations.empty())
    return nullptr;
  // Text order of names on both levels.
  std::map<std::string, std::multiset<std::string>> groups;
  for (const db::CategoryRelationRecord& r : relations) {
    // Stripping serves only this test for blank names; the groups and the amount lookups use the
    // name exactly as stored.
    if (core::strip(r.income_category_name).empty() || core::strip(r.expense_category_name).empty())
      continue;
    // The multiset keeps repeated links, so a pair present twice is listed and added twice.
    groups[r.income_category_name].insert(r.expense_category_name);
  }
  if (groups.empty())
    return nullptr;
  const auto amount_of = [](const AmountMap& totals, const std::string& name) {
    const auto it = totals.find(name);
    // A linked category without movement this month is shown with 0 rather than left out.
    return round_to(it == totals.end() ? 0.0 : it->second);
  };
  Json section = Json::array();
  for (const auto& [income_name, expense_names] : groups) {
    Json expenses = Json::array();
    double total = 0.0;
    for (const std::string& expense_name : expense_names) {
      // An expense linked to several income categories appears in full under each, so the totals
      // of the entries may add up to more than the month's expense.
      const double amount = amount_of(expense_by_root, expense_name);
      total += amount;
      Json e;
      e["category"] = expense_name;
      e["amount"] = amount;
      expenses.push_back(std::move(e));
    }
    Json entry;
    entry["income_category"] = income_name;
    entry["income_amount"] = amount_of(income_by_root, income_name);
    entry["expenses"] = std::move(expenses);
    entry["expense_total"] = round_to(total);
    section.push_back(std::move(entry));
  }
  return section;
}

}  // namespace kelvo::reports

/*
 * Backs the budget workspace with small rules that keep no state between calls: the picker label
 * and first selection, the value typed into a cell, and the plan's totals. The selection works
 * down a chain of fallbacks and returns a budget's id, not its position. The totals are built anew
 * from the rows passed in, so an edit needs no running sums to be kept in step.
 */
#include "kelvo/app/view_services/budget_plan.hpp"

#include <fmt/format.h>

#include "kelvo/core/text.hpp"

namespace kelvo::app::view_services {

std::string budget_picker_label(const db::BudgetRecord& budget) {
  std::string label = fmt::format("{} | {} | {}", budget.code, budget.year, budget.currency);
  if (budget.is_default_year == 1)
    label = "\u2605 " + label;
  return label;
}

std::optional<std::int64_t> choose_budget(const std::vector<db::BudgetRecord>& budgets,
                                          const std::optional<db::BudgetRecord>& year_default,
                                          std::string_view active_budget_code) {
  if (budgets.empty())
    return std::nullopt;
  // A default that is not in the list selects nothing here; the active code is tried next.
  if (year_default) {
    for (const auto& budget : budgets)
      if (budget.id == year_default->id)
        return budget.id;
  }
  const std::string_view active = core::strip(active_budget_code);
  // Without this check a blank active code would match a budget whose own code is empty. The match
  // itself is exact: only the active code is trimmed, and case counts.
  if (!active.empty()) {
    for (const auto& budget : budgets)
      if (budget.code == active)
        return budget.id;
  }
  return budgets.front().id;
}

std::string budget_cell_value_text(std::string_view entry, std::string_view currency) {
  const std::string_view text = core::strip(entry);
  const std::string_view code = core::strip(currency);
  if (code.empty())
    return std::string(text);
  const std::u32string folded_text = core::utf8_decode(core::casefold(text));
  const std::u32string folded_code = core::utf8_decode(core::casefold(code));
  if (!folded_text.starts_with(folded_code))
    return std::string(text);
  // The currency's own length in characters comes off the typed text.
  const std::u32string chars = core::utf8_decode(text);
  // Folding can change the number of characters, so the prefix may match although the text is
  // shorter than the code; the minimum keeps substr from throwing past the end.
  const std::size_t cut = std::min(chars.size(), core::utf8_decode(code).size());
  return core::trimmed(core::utf8_encode(std::u32string_view(chars).substr(cut)));
}

core::Money annual_total(const db::MonthAmounts& months) {
  core::Money total;
  for (const core::Money& amount : months)
    total += amount;
  return total;
}

db::BudgetMatrixTotals plan_totals(const std::vector<PlanRowAmounts>& rows) {
  db::BudgetMatrixTotals totals;
  for (const PlanRowAmounts& row : rows) {
    db::MonthAmounts& target = row.is_income ? totals.income : totals.expense;
    for (std::size_t month = 0; month < target.size(); ++month)
      target[month] += row.months[month];
  }
  for (std::size_t month = 0; month < totals.balance.size(); ++month)
    totals.balance[month] = totals.income[month] - totals.expense[month];
  // The annual sums read the finished monthly ones, so they come after the row loop.
  totals.income_annual = annual_total(totals.income);
  totals.expense_annual = annual_total(totals.expense);
  totals.balance_annual = totals.income_annual - totals.expense_annual;
  return totals;
}

}  // namespace kelvo::app::view_services

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/budget.hpp"

// The rules of the budget workspace that need no widget: how a budget is
// named in the picker, which budget a first visit selects, what part of a
// typed cell is the value, and the plan's totals after an edit.
namespace kelvo::app::view_services {

// "code | year | currency", after "★ " when the budget is its year's default.
std::string budget_picker_label(const db::BudgetRecord& budget);

// The budget a first visit (or a visit after the selected budget went)
// selects: the default budget of the current year when it is listed, else
// the first budget, in list order, whose code equals the trimmed active
// code, else the first budget. Nothing for an empty list.
std::optional<std::int64_t> choose_budget(const std::vector<db::BudgetRecord>& budgets,
                                          const std::optional<db::BudgetRecord>& year_default,
                                          std::string_view active_budget_code);

// What a typed cell holds once its currency is cut off: the entry trimmed,
// and when it begins (case-folded) with the trimmed currency, the rest of it
// trimmed. "usd 1,500" in a USD budget is "1,500"; "USD" alone is "".
std::string budget_cell_value_text(std::string_view entry, std::string_view currency);

// One category row of the plan as the grid holds it.
struct PlanRowAmounts {
  bool is_income = false;
  db::MonthAmounts months{};
};

// The sum of twelve month amounts.
core::Money annual_total(const db::MonthAmounts& months);

// The per-month income and expense subtotals, the balance, and their annual
// sums. Rows neither income nor expense do not exist in a plan; every row
// that is not income counts as expense.
db::BudgetMatrixTotals plan_totals(const std::vector<PlanRowAmounts>& rows);

}  // namespace kelvo::app::view_services

/*
 * Sorts transactions into income, expense and savings totals, where savings are expenses booked
 * under a flagged category. The lookup is built first from the category rows, and expense rows are
 * then tested against it by id and by name. Names are folded both when stored and when looked up,
 * so both sides must keep using the same folding.
 */
#include "kelvo/core/finance_summary.hpp"

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

std::string folded(const Value& v) {
  return fold_name(v.to_text());
}

}  // namespace

SavingsLookup build_savings_lookup(std::span<const CategoryFacts> categories) {
  SavingsLookup lookup;
  for (const CategoryFacts& c : categories) {
    if (folded(c.type) != "expense")
      continue;
    // A null flag stays 0 and the category is skipped; only a flag of exactly 1 counts as savings.
    // The type test comes first, so an unreadable flag on a category that is not an expense raises
    // nothing.
    std::int64_t savings = 0;
    if (!c.is_savings.is_null()) {
      const std::optional<std::int64_t> flag = to_int(c.is_savings);
      if (!flag) {
        throw ValueError("invalid literal for int() with base 10: " + repr(c.is_savings));
      }
      savings = *flag;
    }
    if (savings != 1)
      continue;
    if (const std::optional<std::int64_t> id = to_int(c.id))
      lookup.ids.insert(*id);
    std::string name = folded(c.name);
    if (!name.empty())
      lookup.names.insert(std::move(name));
  }
  return lookup;
}

bool is_savings_transaction(const TransactionFacts& row, const SavingsLookup& lookup) {
  const std::optional<std::int64_t> id =
      row.category_id.is_null() ? std::nullopt : to_int(row.category_id);
  return is_savings_expense(folded(row.type), id, row.category.to_text(), lookup);
}

bool is_savings_expense(std::string_view type, std::optional<std::int64_t> category_id,
                        const std::optional<std::string>& category, const SavingsLookup& lookup) {
  if (fold_name(type) != "expense")
    return false;
  // An id that is not in the lookup does not settle the matter: the row can still count as savings
  // through its category name.
  if (category_id && lookup.ids.contains(*category_id))
    return true;
  if (!category)
    return false;
  const std::string name = fold_name(*category);
  return !name.empty() && lookup.names.contains(name);
}

FinancialSummary summarize_financial_kpis(std::span<const TransactionFacts> rows,
                                          const SavingsLookup& lookup) {
  FinancialSummary s;
  for (const TransactionFacts& row : rows) {
    if (is_analytics_excluded_transaction(row))
      continue;
    const Money amount = money_to_decimal(row.amount);
    const std::string type = folded(row.type);
    if (type == "income") {
      s.income += amount;
    } else if (type == "expense") {
      (is_savings_transaction(row, lookup) ? s.savings : s.expense) += amount;
    }
  }
  // Savings are left out of the net: income 100.00, expense 30.00 and savings 20.00 give 70.00.
  s.net = s.income - s.expense;
  return s;
}

FinancialSummaryDict summarize_financial_kpis_as_dict(std::span<const TransactionFacts> rows,
                                                      const SavingsLookup& lookup) {
  const FinancialSummary s = summarize_financial_kpis(rows, lookup);
  return {{{"income", s.income}, {"expense", s.expense}, {"savings", s.savings}, {"net", s.net}}};
}

}  // namespace kelvo::core

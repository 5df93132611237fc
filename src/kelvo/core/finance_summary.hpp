#pragma once

#include <array>
#include <cstdint>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/core/value.hpp"

namespace kelvo::core {

struct FinancialSummary {
  Money income;
  Money expense;
  Money savings;
  Money net;

  friend bool operator==(const FinancialSummary&, const FinancialSummary&) = default;
};

// The savings categories, by id and by trimmed, case-folded name.
struct SavingsLookup {
  std::set<std::int64_t> ids;
  std::set<std::string> names;
};

// The fields of a category row that the savings lookup reads.
struct CategoryFacts {
  Value type;
  Value is_savings;
  Value id;
  Value name;
};

// ValueError when a record's is_savings cannot be read as an integer.
SavingsLookup build_savings_lookup(std::span<const CategoryFacts> categories);
bool is_savings_transaction(const TransactionFacts& row, const SavingsLookup& lookup);
// The same test on typed fields: an expense whose category id or folded
// category name is one of the lookup's.
bool is_savings_expense(std::string_view type, std::optional<std::int64_t> category_id,
                        const std::optional<std::string>& category, const SavingsLookup& lookup);
FinancialSummary summarize_financial_kpis(std::span<const TransactionFacts> rows,
                                          const SavingsLookup& lookup);

// The four totals keyed in their order: income, expense, savings, net.
using FinancialSummaryDict = std::array<std::pair<std::string_view, Money>, 4>;
FinancialSummaryDict summarize_financial_kpis_as_dict(std::span<const TransactionFacts> rows,
                                                      const SavingsLookup& lookup);

// Record types of other layers take part by offering `transaction_facts(row)`
// or `category_facts(row)`, found by argument-dependent lookup.
template <std::ranges::sized_range Rows>
requires requires(const std::ranges::range_value_t<Rows>& r) {
  { transaction_facts(r) } -> std::convertible_to<TransactionFacts>;
}
FinancialSummary summarize_financial_kpis(const Rows& rows, const SavingsLookup& lookup) {
  std::vector<TransactionFacts> facts;
  facts.reserve(std::ranges::size(rows));
  for (const auto& r : rows)
    facts.push_back(transaction_facts(r));
  return summarize_financial_kpis(std::span<const TransactionFacts>(facts), lookup);
}

template <class Row>
requires requires(const Row& r) {
  { category_facts(r) } -> std::convertible_to<CategoryFacts>;
}
SavingsLookup build_savings_lookup(const std::vector<Row>& rows) {
  std::vector<CategoryFacts> facts;
  facts.reserve(rows.size());
  for (const Row& r : rows)
    facts.push_back(category_facts(r));
  return build_savings_lookup(std::span<const CategoryFacts>(facts));
}

}  // namespace kelvo::core

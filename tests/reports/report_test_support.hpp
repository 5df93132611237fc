/*
 * Builds report records from short literal values. Amounts arrive as text and go through
 * `core::money_to_decimal`, so a test states decimal amounts and not doubles. `txs` runs its rows
 * through `make_tx`, and the list it returns can go straight into `month_inputs`. The category,
 * account and goal builders stand alone, and none of the functions share state.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvo/core/money.hpp"
#include "kelvo/reports/inputs.hpp"

// Small in-memory records for the master-report tests.
namespace kelvo::reports::test {

struct Tx {
  std::string type;
  std::string amount;
  std::optional<std::string> category{};
  std::optional<std::int64_t> category_id{};
  std::string date = "2024-03-11";
  std::optional<std::string> subcategory{};
  std::optional<std::int64_t> account_id{};
  int is_transfer = 0;
  std::string payment_method = "cash";
  std::optional<std::string> description{};
};

inline ReportTransaction make_tx(const Tx& t, std::int64_t id) {
  ReportTransaction r;
  r.id = id;
  r.type = t.type;
  r.amount = core::money_to_decimal(t.amount);
  r.category = t.category;
  r.category_id = t.category_id;
  r.date = t.date;
  r.subcategory = t.subcategory;
  r.account_id = t.account_id;
  r.is_transfer = t.is_transfer;
  r.payment_method = t.payment_method;
  r.description = t.description;
  return r;
}

// Ids count up from `first_id` in row order: three rows from 10 get 10, 11 and 12. Two lists that
// both keep the default start again at 1, so pass another start when their ids must differ.
inline TransactionList txs(std::initializer_list<Tx> rows, std::int64_t first_id = 1) {
  TransactionList out;
  for (const Tx& t : rows)
    out.push_back(make_tx(t, first_id++));
  return out;
}

inline db::CategoryRecord category(std::int64_t id, std::string name, std::string type = "expense",
                                   std::optional<std::int64_t> parent_id = std::nullopt,
                                   int is_savings = 0) {
  db::CategoryRecord c;
  c.id = id;
  c.name = std::move(name);
  c.type = std::move(type);
  c.parent_id = parent_id;
  c.is_savings = is_savings;
  return c;
}

inline db::AccountRecord account(std::int64_t id, std::string account_type) {
  db::AccountRecord a;
  a.id = id;
  a.account_type = std::move(account_type);
  return a;
}

inline db::GoalRecord goal(std::string name, const std::string& target, const std::string& current,
                           std::optional<std::string> target_date = std::nullopt,
                           std::optional<std::int64_t> category_id = std::nullopt) {
  db::GoalRecord g;
  g.name = std::move(name);
  g.target_amount = core::money_to_decimal(target);
  g.current_amount = core::money_to_decimal(current);
  g.currency = "USD";
  g.target_date = std::move(target_date);
  g.category_id = category_id;
  // Progress is a fraction, not a percentage, and has no cap: 50 of 200 gives 0.25, 300 of 200
  // gives 1.5. A zero target gives 0.0 instead of a division by zero.
  const double t = g.target_amount.to_double();
  g.progress = t > 0 ? g.current_amount.to_double() / t : 0.0;
  g.remaining_amount =
      g.current_amount < g.target_amount ? g.target_amount - g.current_amount : core::Money{};
  return g;
}

// A report month with every window empty but the month itself.
inline ReportInputs month_inputs(int year, int month, TransactionList month_transactions) {
  ReportInputs in;
  in.year = year;
  in.month = month;
  // The copy has to come before the move, which may leave the parameter empty. Both lists then
  // hold the same rows.
  in.month_transactions_raw = month_transactions;
  in.month_transactions = std::move(month_transactions);
  return in;
}

}  // namespace kelvo::reports::test

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

// The figures of one transaction's calendar month that the feedback engine
// reads. Amounts are exact, two places.
struct MonthlyContext {
  std::string period_key;
  int year = 0;
  int month = 0;
  int day_of_month = 0;
  int month_days = 0;
  std::optional<std::int64_t> category_id;
  std::string category_name;
  core::Money income_actual;
  core::Money income_actual_prev;
  core::Money income_goal;
  core::Money expense_actual;
  core::Money expense_actual_prev;
  core::Money expense_budget;
  core::Money category_spent;
  core::Money category_spent_prev;
  core::Money category_budget;
  core::Money savings_expected;
  core::Money savings_actual;
  std::optional<core::Money> income_avg_prev;
  std::optional<core::Money> expense_category_avg_prev;
  // The currency every figure above counts: the transaction's
  // (`account_currency.hpp`). The budget's figures are those of a default
  // budget in this currency, zero when it is in another.
  std::string currency;

  Json to_json() const;
  friend bool operator==(const MonthlyContext&, const MonthlyContext&) = default;
};

// What the month context reads of a transaction; a stored record converts
// through the TransactionRecord overload.
struct MonthlyContextInput {
  // Empty or absent: today.
  std::optional<std::string> date{};
  std::string type{};
  core::MoneyLike amount{};
  std::optional<std::int64_t> category_id{};
  std::optional<std::string> category{};
  // The figures count the rows in the currency of a row of this account
  // that keeps this currency (`account_currency.hpp`).
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> kept_currency{};
};

}  // namespace kelvo::db

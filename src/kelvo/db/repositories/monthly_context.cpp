/*
 * Builds a picture of one calendar month around a single transaction: totals, averages, budget
 * figures and the share of its category, all in that transaction's currency. The date fixes the
 * month window and the account fixes the currency. Each group of figures then comes from the
 * connection's ledger cache, or from SQL when there is no cache; totals and category spending also
 * fall back to SQL when the cache gives no answer. The "prev" figures are derived last by taking
 * the transaction's amount back out of the sums, so they depend on the totals and counts read
 * before them.
 */
#include "kelvo/db/repositories/monthly_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/currency_totals.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;
using namespace std::chrono;

Money cents(std::int64_t value) {
  return Money::from_cents(value);
}

// Taking an amount out of a sum that never included it, as for a transaction not yet stored, would
// go negative: a total of 30.00 less 50.00 gives zero here, not -20.00.
Money not_below_zero(Money value) {
  return value.is_negative() ? core::MONEY_ZERO : value;
}

// total / count in cents, brought to whole cents half-up (ties away from zero).
Money average_half_up(Money total, std::int64_t count) {
  // The 128-bit type leaves room for doubling the remainder below. `count` must not be zero; the
  // callers pass `count - 1` only after checking that the count is above one.
  const core::int128 num = total.cents();
  const core::int128 den = count;
  const core::int128 magnitude = num < 0 ? -num : num;
  core::int128 q = magnitude / den;
  // Rounding works on the magnitude and the sign returns afterwards, so both signs round alike:
  // 1001 / 2 has quotient 500 and remainder 1, and 1 * 2 >= 2 makes it 501, while -1001 / 2 gives
  // -501.
  if ((magnitude % den) * 2 >= den)
    ++q;
  return Money::from_cents(num < 0 ? -q : q);
}

// An AVG() read from the database in cents: an exact amount, half-up to cents.
std::optional<Money> average_from_cents(const Value& avg) {
  // AVG over no rows is NULL, which stays "no average" instead of turning into an average of zero.
  if (avg.is_null())
    return std::nullopt;
  return core::cents_to_decimal(avg);
}

}  // namespace

// The keys repeat the field names. `currency` is not among them, so the amounts don't tell a
// reader which currency they are counted in.
Json MonthlyContext::to_json() const {
  Json j;
  j["period_key"] = period_key;
  j["year"] = year;
  j["month"] = month;
  j["day_of_month"] = day_of_month;
  j["month_days"] = month_days;
  j["category_id"] = optional_json(category_id);
  j["category_name"] = category_name;
  j["income_actual"] = money_json(income_actual);
  j["income_actual_prev"] = money_json(income_actual_prev);
  j["income_goal"] = money_json(income_goal);
  j["expense_actual"] = money_json(expense_actual);
  j["expense_actual_prev"] = money_json(expense_actual_prev);
  j["expense_budget"] = money_json(expense_budget);
  j["category_spent"] = money_json(category_spent);
  j["category_spent_prev"] = money_json(category_spent_prev);
  j["category_budget"] = money_json(category_budget);
  j["savings_expected"] = money_json(savings_expected);
  j["savings_actual"] = money_json(savings_actual);
  j["income_avg_prev"] = money_json(income_avg_prev);
  j["expense_category_avg_prev"] = money_json(expense_category_avg_prev);
  return j;
}

// Passes on only the fields the computation needs. The id is not one of them, so the other
// overload can't leave the row out by id and subtracts its amount instead.
MonthlyContext MonthlyContextRepository::build_monthly_context(const TransactionRecord& tx) {
  return build_monthly_context(MonthlyContextInput{.date = tx.date,
                                                   .type = tx.type,
                                                   .amount = tx.amount,
                                                   .category_id = tx.category_id,
                                                   .category = tx.category,
                                                   .account_id = tx.account_id,
                                                   .kept_currency = tx.kept_currency});
}

MonthlyContext MonthlyContextRepository::build_monthly_context(const MonthlyContextInput& tx) {
  // A missing or empty date means today in local time.
  const std::string raw_date = tx.date && !tx.date->empty() ? *tx.date : core::local_today_text();
  const std::string date_text = normalize_transaction_date(raw_date);
  // The result is dereferenced unchecked, which relies on the normalized text being a parseable
  // calendar date.
  const year_month_day date = *core::parse_calendar_date(date_text);
  const year_month ym = date.year() / date.month();
  const year_month_day first = ym / day{1};
  // `last` resolves the month's length, leap years included: for February 2024 it is the 29th, so
  // `month_days` becomes 29.
  const year_month_day last_day = ym / std::chrono::last;

  const Money amount = TransactionRepository::validate_tx_amount(tx.amount);
  const std::string& type = tx.type;
  const bool is_income = type == "income";
  const bool is_expense = type == "expense";

  MonthlyContext ctx;
  ctx.year = static_cast<int>(date.year());
  ctx.month = static_cast<int>(static_cast<unsigned>(date.month()));
  ctx.day_of_month = static_cast<int>(static_cast<unsigned>(date.day()));
  ctx.month_days = static_cast<int>(static_cast<unsigned>(last_day.day()));
  ctx.period_key = fmt::format("{:04}-{:02}", ctx.year, ctx.month);
  ctx.category_id = tx.category_id;
  ctx.category_name = tx.category ? std::string(core::strip(*tx.category)) : std::string();

  Connection& c = db_.require_connection();
  // Both bounds are inclusive, and ISO text sorts in date order, so the queries can compare dates
  // as strings.
  const std::string from = core::format_iso_date(first);
  const std::string to = core::format_iso_date(last_day);
  // The "t." prefix must match the alias of `transactions` in both queries below. The text is
  // built once and reused by later calls.
  static const std::string included = core::analytics_included_expr("t.");

  // Every figure counts the rows in the transaction's currency: the cache's
  // figures, which count every row, only while the ledger holds no other.
  LedgerCache* const month_cache = LedgerCache::of(c);
  std::optional<RowCurrency> kept_rule = month_cache ? month_cache->row_currency() : std::nullopt;
  const RowCurrency rows =
      kept_rule ? std::move(*kept_rule) : RowCurrency(c, db_.settings.get_default_currency());
  ctx.currency = rows.of(tx.account_id, tx.kept_currency);
  std::optional<CurrencyCondition> in_currency;
  const auto currency_sql = [&]() -> const CurrencyCondition& {
    // Built on first use and then kept, so no SQL condition is made when the cache answers
    // everything. It reads `ctx.currency`, which must be set before the first call.
    if (!in_currency)
      in_currency = currency_condition(rows, ctx.currency, "t.");
    return *in_currency;
  };
  const auto bound = [&](std::vector<Value> params) {
    // The currency parameters go after the caller's own, so the currency condition has to stay
    // last in each WHERE clause for the placeholders to line up.
    for (const Value& param : currency_sql().params)
      params.push_back(param);
    return params;
  };

  // Month totals.
  std::int64_t income_count = 0;
  std::optional<Money> income_avg;
  if (const auto totals =
          month_cache ? month_cache->month_totals(from, to, ctx.currency) : std::nullopt) {
    ctx.income_actual = cents(totals->income_sum);
    ctx.expense_actual = cents(totals->expense_sum);
    ctx.savings_actual = cents(totals->savings_sum);
    income_avg = average_from_cents(sql_average(totals->income_sum, totals->income_count));
    income_count = totals->income_count;
  } else {
    // The CASEs without ELSE yield NULL for other types, which AVG and COUNT skip, so the average
    // covers incomes only. The LEFT JOIN keeps transactions without a category in the totals.
    Statement s = c.prepare(
        "SELECT COALESCE(SUM(CASE WHEN t.type = 'income' THEN t.amount_cents END), 0), "
        "COALESCE(SUM(CASE WHEN t.type = 'expense' THEN t.amount_cents END), 0), "
        "COALESCE(SUM(CASE WHEN t.type = 'expense' AND c.is_savings = 1 THEN t.amount_cents END), "
        "0), "
        "AVG(CASE WHEN t.type = 'income' THEN t.amount_cents END), "
        "COUNT(CASE WHEN t.type = 'income' THEN 1 END) "
        "FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
        "WHERE t.date >= ? AND t.date <= ? AND " +
        included + " AND " + currency_sql().sql);
    s.bind_all(bound({from, to}));
    // An aggregate without GROUP BY returns one row even when nothing matches, so the columns can
    // be read without checking for a row.
    s.step();
    ctx.income_actual = cents(s.int64(0));
    ctx.expense_actual = cents(s.int64(1));
    ctx.savings_actual = cents(s.int64(2));
    income_avg = average_from_cents(s.value(3));
    income_count = s.int64(4);
  }

  // The default budget's cells of this month, per category and currency;
  // a budget in another currency than the transaction's gives none.
  const auto read_cells = [&] {
    // Cells are read for all currencies and categories; the loop below picks those that fit this
    // transaction.
    LedgerCache::BudgetCells cells;
    Statement s = c.prepare(
        "SELECT d.category_id, c.type, c.is_savings, b.currency, SUM(d.amount_cents) "
        "FROM budget_detail d "
        "JOIN budget_master b ON b.id = d.budget_id "
        "LEFT JOIN categories c ON c.id = d.category_id "
        "WHERE b.year = ? AND b.is_default_year = 1 AND d.year = ? AND d.month = ? "
        "GROUP BY d.category_id, c.type, c.is_savings, b.currency");
    s.bind_all({ctx.year, ctx.year, ctx.month});
    while (s.step()) {
      cells.push_back({.category_id = s.int64(0),
                       .type = s.optional_text(1),
                       .is_savings = s.optional_int64(2),
                       .currency = core::currency_code(s.optional_text(3).value_or("")),
                       .sum = s.int64(4)});
    }
    return cells;
  };
  for (const LedgerCache::BudgetCell& cell :
       month_cache ? month_cache->budget_month(ctx.year, ctx.month, read_cells) : read_cells()) {
    // A cell's currency is a code already (`core::currency_code`).
    if ((cell.currency.empty() ? rows.default_currency() : cell.currency) != ctx.currency)
      continue;
    const Money sum = cents(cell.sum);
    // Everything but income lands in the expense budget, including a cell whose category row is
    // missing and so has no type.
    if (cell.type.value_or("") == "income") {
      ctx.income_goal += sum;
    } else {
      ctx.expense_budget += sum;
      if (cell.is_savings == 1)
        ctx.savings_expected += sum;
    }
    // Applies to income and expense cells alike, on top of the goal or budget already added.
    if (ctx.category_id && *ctx.category_id == cell.category_id)
      ctx.category_budget += sum;
  }

  // The category's expenses this month.
  std::int64_t category_count = 0;
  std::optional<Money> category_avg;
  if (ctx.category_id) {
    if (const auto month =
            month_cache ? month_cache->category_month(from, to, *ctx.category_id, ctx.currency)
                        : std::nullopt) {
      ctx.category_spent = cents(month->sum);
      category_avg = average_from_cents(sql_average(month->sum, month->count));
      category_count = month->count;
    } else {
      Statement s = c.prepare(
          "SELECT COALESCE(SUM(t.amount_cents), 0), AVG(t.amount_cents), COUNT(*) "
          "FROM transactions t "
          // The month window drives the search (the "+" keeps the planner off
          // the category and type indexes, which cover far more rows).
          "WHERE +t.category_id = ? AND +t.type = 'expense' AND t.date >= ? AND t.date <= ? AND " +
          included + " AND " + currency_sql().sql);
      s.bind_all(bound({*ctx.category_id, from, to}));
      s.step();
      ctx.category_spent = cents(s.int64(0));
      category_avg = average_from_cents(s.value(1));
      category_count = s.int64(2);
    }
  }

  // The same figures as they stood before this transaction.
  ctx.income_actual_prev =
      is_income ? not_below_zero(ctx.income_actual - amount) : ctx.income_actual;
  ctx.expense_actual_prev =
      is_expense ? not_below_zero(ctx.expense_actual - amount) : ctx.expense_actual;
  // Only an expense with a category changed this sum; otherwise the figure before equals the
  // figure now.
  ctx.category_spent_prev = is_expense && ctx.category_id
                                ? not_below_zero(ctx.category_spent - amount)
                                : ctx.category_spent;

  // An income is taken out of its own average: incomes of 100.00, 200.00 and a new 301.00 give
  // (601.00 - 301.00) / 2 = 150.00. If it is the only one, no earlier average exists and the field
  // stays unset.
  if (is_income) {
    if (income_count > 1)
      ctx.income_avg_prev = average_half_up(ctx.income_actual - amount, income_count - 1);
  } else if (income_count >= 1) {
    // Another type of transaction did not alter the incomes, so their current average is also the
    // earlier one.
    ctx.income_avg_prev = income_avg;
  }
  // The same rule for the category's expenses. Without a category the count stays zero and no
  // average is set.
  if (is_expense) {
    if (category_count > 1) {
      ctx.expense_category_avg_prev =
          average_half_up(ctx.category_spent - amount, category_count - 1);
    }
  } else if (category_count >= 1) {
    ctx.expense_category_avg_prev = category_avg;
  }
  return ctx;
}

}  // namespace kelvo::db

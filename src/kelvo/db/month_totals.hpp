#pragma once

#include <string_view>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// `ledger_month_totals`: per calendar month, transaction type and category
// id, the sum and count of the analytics-included incomes and expenses of
// that month, kept by triggers on the ledger so that every writer (any
// connection, a foreign-key action, plain SQL) keeps it right. A row of the
// ledger counts in the month "YYYY-MM" when its date is text with
// "YYYY-MM-01" <= date <= the month's last day, exactly the window the month
// context reads.
//
// Columns: `month` ("YYYY-MM"), `type` ("income" or "expense"),
// `category_state` (0: no category id, 1: an integer category id, 2: a
// category id of another stored type), `category_id` (the id in state 1,
// else 0), `amount_cents` (the sum of the integer amounts), `row_count`,
// `odd_count` (rows whose amount is not an integer or whose category id is
// of state 2: a month with any is not served from the table).
inline constexpr std::string_view MONTH_TOTALS_TABLE = "ledger_month_totals";

// Creates the table and its triggers when the file lacks them, and fills the
// table from the ledger then (one pass over the ledger). Runs inside the
// caller's transaction.
void ensure_month_totals(Connection& connection);

}  // namespace kelvo::db

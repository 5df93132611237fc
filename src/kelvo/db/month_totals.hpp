#pragma once

#include <string_view>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// `ledger_totals`: the ledger's rows grouped by month, scope, type, category
// id and category text, with the sum and count of each group, kept by
// triggers on the ledger so that every writer (any connection, a
// foreign-key action, plain SQL) keeps it right. Every row of the ledger is
// in exactly one group. Two readers use it: the month figures of the ledger
// caches (scope 0 of one month) and the totals of a listing over all time
// (every group before the listing's last month).
//
// Columns of the key:
// - `month`: the first seven characters of a text date ("YYYY-MM" for a
//   well-formed one), '' for a date stored as a number (which sorts before
//   every text, so it is in every window that ends on a text date);
// - `scope`: 0 for an analytics-included income or expense whose text date
//   lies in its calendar month ("YYYY-MM-01" <= date <= the month's last
//   day), the rows a month window reads; 2 for a transfer or a balance
//   adjustment (counted, never summed); 1 for every other row;
// - `type`: the stored type text, as it is (a listing folds it);
// - `category_state` (0: no category id, 1: an integer category id, 2: a
//   category id of another stored type) and `category_id` (the id in state
//   1, else 0); both 0 in scope 2;
// - `category`: the stored category text, '' for none; '' in scope 2.
// Values: `amount_cents` (the sum of the integer amounts, 0 in scope 2; a
// sum that left the integer range is stored as a real, and stays one),
// `row_count`, `odd_count` (rows holding a value no reader can fold
// exactly: an amount that is not an integer, a category id of state 2, a
// type, category, payment method or transfer flag of an unexpected stored
// type, a date that is neither text nor a number, a payment method that
// only some readers would take for a balance adjustment). A group with odd
// rows is never served: its readers read the rows themselves.
inline constexpr std::string_view LEDGER_TOTALS_TABLE = "ledger_totals";

// Creates the table and its triggers when the file lacks them or holds
// triggers of other texts (an earlier build's, whose expressions cost the
// writes more), and fills the table from the ledger then (one pass over the
// ledger); drops the narrower month table of earlier builds. Runs inside
// the caller's transaction.
void ensure_month_totals(Connection& connection);

// Whether the file holds the table and all three of its triggers, without
// which its sums cannot be trusted.
bool ledger_totals_kept(Connection& connection);

}  // namespace kelvo::db

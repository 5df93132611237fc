#pragma once

#include <optional>
#include <vector>

#include "kelvo/db/records/backup.hpp"

namespace kelvo::db {

class Connection;

// The ledger's rules, as the repositories keep them when they write, checked
// on a whole file: each rule is one SQL pass over its table (the first row
// that breaks it, or an aggregate), so nothing of the ledger is held in
// memory. A table or column the file lacks (an older layout) has no rule.
//
// The values the program reads:
// - an account's type is one the accounts read (bank, cash or credit, in
//   any case and spacing, "card" for credit, blank for bank);
// - a type of a ledger row, a monthly template or a category is exactly
//   "income" or "expense";
// - a ledger date is a real calendar date written "YYYY-MM-DD" (years 1 to
//   9999);
// - a ledger or template amount (and a converted amount) lies within the
//   amount bound of a write, ±MAX_TRANSACTION_AMOUNT.
// And, of a file taken whole (a restore):
// - every reference points at a row that exists: the declared foreign keys
//   (accounts, categories, tags, ...) and a category's parent, which is a
//   category of the same type at the top of the two-level tree;
// - a template's day of the month (1 to 28), a budget's year (1900 to
//   9999) and month (1 to 12) and a goal's target (above zero) are in the
//   ranges the repositories write;
// - each account balance is one that an opening balance in the money range
//   plus its ledger rows gives (the file keeps no opening balance, so that
//   is all of it that can be checked).
enum class LedgerRules {
  // What a start needs to read the file.
  values,
  // Everything above, for a file that replaces the ledger.
  all,
};

// The first row of `file` outside the rules, as the sentence that names its
// table, its row, the value and the rule; nothing when every row keeps them.
std::optional<CatalogWords> ledger_rule_fault(Connection& file, LedgerRules rules);

// Rows that keep the rules but that the program names: ledger and template
// amounts that are zero or negative, and transfer legs whose other leg is
// not there (a phone may send one leg, and a leg may be deleted alone).
std::vector<CatalogWords> ledger_rule_warnings(Connection& file);

}  // namespace kelvo::db

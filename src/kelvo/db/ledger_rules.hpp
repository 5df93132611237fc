#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/backup.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

class Connection;

// The ledger's rules, as the repositories keep them when they write, checked
// on a whole file: each rule is one SQL pass over its table (the first row
// that breaks it, or an aggregate), so nothing of the ledger is held in
// memory. A table or column the file lacks (an older layout) has no rule.
//
// The values the program reads (the repositories refuse at write what these
// refuse, through the checks below, so that a file the program wrote always
// opens):
// - an account's type is one the accounts read (bank, cash or credit, in
//   any case and spacing, "card" for credit, blank for bank);
// - a type of a monthly template or a category is exactly "income" or
//   "expense"; a ledger row's type is any text, and one that reads as income
//   or expense is written exactly so (any other type subtracts from its
//   account and is neither income nor expense in a total);
// - a ledger date is a real calendar date written "YYYY-MM-DD" (years 1 to
//   9999);
// - a ledger or template amount (and a converted amount), a budget cell and
//   a goal's target and saved amount lie within the amount bound of a
//   write, ±MAX_TRANSACTION_AMOUNT (a transfer's legs only within the cents
//   range, as transfers are written);
// - an account's currency, the currency a ledger row keeps and a goal's
//   currency is one of the program's currencies (`CURRENCY_CODES`) as
//   written, or blank (the book's default currency).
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

// The write side of the same rules.

// The amount bound of a write, in cents.
inline constexpr std::int64_t MAX_STORED_AMOUNT_CENTS = MAX_TRANSACTION_AMOUNT * 100;

// `amount` when it lies within the amount bound of a write; ValueError
// "Amount X out of valid range [±1e+10]" otherwise.
core::Money checked_amount(const core::MoneyLike& amount);
// The same for an amount already in cents (a sum the storage is about to
// write).
void check_amount_cents(std::int64_t cents);

// A currency given for writing, trimmed and upper-cased; a blank one stays
// blank. ValueError "Unknown currency code: '...'" for a code outside the
// program's currencies.
std::string checked_currency(std::string_view given);

// A ledger row's type for writing: "income" or "expense" for a text that
// reads so in any case and spacing, any other text as given.
std::string written_row_type(std::string_view type);

// The columns the value rules cover, each with the catalog key of its rule
// (for the checks that walk them).
struct RuledColumn {
  std::string_view table;
  std::string_view column;
  std::string_view rule;
  LedgerRules scope;
};
std::vector<RuledColumn> ruled_columns();

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

class LedgerCache;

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
// - `category`: the stored category text, '' for none; '' in scope 2;
// - `account_state` (0: no account id, 1: an integer account id, 2: an id of
//   another stored type) and `account_id` (the id in state 1, else 0);
// - `kept_currency`: the currency the row keeps for when its account is gone
//   (`transactions.currency`), '' for none.
// The last three are what a row's currency is decided by
// (`account_currency.hpp`): a reader gives each group its currency by the
// rule, from the accounts and the default currency as they are when it
// reads. So an account given another currency, or another default
// currency, moves no group: the rows follow them as the rule says, and a
// deletion, which writes the account's currency on its rows and takes
// their account away, moves them under the currency they keep.
// Values: `amount_cents` (the sum of the integer amounts, 0 in scope 2; a
// sum that left the integer range is stored as a real, and stays one),
// `row_count`, `odd_count` (rows holding a value no reader can fold
// exactly: an amount that is not an integer, a category id of state 2, a
// type, category, payment method or transfer flag of an unexpected stored
// type, a date that is neither text nor a number, a payment method that
// only some readers would take for a balance adjustment). A group with odd
// rows is never served: its readers read the rows themselves. A kept
// currency of another stored type than text, or holding more than
// printable ASCII, makes its row odd.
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

// Whether a trigger on the ledger has the name of one that this build or an
// earlier one makes there (the three of `ledger_totals`, the four of the
// month table of earlier builds). `ensure_month_totals` drops whichever of
// them a file holds with a text other than this build's, before the schema
// step writes anything, so no text of theirs from a file runs.
bool is_ledger_trigger_name(std::string_view name);

// Whether a trigger of a file, by its name and its text as SQLite keeps it,
// is one of the three this build makes.
bool is_ledger_totals_trigger(std::string_view name, std::string_view sql);

// One group of `ledger_totals`, as a reader of a period takes it.
struct LedgerTotalsGroup {
  std::int64_t scope = 0;
  std::string type;
  std::optional<std::int64_t> category_id;
  std::string category;
  std::optional<std::int64_t> account_id;
  std::string kept_currency;
  std::int64_t amount_cents = 0;
  std::int64_t row_count = 0;
};

// Hands `visit` every group whose month m has `from_month` <= m <
// `until_month` (an open bound when not given), and gives true; false when
// the table cannot give them exactly: the table or a trigger is missing (as
// while inserts are deferred), a group holds odd rows or a sum that is no
// integer, or the ledger's columns compare under a collation of their own.
// `visit` may have been handed some groups before a false.
bool read_ledger_totals(Connection& connection, const std::optional<std::string>& from_month,
                        const std::optional<std::string>& until_month,
                        const std::function<void(const LedgerTotalsGroup&)>& visit);

// The totals of a run of inserts into the ledger, added once at its end: an
// import stores thousands of rows in one transaction, and the insert
// trigger is most of each insert's cost (its program, and the journal
// SQLite keeps for every statement that writes through a trigger and could
// fail half way). While a run is active the ledger has no insert trigger;
// `finish` adds the rows inserted since it began to the table, group by
// group in the order they were inserted and with SQLite's own arithmetic,
// so the table holds what the trigger would have put there, and makes the
// trigger again. The trigger is dropped inside the caller's transaction,
// so no other connection ever sees the file without it and a rollback
// brings it back. Meanwhile `ledger_totals_kept` is false, and the
// connection's ledger cache reads from the table only the figures that no
// row of the run went into unseen.
//
// Only inserts are deferred: a ledger row updated or deleted during the run
// would be counted by the other triggers against a table that lacks the
// new rows. The run watches the connection's changes (SQLite's update hook,
// which it holds while it lives) and `finish` refuses such a run, writing
// nothing: the caller must then roll the transaction back.
class DeferredInsertTotals {
 public:
  // Active only inside a transaction, on a file whose table and triggers
  // are this build's; otherwise the triggers stay and `finish` does nothing.
  explicit DeferredInsertTotals(Connection& connection);
  ~DeferredInsertTotals();
  DeferredInsertTotals(const DeferredInsertTotals&) = delete;
  DeferredInsertTotals& operator=(const DeferredInsertTotals&) = delete;

  bool active() const { return active_; }
  // Adds the run's rows and makes the trigger again; false (and nothing
  // written) when a ledger row was updated or deleted during the run, or
  // the rows inserted are not all found after the run's first id. Ends the
  // run either way.
  bool finish();

 private:
  static void changed(void* self, int op, const char* database, const char* table, long long rowid);
  void stop() noexcept;

  Connection& connection_;
  // The connection's ledger cache, told when the run begins and ends.
  LedgerCache* cache_ = nullptr;
  bool active_ = false;
  // Ledger rows with a larger id were inserted by the run.
  std::int64_t last_id_ = 0;
  std::int64_t inserted_ = 0;
  bool spoiled_ = false;
};

}  // namespace kelvo::db

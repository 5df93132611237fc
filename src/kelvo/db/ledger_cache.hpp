#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/value.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// Turns the ledger caches of every connection on (the default) or off; off,
// every figure is read by its own SQL aggregate. Tests compare the two.
void set_ledger_caches_enabled(bool enabled);
bool ledger_caches_enabled();

// How a month the cache has not seen is read: from the month totals the
// ledger's triggers keep (`month_totals.hpp`, the default), or by reading the
// month's rows, for benchmarks and tests that compare the two.
enum class MonthFill { table, rows };
void set_month_fill(MonthFill fill);

// How the all-time incomes are read when the cache does not hold them: from
// the ledger totals (the default; the ledger's rows when the table cannot
// give them exactly), or always from the rows, for the benchmarks and tests
// that compare the two.
enum class IncomeFill { table, rows };
void set_income_fill(IncomeFill fill);

// AVG() of integers as SQLite gives it: the sum over the count as a double,
// NULL for no rows (exact while the sum stays below 2^53).
core::Value sql_average(std::int64_t sum, std::int64_t count);

// The ids and folded names of the expense categories flagged savings, read
// by SQL (`CategoryRepository::get_savings_lookup`).
std::shared_ptr<core::SavingsLookup> read_savings_lookup(Connection& connection);

// Figures the feedback engine and the month context read on every create,
// kept per connection so that a create does not scan its month again:
//
// - per calendar month, the analytics-included income and expense sums and
//   counts, with the expenses per category;
// - the all-time sum and count of analytics-included incomes;
// - the categories: savings ids, the savings look-up and the folded names;
// - per month, the default budget's cells as the month context reads them;
// - the one currency every ledger row is in, when there is one;
// - the database language the feedback texts are written in, and the
//   settings read;
// - the achievement counters the feedback engine reads.
//
// The connection's own writes keep them right row by row (SQLite's
// pre-update hook sees every insert, update and delete on the ledger,
// whoever issues it); a category write drops the categories and the budget
// cells, a budget write the budget cells, an account added,
// removed or given another currency the ledger currency, a settings write the language and
// the settings, a counter write the counters. A failed
// statement, a rolled-back block or savepoint and a write by another
// connection (`PRAGMA data_version`, read once per atomic block and before
// every use outside one) drop everything. A figure that cannot be
// kept exactly (a stored value of an unexpected type, a sum beyond exact
// double range) is not served: the caller reads it by SQL.
//
// A connection belongs to one thread at a time, and so does its cache; the
// mutex only covers a close from another thread.
class LedgerCache final : public ConnectionAttachment {
 public:
  // Installs a cache on `connection` when SQLite offers the pre-update hook.
  static void install(Connection& connection);
  // The connection's cache, or nothing when it has none or caches are off.
  static LedgerCache* of(Connection& connection);

  explicit LedgerCache(Connection& connection);
  ~LedgerCache() override;
  LedgerCache(const LedgerCache&) = delete;
  LedgerCache& operator=(const LedgerCache&) = delete;

  struct MonthTotals {
    std::int64_t income_sum = 0;
    std::int64_t income_count = 0;
    std::int64_t expense_sum = 0;
    // Expenses on categories flagged savings (`is_savings = 1`).
    std::int64_t savings_sum = 0;
  };
  struct Sums {
    std::int64_t sum = 0;
    std::int64_t count = 0;
  };
  // One category's cells of the default budget in a month.
  struct BudgetCell {
    std::int64_t category_id = 0;
    // The category's type and savings flag; nothing for a category gone.
    std::optional<std::string> type;
    std::optional<std::int64_t> is_savings;
    // The budget's currency (`core::currency_code`).
    std::string currency;
    std::int64_t sum = 0;

    friend bool operator==(const BudgetCell&, const BudgetCell&) = default;
  };
  using BudgetCells = std::vector<BudgetCell>;

  // The figures below count every row; given a `currency`
  // (`account_currency.hpp`), the rows in it: while every ledger row is in
  // it, the same figures; in a book of several currencies, figures of that
  // currency alone, read from its rows on first use (an indexed read of the
  // month, or of the incomes) and kept from then on like the others.
  //
  // The month whose rows have `from <= date <= to` ("YYYY-MM-01" and its
  // last day). Nothing: read it by SQL.
  std::optional<MonthTotals> month_totals(const std::string& from, const std::string& to,
                                          const std::optional<std::string>& currency = {});
  // The month's expenses on one category.
  std::optional<Sums> category_month(const std::string& from, const std::string& to,
                                     std::int64_t category_id,
                                     const std::optional<std::string>& currency = {});
  // Every analytics-included income of the ledger.
  std::optional<Sums> income_totals(const std::optional<std::string>& currency = {});
  // The default budget's cells of `year` and `month`: those `read` gave the
  // first time, until a write to the budgets or categories. `read` is called
  // every time when caches are off.
  BudgetCells budget_month(int year, int month, const std::function<BudgetCells()>& read);
  // The database language (`SettingRepository::database_language`): what
  // `read` gave the first time, until a write to the settings. `read` is
  // called every time when caches are off. Kept beside the setting itself:
  // normalizing it lower-cases the text over all of Unicode.
  std::string language(const std::function<std::string()>& read);
  // A setting (`SettingRepository::get_setting`): what `read` gave the first
  // time, until a write to the settings. `read` is called every time when
  // caches are off.
  std::optional<std::string> setting(const std::string& key,
                                     const std::function<std::optional<std::string>()>& read);
  // An achievement counter (`FeedbackRepository::get_achievement_counter`):
  // what `read` gave the first time, until a write to the counters. `read` is
  // called every time when caches are off.
  std::int64_t achievement_counter(const std::string& key,
                                   const std::function<std::int64_t()>& read);
  // `CategoryRepository::get_savings_lookup`, as `read_savings_lookup`
  // gives it (shared by every reader until a category write); nothing: read
  // it by SQL.
  std::shared_ptr<const core::SavingsLookup> savings_lookup();
  // The smallest id whose folded name and type equal these (the folded form
  // of a name is `core::fold_name`). Outer nothing: read it by SQL.
  std::optional<std::optional<std::int64_t>> category_id_by_name(const std::string& folded_name,
                                                                 const std::string& type);

  // The currency rule (`account_currency.hpp`) as the accounts and the
  // default currency stand now: the one the cache keeps, read by SQL the
  // first time and after a write to the accounts or the settings. Nothing
  // when caches are off.
  std::optional<RowCurrency> row_currency();

  // While the ledger's inserts leave the totals table behind
  // (`DeferredInsertTotals`): a month or the all-time incomes are read from
  // the table only when no row of theirs went in since it began, else from
  // the rows.
  void begin_deferred_inserts();
  void end_deferred_inserts() noexcept;

  void statement_failed(bool readonly) noexcept override;
  void rolled_back() noexcept override;
  // Drops every figure.
  void clear() noexcept;

 private:
  struct Month {
    std::string to;
    bool exact = true;
    core::int128 income_sum = 0;
    std::int64_t income_count = 0;
    core::int128 expense_sum = 0;
    // Expense rows with a category id.
    std::unordered_map<std::int64_t, std::pair<core::int128, std::int64_t>> by_category;
  };
  struct Categories {
    std::unordered_set<std::int64_t> savings_ids;
    std::shared_ptr<const core::SavingsLookup> lookup;
    std::map<std::pair<std::string, std::string>, std::int64_t> by_name;
  };
  // Column positions in the ledger table, for the hook.
  struct Columns {
    int type = -1;
    int amount = -1;
    int category_id = -1;
    int is_transfer = -1;
    int payment_method = -1;
    int date = -1;
    int account_id = -1;
    // The currency a row keeps once its account is gone.
    int currency = -1;
    // The accounts table's currency column.
    int account_currency = -1;
    // The file has the month totals table.
    bool month_table = false;
  };

  static void preupdate(void* self, sqlite3* db, int op, const char* database, const char* table,
                        long long old_key, long long new_key);
  static void rollback_hook(void* self);
  static int commit_hook(void* self);
  // Drops everything when another connection wrote since the last look.
  // False when caches are off.
  bool refresh();
  // The figure kept under `key`, or what `read` gives, kept from then on.
  template <class Figure>
  Figure remembered(std::unordered_map<std::string, Figure>& figures, const std::string& key,
                    const std::function<Figure()>& read);
  void clear_locked() noexcept;
  // The month's entry, filled by SQL on first use; nothing when it cannot be
  // kept.
  bool ensure_month(const std::string& from, const std::string& to);
  // Fills `m` from the month's rows, those meeting `condition` (with its
  // parameters) when one is given.
  void fill_from_rows(const std::string& from, const std::string& to, Month& m,
                      const std::string& condition = {},
                      const std::vector<core::Value>& params = {});
  // The month's entry of the rows in `currency`, in a book of several.
  bool ensure_currency_month(const std::string& from, const std::string& to,
                             const std::string& currency);
  // The all-time incomes in `currency`, in a book of several.
  std::optional<Sums> currency_income_totals(const std::string& currency);
  // `rule_`, read by SQL when not held.
  bool ensure_rule();
  // Drops the figures kept per currency and the rule they were kept by.
  void drop_currency_figures() noexcept;
  // Adds a row's amount to the month entry `key` of `months`, when held and
  // the row's date lies in its window.
  static void add_to_month(std::unordered_map<std::string, Month>& months, const std::string& key,
                           std::string_view day, bool income, core::int128 cents, int sign,
                           std::optional<std::int64_t> category);
  // Fills `m` from the month totals table (with `rule` and `currency`, the
  // groups whose rows are in `currency` by the rule alone); false when the
  // table cannot give that window.
  bool fill_from_table(const std::string& from, const std::string& to, Month& m,
                       const RowCurrency* rule = nullptr, const std::string* currency = nullptr);
  static void add_group(Month& m, bool income, bool has_category, std::int64_t category_id,
                        core::int128 sum, std::int64_t rows);
  // `fill_from_table` for every row of the month "YYYY-MM".
  bool fill_month_from_table(const std::string& month, Month& m);
  // The all-time incomes' sum and count from the ledger totals (with `rule`
  // and `currency`, those in `currency` by the rule alone); nothing when the
  // table cannot give them exactly.
  std::optional<std::pair<core::int128, std::int64_t>> income_from_table(
      const RowCurrency* rule = nullptr, const std::string* currency = nullptr);
  bool ensure_categories();
  // `ledger_currency_`, read by SQL when not held; false when the rows are
  // in several currencies.
  bool ensure_ledger_currency();
  // Whether every ledger row is in `currency` (when given).
  bool holds_only(const std::optional<std::string>& currency);
  void read_columns();
  // Applies one row image (sign +1 for a new row, -1 for an old one).
  void apply_row(sqlite3* db, bool old_image, int sign);
  // Notes which figures an insert leaves the table behind on.
  void note_deferred_insert(sqlite3* db);

  // Keeps `ledger_currency_` for a ledger row image (a new one only: an old
  // row going away leaves the rows in one currency).
  void note_account(sqlite3* db);
  // Drops `ledger_currency_` when an account write may change it.
  void note_account_write(sqlite3* db, int op, long long old_key, long long new_key);

  Connection& connection_;
  std::mutex mutex_;
  std::optional<std::int64_t> data_version_;
  // `PRAGMA data_version` was read inside the atomic block now open.
  bool checked_in_block_ = false;
  std::optional<Columns> columns_;
  // Keyed by "YYYY-MM-", the part every date of the month starts with.
  std::unordered_map<std::string, Month> months_;
  std::optional<std::pair<core::int128, std::int64_t>> income_;
  bool income_exact_ = true;
  std::optional<Categories> categories_;
  // The one currency of every ledger row, with the accounts in it; a row
  // naming another account drops it.
  struct LedgerCurrency {
    // The rows are in more than one currency.
    bool several = false;
    // Nothing while the ledger has no row.
    std::optional<std::string> currency;
    // The default currency, of a row without an account keeping none.
    std::string fallback;
    std::unordered_set<std::int64_t> accounts;
  };
  std::optional<LedgerCurrency> ledger_currency_;
  // Per currency, in a book of several: the rule that gives a row's
  // currency (the accounts' currencies and the default one, dropped with
  // every figure below on an account or settings write that may change
  // it), the month entries keyed by the code, "|" and the month's key, and
  // the all-time incomes.
  std::optional<RowCurrency> rule_;
  std::unordered_map<std::string, Month> currency_months_;
  struct Incomes {
    core::int128 sum = 0;
    std::int64_t count = 0;
    bool exact = true;
  };
  std::unordered_map<std::string, Incomes> currency_incomes_;
  std::map<std::pair<int, int>, BudgetCells> budget_months_;
  std::optional<std::string> language_;
  std::unordered_map<std::string, std::optional<std::string>> settings_;
  std::unordered_map<std::string, std::int64_t> counters_;
  // While inserts are deferred: the months (keyed as `months_`) that rows
  // went into while they were not held, whether an insert came while the
  // incomes were not held, and whether the figures were dropped (after
  // which nothing of the table can be told right).
  bool deferring_ = false;
  std::unordered_set<std::string> behind_months_;
  bool income_behind_ = false;
  bool all_behind_ = false;
};

}  // namespace kelvo::db

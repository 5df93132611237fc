#include "kelvo/db/month_totals.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/ledger_cache.hpp"

namespace kelvo::db {

namespace {

constexpr std::string_view TABLE_DDL = R"(CREATE TABLE IF NOT EXISTS "ledger_totals" (
  "month" TEXT NOT NULL,
  "scope" INTEGER NOT NULL,
  "type" TEXT NOT NULL,
  "category_state" INTEGER NOT NULL,
  "category_id" INTEGER NOT NULL,
  "category" TEXT NOT NULL,
  "account_state" INTEGER NOT NULL,
  "account_id" INTEGER NOT NULL,
  "kept_currency" TEXT NOT NULL,
  "amount_cents" NOT NULL,
  "row_count" INTEGER NOT NULL,
  "odd_count" INTEGER NOT NULL,
  PRIMARY KEY ("month", "scope", "type", "category_state", "category_id", "category",
    "account_state", "account_id", "kept_currency"))
  WITHOUT ROWID)";

constexpr std::string_view TRIGGER_NAMES[] = {"ledger_totals_insert", "ledger_totals_delete",
                                              "ledger_totals_update"};

// The month table of earlier builds, which held scope 0 only, and its
// triggers.
constexpr std::string_view OLD_TRIGGER_NAMES[] = {
    "ledger_month_totals_insert", "ledger_month_totals_delete", "ledger_month_totals_update_old",
    "ledger_month_totals_update_new"};
constexpr std::string_view OLD_TABLE_DROP =
    "DROP TRIGGER IF EXISTS ledger_month_totals_insert; "
    "DROP TRIGGER IF EXISTS ledger_month_totals_delete; "
    "DROP TRIGGER IF EXISTS ledger_month_totals_update_old; "
    "DROP TRIGGER IF EXISTS ledger_month_totals_update_new; "
    "DROP TABLE IF EXISTS ledger_month_totals";

// The row image `p` ("NEW." or "OLD.") counts in a month window. With P the
// date's first eight characters ("YYYY-MM-") and R the rest,
// P || '01' <= date <= P || last day is '01' <= R <= last day; a day up to
// 28 is below every last day, so the calendar is asked only for later days
// (BETWEEN reads R once). A date whose first eight characters are no month
// counts under a month no one reads. The exclusion is its cheaper equal
// form, which lower-cases and trims only a payment method long enough to be
// an adjustment: the trigger runs on every write.
std::string counted(std::string_view p) {
  return fmt::format(
      "typeof({0}date) = 'text' AND ({0}type = 'income' OR {0}type = 'expense') AND {1} AND "
      "substr({0}date, 8, 1) = '-' AND (substr({0}date, 9) BETWEEN '01' AND '28' OR "
      "(substr({0}date, 9) > '28' AND substr({0}date, 9) <= "
      "strftime('%d', substr({0}date, 1, 8) || '01', '+1 month', '-1 day')))",
      p, core::analytics_included_scan_expr(p));
}

// The month of the row image `p`: a text date's first seven characters, ''
// for any other date (a number sorts before every text).
std::string month_of(std::string_view p) {
  return fmt::format("CASE typeof({0}date) WHEN 'text' THEN substr({0}date, 1, 7) ELSE '' END", p);
}

// A transfer reads its flag as an integer; a balance adjustment is its
// payment method trimmed of spaces and lower-cased, as the analytics
// exclusion reads it.
std::string scope_of(std::string_view p) {
  return fmt::format(
      "CASE WHEN {1} THEN 0 WHEN (typeof({0}is_transfer) = 'integer' AND {0}is_transfer <> 0) OR "
      "LOWER(TRIM(COALESCE({0}payment_method, ''))) = 'balance_adjustment' THEN 2 ELSE 1 END",
      p, counted(p));
}

std::string category_state(std::string_view p) {
  return fmt::format(
      "CASE typeof({0}category_id) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 ELSE 2 END", p);
}

// The row's account as the currency rule reads it: 0 for none, 1 for an
// integer id (in `account_id`, else 0), 2 for an id of another stored type.
std::string account_state(std::string_view p) {
  return fmt::format(
      "CASE typeof({0}account_id) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 ELSE 2 END", p);
}

// The currency the row keeps for when its account is gone, as stored; ''
// for none.
std::string kept_currency(std::string_view p) {
  return fmt::format("CASE typeof({0}currency) WHEN 'text' THEN {0}currency ELSE '' END", p);
}

// A payment method holding "balance_adjustment" in any case, but not only
// that between spaces, is one a reader trimming other white space or
// lower-casing beyond ASCII could still take for an adjustment.
std::string odd(std::string_view p) {
  // Plain comparisons rather than IN lists: SQLite may build a small table
  // for an IN list every time the trigger runs. A value tested for NULL
  // first, and a payment method searched only when it has the bytes of an
  // adjustment, spare most rows a function call or two.
  return fmt::format(
      "CASE WHEN typeof({0}amount_cents) <> 'integer' THEN 1 "
      "WHEN {0}category_id IS NOT NULL AND typeof({0}category_id) <> 'integer' THEN 1 "
      "WHEN typeof({0}type) <> 'text' THEN 1 "
      "WHEN {0}category IS NOT NULL AND typeof({0}category) <> 'text' THEN 1 "
      "WHEN {0}payment_method IS NOT NULL AND typeof({0}payment_method) <> 'text' THEN 1 "
      "WHEN {0}is_transfer IS NOT NULL AND typeof({0}is_transfer) <> 'integer' THEN 1 "
      "WHEN typeof({0}date) <> 'text' AND typeof({0}date) <> 'integer' AND typeof({0}date) <> "
      "'real' THEN 1 "
      "WHEN {0}account_id IS NOT NULL AND typeof({0}account_id) <> 'integer' THEN 1 "
      // A kept currency the rule's SQL and C++ forms could read apart: one
      // of another stored type, or holding more than printable ASCII.
      "WHEN {0}currency IS NOT NULL AND (typeof({0}currency) <> 'text' OR "
      "{0}currency GLOB '*[^ -~]*') THEN 1 "
      "WHEN length(CAST({0}payment_method AS BLOB)) >= 18 AND "
      "instr(lower({0}payment_method), 'balance_adjustment') > 0 AND "
      "LOWER(TRIM({0}payment_method)) <> 'balance_adjustment' THEN 1 ELSE 0 END",
      p);
}

constexpr std::string_view COLUMNS =
    "month, scope, type, category_state, category_id, category, account_state, account_id, "
    "kept_currency, amount_cents, row_count, odd_count";
constexpr std::string_view KEY =
    "month, scope, type, category_state, category_id, category, account_state, account_id, "
    "kept_currency";

// Adds (sign "+") or takes away (sign "-") the row image `p`.
std::string move_by(std::string_view p, std::string_view sign) {
  return fmt::format(
      "INSERT INTO ledger_totals ({4}) VALUES ({2}, {3}, "
      "CASE typeof({0}type) WHEN 'text' THEN {0}type ELSE '' END, {5}, "
      "CASE typeof({0}category_id) WHEN 'integer' THEN {0}category_id ELSE 0 END, "
      "CASE typeof({0}category) WHEN 'text' THEN {0}category ELSE '' END, {8}, "
      "CASE typeof({0}account_id) WHEN 'integer' THEN {0}account_id ELSE 0 END, {9}, "
      "{1}(CASE typeof({0}amount_cents) WHEN 'integer' THEN {0}amount_cents ELSE 0 END), {1}1, "
      "{1}({6})) "
      "ON CONFLICT ({7}) DO UPDATE SET "
      "amount_cents = amount_cents + excluded.amount_cents, "
      "row_count = row_count + excluded.row_count, "
      "odd_count = odd_count + excluded.odd_count;",
      p, sign, month_of(p), scope_of(p), COLUMNS, category_state(p), odd(p), KEY, account_state(p),
      kept_currency(p));
}

// The columns the key and values are made of.
constexpr std::string_view WATCHED[] = {"date",           "type",        "amount_cents",
                                        "category",       "category_id", "is_transfer",
                                        "payment_method", "account_id",  "currency"};

// The three triggers, each as SQLite keeps its text (so a file's triggers
// can be compared with them), in the order of TRIGGER_NAMES.
std::array<std::string, 3> triggers() {
  std::string columns;
  std::string changed;
  for (const std::string_view column : WATCHED) {
    columns += columns.empty() ? "" : ", ";
    columns += column;
    changed += changed.empty() ? "" : " OR ";
    changed += fmt::format("OLD.{0} IS NOT NEW.{0} COLLATE BINARY", column);
  }
  const std::string add = move_by("NEW.", "+");
  const std::string take = move_by("OLD.", "-");
  return {
      fmt::format("CREATE TRIGGER {} AFTER INSERT ON transactions BEGIN {} END", TRIGGER_NAMES[0],
                  add),
      fmt::format("CREATE TRIGGER {} AFTER DELETE ON transactions BEGIN {} END", TRIGGER_NAMES[1],
                  take),
      fmt::format("CREATE TRIGGER {} AFTER UPDATE OF {} ON transactions WHEN {} BEGIN {} {} END",
                  TRIGGER_NAMES[2], columns, changed, take, add)};
}

// Whether the file's three triggers are exactly these.
bool triggers_current(Connection& connection, const std::array<std::string, 3>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto stored = connection.scalar(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'transactions' AND "
        "name = ?",
        {std::string(TRIGGER_NAMES[i])});
    if (!stored || !stored->is_text() || stored->as_text() != expected[i])
      return false;
  }
  return true;
}

// The ledger's rows as the triggers group them: the six columns of the key,
// the amount a group sums and whether the row is odd.
std::string grouped_rows() {
  return fmt::format(
      "SELECT {0}, {1}, CASE typeof(t.type) WHEN 'text' THEN t.type ELSE '' END, {2}, "
      "CASE typeof(t.category_id) WHEN 'integer' THEN t.category_id ELSE 0 END, "
      "CASE typeof(t.category) WHEN 'text' THEN t.category ELSE '' END, {4}, "
      "CASE typeof(t.account_id) WHEN 'integer' THEN t.account_id ELSE 0 END, {5}, "
      "CASE typeof(t.amount_cents) WHEN 'integer' THEN t.amount_cents ELSE 0 END, {3} "
      "FROM transactions t",
      month_of("t."), scope_of("t."), category_state("t."), odd("t."), account_state("t."),
      kept_currency("t."));
}

// The integer range a stored sum keeps to.
constexpr core::int128 LOW = INT64_MIN;
constexpr core::int128 HIGH = INT64_MAX;

using Key = std::tuple<std::string, std::int64_t, std::string, std::int64_t, std::int64_t,
                       std::string, std::int64_t, std::int64_t, std::string>;

Key key_of(const Statement& s) {
  return Key{s.text(0), s.int64(1), s.text(2),  s.int64(3), s.int64(4),
             s.text(5), s.int64(6), s.int64(7), s.text(8)};
}

// The key of a row of the forms the program writes, read as the triggers'
// expressions read it, without SQLite evaluating them (most of a bulk
// pass's time): a date "YYYY-MM-DD" of digits with a month and day that can
// be, a type "income" or "expense", an integer amount, an integer or no
// category id, a text or no category, a payment method shorter than an
// adjustment's and an integer or no transfer flag. Such a row is never odd,
// and every collation SQLite knows reads its type as it is. Nothing for
// any other row, which SQLite keys itself. `s` holds rowid, date, type,
// amount, category id, category, payment method, transfer flag, account id
// and kept currency (a plain row keeps none: it has its account).
std::optional<Key> plain_row_key(const Statement& s) {
  const auto type_is = [&](int column, int type) { return s.storage_type(column) == type; };
  const auto null_or = [&](int column, int type) {
    return type_is(column, SQLITE_NULL) || type_is(column, type);
  };
  if (!type_is(1, SQLITE_TEXT) || !type_is(2, SQLITE_TEXT) || !type_is(3, SQLITE_INTEGER) ||
      !null_or(4, SQLITE_INTEGER) || !null_or(5, SQLITE_TEXT) || !null_or(6, SQLITE_TEXT) ||
      !null_or(7, SQLITE_INTEGER) || !null_or(8, SQLITE_INTEGER) || !type_is(9, SQLITE_NULL)) {
    return std::nullopt;
  }
  std::string date = s.text(1);
  std::string type = s.text(2);
  if (type != "income" && type != "expense")
    return std::nullopt;
  if (!type_is(6, SQLITE_NULL) && s.text(6).size() >= 18)
    return std::nullopt;
  const auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (date[i] < '0' || date[i] > '9')
        return -1;
      value = value * 10 + (date[i] - '0');
    }
    return value;
  };
  if (date.size() != 10 || date[4] != '-' || date[7] != '-')
    return std::nullopt;
  const int year = digits(0, 4);
  const int month = digits(5, 2);
  const int day = digits(8, 2);
  // (Years before 1000 are left to SQLite's own calendar.)
  if (year < 1000 || month < 1 || month > 12 || day < 0 || day > 31)
    return std::nullopt;
  const std::chrono::year_month_day_last last{std::chrono::year{year} /
                                              std::chrono::month{static_cast<unsigned>(month)} /
                                              std::chrono::last};
  const bool in_month = day >= 1 && day <= static_cast<int>(static_cast<unsigned>(last.day()));
  const bool transfer = type_is(7, SQLITE_INTEGER) && s.int64(7) != 0;
  const std::int64_t scope = transfer ? 2 : in_month ? 0 : 1;
  const bool has_category_id = type_is(4, SQLITE_INTEGER);
  const bool has_account = type_is(8, SQLITE_INTEGER);
  return Key{date.substr(0, 7),
             scope,
             std::move(type),
             has_category_id ? 1 : 0,
             has_category_id ? s.int64(4) : 0,
             type_is(5, SQLITE_TEXT) ? s.text(5) : std::string(),
             has_account ? 1 : 0,
             has_account ? s.int64(8) : 0,
             std::string()};
}

// Hands `visit(key, amount, odd)` each ledger row that `tail` (its
// parameters `params`) selects, keyed as the triggers key it: a row of the
// forms the program writes by `plain_row_key`, any other by SQLite's own
// reading of the triggers' expressions (a row that cannot be read back is
// counted but not handed over). Gives the number of rows selected.
template <class Visit>
std::int64_t key_rows(Connection& connection, std::string_view tail,
                      const std::vector<core::Value>& params, Visit&& visit) {
  Statement s = connection.prepare(
      "SELECT rowid, date, type, amount_cents, category_id, category, payment_method, "
      "is_transfer, account_id, currency FROM transactions" +
      std::string(tail));
  s.bind_all(params);
  Statement by_sql = connection.prepare(grouped_rows() + " WHERE t.rowid = ?");
  std::int64_t rows = 0;
  while (s.step()) {
    ++rows;
    if (std::optional<Key> key = plain_row_key(s)) {
      visit(std::move(*key), s.int64(3), 0);
      continue;
    }
    by_sql.bind_all({s.int64(0)});
    if (by_sql.step())
      visit(key_of(by_sql), by_sql.int64(9), by_sql.int64(10));
    by_sql.reset();
  }
  return rows;
}

// One pass over the ledger, summed exactly; a sum beyond the integer range
// is stored as a real, which the readers refuse like an odd row.
void fill(Connection& connection) {
  struct Total {
    core::int128 sum = 0;
    std::int64_t rows = 0;
    std::int64_t odd = 0;
  };
  std::map<Key, Total> totals;
  {
    key_rows(connection, "", {}, [&](Key&& key, std::int64_t amount, std::int64_t odd) {
      Total& total = totals[std::move(key)];
      total.sum += amount;
      total.rows += 1;
      total.odd += odd;
    });
  }
  Statement insert = connection.prepare(fmt::format(
      "INSERT INTO ledger_totals ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", COLUMNS));
  for (const auto& [key, total] : totals) {
    const auto& [month, scope, type, state, id, category, account_state, account, kept] = key;
    if (total.sum >= LOW && total.sum <= HIGH) {
      insert.bind_all({month, scope, type, state, id, category, account_state, account, kept,
                       static_cast<std::int64_t>(total.sum), total.rows, total.odd});
    } else {
      insert.bind_all({month, scope, type, state, id, category, account_state, account, kept,
                       static_cast<double>(total.sum), total.rows, total.odd});
    }
    insert.run();
    insert.reset();
  }
}

}  // namespace

bool is_ledger_trigger_name(std::string_view name) {
  for (const std::string_view known : TRIGGER_NAMES) {
    if (name == known)
      return true;
  }
  for (const std::string_view known : OLD_TRIGGER_NAMES) {
    if (name == known)
      return true;
  }
  return false;
}

bool is_ledger_totals_trigger(std::string_view name, std::string_view sql) {
  static const std::array<std::string, 3> expected = triggers();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (name == TRIGGER_NAMES[i])
      return sql == expected[i];
  }
  return false;
}

bool ledger_totals_kept(Connection& connection) {
  const auto present = connection.scalar(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) OR (type = "
      "'trigger' AND tbl_name = 'transactions' AND name IN (?, ?, ?))",
      {std::string(LEDGER_TOTALS_TABLE), std::string(TRIGGER_NAMES[0]),
       std::string(TRIGGER_NAMES[1]), std::string(TRIGGER_NAMES[2])});
  return present && present->is_int() && present->as_int() == 4;
}

void ensure_month_totals(Connection& connection) {
  connection.exec_script(OLD_TABLE_DROP);
  // The table is right only with all three of its triggers in place since
  // it was filled, and only these triggers are known to keep it right (an
  // earlier build's have other texts): otherwise the triggers are made
  // again and the table filled again.
  // A table of an earlier shape (one not keyed by the rows' accounts and
  // kept currencies) is made again the same way.
  const std::array<std::string, 3> expected = triggers();
  if (ledger_totals_kept(connection) && triggers_current(connection, expected) &&
      connection.scalar("SELECT 1 FROM pragma_table_info('ledger_totals') WHERE name = "
                        "'kept_currency'")) {
    return;
  }
  for (const std::string_view name : TRIGGER_NAMES)
    connection.exec_script(fmt::format("DROP TRIGGER IF EXISTS {}", name));
  connection.exec_script("DROP TABLE IF EXISTS ledger_totals");
  connection.exec_script(TABLE_DDL);
  for (const std::string& trigger : expected)
    connection.exec_script(trigger);
  fill(connection);
}

bool read_ledger_totals(Connection& connection, const std::optional<std::string>& from_month,
                        const std::optional<std::string>& until_month,
                        const std::function<void(const LedgerTotalsGroup&)>& visit) {
  if (!ledger_totals_kept(connection) || !triggers_current(connection, triggers()))
    return false;
  const auto collation = connection.scalar(
      "SELECT instr(upper(sql), 'COLLATE') FROM sqlite_master WHERE type = 'table' AND name = "
      "'transactions'");
  if (!collation || !collation->is_int() || collation->as_int() != 0)
    return false;
  std::string sql =
      "SELECT scope, type, category_state, category_id, category, account_state, account_id, "
      "kept_currency, amount_cents, row_count, odd_count, typeof(amount_cents) = 'integer' FROM "
      "ledger_totals WHERE 1 = 1";
  std::vector<core::Value> params;
  if (from_month) {
    sql += " AND month >= ?";
    params.emplace_back(*from_month);
  }
  if (until_month) {
    sql += " AND month < ?";
    params.emplace_back(*until_month);
  }
  Statement s = connection.prepare(sql);
  s.bind_all(params);
  LedgerTotalsGroup group;
  while (s.step()) {
    group.scope = s.int64(0);
    const bool counted_only = group.scope == 2;
    if (s.int64(10) != 0 || (!counted_only && s.int64(11) == 0) || group.scope < 0 ||
        group.scope > 2 || s.int64(5) == 2) {
      return false;
    }
    group.row_count = s.int64(9);
    if (group.row_count == 0)
      continue;
    s.text_into(1, group.type);
    group.category_id = s.int64(2) == 1 ? std::optional<std::int64_t>(s.int64(3)) : std::nullopt;
    s.text_into(4, group.category);
    group.account_id = s.int64(5) == 1 ? std::optional<std::int64_t>(s.int64(6)) : std::nullopt;
    s.text_into(7, group.kept_currency);
    group.amount_cents = counted_only ? 0 : s.int64(8);
    visit(group);
  }
  return true;
}

// ---------------------------------------------------------------- deferred inserts

DeferredInsertTotals::DeferredInsertTotals(Connection& connection) : connection_(connection) {
  if (!connection.in_transaction() || !ledger_totals_kept(connection) ||
      !triggers_current(connection, triggers())) {
    return;
  }
  last_id_ = connection.scalar("SELECT COALESCE(MAX(rowid), 0) FROM transactions")->as_int();
  // Nothing else in the program holds the update hook.
  sqlite3_update_hook(connection.handle(), &DeferredInsertTotals::changed, this);
  active_ = true;
  try {
    cache_ = LedgerCache::of(connection);
    if (cache_ != nullptr)
      cache_->begin_deferred_inserts();
    connection.exec_script(fmt::format("DROP TRIGGER {}", TRIGGER_NAMES[0]));
  } catch (...) {
    stop();
    throw;
  }
}

DeferredInsertTotals::~DeferredInsertTotals() {
  // Unfinished, the trigger stays away with the transaction, which its
  // owner rolls back (a file committed so would have its table filled
  // again on its next connect, and is read by its rows until then).
  stop();
}

void DeferredInsertTotals::changed(void* self, int op, const char* database, const char* table,
                                   long long /*rowid*/) {
  auto* run = static_cast<DeferredInsertTotals*>(self);
  if (std::strcmp(table, "transactions") != 0 || std::strcmp(database, "main") != 0)
    return;
  if (op == SQLITE_INSERT)
    ++run->inserted_;
  else
    run->spoiled_ = true;
}

void DeferredInsertTotals::stop() noexcept {
  if (!active_)
    return;
  sqlite3_update_hook(connection_.handle(), nullptr, nullptr);
  if (cache_ != nullptr)
    cache_->end_deferred_inserts();
  active_ = false;
}

bool DeferredInsertTotals::finish() {
  if (!active_)
    return true;
  stop();
  // (A storage error can have undone the whole transaction, trigger and all.)
  if (spoiled_ || !connection_.in_transaction())
    return false;
  // Each group's amounts in the order their rows were inserted.
  struct Group {
    std::vector<std::int64_t> amounts;
    std::int64_t odd = 0;
  };
  std::map<Key, Group> groups;
  const std::int64_t rows = key_rows(connection_, " WHERE rowid > ? ORDER BY rowid", {last_id_},
                                     [&](Key&& key, std::int64_t amount, std::int64_t odd) {
                                       Group& group = groups[std::move(key)];
                                       group.amounts.push_back(amount);
                                       group.odd += odd;
                                     });
  // (A ledger whose largest id is the largest integer gets ids at random.)
  if (rows != inserted_)
    return false;

  // The trigger's upsert, the values given. A group's sum is added at once
  // when every running sum, from what the table holds, stays an integer, as
  // it then would row by row; otherwise (a stored real, a sum leaving the
  // range) SQLite adds the amounts one by one, as the trigger would have.
  Statement upsert = connection_.prepare(
      fmt::format("INSERT INTO ledger_totals ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                  "ON CONFLICT ({}) DO UPDATE SET "
                  "amount_cents = amount_cents + excluded.amount_cents, "
                  "row_count = row_count + excluded.row_count, "
                  "odd_count = odd_count + excluded.odd_count",
                  COLUMNS, KEY));
  constexpr std::string_view WHERE_KEY =
      "WHERE month = ? AND scope = ? AND type = ? AND category_state = ? AND category_id = ? AND "
      "category = ? AND account_state = ? AND account_id = ? AND kept_currency = ?";
  Statement stored =
      connection_.prepare(fmt::format("SELECT amount_cents FROM ledger_totals {}", WHERE_KEY));
  Statement add = connection_.prepare(
      fmt::format("UPDATE ledger_totals SET amount_cents = amount_cents + ? {}", WHERE_KEY));
  for (const auto& [key, group] : groups) {
    const auto& [month, scope, type, state, id, category, account_state, account, kept] = key;
    stored.bind_all({month, scope, type, state, id, category, account_state, account, kept});
    std::optional<core::Value> before;
    if (stored.step())
      before = stored.value(0);
    stored.reset();

    // A new group starts from its first amount; the rest are added.
    const bool fresh = !before;
    const std::size_t first_added = fresh ? 1 : 0;
    bool at_once = fresh || before->is_int();
    core::int128 running = fresh ? group.amounts.front() : at_once ? before->as_int() : 0;
    for (std::size_t i = first_added; at_once && i < group.amounts.size(); ++i) {
      running += group.amounts[i];
      at_once = running >= LOW && running <= HIGH;
    }
    core::int128 delta = 0;
    for (const std::int64_t amount : group.amounts)
      delta += amount;
    if (at_once && (delta < LOW || delta > HIGH))
      at_once = false;
    if (!at_once)
      delta = fresh ? group.amounts.front() : 0;
    upsert.bind_all({month, scope, type, state, id, category, account_state, account, kept,
                     static_cast<std::int64_t>(delta),
                     static_cast<std::int64_t>(group.amounts.size()), group.odd});
    upsert.run();
    upsert.reset();
    if (at_once)
      continue;
    for (std::size_t i = first_added; i < group.amounts.size(); ++i) {
      add.bind_all({group.amounts[i], month, scope, type, state, id, category, account_state,
                    account, kept});
      add.run();
      add.reset();
    }
  }
  connection_.exec_script(triggers()[0]);
  return true;
}

}  // namespace kelvo::db

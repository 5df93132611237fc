/*
 * Brings a ledger file from an older schema version to the current one, in place and one version
 * at a time. `migrate_database` takes the step for the present version from `MIGRATIONS`, runs it,
 * raises the version and goes on until the target is reached, with all steps inside one
 * transaction. Two calls belong before it: `older_layout_gap` reports the tables and columns the
 * steps would miss, and `create_pre_migration_backup` copies the file while it still holds its old
 * layout. The sync backfill is shared by two steps, so its parts are written to run again over a
 * file that has been through them.
 */
#include "kelvo/db/migrations.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/own_files.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/file_view.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

namespace {

// Every table and column name that reaches SQL text in this file comes from
// the fixed lists below, never from the file being migrated. Names are left
// unquoted on purpose: SQLite reads an unknown double-quoted name as a text
// literal, which would turn a missing column into wrong data instead of an
// error.

bool table_exists(Connection& connection, std::string_view table) {
  // The name is compared exactly, and a view of that name does not count as a table.
  return connection
      .scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {Value(table)})
      .has_value();
}

bool has_column(Connection& connection, std::string_view table, std::string_view column) {
  return connection
      .scalar("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {Value(table), Value(column)})
      .has_value();
}

void add_column(Connection& connection, std::string_view table, std::string_view column,
                std::string_view definition) {
  // SQLite has no ADD COLUMN IF NOT EXISTS, so this look-up is what lets a step run again. A
  // column that is already there stays as it was declared, even where `definition` differs.
  if (has_column(connection, table, column))
    return;
  connection.exec_script(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, definition));
}

// Keeps one row per version. REPLACE lets a version be recorded twice, as happens for 4 and 5:
// their steps write the row themselves and `migrate_database` writes it again right after.
void write_version_row(Connection& connection, int version) {
  connection.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_version ("
      "version INTEGER PRIMARY KEY, applied_at TIMESTAMP NOT NULL, status TEXT NOT NULL)");
  connection.execute(
      "INSERT OR REPLACE INTO schema_version (version, applied_at, status) VALUES (?, ?, "
      "'applied')",
      {version, core::local_now_seconds_text()});
}

// A name that matches no entry of `SCHEMA_INDEX_SPECS` creates nothing and raises nothing, so a
// caller has to spell it exactly as the list does.
void create_named_index(Connection& connection, std::string_view name) {
  for (const SchemaIndexSpec& spec : SCHEMA_INDEX_SPECS()) {
    if (spec.name == name) {
      connection.exec_script(build_create_index_sql(spec));
      return;
    }
  }
}

// The named indexes of the tables that reconciliation touches, in list order.
void create_reconciliation_indexes(Connection& connection) {
  for (const SchemaIndexSpec& spec : SCHEMA_INDEX_SPECS()) {
    if (spec.table == "transactions" || spec.table == "reconciliation_groups" ||
        spec.table == "reconciliation_matches") {
      connection.exec_script(build_create_index_sql(spec));
    }
  }
}

// Blank means NULL, or text that strips to nothing. A number or a blob is not blank, whatever it
// holds.
bool is_blank(const Value& value) {
  if (value.is_null())
    return true;
  return value.is_text() && core::strip(value.as_text()).empty();
}

// Goes through the same normalizer as the stored times, so that a time made here can be compared
// as text with one read from a row.
std::string sync_now() {
  return core::normalize_utc_iso(core::clock_now());
}

// ------------------------------------------------------------ 1 -> 2

struct MoneyColumn {
  std::string_view table;
  std::string_view old_column;
  std::string_view new_column;
  // Placed after the column name in ALTER TABLE. SQLite refuses to add a NOT NULL column without a
  // non-null default, so those entries carry DEFAULT 0, which existing rows hold until their cents
  // are written.
  std::string_view definition;
  // Chooses the conversion that is given `allow_none`. It is set for the two columns whose cents
  // column may itself be NULL.
  bool nullable;
};

// Read in two places: step 1 to 2 fills the new columns from the old ones, and `older_layout_gap`
// asks for one or the other by version. An entry added here therefore also becomes something an
// older file must have. The old columns stay in the file after the step.
constexpr MoneyColumn MONEY_COLUMNS[] = {
    {"accounts", "balance", "balance_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"transactions", "amount", "amount_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"transactions", "converted_amount", "converted_amount_cents", "INTEGER", true},
    {"buckets", "budget_amount", "budget_amount_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"buckets", "spent_amount", "spent_amount_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"recurring_transactions", "amount", "amount_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"budget_detail", "amount", "amount_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"savings_goals", "target_amount", "target_amount_cents", "INTEGER NOT NULL DEFAULT 0", false},
    {"savings_goals", "current_amount", "current_amount_cents", "INTEGER NOT NULL DEFAULT 0",
     false},
    {"message_events", "context_amount", "context_amount_cents", "INTEGER", true},
};

// The stored amount (real, integer or text) read exactly as a decimal and
// brought to whole cents, half-up.
Value stored_amount_to_cents(const Value& stored, bool nullable) {
  if (nullable)
    return Value(core::money_to_cents(stored, core::allow_none));
  return Value(core::money_to_cents(stored));
}

// Handles one money column at a time: adds its cents column, reads the stored amounts, converts
// them here and not in SQL, and writes them back. Running it again works the cents out anew from
// the old column.
void migrate_v1_to_v2(Connection& connection) {
  for (const MoneyColumn& column : MONEY_COLUMNS) {
    add_column(connection, column.table, column.new_column, column.definition);
    // The rows are collected first and the reading statement ends with its block, before any
    // update. SQLite does not define whether a SELECT still under way sees rows that the same
    // connection changes meanwhile. The cost is one column of one table held in memory.
    std::vector<std::pair<std::int64_t, Value>> rows;
    {
      // The rowid identifies a row here whatever the table's own key is called.
      Statement read = connection.prepare(
          fmt::format("SELECT rowid, {} FROM {} ORDER BY rowid", column.old_column, column.table));
      while (read.step())
        rows.emplace_back(read.int64(0), read.value(1));
    }
    Statement write = connection.prepare(
        fmt::format("UPDATE {} SET {} = ? WHERE rowid = ?", column.table, column.new_column));
    for (const auto& [rowid, stored] : rows) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset comes before `bind_all`.
      write.reset();
      write.bind_all({stored_amount_to_cents(stored, column.nullable), rowid});
      write.run();
    }
  }
}

// ------------------------------------------------------- sync backfill

struct StampedTable {
  std::string_view table;
  // `global_id` on master data, `sync_id` on transactions.
  std::string_view identity_column;
  // The creation time column; empty when the table has none.
  std::string_view created_column;
  // Names a row in the failure message: "<label><id>".
  std::string_view label;
};

constexpr StampedTable MASTER_TABLES[] = {
    {"accounts", "global_id", "created_at", "accounts row "},
    {"categories", "global_id", "", "categories row "},
    {"tags", "global_id", "created_at", "tags row "},
    {"savings_goals", "global_id", "created_at", "savings_goals row "},
};

// Which of the master tables the file has, in the order above.
using MasterPresence = std::array<bool, std::size(MASTER_TABLES)>;

constexpr StampedTable TRANSACTIONS_TABLE = {"transactions", "sync_id", "created_at",
                                             "transaction "};

// A row as it stood before stamping. `fill_stamps` holds the whole table in this form, because
// every identity has to be settled before the first one is written.
struct StampRow {
  std::int64_t id = 0;
  Value identity;
  Value created;
  Value updated;
  Value device;
};

// A row keeps its own identity, stripped, unless that is empty or an earlier row has taken it;
// then it gets a new ULID. With rows 1 and 2 both holding "A", row 1 keeps "A" and row 2 gets the
// new one, since rows arrive in id order.
std::string choose_identity(const StampedTable& table, const StampRow& row,
                            const std::unordered_set<std::string>& used, std::size_t tries) {
  if (!row.identity.is_null()) {
    // Stripping comes before the comparison, so " A " and "A" count as the same identity. A value
    // stored as something other than text is compared by its text form.
    const std::string kept(core::strip(row.identity.to_text()));
    if (!kept.empty() && !used.contains(kept))
      return kept;
  }
  for (std::size_t attempt = 0; attempt < tries; ++attempt) {
    std::string candidate = core::generate_ulid();
    if (!used.contains(candidate))
      return candidate;
  }
  // Reached only when `tries` generated values in a row were all taken. Throwing here ends the
  // migration rather than storing a duplicate.
  throw DatabaseSchemaError(fmt::format(
      "Migration v2 -> v3 failed: duplicated ULID values were found. Could not generate a unique "
      "identifier for {}{}.",
      table.label, row.id));
}

// Gives every row an identity unique in its table, sync times in sync form,
// a sync version and a device.
void fill_stamps(Connection& connection, const StampedTable& table) {
  // A creation time is optional twice over: the table may have no such column by design, as with
  // categories, or this particular file may lack it.
  const bool has_created =
      !table.created_column.empty() && has_column(connection, table.table, table.created_column);
  std::vector<StampRow> rows;
  {
    // Where there is no creation time the query selects a literal NULL in its place, which keeps
    // the positions read below the same for every table.
    Statement read = connection.prepare(
        fmt::format("SELECT id, {}, {}, updated_at, last_modified_by_device_id FROM {} ORDER BY id",
                    table.identity_column,
                    has_created ? table.created_column : std::string_view("NULL"), table.table));
    while (read.step()) {
      rows.push_back({read.int64(0), read.value(1), read.value(2), read.value(3), read.value(4)});
    }
  }
  if (rows.empty())
    return;

  // Taken once, so that rows with no time of their own all get the same one.
  const std::string table_time = sync_now();
  // Scales with the table and has a floor: 3 rows allow 16 tries for each new identity, 10 rows
  // allow 40.
  const std::size_t tries = std::max<std::size_t>(16, 4 * rows.size());
  std::unordered_set<std::string> used;
  std::vector<std::string> identities;
  identities.reserve(rows.size());
  for (const StampRow& row : rows) {
    std::string identity = choose_identity(table, row, used, tries);
    used.insert(identity);
    identities.push_back(std::move(identity));
  }

  // Identities that change are cleared first, so that a unique index on the
  // column never sees two rows holding the same value halfway through.
  Statement clear = connection.prepare(
      fmt::format("UPDATE {} SET {} = NULL WHERE id = ?", table.table, table.identity_column));
  // Say row 1 holds " B " and row 2 holds "B". Row 1 becomes "B" and row 2 gets a new ULID, but
  // writing row 1 first would clash with the "B" still in row 2. Clearing both avoids that, as a
  // SQLite unique index lets many NULLs stand together.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].identity.is_null() || rows[i].identity == Value(identities[i]))
      continue;
    clear.reset();
    clear.bind_all({rows[i].id});
    clear.run();
  }

  // Every row is written, changed or not. COALESCE leaves an existing sync version alone and turns
  // only a NULL into 1.
  Statement write = connection.prepare(
      fmt::format("UPDATE {} SET {} = ?, updated_at = ?, sync_version = COALESCE(sync_version, 1), "
                  "last_modified_by_device_id = ? WHERE id = ?",
                  table.table, table.identity_column));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StampRow& row = rows[i];
    // The times fall back in a chain: a blank update time takes the creation time, and a blank
    // creation time takes `table_time`. The creation time serves only for this and is not written
    // back to its own column.
    const std::string created =
        is_blank(row.created) ? table_time : core::normalize_utc_iso(row.created);
    const std::string updated =
        is_blank(row.updated) ? created : core::normalize_utc_iso(row.updated);
    // A device already recorded is written back as it was; only a blank one gets the default.
    const Value device =
        is_blank(row.device) ? Value(core::DEFAULT_MASTER_DATA_DEVICE_ID) : row.device;
    write.reset();
    write.bind_all({identities[i], updated, device, row.id});
    write.run();
  }
}

// No foreign key ties `transaction_sync_id` to the transactions table, so an event or a tombstone
// can outlast its transaction. AUTOINCREMENT keeps the id of a deleted event from being used
// again, and ids start at 1, so a device whose `last_acked_event_id` is 0 stands before the first
// event.
constexpr std::string_view SYNC_TABLES_DDL = R"(
CREATE TABLE IF NOT EXISTS sync_devices (
  device_id TEXT PRIMARY KEY,
  device_name TEXT NOT NULL,
  platform TEXT NOT NULL,
  app_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  last_acked_event_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS transaction_sync_events (
  event_id INTEGER PRIMARY KEY AUTOINCREMENT,
  transaction_sync_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  transaction_version INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS transaction_tombstones (
  transaction_sync_id TEXT PRIMARY KEY,
  last_deleted_version INTEGER NOT NULL,
  deleted_by_device_id TEXT NOT NULL,
  deleted_at TEXT NOT NULL);
)";

// A "create" change event for every transaction that has none for its
// current sync id and version, in one statement. The index the look-up
// uses comes first: without it every row would read the whole event table.
// The sync times were brought to sync form by `fill_stamps` just before.
void add_create_events(Connection& connection) {
  connection.exec_script(
      "CREATE INDEX IF NOT EXISTS idx_events_transaction_sync_id ON transaction_sync_events "
      "(transaction_sync_id)");
  // A transaction at version 3 whose only event is for version 2 gets an event for version 3; a
  // second run then adds nothing. The event columns are NOT NULL, so sync id, version and update
  // time must be filled by now. ORDER BY makes the event ids follow the transaction ids.
  connection.execute(
      "INSERT INTO transaction_sync_events (transaction_sync_id, operation, transaction_version, "
      "device_id, created_at) SELECT t.sync_id, 'create', t.sync_version, ?, t.updated_at FROM "
      "transactions t WHERE NOT EXISTS (SELECT 1 FROM transaction_sync_events e WHERE "
      "e.transaction_sync_id = t.sync_id AND e.transaction_version = t.sync_version) ORDER BY t.id",
      {core::DEFAULT_MASTER_DATA_DEVICE_ID});
}

// The queries passed here select the constant 1, so a value coming back means that a row matched.
bool any_row(Connection& connection, const std::string& sql) {
  return connection.scalar(sql).has_value();
}

// Reads the identities back from the file after `fill_stamps` and before the unique index is
// built, so that a problem is reported with the table and the kind of fault instead of as a bare
// constraint error. `master` has to be in the order of `MASTER_TABLES`.
void check_identities(Connection& connection, bool transactions, const MasterPresence& master) {
  if (transactions) {
    if (any_row(connection,
                "SELECT 1 FROM transactions WHERE sync_id IS NULL OR trim(sync_id) = '' LIMIT 1")) {
      throw DatabaseSchemaError(
          "Migration v2 -> v3 failed: one or more transactions have an empty sync_id.");
    }
    if (any_row(connection,
                "SELECT 1 FROM transactions GROUP BY sync_id HAVING COUNT(*) > 1 LIMIT 1")) {
      throw DatabaseSchemaError(
          "Migration v2 -> v3 failed: duplicated transaction sync_id values were found.");
    }
  }
  for (std::size_t i = 0; i < std::size(MASTER_TABLES); ++i) {
    if (!master[i])
      continue;
    const std::string_view table = MASTER_TABLES[i].table;
    if (any_row(
            connection,
            fmt::format("SELECT 1 FROM {} WHERE global_id IS NULL OR trim(global_id) = '' LIMIT 1",
                        table))) {
      throw DatabaseSchemaError(fmt::format(
          "Migration v2 -> v3 failed: one or more rows in '{}' have an empty global_id.", table));
    }
    if (any_row(connection,
                fmt::format("SELECT 1 FROM {} GROUP BY global_id HAVING COUNT(*) > 1 LIMIT 1",
                            table))) {
      throw DatabaseSchemaError(fmt::format(
          "Migration v2 -> v3 failed: duplicated global_id values were found in '{}'.", table));
    }
  }
}

// `master_data_updated_at`: the latest change of any master record, or now
// when there is none.
void write_master_data_updated_at(Connection& connection, const MasterPresence& master) {
  std::optional<std::string> latest;
  for (std::size_t i = 0; i < std::size(MASTER_TABLES); ++i) {
    if (!master[i])
      continue;
    const std::optional<Value> largest =
        connection.scalar(fmt::format("SELECT MAX(updated_at) FROM {}", MASTER_TABLES[i].table));
    // MAX over an empty table still returns one row, holding NULL, so both cases have to be passed
    // over.
    if (!largest || largest->is_null())
      continue;
    std::string normalized = core::normalize_utc_iso(*largest);
    // Times are compared as text, here and by MAX above. This holds only as long as the sync form
    // sorts in time order, which is why the rows must be stamped first.
    if (!latest || normalized > *latest)
      latest = std::move(normalized);
  }
  const std::string value = latest.value_or(sync_now());
  const std::string_view key = core::MASTER_DATA_UPDATED_AT_SETTING;
  // Update first, insert when no row was changed: this needs no unique constraint on
  // `settings.key`, which an upsert would.
  if (connection.execute("UPDATE settings SET value = ? WHERE key = ?", {value, key}) == 0) {
    connection.execute("INSERT INTO settings (key, value) VALUES (?, ?)", {key, value});
  }
}

// Runs in step 2 to 3 and again in step 4 to 5. A second pass finds the columns present, keeps
// valid identities, adds no event twice and leaves existing indexes alone. The order matters:
// columns, stamps, event tables, events, check, and the unique index only after that. A missing
// table is skipped.
void sync_backfill(Connection& connection) {
  MasterPresence master{};
  // Looked up once and reused throughout, as nothing below creates or drops one of these tables.
  for (std::size_t i = 0; i < std::size(MASTER_TABLES); ++i) {
    master[i] = table_exists(connection, MASTER_TABLES[i].table);
  }
  const bool transactions = table_exists(connection, "transactions");

  for (std::size_t i = 0; i < std::size(MASTER_TABLES); ++i) {
    if (!master[i])
      continue;
    const std::string_view table = MASTER_TABLES[i].table;
    // `fill_stamps` names the update time and device columns without looking for them, so they
    // have to exist before it runs.
    add_column(connection, table, "global_id", "TEXT");
    add_column(connection, table, "updated_at", "TEXT");
    add_column(connection, table, "sync_version", "INTEGER NOT NULL DEFAULT 1");
    add_column(connection, table, "last_modified_by_device_id", "TEXT");
  }
  if (transactions) {
    add_column(connection, "transactions", "sync_id", "TEXT");
    add_column(connection, "transactions", "sync_version", "INTEGER NOT NULL DEFAULT 1");
    add_column(connection, "transactions", "updated_at", "TEXT");
    add_column(connection, "transactions", "last_modified_by_device_id", "TEXT");
  }

  for (std::size_t i = 0; i < std::size(MASTER_TABLES); ++i) {
    if (master[i])
      fill_stamps(connection, MASTER_TABLES[i]);
  }
  if (transactions)
    fill_stamps(connection, TRANSACTIONS_TABLE);

  connection.exec_script(SYNC_TABLES_DDL);
  if (transactions)
    add_create_events(connection);

  check_identities(connection, transactions, master);

  if (table_exists(connection, "settings"))
    write_master_data_updated_at(connection, master);

  // Building the unique index fails on duplicates, so it waits until the identities are filled and
  // checked. On a second pass it is already there, and the clearing in `fill_stamps` is what keeps
  // the updates from running into it.
  if (transactions) {
    connection.exec_script(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_transactions_sync_id ON transactions (sync_id);"
        "CREATE INDEX IF NOT EXISTS idx_transactions_updated_at ON transactions (updated_at);");
  }
  // The first of these exists already if `add_create_events` ran; a file without a transactions
  // table gets it here.
  connection.exec_script(
      "CREATE INDEX IF NOT EXISTS idx_events_transaction_sync_id ON transaction_sync_events "
      "(transaction_sync_id);"
      "CREATE INDEX IF NOT EXISTS idx_events_event_id ON transaction_sync_events (event_id);");
}

// ------------------------------------------------------------ 2 -> 3

void migrate_v2_to_v3(Connection& connection) {
  // Leaves one default account, the one with the lowest id: with defaults 2, 5 and 7, accounts 5
  // and 7 are reset. With no default at all, MIN gives NULL and no row changes.
  connection.exec_script(
      "UPDATE accounts SET is_default = 0 WHERE is_default = 1 AND "
      "id <> (SELECT MIN(id) FROM accounts WHERE is_default = 1)");
  // Has to come before the two indexes below, which are built on this table.
  connection.exec_script(
      "CREATE TABLE IF NOT EXISTS income_expense_relations ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "income_category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE, "
      "expense_category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE, "
      "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)");
  create_named_index(connection, "uq_income_expense_relations_expense");
  create_named_index(connection, "idx_income_expense_relations_income");
  sync_backfill(connection);
}

// ------------------------------------------------------------ 3 -> 4

void migrate_v3_to_v4(Connection& connection) {
  // Existing transactions start as not reconciled, with no reconciliation time. The columns come
  // first because the index pass at the end of this step also covers the transactions table.
  add_column(connection, "transactions", "is_reconciled", "INTEGER NOT NULL DEFAULT 0");
  add_column(connection, "transactions", "reconciled_at", "TIMESTAMP");
  // With foreign keys enforced, deleting an account takes its groups and, through them, their
  // matches; deleting a transaction takes the matches that point at it.
  connection.exec_script(R"(
CREATE TABLE IF NOT EXISTS reconciliation_groups (
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  date_from DATE NOT NULL,
  date_to DATE NOT NULL,
  created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE IF NOT EXISTS reconciliation_matches (
  id TEXT PRIMARY KEY,
  reconciliation_group_id TEXT NOT NULL REFERENCES reconciliation_groups(id) ON DELETE CASCADE,
  system_transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  external_reference TEXT,
  external_date DATE NOT NULL,
  external_description TEXT,
  external_amount_cents INTEGER NOT NULL,
  external_item_key TEXT NOT NULL);
)");
  create_reconciliation_indexes(connection);
  write_version_row(connection, 4);
}

// ------------------------------------------------------------ 4 -> 5

// For files that reached version 4 without the sync backfill.
void migrate_v4_to_v5(Connection& connection) {
  sync_backfill(connection);
  write_version_row(connection, 5);
  // A file that goes through step 3 to 4 as well gets here for the second time, so the SQL from
  // `build_create_index_sql` has to accept an index that exists.
  create_reconciliation_indexes(connection);
}

using MigrationStep = void (*)(Connection&);

// A step takes the file from `from` to the next version. Raising `user_version` is left to
// `migrate_database`.
struct Migration {
  int from;
  MigrationStep step;
};

// There must be an entry for every version from the oldest supported one up to the one before
// `SCHEMA_VERSION`. A new schema version needs its step here, or `migrate_database` throws when it
// gets that far.
constexpr Migration MIGRATIONS[] = {
    {1, migrate_v1_to_v2},
    {2, migrate_v2_to_v3},
    {3, migrate_v3_to_v4},
    {4, migrate_v4_to_v5},
};

MigrationStep find_step(int from) {
  for (const Migration& migration : MIGRATIONS) {
    if (migration.from == from)
      return migration.step;
  }
  return nullptr;
}

// ------------------------------------------------- older layouts

// A table the steps create, or a column they add, from the step that
// starts at `from`: a file at a later version has it already.
struct AddedByStep {
  std::string_view table;
  std::string_view column;  // empty: the whole table
  int from;
};

constexpr AddedByStep ADDED_BY_STEPS[] = {
    {"income_expense_relations", "", 2},  {"reconciliation_groups", "", 3},
    {"reconciliation_matches", "", 3},    {"transactions", "is_reconciled", 3},
    {"transactions", "reconciled_at", 3},
};

// Read or written by the steps and by the schema set-up and seeds that
// follow them (the ledger's triggers, the default currencies, settings and
// account), whatever the version.
struct NeededColumn {
  std::string_view table;
  std::string_view column;
};

// Money columns and indexed columns are asked for from their own lists, and a name that appears in
// more than one is reported once. Columns that the sync backfill adds, such as `global_id`, are
// not listed, as an older file may rightly lack them.
constexpr NeededColumn ALWAYS_NEEDED[] = {
    {"accounts", "id"},
    {"accounts", "name"},
    {"accounts", "account_type"},
    {"accounts", "currency"},
    {"accounts", "is_default"},
    {"accounts", "created_at"},
    {"categories", "id"},
    {"tags", "id"},
    {"savings_goals", "id"},
    {"transactions", "id"},
    {"transactions", "is_transfer"},
    {"transactions", "payment_method"},
    {"settings", "key"},
    {"settings", "value"},
    {"currencies", "code"},
    {"currencies", "name"},
    {"currencies", "region"},
    {"budget_master", "is_default_year"},
};

// True while the step that adds the item is still to run. For `transactions.is_reconciled`, added
// from version 3, a file at version 3 may lack it, but at version 4 its absence is a gap.
bool added_by_later_step(std::string_view table, std::string_view column, int version) {
  return std::any_of(
      std::begin(ADDED_BY_STEPS), std::end(ADDED_BY_STEPS), [&](const AddedByStep& added) {
        return added.table == table && (added.column.empty() || added.column == column) &&
               version <= added.from;
      });
}

}  // namespace

// Gathers everything that is missing instead of stopping at the first, so that one message names
// it all. Nothing comes back when the layout is complete; a database error other than a busy file
// is returned as a reason too, not thrown.
std::optional<CatalogWords> older_layout_gap(const std::filesystem::path& path, int version) {
  std::vector<std::string> missing;
  try {
    FileView view(path);
    Connection& connection = view.connection();
    const auto need = [&](std::string_view table, std::string_view column) {
      // A missing table is named once, not once per column.
      std::string entry(table);
      // Without a transactions table the entry is "transactions"; with a currencies table that
      // lacks one column it is "currencies.region".
      if (table_exists(connection, table)) {
        if (has_column(connection, table, column))
          return;
        entry += "." + std::string(column);
      }
      if (std::find(missing.begin(), missing.end(), entry) == missing.end())
        missing.push_back(std::move(entry));
    };
    // At version 1 the cents columns are still to be made, so the old amounts are what must be
    // there. From version 2 on only the cents are asked for.
    for (const MoneyColumn& money : MONEY_COLUMNS)
      need(money.table, version == 1 ? money.old_column : money.new_column);
    for (const SchemaIndexSpec& spec : SCHEMA_INDEX_SPECS()) {
      for (const std::string_view column : spec.columns) {
        if (!added_by_later_step(spec.table, column, version))
          need(spec.table, column);
      }
    }
    for (const NeededColumn& needed : ALWAYS_NEEDED)
      need(needed.table, needed.column);
  } catch (const DatabaseBusyError&) {
    // A locked file says nothing about its layout, so the error goes on to the caller instead of
    // becoming a finding. This handler has to stand before the one for `DatabaseError`.
    throw;
  } catch (const DatabaseError& e) {
    return sqlite_reason(e);
  }
  if (missing.empty())
    return std::nullopt;
  return CatalogWords{
      "db.file.lacks_older_layout",
      {{"version", version}, {"missing", fmt::format("{}", fmt::join(missing, ", "))}}};
}

std::optional<std::string> missing_older_layout(const std::filesystem::path& path, int version) {
  const std::optional<CatalogWords> gap = older_layout_gap(path, version);
  if (!gap)
    return std::nullopt;
  return english(*gap);
}

int get_current_schema_version() {
  return SCHEMA_VERSION;
}

namespace {

// "<stem>.pre-v<version>-migration-<stamp>.db", the stem cut so that the
// name fits the file system's limit.
std::string pre_migration_copy_name(std::string_view stem, int version, std::string_view stamp) {
  // For stem "home" and version 3 the name is "home.pre-v3-migration-<stamp>.db".
  // `is_pre_migration_copy_name` builds its pattern through this function too, so a change of
  // format here reaches both the making and the finding of copies.
  return core::name_within_limit("", stem, fmt::format(".pre-v{}-migration-{}.db", version, stamp));
}

// Whether `name` is that of a pre-migration copy of the database whose stem
// is `stem`, read at `version`: eight digits, a hyphen, six digits.
bool is_pre_migration_copy_name(std::string_view name, std::string_view stem, int version) {
  constexpr std::string_view STAMP = "00000000-000000";
  // The placeholder is as long as a real stamp, so a long stem is cut at the same place as in the
  // copy's own name.
  const std::string sample = pre_migration_copy_name(stem, version, STAMP);
  // Equal lengths also keep the index into `name` within range in the loop below.
  if (name.size() != sample.size())
    return false;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (sample[i] == '0' ? !digit : name[i] != sample[i])
      return false;
  }
  return true;
}

}  // namespace

void remove_pre_migration_copies(const std::filesystem::path& database_path) {
  namespace fs = std::filesystem;
  // A bare file name has an empty parent path, which a directory iterator cannot open, so the
  // current folder is named outright.
  const fs::path folder =
      database_path.has_parent_path() ? database_path.parent_path() : fs::path(".");
  const std::string stem = database_path.stem().string();
  std::error_code ec;
  // Paths are collected first and removed after the scan, since it is unspecified whether a
  // directory iterator notices entries removed while it runs. An error ends the scan without
  // throwing, and whatever was found by then is still removed.
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Copies of every migratable version are looked for, not just of the file's present one.
    for (int version = MIN_MIGRATABLE_SCHEMA_VERSION; version < SCHEMA_VERSION; ++version) {
      if (is_pre_migration_copy_name(name, stem, version)) {
        found.push_back(it->path());
        break;
      }
    }
  }
  // Only the copies a start made (own_files.hpp), with their journals.
  for (const fs::path& copy : found)
    core::remove_claimed(copy);
}

// Has to run before `migrate_database`, while the content still matches the `version` in the
// copy's name. It returns the path of the finished copy; if copying fails, nothing of it is meant
// to stay and the error goes on.
std::filesystem::path create_pre_migration_backup(Connection& connection,
                                                  const std::filesystem::path& database_path,
                                                  int version) {
  // The file is still at `version`, so a copy an earlier start made of it
  // (a start that failed or was killed) holds what the new one will: it
  // goes first, so that copies never pile up on the disk.
  remove_pre_migration_copies(database_path);
  const std::time_t secs = std::chrono::system_clock::to_time_t(core::clock_now());
  std::tm local{};
  localtime_r(&secs, &local);
  // `tm_year` counts from 1900 and `tm_mon` from 0. The padding gives the fixed eight and six
  // digits by which the copies are found again.
  const std::string stamp =
      fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::filesystem::path copy =
      database_path.parent_path() /
      pre_migration_copy_name(database_path.stem().string(), version, stamp);
  // Made here and claimed before SQLite writes into it: whatever stops the
  // copy part way (a full disk, a kill) leaves a file the next start can
  // tell is the program's. A file of that name that is not is left alone.
  const int fd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL makes a name that is already taken, even by a symbolic link, an error, so no existing
  // file has been touched when this throws.
  if (fd < 0)
    throw FileError(fmt::format("Cannot create the copy {}: {}", copy.string(),
                                std::error_code(errno, std::generic_category()).message()));
  core::claim_file(fd);
  ::close(fd);
  // Remembers which file was made here, so that the clean-up below goes by more than the path.
  const core::MadeFile made = core::identify_made(copy);
  // Work pending on this connection is committed so that it belongs to the state being copied. The
  // caller cannot roll it back afterwards.
  if (connection.in_transaction())
    connection.exec_script("COMMIT");
  try {
    backup_database(connection, copy);
  } catch (...) {
    core::remove_made(copy, made);
    throw;
  }
  return copy;
}

// Returns whether anything was migrated. A file at the target version or beyond is left alone and
// gives false; going from 2 to 5 runs the steps for 2, 3 and 4 in turn.
bool migrate_database(Connection& connection, int from_version, int target_version) {
  if (from_version >= target_version)
    return false;
  // Checked before the transaction opens, so an unsupported file is refused without a write.
  if (from_version < MIN_MIGRATABLE_SCHEMA_VERSION) {
    throw DatabaseSchemaError(fmt::format(
        "Schema version {} is not supported for in-place migration. Pre-0.0.1a2 databases remain "
        "unsupported.",
        from_version));
  }
  in_one_transaction(connection, [&] {
    // Records the starting version first, so the history also shows where the file came from.
    write_version_row(connection, from_version);
    int current = from_version;
    while (current < target_version) {
      const MigrationStep step = find_step(current);
      if (step == nullptr) {
        throw DatabaseSchemaError(fmt::format(
            "No migration path exists from schema version {} to {}.", current, target_version));
      }
      step(connection);
      ++current;
      connection.exec_script(fmt::format("PRAGMA user_version = {}", current));
      write_version_row(connection, current);
    }
  });
  return true;
}

}  // namespace kelvo::db

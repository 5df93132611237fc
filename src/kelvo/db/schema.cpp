/*
 * Defines the SQLite schema of a ledger file, sets it up, and judges whether a file on disk can be
 * used with it. Set-up runs the table definitions, the named indexes and the clean-up of earlier
 * indexes in one transaction, then stamps the version. Inspection goes the other way: it opens a
 * path through a view, lists the tables, may check the pages, reads the version and boils all this
 * down to a status word. Both sides rest on the constant lists here, so a new table or index has
 * to be entered in each list that concerns it. Faults travel as a message key with arguments, from
 * which the English text is made.
 */
#include "kelvo/db/schema.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/file_view.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/paths.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

namespace {

// Table definitions in creation order: a table that another names through a
// declared foreign key comes first. The indexes after each table serve its
// unique columns and declared foreign keys; one that a named index below
// repeats column for column takes that index's name, so that the file keeps
// one b-tree for both, which every write of the table would otherwise keep
// twice.
constexpr std::string_view TABLES[] = {
    R"(CREATE TABLE IF NOT EXISTS "accounts" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "name" VARCHAR(255) NOT NULL,
  "balance_cents" INTEGER NOT NULL,
  "account_type" VARCHAR(255) NOT NULL,
  "currency" VARCHAR(255) NOT NULL,
  "is_default" INTEGER NOT NULL,
  "created_at" DATETIME NOT NULL,
  "global_id" VARCHAR(255),
  "updated_at" DATETIME,
  "sync_version" INTEGER NOT NULL,
  "last_modified_by_device_id" VARCHAR(255));
CREATE UNIQUE INDEX IF NOT EXISTS "accounts_name" ON "accounts" ("name");
CREATE UNIQUE INDEX IF NOT EXISTS "accounts_global_id" ON "accounts" ("global_id");)",

    R"(CREATE TABLE IF NOT EXISTS "categories" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "name" VARCHAR(255) NOT NULL,
  "type" VARCHAR(255) NOT NULL,
  "color" VARCHAR(255) NOT NULL,
  "icon" VARCHAR(255) NOT NULL,
  "is_savings" INTEGER NOT NULL,
  "parent_id" INTEGER,
  "global_id" VARCHAR(255),
  "updated_at" DATETIME,
  "sync_version" INTEGER NOT NULL,
  "last_modified_by_device_id" VARCHAR(255));
CREATE UNIQUE INDEX IF NOT EXISTS "categories_name" ON "categories" ("name");
CREATE UNIQUE INDEX IF NOT EXISTS "categories_global_id" ON "categories" ("global_id");)",

    R"(CREATE TABLE IF NOT EXISTS "transactions" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "account_id" INTEGER,
  "type" VARCHAR(255) NOT NULL,
  "amount_cents" INTEGER NOT NULL,
  "description" TEXT,
  "category" VARCHAR(255),
  "category_id" INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  "subcategory" VARCHAR(255),
  "note" TEXT,
  "payment_method" VARCHAR(255) NOT NULL,
  "receipt_path" TEXT,
  "to_account_id" INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
  "is_transfer" INTEGER NOT NULL,
  "exchange_rate" REAL,
  "converted_amount_cents" INTEGER,
  "is_reconciled" INTEGER NOT NULL,
  "reconciled_at" DATETIME,
  "date" DATE NOT NULL,
  "created_at" DATETIME NOT NULL,
  "sync_id" VARCHAR(255),
  "sync_version" INTEGER NOT NULL,
  "updated_at" DATETIME,
  "last_modified_by_device_id" VARCHAR(255),
  "currency" VARCHAR(255),
  FOREIGN KEY ("account_id") REFERENCES "accounts" ("id") ON DELETE SET NULL);
CREATE INDEX IF NOT EXISTS "idx_transactions_account_id" ON "transactions" ("account_id");
CREATE UNIQUE INDEX IF NOT EXISTS "transactions_sync_id" ON "transactions" ("sync_id");)",

    R"(CREATE TABLE IF NOT EXISTS "buckets" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "name" VARCHAR(255) NOT NULL,
  "budget_amount_cents" INTEGER NOT NULL,
  "spent_amount_cents" INTEGER NOT NULL,
  "period" VARCHAR(255) NOT NULL,
  "start_day" INTEGER NOT NULL,
  "end_day" INTEGER NOT NULL,
  "alert_threshold" REAL NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS "buckets_name" ON "buckets" ("name");)",

    R"(CREATE TABLE IF NOT EXISTS "settings" (
  "key" VARCHAR(255) NOT NULL PRIMARY KEY,
  "value" TEXT);)",

    R"(CREATE TABLE IF NOT EXISTS "currencies" (
  "code" VARCHAR(255) NOT NULL PRIMARY KEY,
  "name" VARCHAR(255) NOT NULL,
  "region" VARCHAR(255) NOT NULL);)",

    R"(CREATE TABLE IF NOT EXISTS "tags" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "name" VARCHAR(255) NOT NULL,
  "icon" VARCHAR(255) NOT NULL,
  "color" VARCHAR(255) NOT NULL,
  "created_at" DATETIME NOT NULL,
  "global_id" VARCHAR(255),
  "updated_at" DATETIME,
  "sync_version" INTEGER NOT NULL,
  "last_modified_by_device_id" VARCHAR(255));
CREATE UNIQUE INDEX IF NOT EXISTS "tags_name" ON "tags" ("name");
CREATE UNIQUE INDEX IF NOT EXISTS "tags_global_id" ON "tags" ("global_id");)",

    R"(CREATE TABLE IF NOT EXISTS "transaction_tags" (
  "transaction_id" INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  "tag_id" INTEGER NOT NULL,
  PRIMARY KEY ("transaction_id", "tag_id"),
  FOREIGN KEY ("tag_id") REFERENCES "tags" ("id") ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS "idx_transaction_tags_tag_id" ON "transaction_tags" ("tag_id");)",

    R"(CREATE TABLE IF NOT EXISTS "savings_goals" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "name" VARCHAR(255) NOT NULL,
  "target_amount_cents" INTEGER NOT NULL,
  "current_amount_cents" INTEGER NOT NULL,
  "currency" VARCHAR(255) NOT NULL,
  "category_id" INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  "target_date" VARCHAR(255),
  "created_at" DATETIME NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS "savings_goals_name" ON "savings_goals" ("name");)",

    R"(CREATE TABLE IF NOT EXISTS "recurring_transactions" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "account_id" INTEGER,
  "type" VARCHAR(255) NOT NULL,
  "amount_cents" INTEGER NOT NULL,
  "description" TEXT,
  "category" VARCHAR(255),
  "category_id" INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  "note" TEXT,
  "day_of_month" INTEGER NOT NULL,
  FOREIGN KEY ("account_id") REFERENCES "accounts" ("id") ON DELETE SET NULL);
CREATE INDEX IF NOT EXISTS "recurring_transactions_account_id" ON "recurring_transactions" ("account_id");)",

    R"(CREATE TABLE IF NOT EXISTS "recurring_transaction_tags" (
  "recurring_id" INTEGER NOT NULL REFERENCES recurring_transactions(id) ON DELETE CASCADE,
  "tag_id" INTEGER NOT NULL,
  PRIMARY KEY ("recurring_id", "tag_id"),
  FOREIGN KEY ("tag_id") REFERENCES "tags" ("id") ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS "idx_recurring_transaction_tags_tag_id" ON "recurring_transaction_tags" ("tag_id");)",

    R"(CREATE TABLE IF NOT EXISTS "budget_master" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "code" VARCHAR(255) NOT NULL,
  "year" INTEGER NOT NULL,
  "is_default_year" INTEGER NOT NULL,
  "currency" VARCHAR(255) NOT NULL,
  "created_at" DATETIME NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS "budget_master_code" ON "budget_master" ("code");)",

    R"(CREATE TABLE IF NOT EXISTS "budget_detail" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "budget_id" INTEGER NOT NULL,
  "category_id" INTEGER NOT NULL,
  "year" INTEGER NOT NULL,
  "month" INTEGER NOT NULL,
  "amount_cents" INTEGER NOT NULL,
  FOREIGN KEY ("budget_id") REFERENCES "budget_master" ("id") ON DELETE CASCADE,
  FOREIGN KEY ("category_id") REFERENCES "categories" ("id") ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS "idx_budget_detail_budget_id" ON "budget_detail" ("budget_id");
CREATE INDEX IF NOT EXISTS "idx_budget_detail_category_id" ON "budget_detail" ("category_id");
CREATE UNIQUE INDEX IF NOT EXISTS "budget_detail_budget_id_category_id_year_month" ON "budget_detail" ("budget_id", "category_id", "year", "month");)",

    R"(CREATE TABLE IF NOT EXISTS "insight_events" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "user_id" INTEGER NOT NULL,
  "transaction_id" INTEGER NOT NULL,
  "insight_code" VARCHAR(255) NOT NULL,
  "message" TEXT NOT NULL,
  "priority" INTEGER NOT NULL,
  "created_at" DATETIME NOT NULL,
  "period_key" VARCHAR(255) NOT NULL,
  "extra_context" TEXT);)",

    R"(CREATE TABLE IF NOT EXISTS "achievement_events" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "user_id" INTEGER NOT NULL,
  "transaction_id" INTEGER NOT NULL,
  "achievement_code" VARCHAR(255) NOT NULL,
  "message" TEXT NOT NULL,
  "priority" INTEGER NOT NULL,
  "created_at" DATETIME NOT NULL,
  "period_key" VARCHAR(255) NOT NULL,
  "extra_context" TEXT);)",

    R"(CREATE TABLE IF NOT EXISTS "achievement_counters" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "user_id" INTEGER NOT NULL,
  "counter_key" VARCHAR(255) NOT NULL,
  "counter_value" INTEGER NOT NULL,
  "updated_at" DATETIME NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS "achievement_counters_user_id_counter_key" ON "achievement_counters" ("user_id", "counter_key");)",

    R"(CREATE TABLE IF NOT EXISTS "message_events" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "user_id" INTEGER NOT NULL,
  "message_code" VARCHAR(255) NOT NULL,
  "message_type" VARCHAR(255) NOT NULL,
  "source_event_type" VARCHAR(255) NOT NULL,
  "source_event_id" INTEGER,
  "period_key" VARCHAR(255),
  "reference_date" DATE,
  "context_category_id" INTEGER,
  "context_amount_cents" INTEGER,
  "context_source" VARCHAR(255),
  "shown_at" DATETIME NOT NULL,
  "priority" INTEGER NOT NULL,
  "message_text" TEXT NOT NULL);)",

    R"(CREATE TABLE IF NOT EXISTS "reconciliation_groups" (
  "id" VARCHAR(255) NOT NULL PRIMARY KEY,
  "account_id" INTEGER NOT NULL,
  "date_from" DATE NOT NULL,
  "date_to" DATE NOT NULL,
  "created_at" DATETIME NOT NULL,
  FOREIGN KEY ("account_id") REFERENCES "accounts" ("id") ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS "reconciliation_groups_account_id" ON "reconciliation_groups" ("account_id");)",

    R"(CREATE TABLE IF NOT EXISTS "reconciliation_matches" (
  "id" VARCHAR(255) NOT NULL PRIMARY KEY,
  "reconciliation_group_id" VARCHAR(255) NOT NULL,
  "system_transaction_id" INTEGER NOT NULL,
  "external_reference" VARCHAR(255),
  "external_date" DATE NOT NULL,
  "external_description" TEXT,
  "external_amount_cents" INTEGER NOT NULL,
  "external_item_key" VARCHAR(255) NOT NULL,
  FOREIGN KEY ("reconciliation_group_id") REFERENCES "reconciliation_groups" ("id") ON DELETE CASCADE,
  FOREIGN KEY ("system_transaction_id") REFERENCES "transactions" ("id") ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS "idx_reconciliation_matches_group" ON "reconciliation_matches" ("reconciliation_group_id");
CREATE INDEX IF NOT EXISTS "idx_reconciliation_matches_transaction" ON "reconciliation_matches" ("system_transaction_id");)",

    R"(CREATE TABLE IF NOT EXISTS "income_expense_relations" (
  "id" INTEGER NOT NULL PRIMARY KEY,
  "income_category_id" INTEGER NOT NULL,
  "expense_category_id" INTEGER NOT NULL,
  "created_at" DATETIME NOT NULL,
  FOREIGN KEY ("income_category_id") REFERENCES "categories" ("id") ON DELETE CASCADE,
  FOREIGN KEY ("expense_category_id") REFERENCES "categories" ("id") ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS "idx_income_expense_relations_income" ON "income_expense_relations" ("income_category_id");
CREATE UNIQUE INDEX IF NOT EXISTS "uq_income_expense_relations_expense" ON "income_expense_relations" ("expense_category_id");)",

    R"(CREATE TABLE IF NOT EXISTS "schema_version" (
  "version" INTEGER NOT NULL PRIMARY KEY,
  "applied_at" DATETIME NOT NULL,
  "status" VARCHAR(255) NOT NULL);)",

    R"(CREATE TABLE IF NOT EXISTS "sync_devices" (
  "device_id" VARCHAR(255) NOT NULL PRIMARY KEY,
  "device_name" VARCHAR(255) NOT NULL,
  "platform" VARCHAR(255) NOT NULL,
  "app_id" VARCHAR(255) NOT NULL,
  "created_at" DATETIME NOT NULL,
  "last_seen_at" DATETIME NOT NULL,
  "last_acked_event_id" INTEGER NOT NULL);)",

    R"(CREATE TABLE IF NOT EXISTS "transaction_sync_events" (
  "event_id" INTEGER NOT NULL PRIMARY KEY,
  "transaction_sync_id" VARCHAR(255) NOT NULL,
  "operation" VARCHAR(255) NOT NULL,
  "transaction_version" INTEGER NOT NULL,
  "device_id" VARCHAR(255) NOT NULL,
  "created_at" DATETIME NOT NULL);)",

    R"(CREATE TABLE IF NOT EXISTS "transaction_tombstones" (
  "transaction_sync_id" VARCHAR(255) NOT NULL PRIMARY KEY,
  "last_deleted_version" INTEGER NOT NULL,
  "deleted_by_device_id" VARCHAR(255) NOT NULL,
  "deleted_at" DATETIME NOT NULL);)",
};

// Tables and the columns whose old/new pair marks the first schema.
constexpr std::string_view VERSION1_TABLES[] = {"tags",
                                                "buckets",
                                                "accounts",
                                                "settings",
                                                "categories",
                                                "currencies",
                                                "transactions",
                                                "budget_detail",
                                                "budget_master",
                                                "savings_goals",
                                                "insight_events",
                                                "message_events",
                                                "transaction_tags",
                                                "achievement_events",
                                                "achievement_counters",
                                                "recurring_transactions",
                                                "recurring_transaction_tags"};

// One amount column under its old and its new name. The layout counts as the first one when the
// old name is there and the new one is not, so both names are needed to tell the two apart.
struct ColumnPair {
  std::string_view table;
  std::string_view old_column;
  std::string_view new_column;
};
// Each table named here is also in `VERSION1_TABLES`, so by the time `has_version1_layout` asks
// for its columns the table is known to exist. Keep it so when adding a pair.
constexpr ColumnPair VERSION1_COLUMNS[] = {
    {"accounts", "balance", "balance_cents"},
    {"transactions", "amount", "amount_cents"},
    {"buckets", "budget_amount", "budget_amount_cents"},
    {"recurring_transactions", "amount", "amount_cents"},
    {"savings_goals", "target_amount", "target_amount_cents"},
    {"budget_detail", "amount", "amount_cents"},
    {"message_events", "context_amount", "context_amount_cents"},
};

// Names of the ordinary tables, without SQLite's own such as `sqlite_sequence`. A file that holds
// nothing but those therefore gives an empty set, which the inspection reports as "empty".
std::set<std::string> list_tables(Connection& connection) {
  std::set<std::string> tables;
  // An underscore is a wildcard in LIKE, so it is escaped: unescaped, the pattern would also hide
  // a table called "sqliteXnotes". The doubled backslashes are C++ spelling; SQLite sees a single
  // one in both places.
  Statement stmt = connection.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE "
      "'\\'");
  while (stmt.step())
    tables.insert(stmt.text(0));
  return tables;
}

std::set<std::string> table_columns(Connection& connection, std::string_view table) {
  std::set<std::string> columns;
  Statement stmt = connection.prepare("SELECT name FROM pragma_table_info(?)");
  stmt.bind(1, Value(table));
  while (stmt.step())
    columns.insert(stmt.text(0));
  return columns;
}

}  // namespace

// The tables a file of the current version must have. The names have to match those in `TABLES`:
// one entered here but not created there would make the inspection call every freshly set-up file
// invalid, while one created there but left out here would not be missed when absent. The set is
// built on the first call and lives until the program ends, so callers may keep the reference.
const std::set<std::string>& EXPECTED_TABLES() {
  static const std::set<std::string> tables = {"accounts",
                                               "transactions",
                                               "buckets",
                                               "settings",
                                               "currencies",
                                               "categories",
                                               "tags",
                                               "transaction_tags",
                                               "savings_goals",
                                               "recurring_transactions",
                                               "recurring_transaction_tags",
                                               "budget_master",
                                               "budget_detail",
                                               "insight_events",
                                               "achievement_events",
                                               "achievement_counters",
                                               "message_events",
                                               "reconciliation_groups",
                                               "reconciliation_matches",
                                               "income_expense_relations",
                                               "schema_version",
                                               "sync_devices",
                                               "transaction_sync_events",
                                               "transaction_tombstones"};
  return tables;
}

// The named indexes, each as name, table, columns and, where needed, uniqueness and a WHERE
// condition. Several also stand in `TABLES` under the same name; whichever statement runs first
// makes the index and the second does nothing, so the two definitions have to agree. Changing the
// columns of an entry under its old name has no effect on files that already have that index.
const std::vector<SchemaIndexSpec>& SCHEMA_INDEX_SPECS() {
  // The unique indexes with a condition are rules on the data, not just search aids.
  // `uq_accounts_single_default` covers only rows with `is_default = 1`, where the indexed value
  // is the same for all, so a second default account is refused while any number of other accounts
  // may exist. `idx_budget_master_default_per_year` does the same per year: one default budget for
  // 2024 and one for 2025 can stand together, two for 2024 cannot.
  static const std::vector<SchemaIndexSpec> specs = {
      {"idx_transactions_account_id", "transactions", {"account_id"}},
      {"idx_transactions_date", "transactions", {"date"}},
      {"idx_transactions_type", "transactions", {"type"}},
      {"idx_transactions_category", "transactions", {"category"}},
      {"idx_transactions_category_id", "transactions", {"category_id"}},
      {"idx_transactions_date_type", "transactions", {"date", "type"}},
      {"idx_transactions_category_account_date",
       "transactions",
       {"category", "account_id", "date"}},
      {"idx_transactions_is_reconciled", "transactions", {"is_reconciled"}},
      {"idx_transactions_reconciled_at", "transactions", {"reconciled_at"}},
      {"idx_budget_detail_budget_id", "budget_detail", {"budget_id"}},
      {"idx_budget_detail_category_id", "budget_detail", {"category_id"}},
      {"idx_budget_master_default_per_year",
       "budget_master",
       {"year"},
       true,
       "is_default_year = 1"},
      {"uq_accounts_single_default", "accounts", {"is_default"}, true, "is_default = 1"},
      {"idx_categories_type", "categories", {"type"}},
      {"idx_categories_is_savings", "categories", {"is_savings"}},
      {"idx_categories_parent_id", "categories", {"parent_id"}},
      {"idx_transaction_tags_transaction_id", "transaction_tags", {"transaction_id"}},
      {"idx_transaction_tags_tag_id", "transaction_tags", {"tag_id"}},
      {"idx_recurring_transaction_tags_recurring_id",
       "recurring_transaction_tags",
       {"recurring_id"}},
      {"idx_recurring_transaction_tags_tag_id", "recurring_transaction_tags", {"tag_id"}},
      {"idx_insight_events_tx", "insight_events", {"transaction_id"}},
      {"idx_insight_events_period", "insight_events", {"period_key", "insight_code"}},
      {"idx_insight_events_created_at", "insight_events", {"created_at"}},
      {"idx_achievement_events_tx", "achievement_events", {"transaction_id"}},
      {"idx_achievement_events_period", "achievement_events", {"period_key", "achievement_code"}},
      {"idx_message_events_code_type", "message_events", {"message_code", "message_type"}},
      {"idx_message_events_source", "message_events", {"source_event_type", "source_event_id"}},
      {"idx_message_events_reference_date", "message_events", {"reference_date"}},
      {"idx_message_events_period_category",
       "message_events",
       {"period_key", "context_category_id"}},
      {"idx_message_events_shown_at", "message_events", {"shown_at"}},
      {"uq_message_events_tx_type",
       "message_events",
       {"source_event_type", "source_event_id", "message_type"},
       true,
       "source_event_type = 'transaction' AND source_event_id IS NOT NULL"},
      {"uq_message_events_daily_reference",
       "message_events",
       {"source_event_type", "message_type", "reference_date"},
       true,
       "source_event_type = 'app_start' AND message_type = 'daily_context' AND reference_date IS "
       "NOT NULL"},
      {"idx_income_expense_relations_income", "income_expense_relations", {"income_category_id"}},
      {"uq_income_expense_relations_expense",
       "income_expense_relations",
       {"expense_category_id"},
       true},
      {"idx_reconciliation_groups_account_range",
       "reconciliation_groups",
       {"account_id", "date_from", "date_to"}},
      {"idx_reconciliation_matches_group", "reconciliation_matches", {"reconciliation_group_id"}},
      {"idx_reconciliation_matches_transaction",
       "reconciliation_matches",
       {"system_transaction_id"}},
      {"idx_reconciliation_matches_external_key", "reconciliation_matches", {"external_item_key"}},
      {"uq_reconciliation_matches_group_tx_external",
       "reconciliation_matches",
       {"reconciliation_group_id", "system_transaction_id", "external_item_key"},
       true},
  };
  return specs;
}

// Indexes that a file may carry though `SCHEMA_INDEX_SPECS` does not list them.
// `initialize_schema` drops those whose `dropped` flag is set, going by name alone, and leaves the
// others in place. A name listed here with that flag must not also be in use in `TABLES` or
// `SCHEMA_INDEX_SPECS`, or set-up would delete the index it has just made.
const std::vector<EarlierIndex>& EARLIER_INDEXES() {
  static const std::vector<EarlierIndex> indexes = {
      // The upgrades' own (the sync backfill's).
      {{"idx_transactions_sync_id", "transactions", {"sync_id"}, true}},
      {{"idx_transactions_updated_at", "transactions", {"updated_at"}}},
      {{"idx_events_transaction_sync_id", "transaction_sync_events", {"transaction_sync_id"}}},
      {{"idx_events_event_id", "transaction_sync_events", {"event_id"}}},
      // The daily index that the daily-reference index replaced.
      {{"uq_message_events_daily", "message_events", {}}, true, true},
      // The names that earlier builds gave the declared indexes which now
      // share a named index's name: a file made by them has each beside its
      // twin.
      {{"transactions_account_id", "transactions", {"account_id"}}, true},
      {{"transaction_tags_tag_id", "transaction_tags", {"tag_id"}}, true},
      {{"recurring_transaction_tags_tag_id", "recurring_transaction_tags", {"tag_id"}}, true},
      {{"budget_detail_budget_id", "budget_detail", {"budget_id"}}, true},
      {{"budget_detail_category_id", "budget_detail", {"category_id"}}, true},
      {{"reconciliation_matches_reconciliation_group_id",
        "reconciliation_matches",
        {"reconciliation_group_id"}},
       true},
      {{"reconciliation_matches_system_transaction_id",
        "reconciliation_matches",
        {"system_transaction_id"}},
       true},
      {{"income_expense_relations_income_category_id",
        "income_expense_relations",
        {"income_category_id"}},
       true},
      {{"income_expense_relations_expense_category_id",
        "income_expense_relations",
        {"expense_category_id"},
        true},
       true},
  };
  return indexes;
}

// Turns a spec into one CREATE INDEX statement. The default-account spec, for example, becomes
// "CREATE UNIQUE INDEX IF NOT EXISTS uq_accounts_single_default ON accounts (is_default) WHERE
// is_default = 1". Names and condition go in unquoted, so they must be plain identifiers and valid
// SQL from the program itself. The spec needs at least one column: an empty list would give "()",
// which SQLite rejects.
std::string build_create_index_sql(const SchemaIndexSpec& spec) {
  std::string columns;
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    // The separator goes before each column but the first, so {"date", "type"} becomes "date,
    // type" with no comma left over at the end.
    if (i > 0)
      columns += ", ";
    columns += spec.columns[i];
  }
  std::string sql = fmt::format("CREATE {}INDEX IF NOT EXISTS {} ON {} ({})",
                                spec.unique ? "UNIQUE " : "", spec.name, spec.table, columns);
  if (spec.where)
    sql += fmt::format(" WHERE {}", *spec.where);
  return sql;
}

namespace {

// The table a definition of `TABLES` makes: the name quoted after
// "CREATE TABLE IF NOT EXISTS ".
std::string_view table_of(std::string_view ddl) {
  // The search result is used unchecked, so every definition has to contain exactly this wording,
  // opening quote included.
  constexpr std::string_view LEAD = "CREATE TABLE IF NOT EXISTS \"";
  // The lead is 28 characters long and each definition begins with it, so `start` is 28. For
  // "accounts" the closing quote is then found at 36 and the 8 characters between are returned, as
  // a view into `ddl` that lives no longer than the text behind it.
  const std::size_t start = ddl.find(LEAD) + LEAD.size();
  return ddl.substr(start, ddl.find('"', start) - start);
}

// `ddl` with the NOT NULL of the column `column` left out: its line is
// '  "<column>" <type> NOT NULL,' (or without the comma, last).
std::string without_not_null(std::string ddl, std::string_view column) {
  // Newline, two spaces and the quoted name together match the line that defines the column, and
  // not a mention of it in a FOREIGN KEY clause or an index. The closing quote keeps "category"
  // from matching "category_id". The layout of the raw strings in `TABLES` is therefore part of
  // the contract: other indentation would make the search fail without a word.
  const std::string lead = fmt::format("\n  \"{}\" ", column);
  const std::size_t line = ddl.find(lead);
  // A column the table does not define leaves the text as it was, with no error.
  if (line == std::string::npos)
    return ddl;
  // `line` is the position of the newline in front of the definition, so the search for the line's
  // end starts one character later.
  const std::size_t end = ddl.find('\n', line + 1);
  const std::size_t at = ddl.find(" NOT NULL", line);
  // The NOT NULL found may belong to a later column, hence the test against the line's end. For
  // "account_id" of transactions, which is nullable already, the next NOT NULL is that of "type"
  // one line down, and it must stay.
  if (at != std::string::npos && at < end)
    ddl.erase(at, std::string_view(" NOT NULL").size());
  return ddl;
}

}  // namespace

// Creates the tables with the indexes written beside them, leaving out NOT NULL for the columns in
// `nullable`. An existing table is left as it is, so the exceptions take effect just for tables
// made by this call. It opens no transaction of its own; a caller who needs all or nothing has to
// provide one.
void create_tables(Connection& connection, const std::set<TableColumn>& nullable) {
  for (const std::string_view ddl : TABLES) {
    std::string text(ddl);
    // The edits add up in `text`, so several columns of one table can be relaxed at once. The
    // comparison uses the untouched `ddl`, and `TABLES` itself is constant and stays as written.
    for (const auto& [table, column] : nullable) {
      if (table == table_of(ddl))
        text = without_not_null(std::move(text), column);
    }
    connection.exec_script(text);
  }
}

// Makes the full set of tables and named indexes, and nothing else: unlike `initialize_schema` it
// writes no version row, leaves `user_version` alone, drops no earlier index and does not call for
// the month totals. The tables come first because an index needs its table.
void create_reference_schema(Connection& connection) {
  create_tables(connection);
  for (const SchemaIndexSpec& spec : SCHEMA_INDEX_SPECS())
    connection.exec_script(build_create_index_sql(spec));
}

namespace {

// One column that set-up adds to a table made before the column existed. The type is not part of
// the entry: `add_setup_column` gives each one VARCHAR(255), and the definition in `TABLES` has to
// say the same, or new and old files would differ.
struct AddedColumn {
  std::string_view table;
  std::string_view column;
};
// The columns a file of this version may lack, which the set-up adds: each
// nullable and without a default, so a file keeps opening in an earlier
// build, which leaves them alone.
constexpr AddedColumn COLUMNS_ADDED_BY_SETUP[] = {
    // The currency a ledger row keeps once its account is gone
    // (`account_currency.hpp`).
    {"transactions", "currency"},
};

// Adds the column unless the table has it. SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a
// duplicate name, so the question comes first. In a new file the column is already there from
// `TABLES` and nothing happens; in an older one the existing rows get NULL.
void add_setup_column(Connection& connection, const AddedColumn& added) {
  const bool present = connection
                           .scalar("SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
                                   {Value(added.table), Value(added.column)})
                           .has_value();
  if (!present) {
    connection.exec_script(fmt::format("ALTER TABLE \"{}\" ADD COLUMN \"{}\" VARCHAR(255)",
                                       added.table, added.column));
  }
}

}  // namespace

// Tells whether set-up would add this column by itself, so that its absence from a file need not
// count as a difference. Names are compared exactly, including upper and lower case.
bool added_by_setup(std::string_view table, std::string_view column) {
  for (const AddedColumn& added : COLUMNS_ADDED_BY_SETUP) {
    if (added.table == table && added.column == column)
      return true;
  }
  return false;
}

// Brings an empty file, or one already set up, to the current schema. Each step that is spelled
// out here can be repeated: the creates and drops are conditional, the column is looked up first
// and the version row is ignored if present. It does not convert older layouts, because an
// existing table is skipped whatever its columns are, yet the version is stamped all the same; an
// older file must be upgraded before it comes here.
void initialize_schema(Connection& connection) {
  // One transaction: a first start cut short (a crash, a full disk) leaves
  // the empty file it began with, not some tables without a version, which
  // no later start could open.
  in_one_transaction(connection, [&] {
    // A table that is already there keeps its columns, which is why columns added later need the
    // separate step below.
    for (const std::string_view ddl : TABLES)
      connection.exec_script(ddl);
    // SQLite refuses to build a unique index over rows that already break it, so a file with two
    // default accounts, for instance, cannot get past this loop.
    for (const SchemaIndexSpec& spec : SCHEMA_INDEX_SPECS()) {
      connection.exec_script(build_create_index_sql(spec));
    }
    // Their replacements and twins, created above, serve the same searches.
    for (const EarlierIndex& index : EARLIER_INDEXES()) {
      // Entries without the flag stay: a file that has `idx_transactions_updated_at`, for example,
      // keeps it.
      if (index.dropped)
        connection.exec_script(fmt::format("DROP INDEX IF EXISTS {}", index.spec.name));
    }
    for (const AddedColumn& added : COLUMNS_ADDED_BY_SETUP)
      add_setup_column(connection, added);
    ensure_month_totals(connection);
    // `version` is the primary key, so on a repeated set-up the insert is ignored and the row
    // keeps the time at which the version was first applied.
    connection.execute(
        "INSERT OR IGNORE INTO schema_version (version, applied_at, status) VALUES (?, ?, "
        "'applied')",
        {SCHEMA_VERSION, core::local_now_text()});
    connection.exec_script(fmt::format("PRAGMA user_version = {}", SCHEMA_VERSION));
  });
}

// Recognises the first schema by its shape. `tables` must be the table list of the same file;
// further tables in it do not matter. All listed tables have to be present and every amount column
// has to be in its old form, so a file that was converted in part does not pass.
bool has_version1_layout(Connection& connection, const std::set<std::string>& tables) {
  for (const std::string_view table : VERSION1_TABLES) {
    if (!tables.contains(std::string(table)))
      return false;
  }
  for (const ColumnPair& pair : VERSION1_COLUMNS) {
    const std::set<std::string> columns = table_columns(connection, pair.table);
    // Both halves count: an accounts table with "balance" and "balance_cents" side by side is
    // refused, and so is one that has neither.
    if (!columns.contains(std::string(pair.old_column)) ||
        columns.contains(std::string(pair.new_column))) {
      return false;
    }
  }
  return true;
}

namespace {

// The sentences of a page check's rows (see `page_check_fault`).
std::optional<CatalogWords> worded_page_check(const std::vector<std::string>& rows,
                                              const std::string& key,
                                              const std::filesystem::path& file) {
  // SQLite reports a sound database as a single row "ok". No rows, or "ok" among others, does not
  // pass as sound.
  if (rows.size() == 1 && core::lower(core::strip(rows.front())) == "ok")
    return std::nullopt;
  // Each fault on a line of its own (a row can hold several).
  std::vector<std::string> faults;
  for (const std::string& row : rows) {
    std::size_t start = 0;
    // The bound is `<=` so that the last piece, which has no newline after it, is handled too. For
    // "a\nb" of size 3 the pieces end at 1 and 3, `start` goes 0, 2, 4, and 4 ends the loop. An
    // empty row gives one empty piece, which is skipped.
    while (start <= row.size()) {
      const std::size_t end = std::min(row.find('\n', start), row.size());
      const std::string line(core::strip(std::string_view(row).substr(start, end - start)));
      // (Headings such as "*** in database main ***" are no fault.)
      if (!line.empty() && !line.starts_with("***"))
        faults.push_back(line);
      start = end + 1;
    }
  }
  // A check that gave no rows, or nothing but headings and blanks, has not shown the file to be
  // sound, so it counts as one fault. This also guarantees the element that `faults[0]` reads
  // below.
  if (faults.empty())
    faults.emplace_back("no result");
  // A page SQLite could not get for an input/output error of the disk.
  constexpr std::string_view CODE = "error code=";
  for (const std::string& fault : faults) {
    // The number follows directly after the 11 characters of the marker, and `atoi` stops at the
    // first character that is no digit. One fault with a disk error code decides the result, even
    // if others speak of damage, because the rest of the report then cannot be relied on to
    // describe the file. Any other code leaves the verdict to the words below.
    if (const std::size_t at = fault.find(CODE); at != std::string::npos) {
      const int code = std::atoi(fault.c_str() + at + CODE.size());
      if (is_disk_error(code))
        return CatalogWords{"db.file.read_error", {{"path", file.string()}}};
    }
  }
  // The message carries the number of faults and the text of the first; with three faults `count`
  // is 3 and the other two texts are dropped.
  return CatalogWords{key,
                      {{"count", static_cast<std::int64_t>(faults.size())}, {"first", faults[0]}}};
}

}  // namespace

// Runs `check`, a statement that gives its findings as text in the first column, and returns
// nothing for a sound file. Otherwise the words use `key` with `count` and `first`, or the
// read-error message with `file` if the disk is to blame. `file` serves that message alone; the
// pages checked are those of `connection`. Callers must expect exceptions as well as faults.
std::optional<CatalogWords> page_check_fault(Connection& connection, std::string_view check,
                                             const std::string& key,
                                             const std::filesystem::path& file) {
  std::vector<std::string> rows;
  {
    Statement stmt = connection.prepare(check);
    try {
      while (stmt.step())
        rows.push_back(stmt.text(0));
    } catch (const DatabaseDiskError&) {
      // A disk error goes up even when rows were already collected: it concerns the device, and
      // the rows so far would wrongly be presented as damage in the file.
      throw;
    } catch (const DatabaseError&) {
      // A damaged file can end the check part way: what it found stands.
      if (rows.empty())
        throw;
    }
  }
  return worded_page_check(rows, key, file);
}

// The quick check leaves out the comparison of index contents with their tables that the full
// integrity check makes, so it is faster, and a file whose index disagrees with its table can
// pass.
std::optional<CatalogWords> quick_check_fault(Connection& connection,
                                              const std::filesystem::path& file) {
  return page_check_fault(connection, "PRAGMA quick_check", "db.file.damaged", file);
}

std::optional<std::string> quick_check_failure(Connection& connection) {
  // SQLite gives no file name, or an empty one, for a database in memory. The null case is turned
  // into an empty path, which matters just for the wording of a read error.
  const char* name = sqlite3_db_filename(connection.handle(), "main");
  const std::optional<CatalogWords> fault =
      quick_check_fault(connection, name != nullptr ? name : "");
  if (!fault)
    return std::nullopt;
  return english(*fault);
}

// A read error says nothing about what the file contains, so it is told as it is. Every other
// fault is introduced by the sentence that the file is not valid.
std::string file_refusal_text(const CatalogWords& fault) {
  if (fault.key == "db.file.read_error")
    return english(fault);
  return "The selected database file is not a valid KELVO database. " + english(fault);
}

namespace {

// The triggers and views of a file that the program did not make (see
// `SchemaInspection::foreign_objects`).
std::vector<std::string> foreign_schema_objects(Connection& connection, bool current) {
  std::vector<std::string> foreign;
  Statement objects = connection.prepare(
      "SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY "
      "name, type");
  while (objects.step()) {
    const std::string type = objects.text(0);
    const std::string name = objects.text(1);
    // A trigger is passed over when all four conditions hold: the file is of the current version,
    // the object is a trigger, it sits on `transactions`, and its name is one of the ledger's. In
    // a file still to be upgraded such a trigger is listed like any other, and views are listed in
    // every case, as "view" and the name.
    if (current && type == "trigger" && objects.text(2) == "transactions" &&
        is_ledger_trigger_name(name)) {
      continue;
    }
    foreign.push_back(type + " " + name);
  }
  return foreign;
}

// Builds the result for a file that could not be examined to the end. The version and the foreign
// objects keep their defaults; `tables` holds what was read before the fault, or nothing.
SchemaInspection invalid_file(std::string error, CatalogWords reason,
                              std::set<std::string> tables = {}) {
  SchemaInspection result;
  result.status = "invalid";
  result.tables = std::move(tables);
  result.error = std::move(error);
  result.reason = std::move(reason);
  return result;
}

// Does the work of the three public functions. The order matters: existence, table list, page
// check, version, foreign objects, and the verdict once the view is closed. Each refusal comes
// back as a result with a status; a busy database is the exception and is thrown.
SchemaInspection inspect(const std::filesystem::path& raw_path, int current_version,
                         std::optional<int> min_migratable_version, bool check_pages) {
  // With no lower bound nothing is migratable. With current 5 and minimum 3, version 5 can be
  // "current", 3 and 4 are "migratable", and 2 as well as 6 are "legacy".
  const int min_version = min_migratable_version.value_or(current_version);
  const std::filesystem::path path = expand_user(raw_path);
  std::error_code ec;
  // This form of `exists` does not throw: a path that cannot be examined, for want of access say,
  // gives false and is reported as "missing".
  if (!std::filesystem::exists(path, ec))
    return {"missing", std::nullopt, {}, std::nullopt, std::nullopt, {}};

  SchemaInspection result;
  int version = 0;
  try {
    // Looking at a file must not change it, nor leave anything beside it,
    // and must see what the connect that follows will open.
    FileView view(path);
    Connection& connection = view.connection();
    result.tables = list_tables(connection);
    // An empty file is answered before the page check and the version, and with version 0 whatever
    // its header says.
    if (result.tables.empty())
      return {"empty", 0, {}, std::nullopt, std::nullopt, {}};

    if (check_pages) {
      if (std::optional<CatalogWords> fault = quick_check_fault(connection, path)) {
        // The text has to be made before the words are moved into the result on the next line.
        std::string text = english(*fault);
        return invalid_file(std::move(text), std::move(*fault), result.tables);
      }
    }
    const std::optional<Value> stored = connection.scalar("PRAGMA user_version");
    version = stored && stored->is_int() ? static_cast<int>(stored->as_int()) : 0;
    // Files of the first schema carry no version number, so 0 can mean either that or a stranger's
    // database. The layout settles it; a file that does not match stays at 0.
    if (version == 0 && has_version1_layout(connection, result.tables))
      version = 1;
    // Foreign objects are gathered for files that are current or can be upgraded. For a "legacy"
    // file the list stays empty, which does not mean that the file has none.
    if (version == current_version || (version >= min_version && version < current_version))
      result.foreign_objects = foreign_schema_objects(connection, version == current_version);
  } catch (const DatabaseBusyError&) {
    // A lock held elsewhere is a passing state and no verdict on the file, so it must not end up
    // as "invalid".
    throw;
  } catch (const DatabaseDiskError& e) {
    // The file as the person named it, not the view's.
    CatalogWords words{e.read() ? "db.file.read_error" : "db.file.disk_error",
                       {{"path", path.string()}}};
    std::string text = english(words);
    return invalid_file(std::move(text), std::move(words), result.tables);
  } catch (const DatabaseError& e) {
    // Here the tables are left out of the result, unlike in the disk case above, and the error
    // text is SQLite's own message.
    return invalid_file(e.what(), sqlite_reason(e));
  }
  result.user_version = version;

  const std::set<std::string>& expected = EXPECTED_TABLES();
  const bool any_known = std::any_of(result.tables.begin(), result.tables.end(),
                                     [&](const std::string& t) { return expected.contains(t); });
  // One known table name is enough to go on; none means the database belongs to something else,
  // whatever version it claims. The foreign objects gathered above are cleared, since the refusal
  // itself is what counts.
  if (!any_known) {
    result.status = "invalid";
    result.error = "The file does not contain recognizable KELVO tables.";
    result.reason = CatalogWords{"db.file.no_tables", {}};
    result.foreign_objects.clear();
    return result;
  }
  if (version == current_version) {
    std::vector<std::string> missing;
    // The set is walked in sorted order, so the message is stable: without "tags" and "buckets" it
    // names "buckets, tags". Tables beyond the expected ones are no reason to refuse.
    for (const std::string& t : expected) {
      if (!result.tables.contains(t))
        missing.push_back(t);
    }
    if (missing.empty()) {
      result.status = "current";
    } else {
      result.status = "invalid";
      result.reason = CatalogWords{"db.file.missing_tables",
                                   {{"tables", fmt::format("{}", fmt::join(missing, ", "))}}};
      result.error = english(*result.reason);
      result.foreign_objects.clear();
    }
    return result;
  }
  // The current version has returned above, so "legacy" covers what is too old, what has no
  // recognised version, and what is newer than this program. Missing tables are not looked for
  // here, and neither status carries an error text.
  result.status = (version >= min_version && version < current_version) ? "migratable" : "legacy";
  return result;
}

}  // namespace

// Includes the page check, which reads through the database, so the time it takes grows with the
// size of the file.
SchemaInspection inspect_database_schema_details(const std::filesystem::path& path,
                                                 int current_version,
                                                 std::optional<int> min_migratable_version) {
  return inspect(path, current_version, min_migratable_version, true);
}

// The same verdict without the page check: quick on a large file, but damage in pages that the few
// catalogue queries do not touch goes unnoticed, and the status may still be "current".
SchemaInspection inspect_database_structure(const std::filesystem::path& path, int current_version,
                                            std::optional<int> min_migratable_version) {
  return inspect(path, current_version, min_migratable_version, false);
}

// Gives the bare status: "missing", "empty", "invalid", "current", "migratable" or "legacy". It
// costs as much as the detailed form, page check included, and a busy database is thrown here too.
std::string inspect_database_schema(const std::filesystem::path& path, int current_version,
                                    std::optional<int> min_migratable_version) {
  return inspect_database_schema_details(path, current_version, min_migratable_version).status;
}

}  // namespace kelvo::db

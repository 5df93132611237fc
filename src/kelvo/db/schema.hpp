#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/db/records/backup.hpp"
#include "kelvo/db/records/schema_version.hpp"

namespace kelvo::db {

class Connection;

// The 24 tables of the current schema.
const std::set<std::string>& EXPECTED_TABLES();

struct SchemaIndexSpec {
  SchemaIndexSpec(std::string_view name_, std::string_view table_,
                  std::vector<std::string_view> columns_, bool unique_ = false,
                  std::optional<std::string_view> where_ = std::nullopt)
      : name(name_), table(table_), columns(std::move(columns_)), unique(unique_), where(where_) {}

  std::string_view name;
  std::string_view table;
  std::vector<std::string_view> columns;
  bool unique;
  std::optional<std::string_view> where;
};

// The named indexes, in creation order.
const std::vector<SchemaIndexSpec>& SCHEMA_INDEX_SPECS();

// An index that earlier versions or builds made and a file of theirs may
// still hold, as they made it.
struct EarlierIndex {
  SchemaIndexSpec spec;
  // Dropped by every connect's schema step (its twin of this build's
  // serves the same searches).
  bool dropped = false;
  // Its definition is not known: any index of that name on its table.
  bool any_definition = false;
};
const std::vector<EarlierIndex>& EARLIER_INDEXES();

// "CREATE [UNIQUE ]INDEX IF NOT EXISTS name ON table (a, b)[ WHERE cond]".
std::string build_create_index_sql(const SchemaIndexSpec& spec);

// Creates whatever is missing (tables with their own indexes, the named
// indexes, the columns `added_by_setup`), drops the superseded daily index, records version 5 in
// `schema_version` and the file header. Each step commits on its own.
void initialize_schema(Connection& connection);

// Whether `column` of `table` is one a file of this version may lack: the
// set-up adds it (a nullable column, which an earlier build leaves alone).
bool added_by_setup(std::string_view table, std::string_view column);

struct SchemaInspection {
  // "missing", "empty", "invalid", "current", "migratable" or "legacy".
  std::string status;
  std::optional<int> user_version;
  std::set<std::string> tables;
  std::optional<std::string> error;
  // `error` as the catalog's sentence, for the window.
  std::optional<CatalogWords> reason;
  // Of a "current" or "migratable" file: the triggers and views in it that
  // the program did not make ("trigger <name>", "view <name>"), in name
  // order. The program makes no views, no triggers in a file of an older
  // version, and in a current file only the ledger's triggers
  // (`is_ledger_trigger_name`), which its schema step makes again from its
  // own text before anything is written.
  std::vector<std::string> foreign_objects;
};

// Classifies a file before it is opened, as a connection opening it for
// writing would find it (`FileView`), changing nothing and leaving nothing
// beside it. Never fails on a bad file: store errors become status
// "invalid" with the store's message; but DatabaseBusyError when another
// connection holds the file locked past the usual busy wait.
SchemaInspection inspect_database_schema_details(const std::filesystem::path& path,
                                                 int current_version = SCHEMA_VERSION,
                                                 std::optional<int> min_migratable_version = {});
std::string inspect_database_schema(const std::filesystem::path& path,
                                    int current_version = SCHEMA_VERSION,
                                    std::optional<int> min_migratable_version = {});
// The same classification without the check of every page
// (`quick_check_failure`), which reads the whole file: for a caller that
// runs that check itself before it trusts or writes the file.
SchemaInspection inspect_database_structure(const std::filesystem::path& path,
                                            int current_version = SCHEMA_VERSION,
                                            std::optional<int> min_migratable_version = {});
// SQLite's check of every page of the file (`PRAGMA quick_check`): what it
// found, in sentences ("db.file.damaged": how many faults, the first), or
// nothing when the file is sound. A page the disk could not read is no
// fault of the file: "db.file.read_error" naming `file`. A store error
// while reading is thrown.
std::optional<CatalogWords> quick_check_fault(Connection& connection,
                                              const std::filesystem::path& file);
// The same in English.
std::optional<std::string> quick_check_failure(Connection& connection);
// SQLite's check of a file's pages, `check` (`PRAGMA quick_check` or
// `integrity_check`), run and worded as `quick_check_fault` words it, under
// `key`.
std::optional<CatalogWords> page_check_fault(Connection& connection, std::string_view check,
                                             const std::string& key,
                                             const std::filesystem::path& file);
// Why a start refuses a file, in English: a read error of the disk as it
// is, anything else as the file not being a KELVO database.
std::string file_refusal_text(const CatalogWords& fault);

// A table and one of its columns, by name.
using TableColumn = std::pair<std::string, std::string>;

// Creates in an empty database this build's tables, with the indexes that
// serve their unique columns and keys, but no named index, trigger, totals
// or version. The columns in `nullable` lose their NOT NULL (a file of an
// older layout may hold nothing in a column that this build always fills,
// and is taken as it is).
void create_tables(Connection& connection, const std::set<TableColumn>& nullable = {});

// Creates in an empty database the tables and named indexes of this build,
// as `initialize_schema` makes them in a new file (without the ledger's
// totals and the version): what a file's tables are compared with.
void create_reference_schema(Connection& connection);

// True when the tables and columns are those of the first schema, where money
// was stored as floating point.
bool has_version1_layout(Connection& connection, const std::set<std::string>& tables);

}  // namespace kelvo::db

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kelvo/db/schema.hpp"

namespace kelvo::db {

class Connection;

// The oldest schema version that can be brought up to date in place.
inline constexpr int MIN_MIGRATABLE_SCHEMA_VERSION = 1;

// The version migrations lead to: SCHEMA_VERSION.
int get_current_schema_version();

// What the file at `path`, marked with schema `version` (1 to 4), lacks of
// what a KELVO file of that version holds and the migrations and the
// schema set-up after them read: the money columns of its version, the
// columns the named indexes name (but those a step still to run adds), and
// the tables and columns the steps and the seeds write through. Nothing
// when it lacks nothing. Asked before anything writes to the file (its
// journal mode, the pre-migration copy), so that another program's file
// with a version number and a table named like one of KELVO's is refused
// as it was found. The file is looked at as the inspection looks at it
// (`FileView`).
std::optional<std::string> missing_older_layout(const std::filesystem::path& path, int version);
// The same as the catalog's sentence, for the window.
std::optional<CatalogWords> older_layout_gap(const std::filesystem::path& path, int version);

// Writes a full copy of the open database beside it, named
// "<stem>.pre-v<version>-migration-<YYYYMMDD-HHMMSS>.db" (the stem cut to
// fit the name limit), and returns its path. The copy is made new and
// claimed (own_files.hpp) before it is written; one that cannot be written
// whole is removed. Earlier copies (left by starts that failed or were cut
// short) are removed first: there is one copy per file.
std::filesystem::path create_pre_migration_backup(Connection& connection,
                                                  const std::filesystem::path& database_path,
                                                  int version);

// Removes the pre-migration copies of the database at `database_path`, of
// any version, that a start made (named as `create_pre_migration_backup`
// names them and carrying its claim), with their journals; failures are
// ignored. Every start that opens the file at this version removes them:
// the file then holds all a copy held.
void remove_pre_migration_copies(const std::filesystem::path& database_path);

// Brings a file of an older schema version to `target_version` in place, in
// one BEGIN IMMEDIATE transaction that also sets `PRAGMA user_version`.
// Returns false (and touches nothing) when `from_version` is already at or
// above the target. DatabaseSchemaError for a start below the oldest
// migratable version, a missing step or data the steps refuse; store errors
// as they come. Every failure rolls the whole chain back first.
bool migrate_database(Connection& connection, int from_version,
                      int target_version = SCHEMA_VERSION);

}  // namespace kelvo::db

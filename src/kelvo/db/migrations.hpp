#pragma once

#include <filesystem>

#include "kelvo/db/schema.hpp"

namespace kelvo::db {

class Connection;

// The oldest schema version that can be brought up to date in place.
inline constexpr int MIN_MIGRATABLE_SCHEMA_VERSION = 1;

// The version migrations lead to: SCHEMA_VERSION.
int get_current_schema_version();

// Writes a full copy of the open database beside it, named
// "<stem>.pre-v<version>-migration-<YYYYMMDD-HHMMSS>.db", and returns its path.
std::filesystem::path create_pre_migration_backup(Connection& connection,
                                                  const std::filesystem::path& database_path,
                                                  int version);

// Brings a file of an older schema version to `target_version` in place, in
// one BEGIN IMMEDIATE transaction that also sets `PRAGMA user_version`.
// Returns false (and touches nothing) when `from_version` is already at or
// above the target. DatabaseSchemaError for a start below the oldest
// migratable version, a missing step or data the steps refuse; store errors
// as they come. Every failure rolls the whole chain back first.
bool migrate_database(Connection& connection, int from_version,
                      int target_version = SCHEMA_VERSION);

}  // namespace kelvo::db

#pragma once

#include <filesystem>

#include "kelvo/db/schema.hpp"

namespace kelvo::db {

class Connection;

// Writes a full copy of the open database beside it, named
// "<stem>.pre-v<version>-migration-<YYYYMMDD-HHMMSS>.db", and returns its path.
std::filesystem::path create_pre_migration_backup(Connection& connection,
                                                  const std::filesystem::path& database_path,
                                                  int version);

// Brings a file of an older schema version to `target_version` in place, in
// one transaction. A failure rolls everything back and reaches the caller.
void migrate_database(Connection& connection, int from_version, int target_version = SCHEMA_VERSION);

}  // namespace kelvo::db

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/value.hpp"
#include "kelvo/core/worded_error.hpp"
#include "kelvo/db/records/schema_version.hpp"

namespace kelvo::db {

using core::CatalogWords;
using core::WordedError;

// A restore or a start refused because another process has the live file
// open (a restore: its writes would go on into the file the restore
// replaces), with the words that say so.
class DatabaseInUseError : public virtual RuntimeError, public WordedError {
 public:
  DatabaseInUseError(std::string message, std::vector<CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};

// The refusal's text.
inline constexpr std::string_view DATABASE_IN_USE_MESSAGE =
    "The database is open in another Kelvo window. Close it there, then restore again.";

// A file refused for what it holds: a backup by a restore, the database by
// a start.
class FileRefusedError : public virtual DatabaseSchemaError, public WordedError {
 public:
  FileRefusedError(std::string message, std::vector<CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};

// A backup that is not there.
class BackupNotFoundError : public virtual FileNotFoundError, public WordedError {
 public:
  BackupNotFoundError(std::string message, std::vector<CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};

// A backup that is not a regular file (a named pipe, a device, a socket, a
// folder), refused before anything waits on it or reads from it.
class BackupNotRegularError : public virtual FileError, public WordedError {
 public:
  BackupNotRegularError(std::string message, std::vector<CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};

// What a successful restore did.
struct RestoreResult {
  // The backup file, with "~" expanded.
  std::filesystem::path restored_from;
  // The version found in the backup (a version-0 file with floating-point
  // money columns counts as 1).
  std::optional<int> source_schema_version;
  int target_schema_version = SCHEMA_VERSION;
  // True when the restored copy was upgraded from an older version.
  bool migration_applied = false;
  // Rows of the backup that break the ledger's rules (rows pointing at rows
  // that do not exist, amounts that are not positive, types other than
  // income and expense): restored as they are, and named here for the
  // window to show. Not part of the JSON form.
  std::vector<CatalogWords> warnings = {};

  // Keys in the order above (without the warnings).
  Json to_json() const;
  friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

}  // namespace kelvo::db

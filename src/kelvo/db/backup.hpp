#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "kelvo/db/file_lock.hpp"
#include "kelvo/db/schema.hpp"

namespace kelvo::db {

class DatabaseRuntime;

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

  // Keys in the order above.
  nlohmann::ordered_json to_json() const;
  friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

// Copies the live database to a file, and replaces the live database with
// such a copy while the program runs. Keeps no state besides the runtime it
// works on.
class BackupRepository {
 public:
  // Moves the prepared copy onto the live file in one atomic replace.
  using ReplaceFile =
      std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

  // `replace_file` defaults to a rename; tests pass one that fails.
  explicit BackupRepository(DatabaseRuntime& runtime, ReplaceFile replace_file = {});

  // Writes a complete copy of the live database to `destination` (a leading
  // "~" expanded, missing folders created) and returns the path written.
  // RuntimeError when not connected; ValueError "Select a different file
  // path for the backup." when the path is the live file or one of its
  // companions, however it is spelled.
  std::filesystem::path create_backup(const std::filesystem::path& destination);

  // Validates `source`, prepares an up-to-date copy of it beside the live
  // file, swaps it in and reconnects. Every refusal and every failure before
  // the swap leaves the live database connected and untouched; a failed swap
  // reconnects the old file before the failure goes on.
  RestoreResult restore(const std::filesystem::path& source);

 private:
  void swap_in(const std::filesystem::path& prepared, FileLock& prepared_lock);

  DatabaseRuntime& runtime_;
  ReplaceFile replace_file_;
};

// Clears what restores of the database at `live` left behind when they were
// cut short (the program killed mid-way): prepared copies "<stem>.restore-
// <token>.db" with their companions, and the live file's companions moved
// aside under such a copy's name, which go back beside the live file when
// the copy never replaced it. A copy whose restore still runs keeps its lock
// and is left alone. Failures are logged; nothing is raised. Called by the
// runtime before it opens the file.
void remove_abandoned_restore_copies(const std::filesystem::path& live);

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/file_lock.hpp"
#include "kelvo/db/records/backup.hpp"
#include "kelvo/db/schema.hpp"

namespace kelvo::db {

class DatabaseRuntime;
struct BackupFiles;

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
  // companions, however it is spelled. A copy that fails leaves no file
  // where there was none.
  std::filesystem::path create_backup(const std::filesystem::path& destination);

  // Validates `source` (the file alone: a log or journal beside it is
  // refused), takes a private copy of it beside the live file (triggers,
  // views, indexes and derived tables dropped, its tables and values checked
  // against this build's, migrated as a start would), copies its rows into
  // a new file of this build's own tables (schema, seeds and derived tables
  // made as a connect would, the full integrity check passed), swaps that
  // in and reconnects. Nothing of the backup's own definitions comes along.
  // DatabaseInUseError while another process has the live file open; the
  // refusals of the backup itself carry their catalog words (WordedError). Every refusal and every
  // failure before the swap leaves the live database connected and untouched; a failed swap, or a
  // failed connect to the file swapped in, puts the old file back and reconnects it before the
  // failure goes on.
  RestoreResult restore(const std::filesystem::path& source);
  // As `restore`, asking `confirm` once the backup has been checked and its
  // copy prepared, before the live file is replaced: nothing when it answers
  // no, the live database connected and untouched. A backup that is refused
  // is refused before anything is asked.
  std::optional<RestoreResult> restore_if_confirmed(const std::filesystem::path& source,
                                                    const std::function<bool()>& confirm);

 private:
  // What preparing the copy found: the version of the backup, whether it was
  // upgraded, and the rows that break the ledger's rules.
  struct Prepared {
    std::optional<int> version;
    bool migration_applied = false;
    std::vector<CatalogWords> warnings;
  };
  // Fills `prepared`, a new file, with the rows of the backup's opened
  // `files` (none when the backup is the live file itself) and makes it
  // ready to replace the live file.
  Prepared prepare(const std::optional<BackupFiles>& files, const std::filesystem::path& source,
                   const std::filesystem::path& prepared);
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
// runtime before it opens the file. Only what a restore claimed is removed;
// a copy or a replaced file under such a name that carries no claim (a file
// system without extended attributes keeps none) stays, and what is
// returned names each such file and its size, one sentence each, for the
// person to remove it.
std::vector<CatalogWords> remove_abandoned_restore_copies(const std::filesystem::path& live);
// The sentence that names `file`, of `size` bytes, one of the program's own
// names that a start leaves in place as it cannot tell it made it.
CatalogWords left_in_place(const std::filesystem::path& file, std::uintmax_t size);

}  // namespace kelvo::db

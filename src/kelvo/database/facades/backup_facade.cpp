/*
 * Runs backup and restore through a temporary repository built over the shared backend for each
 * call.
 */
#include "kelvo/database/facades/backup_facade.hpp"

#include "kelvo/db/backend.hpp"
#include "kelvo/db/backup.hpp"

namespace kelvo::db {

std::filesystem::path BackupFacade::create(const std::filesystem::path& filepath) {
  return BackupRepository(backend_).create_backup(filepath);
}

RestoreResult BackupFacade::restore(const std::filesystem::path& filepath) {
  return BackupRepository(backend_).restore(filepath);
}

std::optional<RestoreResult> BackupFacade::restore_if_confirmed(
    const std::filesystem::path& filepath, const std::function<bool()>& confirm) {
  // The temporary lives until the full expression ends, so it is still there while the confirm
  // callback runs inside this call.
  return BackupRepository(backend_).restore_if_confirmed(filepath, confirm);
}

}  // namespace kelvo::db

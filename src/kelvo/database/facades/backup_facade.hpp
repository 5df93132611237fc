#pragma once

#include "kelvo/db/backend.hpp"
#include "kelvo/db/backup.hpp"

namespace kelvo::db {

class BackupFacade {
 public:
  explicit BackupFacade(DatabaseBackend& backend) : backups_(backend) {}

  std::filesystem::path create(const std::filesystem::path& filepath) {
    return backups_.create_backup(filepath);
  }
  RestoreResult restore(const std::filesystem::path& filepath) {
    return backups_.restore(filepath);
  }

 private:
  BackupRepository backups_;
};

}  // namespace kelvo::db

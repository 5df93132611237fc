#pragma once

#include <filesystem>

#include "kelvo/db/records/backup.hpp"

namespace kelvo::db {

class DatabaseBackend;

class BackupFacade {
 public:
  explicit BackupFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::filesystem::path create(const std::filesystem::path& filepath);
  RestoreResult restore(const std::filesystem::path& filepath);

 private:
  // The backup repository keeps no state besides the runtime it works on,
  // so each call works through one of its own.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

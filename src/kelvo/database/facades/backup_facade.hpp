#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "kelvo/db/records/backup.hpp"

namespace kelvo::db {

class DatabaseBackend;

class BackupFacade {
 public:
  explicit BackupFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::filesystem::path create(const std::filesystem::path& filepath);
  RestoreResult restore(const std::filesystem::path& filepath);
  // The restore that asks `confirm` only once the backup has been checked
  // and made ready: nothing when it answers no.
  std::optional<RestoreResult> restore_if_confirmed(const std::filesystem::path& filepath,
                                                    const std::function<bool()>& confirm);

 private:
  // The backup repository keeps no state besides the runtime it works on,
  // so each call works through one of its own.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

#include "kelvo/db/migrations.hpp"

#include <fmt/format.h>

#include <ctime>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/clock.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

std::filesystem::path create_pre_migration_backup(Connection& connection,
                                                  const std::filesystem::path& database_path,
                                                  int version) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(clock_now());
  std::tm local{};
  localtime_r(&secs, &local);
  const std::string name =
      fmt::format("{}.pre-v{}-migration-{:04}{:02}{:02}-{:02}{:02}{:02}.db",
                  database_path.stem().string(), version, local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::filesystem::path copy = database_path.parent_path() / name;
  if (connection.in_transaction()) connection.exec_script("COMMIT");
  backup_database(connection, copy);
  return copy;
}

void migrate_database(Connection& /*connection*/, int from_version, int target_version) {
  // TODO: the in-place migration chain from versions 1-4; until it lands,
  // migratable files are refused.
  throw DatabaseSchemaError(fmt::format(
      "Migration from schema version {} to {} is not available in this build.", from_version,
      target_version));
}

}  // namespace kelvo::db

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/json_fwd.hpp"
#include "kelvo/db/records/schema_version.hpp"

namespace kelvo::db {

// A restore refused because another process has the live file open: its
// writes would go on into the file the restore replaces.
class DatabaseInUseError : public virtual RuntimeError {
 public:
  explicit DatabaseInUseError(std::string message) : Error(std::move(message)) {}
};

// The refusal's text.
inline constexpr std::string_view DATABASE_IN_USE_MESSAGE =
    "The database is open in another Kelvo window. Close it there, then restore again.";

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
  Json to_json() const;
  friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

}  // namespace kelvo::db

#pragma once

namespace kelvo::db {

// The version of the file layout this program writes (the file's
// `user_version`).
inline constexpr int SCHEMA_VERSION = 5;

}  // namespace kelvo::db

#pragma once

// What a start checks beyond SQLite's check of every page: whether the
// file is as the program's own clean close left it at its path, the full
// check (indexes against their tables) where it is not, the repair of
// indexes that disagree with whole tables, and a write-ahead log that was
// not written to this file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/records/backup.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// Records in the file, as the program's connections to it close, that it
// was closed cleanly at `path`: the file's device and inode there, and the
// time of its last change, which `seal_clean_close` gives it once the last
// connection has closed (the seconds returned). Nothing when it cannot be
// recorded: the next start then checks the file in full.
std::optional<std::int64_t> note_clean_close(Connection& connection,
                                             const std::filesystem::path& path) noexcept;
void seal_clean_close(const std::filesystem::path& path, std::int64_t seconds) noexcept;
// Whether the file at `path`, read through `connection`, holds the record
// of a clean close made at that path and nothing has changed it since (the
// same file, not a copy put there, not written since by anything):
// when not, or when a write-ahead log lies beside it (an unclean exit, or a
// log from elsewhere), the start's check compares the indexes with their
// tables as well.
bool closed_cleanly_here(Connection& connection, const std::filesystem::path& path);
// Drops the record of the last clean close: from now on the file is open.
void forget_clean_close(Connection& connection);

// What the full check found: a fault that refuses the file, or the names of
// the indexes it rebuilt from their whole tables.
struct FullCheck {
  std::optional<CatalogWords> fault;
  std::vector<std::string> rebuilt;
};
// SQLite's full check (`PRAGMA integrity_check`) of the file `reader` has
// open. When every fault is an index that disagrees with its table (a row
// missing from it, a row it names that is not there, a wrong count) and the
// pages are otherwise sound, those indexes are rebuilt from their tables
// (REINDEX, which loses nothing) through `open_writer`'s connection and the
// file is checked again; anything else is the fault.
FullCheck full_check(Connection& reader, const std::filesystem::path& file,
                     const std::function<std::shared_ptr<Connection>()>& open_writer);
// The sentence that tells the person the indexes were rebuilt.
CatalogWords rebuilt_indexes_notice(const std::vector<std::string>& rebuilt);

// The application id held by the first page as the last commit of the
// write-ahead log `log` left it (the log's last committed copy of that
// page, among the frames SQLite would take: those of the log's own salts),
// or nothing when the log holds no such copy or cannot be read. The
// program's mark lives there (see `DatabaseRuntime`).
std::optional<std::uint32_t> logged_application_id(const std::filesystem::path& log);

}  // namespace kelvo::db

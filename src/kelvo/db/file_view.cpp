/*
 * Opens a database file for reading without disturbing it, choosing the way from the companion
 * files found beside it. A hot journal, or a write-ahead log without its index, leads to a private
 * copy that SQLite can recover; otherwise the file itself is opened, read-only or immutable. The
 * view owns both the connection and the temporary folder, if there is one.
 */
#include "kelvo/db/file_view.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "kelvo/core/errors.hpp"

namespace kelvo::db {

namespace fs = std::filesystem;

namespace {

constexpr int VIEW_BUSY_TIMEOUT_MS = 5000;

// Appends to the whole file name, as SQLite names its companions: "look.db" with "-wal" gives
// "look.db-wal".
fs::path view_companion(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// A folder of its own in the system's temporary folder.
fs::path make_private_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec)
    base = "/tmp";
  // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the
  // folder's real name.
  std::string pattern = (base / "kelvo-look-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw FileError(fmt::format("Cannot create a temporary folder in {}: {}", base.string(),
                                std::error_code(errno, std::generic_category()).message()));
  }
  return pattern;
}

void copy_for_view(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    throw FileError(fmt::format("Cannot copy {} to {} to look at it: {}", from.string(),
                                to.string(), ec.message()));
  }
  // The copy is recovered in place, also when the file itself is read-only.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
}

}  // namespace

bool has_hot_journal(const fs::path& path) {
  std::ifstream journal(view_companion(path, "-journal"), std::ios::binary);
  char first = 0;
  // A missing or empty journal fails the read, and a zero first byte marks a zeroed header; each
  // gives false.
  return journal && journal.get(first) && first != 0;
}

FileView::FileView(const fs::path& path) {
  std::error_code ec;
  // With an error code passed, a failed check does not throw and counts as absent.
  const bool has_wal = fs::exists(view_companion(path, "-wal"), ec);
  const bool has_shm = fs::exists(view_companion(path, "-shm"), ec);
  const bool hot_journal = has_hot_journal(path);
  if (hot_journal || (has_wal && !has_shm)) {
    folder_ = make_private_folder();
    try {
      const fs::path copy = folder_ / "look.db";
      copy_for_view(path, copy);
      // The companions are copied before the connection opens, under names matching the copy, or
      // SQLite would not find them.
      if (hot_journal)
        copy_for_view(view_companion(path, "-journal"), view_companion(copy, "-journal"));
      if (has_wal)
        copy_for_view(view_companion(path, "-wal"), view_companion(copy, "-wal"));
      connection_ = std::make_unique<Connection>(copy, Connection::Mode::ReadWrite);
    } catch (...) {
      // The destructor does not run when a constructor throws, so the folder is removed here.
      fs::remove_all(folder_, ec);
      throw;
    }
  } else {
    connection_ = std::make_unique<Connection>(
        path, has_wal ? Connection::Mode::ReadOnly : Connection::Mode::Immutable);
  }
  sqlite3_busy_timeout(connection_->handle(), VIEW_BUSY_TIMEOUT_MS);
}

FileView::~FileView() {
  // The connection is closed first, so that SQLite is done with the files before their folder is
  // deleted.
  connection_.reset();
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

}  // namespace kelvo::db

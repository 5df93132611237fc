#pragma once

#include <filesystem>
#include <memory>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// Whether a rollback journal beside `path` would be played back by the next
// connection that opens the file for writing (it is there, not empty, and
// its header is not zeroed), so that the file alone is not what that
// connection reads.
bool has_hot_journal(const std::filesystem::path& path);

// A read-only look at a database file that finds it as a connection
// opening it for writing would (a journal beside it rolled back, its
// write-ahead log read), and changes nothing of the file and leaves
// nothing beside it:
// - nothing beside the file: the file itself, immutable (no locks, no
//   companion files);
// - a write-ahead log with its index beside it: the file read-only through
//   them, as other connections may be using them;
// - a rollback journal to play back, or a write-ahead log without its index
//   (which a read-only connection would create beside the file, and which
//   no connection is using): a private copy of the file and that journal in
//   a temporary folder, opened there for writing so that SQLite recovers the
//   copy; the folder goes with the view.
// Every connection waits for locks as the program's own do (5 seconds).
class FileView {
 public:
  // Store errors as SQLite raises them; FileError when the private copy
  // cannot be made.
  explicit FileView(const std::filesystem::path& path);
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  Connection& connection() { return *connection_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kelvo::db

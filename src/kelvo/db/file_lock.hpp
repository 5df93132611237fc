#pragma once

#include <filesystem>
#include <optional>

namespace kelvo::db {

// An exclusive advisory lock on a file (flock), held by an open descriptor
// until it is released or destroyed; the kernel drops it when the process
// dies. It marks files a running operation owns, such as a restore's
// prepared copy, so a cleanup in another process (or on another thread)
// leaves them alone. It is independent of SQLite's own byte-range locks.
//
// The descriptor must be released before SQLite opens the same file in this
// process: closing any descriptor of a file drops the process's POSIX locks
// on it, SQLite's included.
class FileLock {
 public:
  // Creates `path`, which must not exist yet, and locks it. Nothing when the
  // name is taken; FileError for any other failure.
  static std::optional<FileLock> create_new(const std::filesystem::path& path);
  // Locks an existing file without waiting. Nothing when someone else holds
  // it or it cannot be opened.
  static std::optional<FileLock> try_lock(const std::filesystem::path& path);

  // Holds nothing.
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  void release() noexcept;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kelvo::db

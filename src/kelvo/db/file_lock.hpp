#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kelvo::db {

// An advisory lock on a file (flock), exclusive or shared, held by an open
// descriptor until it is released or destroyed; the kernel drops it when the
// process dies. It marks files a running operation owns, such as a
// restore's prepared copy, so a cleanup in another process (or on another
// thread) leaves them alone, and the live database while a runtime has it
// open, so a restore elsewhere can tell. It is independent of SQLite's own
// byte-range locks.
//
// The descriptor may only be released while no SQLite connection of this
// process has the same file open: closing any descriptor of a file drops
// the process's POSIX locks on it, SQLite's included.
class FileLock {
 public:
  // Creates `path`, which must not exist yet, and locks it. Nothing when the
  // name is taken; FileError for any other failure.
  static std::optional<FileLock> create_new(const std::filesystem::path& path);
  // Locks an existing file without waiting. Nothing when someone else holds
  // it or it cannot be opened.
  static std::optional<FileLock> try_lock(const std::filesystem::path& path);
  // Locks `path` exclusively without waiting, making it (empty) when it is
  // not there, and only once it is held on the file the path still names.
  // Nothing when another open of it holds it; FileError when it can be
  // neither opened nor made (a link there is refused, not followed).
  static std::optional<FileLock> try_lock_creating(const std::filesystem::path& path);
  // Shares a lock on the file `path` names, waiting while another holds it
  // exclusively, and only once it is held on the file the path still names
  // (one replaced meanwhile is let go and the new one locked). Nothing when
  // there is no file there or it cannot be opened.
  static std::optional<FileLock> share(const std::filesystem::path& path);

  // Holds nothing.
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  void release() noexcept;
  // As `release`, removing first the file at `path` when it is the locked
  // one (a lock file of `try_lock_creating`): whoever opened it meanwhile
  // finds it gone once the lock is theirs and makes a new one.
  void release_removing(const std::filesystem::path& path) noexcept;
  // Turns a shared lock exclusive without waiting. False when another holds
  // the file too; the lock is then shared again.
  bool try_make_exclusive();
  // Turns an exclusive lock shared.
  void make_shared();
  // Reads `size` bytes at `offset` of the locked file. False when the file
  // holds fewer there, the read fails or nothing is held.
  bool read_at(unsigned char* out, std::size_t size, std::uint64_t offset) const;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kelvo::db

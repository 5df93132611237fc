/*
 * Implements the file lock with flock on a descriptor that a FileLock owns from the moment it is
 * opened, so each early return or throw closes it. The variants differ in whether they create the
 * file, wait, or report failure by throwing. Where a path may be replaced or unlinked while the
 * lock is being taken, the locked descriptor is compared with what the path names now, by device
 * and inode.
 */
#include "kelvo/db/file_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "kelvo/core/errors.hpp"

namespace kelvo::db {

std::optional<FileLock> FileLock::create_new(const std::filesystem::path& path) {
  // O_EXCL makes creation and the existence check one step, so two callers cannot both create the
  // same path.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return std::nullopt;
    // errno is saved before anything else runs, since later calls may overwrite it.
    const std::error_code ec(errno, std::generic_category());
    throw FileError(fmt::format("Cannot create {}: {}", path.string(), ec.message()));
  }
  FileLock lock(fd);
  // Nobody else can have opened a file this new except a cleanup that found
  // it in the instant since: waiting for it is as good as not.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const std::error_code ec(errno, std::generic_category());
      throw FileError(fmt::format("Cannot lock {}: {}", path.string(), ec.message()));
    }
  }
  return lock;
}

namespace {

// flock, again when a signal cut it short; its own result.
int lock_retrying(int fd, int operation) {
  // Only EINTR repeats the call; on any other failure errno is left for the caller to inspect.
  int rc = 0;
  while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return rc;
}

}  // namespace

std::optional<FileLock> FileLock::share(const std::filesystem::path& path) {
  // Each pass opens the path afresh. If the file was replaced during the wait for the lock, the
  // `lock` of that pass closes the old descriptor and the next pass tries the new file.
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return std::nullopt;
    FileLock lock(fd);
    if (lock_retrying(fd, LOCK_SH) != 0)
      return std::nullopt;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0)
      return std::nullopt;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return lock;
  }
}

bool FileLock::try_make_exclusive() {
  if (fd_ < 0)
    return false;
  if (lock_retrying(fd_, LOCK_EX | LOCK_NB) == 0)
    return true;
  // A refused conversion may have dropped the shared lock on the way.
  make_shared();
  return false;
}

void FileLock::make_shared() {
  if (fd_ >= 0)
    lock_retrying(fd_, LOCK_SH);
}

// pread leaves the descriptor's file position alone, and may return fewer bytes than asked, hence
// the loop. A return of 0 means the end of the file came before `size` bytes; `out` may then be
// partly filled.
bool FileLock::read_at(unsigned char* out, std::size_t size, std::uint64_t offset) const {
  if (fd_ < 0)
    return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<FileLock> FileLock::try_lock_creating(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      const std::error_code ec(errno, std::generic_category());
      throw FileError(fmt::format("Cannot open {}: {}", path.string(), ec.message()));
    }
    FileLock lock(fd);
    if (lock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK is the ordinary case of another holder, so it gives nothing instead of an
      // error.
      if (errno == EWOULDBLOCK)
        return std::nullopt;
      const std::error_code ec(errno, std::generic_category());
      throw FileError(fmt::format("Cannot lock {}: {}", path.string(), ec.message()));
    }
    // A lock on a file unlinked (or replaced) meanwhile guards nothing.
    struct stat held {};
    struct stat named {};
    // lstat looks at a link itself, in keeping with O_NOFOLLOW above. A mismatch or a failed stat
    // starts over with a new open.
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return lock;
  }
}

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
  // (Reading is enough to lock: a file the user may not write is locked
  // too.)
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  FileLock lock(fd);
  if (lock_retrying(fd, LOCK_EX | LOCK_NB) != 0)
    return std::nullopt;
  return lock;
}

// The source is left with -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other's is taken over.
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

void FileLock::release_removing(const std::filesystem::path& path) noexcept {
  if (fd_ < 0)
    return;
  struct stat held {};
  struct stat named {};
  // The unlink comes while the lock is still held, and only if the path still names this file, so
  // a newer lock file made by someone else stays.
  if (::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(path.c_str());
  release();
}

void FileLock::release() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace kelvo::db

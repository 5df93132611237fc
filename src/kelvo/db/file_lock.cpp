#include "kelvo/db/file_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "kelvo/core/errors.hpp"

namespace kelvo::db {

std::optional<FileLock> FileLock::create_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return std::nullopt;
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

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  FileLock lock(fd);
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0)
    return std::nullopt;
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

void FileLock::release() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace kelvo::db

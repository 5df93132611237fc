/*
 * Marks files as the program's own and removes them only while that ownership can still be shown.
 * A claim is an extended attribute holding the file's device and inode; checks run on an opened
 * descriptor, so the type, the claim and the lock all concern the same file. Removal goes by path,
 * which is why the path is compared with the opened file just before it. A writer that remembers
 * its file's identity can take the second route, which needs neither claim nor lock.
 */
#include "kelvo/core/own_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace kelvo::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* CLAIM = "user.kelvo.written";
// The longest name most file systems take, in bytes, less what the longest
// name made from one of the program's own files adds (".old-journal").
constexpr std::size_t NAME_LIMIT = 255 - 12;

std::string claim_of(const struct stat& info) {
  return fmt::format("{}:{}", static_cast<unsigned long long>(info.st_dev),
                     static_cast<unsigned long long>(info.st_ino));
}

bool fd_claimed(int fd, const struct stat& info) {
  std::array<char, 64> value{};
  // Two 64-bit numbers and a colon take at most 41 bytes. A longer attribute does not fit, makes
  // the call fail and so counts as no claim.
  const ssize_t size = ::fgetxattr(fd, CLAIM, value.data(), value.size());
  return size > 0 &&
         std::string_view(value.data(), static_cast<std::size_t>(size)) == claim_of(info);
}

int open_no_follow(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_NONBLOCK keeps
  // a named pipe from holding up the caller until a writer comes.
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The regular file at `path`, opened without following a link.
class Opened {
 public:
  explicit Opened(const fs::path& path) : fd_(open_no_follow(path)) {
    // The type is read from the descriptor, not the path, so it cannot belong to another file.
    // Anything but a regular file is closed at once, and `fd()` is then -1, which callers must
    // test before using `info()`.
    if (fd_ >= 0 && (::fstat(fd_, &info_) != 0 || !S_ISREG(info_.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Closing also gives up a flock taken through this descriptor, so the lock lasts as long as the
  // object.
  ~Opened() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }

 private:
  int fd_ = -1;
  struct stat info_ {};
};

// Whether the path still names the file opened (not swapped in between).
bool still_names(const fs::path& path, const struct stat& opened) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == opened.st_dev &&
         now.st_ino == opened.st_ino;
}

}  // namespace

bool claim_file(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return false;
  const std::string value = claim_of(info);
  return ::fsetxattr(fd, CLAIM, value.data(), value.size(), 0) == 0;
}

bool claim_file(const fs::path& path) noexcept {
  const Opened file(path);
  return file.fd() >= 0 && claim_file(file.fd());
}

void disclaim_file(int fd) noexcept {
  ::fremovexattr(fd, CLAIM);
}

void disclaim_file(const fs::path& path) noexcept {
  const Opened file(path);
  if (file.fd() >= 0)
    disclaim_file(file.fd());
}

bool is_claimed(const fs::path& path) noexcept {
  const Opened file(path);
  return file.fd() >= 0 && fd_claimed(file.fd(), file.info());
}

void remove_companions(const fs::path& path) noexcept {
  // A bare file name has no parent path; its companions are then looked for in the current
  // directory.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat home {};
  if (::stat(folder.c_str(), &home) != 0)
    return;
  for (const std::string_view suffix : DATABASE_COMPANIONS) {
    fs::path companion = path;
    // Appends to the name itself without a slash: "a.db" gives "a.db-wal".
    companion += std::string(suffix);
    struct stat info {};
    if (::lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_dev == home.st_dev && info.st_uid == ::geteuid()) {
      std::error_code ec;
      fs::remove(companion, ec);
    }
  }
}

// The order matters: claim, then lock, then the path check, as the name may have been given to
// another file since the open. `file` stays in scope to the end, so the lock is held during the
// removal.
bool remove_claimed(const fs::path& path) noexcept {
  const Opened file(path);
  if (file.fd() < 0 || !fd_claimed(file.fd(), file.info()))
    return false;
  // Held by its writer (or another process's): not abandoned.
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0)
    return false;
  if (!still_names(path, file.info()))
    return false;
  // Companions go first: if the process stops in between, the claimed file is still there to be
  // found again, whereas companions left alone carry no claim.
  remove_companions(path);
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}

std::optional<std::uintmax_t> unclaimed_leftover_size(const fs::path& path) noexcept {
  const Opened file(path);
  if (file.fd() < 0 || fd_claimed(file.fd(), file.info()))
    return std::nullopt;
  // Held by its writer (or another process's): not left behind.
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0)
    return std::nullopt;
  // The size dates from the open, before the lock was taken. The lock is released on return, so
  // the answer describes a moment and reserves nothing.
  return static_cast<std::uintmax_t>(file.info().st_size);
}

MadeFile identify_made(const fs::path& path) noexcept {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return {};
  return {static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino), true};
}

void remove_made(const fs::path& path, const MadeFile& made) noexcept {
  const MadeFile now = identify_made(path);
  // `known` is needed besides the numbers: two failed lookups would otherwise match as device 0,
  // inode 0.
  if (!made.known || !now.known || now.device != made.device || now.inode != made.inode)
    return;
  remove_companions(path);
  std::error_code ec;
  fs::remove(path, ec);
}

std::string name_within_limit(std::string_view prefix, std::string_view target_name,
                              std::string_view suffix) {
  // The sizes are unsigned, so a prefix and suffix that fill the limit must be caught before
  // subtracting. With a one-byte prefix and a four-byte suffix, 243 - 5 leaves 238 bytes for the
  // target's name.
  const std::size_t room =
      prefix.size() + suffix.size() >= NAME_LIMIT ? 0 : NAME_LIMIT - prefix.size() - suffix.size();
  std::size_t cut = std::min(room, target_name.size());
  // Not inside a character: back to the start of the one cut through.
  while (cut > 0 && cut < target_name.size() &&
         (static_cast<unsigned char>(target_name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  std::string name(prefix);
  name += target_name.substr(0, cut);
  name += suffix;
  return name;
}

}  // namespace kelvo::core

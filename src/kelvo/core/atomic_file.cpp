#include "kelvo/core/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <random>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/own_files.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::core {

namespace fs = std::filesystem;

namespace {

const FileWriteCalls SYSTEM_CALLS{&::write, &::fsync};
std::atomic<const FileWriteCalls*> g_calls{&SYSTEM_CALLS};

// ".<name>.kelvo-" + 8 hex digits + ".tmp".
constexpr std::string_view MARK = ".kelvo-";
constexpr std::string_view EXTENSION = ".tmp";
constexpr std::size_t HEX_DIGITS = 8;

bool is_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

// Whether `name` is a temporary file's (not one of its companions).
bool is_temporary_name(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(EXTENSION))
    return false;
  name.remove_suffix(EXTENSION.size());
  if (name.size() < 1 + 1 + MARK.size() + HEX_DIGITS)
    return false;
  const std::string_view digits = name.substr(name.size() - HEX_DIGITS);
  name.remove_suffix(HEX_DIGITS);
  return name.ends_with(MARK) && is_hex(digits);
}

void remove_quietly(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove(path, ec);
}

std::string random_hex() {
  std::random_device random;
  return fmt::format("{:08x}", static_cast<std::uint32_t>(random()));
}

}  // namespace

ScopedFileWriteCalls::ScopedFileWriteCalls(FileWriteCalls calls)
    : calls_(calls), previous_(g_calls.exchange(&calls_)) {}

ScopedFileWriteCalls::~ScopedFileWriteCalls() {
  g_calls.store(previous_);
}

// Appends what the stream writes to the temporary file, a chunk at a time.
class AtomicFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(AtomicFile& file) : file_(file) {
    setp(chunk_.data(), chunk_.data() + chunk_.size());
  }
  int sync() override {
    flush_chunk();
    return 0;
  }

 protected:
  int_type overflow(int_type c) override {
    flush_chunk();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  void flush_chunk() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    // Emptied first: a failed write does not come back with the next flush.
    setp(chunk_.data(), chunk_.data() + chunk_.size());
    if (size > 0)
      file_.write_all(chunk_.data(), size);
  }

  AtomicFile& file_;
  std::array<char, 1 << 16> chunk_{};
};

AtomicFile::AtomicFile(fs::path target, Options options)
    : target_(std::move(target)), options_(options) {
  // The rename at the end would put the file in the place of a device, a
  // pipe or a socket (a folder it cannot replace): refuse before writing.
  // A link is replaced by the file, never written through.
  std::error_code status_error;
  const fs::file_status status = fs::symlink_status(target_, status_error);
  if (!status_error && fs::exists(status) && !fs::is_regular_file(status) &&
      !fs::is_symlink(status)) {
    throw not_regular_error(target_, status.type());
  }
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  remove_leftovers(folder);

  // A file replaced keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0666;
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    mode = old.st_mode & 07777;
  const std::string name = target_.filename().string();
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = folder / name_within_limit(
                              ".", name, std::string(MARK) + random_hex() + std::string(EXTENSION));
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0 && errno != EEXIST)
      throw file_system_error(target_.string(), errno);
  }
  if (fd_ < 0)
    throw file_system_error(target_.string(), EEXIST);
  // Held until the file is moved into place or removed, so that no other
  // writer takes it for a leftover.
  ::flock(fd_, LOCK_EX);
  // What proves it the program's own to a later writer, should this one be
  // killed (see own_files.hpp).
  claim_file(fd_);
  if (mode != 0666)
    ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  stream_.reset();
  buffer_.reset();
  if (!committed_ && fd_ >= 0) {
    // Still the file this writer made (nobody moved another one there).
    struct stat made {};
    struct stat there {};
    if (::fstat(fd_, &made) == 0 && ::lstat(temporary_.c_str(), &there) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino) {
      remove_companions(temporary_);
      remove_quietly(temporary_);
    }
  }
  if (fd_ >= 0)
    ::close(fd_);
}

std::ostream& AtomicFile::stream() {
  if (!stream_) {
    buffer_ = std::make_unique<Buffer>(*this);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    // The buffer's WordedFileError reaches the writer as raised.
    stream_->exceptions(std::ios::badbit);
  }
  return *stream_;
}

void AtomicFile::write_all(const char* data, std::size_t size) {
  const FileWriteCalls calls = *g_calls.load();
  // Appended, after whatever a writer by name put there.
  if (::lseek(fd_, 0, SEEK_END) < 0)
    throw file_system_error(target_.string(), errno);
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = calls.write(fd_, data + done, size - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0)
      throw file_system_error(target_.string(), errno);
    done += static_cast<std::size_t>(put);
  }
}

namespace {

// Gives `from` the name `to` only when nothing has it: in one step where the
// file system offers it, else as a second link (which never replaces) and
// the first name's removal. -1 with errno EEXIST when the name is taken.
int rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return -1;
#endif
  if (::link(from.c_str(), to.c_str()) != 0)
    return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

void AtomicFile::commit() {
  if (stream_)
    stream_->flush();
  // Whole on the disk before it takes the target's name: a crash after the
  // rename must not leave a file the size of the new one holding zeros.
  if (g_calls.load()->fsync(fd_) != 0)
    throw file_system_error(target_.string(), errno);
  if (options_.database)
    remove_companions(target_);
  // The person's file from now on.
  disclaim_file(fd_);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    claim_file(fd_);
    throw file_system_error(target_.string(), error);
  }
  committed_ = true;
  sync_folder();
}

bool AtomicFile::commit_new() {
  if (stream_)
    stream_->flush();
  if (g_calls.load()->fsync(fd_) != 0)
    throw file_system_error(target_.string(), errno);
  disclaim_file(fd_);
  if (rename_no_replace(temporary_, target_) != 0) {
    const int error = errno;
    claim_file(fd_);
    if (error == EEXIST)
      return false;
    throw file_system_error(target_.string(), error);
  }
  committed_ = true;
  sync_folder();
  return true;
}

void AtomicFile::sync_folder() const {
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void AtomicFile::remove_leftovers(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec)
    return;
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : entries) {
    if (is_temporary_name(entry.path().filename().string()))
      found.push_back(entry.path());
  }
  // Only what a killed writer claimed, with its companions.
  for (const fs::path& path : found)
    remove_claimed(path);
}

std::vector<std::pair<fs::path, std::uintmax_t>> AtomicFile::unclaimed_leftovers(
    const fs::path& folder) {
  std::vector<std::pair<fs::path, std::uintmax_t>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name(it->path().filename().string()))
      continue;
    if (const auto size = unclaimed_leftover_size(it->path()))
      found.emplace_back(it->path(), *size);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace kelvo::core

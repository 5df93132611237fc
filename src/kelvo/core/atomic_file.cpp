#include "kelvo/core/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <random>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include "kelvo/core/errors.hpp"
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
// What SQLite keeps beside a database it writes.
constexpr std::array<std::string_view, 3> COMPANIONS = {"-journal", "-wal", "-shm"};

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

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

void remove_quietly(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove(path, ec);
}

// Removes the temporary file `path` when no writer holds it.
void remove_if_abandoned(const fs::path& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Gone already, or no file a writer made (a link is not followed).
    if (errno == ELOOP)
      remove_quietly(path);
    return;
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool abandoned = regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (abandoned) {
    for (const std::string_view suffix : COMPANIONS)
      remove_quietly(with_suffix(path, suffix));
    remove_quietly(path);
  }
  ::close(fd);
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
    temporary_ = folder / ("." + name + std::string(MARK) + random_hex() + std::string(EXTENSION));
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0 && errno != EEXIST)
      throw file_system_error(target_.string(), errno);
  }
  if (fd_ < 0)
    throw file_system_error(target_.string(), EEXIST);
  // Held until the file is moved into place or removed, so that no other
  // writer takes it for a leftover.
  ::flock(fd_, LOCK_EX);
  if (mode != 0666)
    ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  stream_.reset();
  buffer_.reset();
  if (!committed_) {
    for (const std::string_view suffix : COMPANIONS)
      remove_quietly(with_suffix(temporary_, suffix));
    remove_quietly(temporary_);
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

void AtomicFile::commit() {
  if (stream_)
    stream_->flush();
  // Whole on the disk before it takes the target's name: a crash after the
  // rename must not leave a file the size of the new one holding zeros.
  if (g_calls.load()->fsync(fd_) != 0)
    throw file_system_error(target_.string(), errno);
  if (options_.database) {
    for (const std::string_view suffix : COMPANIONS)
      remove_quietly(with_suffix(target_, suffix));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw file_system_error(target_.string(), errno);
  committed_ = true;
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
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (is_temporary_name(name)) {
      remove_if_abandoned(entry.path());
      continue;
    }
    // A companion whose temporary file is gone.
    for (const std::string_view suffix : COMPANIONS) {
      if (name.ends_with(suffix) &&
          is_temporary_name(std::string_view(name).substr(0, name.size() - suffix.size()))) {
        std::error_code exists_error;
        const fs::path base = folder / name.substr(0, name.size() - suffix.size());
        if (!fs::exists(fs::symlink_status(base, exists_error)))
          remove_quietly(entry.path());
      }
    }
  }
}

}  // namespace kelvo::core

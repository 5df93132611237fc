/*
 * Opens a path for reading only if it leads to a regular file, and reads from it at given offsets.
 * The kind is checked on the descriptor after opening, and every refusal becomes an error that
 * names the path. Reads go through a process-wide table of system calls, which a scoped object can
 * replace for a while. A failed read is reported with wording of its own, apart from failures to
 * open.
 */
#include "kelvo/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "kelvo/core/errors.hpp"

namespace kelvo::core {

namespace {

// Callers have already ruled out a regular file, so one has no case here. Links do not appear
// either, as stat and fstat describe what a link leads to.
std::filesystem::file_type type_of(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISDIR(mode))
    return file_type::directory;
  if (S_ISFIFO(mode))
    return file_type::fifo;
  if (S_ISCHR(mode))
    return file_type::character;
  if (S_ISBLK(mode))
    return file_type::block;
  if (S_ISSOCK(mode))
    return file_type::socket;
  return file_type::unknown;
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

const FileReadCalls SYSTEM_READ_CALLS{.pread = ::pread};
// Shared by all open files and threads; it must point to a table that outlives its use.
std::atomic<const FileReadCalls*> g_read_calls{&SYSTEM_READ_CALLS};

}  // namespace

// Publishes the address of its own member, so the object must stay alive and in place while reads
// run. Nested scopes must end in reverse order, since each puts back the table it found.
ScopedFileReadCalls::ScopedFileReadCalls(FileReadCalls calls)
    : calls_(calls), previous_(g_read_calls.exchange(&calls_)) {}

ScopedFileReadCalls::~ScopedFileReadCalls() {
  g_read_calls.store(previous_);
}

WordedFileError file_read_error(const std::filesystem::path& path, int error) {
  const std::string reason = std::strerror(error);
  return WordedFileError(
      "The disk could not read " + quoted(path) + ": " + reason +
          ". The file may be whole; the disk or its connection failed while "
          "it was read.",
      {{"import.error.read_failed", {{"path", path.string()}, {"reason", reason}}}});
}

WordedFileError not_regular_error(const std::filesystem::path& path,
                                  std::filesystem::file_type type) {
  using std::filesystem::file_type;
  // The starting values serve kinds without a case below, among them the `unknown` that type_of
  // returns.
  const char* kind = "not a plain file";
  const char* key = "file.not_regular.other";
  switch (type) {
    case file_type::directory:
      kind = "a folder";
      key = "file.not_regular.folder";
      break;
    case file_type::fifo:
      kind = "a named pipe";
      key = "file.not_regular.named_pipe";
      break;
    case file_type::character:
    case file_type::block:
      kind = "a device";
      key = "file.not_regular.device";
      break;
    case file_type::socket:
      kind = "a socket";
      key = "file.not_regular.socket";
      break;
    case file_type::symlink:
      kind = "a symbolic link";
      key = "file.not_regular.link";
      break;
    default:
      break;
  }
  return WordedFileError(quoted(path) + " is not a regular file (" + kind + ").",
                         {{key, {{"path", path.string()}}}});
}

RegularFile RegularFile::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Saved at once, because the stat below may overwrite errno before the message is built.
    const int error = errno;
    if (error == ENOENT)
      throw FileNotFoundError("No such file: " + quoted(path) + ".");
    // A socket cannot be opened at all ("No such device or address"): its
    // kind is what the person needs to hear.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      throw not_regular_error(path, type_of(info.st_mode));
    throw FileError("Cannot open " + quoted(path) + ": " + std::strerror(error) + ".");
  }
  // Asks the descriptor, not the path, so the file checked is the one that will be read even if
  // the path is renamed meanwhile.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Kept before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    throw FileError("Cannot read " + quoted(path) + ": " + std::strerror(error) + ".");
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw not_regular_error(path, type_of(info.st_mode));
  }
  // Reads from a regular file never block; blocking mode keeps them plain.
  const int flags = ::fcntl(fd, F_GETFL);
  // A failed F_GETFL returns -1, which must not be written back as flags. The other flags are kept
  // and only O_NONBLOCK is cleared.
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The object takes over the descriptor and closes it from here on. The size is the one at
  // opening and does not follow later growth.
  return RegularFile(fd, static_cast<std::uint64_t>(info.st_size), path);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Moving an object onto itself would otherwise close the very descriptor it is to keep.
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    path_ = std::move(other.path_);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

// Repeats until `out` is full, since one pread may deliver less than asked. Fewer bytes come back
// only at the end of the file: 10 bytes asked at offset 95 of a 100-byte file give 5, then 0, and
// the result is 5.
std::size_t RegularFile::read_at(std::uint64_t offset, std::span<char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = pread_once(out.data() + done, out.size() - done, offset + done);
    if (got < 0) {
      // A signal interrupted the call before anything was read; the same range is asked for again.
      if (errno == EINTR)
        continue;
      throw file_read_error(path_, errno);
    }
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

ssize_t RegularFile::pread_once(void* data, std::size_t size, std::uint64_t offset) const {
  // The table is looked up for each call, so a replacement also takes effect on files already
  // open. pread takes its offset as an argument and leaves the descriptor's own position alone.
  return g_read_calls.load()->pread(fd_, data, size, static_cast<off_t>(offset));
}

}  // namespace kelvo::core

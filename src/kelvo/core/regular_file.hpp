#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "kelvo/core/worded_error.hpp"

namespace kelvo::core {

// The refusal of `path` as no regular file, naming its kind: "'<path>' is
// not a regular file (a named pipe)." and so on, with its catalog words. A
// symbolic link is named as one where a caller refuses links themselves.
WordedFileError not_regular_error(const std::filesystem::path& path,
                                  std::filesystem::file_type type);

// A file from outside opened for reading, known to be a regular file. A
// named pipe, a device, a socket or a directory is refused before anything
// waits on it or reads from it: the open never blocks (a pipe would wait for
// a writer) and the kind is taken from the opened descriptor, after links,
// so it is the file that will be read.
class RegularFile {
 public:
  // FileNotFoundError when nothing is there; the WordedFileError of
  // `not_regular_error` for any other kind, or with the system's reason
  // when it cannot be opened.
  static RegularFile open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int descriptor() const { return fd_; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Up to `out.size()` bytes from `offset`; fewer only at the end of the file.
  // FileError on a read error.
  std::size_t read_at(std::uint64_t offset, std::span<char> out) const;

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace kelvo::core

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "kelvo/core/worded_error.hpp"

namespace kelvo::core {

// The system call through which a RegularFile (and a workbook read through
// one) reads its bytes, so that a test can make the disk fail part way.
struct FileReadCalls {
  ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
};

// Puts `calls` in place for as long as it lives (tests only).
class ScopedFileReadCalls {
 public:
  explicit ScopedFileReadCalls(FileReadCalls calls);
  ~ScopedFileReadCalls();
  ScopedFileReadCalls(const ScopedFileReadCalls&) = delete;
  ScopedFileReadCalls& operator=(const ScopedFileReadCalls&) = delete;

 private:
  FileReadCalls calls_;
  const FileReadCalls* previous_;
};

// A read error of the disk under `path` (the system's `error`): "The disk
// could not read '<path>': Input/output error. The file may be whole; the
// disk or its connection failed while it was read." with the words
// import.error.read_failed. Not a fault of the file's contents.
WordedFileError file_read_error(const std::filesystem::path& path, int error);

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
  const std::filesystem::path& path() const { return path_; }
  // Up to `out.size()` bytes from `offset`; fewer only at the end of the file.
  // file_read_error on a read error.
  std::size_t read_at(std::uint64_t offset, std::span<char> out) const;
  // One read of up to `size` bytes at `offset`, as the system call gives
  // it (-1 with errno set on an error), through the calls in place.
  ssize_t pread_once(void* data, std::size_t size, std::uint64_t offset) const;

 private:
  RegularFile(int fd, std::uint64_t size, std::filesystem::path path)
      : fd_(fd), size_(size), path_(std::move(path)) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::filesystem::path path_;
};

}  // namespace kelvo::core

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::core {

// The system calls through which an AtomicFile writes and flushes its
// bytes, so that a test can make the disk fill up part way.
struct FileWriteCalls {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
};

// Puts `calls` in place for as long as it lives (tests only).
class ScopedFileWriteCalls {
 public:
  explicit ScopedFileWriteCalls(FileWriteCalls calls);
  ~ScopedFileWriteCalls();
  ScopedFileWriteCalls(const ScopedFileWriteCalls&) = delete;
  ScopedFileWriteCalls& operator=(const ScopedFileWriteCalls&) = delete;

 private:
  FileWriteCalls calls_;
  const FileWriteCalls* previous_;
};

// Writes every file the program makes for the person (a backup, an export,
// a workbook, a new database): the bytes go to a temporary file in the
// target's folder, which replaces the target in one rename only once it is
// whole and on the disk. A link at the target is replaced, never written
// through; a named pipe, a device, a socket or a folder there is refused
// before anything is made. A write that fails or is abandoned removes its
// temporary file and leaves the target as it was.
//
// The temporary file is ".<target name>.kelvo-<8 hex digits>.tmp" (the
// target's name cut so that it fits the file system's name limit), locked
// (flock) and claimed (own_files.hpp) while its writer lives. A writer
// killed before it could remove it leaves it behind, unlocked: every later
// AtomicFile in that folder removes such leftovers that carry the claim,
// with the files SQLite kept beside them, before it starts. Nothing else
// of that name is touched.
class AtomicFile {
 public:
  struct Options {
    // The target is a database: the journal and log of an older file at the
    // target ("-wal", "-shm", "-journal") belong to that file and are
    // removed when the new one replaces it, or SQLite would replay them
    // into it.
    bool database = false;
  };

  // WordedFileError when the target is no plain file or the temporary file
  // cannot be made. The target's folder must exist.
  explicit AtomicFile(std::filesystem::path target, Options options);
  explicit AtomicFile(std::filesystem::path target) : AtomicFile(std::move(target), Options{}) {}
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  // Where a writer that opens files by name (a workbook library, SQLite)
  // writes. It must write into the file that is there, not replace it.
  const std::filesystem::path& temporary_path() const { return temporary_; }
  // A stream appending to the temporary file. A failed write throws the
  // WordedFileError that names its cause (a full disk has its own words)
  // from the stream operation.
  std::ostream& stream();
  // Flushes the stream and the file to the disk and moves the file over the
  // target. WordedFileError when any of it fails; the target is then as it
  // was.
  void commit();
  // As `commit`, but only where nothing is at the target's name: nothing
  // there is ever replaced, and a database's companions are left alone.
  // False when something took the name first (the temporary file is then
  // removed with the object); WordedFileError as `commit`.
  bool commit_new();

  // The claimed temporary files of killed writers in `folder` that no
  // writer holds, with their companions, removed (failures are ignored).
  static void remove_leftovers(const std::filesystem::path& folder);
  // The temporary files in `folder` that `remove_leftovers` leaves because
  // they carry no claim and no writer holds them, each with its size
  // (`unclaimed_leftover_size`).
  static std::vector<std::pair<std::filesystem::path, std::uintmax_t>> unclaimed_leftovers(
      const std::filesystem::path& folder);

 private:
  class Buffer;
  void write_all(const char* data, std::size_t size);
  // Syncs the target's folder, so that the new name lasts.
  void sync_folder() const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  Options options_;
  int fd_ = -1;
  bool committed_ = false;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
};

}  // namespace kelvo::core

/*
 * Puts a thin SQLite VFS in front of the default one. The constructor notes which file to fail,
 * copies the default VFS, replaces its open and registers the copy as default. Each open then puts
 * a small header in front of the system's own file object, and the I/O methods use that header to
 * reach the real file and to tell whether it is the target. Connections opened through it must be
 * closed before the object is destroyed, since SQLite keeps using the VFS and its methods for
 * them.
 */
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

namespace kelvo::test {

// A disk that fails to read one file: while one lives, SQLite's default
// file system is one that forwards everything to the system's, but fails
// every read of the file at `path` (found by its device and inode, under
// whatever name it is opened) from `from_offset` on with an input/output
// error, as a failing disk returns EIO. Memory mapping is off for it, so
// that every read goes through. Opens made before it keep the system's.
class FailingReads {
 public:
  FailingReads(const std::filesystem::path& path, sqlite3_int64 from_offset) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      state().device = info.st_dev;
      state().inode = info.st_ino;
    }
    state().from = from_offset;
    state().failing = true;
    real_ = sqlite3_vfs_find(nullptr);
    // A copy keeps the system's other entry points, such as delete and full path name; only the
    // fields set below differ.
    vfs_ = *real_;
    vfs_.zName = "kelvo_failing_reads";
    // SQLite allocates this many bytes per open file, so there must be room for the header and for
    // the system's object behind it. With a header of 16 bytes and a system object of 120, that
    // makes 136.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = real_;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailingReads() {
    state().failing = false;
    // The system's VFS becomes the default again before this one goes, so later opens have the
    // same default as before.
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  // SQLite holds the address of vfs_, so the object must stay where it was registered.
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  // Reads fail only while on.
  void set_failing(bool on) { state().failing = on; }

 private:
  // Shared by the whole process, because SQLite's callbacks are plain functions that get no
  // pointer to the FailingReads object. Two living at once would overwrite each other's target and
  // offset.
  struct State {
    dev_t device = 0;
    ino_t inode = 0;
    sqlite3_int64 from = 0;
    std::atomic<bool> failing{false};
  };
  static State& state() {
    static State s;
    return s;
  }
  // Header of each open file. base must stay the first member, since SQLite's sqlite3_file pointer
  // is cast to File; the system's object starts right behind the header.
  struct File {
    sqlite3_file base;
    bool target;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
    auto* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
    File* wrapped = of(file);
    std::memset(wrapped, 0, sizeof(File));
    // The system's open gets its own VFS, not the copy, whose pAppData has been replaced.
    const int rc = real_vfs->xOpen(real_vfs, name, wrapped->real(), flags, out);
    if (rc != SQLITE_OK) {
      // SQLite calls xClose even after a failed open unless pMethods is null.
      wrapped->base.pMethods = nullptr;
      return rc;
    }
    struct stat info {};
    // Only a main database file can be the target; journals and WAL files never are. The stat
    // comes after the open, so a file just created is found too. A temporary file may have no
    // name.
    wrapped->target = name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 &&
                      ::stat(name, &info) == 0 && info.st_dev == state().device &&
                      info.st_ino == state().inode;
    static const sqlite3_io_methods methods = make_methods();
    wrapped->base.pMethods = &methods;
    return SQLITE_OK;
  }

  static sqlite3_io_methods make_methods() {
    sqlite3_io_methods m{};
    // Version 3 tells SQLite that the shared memory and fetch methods below are present.
    m.iVersion = 3;
    m.xClose = [](sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); };
    m.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      // Compares the end of the read, so one that merely reaches past the offset fails too. With
      // from_offset 4096, 4096 bytes at 0 end at 4096 and pass; 100 bytes at 4000 end at 4100 and
      // fail.
      if (of(f)->target && state().failing && offset + amount > state().from)
        return SQLITE_IOERR_READ;
      return of(f)->real()->pMethods->xRead(of(f)->real(), data, amount, offset);
    };
    m.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
      return of(f)->real()->pMethods->xWrite(of(f)->real(), data, amount, offset);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
      return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
    };
    m.xLock = [](sqlite3_file* f, int level) {
      return of(f)->real()->pMethods->xLock(of(f)->real(), level);
    };
    m.xUnlock = [](sqlite3_file* f, int level) {
      return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      // Answers that the mapping size is 0 and does not pass the request on, so the system's file
      // never maps the target.
      if (op == SQLITE_FCNTL_MMAP_SIZE && of(f)->target) {
        *static_cast<sqlite3_int64*>(arg) = 0;
        return SQLITE_OK;
      }
      return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) {
      return of(f)->real()->pMethods->xSectorSize(of(f)->real());
    };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
      return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
    };
    m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return of(f)->real()->pMethods->xShmMap(of(f)->real(), page, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); };
    m.xShmUnmap = [](sqlite3_file* f, int remove) {
      return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove);
    };
    // A null page with SQLITE_OK makes SQLite fall back to xRead. This holds for every file, not
    // just the target.
    m.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
      *out = nullptr;
      return SQLITE_OK;
    };
    m.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
    return m;
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
};

}  // namespace kelvo::test

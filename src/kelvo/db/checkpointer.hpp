#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

// Copies a file's write-ahead log into the file on a thread of its own while
// one connection writes much (an import), so that the writer does not stop
// at every few commits to do it: while one lives, the writer's own
// checkpoints are off (`PRAGMA wal_autocheckpoint`, put back at the end),
// and after each `request` the thread runs a passive checkpoint on a
// connection of its own, which never waits for the writer or a reader (what
// it cannot copy yet, the next one does). The log is as safe as ever: a
// checkpoint copies only committed pages, and syncs as the writer's would.
//
// Does nothing (the writer keeps its own checkpoints) for a file that is not
// in WAL mode, has no name, or that a second connection cannot open. The
// destructor waits for the checkpoint under way and runs one last.
//
// With the writer's runtime, each checkpoint first checks, as a write block
// does, that the file is still the one the runtime opened, and stops for
// good at the first sign that it was replaced or copied over (the runtime
// then refuses every write block): the log's pages never go into another
// file.
class DatabaseRuntime;
class LogCheckpointer {
 public:
  explicit LogCheckpointer(Connection& writer, DatabaseRuntime* runtime = nullptr);
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  bool active() const { return thread_.joinable(); }
  // Asks for a checkpoint after the writer's last commit.
  void request();
  // Checkpoints run so far, for tests.
  std::int64_t checkpoints() const;
  // Whether it stopped because the file was replaced.
  bool stopped() const;

 private:
  void run();
  void checkpoint() noexcept;

  Connection& writer_;
  DatabaseRuntime* runtime_;
  bool stopped_ = false;
  std::optional<std::int64_t> autocheckpoint_;
  std::unique_ptr<Connection> own_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stop_ = false;
  std::int64_t done_ = 0;
  std::thread thread_;
};

}  // namespace kelvo::db

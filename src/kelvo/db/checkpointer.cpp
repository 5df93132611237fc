/*
 * Moves checkpoint work from a writing connection to a thread with its own connection. The
 * constructor either completes the whole setup and starts the thread, or leaves none running, and
 * `request` then does nothing. Requests pass through flags under one mutex, and the thread folds
 * the log outside that lock, so `request` does not wait for a running checkpoint. The writer must
 * outlive the object, which restores its setting at the end.
 */
#include "kelvo/db/checkpointer.hpp"

#include <sqlite3.h>

#include <exception>
#include <filesystem>
#include <string>

#include "kelvo/core/logging.hpp"
#include "kelvo/db/runtime.hpp"

namespace kelvo::db {

namespace {

const core::Logger& checkpoint_log() {
  static const core::Logger log("kelvo.db.checkpoint");
  return log;
}

}  // namespace

LogCheckpointer::LogCheckpointer(Connection& writer, DatabaseRuntime* runtime)
    : writer_(writer), runtime_(runtime) {
  try {
    const char* name = sqlite3_db_filename(writer.handle(), "main");
    if (name == nullptr || *name == '\0')
      return;
    const auto mode = writer.scalar("PRAGMA journal_mode");
    if (!mode || !mode->is_text() || mode->as_text() != "wal")
      return;
    const auto before = writer.scalar("PRAGMA wal_autocheckpoint");
    if (!before || !before->is_int())
      return;
    own_ = std::make_unique<Connection>(std::filesystem::path(name), Connection::Mode::ReadWrite);
    // A connection opens the log only once it has read the file.
    own_->scalar("PRAGMA schema_version");
    writer.exec_script("PRAGMA wal_autocheckpoint = 0");
    autocheckpoint_ = before->as_int();
  } catch (const std::exception& e) {
    checkpoint_log().warning("The log is checkpointed by its writer: {}", e.what());
    own_.reset();
    return;
  }
  thread_ = std::thread([this] { run(); });
}

LogCheckpointer::~LogCheckpointer() {
  if (thread_.joinable()) {
    {
      // `run` waits on `requested_` alone, so `stop_` by itself would not wake it.
      const std::lock_guard lock(mutex_);
      stop_ = true;
      requested_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  own_.reset();
  if (autocheckpoint_) {
    try {
      writer_.exec_script("PRAGMA wal_autocheckpoint = " + std::to_string(*autocheckpoint_));
    } catch (const std::exception& e) {
      checkpoint_log().warning("Could not restore the log's checkpoints: {}", e.what());
    }
  }
}

void LogCheckpointer::request() {
  if (!thread_.joinable())
    return;
  {
    const std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

std::int64_t LogCheckpointer::checkpoints() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

void LogCheckpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return requested_; });
    // Cleared before the checkpoint: a request made during it starts another pass, while several
    // made before it merge into one.
    requested_ = false;
    const bool last = stop_;
    lock.unlock();
    checkpoint();
    lock.lock();
    ++done_;
    if (last)
      return;
  }
}

bool LogCheckpointer::stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

void LogCheckpointer::checkpoint() noexcept {
  if (stopped())
    return;
  const auto fold = [this] {
    int log_frames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(own_->handle(), "main", SQLITE_CHECKPOINT_PASSIVE,
                                             &log_frames, &copied);
    // Busy only means that another checkpoint was running.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
      checkpoint_log().warning("Checkpoint failed: {}", sqlite3_errmsg(own_->handle()));
    // True only when the whole log was copied: 40 frames with 40 copied passes, 40 with 25 does
    // not, nor does an empty log.
    return rc == SQLITE_OK && log_frames > 0 && copied == log_frames;
  };
  if (runtime_ == nullptr) {
    fold();
    return;
  }
  // Stays false if the check throws, so a file that cannot be verified is treated as replaced.
  bool unchanged = false;
  try {
    unchanged = runtime_->fold_checked(*own_, fold);
  } catch (const std::exception& e) {
    checkpoint_log().warning("Cannot tell the file is unchanged: {}", e.what());
  }
  if (!unchanged) {
    checkpoint_log().warning("The database file was replaced: its log is not folded into it");
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
}

}  // namespace kelvo::db

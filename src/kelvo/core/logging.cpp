/*
 * Filters log lines by a process-wide level and sends each one either to the innermost capture or
 * to standard error. The level is atomic and read without a lock, while the sink mutex guards the
 * capture pointer and the writing. Captures form a stack through their previous_ pointers, so they
 * must end in the reverse order of their creation.
 */
#include "kelvo/core/logging.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelvo::core {

namespace {

std::atomic<LogLevel> g_level{LogLevel::Info};
std::mutex g_sink_mutex;
LogCapture* g_capture = nullptr;

// "2026-12-15 07:32:30,123" in local time.
std::string timestamp_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads that log at once do not share a result
  // buffer.
  localtime_r(&secs, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     millis);
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Critical:
      return "CRITICAL";
  }
  return "INFO";
}

void set_log_level(LogLevel level) {
  g_level.store(level);
}
LogLevel log_level() {
  return g_level.load();
}

void Logger::log(LogLevel level, std::string_view message) const {
  // The level is tested here as well as in emit, because log can be called directly.
  if (static_cast<int>(level) < static_cast<int>(log_level()))
    return;
  LogRecord record{level, name_, std::string(message), {}};
  record.line = fmt::format("{} {} {}: {}", timestamp_now(), log_level_name(level), name_, message);
  // Held through the push, so a capture's destructor, which takes the same mutex, cannot finish
  // while a record is being added. The order is sink mutex first, then the capture's own. On the
  // stderr path it keeps a line and its newline together among threads.
  std::lock_guard lock(g_sink_mutex);
  if (g_capture != nullptr) {
    g_capture->push(std::move(record));
    return;
  }
  std::fputs(record.line.c_str(), stderr);
  std::fputc('\n', stderr);
}

LogCapture::LogCapture() {
  std::lock_guard lock(g_sink_mutex);
  previous_ = g_capture;
  g_capture = this;
}

LogCapture::~LogCapture() {
  std::lock_guard lock(g_sink_mutex);
  g_capture = previous_;
}

void LogCapture::push(LogRecord record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<LogRecord> LogCapture::records(LogLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<LogRecord> out;
  for (const auto& r : records_) {
    if (r.level == level)
      out.push_back(r);
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace kelvo::core

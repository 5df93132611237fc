#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::core {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

std::string_view log_level_name(LogLevel level);

struct LogRecord {
  LogLevel level;
  std::string name;
  std::string message;
  // The formatted line: "<time> <LEVEL> <name>: <message>".
  std::string line;
};

// Process-wide log configuration. Lines below the level are dropped; the rest
// go to standard error, or to the innermost active LogCapture.
void set_log_level(LogLevel level);
LogLevel log_level();

// One named logger per module ("kelvo.db.runtime"). Cheap to copy.
class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void log(LogLevel level, std::string_view message) const;

  template <class... Args>
  void debug(fmt::format_string<Args...> f, Args&&... args) const {
    emit(LogLevel::Debug, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void info(fmt::format_string<Args...> f, Args&&... args) const {
    emit(LogLevel::Info, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void warning(fmt::format_string<Args...> f, Args&&... args) const {
    emit(LogLevel::Warning, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void error(fmt::format_string<Args...> f, Args&&... args) const {
    emit(LogLevel::Error, f, std::forward<Args>(args)...);
  }

 private:
  template <class... Args>
  void emit(LogLevel level, fmt::format_string<Args...> f, Args&&... args) const {
    if (static_cast<int>(level) < static_cast<int>(log_level()))
      return;
    log(level, fmt::format(f, std::forward<Args>(args)...));
  }

  std::string name_;
};

// While alive, collects every emitted record instead of writing it out.
// Captures nest; the innermost one receives the records.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // Records of one level.
  std::vector<LogRecord> records(LogLevel level) const;
  void clear();

 private:
  friend class Logger;
  void push(LogRecord record);

  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  LogCapture* previous_ = nullptr;
};

}  // namespace kelvo::core

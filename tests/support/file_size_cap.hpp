#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace kelvo::test {

// Every limit on the process's file sizes, lifted again at the end: a copy
// of a file without end stops at it instead of filling the disk, and a
// write past it fails as on a full disk.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = std::min(bytes, previous_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit previous_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace kelvo::test

#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kelvo::test {

// Ends the test program when the scope is not left within `seconds`, saying
// what did not end: a call that hangs (an open waiting on a pipe, a copy
// without end) fails the run instead of freezing it. Not a speed goal: the
// bound is far above what the scope needs. One at a time.
class TimeBound {
 public:
  TimeBound(unsigned seconds, std::string_view what) {
    const std::size_t n = std::min(what.size(), sizeof what_ - 1);
    std::memcpy(what_, what.data(), n);
    what_[n] = '\0';
    struct sigaction action {};
    action.sa_handler = &TimeBound::expired;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    ::alarm(seconds);
  }
  ~TimeBound() {
    ::alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  TimeBound(const TimeBound&) = delete;
  TimeBound& operator=(const TimeBound&) = delete;

 private:
  static void expired(int) {
    constexpr char prefix[] = "\nFAILED: still running when its time bound passed: ";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = ::write(STDERR_FILENO, what_, std::strlen(what_));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(124);
  }

  static inline char what_[256] = {};
  struct sigaction previous_ {};
};

}  // namespace kelvo::test

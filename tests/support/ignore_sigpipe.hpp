#pragma once

#include <csignal>

namespace kelvo::test {

// Test peers write with plain SSL_write on their sockets: when the other side
// ends a connection first, that write must fail with EPIPE rather than end the
// whole test program with SIGPIPE. Called once before the first socket opens.
inline void ignore_sigpipe() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

}  // namespace kelvo::test

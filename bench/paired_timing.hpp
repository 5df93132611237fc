#pragma once

// Two ways of doing the same work timed in turns within one benchmark, so
// that the load of a shared machine falls on both alike: each iteration runs
// both, and the counters give each one's mean wall and CPU time per run in
// milliseconds (`<name>_ms`, `<name>_cpu_ms`).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <string>

namespace kelvo::bench {

class PairedTiming {
 public:
  PairedTiming(std::string first, std::string second)
      : names_{std::move(first), std::move(second)} {}

  // Runs `work` as way 0 or 1 and adds its times.
  template <class F>
  void time(int way, F&& work) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_seconds();
    std::forward<F>(work)();
    cpu_[way] += thread_cpu_seconds() - cpu;
    wall_[way] += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    ++runs_[way];
  }

  void report(benchmark::State& state) const {
    for (int way = 0; way < 2; ++way) {
      if (runs_[way] == 0)
        continue;
      state.counters[names_[way] + "_ms"] = 1000.0 * wall_[way] / runs_[way];
      state.counters[names_[way] + "_cpu_ms"] = 1000.0 * cpu_[way] / runs_[way];
    }
  }

 private:
  static double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  std::string names_[2];
  double wall_[2] = {0, 0};
  double cpu_[2] = {0, 0};
  double runs_[2] = {0, 0};
};

}  // namespace kelvo::bench

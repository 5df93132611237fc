#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sync {

struct RateLimitRule {
  int max_requests = 0;
  std::chrono::seconds window{60};
  // The bearer token of a live session is part of the key.
  bool include_token = false;
};

struct RateLimitDecision {
  bool allowed = true;
  long long retry_after_seconds = 0;
};

// Per-route rules, keyed by exact path.
const std::map<std::string, RateLimitRule, std::less<>>& RATE_LIMIT_RULES();

// A sliding window of request times per key.
class MobileSyncRateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit MobileSyncRateLimiter(Clock clock = [] { return std::chrono::steady_clock::now(); });

  RateLimitDecision check(const std::vector<std::string>& key, const RateLimitRule& rule);
  // Forgets every key's log.
  void clear();
  // Keys currently held (for tests of the clean-up).
  std::size_t key_count() const;

 private:
  void drop_stale(std::chrono::steady_clock::time_point now);

  Clock clock_;
  mutable std::recursive_mutex mutex_;
  struct Log {
    std::deque<std::chrono::steady_clock::time_point> times;
    std::chrono::steady_clock::duration window{};
  };
  std::map<std::vector<std::string>, Log> logs_;
};

// The limiter entry point of the request layer: the rule of `path`, keyed by
// path and client ("unknown" when empty) and, where the rule says so, the
// token ("<anonymous>" when missing or empty). The request layer passes a
// token only when it names a live session, so made-up tokens share their
// address's anonymous window. Throws MobileSyncRateLimitError when refused;
// paths without a rule pass.
void check_rate_limit(MobileSyncRateLimiter& limiter, std::string_view path,
                      std::string_view client_host, const std::optional<std::string>& token);

}  // namespace kelvo::sync

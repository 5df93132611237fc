/*
 * Refuses requests that come too often by logging, for each key, the times of the requests it
 * admitted. check_rate_limit() finds the rule of a path, builds the key and turns a refusal into
 * an exception, while the limiter itself sees only keys and rules. One mutex guards the table of
 * logs, whose entries appear on a key's first check.
 */
#include "kelvo/sync/rate_limiter.hpp"

#include "kelvo/core/text.hpp"
#include "kelvo/sync/errors.hpp"
#include "kelvo/sync/secrets.hpp"

namespace kelvo::sync {

namespace {

// Above this many keys, a check also drops every key whose window is empty,
// so a peer cycling through tokens cannot grow the table without bound.
constexpr std::size_t SWEEP_THRESHOLD = 256;

}  // namespace

const std::map<std::string, RateLimitRule, std::less<>>& RATE_LIMIT_RULES() {
  // An entry such as {120} keeps the default 60-second window and leaves the token out of the key.
  static const std::map<std::string, RateLimitRule, std::less<>> rules{
      {"/api/mobile/v1/status", {120}},
      {"/api/mobile/v1/pair", {5}},
      {"/api/mobile/v1/master-data", {120}},
      {"/api/mobile/v1/snapshot", {120}},
      {"/api/mobile/v1/transactions/changes", {120}},
      {"/api/mobile/v1/transactions/ack", {120}},
      {"/api/mobile/v1/transactions/push", {30, std::chrono::seconds{60}, true}},
      {"/api/mobile/v1/catalog/push", {60, std::chrono::seconds{60}, true}},
  };
  return rules;
}

MobileSyncRateLimiter::MobileSyncRateLimiter(Clock clock) : clock_(std::move(clock)) {}

RateLimitDecision MobileSyncRateLimiter::check(const std::vector<std::string>& key,
                                               const RateLimitRule& rule) {
  const auto now = clock_();
  const auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(rule.window);
  std::lock_guard lock(mutex_);
  // Sweeping has to come before `log` is bound, as it may erase this very key's entry.
  if (logs_.size() > SWEEP_THRESHOLD)
    drop_stale(now);
  Log& log = logs_[key];
  log.window = window;
  // A time exactly one window old has expired: with 60 seconds, a request at 0 no longer counts at
  // 60.
  while (!log.times.empty() && log.times.front() <= now - window)
    log.times.pop_front();
  // A rule must allow at least one request, because front() below needs a non-empty log.
  if (log.times.size() >= static_cast<std::size_t>(rule.max_requests)) {
    const auto wait = log.times.front() + window - now;
    // Rounded up, so 12.3 seconds left are reported as 13 and the client does not return too
    // early.
    const auto whole = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return {false, whole < 1 ? 1 : static_cast<long long>(whole)};
  }
  // Refused requests are not logged, so retrying does not lengthen the wait.
  log.times.push_back(now);
  return {true, 0};
}

// Runs under the lock that check() holds. Each log is judged by the window of its own last check,
// since rules may differ.
void MobileSyncRateLimiter::drop_stale(std::chrono::steady_clock::time_point now) {
  for (auto it = logs_.begin(); it != logs_.end();) {
    const bool stale =
        it->second.times.empty() || it->second.times.back() <= now - it->second.window;
    it = stale ? logs_.erase(it) : std::next(it);
  }
}

void MobileSyncRateLimiter::clear() {
  std::lock_guard lock(mutex_);
  logs_.clear();
}

std::size_t MobileSyncRateLimiter::key_count() const {
  std::lock_guard lock(mutex_);
  return logs_.size();
}

void check_rate_limit(MobileSyncRateLimiter& limiter, std::string_view path,
                      std::string_view client_host, const std::optional<std::string>& token) {
  const auto& rules = RATE_LIMIT_RULES();
  const auto rule = rules.find(path);
  if (rule == rules.end())
    return;
  std::string client(core::strip(client_host));
  if (client.empty())
    client = "unknown";
  std::vector<std::string> key{std::string(path), client};
  if (rule->second.include_token)
    // The token counts by its hash: the limiter keeps no live secret.
    key.push_back(token && !token->empty() ? sha256_hex(*token) : "<anonymous>");
  const RateLimitDecision decision = limiter.check(key, rule->second);
  if (!decision.allowed)
    throw MobileSyncRateLimitError(decision.retry_after_seconds);
}

}  // namespace kelvo::sync

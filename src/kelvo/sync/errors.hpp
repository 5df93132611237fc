/*
 * Defines the exceptions with which the sync API refuses a request, carrying an HTTP status, an
 * error code and optional JSON for the reply. One base class holds the data and the derived kinds
 * set their own defaults, so a handler can catch the base and read the accessors. Error is a
 * virtual base, which the most derived class has to construct; that is why the derived
 * constructors pass the message to Error themselves.
 */
#pragma once

#include <optional>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/sync/json.hpp"

namespace kelvo::sync {

// A refusal the sync API answers with its own status and error code, and
// optionally `details` and a `canonical` record in the error envelope.
class MobileSyncError : public virtual RuntimeError {
 public:
  // With a message alone the result is status 400 and "validation_error". The Error initialiser
  // here takes effect when the object is exactly this type; for a derived object the language
  // ignores it.
  explicit MobileSyncError(std::string message, int status = 400,
                           std::string error_code = "validation_error",
                           std::optional<Json> details = std::nullopt,
                           std::optional<Json> canonical = std::nullopt)
      : Error(std::move(message)),
        status_(status),
        error_code_(std::move(error_code)),
        details_(std::move(details)),
        canonical_(std::move(canonical)) {}

  int status() const { return status_; }
  const std::string& error_code() const { return error_code_; }
  const std::optional<Json>& details() const { return details_; }
  const std::optional<Json>& canonical() const { return canonical_; }

 protected:
  // For the derived kinds, which initialise the message themselves.
  MobileSyncError(int status, std::string error_code, std::optional<Json> details,
                  std::optional<Json> canonical)
      : status_(status),
        error_code_(std::move(error_code)),
        details_(std::move(details)),
        canonical_(std::move(canonical)) {}

 private:
  int status_;
  std::string error_code_;
  std::optional<Json> details_;
  std::optional<Json> canonical_;
};

// Stamps out a kind with its own name and defaults. MobileSyncConflictError("x") gives 409 and
// "version_conflict"; passing a status or code overrides them. The closing semicolon comes from
// the place of use.
#define KELVO_SYNC_ERROR_KIND(Name, default_status, default_code)            \
  class Name : public MobileSyncError {                                      \
   public:                                                                   \
    explicit Name(std::string message, int status = default_status,          \
                  std::string error_code = default_code,                     \
                  std::optional<Json> details = std::nullopt,                \
                  std::optional<Json> canonical = std::nullopt)              \
        : Error(std::move(message)),                                         \
          MobileSyncError(status, std::move(error_code), std::move(details), \
                          std::move(canonical)) {}                           \
  }

KELVO_SYNC_ERROR_KIND(MobileSyncAuthError, 401, "authorization_failed");

// The 401 text for a bearer token that names no live session.
inline constexpr const char* SESSION_MISSING_MESSAGE = "Missing or expired mobile sync session.";
KELVO_SYNC_ERROR_KIND(MobileSyncForbiddenError, 403, "lan_only");
KELVO_SYNC_ERROR_KIND(MobileSyncConflictError, 409, "version_conflict");

#undef KELVO_SYNC_ERROR_KIND

// 429 "rate_limited"; the wait is raised to at least one second.
class MobileSyncRateLimitError : public MobileSyncError {
 public:
  // 0 and -5 both become 1, while 30 stays 30. The same clamp is applied to the JSON details and
  // to the member, so the two agree; change them together.
  explicit MobileSyncRateLimitError(long long retry_after_seconds)
      : Error("Too many mobile sync requests. Retry after the rate-limit window resets."),
        MobileSyncError(
            429, "rate_limited",
            Json{{"retry_after_seconds", retry_after_seconds < 1 ? 1 : retry_after_seconds}},
            std::nullopt),
        retry_after_seconds_(retry_after_seconds < 1 ? 1 : retry_after_seconds) {}

  long long retry_after_seconds() const { return retry_after_seconds_; }

 private:
  long long retry_after_seconds_;
};

}  // namespace kelvo::sync

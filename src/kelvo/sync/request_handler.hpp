#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/sync/errors.hpp"
#include "kelvo/sync/json.hpp"
#include "kelvo/sync/rate_limiter.hpp"
#include "kelvo/sync/service_api.hpp"

namespace kelvo::sync {

// One request as the HTTP layer hands it over: the head only; the body is
// read on demand, after every check that comes before it.
struct SyncHttpRequest {
  std::string method;
  std::string target;
  std::string client_address;
  // In the order received; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first field of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Raised by a body reader when the client does not send in time.
class RequestTimeout : public RuntimeError {
 public:
  explicit RequestTimeout(std::string message) : Error(std::move(message)) {}
};

// Raised by a body reader when the connection failed; the request layer
// lets it pass, as there is no one left to answer.
class ClientDisconnected : public RuntimeError {
 public:
  ClientDisconnected() : Error("The client connection was lost.") {}
};

class RequestBody {
 public:
  virtual ~RequestBody() = default;
  // Up to `size` bytes; fewer only when the client ended its stream.
  // Throws RequestTimeout or ClientDisconnected.
  virtual std::string read(std::size_t size) = 0;
};

// A body held in memory (tests, fuzzing).
class StringBody : public RequestBody {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  std::string read(std::size_t size) override;

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

struct SyncHttpResponse {
  int status = 200;
  std::string body;
};

struct RequestLimits {
  // Larger bodies are refused with 413 before any byte of them is read.
  std::size_t max_body_bytes = 4 * 1024 * 1024;
};

// The answer body of a refusal that the HTTP layer itself gives (malformed
// requests, unsupported methods, time-outs, size limits).
std::string layer_error_body(std::string_view message, std::string_view error_code);

// The error envelope: "error", "error_code", then "retry_after_seconds" for
// a rate-limit refusal, "details" and "canonical" when present.
Json error_envelope(const MobileSyncError& error);

// The path and query parts of a request target, split the usual way for
// URLs (an absolute form's scheme and authority are dropped).
std::string request_path(std::string_view target);
std::string request_query(std::string_view target);

// Name/value pairs of a query string: "&"-separated, "+" as a blank,
// percent escapes decoded, pairs without a value or "=" left out.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The token of an "Authorization: Bearer <token>" header. When required, a
// missing header or another scheme is MobileSyncAuthError "Authorization
// header is missing." and an empty token "Authorization token is missing.";
// otherwise those give nothing.
std::optional<std::string> read_bearer_token(const SyncHttpRequest& request, bool required);

// Nothing for valid UTF-8, else the decoder's complaint.
std::optional<std::string> utf8_decode_error(std::string_view bytes);

// Reads a request body as JSON (JsonDocument::parse; tests count calls).
using JsonBodyReader = std::function<JsonDocument(std::string_view text)>;

// The sync API's request layer. Checks run in this order: LAN guard,
// routing, rate limit, bearer token and its session, JSON body; then the
// operation. A route that needs a session looks the token's session up
// before any byte of the body is read, so a request without one costs no
// more than its head.
class MobileSyncRequestHandler {
 public:
  MobileSyncRequestHandler(MobileSyncApi& service, MobileSyncRateLimiter& limiter,
                           RequestLimits limits = {}, JsonBodyReader json_reader = {});

  // Never throws for a bad request; only ClientDisconnected propagates.
  SyncHttpResponse handle(const SyncHttpRequest& request, RequestBody& body) const;

 private:
  SyncHttpResponse dispatch(const SyncHttpRequest& request, RequestBody& body) const;
  JsonDocument read_json_body(const SyncHttpRequest& request, RequestBody& body) const;

  MobileSyncApi& service_;
  MobileSyncRateLimiter& limiter_;
  RequestLimits limits_;
  JsonBodyReader json_reader_;
};

}  // namespace kelvo::sync

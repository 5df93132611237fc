// Fuzz entry point for the request path: raw bytes as a client would send
// them after the TLS handshake. The head goes through the head parser, the
// rest is the body; the request layer runs with a service that answers
// every route, and every parsed JSON body is written back in all three
// styles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelvo/core/logging.hpp"
#include "kelvo/sync/http_head.hpp"
#include "kelvo/sync/json.hpp"
#include "kelvo/sync/rate_limiter.hpp"
#include "kelvo/sync/request_handler.hpp"
#include "kelvo/sync/service_api.hpp"

namespace {

using namespace kelvo::sync;
using kelvo::Json;

// Accepts every request that gets past the session check, so bodies reach
// the JSON reader and writer.
class EchoService : public MobileSyncApi {
 public:
  // Tokens that begin with "expired" name no session; every other one does.
  bool has_session(const std::string& token) override { return !token.starts_with("expired"); }
  Json status_payload() override { return Json{{"service_name", SERVICE_NAME}}; }
  Json pair_device(const JsonDocument& body) override { return echo(body); }
  Json master_data_payload(const std::string& token) override { return Json{{"token", token}}; }
  Json snapshot_payload(const std::string& token) override { return Json{{"token", token}}; }
  Json changes_payload(const std::string&, std::int64_t after, std::int64_t limit) override {
    return Json{{"after", after}, {"limit", limit}};
  }
  Json ack_payload(const std::string&, const JsonDocument& body) override { return echo(body); }
  Json push_transactions(const std::string&, const JsonDocument& body) override {
    return echo(body);
  }
  Json push_catalog(const std::string&, const JsonDocument& body) override { return echo(body); }

 private:
  static Json echo(const JsonDocument& body) {
    for (const auto style : {JsonStyle::Api, JsonStyle::Compact, JsonStyle::Indented}) {
      (void)write_json(body.value(), style);
    }
    for (const auto& [key, value] : body.value().items()) {
      (void)key;
      (void)body.number_text(value);
    }
    return body.value();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The 500 answers log their failure; keep the run quiet.
  static const bool quiet = (kelvo::core::set_log_level(kelvo::core::LogLevel::Critical), true);
  (void)quiet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // No complete head: still exercise the JSON reader on the bytes.
    try {
      const auto doc = JsonDocument::parse(input);
      (void)write_json(doc.value(), JsonStyle::Api);
    } catch (const JsonParseError&) {
    }
    return 0;
  }
  ParsedHead parsed;
  try {
    parsed = parse_request_head(input.substr(0, end + 4));
  } catch (const HttpHeadError&) {
    return 0;
  }
  (void)request_path(parsed.request.target);
  (void)parse_query(request_query(parsed.request.target));
  parsed.request.client_address = "192.168.1.10";

  static EchoService service;
  static MobileSyncRateLimiter limiter;
  limiter.clear();  // every input starts with fresh windows
  static const MobileSyncRequestHandler handler(service, limiter,
                                                RequestLimits{.max_body_bytes = 64 * 1024});
  StringBody body(std::string(input.substr(end + 4)));
  const SyncHttpResponse response = handler.handle(parsed.request, body);
  if (response.status < 200 || response.status > 599 || response.body.empty())
    __builtin_trap();
  return 0;
}

// A sync server on a loopback port with the status-only service, for trying
// the HTTPS layer with real clients. Prints "port=", "certificate=" and
// "fingerprint=" lines, then serves until its standard input ends.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "kelvo/core/sync_utils.hpp"
#include "kelvo/sync/https_server.hpp"
#include "kelvo/sync/rate_limiter.hpp"
#include "kelvo/sync/request_handler.hpp"
#include "kelvo/sync/service_api.hpp"

namespace {

long option(int argc, char** argv, std::string_view name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) {
      long value = fallback;
      const std::string_view text(argv[i + 1]);
      std::from_chars(text.data(), text.data() + text.size(), value);
      return value;
    }
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo::sync;
  const auto now = std::chrono::system_clock::now();

  StatusOnlyMobileSyncService service(
      kelvo::core::normalize_utc_iso(now + std::chrono::minutes(10)),
      kelvo::core::normalize_utc_iso(now));
  _MobileSyncRateLimiter limiter;
  const _MobileSyncRequestHandler handler(
      service, limiter,
      RequestLimits{.max_body_bytes = static_cast<std::size_t>(
                        option(argc, argv, "--max-body-bytes", 4 * 1024 * 1024))});

  HttpsServerOptions options;
  options.bind_address = "127.0.0.1";
  options.handshake_timeout =
      std::chrono::milliseconds(option(argc, argv, "--handshake-ms", 10000));
  options.request_timeout = std::chrono::milliseconds(option(argc, argv, "--request-ms", 30000));
  HttpsServer server(options, [&](const SyncHttpRequest& request, RequestBody& body) {
    return handler.handle(request, body);
  });
  const ServerTls tls = _configure_tls(server, {"127.0.0.1"}, now);
  server.start();

  std::cout << "port=" << server.port() << "\n"
            << "certificate=" << tls.files->certificate_path().string() << "\n"
            << "fingerprint=" << tls.fingerprint_sha256 << std::endl;

  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  server.stop();
  return 0;
}

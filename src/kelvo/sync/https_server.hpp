#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/sync/certificate.hpp"
#include "kelvo/sync/request_handler.hpp"

namespace kelvo::sync {

inline constexpr std::string_view SERVER_PRODUCT_TOKEN = "KELVOMobileSync/1.0";

struct HttpsServerOptions {
  std::string bind_address = "0.0.0.0";
  unsigned short port = 0;  // 0: the system picks a free port
  // A client must finish the TLS handshake within this time ...
  std::chrono::milliseconds handshake_timeout{10'000};
  // ... then send its whole request (head and body) within this one.
  std::chrono::milliseconds request_timeout{30'000};
  // Time for writing the answer and closing.
  std::chrono::milliseconds write_timeout{10'000};
  // Connections served at once; further ones are closed on arrival.
  std::size_t max_connections = 32;
  // Connections served at once for one client address, below the cap above,
  // so one host holding its whole share still leaves room for the others.
  std::size_t max_connections_per_address = 8;
  std::size_t max_header_bytes = 32 * 1024;
};

using RequestHandlerFunction =
    std::function<SyncHttpResponse(const SyncHttpRequest& request, RequestBody& body)>;

// The "Server" header value: the product token and the HTTP layer's token.
std::string server_header_value();
// An IMF-fixdate ("Tue, 15 Dec 2026 12:51:36 GMT").
std::string http_date(std::chrono::system_clock::time_point at);
// A whole answer: the status line in HTTP/1.0 form, then exactly Server,
// Date, Content-Type ("application/json; charset=utf-8") and Content-Length.
std::string serialize_response(const SyncHttpResponse& response,
                               std::chrono::system_clock::time_point at);

// An HTTPS server for one request per connection, each connection on its
// own thread. TLS 1.2 is the lowest version offered; no client
// certificates. Accepted sockets send without delay (no Nagle), so an
// answer and the TLS close that follows it leave at once. The handler may
// run on several threads at once.
class HttpsServer {
 public:
  // Binds the listening socket; throws RuntimeError when it cannot.
  HttpsServer(HttpsServerOptions options, RequestHandlerFunction handler);
  // Stops, then waits for the connections still being served (each is
  // bounded by the time-outs and the handler).
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  unsigned short port() const;

  // Loads the certificate and key (PEM files) into the server's TLS
  // context. Must come before `start`. Throws RuntimeError.
  void use_certificate(const std::filesystem::path& certificate_pem,
                       const std::filesystem::path& key_pem);

  // Starts the accept loop on its own thread.
  void start();
  // Ends the accept loop, waits until it has left, and closes the
  // listening socket. Connections being served run to their end.
  void stop();

  std::size_t active_connections() const;
  // Ends the connections being served: each one's wait for its client ends
  // at once (a request in the middle of its handler still finishes and is
  // answered); with `both_directions` its answer is cut off as well.
  void abort_connections(bool both_directions = false);
  // True when no connection is left within the time.
  bool wait_for_connections(std::chrono::milliseconds timeout) const;

  // The lowest TLS version of the context (for checks).
  int min_tls_version() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The TLS material of one server run, kept until the server stops.
struct ServerTls {
  std::unique_ptr<CertificateFiles> files;
  std::string fingerprint_sha256;
};

// Makes the key, the certificate (with `addresses` in its alternative
// names), the two files in a private folder, and loads them into the
// server's TLS context. Throws RuntimeError or FileError.
ServerTls configure_tls(
    HttpsServer& server, const std::vector<std::string>& addresses,
    std::chrono::system_clock::time_point now,
    const std::filesystem::path& temp_root = std::filesystem::temp_directory_path());

}  // namespace kelvo::sync

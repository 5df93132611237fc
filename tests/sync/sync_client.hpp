#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/sync/addresses.hpp"
#include "kelvo/sync/json.hpp"

struct ssl_ctx_st;
struct ssl_st;

namespace kelvo::test {

// Addresses a test names, in place of the machine's own.
class FixedAddresses : public sync::AddressSource {
 public:
  FixedAddresses(std::vector<std::string> probes = {}, std::vector<std::string> host = {})
      : probes_(std::move(probes)), host_(std::move(host)) {}
  std::vector<std::string> probe_addresses() override { return probes_; }
  std::vector<std::string> host_name_addresses() override { return host_; }

 private:
  std::vector<std::string> probes_;
  std::vector<std::string> host_;
};

// A TCP connection to a loopback port, from `source` (another loopback
// address such as 127.0.0.2 stands for a second host); -1 when refused.
int connect_loopback(unsigned short port, const std::string& source = "127.0.0.1");

// A TLS client connection on a loopback port, made with OpenSSL directly:
// it trusts any certificate and reports the served one's SHA-256 pin.
class TlsClient {
 public:
  explicit TlsClient(unsigned short port, const std::string& source = "127.0.0.1");
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the handshake fails.
  bool handshake();
  void send(std::string_view bytes);
  // Everything until the server closes, or until the time runs out. With
  // `first_byte`, the moment the first byte of it arrived.
  std::string read_all(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                       std::chrono::steady_clock::time_point* first_byte = nullptr);
  // One answer, its head and the body its Content-Length announces, without
  // waiting for the server to close.
  std::string read_answer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server ended the connection within the time (anything it
  // sent before is read and dropped).
  bool closed_within(std::chrono::milliseconds timeout);
  const std::string& peer_fingerprint() const { return fingerprint_; }
  int descriptor() const { return fd_; }

 private:
  std::string read_until(std::chrono::milliseconds timeout,
                         std::chrono::steady_clock::time_point* first_byte,
                         const std::function<bool(std::string_view)>& enough);

  int fd_ = -1;
  ::ssl_ctx_st* ctx_ = nullptr;
  ::ssl_st* ssl_ = nullptr;
  std::string fingerprint_;
};

struct SyncAnswer {
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Json json;
  std::string peer_fingerprint;

  // A text member of the answer; empty when absent.
  std::string text(const char* key) const {
    return json.is_object() && json.contains(key) && json[key].is_string()
               ? json[key].get<std::string>()
               : std::string();
  }
  std::string error_code() const { return text("error_code"); }
  std::string error() const { return text("error"); }
};

// One request over a fresh connection from `source`; the answer read until
// the server closes. Status 0 when the connection failed.
SyncAnswer https_call(unsigned short port, std::string_view method, std::string_view target,
                      const std::optional<std::string>& bearer = std::nullopt,
                      const std::optional<std::string>& body = std::nullopt,
                      const std::string& source = "127.0.0.1");

}  // namespace kelvo::test

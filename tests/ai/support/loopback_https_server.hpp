#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace kelvo::test {

// An HTTPS server on 127.0.0.1 for download tests, with its own self-signed
// certificate (for "localhost" and 127.0.0.1) that only the test trusts.
// Each connection runs the handler on its own thread; the handler writes the
// raw answer (status line, headers, body) and may block. One request per
// connection; the connection closes when the handler returns.
class LoopbackHttpsServer {
 public:
  class Connection {
   public:
    virtual ~Connection() = default;
    // False once the client has gone.
    virtual bool send(std::string_view bytes) = 0;
  };
  // The request head (request line and headers) and the connection.
  using Handler = std::function<void(const std::string& head, Connection& connection)>;

  explicit LoopbackHttpsServer(Handler handler);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  unsigned short port() const { return port_; }
  std::string url(std::string_view path) const;
  // The server's certificate (PEM), to trust it.
  const std::filesystem::path& certificate_file() const { return certificate_file_; }
  // The request heads received so far.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(int socket);

  Handler handler_;
  TempDir dir_;
  std::filesystem::path certificate_file_;
  void* tls_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
};

}  // namespace kelvo::test

/*
 * Serves HTTPS on the loopback interface for tests. The constructor loads a new identity into an
 * OpenSSL context, binds a port and starts the accept thread, which gives each accepted socket to
 * a worker thread. The worker does the TLS handshake, reads up to the blank line after the
 * headers, records that head and lets the handler answer over the same session. One mutex guards
 * the worker list and the recorded heads, and the destructor joins the threads before it releases
 * the listener and the context they use.
 */
#include "ai/support/loopback_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "kelvo/sync/certificate.hpp"
#include "support/ignore_sigpipe.hpp"

namespace kelvo::test {

namespace {

SSL_CTX* context(void* tls) {
  return static_cast<SSL_CTX*>(tls);
}

class TlsConnection final : public LoopbackHttpsServer::Connection {
 public:
  explicit TlsConnection(SSL* ssl) : ssl_(ssl) {}
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      // Earlier rounds may already have sent part of the bytes when this returns false.
      if (n <= 0)
        return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  SSL* ssl_;
};

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer(Handler handler) : handler_(std::move(handler)) {
  const sync::TlsIdentity identity =
      sync::make_tls_identity({"127.0.0.1"}, std::chrono::system_clock::now());
  certificate_file_ = dir_ / "server-cert.pem";
  std::ofstream(certificate_file_) << identity.certificate_pem;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  tls_ = ctx;
  BIO* cert_bio = BIO_new_mem_buf(identity.certificate_pem.data(),
                                  static_cast<int>(identity.certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(identity.private_key_pem.data(),
                                 static_cast<int>(identity.private_key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key) != 1)
    throw std::runtime_error("test server: bad certificate");
  // The context took its own references above, so the local ones are released here.
  X509_free(cert);
  EVP_PKEY_free(key);

  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick a free port, so servers running side by side don't collide;
  // getsockname below reads the chosen port back.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error("test server: cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  stopping_.store(true);
  // Only the acceptor adds workers, so after this join the list can't grow.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The joins run on a local list without the mutex, because a worker may still need it to
    // record its request.
    workers.swap(workers_);
  }
  for (std::thread& worker : workers)
    worker.join();
  ::close(listener_);
  SSL_CTX_free(context(tls_));
}

std::string LoopbackHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpsServer::accept_loop() {
  test::ignore_sigpipe();
  while (!stopping_.load()) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms limit bounds how long a stop request goes unnoticed while no client connects.
    if (::poll(&waiting, 1, 50) <= 0)
      continue;
    const int socket = ::accept(listener_, nullptr, nullptr);
    if (socket < 0)
      continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, socket] { serve(socket); });
  }
}

void LoopbackHttpsServer::serve(int socket) {
  SSL* ssl = SSL_new(context(tls_));
  SSL_set_fd(ssl, socket);
  if (SSL_accept(ssl) == 1) {
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, since the terminator may be split across two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0)
        break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
      {
        // Recorded before the handler runs, so a test can see the request while the handler
        // blocks; the lock is released first.
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      TlsConnection connection(ssl);
      handler_(head, connection);
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  ::close(socket);
}

}  // namespace kelvo::test

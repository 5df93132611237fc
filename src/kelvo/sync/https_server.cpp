/*
 * Accepts TCP connections on one thread and serves each as a single HTTPS request on a detached
 * thread of its own. Impl::accept_next hands a socket to serve, which applies the connection
 * limits; Connection then goes through handshake, request head, handler, answer and close, with
 * deadlines on its network steps. State used by both sides lives in HttpsServerShared, held
 * through a shared_ptr, with its counts and socket table changed under its mutex. A certificate
 * must be loaded before start, and once stop has closed the acceptor the object cannot be started
 * again.
 */
#include "kelvo/sync/https_server.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "kelvo/core/logging.hpp"
#include "kelvo/sync/http_head.hpp"
#include "kelvo/sync/log.hpp"

namespace kelvo::sync {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t DRAIN_LIMIT = 64 * 1024;
constexpr auto CLOSE_TIMEOUT = std::chrono::milliseconds(1000);

}  // namespace

std::string server_header_value() {
  return fmt::format("{} {}", SERVER_PRODUCT_TOKEN, BOOST_BEAST_VERSION_STRING);
}

// Day and month names come from fixed tables, so the process locale cannot change the header.
// tm_wday counts from Sunday as 0, tm_mon from January as 0 and tm_year from 1900: 2, 11 and 126
// give Tue, Dec and 2026.
std::string http_date(std::chrono::system_clock::time_point at) {
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT",
                     days[static_cast<std::size_t>(tm.tm_wday)], tm.tm_mday,
                     months[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string serialize_response(const SyncHttpResponse& response,
                               std::chrono::system_clock::time_point at) {
  const auto status = static_cast<http::status>(response.status);
  const auto reason = http::obsolete_reason(status);
  std::string out = fmt::format("HTTP/1.0 {} {}\r\n", response.status,
                                std::string_view(reason.data(), reason.size()));
  out += fmt::format("Server: {}\r\n", server_header_value());
  out += fmt::format("Date: {}\r\n", http_date(at));
  out += "Content-Type: application/json; charset=utf-8\r\n";
  out += fmt::format("Content-Length: {}\r\n\r\n", response.body.size());
  out += response.body;
  return out;
}

// What the server shares with its connection threads, which may outlive a
// stop. (Named, not file-local: the server's Impl holds it.)
struct HttpsServerShared {
  // start refuses to run while this is null, so a connection can dereference it without a check.
  std::unique_ptr<ssl::context> tls;
  // Atomic so active_connections can read it without the lock, yet changed only under mutex: a
  // waiter on idle could otherwise miss the drop to zero between its test and its sleep.
  std::atomic<std::size_t> live{0};
  std::mutex mutex;
  // Connections being served, by client address (under `mutex`).
  std::map<asio::ip::address, std::size_t> per_address;
  std::condition_variable idle;
  // Sockets of the connections being served, by connection number. A
  // connection leaves this table before its socket is closed, so a stop
  // that shuts these down never touches a descriptor reused elsewhere.
  std::map<std::uint64_t, int> sockets;
  // Numbers are not reused, unlike descriptors, so forgetting the same connection twice cannot
  // remove a newer one.
  std::uint64_t next_connection = 0;
  // Set when the server ends its connections: they close without waiting
  // for their peers' TLS close.
  std::atomic<bool> aborting{false};

  void forget(std::uint64_t id) {
    std::lock_guard lock(mutex);
    sockets.erase(id);
  }

  // A connection of `client` has ended (its socket is off the table).
  void release(const asio::ip::address& client) {
    std::lock_guard lock(mutex);
    // An address leaves the map with its last connection, so the map does not grow with every
    // client ever seen.
    if (const auto it = per_address.find(client); it != per_address.end() && --it->second == 0)
      per_address.erase(it);
    --live;
    idle.notify_all();
  }
};

// State of the accept side. Connection threads get copies of the options and handler plus the
// shared block, and no pointer to this.
struct HttpsServer::Impl {
  HttpsServerOptions options;
  RequestHandlerFunction handler;
  std::shared_ptr<HttpsServerShared> shared = std::make_shared<HttpsServerShared>();

  asio::io_context accept_context;
  tcp::acceptor acceptor{accept_context};
  asio::steady_timer retry{accept_context};
  std::thread serving;
  std::mutex lifecycle;
  bool running = false;

  void accept_next();
  void serve(tcp::socket socket);
};

namespace {

// One connection, served start to end on the calling thread. Every step
// runs as an asynchronous operation on the connection's own context with a
// deadline, so a silent peer cannot hold the thread beyond the time-outs.
class Connection {
 public:
  Connection(int fd, std::uint64_t id, HttpsServerShared& shared, const HttpsServerOptions& options,
             const RequestHandlerFunction& handler)
      : options_(options),
        handler_(handler),
        shared_(shared),
        id_(id),
        socket_(context_),
        stream_(socket_, *shared.tls) {
    error_code ec;
    // The descriptor was released from the accept context and is registered here with the
    // connection's own one. If that fails the socket does not own it, so it is taken off the table
    // and closed by hand, and run returns at once.
    socket_.assign(tcp::v4(), fd, ec);
    if (ec) {
      shared_.forget(id_);
      ::close(fd);
    }
  }
  // The socket closes after this body has taken it off the table.
  ~Connection() { shared_.forget(id_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void run() {
    if (!socket_.is_open())
      return;
    error_code ec;
    const auto remote = socket_.remote_endpoint(ec);
    if (!ec)
      client_ = remote.address().to_string();

    ec = with_deadline(Clock::now() + options_.handshake_timeout, [&](auto done) {
      stream_.async_handshake(ssl::stream_base::server, [done](error_code e) { done(e, 0); });
    });
    if (ec) {
      sync_log().debug("mobile-sync {} - TLS handshake failed: {}", client_, ec.message());
      close_raw();
      return;
    }
    // Set once and used for the head and every body read, so a client sending slowly gains no
    // extra time: with 30 seconds allowed, a head that takes 20 leaves 10 for the body.
    request_deadline_ = Clock::now() + options_.request_timeout;
    answer(read_and_handle());
    close_tls();
  }

 private:
  // Runs one asynchronous operation and blocks until it is done. start receives a completion to
  // pass to the operation; the timer handler and that completion both run on this thread inside
  // context_.run, so the flags need no locking. bytes, when given, receives the transferred count
  // even if the operation fails.
  template <class Start>
  error_code with_deadline(Clock::time_point deadline, Start start, std::size_t* bytes = nullptr) {
    asio::steady_timer timer(context_);
    timer.expires_at(deadline);
    bool timed_out = false;
    timer.async_wait([&](error_code e) {
      if (!e) {
        timed_out = true;
        error_code ignored;
        socket_.cancel(ignored);
      }
    });
    error_code result;
    start([&](error_code e, std::size_t n) {
      result = e;
      if (bytes != nullptr)
        *bytes = n;
      // Without this, run would go on waiting for the timer until the deadline.
      timer.cancel();
    });
    // The previous run left the context stopped for want of work; unless restarted, the next run
    // would return without doing anything.
    context_.restart();
    // Returns only after both handlers have run, which is why they may refer to locals of this
    // call.
    context_.run();
    // An operation that succeeded just as the timer fired counts as timed out too; another error,
    // such as end of file, is kept.
    if (timed_out && (result == asio::error::operation_aborted || !result)) {
      result = asio::error::timed_out;
    }
    return result;
  }

  class Body : public RequestBody {
   public:
    Body(Connection& owner, std::string leftover) : owner_(owner), buffer_(std::move(leftover)) {}
    // Returns up to size bytes, fewer once the client has ended its side. With 10 bytes buffered
    // and 100 asked for, 90 are requested from the stream; if 40 come before the end, the result
    // has 50.
    std::string read(std::size_t size) override {
      if (buffer_.size() < size && !ended_) {
        const std::size_t have = buffer_.size();
        buffer_.resize(size);
        std::size_t got = 0;
        const error_code ec = owner_.with_deadline(
            owner_.request_deadline_,
            [&](auto done) {
              asio::async_read(owner_.stream_, asio::buffer(buffer_.data() + have, size - have),
                               done);
            },
            &got);
        buffer_.resize(have + got);
        if (ec == asio::error::timed_out)
          throw RequestTimeout("Request timed out.");
        if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
          // End of input, with or without a TLS close, gives a short body and not an error; later
          // calls serve only what is buffered.
          ended_ = true;
        } else if (ec) {
          throw ClientDisconnected();
        }
      }
      std::string out = buffer_.substr(0, std::min(size, buffer_.size()));
      buffer_.erase(0, out.size());
      return out;
    }

   private:
    Connection& owner_;
    std::string buffer_;
    bool ended_ = false;
  };

  std::optional<SyncHttpResponse> read_and_handle() {
    std::string head;
    std::size_t head_size = 0;
    const error_code ec = with_deadline(
        request_deadline_,
        [&](auto done) {
          // May read past the empty line. head_size counts up to and including it; what follows is
          // the start of the body.
          asio::async_read_until(stream_, asio::dynamic_buffer(head, options_.max_header_bytes),
                                 "\r\n\r\n", done);
        },
        &head_size);
    if (ec == asio::error::timed_out) {
      return SyncHttpResponse{408, layer_error_body("Request timed out.", "request_timeout")};
    }
    if (ec == asio::error::not_found) {
      return SyncHttpResponse{
          431, layer_error_body("Request header fields too large.", "header_too_large")};
    }
    if (ec)
      return std::nullopt;  // the client went away before sending a request

    try {
      ParsedHead parsed = parse_request_head(std::string_view(head).substr(0, head_size),
                                             options_.max_header_bytes);
      // Kept for the log line in answer; it stays empty when the head is late, too large or
      // malformed.
      request_line_ = parsed.request_line;
      parsed.request.client_address = client_;
      Body body(*this, head.substr(head_size));
      return handler_(parsed.request, body);
    } catch (const HttpHeadError& error) {
      return SyncHttpResponse{error.status(),
                              layer_error_body(error.message(), error.error_code())};
    } catch (const ClientDisconnected&) {
      return std::nullopt;
    } catch (const std::exception& error) {
      // The handler answers every failure itself; this is the last guard.
      sync_log().error("Unexpected mobile sync failure: {}", error.what());
      Json body;
      body["error"] = error.what();
      body["error_code"] = "internal_error";
      return SyncHttpResponse{500, write_json(body)};
    }
  }

  void answer(const std::optional<SyncHttpResponse>& response) {
    if (!response)
      return;
    sync_log().debug("mobile-sync {} - \"{}\" {} -", client_, request_line_, response->status);
    const std::string wire = serialize_response(*response, std::chrono::system_clock::now());
    const error_code ec = with_deadline(Clock::now() + options_.write_timeout, [&](auto done) {
      asio::async_write(stream_, asio::buffer(wire), done);
    });
    if (ec)
      sync_log().debug("mobile-sync {} - answer not delivered: {}", client_, ec.message());
  }

  // TLS close, then the TCP send side, then unread input is drained for a
  // moment so the answer is not lost to a reset.
  void close_tls() {
    if (!shared_.aborting) {
      with_deadline(Clock::now() + CLOSE_TIMEOUT, [&](auto done) {
        stream_.async_shutdown([done](error_code e) { done(e, 0); });
      });
    }
    close_raw();
  }

  // Also the whole close after a failed handshake. One deadline covers all reads together, so a
  // peer that keeps sending does not get a fresh second for each read.
  void close_raw() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 4096> scratch{};
    std::size_t drained = 0;
    const auto until = Clock::now() + CLOSE_TIMEOUT;
    while (drained < DRAIN_LIMIT && Clock::now() < until) {
      std::size_t got = 0;
      const error_code ec = with_deadline(
          until, [&](auto done) { socket_.async_read_some(asio::buffer(scratch), done); }, &got);
      if (ec)
        break;
      drained += got;
    }
    shared_.forget(id_);
    socket_.close(ignored);
  }

  const HttpsServerOptions& options_;
  const RequestHandlerFunction& handler_;
  HttpsServerShared& shared_;
  std::uint64_t id_;
  // context_, socket_ and stream_ must keep this order: each is built on the one before and
  // destroyed before it.
  asio::io_context context_;
  tcp::socket socket_;
  ssl::stream<tcp::socket&> stream_;
  std::string client_;
  std::string request_line_;
  Clock::time_point request_deadline_{};
};

}  // namespace

void HttpsServer::Impl::accept_next() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    // The second test catches a connection accepted, or a retry fired, just before stop closed the
    // acceptor; neither may start another accept.
    if (ec == asio::error::operation_aborted || !acceptor.is_open())
      return;
    if (!ec) {
      serve(std::move(socket));
      accept_next();
      return;
    }
    // Out of descriptors or the like: pause instead of spinning.
    sync_log().warning("Mobile sync accept failed: {}", ec.message());
    retry.expires_after(std::chrono::milliseconds(200));
    retry.async_wait([this](error_code e) {
      if (!e)
        accept_next();
    });
  });
}

// Runs on the accept thread. Counts and registers the connection before its thread exists, so a
// stop or wait that follows already sees it.
void HttpsServer::Impl::serve(tcp::socket socket) {
  error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec)
    return;  // the peer is already gone; the socket closes here
  const asio::ip::address client = remote.address();
  // The answer and the TLS close are small writes; without this, the close
  // waits for the client's delayed acknowledgement of the answer.
  socket.set_option(tcp::no_delay(true), ec);
  std::uint64_t id = 0;
  int fd = -1;
  {
    std::lock_guard lock(shared->mutex);
    std::size_t& mine = shared->per_address[client];
    const bool over_share = mine >= options.max_connections_per_address;
    // Both limits are tested under the lock that guards the increments. With a share of 8, the
    // ninth connection from one address is closed without a handshake or an answer.
    if (over_share || shared->live.load() >= options.max_connections) {
      sync_log().debug("mobile-sync {} - connection refused: {} connections already served",
                       client.to_string(),
                       over_share ? options.max_connections_per_address : options.max_connections);
      if (mine == 0)
        shared->per_address.erase(client);
      socket.close(ec);
      return;
    }
    ++mine;
    ++shared->live;
    id = shared->next_connection++;
    // Detaches the descriptor from accept_context so the connection can attach it to its own
    // context; from here on it must be closed explicitly.
    fd = socket.release();
    shared->sockets.emplace(id, fd);
  }
  try {
    // The thread takes its own copies of the address, options and handler and a share of the
    // shared block, so it reads nothing from Impl.
    std::thread([fd, id, client, shared = shared, opts = options, fn = handler]() {
      try {
        Connection connection(fd, id, *shared, opts, fn);
        connection.run();
      } catch (const std::exception& error) {
        sync_log().error("Mobile sync connection failed: {}", error.what());
      }
      // Comes after the connection object is gone, so a live count of zero means its socket is
      // closed as well.
      shared->release(client);
    }).detach();
  } catch (const std::system_error& error) {
    sync_log().error("Mobile sync connection not served: {}", error.what());
    shared->forget(id);
    ::close(fd);
    shared->release(client);
  }
}

HttpsServer::HttpsServer(HttpsServerOptions options, RequestHandlerFunction handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  try {
    const tcp::endpoint endpoint(asio::ip::make_address_v4(impl_->options.bind_address),
                                 impl_->options.port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
  } catch (const boost::system::system_error& error) {
    throw RuntimeError(fmt::format("Failed to bind the mobile sync server: {}", error.what()));
  }
}

HttpsServer::~HttpsServer() {
  stop();
  std::unique_lock lock(impl_->shared->mutex);
  impl_->shared->idle.wait(lock, [&] { return impl_->shared->live.load() == 0; });
}

// Asks the socket, so an option of 0 gives the port the system picked; after stop the result is 0.
unsigned short HttpsServer::port() const {
  error_code ec;
  const auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

// Builds and checks a whole new context first and swaps it in last, so a failure leaves the
// previous one in place.
void HttpsServer::use_certificate(const std::filesystem::path& certificate_pem,
                                  const std::filesystem::path& key_pem) {
  SSL_CTX* raw = SSL_CTX_new(TLS_server_method());
  if (raw == nullptr)
    throw RuntimeError("Failed to create the TLS context");
  auto tls = std::make_unique<ssl::context>(raw);
  // TLS 1.2 and later, the library's default cipher suites, no client
  // certificates.
  if (SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(raw, 0) != 1) {
    throw RuntimeError("Failed to set the TLS versions");
  }
  if (SSL_CTX_use_certificate_file(raw, certificate_pem.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(raw, key_pem.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(raw) != 1) {
    throw RuntimeError("Failed to load the TLS certificate and key");
  }
  std::lock_guard lock(impl_->lifecycle);
  if (impl_->running)
    throw RuntimeError("The TLS certificate cannot change while serving");
  impl_->shared->tls = std::move(tls);
}

void HttpsServer::start() {
  std::lock_guard lock(impl_->lifecycle);
  if (impl_->running)
    return;
  if (!impl_->shared->tls)
    throw RuntimeError("The mobile sync server has no TLS certificate");
  if (!impl_->acceptor.is_open())
    throw RuntimeError("The mobile sync server was stopped");
  impl_->running = true;
  // Queued before the thread starts: run returns at once when the context has no work.
  impl_->accept_next();
  impl_->serving = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "kelvo-mobile-sy");
    impl->accept_context.run();
  });
}

void HttpsServer::stop() {
  std::unique_lock lock(impl_->lifecycle);
  if (impl_->running) {
    // The acceptor and timer belong to the accept thread while it runs, so they are closed there.
    // With neither pending, the context runs out of work and run returns, letting the join finish.
    asio::post(impl_->accept_context, [impl = impl_.get()] {
      error_code ignored;
      impl->acceptor.close(ignored);
      impl->retry.cancel();
    });
    if (impl_->serving.get_id() != std::this_thread::get_id()) {
      impl_->serving.join();
    } else {
      impl_->serving.detach();
    }
    impl_->running = false;
  }
  error_code ignored;
  impl_->acceptor.close(ignored);
}

std::size_t HttpsServer::active_connections() const {
  return impl_->shared->live.load();
}

void HttpsServer::abort_connections(bool both_directions) {
  // Set before the shutdowns, so a connection woken by them already skips its TLS close.
  impl_->shared->aborting = true;
  std::lock_guard lock(impl_->shared->mutex);
  for (const auto& entry : impl_->shared->sockets)
    ::shutdown(entry.second, both_directions ? SHUT_RDWR : SHUT_RD);
}

bool HttpsServer::wait_for_connections(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->shared->mutex);
  return impl_->shared->idle.wait_for(lock, timeout,
                                      [&] { return impl_->shared->live.load() == 0; });
}

int HttpsServer::min_tls_version() const {
  if (!impl_->shared->tls)
    return 0;
  return static_cast<int>(SSL_CTX_get_min_proto_version(impl_->shared->tls->native_handle()));
}

// The files must exist before use_certificate, which reads them by path. If loading throws, the
// local result gives up its hold on them.
ServerTls configure_tls(HttpsServer& server, const std::vector<std::string>& addresses,
                        std::chrono::system_clock::time_point now,
                        const std::filesystem::path& temp_root) {
  const TlsIdentity identity = make_tls_identity(addresses, now);
  ServerTls tls;
  tls.files = std::make_unique<CertificateFiles>(identity, temp_root);
  server.use_certificate(tls.files->certificate_path(), tls.files->key_path());
  tls.fingerprint_sha256 = identity.fingerprint_sha256;
  return tls;
}

}  // namespace kelvo::sync

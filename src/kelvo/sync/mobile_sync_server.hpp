#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvo/sync/addresses.hpp"
#include "kelvo/sync/https_server.hpp"
#include "kelvo/sync/json.hpp"
#include "kelvo/sync/mobile_sync_service.hpp"
#include "kelvo/sync/rate_limiter.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::sync {

inline constexpr std::string_view LAN_WARNING_TEXT =
    "No se detecto una direccion LAN privada util. El QR seguira disponible, pero otro "
    "dispositivo podria no alcanzar este escritorio.";
inline constexpr std::size_t MAX_QUEUED_EVENTS = 50;

// What a successful start reports; replaced by each start.
struct MobileSyncServerStatus {
  std::string service_name{SERVICE_NAME};
  std::string protocol_version{PROTOCOL_VERSION};
  std::string host;
  int port = 0;
  std::string pairing_code;
  std::string pairing_token;
  std::string pairing_expires_at;
  bool advertisement_enabled = false;
  std::vector<std::string> advertised_addresses;
  std::string transport_scheme = "https";
  std::string tls_fingerprint_sha256;
  std::optional<std::string> lan_warning;
  Json pairing_payload = Json::object();
};

// The DNS-SD announcement of the service on the local network.
class ZeroconfPublisher {
 public:
  struct Announcement {
    bool announced = false;
    // The addresses discovered for the announcement.
    std::vector<std::string> addresses;
  };
  virtual ~ZeroconfPublisher() = default;
  // Announces the service on `port` with the TXT properties in their order.
  // Throws when a registration fails.
  virtual Announcement start(
      int port, const std::vector<std::pair<std::string, std::string>>& properties) = 0;
  // Withdraws the announcement; nothing when none was made.
  virtual void stop() = 0;
};

// For a platform without a DNS-SD publisher: nothing is announced, the
// addresses are still discovered.
class UnannouncedPublisher : public ZeroconfPublisher {
 public:
  explicit UnannouncedPublisher(std::shared_ptr<AddressSource> addresses);
  Announcement start(int port,
                     const std::vector<std::pair<std::string, std::string>>& properties) override;
  void stop() override {}

 private:
  std::shared_ptr<AddressSource> addresses_;
};

struct MobileSyncServerOptions {
  std::chrono::milliseconds pairing_ttl = MobileSyncService::DEFAULT_PAIRING_TTL;
  std::chrono::milliseconds session_ttl = MobileSyncService::DEFAULT_SESSION_TTL;
  // The service's "now" (pairing windows, sessions, stamps); the program's
  // clock when empty.
  SyncClock clock{};
  // The rate limiter's clock; the steady clock when empty.
  MobileSyncRateLimiter::Clock limiter_clock{};
  // The listening address, time-outs and connection cap; the port is always
  // picked by the system.
  HttpsServerOptions http{};
  RequestLimits request_limits{};
  // Reads request bodies; JsonDocument::parse when empty.
  JsonBodyReader json_reader{};
  // Where the desktop's addresses come from; the routing table and the host
  // name when empty.
  std::shared_ptr<AddressSource> address_source{};
  // The announcer; the system's DNS-SD daemon when empty.
  std::unique_ptr<ZeroconfPublisher> publisher{};
  // Where the certificate folder is made.
  std::filesystem::path temp_root = std::filesystem::temp_directory_path();
  // How long a stop waits for connections still being served.
  std::chrono::milliseconds stop_wait{2000};
};

// The LAN sync server: the protocol service, the HTTPS server with one
// thread per connection, the TLS identity, the announcement, the rate
// limiter, the pairing timer and the queue of notices for the shell.
//
// Threads: start, stop, status and drain_events come from the GUI thread;
// the serving thread accepts; each connection runs on its own thread; the
// pairing timer has its own. Lock order: lifecycle, then the service's
// lock, then the events lock; request threads never take the lifecycle
// lock. A stop ends the serving and timer threads and every connection's
// wait for its client, and waits for the connections at most `stop_wait`;
// the destructor also waits for any connection still inside its handler, so
// no thread reaches the Database once the server is gone.
class MobileSyncServer {
 public:
  explicit MobileSyncServer(db::Database& database, MobileSyncServerOptions options = {});
  ~MobileSyncServer();
  MobileSyncServer(const MobileSyncServer&) = delete;
  MobileSyncServer& operator=(const MobileSyncServer&) = delete;

  // The protocol service, as the request handler reaches it.
  MobileSyncService& service();

  bool is_running() const { return running_.load(); }
  std::optional<MobileSyncServerStatus> status() const;

  // Opens a new pairing window; the first start (and the first after a
  // stop) also makes the port, key, certificate and fingerprint. A failure
  // goes to the caller; a start that created the HTTP server is undone.
  MobileSyncServerStatus start();
  // Nothing when stopped.
  void stop();
  // The queued events, oldest first; the queue is empty afterwards.
  std::vector<MobileSyncServerEvent> drain_events();
  // Throws MobileSyncRateLimitError when the request is refused.
  void check_rate_limit(std::string_view path, std::string_view client_host,
                        const std::optional<std::string>& token);

  // Appends to the queue; a full queue drops its oldest event.
  void record_event(const MobileSyncServerEvent& event);

  // The running server's certificate folder.
  std::optional<std::filesystem::path> certificate_folder() const;
  // Connections still being served, including those a stop left running.
  std::size_t active_connections() const;

  // Starts the server for a scope and stops it when the scope ends.
  class Scope {
   public:
    explicit Scope(MobileSyncServer& server) : server_(server) { status_ = server_.start(); }
    ~Scope() { server_.stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    MobileSyncServer& server() { return server_; }
    const MobileSyncServerStatus& status() const { return status_; }

   private:
    MobileSyncServer& server_;
    MobileSyncServerStatus status_;
  };

 private:
  struct Events {
    std::recursive_mutex mutex;
    std::deque<MobileSyncServerEvent> queue;
  };
  // What connection threads use; kept alive by them past a stop.
  struct Core {
    Core(db::Database& database, const MobileSyncServerOptions& options,
         std::shared_ptr<Events> events);
    std::shared_ptr<Events> events;
    MobileSyncService service;
    MobileSyncRateLimiter limiter;
    MobileSyncRequestHandler handler;
  };

  void arm_pairing_timer(std::chrono::system_clock::time_point expires_at);
  void cancel_pairing_timer();
  void on_pairing_timer(std::uint64_t generation);
  void record(std::string kind, std::string message, std::string level);
  void set_status(std::optional<MobileSyncServerStatus> status);
  void retire_http_server();

  MobileSyncServerOptions options_;
  std::shared_ptr<AddressSource> address_source_;
  std::unique_ptr<ZeroconfPublisher> publisher_;
  std::shared_ptr<Events> events_;
  std::shared_ptr<Core> core_;

  mutable std::recursive_mutex lifecycle_;
  std::unique_ptr<HttpsServer> http_;
  ServerTls tls_;
  std::atomic<bool> running_{false};
  // Servers a stop left with connections inside their handlers.
  std::vector<std::unique_ptr<HttpsServer>> retired_;

  mutable std::mutex status_mutex_;
  std::optional<MobileSyncServerStatus> status_;

  std::mutex timer_mutex_;
  std::condition_variable timer_wake_;
  std::uint64_t timer_generation_ = 0;
  std::thread timer_thread_;
};

}  // namespace kelvo::sync

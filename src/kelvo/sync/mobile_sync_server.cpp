/*
 * Runs a local HTTPS service that a mobile client pairs with, and shuts it down when the pairing
 * window ends without an active session. start() opens a window, brings up TLS and a listener if
 * none runs, then announces the port and publishes a status; a repeated call renews the window on
 * the same listener. stop() undoes this and parks a server whose requests are still running. Both,
 * and the timer's expiry, serialize on lifecycle_, which must be recursive because start() and the
 * timer call stop() while holding it. Status and events have separate mutexes, so reading them
 * doesn't wait for a slow stop.
 */
#include "kelvo/sync/mobile_sync_server.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/sync/avahi_publisher.hpp"
#include "kelvo/sync/log.hpp"

namespace kelvo::sync {

namespace {

using namespace std::chrono_literals;

constexpr auto MIN_TIMER_DELAY = 10ms;
// How often a fired timer that waits for the lifecycle lock looks whether
// it was cancelled meanwhile.
constexpr auto TIMER_LOCK_POLL = 10ms;

// Appends first and trims from the front afterwards, so a full queue loses its oldest entry and
// the newest is kept.
void push_event(std::recursive_mutex& mutex, std::deque<MobileSyncServerEvent>& queue,
                const MobileSyncServerEvent& event) {
  std::lock_guard lock(mutex);
  queue.push_back(event);
  while (queue.size() > MAX_QUEUED_EVENTS)
    queue.pop_front();
}

}  // namespace

// ----------------------------------------------------------------- publisher

UnannouncedPublisher::UnannouncedPublisher(std::shared_ptr<AddressSource> addresses)
    : addresses_(std::move(addresses)) {}

// Reports announced as false but still returns the discovered addresses, because start() builds
// the status and pairing payload from them.
ZeroconfPublisher::Announcement UnannouncedPublisher::start(
    int, const std::vector<std::pair<std::string, std::string>>&) {
  sync_log().info("Mobile sync LAN announcement is disabled: no DNS-SD publisher is available.");
  return {false, discover_local_addresses(*addresses_)};
}

// -------------------------------------------------------------------- server

MobileSyncServer::Core::Core(db::Database& database, const MobileSyncServerOptions& options,
                             std::shared_ptr<Events> shared_events)
    : events(std::move(shared_events)),
      service(
          database, options.pairing_ttl, options.session_ttl,
          [queue = events](const MobileSyncServerEvent& event) {
            push_event(queue->mutex, queue->queue, event);
          },
          options.clock),
      limiter(options.limiter_clock ? options.limiter_clock : MobileSyncRateLimiter::Clock([] {
        return std::chrono::steady_clock::now();
      })),
      handler(service, limiter, options.request_limits, options.json_reader) {}

// The initializers depend on each other: the publisher needs address_source_, and Core needs
// options_ and events_. A supplied publisher is moved out of options_, so only publisher_ holds it
// afterwards. The database is taken by reference and must outlive this object.
MobileSyncServer::MobileSyncServer(db::Database& database, MobileSyncServerOptions options)
    : options_(std::move(options)),
      address_source_(options_.address_source ? options_.address_source
                                              : std::shared_ptr<AddressSource>(
                                                    std::make_shared<SystemAddressSource>())),
      publisher_(options_.publisher ? std::move(options_.publisher)
                                    : make_system_publisher(address_source_)),
      events_(std::make_shared<Events>()),
      core_(std::make_shared<Core>(database, options_, events_)) {}

MobileSyncServer::~MobileSyncServer() {
  try {
    stop();
  } catch (const std::exception& error) {
    sync_log().error("Mobile sync server did not stop cleanly: {}", error.what());
  }
  // Repeated in case stop() threw early: destroying a std::thread that is still joinable would
  // terminate the process.
  cancel_pairing_timer();
  // Connections a stop left inside their handlers end before the server
  // (and the Database behind it) goes away.
  retired_.clear();
}

MobileSyncService& MobileSyncServer::service() {
  return core_->service;
}

std::optional<MobileSyncServerStatus> MobileSyncServer::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void MobileSyncServer::set_status(std::optional<MobileSyncServerStatus> status) {
  std::lock_guard lock(status_mutex_);
  status_ = std::move(status);
}

// Copies and clears under one lock, so an event pushed by another thread lands either in this
// batch or in the next, never in neither.
std::vector<MobileSyncServerEvent> MobileSyncServer::drain_events() {
  std::lock_guard lock(events_->mutex);
  std::vector<MobileSyncServerEvent> out(events_->queue.begin(), events_->queue.end());
  events_->queue.clear();
  return out;
}

void MobileSyncServer::record_event(const MobileSyncServerEvent& event) {
  push_event(events_->mutex, events_->queue, event);
}

void MobileSyncServer::record(std::string kind, std::string message, std::string level) {
  record_event(MobileSyncServerEvent{std::move(kind), std::string(SERVICE_NAME), std::move(message),
                                     std::move(level),
                                     core::normalize_utc_iso(core_->service.now())});
}

void MobileSyncServer::check_rate_limit(std::string_view path, std::string_view client_host,
                                        const std::optional<std::string>& token) {
  // The sync:: qualifier is required: inside the class the member of the same name hides the free
  // function.
  sync::check_rate_limit(core_->limiter, path, client_host, token);
}

std::optional<std::filesystem::path> MobileSyncServer::certificate_folder() const {
  std::lock_guard lock(lifecycle_);
  if (!tls_.files)
    return std::nullopt;
  return tls_.files->folder();
}

// Includes parked servers, so the count can stay above zero after stop() while old requests
// finish.
std::size_t MobileSyncServer::active_connections() const {
  std::lock_guard lock(lifecycle_);
  std::size_t count = http_ ? http_->active_connections() : 0;
  for (const auto& server : retired_)
    count += server->active_connections();
  return count;
}

namespace {

MobileSyncServerStatus build_status(const PairingState& pairing, int port, bool announced,
                                    const std::vector<std::string>& addresses,
                                    const std::string& fingerprint) {
  const LocalAddressSelection selection = select_local_address_info(addresses);
  MobileSyncServerStatus status;
  status.host = selection.preferred_host;
  status.port = port;
  status.pairing_code = pairing.pairing_code;
  status.pairing_token = pairing.pairing_token;
  status.pairing_expires_at = core::normalize_utc_iso(pairing.expires_at);
  status.advertisement_enabled = announced;
  status.advertised_addresses = selection.advertised_addresses;
  status.tls_fingerprint_sha256 = fingerprint;
  if (!selection.has_non_loopback_lan)
    status.lan_warning = std::string(LAN_WARNING_TEXT);
  // Built last because it reads the host and advertised addresses that were filled in above.
  status.pairing_payload =
      build_pairing_payload(status.host, port, pairing, status.advertised_addresses, fingerprint);
  return status;
}

}  // namespace

MobileSyncServerStatus MobileSyncServer::start() {
  std::lock_guard lock(lifecycle_);
  const PairingState pairing = core_->service.start_pairing();
  const std::vector<std::string> addresses = discover_local_addresses(*address_source_);
  bool created = false;
  try {
    if (!http_) {
      std::erase_if(retired_, [](const auto& server) { return server->active_connections() == 0; });
      HttpsServerOptions http_options = options_.http;
      http_options.port = 0;
      // The lambda owns a share of Core, so the handler, service and limiter outlive any request
      // that is still running in a parked server.
      http_ = std::make_unique<HttpsServer>(
          http_options, [core = core_](const SyncHttpRequest& request, RequestBody& body) {
            return core->handler.handle(request, body);
          });
      // Set before TLS setup and http_->start(), so a failure in either one goes through the full
      // stop() below.
      created = true;
      running_ = true;
      tls_ = configure_tls(*http_, addresses, core::clock_now(), options_.temp_root);
      http_->start();
    }
    // Read back from the server because the options asked for port 0, which lets the system pick a
    // free one.
    const int port = http_->port();
    // Withdraws the previous announcement first, since on a refresh one may still be active.
    publisher_->stop();
    const auto announcement =
        publisher_->start(port, {{"protocol_version", "1"},
                                 {"pairing_required", "1"},
                                 {"transport_scheme", "https"},
                                 {"tls_fingerprint_sha256", tls_.fingerprint_sha256}});
    MobileSyncServerStatus status = build_status(pairing, port, announcement.announced,
                                                 announcement.addresses, tls_.fingerprint_sha256);
    set_status(status);
    arm_pairing_timer(pairing.expires_at);

    std::string joined;
    for (const std::string& address : status.advertised_addresses)
      joined += (joined.empty() ? "" : ", ") + address;
    record("session.started",
           fmt::format("Sincronizacion movil activa. Codigo temporal: {}. Direcciones LAN: {}. "
                       "Puerto: {}.",
                       status.pairing_code, joined, status.port),
           "info");
    if (status.lan_warning)
      record("session.lan_warning", *status.lan_warning, "warning");
    sync_log().info("Mobile sync server listening on port {}", status.port);
    return status;
  } catch (...) {
    if (created) {
      // Nothing of this start stays: no socket, thread or certificate.
      stop();
    } else if (http_) {
      // A refresh that failed still shows the window that is now in force,
      // never the code it replaced.
      set_status(build_status(pairing, http_->port(), false, addresses, tls_.fingerprint_sha256));
      arm_pairing_timer(pairing.expires_at);
    }
    throw;
  }
}

void MobileSyncServer::stop() {
  std::lock_guard lock(lifecycle_);
  cancel_pairing_timer();
  core_->service.stop();
  core_->limiter.clear();
  // A failed withdrawal is only logged; otherwise the exception would skip closing the listener
  // and clearing the state below.
  try {
    publisher_->stop();
  } catch (const std::exception& error) {
    sync_log().warning("Mobile sync announcement could not be withdrawn: {}", error.what());
  }
  if (http_) {
    http_->stop();
    // Connections waiting for their client end now; one inside its handler
    // finishes and is answered, unless it outlasts most of the wait.
    http_->abort_connections(false);
    // Splits one time budget: with a stop_wait of 4000 ms, running handlers get 3000 ms to finish,
    // and after the forced abort the remaining 1000 ms is for connections to end.
    const auto first = options_.stop_wait * 3 / 4;
    if (!http_->wait_for_connections(first)) {
      http_->abort_connections(true);
      http_->wait_for_connections(options_.stop_wait - first);
    }
    retire_http_server();
  }
  running_ = false;
  set_status(std::nullopt);
  tls_ = ServerTls{};
}

// Requires a non-null http_. A server with requests left moves to retired_ instead of being
// destroyed here, which makes the reset below a no-op. The final sweep frees the parked servers
// that have since drained.
void MobileSyncServer::retire_http_server() {
  if (const std::size_t left = http_->active_connections(); left > 0) {
    sync_log().warning("Mobile sync server stopped with {} request(s) still finishing", left);
    retired_.push_back(std::move(http_));
  }
  http_.reset();
  std::erase_if(retired_, [](const auto& server) { return server->active_connections() == 0; });
}

// -------------------------------------------------------------- pairing timer

void MobileSyncServer::arm_pairing_timer(std::chrono::system_clock::time_point expires_at) {
  cancel_pairing_timer();
  if (timer_thread_.joinable())
    return;  // only when the timer itself re-arms, which it never does
  const auto left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      expires_at - core_->service.now());
  const auto delay = std::max<std::chrono::steady_clock::duration>(left, MIN_TIMER_DELAY);
  const auto deadline = std::chrono::steady_clock::now() + delay;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(timer_mutex_);
    generation = ++timer_generation_;
  }
  timer_thread_ = std::thread([this, generation, deadline] {
    pthread_setname_np(pthread_self(), "kelvo-sync-pair");
    {
      std::unique_lock lock(timer_mutex_);
      // The predicate is checked before sleeping, so a cancel that arrives before the thread gets
      // here isn't missed. The test after it tells a cancel from a reached deadline.
      timer_wake_.wait_until(lock, deadline, [&] { return timer_generation_ != generation; });
      if (timer_generation_ != generation)
        return;
    }
    // An exception leaving a thread function would terminate the process, so failures end here as
    // a log entry.
    try {
      on_pairing_timer(generation);
    } catch (const std::exception& error) {
      sync_log().error("Mobile sync pairing timer failed: {}", error.what());
    }
  });
}

// Bumps the generation under the mutex before waking the thread, so the waiter sees the change.
// When stop() runs on the timer thread the join is skipped, and the handle stays joinable until a
// later cancel from another thread collects it.
void MobileSyncServer::cancel_pairing_timer() {
  {
    std::lock_guard lock(timer_mutex_);
    ++timer_generation_;
  }
  timer_wake_.notify_all();
  // A cancelled timer never blocks on the lifecycle lock, so it can be
  // joined while that lock is held; the timer thread never joins itself.
  if (timer_thread_.joinable() && timer_thread_.get_id() != std::this_thread::get_id())
    timer_thread_.join();
}

void MobileSyncServer::on_pairing_timer(std::uint64_t generation) {
  const auto current = [&] {
    std::lock_guard lock(timer_mutex_);
    return timer_generation_ == generation;
  };
  std::unique_lock lock(lifecycle_, std::defer_lock);
  // Blocking on lifecycle_ here would deadlock: stop() holds it while joining this thread. Polling
  // lets the loop notice the new generation and return, which lets that join complete.
  while (!lock.try_lock()) {
    std::unique_lock timer_lock(timer_mutex_);
    if (timer_generation_ != generation)
      return;
    timer_wake_.wait_for(timer_lock, TIMER_LOCK_POLL);
  }
  // A start or stop since the timer fired owns the window now.
  if (!current())
    return;
  // With an active session the server keeps running, and this timer isn't armed again; the next
  // start() arms a new one.
  if (core_->service.has_active_sessions())
    return;
  record("session.expired",
         "La ventana de emparejamiento movil expiro sin conexiones y el servicio local se detuvo.",
         "warning");
  // Runs with lifecycle_ still held, so no start() can slip in between the checks above and the
  // shutdown.
  stop();
}

}  // namespace kelvo::sync

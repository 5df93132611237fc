/*
 * Runs a real MobileSyncServer over a test database and talks to it through loopback HTTPS,
 * checking pairing, sessions, events, announcements, request limits and shutdown. The fixture
 * builds the server's options, and its adjustable clock and temporary folder are shared with the
 * server, so both must outlive it. In most tests control runs the same way: start() returns a
 * status, its port and pairing token go to pair(), and the session token that comes back is
 * carried by later calls. Events gather in the server until drain_events() empties the queue, so
 * where a test drains decides which events its next check covers.
 */
#include "kelvo/sync/mobile_sync_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "kelvo/sync/errors.hpp"
#include "support/database_fixture.hpp"
#include "sync_client.hpp"

namespace kelvo::sync {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using test::https_call;
using test::SyncAnswer;

using FakeAddresses = test::FixedAddresses;

// Records the announcements; announces what it is told, or fails.
class FakePublisher : public ZeroconfPublisher {
 public:
  // The tests pass the same source that the options hold, so the announced addresses and the ones
  // in the server's status come from one list.
  explicit FakePublisher(std::shared_ptr<AddressSource> source) : source_(std::move(source)) {}
  // Counts and records the call before looking at fail, so a failed attempt still shows in starts
  // and last_port. The throw stands for a registration that did not succeed.
  Announcement start(int port,
                     const std::vector<std::pair<std::string, std::string>>& properties) override {
    ++starts;
    last_port = port;
    last_properties = properties;
    if (fail)
      throw RuntimeError("Failed to register the mobile sync service");
    return {true, discover_local_addresses(*source_)};
  }
  void stop() override { ++stops; }

  // Only this flag is atomic. The counters and last_ fields are plain, so read them only after the
  // server's start or stop has returned.
  std::atomic<bool> fail{false};
  int starts = 0;
  int stops = 0;
  int last_port = 0;
  std::vector<std::pair<std::string, std::string>> last_properties;

 private:
  std::shared_ptr<AddressSource> source_;
};

// Real system time plus an offset. Time keeps running between calls to advance, so a check near a
// limit needs a margin for the time the test itself takes. The offset is atomic because the server
// may read the clock from its own threads while a test moves it.
struct ManualClock {
  std::atomic<system_clock::rep> offset{0};
  system_clock::time_point now() const {
    return system_clock::now() + system_clock::duration(offset.load());
  }
  // Steps add up: 2h - 30s followed by 31s leaves the clock 2h and 1s ahead.
  void advance(system_clock::duration by) { offset += by.count(); }
};

// Polls done until it holds or the limit passes. The condition is tested before the deadline, so
// one that already holds succeeds at once. The deadline is looked at only between polls, so a slow
// predicate can overrun it. The steady clock keeps changes of the system time out of the wait.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 5s,
                std::chrono::milliseconds interval = 5ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

// Keeps the order and drops the messages, which hold codes and ports that differ from run to run.
std::vector<std::string> kinds(const std::vector<MobileSyncServerEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(e.kind);
  return out;
}

class MobileSyncServerTest : public test::DatabaseTest {
 protected:
  // The clock function in options() reaches this through the fixture's this pointer, so a server
  // must not outlive the fixture. The tests keep theirs as a local variable.
  ManualClock clock;

  // The pairing window defaults to 10 minutes, long enough not to close during a test that is not
  // about it. A null address source is replaced by the default FakeAddresses.
  MobileSyncServerOptions options(std::chrono::milliseconds pairing_ttl = 10min,
                                  std::shared_ptr<AddressSource> addresses = nullptr) {
    MobileSyncServerOptions o;
    o.pairing_ttl = pairing_ttl;
    o.clock = [this] { return clock.now(); };
    o.http.bind_address = "127.0.0.1";
    o.http.handshake_timeout = 3s;
    o.http.request_timeout = 5s;
    // Must be set before the publisher, which is built from this same pointer on the next line.
    o.address_source = addresses ? std::move(addresses) : std::make_shared<FakeAddresses>();
    o.publisher = std::make_unique<UnannouncedPublisher>(o.address_source);
    // Certificate folders are created below the fixture's own directory, which lets a test scan it
    // for leftovers.
    o.temp_root = dir.path();
    return o;
  }

  // Pairs with the token, not the short code, and returns the session token. The status check is
  // an EXPECT because ASSERT cannot be used in a function that returns a value, so a refusal marks
  // the test as failed but the caller goes on. The default device id is looked up in the database
  // by a later test.
  static std::string pair(unsigned short port, const std::string& pairing_token,
                          const std::string& device_id = "phone") {
    const SyncAnswer answer =
        https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                   Json{{"pairing_token", pairing_token}, {"device_id", device_id}}.dump());
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.text("token");
  }
};

TEST_F(MobileSyncServerTest, PairsAndReadsThroughHttps) {
  MobileSyncServer server(db, options());
  EXPECT_FALSE(server.is_running());
  EXPECT_FALSE(server.status());
  const MobileSyncServerStatus status = server.start();
  ASSERT_TRUE(server.is_running());
  EXPECT_EQ(status.service_name, "KELVO Mobile Sync");
  EXPECT_EQ(status.protocol_version, "1");
  EXPECT_EQ(status.host, "127.0.0.1");
  EXPECT_EQ(status.advertised_addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(status.advertisement_enabled);
  EXPECT_EQ(status.transport_scheme, "https");
  EXPECT_EQ(status.pairing_code.size(), 6u);
  EXPECT_EQ(status.pairing_token.size(), 24u);
  // A SHA-256 digest is 32 bytes, and two hex digits for each byte give 64 characters.
  EXPECT_EQ(status.tls_fingerprint_sha256.size(), 64u);
  // With loopback as the only address, the status carries the warning and a second event repeats
  // it. The test with private LAN addresses expects neither.
  EXPECT_EQ(status.lan_warning, std::string(LAN_WARNING_TEXT));
  EXPECT_EQ(status.pairing_payload["api_base_url"],
            "https://127.0.0.1:" + std::to_string(status.port) + "/api/mobile/v1");
  EXPECT_EQ(status.pairing_payload["pairing_token"], status.pairing_token);
  EXPECT_EQ(server.status()->pairing_code, status.pairing_code);

  const auto events = server.drain_events();
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"session.started", "session.lan_warning"}));
  EXPECT_EQ(events[0].message,
            "Sincronizacion movil activa. Codigo temporal: " + status.pairing_code +
                ". Direcciones LAN: 127.0.0.1. Puerto: " + std::to_string(status.port) + ".");
  EXPECT_EQ(events[0].level, "info");
  EXPECT_EQ(events[1].message, LAN_WARNING_TEXT);
  EXPECT_EQ(events[1].level, "warning");
  EXPECT_EQ(events[1].title, "KELVO Mobile Sync");
  // The drain above took the events out, so a second one finds nothing.
  EXPECT_TRUE(server.drain_events().empty());

  const auto port = static_cast<unsigned short>(status.port);
  const SyncAnswer state = https_call(port, "GET", "/api/mobile/v1/status");
  EXPECT_EQ(state.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(state.json["pairing_expires_at"], status.pairing_expires_at);
  // Ties the advertised fingerprint to the certificate the client met on its connection. A phone
  // that pins the advertised value depends on the two being equal.
  EXPECT_EQ(state.peer_fingerprint, status.tls_fingerprint_sha256);

  // Seven digits can never equal a six-character code, so the refusal does not depend on which
  // code was drawn.
  SyncAnswer refused = https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                                  R"({"pairing_code": "1234567"})");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.error(), "Invalid pairing code.");
  const SyncAnswer paired = https_call(
      port, "POST", "/api/mobile/v1/pair", std::nullopt,
      Json{{"pairing_code", status.pairing_code}, {"device_name", "Señor phone"}}.dump());
  ASSERT_EQ(paired.status, 200) << paired.body;
  // Searched in the raw text because parsing would hide what is checked: the ñ leaves as an ASCII
  // escape and a space follows the colon.
  EXPECT_NE(paired.body.find(R"("device_name": "Se\u00f1or phone")"), std::string::npos);
  const std::string token = paired.json["token"];
  // Exactly one event, so the refused attempt before it recorded none.
  ASSERT_EQ(kinds(server.drain_events()), std::vector<std::string>{"pairing.accepted"});

  const SyncAnswer master = https_call(port, "GET", "/api/mobile/v1/master-data", token);
  EXPECT_EQ(master.status, 200);
  EXPECT_EQ(master.json["schema_version"], 5);
  EXPECT_EQ(master.json["accounts"][0]["name"], "General");
  const SyncAnswer snapshot = https_call(port, "GET", "/api/mobile/v1/snapshot", token);
  EXPECT_EQ(snapshot.json["profile_settings"]["sync_version"], 1);

  db.transaction.create({.account_id = db.account.list()[0].id,
                         .tx_type = "expense",
                         .amount = "7.00",
                         .tx_date = "2026-12-10"});
  // Zero asks for the changes from the beginning, and a limit of 5 leaves room for more than one.
  // A single change therefore shows that only the transaction just created is in the feed.
  const SyncAnswer changes = https_call(
      port, "GET", "/api/mobile/v1/transactions/changes?after_event_id=0&limit=5", token);
  ASSERT_EQ(changes.status, 200) << changes.body;
  ASSERT_EQ(changes.json["changes"].size(), 1u);
  // The amount went in as the text 7.00 and must come out as a number with its decimal point. A
  // parsed comparison could not tell 7.0 from 7.
  EXPECT_NE(changes.body.find(R"("amount": 7.0)"), std::string::npos);
  const std::int64_t event_id = changes.json["last_event_id"];
  const SyncAnswer ack = https_call(port, "POST", "/api/mobile/v1/transactions/ack", token,
                                    Json{{"last_acked_event_id", event_id}}.dump());
  EXPECT_EQ(ack.status, 200) << ack.body;
  EXPECT_EQ(ack.json["last_acked_event_id"], event_id);

  const SyncAnswer bad_limit =
      https_call(port, "GET", "/api/mobile/v1/transactions/changes?limit=many", token);
  EXPECT_EQ(bad_limit.status, 500);
  EXPECT_EQ(bad_limit.error_code(), "internal_error");
  const SyncAnswer unknown = https_call(port, "GET", "/api/mobile/v1/snapshot", "nope");
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.error(), "Missing or expired mobile sync session.");
  // Reads record no event.
  EXPECT_TRUE(server.drain_events().empty());
}

TEST_F(MobileSyncServerTest, AnnouncesAndAdvertisesTheLanAddresses) {
  const auto source = std::make_shared<FakeAddresses>(
      std::vector<std::string>{"192.168.1.20", "10.0.0.5", "192.168.1.20"},
      std::vector<std::string>{"127.0.1.1", "8.8.8.8"});
  MobileSyncServerOptions o = options(10min, source);
  auto publisher = std::make_unique<FakePublisher>(source);
  // Taken before the pointer is moved into the options. Moving a unique_ptr leaves the object
  // where it is, so the reference holds for as long as the server keeps its publisher.
  FakePublisher& announced = *publisher;
  o.publisher = std::move(publisher);
  MobileSyncServer server(db, std::move(o));

  const MobileSyncServerStatus status = server.start();
  EXPECT_TRUE(status.advertisement_enabled);
  EXPECT_EQ(status.host, "192.168.1.20");
  EXPECT_EQ(status.advertised_addresses,
            (std::vector<std::string>{"192.168.1.20", "10.0.0.5", "127.0.1.1"}));
  EXPECT_FALSE(status.lan_warning);
  EXPECT_EQ(kinds(server.drain_events()), std::vector<std::string>{"session.started"});
  EXPECT_EQ(announced.last_port, status.port);
  // The order of the properties counts too, since vectors are compared element by element.
  EXPECT_EQ(announced.last_properties,
            (std::vector<std::pair<std::string, std::string>>{
                {"protocol_version", "1"},
                {"pairing_required", "1"},
                {"transport_scheme", "https"},
                {"tls_fingerprint_sha256", status.tls_fingerprint_sha256}}));
  // Each start withdraws the announcement before making it again.
  server.start();
  EXPECT_EQ(announced.starts, 2);
  // The first start already calls stop once, although nothing was announced yet. Two starts
  // therefore give 2, and the final stop makes 3.
  EXPECT_EQ(announced.stops, 2);
  server.stop();
  EXPECT_EQ(announced.stops, 3);
}

TEST_F(MobileSyncServerTest, StartWhileRunningRenewsTheWindowAndKeepsTheTransport) {
  MobileSyncServer server(db, options());
  const MobileSyncServerStatus first = server.start();
  const auto port = static_cast<unsigned short>(first.port);
  // Made in the first window and used again at the end, to show that a refresh does not end
  // sessions already open.
  const std::string session = pair(port, first.pairing_token);
  const auto folder = server.certificate_folder();

  const MobileSyncServerStatus second = server.start();
  EXPECT_EQ(second.port, first.port);
  EXPECT_EQ(second.tls_fingerprint_sha256, first.tls_fingerprint_sha256);
  EXPECT_EQ(server.certificate_folder(), folder);
  EXPECT_NE(second.pairing_token, first.pairing_token);
  EXPECT_EQ(server.status()->pairing_token, second.pairing_token);
  // A refresh records both start events again, and the pairing stays in its place between the two
  // pairs.
  EXPECT_EQ(kinds(server.drain_events()),
            (std::vector<std::string>{"session.started", "session.lan_warning", "pairing.accepted",
                                      "session.started", "session.lan_warning"}));

  const SyncAnswer old_token = https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                                          Json{{"pairing_token", first.pairing_token}}.dump());
  // The old token is refused as invalid, not as expired: the new window replaced it before its own
  // time was up.
  EXPECT_EQ(old_token.status, 401);
  EXPECT_EQ(old_token.error(), "Invalid pairing token.");
  EXPECT_EQ(https_call(port, "GET", "/api/mobile/v1/master-data", session).status, 200);
}

TEST_F(MobileSyncServerTest, StopAndStartAgainMakesANewIdentity) {
  MobileSyncServer server(db, options());
  server.stop();  // never started: nothing happens
  EXPECT_FALSE(server.is_running());

  const MobileSyncServerStatus first = server.start();
  const auto port = static_cast<unsigned short>(first.port);
  const std::string session = pair(port, first.pairing_token);
  // Copied before the stop, because certificate_folder() is empty afterwards and the path is still
  // needed to see that the folder is gone.
  const std::filesystem::path folder = *server.certificate_folder();
  EXPECT_TRUE(std::filesystem::exists(folder / "key.pem"));

  server.stop();
  EXPECT_FALSE(server.is_running());
  EXPECT_FALSE(server.status());
  EXPECT_FALSE(server.certificate_folder());
  EXPECT_FALSE(std::filesystem::exists(folder));
  // A status of 0 is how https_call reports that no HTTP answer came.
  EXPECT_EQ(https_call(port, "GET", "/api/mobile/v1/status").status, 0);
  EXPECT_FALSE(server.service().has_active_sessions());
  // Stopping a stopped server must do nothing, just as it does before the first start.
  server.stop();

  const MobileSyncServerStatus again = server.start();
  EXPECT_NE(again.tls_fingerprint_sha256, first.tls_fingerprint_sha256);
  const auto new_port = static_cast<unsigned short>(again.port);
  // Sent to the new port, which need not be the old one. The session made before the stop must be
  // unknown to the restarted server.
  const SyncAnswer stale = https_call(new_port, "GET", "/api/mobile/v1/master-data", session);
  EXPECT_EQ(stale.status, 401);
  EXPECT_EQ(stale.error(), "Missing or expired mobile sync session.");
  EXPECT_EQ(stale.peer_fingerprint, again.tls_fingerprint_sha256);
  EXPECT_FALSE(pair(new_port, again.pairing_token).empty());
}

TEST_F(MobileSyncServerTest, SessionExpiryFollowsTheInjectedClock) {
  MobileSyncServer server(db, options());
  const MobileSyncServerStatus status = server.start();
  const auto port = static_cast<unsigned short>(status.port);
  const std::string session = pair(port, status.pairing_token);
  // A session lasts two hours. This stops 30 seconds short, which leaves room for the real time
  // spent since pairing, and the 31 seconds below carry the clock just past the limit.
  clock.advance(2h - 30s);
  EXPECT_EQ(https_call(port, "GET", "/api/mobile/v1/snapshot", session).status, 200);
  clock.advance(31s);
  const SyncAnswer expired = https_call(port, "GET", "/api/mobile/v1/snapshot", session);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.error(), "Missing or expired mobile sync session.");
  // The 10 minute pairing window is long over by this clock as well, so even the right token is
  // answered with pairing_expired.
  const SyncAnswer late = https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                                     Json{{"pairing_token", status.pairing_token}}.dump());
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.error_code(), "pairing_expired");
}

TEST_F(MobileSyncServerTest, PairingTimerStopsAServerNobodyPairedWith) {
  // The window is this short because the timer is awaited in real time; the injected clock is not
  // moved here.
  MobileSyncServer server(db, options(150ms));
  const MobileSyncServerStatus status = server.start();
  ASSERT_TRUE(eventually([&] { return !server.is_running(); }));
  EXPECT_FALSE(server.status());
  // Drained as soon as is_running() turns false, so the expiry event has to be in the queue by
  // then.
  const auto events = server.drain_events();
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"session.started", "session.lan_warning",
                                                     "session.expired"}));
  EXPECT_EQ(events[2].level, "warning");
  EXPECT_EQ(events[2].message,
            "La ventana de emparejamiento movil expiro sin conexiones y el servicio local se "
            "detuvo.");
  EXPECT_EQ(
      https_call(static_cast<unsigned short>(status.port), "GET", "/api/mobile/v1/status").status,
      0);
  // A later start works as a first one.
  EXPECT_TRUE(server.start().port > 0);
  server.stop();
}

TEST_F(MobileSyncServerTest, PairingTimerKeepsAServerWithALiveSession) {
  // One second leaves time to pair inside the window and is still short enough to wait out.
  MobileSyncServer server(db, options(1s));
  const MobileSyncServerStatus status = server.start();
  const auto port = static_cast<unsigned short>(status.port);
  const std::string session = pair(port, status.pairing_token);
  // Clears the start and pairing events, so that the empty queue checked later proves the timer
  // recorded nothing.
  server.drain_events();

  // Polled at 20 a second: the status route takes 120 requests a minute, and
  // a faster poll would meet its limit before the window ends.
  ASSERT_TRUE(eventually(
      [&] {
        return https_call(port, "GET", "/api/mobile/v1/status").error_code() == "pairing_expired";
      },
      5s, 50ms));
  std::this_thread::sleep_for(200ms);  // past the timer's moment
  EXPECT_TRUE(server.is_running());
  // The status still shows the token of the closed window; only a new start replaces it.
  EXPECT_EQ(server.status()->pairing_token, status.pairing_token);
  EXPECT_TRUE(server.drain_events().empty());
  EXPECT_EQ(https_call(port, "GET", "/api/mobile/v1/master-data", session).status, 200);
  const SyncAnswer late = https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                                     Json{{"pairing_token", status.pairing_token}}.dump());
  EXPECT_EQ(late.error(), "The pairing code expired. Start sync again from the desktop menu.");

  // A refresh opens a new window with a new timer.
  const MobileSyncServerStatus renewed = server.start();
  EXPECT_EQ(renewed.port, status.port);
  EXPECT_FALSE(pair(port, renewed.pairing_token, "other").empty());
}

TEST_F(MobileSyncServerTest, StopEndsRequestsInFlightWithinItsWait) {
  MobileSyncServer server(db, options());
  const MobileSyncServerStatus status = server.start();
  const auto port = static_cast<unsigned short>(status.port);
  const std::string session = pair(port, status.pairing_token);

  // Clients stuck in every phase: no handshake, half a head, half a body;
  // from three hosts, each within its share of connections.
  const auto host = [](int i) { return "127.0.0." + std::to_string(2 + i); };
  std::vector<std::unique_ptr<test::TlsClient>> stuck;
  for (int i = 0; i < 3; ++i)
    stuck.push_back(std::make_unique<test::TlsClient>(port, host(i)));
  for (int i = 0; i < 3; ++i) {
    auto client = std::make_unique<test::TlsClient>(port, host(i));
    ASSERT_TRUE(client->handshake());
    // The blank line that ends a request head is left out, so the server goes on waiting for more
    // of it.
    client->send("GET /api/mobile/v1/status HTTP/1.1\r\n");
    stuck.push_back(std::move(client));
  }
  for (int i = 0; i < 3; ++i) {
    auto client = std::make_unique<test::TlsClient>(port, host(i));
    ASSERT_TRUE(client->handshake());
    // The head promises 40 bytes and only 6 follow, so the server is left waiting for the other
    // 34.
    client->send("POST /api/mobile/v1/transactions/ack HTTP/1.1\r\nAuthorization: Bearer " +
                 session + "\r\nContent-Length: 40\r\n\r\n{\"last");
    stuck.push_back(std::move(client));
  }
  // And readers that keep requests coming until the server is gone.
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop variable changes and then ends while the
    // thread is still running. The rest is shared by reference, so the threads must be joined
    // before this function returns.
    readers.emplace_back([&, i] {
      while (!done) {
        const SyncAnswer a = https_call(
            port, "GET", i == 0 ? "/api/mobile/v1/status" : "/api/mobile/v1/master-data", session);
        // A failed call alone does not end a reader, since the server may still be running. It
        // leaves once the call fails and the server reports that it has stopped, or when done is
        // set.
        if (a.status == 0 && !server.is_running())
          break;
        if (a.status == 200)
          ++answered;
      }
    });
  }
  // Six good answers show that the readers are really being served, and nine connections account
  // for the held clients. Stopping earlier could miss the load this test is about.
  ASSERT_TRUE(eventually([&] { return answered.load() >= 6 && server.active_connections() >= 9; }));

  const auto started = std::chrono::steady_clock::now();
  server.stop();
  const auto took = std::chrono::steady_clock::now() - started;
  // Shorter than the 3 second handshake and 5 second request timeouts set in options(), so the
  // stop must cut the held connections and cannot have waited for them to time out.
  EXPECT_LT(took, 2s);
  EXPECT_EQ(server.active_connections(), 0u);
  for (auto& client : stuck)
    EXPECT_TRUE(client->closed_within(1s));
  // Set before joining, so that a reader which has not noticed the stop still leaves its loop.
  done = true;
  for (auto& t : readers)
    t.join();
  // The database is still whole and usable from this thread.
  EXPECT_EQ(db.sync.get_device("phone")->device_id, "phone");
}

TEST_F(MobileSyncServerTest, AFailedFirstStartLeavesNothingBehind) {
  MobileSyncServerOptions o = options();
  // Built from the source already in the options, before those are moved into the server.
  auto publisher = std::make_unique<FakePublisher>(o.address_source);
  FakePublisher& announcer = *publisher;
  o.publisher = std::move(publisher);
  MobileSyncServer server(db, std::move(o));

  announcer.fail = true;
  EXPECT_THROW(server.start(), RuntimeError);
  EXPECT_FALSE(server.is_running());
  EXPECT_FALSE(server.status());
  EXPECT_FALSE(server.certificate_folder());
  // The pairing window must be withdrawn with the rest, or a code would stay valid with no server
  // behind it.
  EXPECT_FALSE(server.service().pairing_state());
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(CERTIFICATE_FOLDER_PREFIX));

  // A refresh that fails keeps serving and shows the window now in force.
  announcer.fail = false;
  const MobileSyncServerStatus first = server.start();
  // On a refresh the announcement fails after the pairing window has been renewed. The checks
  // below expect the new token in both the status and the service, the same port, and no
  // advertisement.
  announcer.fail = true;
  EXPECT_THROW(server.start(), RuntimeError);
  ASSERT_TRUE(server.is_running());
  const auto shown = server.status();
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->pairing_token, first.pairing_token);
  EXPECT_EQ(shown->pairing_token, server.service().pairing_state()->pairing_token);
  EXPECT_FALSE(shown->advertisement_enabled);
  EXPECT_EQ(shown->port, first.port);
  EXPECT_FALSE(pair(static_cast<unsigned short>(shown->port), shown->pairing_token).empty());
}

// ------------------------------------------ what an unpaired host can cost

constexpr const char* TRANSACTIONS_PUSH = "/api/mobile/v1/transactions/push";

TEST_F(MobileSyncServerTest, AnUnknownTokenIsRefusedBeforeItsBodyIsRead) {
  // Atomic because the reader runs while the server handles requests, and declared before the
  // server so that it outlives the function that refers to it.
  std::atomic<int> parses{0};
  MobileSyncServerOptions o = options();
  // Counts each body handed to the JSON parser and then parses it normally, so the server's
  // behaviour stays the same.
  o.json_reader = [&](std::string_view text) {
    ++parses;
    return JsonDocument::parse(text);
  };
  MobileSyncServer server(db, std::move(o));
  const MobileSyncServerStatus status = server.start();
  const auto port = static_cast<unsigned short>(status.port);
  const std::string session = pair(port, status.pairing_token);
  // Pairing sent a JSON body of its own, so the count starts again from here.
  parses = 0;

  // A full 4 MiB body of a million numbers, sent whole before the answer is
  // read, as a phone sends it.
  std::string numbers = R"({"operations": [1.5)";
  // The 6 is 4 bytes for the next number and 2 for the closing brackets. The text starts at 19
  // bytes and grows by 4, so it ends at 4194299, or 4194301 once closed, 3 bytes below the 4194304
  // of 4 MiB.
  while (numbers.size() + 6 <= 4 * 1024 * 1024)
    numbers += ",1.5";
  numbers += "]}";
  for (const char* token : {"invented-token", "x"}) {
    const SyncAnswer refused =
        https_call(port, "POST", TRANSACTIONS_PUSH, std::string(token), numbers);
    EXPECT_EQ(refused.status, 401) << token;
    EXPECT_EQ(refused.body, R"({"error": "Missing or expired mobile sync session.", )"
                            R"("error_code": "authorization_failed"})");
  }
  EXPECT_EQ(parses, 0);
  // A session's push is read as before.
  const SyncAnswer pushed =
      https_call(port, "POST", TRANSACTIONS_PUSH, session, R"({"operations": []})");
  EXPECT_EQ(pushed.status, 200) << pushed.body;
  // One parse in all, which shows that the counter does work and that the zero above was not an
  // idle hook.
  EXPECT_EQ(parses, 1);
}

TEST_F(MobileSyncServerTest, InventedTokensShareTheirAddresssPushWindow) {
  MobileSyncServerOptions o = options();
  // A frozen limiter clock keeps all the calls in one window, however slowly the TLS connections
  // are made.
  const auto fixed = std::chrono::steady_clock::now();
  o.limiter_clock = [fixed] { return fixed; };
  MobileSyncServer server(db, std::move(o));
  const MobileSyncServerStatus status = server.start();
  const auto port = static_cast<unsigned short>(status.port);
  const std::string session = pair(port, status.pairing_token);

  // Each token is new, yet all of them count against the address. Numbers 0 to 29 use up its 30
  // requests with a 401 each, and the next one gets 429, as does a request with no token at all.
  for (int i = 0; i < 30; ++i) {
    const auto invented = "random-" + std::to_string(i);
    ASSERT_EQ(https_call(port, "POST", TRANSACTIONS_PUSH, invented, "{}").status, 401) << i;
  }
  EXPECT_EQ(https_call(port, "POST", TRANSACTIONS_PUSH, std::string("random-30"), "{}").status,
            429);
  EXPECT_EQ(https_call(port, "POST", TRANSACTIONS_PUSH, std::nullopt, "{}").status, 429);
  // The paired phone on the same address keeps its own window, and another
  // address is not held back.
  EXPECT_EQ(https_call(port, "POST", TRANSACTIONS_PUSH, session, R"({"operations": []})").status,
            200);
  // A 401 and not a 429: the token is refused, but the second address has its own window.
  EXPECT_EQ(https_call(port, "POST", TRANSACTIONS_PUSH, std::string("random-31"), "{}", "127.0.0.2")
                .status,
            401);
}

TEST_F(MobileSyncServerTest, OneHostHoldingItsShareLeavesRoomForOthers) {
  MobileSyncServerOptions o = options();
  o.http.handshake_timeout = 30s;  // the silent connections stay for the test
  MobileSyncServer server(db, std::move(o));
  const MobileSyncServerStatus status = server.start();
  const auto port = static_cast<unsigned short>(status.port);
  // Read from the default options because options() leaves this limit alone, so the test follows
  // the default if it changes.
  const std::size_t share = HttpsServerOptions{}.max_connections_per_address;

  std::vector<std::unique_ptr<test::TlsClient>> silent;
  for (std::size_t i = 0; i < share; ++i)
    silent.push_back(std::make_unique<test::TlsClient>(port, "127.0.0.1"));
  // A client can be connected before the server has counted it. Without this wait the extra
  // connection below might take one of the places.
  ASSERT_TRUE(eventually([&] { return server.active_connections() == share; }));

  test::TlsClient one_more(port, "127.0.0.1");
  EXPECT_TRUE(one_more.closed_within(2s));
  EXPECT_EQ(
      https_call(port, "GET", "/api/mobile/v1/status", std::nullopt, std::nullopt, "127.0.0.2")
          .status,
      200);
  // A connection that ends gives its place back.
  silent.pop_back();
  // The server notices the closed connection in its own time, so the free place has to be awaited
  // before it is used.
  ASSERT_TRUE(eventually([&] { return server.active_connections() == share - 1; }));
  EXPECT_EQ(https_call(port, "GET", "/api/mobile/v1/status").status, 200);
  server.stop();
}

// The server's end of each accepted connection, found among this process's
// descriptors by the server's port: the value of its TCP_NODELAY option.
std::vector<int> accepted_no_delay(unsigned short port) {
  std::vector<int> out;
  // The listing also holds files, pipes and the iterator's own descriptor. getsockname fails on
  // whatever is not a socket, and those are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    // The client's end lives in this process too, but there the server's port is the peer's and
    // not the local one, so this test leaves it out.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port)
      continue;
    // The size is both input and output, so it is set again after getsockname wrote to it.
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
      continue;  // the listening socket
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    out.push_back(value);
  }
  return out;
}

TEST_F(MobileSyncServerTest, AnswersLeaveWithoutWaitingForAnAcknowledgement) {
  MobileSyncServer server(db, options());
  const auto port = static_cast<unsigned short>(server.start().port);
  test::TlsClient client(port);
  // Waits until the server has taken the connection, as its descriptor might not exist yet when
  // the client's connect returns.
  ASSERT_TRUE(eventually([&] { return server.active_connections() == 1; }));
  // Without it, the TLS close after an answer waits for the client's
  // delayed acknowledgement: about 40 ms on every answer.
  EXPECT_EQ(accepted_no_delay(port), std::vector<int>{1});
  // Starts at -1 so that a failed getsockopt cannot pass for the expected 0.
  int client_side = -1;
  socklen_t length = sizeof client_side;
  ::getsockopt(client.descriptor(), IPPROTO_TCP, TCP_NODELAY, &client_side, &length);
  EXPECT_EQ(client_side, 0) << "the check tells the two apart";
}

TEST_F(MobileSyncServerTest, TheEventQueueKeepsTheNewestFifty) {
  MobileSyncServer server(db, options());
  // Records 0 to 50, one more than the queue holds. The oldest, 0, is dropped, so the front is 1
  // and the back is 50. The server is never started, since recording does not need it to run.
  for (int i = 0; i < 51; ++i)
    server.record_event({"k", "KELVO Mobile Sync", std::to_string(i), "info", ""});
  const auto events = server.drain_events();
  ASSERT_EQ(events.size(), 50u);
  EXPECT_EQ(events.front().message, "1");
  EXPECT_EQ(events.back().message, "50");
  EXPECT_TRUE(server.drain_events().empty());
}

TEST_F(MobileSyncServerTest, ScopeStartsAndStops) {
  MobileSyncServer server(db, options());
  {
    // Starts the server when built and stops it when the block ends.
    MobileSyncServer::Scope scope(server);
    EXPECT_TRUE(server.is_running());
    EXPECT_EQ(scope.status().pairing_code, server.status()->pairing_code);
  }
  EXPECT_FALSE(server.is_running());
  try {
    // Unwinding destroys the scope before the handler is entered, so the server has stopped by the
    // check below. This also starts the same server a second time.
    MobileSyncServer::Scope scope(server);
    throw ValueError("leaving by an exception");
  } catch (const ValueError&) {
  }
  EXPECT_FALSE(server.is_running());
}

}  // namespace
}  // namespace kelvo::sync

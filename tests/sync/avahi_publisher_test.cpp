#include "kelvo/sync/avahi_publisher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/database/database.hpp"
#include "support/temp_dir.hpp"
#include "sync_client.hpp"

namespace kelvo::sync {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

const Properties PROPERTIES = {{"protocol_version", "1"},
                               {"pairing_required", "1"},
                               {"transport_scheme", "https"},
                               {"tls_fingerprint_sha256", std::string(64, 'a')}};

std::shared_ptr<AddressSource> lan_addresses() {
  return std::make_shared<test::FixedAddresses>(std::vector<std::string>{"192.168.77.1"});
}

// Runs the daemon-backed tests only where a private DNS-SD daemon was set up
// for them (scripts/test-dnssd); elsewhere they would announce on the real
// network.
bool daemon_tests_enabled() {
  const char* flag = std::getenv("KELVO_DNSSD_TEST");
  return flag != nullptr && std::string(flag) == "1";
}

// One resolved record of `avahi-browse -rpt`: interface, protocol, name,
// type, domain, host, address, port, TXT.
struct BrowsedService {
  std::string protocol;
  std::string name;
  std::string address;
  int port = 0;
  std::string txt;
};

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator))
    fields.push_back(field);
  return fields;
}

std::vector<BrowsedService> browse() {
  std::vector<BrowsedService> found;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen("avahi-browse -rpt _kelvo-mobile-sync._tcp 2>/dev/null", "r"), pclose);
  if (!pipe)
    return found;
  std::array<char, 4096> buffer{};
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr) {
    std::string line(buffer.data());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.rfind("=;", 0) != 0)
      continue;
    const std::vector<std::string> fields = split(line, ';');
    if (fields.size() < 10)
      continue;
    found.push_back({fields[2], fields[3], fields[7], std::stoi(fields[8]), fields[9]});
  }
  return found;
}

// The daemon keeps a withdrawn record for about a second after its goodbye.
bool withdrawn() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (browse().empty())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(AvahiPublisherTest, WithoutADaemonTheServiceRunsUnannouncedWithItsAddresses) {
  // The bus library reads the system bus address once per process, so this
  // case runs in the ordinary test run only.
  if (daemon_tests_enabled())
    GTEST_SKIP() << "runs without the private DNS-SD daemon";
  const test::TempDir dir;
  // No system bus at this address: the client cannot reach any daemon.
  const std::string bus = "unix:path=" + (dir.path() / "no-bus").string();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
  AvahiPublisher publisher(lan_addresses());
  const auto announcement = publisher.start(4443, PROPERTIES);
  EXPECT_FALSE(announcement.announced);
  EXPECT_EQ(announcement.addresses, std::vector<std::string>{"192.168.77.1"});
  publisher.stop();
  publisher.stop();
}

TEST(AvahiPublisherTest, AnnouncesOverIPv4WithTheTxtPropertiesAndWithdrawsOnStop) {
  if (!daemon_tests_enabled())
    GTEST_SKIP() << "needs the private DNS-SD daemon of scripts/test-dnssd";
  AvahiPublisher publisher(lan_addresses());
  const auto announcement = publisher.start(4443, PROPERTIES);
  ASSERT_TRUE(announcement.announced);
  EXPECT_EQ(announcement.addresses, std::vector<std::string>{"192.168.77.1"});

  const std::vector<BrowsedService> found = browse();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].protocol, "IPv4");
  EXPECT_EQ(found[0].name, "KELVO\\032Mobile\\032Sync");
  EXPECT_EQ(found[0].address, "192.168.77.1");
  EXPECT_EQ(found[0].port, 4443);
  // The TXT strings keep the order they were given in.
  EXPECT_EQ(found[0].txt,
            "\"protocol_version=1\" \"pairing_required=1\" "
            "\"transport_scheme=https\" \"tls_fingerprint_sha256=" +
                std::string(64, 'a') + "\"");

  publisher.stop();
  EXPECT_TRUE(withdrawn());

  // A new start announces again, on the new port.
  publisher.start(5555, PROPERTIES);
  const std::vector<BrowsedService> again = browse();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].port, 5555);
  publisher.stop();
}

TEST(AvahiPublisherTest, ANameAlreadyTakenMakesTheStartFail) {
  if (!daemon_tests_enabled())
    GTEST_SKIP() << "needs the private DNS-SD daemon of scripts/test-dnssd";
  AvahiPublisher first(lan_addresses());
  ASSERT_TRUE(first.start(4443, PROPERTIES).announced);
  AvahiPublisher second(lan_addresses());
  EXPECT_THROW(second.start(4444, PROPERTIES), RuntimeError);
  // The refused start left nothing behind, and the first stays announced.
  ASSERT_EQ(browse().size(), 1u);
  EXPECT_EQ(browse()[0].port, 4443);
  first.stop();
}

TEST(AvahiPublisherTest, TheServerReportsItsAnnouncement) {
  if (!daemon_tests_enabled())
    GTEST_SKIP() << "needs the private DNS-SD daemon of scripts/test-dnssd";
  test::TempDir dir;
  db::Database db(dir.path() / "kelvo.db");
  db.connect();
  MobileSyncServerOptions options;
  options.http.bind_address = "127.0.0.1";
  options.address_source = lan_addresses();
  options.temp_root = dir.path();
  MobileSyncServer server(db, std::move(options));
  const MobileSyncServerStatus status = server.start();
  EXPECT_TRUE(status.advertisement_enabled);
  const std::vector<BrowsedService> found = browse();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].port, status.port);
  EXPECT_NE(found[0].txt.find("tls_fingerprint_sha256=" + status.tls_fingerprint_sha256),
            std::string::npos);
  server.stop();
  EXPECT_TRUE(withdrawn());
}

}  // namespace
}  // namespace kelvo::sync

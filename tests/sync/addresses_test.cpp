#include "kelvo/sync/addresses.hpp"

#include <gtest/gtest.h>

#include <map>

#include "sync_client.hpp"

namespace kelvo::sync {
namespace {

std::vector<std::string> no_resolution(std::string_view) {
  return {};
}

TEST(LanRule, AddressTable) {
  const struct {
    const char* text;
    bool passes;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"  10.1.2.3  ", true},
      {"172.16.0.1", true},
      {"172.31.0.9", true},
      {"172.32.0.1", false},
      {"192.168.1.20", true},
      {"169.254.10.10", true},
      {"100.64.0.7", false},
      {"100.127.255.255", false},
      {"8.8.8.8", false},
      {"192.0.0.8", true},
      {"192.0.0.9", false},
      {"192.0.0.10", false},
      {"192.0.2.44", true},
      {"198.18.3.4", true},
      {"198.20.0.1", false},
      {"198.51.100.7", true},
      {"203.0.113.9", true},
      {"240.1.2.3", true},
      {"255.255.255.255", true},
      {"0.0.0.0", false},
      {"0.1.2.3", true},
      {"224.0.0.251", false},
      {"239.255.255.250", false},
      {"", false},
      {"   ", false},
      {"::1", true},
      {"fe80::1%eth0", true},
      {"fd12:3456::1", true},
      {"::", false},
      {"ff02::fb", false},
      {"2a00:1450::1", false},
      {"::ffff:192.168.1.2", true},
      {"::ffff:8.8.8.8", false},
      {"300.1.2.3", false},
      {"not-a-host", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_lan_or_loopback_address(c.text, no_resolution), c.passes) << c.text;
  }
}

TEST(LanRule, HostNamesAreResolvedToTheirFirstIpv4Address) {
  const std::map<std::string, std::vector<std::string>> names{
      {"printer.lan", {"192.168.1.9", "8.8.8.8"}},
      {"far.example", {"8.8.4.4"}},
  };
  const HostResolver resolve = [&](std::string_view host) {
    const auto it = names.find(std::string(host));
    return it == names.end() ? std::vector<std::string>{} : it->second;
  };
  EXPECT_TRUE(is_lan_or_loopback_address(" printer.lan ", resolve));
  EXPECT_FALSE(is_lan_or_loopback_address("far.example", resolve));
  EXPECT_FALSE(is_lan_or_loopback_address("unknown.example", resolve));
  EXPECT_TRUE(is_lan_or_loopback_address("localhost"));
}

using FakeSource = test::FixedAddresses;

TEST(LocalAddresses, DiscoveryOrderAndSelection) {
  const struct {
    std::vector<std::string> probes;
    std::vector<std::string> host;
    std::vector<std::string> advertised;
    std::string preferred;
    bool lan;
  } cases[] = {
      // Default route, a second interface, a host name on 127.0.1.1.
      {{"192.168.1.20", "10.0.0.5"},
       {"127.0.1.1"},
       {"192.168.1.20", "10.0.0.5", "127.0.1.1"},
       "192.168.1.20",
       true},
      // Only link-local besides loopback: it comes first and is preferred.
      {{}, {"127.0.0.1", "169.254.10.10"}, {"169.254.10.10", "127.0.0.1"}, "169.254.10.10", true},
      // Nothing usable at all.
      {{"100.64.0.7", "8.8.8.8", "0.0.0.0"}, {}, {"127.0.0.1"}, "127.0.0.1", false},
      // Repeats dropped, groups keep the order first seen, IPv6 texts left out.
      {{"127.0.1.1", "10.0.0.5", "169.254.1.1"},
       {"10.0.0.5", "192.168.3.3", "fe80::1", "::1"},
       {"10.0.0.5", "192.168.3.3", "169.254.1.1", "127.0.1.1"},
       "10.0.0.5",
       true},
      // Loopback only: the first loopback address is the host.
      {{"127.0.1.1"}, {"127.0.0.1"}, {"127.0.1.1", "127.0.0.1"}, "127.0.1.1", false},
  };
  for (const auto& c : cases) {
    FakeSource source(c.probes, c.host);
    const auto found = discover_local_addresses(source, no_resolution);
    EXPECT_EQ(found, c.advertised);
    const auto selection = select_local_address_info(found, no_resolution);
    EXPECT_EQ(selection.advertised_addresses, c.advertised);
    EXPECT_EQ(selection.preferred_host, c.preferred);
    EXPECT_EQ(selection.has_non_loopback_lan, c.lan);
  }
}

TEST(LocalAddresses, PriorityGroups) {
  EXPECT_EQ(address_priority("10.0.0.1"), 0);
  EXPECT_EQ(address_priority("169.254.0.1"), 1);
  EXPECT_EQ(address_priority("127.0.0.1"), 2);
  EXPECT_EQ(address_priority("8.8.8.8"), 3);
  EXPECT_EQ(address_priority("nonsense"), 3);
}

TEST(LocalAddresses, ProbeOnLoopbackReadsTheChosenLocalAddress) {
  EXPECT_EQ(probe_local_address("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(probe_local_address("not an address"), "");
  SystemAddressSource source({"127.0.0.1", "bogus"});
  EXPECT_EQ(source.probe_addresses(), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace kelvo::sync

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sync {

// Resolves a host name to its IPv4 address texts, in the resolver's order;
// empty when it does not resolve.
using HostResolver = std::function<std::vector<std::string>(std::string_view host)>;

// The system resolver (IPv4 only).
std::vector<std::string> resolve_ipv4(std::string_view host);

// The LAN rule: loopback, private or link-local, and neither unspecified nor
// multicast. The text is trimmed and a "%zone" suffix cut off; a text that is
// not an IP address is resolved as a host name to an IPv4 address.
bool is_lan_or_loopback_address(std::string_view text, const HostResolver& resolve = resolve_ipv4);

// Ordering group of an address text: 0 private, 1 link-local, 2 loopback,
// 3 anything else (including texts that are not addresses).
int address_priority(std::string_view text);

// Repeats dropped (first kept), only texts with a "." that pass the LAN rule,
// then private, link-local and loopback addresses, each group in the order
// first seen; "127.0.0.1" alone when nothing is left.
std::vector<std::string> ordered_unique_addresses(const std::vector<std::string>& addresses,
                                                  const HostResolver& resolve = resolve_ipv4);

struct LocalAddressSelection {
  std::string preferred_host;
  std::vector<std::string> advertised_addresses;
  // True when any advertised address is not a loopback address.
  bool has_non_loopback_lan = false;
};

// The addresses ordered as above; the preferred host is the first one that is
// not loopback, or else the first.
LocalAddressSelection select_local_address_info(const std::vector<std::string>& addresses,
                                                const HostResolver& resolve = resolve_ipv4);

// Where the desktop's own addresses come from, so tests can supply them.
class AddressSource {
 public:
  virtual ~AddressSource() = default;
  // Local addresses the routing table picks towards the probe targets.
  virtual std::vector<std::string> probe_addresses() = 0;
  // IPv4 addresses of the machine's own host name.
  virtual std::vector<std::string> host_name_addresses() = 0;
};

// Route probes with IPv4 UDP sockets: connecting one picks a route and a
// local address but sends nothing.
class SystemAddressSource : public AddressSource {
 public:
  static const std::vector<std::string>& default_probe_targets();

  explicit SystemAddressSource(std::vector<std::string> probe_targets = default_probe_targets());
  std::vector<std::string> probe_addresses() override;
  std::vector<std::string> host_name_addresses() override;

 private:
  std::vector<std::string> targets_;
};

// The local address chosen for one target on UDP port 9; empty on failure.
std::string probe_local_address(const std::string& target);

// Probe addresses, then host-name addresses, ordered and filtered as above.
std::vector<std::string> discover_local_addresses(AddressSource& source,
                                                  const HostResolver& resolve = resolve_ipv4);

}  // namespace kelvo::sync

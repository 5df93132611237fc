/*
 * Finds the addresses under which this machine can be reached on the local network and decides
 * which count as local. Discovery joins the addresses of route probes with those of the host name,
 * then ordered_unique_addresses drops what is not local and sorts the rest by preference.
 * select_local_address_info picks the preferred host from such a list. All these decisions rest on
 * classify, which works on address bytes in network order; names reach it only after a resolver
 * has turned them into an address.
 */
#include "kelvo/sync/addresses.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kelvo/core/text.hpp"

namespace kelvo::sync {

namespace {

// Other is whatever fits none of the first three. The order here carries no preference;
// address_priority assigns the ranks.
enum class AddressClass { Loopback, LinkLocal, Private, Other };

struct Ip {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four
};

// inet_pton takes only complete numeric forms, so a host name or a short form such as "10.1" gives
// nothing, and so does a text with a zone or port.
std::optional<Ip> parse_ip(const std::string& text) {
  Ip ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1)
    return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1)
    return ip;
  return std::nullopt;
}

struct Block {
  std::array<std::uint8_t, 16> prefix;
  int bits;
};

// Compares the leading bits byte by byte and does not look at `v6`, so the caller must pair an
// address with blocks of its own family.
bool in_block(const Ip& ip, const Block& block) {
  int bits = block.bits;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const int take = std::min(bits, 8);
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - take));
    if ((ip.bytes[i] & mask) != (block.prefix[i] & mask))
      return false;
  }
  return true;
}

bool in_any(const Ip& ip, std::initializer_list<Block> blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [&](const Block& b) { return in_block(ip, b); });
}

// The IPv4 blocks of the IANA special-purpose registry that are not globally
// reachable, except the shared address space 100.64.0.0/10.
bool ipv4_private(const Ip& ip) {
  if (in_any(ip, {{{192, 0, 0, 9}, 32}, {{192, 0, 0, 10}, 32}}))
    return false;
  return in_any(ip, {{{0, 0, 0, 0}, 8},
                     {{10, 0, 0, 0}, 8},
                     {{127, 0, 0, 0}, 8},
                     {{169, 254, 0, 0}, 16},
                     {{172, 16, 0, 0}, 12},
                     {{192, 0, 0, 0}, 24},
                     {{192, 0, 2, 0}, 24},
                     {{192, 168, 0, 0}, 16},
                     {{198, 18, 0, 0}, 15},
                     {{198, 51, 100, 0}, 24},
                     {{203, 0, 113, 0}, 24},
                     {{240, 0, 0, 0}, 4},
                     {{255, 255, 255, 255}, 32}});
}

// The same for IPv6.
bool ipv6_private(const Ip& ip) {
  using B = std::array<std::uint8_t, 16>;
  // All of these lie inside 2001::/23, which the list below holds, so this test has to come first.
  if (in_any(ip, {{B{0x20, 0x01, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 128},
                  {B{0x20, 0x01, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, 128},
                  {B{0x20, 0x01, 0, 0x03}, 32},
                  {B{0x20, 0x01, 0, 0x04, 0x01, 0x12}, 48},
                  {B{0x20, 0x01, 0, 0x20}, 28},
                  {B{0x20, 0x01, 0, 0x30}, 28}})) {
    return false;
  }
  // Bytes left out of a prefix are zero. B{0xfc} with 7 bits is masked by 0xfe and so takes in
  // both fc and fd, while B{} with 128 bits matches :: alone.
  return in_any(ip, {{B{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},
                     {B{}, 128},
                     {B{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96},
                     {B{0, 0x64, 0xff, 0x9b, 0, 0x01}, 48},
                     {B{0x01, 0x00}, 64},
                     {B{0x20, 0x01, 0x00, 0x00}, 23},
                     {B{0x20, 0x01, 0x0d, 0xb8}, 32},
                     {B{0x20, 0x02}, 16},
                     {B{0x3f, 0xff}, 20},
                     {B{0xfc}, 7},
                     {B{0xfe, 0x80}, 10}});
}

// An IPv4 address carried in an IPv4-mapped IPv6 address is judged as IPv4.
Ip unmapped(const Ip& ip) {
  if (!ip.v6)
    return ip;
  static constexpr std::array<std::uint8_t, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (!std::equal(mapped.begin(), mapped.end(), ip.bytes.begin()))
    return ip;
  Ip v4;
  std::copy(ip.bytes.begin() + 12, ip.bytes.end(), v4.bytes.begin());
  return v4;
}

bool is_unspecified(const Ip& ip) {
  const std::size_t n = ip.v6 ? 16 : 4;
  return std::all_of(ip.bytes.begin(), ip.bytes.begin() + static_cast<std::ptrdiff_t>(n),
                     [](std::uint8_t b) { return b == 0; });
}

bool is_multicast(const Ip& ip) {
  // The IPv4 test keeps the top four bits, which covers first bytes 224 to 239.
  return ip.v6 ? ip.bytes[0] == 0xff : (ip.bytes[0] & 0xf0) == 224;
}

AddressClass classify(const Ip& raw) {
  // Without this step the ::ffff:0:0/96 block would make every mapped address Private, even one
  // that carries a public IPv4 address.
  const Ip ip = unmapped(raw);
  if (!ip.v6) {
    // Loopback and link-local go first because the private blocks contain them too and would hide
    // the difference.
    if (ip.bytes[0] == 127)
      return AddressClass::Loopback;
    if (ip.bytes[0] == 169 && ip.bytes[1] == 254)
      return AddressClass::LinkLocal;
    return ipv4_private(ip) ? AddressClass::Private : AddressClass::Other;
  }
  static constexpr std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
  if (ip.bytes == loopback)
    return AddressClass::Loopback;
  // The mask keeps two bits of the second byte, for a /10 that runs from fe80 to febf.
  if (ip.bytes[0] == 0xfe && (ip.bytes[1] & 0xc0) == 0x80)
    return AddressClass::LinkLocal;
  return ipv6_private(ip) ? AddressClass::Private : AddressClass::Other;
}

std::optional<Ip> parse_candidate(std::string_view text) {
  std::string candidate(core::strip(text));
  // inet_pton refuses a zone, so "fe80::1%eth0" is cut to "fe80::1" before parsing.
  if (const auto zone = candidate.find('%'); zone != std::string::npos)
    candidate.resize(zone);
  return parse_ip(candidate);
}

}  // namespace

std::vector<std::string> resolve_ipv4(std::string_view host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type is asked for because getaddrinfo would otherwise list each address once per
  // type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name(host);
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
    return out;
  for (const addrinfo* it = found; it != nullptr; it = it->ai_next) {
    std::array<char, INET_ADDRSTRLEN> buf{};
    sockaddr_in sin{};
    // The AF_INET hint makes each result a sockaddr_in; copying it avoids reading it through a
    // pointer of another type.
    std::memcpy(&sin, it->ai_addr, sizeof sin);
    if (inet_ntop(AF_INET, &sin.sin_addr, buf.data(), buf.size()) != nullptr) {
      out.emplace_back(buf.data());
    }
  }
  freeaddrinfo(found);
  return out;
}

bool is_lan_or_loopback_address(std::string_view text, const HostResolver& resolve) {
  std::string candidate(core::strip(text));
  if (candidate.empty())
    return false;
  if (const auto zone = candidate.find('%'); zone != std::string::npos)
    candidate.resize(zone);
  std::optional<Ip> ip = parse_ip(candidate);
  // Numeric addresses skip the resolver. For a name the first resolved address alone decides, and
  // without a resolver the name is refused.
  if (!ip) {
    const auto resolved = resolve ? resolve(candidate) : std::vector<std::string>{};
    if (resolved.empty())
      return false;
    ip = parse_ip(resolved.front());
    if (!ip)
      return false;
  }
  if (is_unspecified(*ip) || is_multicast(unmapped(*ip)))
    return false;
  return classify(*ip) != AddressClass::Other;
}

int address_priority(std::string_view text) {
  const auto ip = parse_candidate(text);
  // Names are not looked up here, so a host name gets the same last rank as a public address.
  if (!ip)
    return 3;
  switch (classify(*ip)) {
    case AddressClass::Loopback:
      return 2;
    case AddressClass::LinkLocal:
      return 1;
    case AddressClass::Private:
      return 0;
    case AddressClass::Other:
      break;
  }
  return 3;
}

std::vector<std::string> ordered_unique_addresses(const std::vector<std::string>& addresses,
                                                  const HostResolver& resolve) {
  std::vector<std::string> kept;
  for (const auto& address : addresses) {
    if (std::find(kept.begin(), kept.end(), address) != kept.end())
      continue;
    // Requiring a dot leaves out plain IPv6 addresses and single-word names before the resolver
    // could be called for them.
    if (address.find('.') == std::string::npos)
      continue;
    if (!is_lan_or_loopback_address(address, resolve))
      continue;
    kept.push_back(address);
  }
  // The result is never empty, which lets select_local_address_info call front() without a test.
  if (kept.empty())
    return {"127.0.0.1"};
  std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
    return address_priority(a) < address_priority(b);
  });
  return kept;
}

LocalAddressSelection select_local_address_info(const std::vector<std::string>& addresses,
                                                const HostResolver& resolve) {
  LocalAddressSelection selection;
  selection.advertised_addresses = ordered_unique_addresses(addresses, resolve);
  for (const auto& address : selection.advertised_addresses) {
    // Rank 2 is loopback. The list is sorted, so the first address with another rank is the best
    // one and later ones do not replace it.
    if (address_priority(address) != 2) {
      if (!selection.has_non_loopback_lan)
        selection.preferred_host = address;
      selection.has_non_loopback_lan = true;
    }
  }
  if (selection.preferred_host.empty()) {
    selection.preferred_host = selection.advertised_addresses.front();
  }
  return selection;
}

const std::vector<std::string>& SystemAddressSource::default_probe_targets() {
  // One target in each of the three private IPv4 ranges, so that a route to any of them can reveal
  // the local address used for it.
  static const std::vector<std::string> targets{"192.168.255.255", "10.255.255.255",
                                                "172.16.255.255"};
  return targets;
}

SystemAddressSource::SystemAddressSource(std::vector<std::string> probe_targets)
    : targets_(std::move(probe_targets)) {}

// Asks the kernel which local address it would use to reach the target, read back with getsockname
// after the connect. The result is empty when the target is not numeric IPv4 or a call fails, and
// once opened the socket is closed on both outcomes.
std::string probe_local_address(const std::string& target) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  if (inet_pton(AF_INET, target.c_str(), &to.sin_addr) != 1)
    return {};
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0)
    return {};
  std::string local;
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  // Connecting a datagram socket only fixes the route; nothing is sent.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) == 0) {
    std::array<char, INET_ADDRSTRLEN> buf{};
    if (inet_ntop(AF_INET, &mine.sin_addr, buf.data(), buf.size()) != nullptr)
      local = buf.data();
  }
  ::close(fd);
  return local;
}

// Several targets may share one route and give the same address; the repeats stay here and go in
// ordered_unique_addresses.
std::vector<std::string> SystemAddressSource::probe_addresses() {
  std::vector<std::string> out;
  for (const auto& target : targets_) {
    std::string local = probe_local_address(target);
    if (!local.empty())
      out.push_back(std::move(local));
  }
  return out;
}

std::vector<std::string> SystemAddressSource::host_name_addresses() {
  std::array<char, 256> name{};
  // The last byte is held back and stays zero, so the name is terminated even if it was cut.
  if (::gethostname(name.data(), name.size() - 1) != 0)
    return {};
  return resolve_ipv4(name.data());
}

std::vector<std::string> discover_local_addresses(AddressSource& source,
                                                  const HostResolver& resolve) {
  // Probed addresses go in first, so within one rank they stand before those of the host name.
  std::vector<std::string> found = source.probe_addresses();
  for (auto& address : source.host_name_addresses())
    found.push_back(std::move(address));
  return ordered_unique_addresses(found, resolve);
}

}  // namespace kelvo::sync

#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/sync/addresses.hpp"
#include "kelvo/sync/mobile_sync_server.hpp"

namespace kelvo::sync {

// The sync service's DNS-SD type; the instance name is SERVICE_NAME.
inline constexpr const char* DNS_SD_SERVICE_TYPE = "_kelvo-mobile-sync._tcp";

// Announces the service through the system's Avahi daemon: multicast DNS over
// IPv4 only, under the daemon's host name (the machine's, in ".local"). When
// no daemon can be reached the service runs unannounced, as on a platform
// without a publisher. A registration that the network refuses (the name is
// taken) or that the daemon rejects makes `start` throw.
class AvahiPublisher : public ZeroconfPublisher {
 public:
  explicit AvahiPublisher(std::shared_ptr<AddressSource> addresses);
  ~AvahiPublisher() override;
  AvahiPublisher(const AvahiPublisher&) = delete;
  AvahiPublisher& operator=(const AvahiPublisher&) = delete;

  Announcement start(int port,
                     const std::vector<std::pair<std::string, std::string>>& properties) override;
  void stop() override;

 private:
  struct Session;
  std::shared_ptr<AddressSource> addresses_;
  std::unique_ptr<Session> session_;
};

// The publisher a server uses when it is given none.
std::unique_ptr<ZeroconfPublisher> make_system_publisher(std::shared_ptr<AddressSource> addresses);

}  // namespace kelvo::sync

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/sync/json.hpp"

namespace kelvo::sync {

inline constexpr std::string_view SERVICE_NAME = "KELVO Mobile Sync";
inline constexpr std::string_view PROTOCOL_VERSION = "1";

// Sent in this order: the required, the optional and the transport ones.
const std::vector<std::string>& MOBILE_SYNC_CAPABILITIES();

// The protocol operations behind the routes. Each returns the route's answer
// or throws a MobileSyncError kind; the request layer has already applied
// the LAN guard, the rate limit and the bearer and body rules.
class MobileSyncApi {
 public:
  virtual ~MobileSyncApi() = default;

  // True when the bearer token names a live session: a hash look-up that
  // reads no storage, asked before a request's body is read.
  virtual bool has_session(const std::string& token) = 0;

  virtual Json status_payload() = 0;
  virtual Json pair_device(const JsonDocument& body) = 0;
  virtual Json master_data_payload(const std::string& token) = 0;
  virtual Json snapshot_payload(const std::string& token) = 0;
  virtual Json changes_payload(const std::string& token, std::int64_t after_event_id,
                               std::int64_t limit) = 0;
  virtual Json ack_payload(const std::string& token, const JsonDocument& body) = 0;
  virtual Json push_transactions(const std::string& token, const JsonDocument& body) = 0;
  virtual Json push_catalog(const std::string& token, const JsonDocument& body) = 0;
};

}  // namespace kelvo::sync

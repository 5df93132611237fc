/*
 * Holds the fixed list of capability names of the sync service and hands it out by reference.
 */
#include "kelvo/sync/service_api.hpp"

namespace kelvo::sync {

const std::vector<std::string>& MOBILE_SYNC_CAPABILITIES() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
  // callers may hold the reference.
  static const std::vector<std::string> capabilities{"master-data",
                                                     "transactions-push",
                                                     "snapshot",
                                                     "catalog-push",
                                                     "transactions-changes",
                                                     "transactions-ack",
                                                     "secure-transport-tls-pinned"};
  return capabilities;
}

}  // namespace kelvo::sync

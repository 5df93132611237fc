#include "kelvo/sync/service_api.hpp"

#include "kelvo/sync/errors.hpp"

namespace kelvo::sync {

namespace {

[[noreturn]] void no_session() {
  throw MobileSyncAuthError("Missing or expired mobile sync session.");
}

}  // namespace

const std::vector<std::string>& MOBILE_SYNC_CAPABILITIES() {
  static const std::vector<std::string> capabilities{"master-data",
                                                     "transactions-push",
                                                     "snapshot",
                                                     "catalog-push",
                                                     "transactions-changes",
                                                     "transactions-ack",
                                                     "secure-transport-tls-pinned"};
  return capabilities;
}

StatusOnlyMobileSyncService::StatusOnlyMobileSyncService(std::string pairing_expires_at,
                                                         std::string master_data_updated_at)
    : pairing_expires_at_(std::move(pairing_expires_at)),
      master_data_updated_at_(std::move(master_data_updated_at)) {}

Json StatusOnlyMobileSyncService::status_payload() {
  Json answer;
  answer["service_name"] = SERVICE_NAME;
  answer["protocol_version"] = PROTOCOL_VERSION;
  answer["pairing_required"] = true;
  answer["pairing_active"] = true;
  answer["pairing_expires_at"] = pairing_expires_at_;
  answer["master_data_updated_at"] = master_data_updated_at_;
  answer["capabilities"] = MOBILE_SYNC_CAPABILITIES();
  return answer;
}

Json StatusOnlyMobileSyncService::pair_device(const JsonDocument&) {
  throw MobileSyncError("The mobile sync service is not active.");
}

Json StatusOnlyMobileSyncService::master_data_payload(const std::string&) {
  no_session();
}
Json StatusOnlyMobileSyncService::snapshot_payload(const std::string&) {
  no_session();
}
Json StatusOnlyMobileSyncService::changes_payload(const std::string&, std::int64_t, std::int64_t) {
  no_session();
}
Json StatusOnlyMobileSyncService::ack_payload(const std::string&, const JsonDocument&) {
  no_session();
}
Json StatusOnlyMobileSyncService::push_transactions(const std::string&, const JsonDocument&) {
  no_session();
}
Json StatusOnlyMobileSyncService::push_catalog(const std::string&, const JsonDocument&) {
  no_session();
}

}  // namespace kelvo::sync

/*
 * Forwards device registration, cursor acknowledgement, lookups by sync id and the change listing
 * to the sync repository of the backend.
 */
#include "kelvo/database/facades/sync_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

SyncDeviceRecord SyncFacade::register_device(const SyncDeviceRegistration& device) {
  return backend_.sync.register_sync_device(device);
}

std::optional<SyncDeviceRecord> SyncFacade::get_device(const std::string& device_id) {
  return backend_.sync.get_sync_device(device_id);
}

SyncDeviceRecord SyncFacade::ack_device_cursor(const std::string& device_id,
                                               std::optional<std::int64_t> last_acked_event_id) {
  // The event id has no default in the declaration, so a caller without one has to pass an empty
  // optional on purpose; it is forwarded as such.
  return backend_.sync.ack_sync_device_cursor(device_id, last_acked_event_id);
}

std::optional<TransactionSyncPayload> SyncFacade::get_transaction_by_sync_id(
    const std::string& sync_id) {
  return backend_.sync.get_transaction_by_sync_id(sync_id);
}

std::optional<TransactionTombstoneRecord> SyncFacade::get_tombstone(const std::string& sync_id) {
  return backend_.sync.get_transaction_tombstone(sync_id);
}

std::vector<TransactionChangeItem> SyncFacade::list_transaction_changes(std::int64_t after_event_id,
                                                                        std::int64_t limit) {
  // No reading position is remembered here, so a caller that reads in steps has to supply the
  // event id to continue after each time.
  return backend_.sync.list_transaction_changes(after_event_id, limit);
}

}  // namespace kelvo::db

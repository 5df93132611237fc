/*
 * Declares the sync operations over a shared backend, covering devices and their cursors as well
 * as transactions, tombstones and changes.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/records/sync.hpp"

namespace kelvo::db {

class DatabaseBackend;

class SyncFacade {
 public:
  explicit SyncFacade(DatabaseBackend& backend) : backend_(backend) {}

  SyncDeviceRecord register_device(const SyncDeviceRegistration& device);
  // Takes a device id, while the transaction and tombstone lookups take a sync id; both are
  // strings, so a mix-up compiles.
  std::optional<SyncDeviceRecord> get_device(const std::string& device_id);
  SyncDeviceRecord ack_device_cursor(const std::string& device_id,
                                     std::optional<std::int64_t> last_acked_event_id);
  std::optional<TransactionSyncPayload> get_transaction_by_sync_id(const std::string& sync_id);
  std::optional<TransactionTombstoneRecord> get_tombstone(const std::string& sync_id);
  std::vector<TransactionChangeItem> list_transaction_changes(
      std::int64_t after_event_id, std::int64_t limit = DEFAULT_SYNC_CHANGES_LIMIT);

 private:
  // Borrowed, not owned: the backend has to live longer than the facade.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db

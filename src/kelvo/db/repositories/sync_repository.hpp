#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/sync.hpp"

namespace kelvo::db {

class DatabaseBackend;

// The log a companion phone follows: paired devices with their cursors, an
// append-only numbered event log of transaction changes, and tombstones.
class SyncRepository {
 public:
  explicit SyncRepository(DatabaseBackend& backend) : db_(backend) {}

  // Inserts a new device, or refreshes a known one's name, platform, app id
  // and last-seen time; the cursor and creation time stay.
  SyncDeviceRecord register_sync_device(const SyncDeviceRegistration& device);
  std::optional<SyncDeviceRecord> get_sync_device(const std::string& device_id);
  // Moves the cursor forward only. ValueError "Sync device {id} not found".
  SyncDeviceRecord ack_sync_device_cursor(const std::string& device_id,
                                          std::optional<std::int64_t> last_acked_event_id);

  std::optional<TransactionSyncPayload> get_transaction_by_sync_id(const std::string& sync_id);
  std::optional<TransactionTombstoneRecord> get_transaction_tombstone(const std::string& sync_id);
  // Events after `after_event_id`, oldest first, at most `limit`; a
  // negative limit gives none.
  std::vector<TransactionChangeItem> list_transaction_changes(
      std::int64_t after_event_id, std::int64_t limit = DEFAULT_SYNC_CHANGES_LIMIT);

  // Appends one event; gives its event id.
  std::int64_t record_transaction_sync_event(const TransactionSyncEvent& event);
  // Compiles the statement of `record_transaction_sync_event` without running it.
  void prepare_transaction_sync_event();
  void upsert_transaction_tombstone(const TransactionTombstoneWrite& tombstone);
  void clear_transaction_tombstone(const std::string& sync_id);

  TransactionSyncMetadata build_new_transaction_sync_metadata(
      const std::optional<std::string>& sync_id = std::nullopt,
      const std::optional<std::string>& device_id = std::nullopt);
  TransactionSyncMetadata build_next_transaction_sync_metadata(
      const TransactionRecord& current, const std::optional<std::string>& sync_id = std::nullopt,
      const std::optional<std::string>& device_id = std::nullopt);

  // Advances the row's sync stamps, clears its tombstone and logs the
  // change, in one atomic block. Nothing when the row does not exist.
  std::optional<TransactionSyncPayload> touch_transaction_sync(
      std::int64_t transaction_id, const std::optional<std::string>& device_id = std::nullopt,
      std::string_view operation = SYNC_OPERATION_UPDATE);
  // Each id once, first occurrence first; rows that do not exist are skipped.
  std::vector<TransactionSyncPayload> touch_transactions_sync(
      const std::vector<std::int64_t>& transaction_ids,
      const std::optional<std::string>& device_id = std::nullopt);

  TransactionSyncPayload serialize_transaction_for_sync(const TransactionRecord& record);
  // The trimmed id, or the desktop's own device id when blank.
  std::string normalize_device_id(const std::optional<std::string>& device_id);

 private:
  DatabaseBackend& db_;
};

}  // namespace kelvo::db

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

// The device id of changes made on the desktop.
inline constexpr std::string_view DESKTOP_LOCAL_DEVICE_ID = "desktop-local";
// The app id of a device that names none.
inline constexpr std::string_view DEFAULT_SYNC_APP_ID = "kelvo-mobile-helper";
inline constexpr std::string_view SYNC_OPERATION_CREATE = "create";
inline constexpr std::string_view SYNC_OPERATION_UPDATE = "update";
inline constexpr std::string_view SYNC_OPERATION_DELETE = "delete";
// The change feed's page size when the caller names none.
inline constexpr std::int64_t DEFAULT_SYNC_CHANGES_LIMIT = 500;

// The sync stamps of one version of a transaction.
struct TransactionSyncMetadata {
  std::string sync_id;
  std::int64_t sync_version = 1;
  std::string updated_at;
  std::string device_id;

  friend bool operator==(const TransactionSyncMetadata&, const TransactionSyncMetadata&) = default;
};

// A paired phone and its change-feed cursor.
struct SyncDeviceRecord {
  std::string device_id;
  std::string device_name;
  std::string platform;
  std::string app_id;
  std::string created_at;
  std::string last_seen_at;
  std::int64_t last_acked_event_id = 0;

  Json to_json() const;
  friend bool operator==(const SyncDeviceRecord&, const SyncDeviceRecord&) = default;
};

// The marker a deleted transaction leaves behind.
struct TransactionTombstoneRecord {
  std::string transaction_sync_id;
  std::int64_t last_deleted_version = 0;
  std::string deleted_by_device_id;
  std::string deleted_at;

  Json to_json() const;
  friend bool operator==(const TransactionTombstoneRecord&,
                         const TransactionTombstoneRecord&) = default;
};

// A transaction as the phone receives it: the record with its sync time
// normalized, its tags, and the global ids of what it references.
struct TransactionSyncPayload : TransactionRecord {
  std::vector<std::int64_t> tag_ids;
  std::optional<std::string> account_global_id;
  std::optional<std::string> to_account_global_id;
  std::optional<std::string> category_global_id;
  std::vector<std::string> tag_global_ids;

  Json to_json() const;
  friend bool operator==(const TransactionSyncPayload&, const TransactionSyncPayload&) = default;
};

// One event of the change feed with the current state of its transaction.
struct TransactionChangeItem {
  std::int64_t event_id = 0;
  std::string transaction_sync_id;
  std::string operation;
  std::int64_t transaction_version = 0;
  std::string device_id;
  std::string created_at;
  std::optional<TransactionSyncPayload> transaction;
  std::optional<TransactionTombstoneRecord> tombstone;

  Json to_json() const;
};

struct SyncDeviceRegistration {
  // Blank: a new id is made.
  std::optional<std::string> device_id{};
  std::string device_name{};
  std::string platform{};
  std::string app_id = std::string(DEFAULT_SYNC_APP_ID);
};

struct TransactionSyncEvent {
  std::string sync_id{};
  std::string operation{};
  std::int64_t transaction_version = 1;
  // Blank: the desktop's own device id.
  std::optional<std::string> device_id{};
  // Absent: now.
  std::optional<std::string> created_at{};
};

struct TransactionTombstoneWrite {
  std::string sync_id{};
  std::int64_t deleted_version = 1;
  // Blank: the desktop's own device id.
  std::optional<std::string> device_id{};
  // Absent: now.
  std::optional<std::string> deleted_at{};
};

}  // namespace kelvo::db

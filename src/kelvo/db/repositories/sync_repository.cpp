/*
 * Keeps what another device needs to follow transaction changes: device rows with a cursor, a
 * numbered event log, and tombstones keyed by sync id. Touching a transaction stamps its row,
 * clears its tombstone and appends an event inside one atomic block. A reader asks for the events
 * after its cursor, gets each one with the transaction and tombstone as they stand at that moment,
 * and then acknowledges an event id. Where a change is written, a blank device id becomes the
 * desktop's own id from the settings, and looking that up can itself write to the database.
 */
#include "kelvo/db/repositories/sync_repository.hpp"

#include <algorithm>
#include <set>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

namespace {

using core::trimmed;
using core::Value;

// `read_device` takes these columns by position, so a change of order here must be matched there.
constexpr const char* DEVICE_COLUMNS =
    "device_id, device_name, platform, app_id, created_at, last_seen_at, last_acked_event_id";
// Read by position in `read_tombstone`; keep the two in step.
constexpr const char* TOMBSTONE_COLUMNS =
    "transaction_sync_id, last_deleted_version, deleted_by_device_id, deleted_at";

// A null column is normalized as empty text, so callers get a string in either case.
std::string sync_time(const std::optional<std::string>& stored) {
  return core::normalize_utc_iso(std::string_view(stored.value_or("")));
}

// Text made only of blanks counts as missing and gives the fallback, just like an absent value.
std::string trimmed_or(const std::optional<std::string>& text, std::string_view fallback) {
  std::string t = text ? trimmed(*text) : std::string();
  return t.empty() ? std::string(fallback) : t;
}

SyncDeviceRecord read_device(const Statement& row) {
  SyncDeviceRecord r;
  r.device_id = row.text(0);
  r.device_name = row.text(1);
  r.platform = row.text(2);
  r.app_id = row.text(3);
  r.created_at = sync_time(row.optional_text(4));
  r.last_seen_at = sync_time(row.optional_text(5));
  // A null cursor reads as 0, the same value a newly registered device starts with.
  r.last_acked_event_id = row.optional_int64(6).value_or(0);
  return r;
}

TransactionTombstoneRecord read_tombstone(const Statement& row) {
  TransactionTombstoneRecord r;
  r.transaction_sync_id = row.text(0);
  r.last_deleted_version = row.optional_int64(1).value_or(0);
  r.deleted_by_device_id = row.text(2);
  r.deleted_at = sync_time(row.optional_text(3));
  return r;
}

}  // namespace

// ------------------------------------------------------------------ records

Json SyncDeviceRecord::to_json() const {
  Json j;
  j["device_id"] = device_id;
  j["device_name"] = device_name;
  j["platform"] = platform;
  j["app_id"] = app_id;
  j["created_at"] = created_at;
  j["last_seen_at"] = last_seen_at;
  j["last_acked_event_id"] = last_acked_event_id;
  return j;
}

Json TransactionTombstoneRecord::to_json() const {
  Json j;
  j["transaction_sync_id"] = transaction_sync_id;
  j["last_deleted_version"] = last_deleted_version;
  j["deleted_by_device_id"] = deleted_by_device_id;
  j["deleted_at"] = deleted_at;
  return j;
}

Json TransactionSyncPayload::to_json() const {
  // Starts from the base record's JSON and adds the sync fields to the same object, so a key of
  // the same name would be overwritten here.
  Json j = TransactionRecord::to_json();
  j["tag_ids"] = tag_ids;
  j["account_global_id"] = optional_json(account_global_id);
  j["to_account_global_id"] = optional_json(to_account_global_id);
  j["category_global_id"] = optional_json(category_global_id);
  j["tag_global_ids"] = tag_global_ids;
  return j;
}

Json TransactionChangeItem::to_json() const {
  Json j;
  j["event_id"] = event_id;
  j["transaction_sync_id"] = transaction_sync_id;
  j["operation"] = operation;
  j["transaction_version"] = transaction_version;
  j["device_id"] = device_id;
  j["created_at"] = created_at;
  // Both keys are written even without a value, as an explicit null, so the shape of an item does
  // not depend on its operation.
  j["transaction"] = transaction ? transaction->to_json() : Json(nullptr);
  j["tombstone"] = tombstone ? tombstone->to_json() : Json(nullptr);
  return j;
}

// ------------------------------------------------------------------ devices

std::string SyncRepository::normalize_device_id(const std::optional<std::string>& device_id) {
  const std::string t = device_id ? trimmed(*device_id) : std::string();
  return t.empty() ? db_.settings.get_local_desktop_device_id() : t;
}

SyncDeviceRecord SyncRepository::register_sync_device(const SyncDeviceRegistration& device) {
  // A blank id gets a fresh ULID, so a device that registers without its id becomes a new row on
  // each call. To refresh its existing row it must send the id it was given.
  std::string id = device.device_id ? trimmed(*device.device_id) : std::string();
  if (id.empty())
    id = core::generate_ulid();
  const std::string name = trimmed_or(device.device_name, "Unnamed device");
  const std::string platform = trimmed_or(device.platform, "android");
  const std::string app_id = trimmed_or(device.app_id, DEFAULT_SYNC_APP_ID);
  const std::string seen = core::utc_now_iso();

  // The update part leaves out `created_at` and `last_acked_event_id`; the 0 and the creation time
  // in VALUES therefore reach new rows only, and a device that registers again goes on from its
  // old cursor.
  db_.require_connection().execute(
      "INSERT INTO sync_devices (device_id, device_name, platform, app_id, created_at, "
      "last_seen_at, "
      "last_acked_event_id) VALUES (?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (device_id) DO UPDATE SET device_name = excluded.device_name, "
      "platform = excluded.platform, app_id = excluded.app_id, last_seen_at = "
      "excluded.last_seen_at",
      {id, name, platform, app_id, seen, seen});
  // Read back because the row of a known device holds an older creation time and perhaps a cursor
  // above 0, neither of which is known here.
  auto stored = get_sync_device(id);
  if (!stored)
    throw RuntimeError("Failed to register sync device " + id);
  return *stored;
}

std::optional<SyncDeviceRecord> SyncRepository::get_sync_device(const std::string& device_id) {
  Statement s = db_.require_connection().prepare(std::string("SELECT ") + DEVICE_COLUMNS +
                                                 " FROM sync_devices WHERE device_id = ?");
  s.bind_all({device_id});
  if (!s.step())
    return std::nullopt;
  return read_device(s);
}

SyncDeviceRecord SyncRepository::ack_sync_device_cursor(
    const std::string& device_id, std::optional<std::int64_t> last_acked_event_id) {
  // The larger of the stored and the given cursor, in the statement itself,
  // so acknowledgements arriving out of order never move it back.
  const int changed = db_.require_connection().execute(
      "UPDATE sync_devices SET last_acked_event_id = MAX(COALESCE(last_acked_event_id, 0), ?), "
      "last_seen_at = ? WHERE device_id = ?",
      {last_acked_event_id.value_or(0), core::utc_now_iso(), device_id});
  // SQLite counts a matched row as changed even when its values stay the same, so 0 means that no
  // row has this id, not that the cursor stood still.
  if (changed == 0)
    throw ValueError("Sync device " + device_id + " not found");
  auto stored = get_sync_device(device_id);
  if (!stored)
    throw ValueError("Sync device " + device_id + " not found");
  return *stored;
}

// ------------------------------------------------------- transactions, tombstones

TransactionSyncPayload SyncRepository::serialize_transaction_for_sync(
    const TransactionRecord& record) {
  TransactionSyncPayload p;
  // Assigns the base part as a whole, so the transaction fields need no copying one by one; the
  // update time is then replaced by its normalized form.
  static_cast<TransactionRecord&>(p) = record;
  p.updated_at = sync_time(record.updated_at);

  Connection& c = db_.require_connection();
  // Looks up the global id for a local row id. A null id, a row that is gone and a null global id
  // all give nothing. The table name is pasted into the SQL, so it must stay a fixed literal as in
  // the calls below.
  const auto global_id_of =
      [&](const char* table, const std::optional<std::int64_t>& id) -> std::optional<std::string> {
    if (!id)
      return std::nullopt;
    Statement s = c.prepare(std::string("SELECT global_id FROM ") + table + " WHERE id = ?");
    s.bind_all({*id});
    if (!s.step())
      return std::nullopt;
    return s.optional_text(0);
  };
  p.account_global_id = global_id_of("accounts", record.account_id);
  p.to_account_global_id = global_id_of("accounts", record.to_account_id);
  p.category_global_id = global_id_of("categories", record.category_id);

  Statement tags = c.prepare(
      "SELECT g.id, g.global_id FROM transaction_tags tt JOIN tags g ON g.id = tt.tag_id "
      "WHERE tt.transaction_id = ? ORDER BY g.name, g.id");
  tags.bind_all({record.id});
  while (tags.step()) {
    p.tag_ids.push_back(tags.int64(0));
    const std::optional<std::string> global_id = tags.optional_text(1);
    // Tags without a global id are still listed in `tag_ids`, so the two lists can differ in
    // length and must not be paired by index. With tags 3 and 8 where only 8 has a global id, the
    // payload holds two ids and one global id.
    if (global_id && !core::strip(*global_id).empty())
      p.tag_global_ids.push_back(*global_id);
  }
  return p;
}

std::optional<TransactionSyncPayload> SyncRepository::get_transaction_by_sync_id(
    const std::string& sync_id) {
  const std::string id = trimmed(sync_id);
  if (id.empty())
    return std::nullopt;
  Statement s = db_.require_connection().prepare(std::string("SELECT ") + TRANSACTION_COLUMNS +
                                                 " FROM transactions t WHERE t.sync_id = ?");
  s.bind_all({id});
  if (!s.step())
    return std::nullopt;
  // The record is copied out before the reset, since the row's columns can no longer be read after
  // it. The reset ends this read before the serializer runs its own queries on the connection.
  const TransactionRecord record = read_transaction_record(s);
  s.reset();
  return serialize_transaction_for_sync(record);
}

std::optional<TransactionTombstoneRecord> SyncRepository::get_transaction_tombstone(
    const std::string& sync_id) {
  const std::string id = trimmed(sync_id);
  if (id.empty())
    return std::nullopt;
  Statement s = db_.require_connection().prepare(
      std::string("SELECT ") + TOMBSTONE_COLUMNS +
      " FROM transaction_tombstones WHERE transaction_sync_id = ?");
  s.bind_all({id});
  if (!s.step())
    return std::nullopt;
  return read_tombstone(s);
}

void SyncRepository::upsert_transaction_tombstone(const TransactionTombstoneWrite& tombstone) {
  // A blank device id is resolved to the desktop's own, so the stored row names a device either
  // way.
  const std::string device = normalize_device_id(tombstone.device_id);
  const std::string deleted_at =
      tombstone.deleted_at ? core::normalize_utc_iso(std::string_view(*tombstone.deleted_at))
                           : core::utc_now_iso();
  // One row per sync id: a later tombstone replaces the version, device and time of the earlier
  // one.
  db_.require_connection().execute(
      "INSERT INTO transaction_tombstones (transaction_sync_id, last_deleted_version, "
      "deleted_by_device_id, "
      "deleted_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (transaction_sync_id) DO UPDATE SET last_deleted_version = "
      "excluded.last_deleted_version, "
      "deleted_by_device_id = excluded.deleted_by_device_id, deleted_at = excluded.deleted_at",
      {tombstone.sync_id, tombstone.deleted_version, device, deleted_at});
}

void SyncRepository::clear_transaction_tombstone(const std::string& sync_id) {
  // Deleting a tombstone that does not exist is no error, which lets the touch path call this
  // without looking first.
  db_.require_connection().execute(
      "DELETE FROM transaction_tombstones WHERE transaction_sync_id = ?", {sync_id});
}

// ------------------------------------------------------------------ events

namespace {

// Shared by the compile-ahead step and the real insert, so that the statement prepared is the very
// one that runs later.
constexpr std::string_view INSERT_TRANSACTION_SYNC_EVENT_SQL =
    "INSERT INTO transaction_sync_events (transaction_sync_id, operation, transaction_version, "
    "device_id, created_at) VALUES (?, ?, ?, ?, ?)";

}  // namespace

void SyncRepository::prepare_transaction_sync_event() {
  db_.require_connection().prepare_ahead(INSERT_TRANSACTION_SYNC_EVENT_SQL);
}

std::int64_t SyncRepository::record_transaction_sync_event(const TransactionSyncEvent& event) {
  // Resolved before the event is inserted: finding the desktop's id can insert a settings row, and
  // done afterwards that could change what `last_insert_rowid` reports.
  const std::string device = normalize_device_id(event.device_id);
  const std::string created_at = event.created_at
                                     ? core::normalize_utc_iso(std::string_view(*event.created_at))
                                     : core::utc_now_iso();
  Connection& c = db_.require_connection();
  c.execute(INSERT_TRANSACTION_SYNC_EVENT_SQL,
            {event.sync_id, event.operation, event.transaction_version, device, created_at});
  // Must directly follow the insert, because another insert on this connection would replace the
  // value.
  return c.last_insert_rowid();
}

std::vector<TransactionChangeItem> SyncRepository::list_transaction_changes(
    std::int64_t after_event_id, std::int64_t limit) {
  // SQLite reads a negative LIMIT as "no limit"; here it means none.
  if (limit <= 0)
    return {};
  std::vector<TransactionChangeItem> items;
  {
    // With events 5, 6 and 7 in the log, `after_event_id` 5 and `limit` 1 give event 6 alone;
    // passing 6 next gives 7. The inner block closes this statement before the lookups below use
    // the connection.
    Statement s = db_.require_connection().prepare(
        "SELECT event_id, transaction_sync_id, operation, transaction_version, device_id, "
        "created_at "
        "FROM transaction_sync_events WHERE event_id > ? ORDER BY event_id LIMIT ?");
    s.bind_all({after_event_id, limit});
    while (s.step()) {
      TransactionChangeItem item;
      item.event_id = s.int64(0);
      item.transaction_sync_id = s.text(1);
      item.operation = s.text(2);
      item.transaction_version = s.optional_int64(3).value_or(0);
      item.device_id = s.text(4);
      item.created_at = sync_time(s.optional_text(5));
      items.push_back(std::move(item));
    }
  }
  // The lookups show the present state, not the state when the event was logged. Two updates of
  // one transaction therefore carry the same payload, and an update whose row has since gone
  // carries no transaction, only the tombstone if there is one.
  for (TransactionChangeItem& item : items) {
    if (item.operation != SYNC_OPERATION_DELETE)
      item.transaction = get_transaction_by_sync_id(item.transaction_sync_id);
    item.tombstone = get_transaction_tombstone(item.transaction_sync_id);
  }
  return items;
}

// ------------------------------------------------------------------ touch

TransactionSyncMetadata SyncRepository::build_new_transaction_sync_metadata(
    const std::optional<std::string>& sync_id, const std::optional<std::string>& device_id) {
  // A caller's id is kept when it is not blank, so a transaction that comes with a sync id is
  // stored under that same id.
  std::string id = sync_id ? trimmed(*sync_id) : std::string();
  if (id.empty())
    id = core::generate_ulid();
  return {std::move(id), 1, core::utc_now_iso(), normalize_device_id(device_id)};
}

TransactionSyncMetadata SyncRepository::build_next_transaction_sync_metadata(
    const TransactionRecord& current, const std::optional<std::string>& sync_id,
    const std::optional<std::string>& device_id) {
  // The row's own sync id wins; the argument is used only when the row has none, and a new ULID
  // only when both are blank.
  std::string id = current.sync_id ? trimmed(*current.sync_id) : std::string();
  if (id.empty() && sync_id)
    id = trimmed(*sync_id);
  if (id.empty())
    id = core::generate_ulid();
  // A version of 0 counts as 1, so 0 and 1 both lead to 2, and 5 leads to 6.
  const std::int64_t version = (current.sync_version == 0 ? 1 : current.sync_version) + 1;
  return {std::move(id), version, core::utc_now_iso(), normalize_device_id(device_id)};
}

std::optional<TransactionSyncPayload> SyncRepository::touch_transaction_sync(
    std::int64_t transaction_id, const std::optional<std::string>& device_id,
    std::string_view operation) {
  // Stamps, tombstone removal and event are written together or not at all; an event without its
  // version step, or the reverse, would mislead a device following the log.
  return db_.atomic([&]() -> std::optional<TransactionSyncPayload> {
    const auto current = db_.transactions.get_transaction_by_id(transaction_id);
    if (!current)
      return std::nullopt;
    const TransactionSyncMetadata meta =
        build_next_transaction_sync_metadata(*current, std::nullopt, device_id);
    Connection& c = db_.require_connection();
    // The version moves inside the statement, from whatever the row holds.
    c.execute(
        "UPDATE transactions SET sync_id = ?, sync_version = COALESCE(NULLIF(sync_version, 0), 1) "
        "+ 1, "
        "updated_at = ?, last_modified_by_device_id = ? WHERE id = ?",
        {meta.sync_id, meta.updated_at, meta.device_id, transaction_id});
    // Read again so that the event and the payload carry the version the statement stored, not the
    // one computed beforehand in `meta`.
    const auto touched = db_.transactions.get_transaction_by_id(transaction_id);
    if (!touched)
      return std::nullopt;
    clear_transaction_tombstone(meta.sync_id);
    // Reuses the row's update time and device, so that the log entry and the transaction agree.
    record_transaction_sync_event({.sync_id = meta.sync_id,
                                   .operation = std::string(operation),
                                   .transaction_version = touched->sync_version,
                                   .device_id = meta.device_id,
                                   .created_at = meta.updated_at});
    return serialize_transaction_for_sync(*touched);
  });
}

std::vector<TransactionSyncPayload> SyncRepository::touch_transactions_sync(
    const std::vector<std::int64_t>& transaction_ids, const std::optional<std::string>& device_id) {
  std::vector<TransactionSyncPayload> out;
  std::set<std::int64_t> seen;
  for (const std::int64_t id : transaction_ids) {
    // A repeated id would raise the version and log an event a second time. Each id is touched in
    // an atomic block of its own, and the result follows the order of first occurrence.
    if (!seen.insert(id).second)
      continue;
    if (auto touched = touch_transaction_sync(id, device_id))
      out.push_back(std::move(*touched));
  }
  return out;
}

}  // namespace kelvo::db

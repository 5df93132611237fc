/*
 * Exercises the sync bookkeeping of a transaction ledger: registered devices and their cursors,
 * the log of change events, tombstones for deleted rows, and the version stamps on live ones. Log
 * and tombstone writes go through the backend's repository and are read back through db.sync, so
 * both have to see the same data. Raw SQL sets up states that are awkward to reach otherwise, such
 * as back-dated times, blank ids and missing references. Steps within a test build on each other:
 * versions and event ids are compared as literal numbers, so inserting or reordering a call shifts
 * the values expected later.
 */
#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

using test::keys_of;

// Checks only the shape of a stamp such as 2024-05-01T10:00:00Z, which has 20 characters with T at
// index 10; digits are not looked at. The size test comes first so that the index and back() are
// never applied to a shorter string.
bool is_sync_time(const std::string& text) {
  return text.size() == 20 && text[10] == 'T' && text.back() == 'Z';
}

class SyncLogTest : public test::DatabaseTest {
 protected:
  // Returns a reference to the repository owned by the backend, so nothing is copied and writes
  // made here are visible to db.sync.
  SyncRepository& log() { return db.backend().sync; }

  // A row with the given sync stamps, as the ledger stores it.
  std::int64_t stored_row(const std::optional<std::string>& sync_id, std::int64_t sync_version = 1,
                          std::optional<std::int64_t> account_id = std::nullopt) {
    const std::int64_t id = insert_transaction_row(account_id, "expense", 1234, "2024-03-05");
    // The stamps are written straight into the row, so no event is logged and no version is
    // advanced. The time is stored with a space and no zone, which lets tests see it converted on
    // reading.
    sql().execute(
        "UPDATE transactions SET sync_id = ?, sync_version = ?, updated_at = '2024-05-01 10:00:00' "
        "WHERE id = ?",
        {core::Value(sync_id), sync_version, id});
    return id;
  }
  // What the ledger's create and delete write to the log.
  std::int64_t create(const std::string& sync_id) {
    const std::int64_t id = stored_row(sync_id);
    // The event's version 1 has to match the default sync_version that stored_row gave the row.
    log().record_transaction_sync_event({.sync_id = sync_id,
                                         .operation = "create",
                                         .transaction_version = 1,
                                         .device_id = "desktop-local"});
    return id;
  }
  // The row must exist and have a sync id, since both optionals are dereferenced unchecked. The
  // record is read first because the sync id and version are gone once the row is deleted.
  // Tombstone and event share the next version, so a row at version 1 is logged as deleted at 2.
  void remove(std::int64_t id) {
    const TransactionRecord record = *db.backend().transactions.get_transaction_by_id(id);
    const std::int64_t version = record.sync_version + 1;
    log().upsert_transaction_tombstone(
        {.sync_id = *record.sync_id, .deleted_version = version, .device_id = "desktop-local"});
    log().record_transaction_sync_event({.sync_id = *record.sync_id,
                                         .operation = "delete",
                                         .transaction_version = version,
                                         .device_id = "desktop-local"});
    sql().execute("DELETE FROM transactions WHERE id = ?", {id});
  }
  // Inserts the tag by SQL so that global_id can be null or blank; returns the new row's id.
  std::int64_t tag(const std::string& name, const std::optional<std::string>& global_id) {
    sql().execute(
        "INSERT INTO tags (name, icon, color, created_at, global_id, sync_version) "
        "VALUES (?, '', '#888888', '2024-01-01 00:00:00', ?, 1)",
        {name, core::Value(global_id)});
    return sql().last_insert_rowid();
  }
};

TEST_F(SyncLogTest, RegisteringKeepsCreationTimeAndCursor) {
  const SyncDeviceRecord phone = db.sync.register_device(
      {.device_id = " phone-1 ", .device_name = " Pixel ", .platform = " ios "});
  EXPECT_EQ(phone.device_id, "phone-1");
  EXPECT_EQ(phone.device_name, "Pixel");
  EXPECT_EQ(phone.platform, "ios");
  EXPECT_EQ(phone.app_id, "kelvo-mobile-helper");
  EXPECT_EQ(phone.last_acked_event_id, 0);
  EXPECT_TRUE(is_sync_time(phone.created_at));
  EXPECT_EQ(phone.created_at, phone.last_seen_at);
  EXPECT_EQ(keys_of(phone.to_json()),
            (std::vector<std::string>{"device_id", "device_name", "platform", "app_id",
                                      "created_at", "last_seen_at", "last_acked_event_id"}));

  // No event has been logged here, so the cursor takes the acknowledged number without checking it
  // against the log.
  db.sync.ack_device_cursor("phone-1", 55);
  // Both times are moved far back because stamps have whole seconds: two registrations within one
  // second would look alike, and neither a kept created_at nor a renewed last_seen_at could be
  // told apart.
  sql().execute(
      "UPDATE sync_devices SET created_at = '2020-01-01 08:00:00', last_seen_at = '2020-01-01 "
      "08:00:00'");
  // The blank platform falls back to the default android and does not keep the earlier ios, so
  // registering again overwrites the descriptive fields. Only creation time and cursor survive.
  const SyncDeviceRecord again = db.sync.register_device(
      {.device_id = "phone-1", .device_name = "Pixel 8", .platform = "", .app_id = " "});
  EXPECT_EQ(again.device_name, "Pixel 8");
  EXPECT_EQ(again.platform, "android");
  EXPECT_EQ(again.app_id, "kelvo-mobile-helper");
  EXPECT_EQ(again.created_at, "2020-01-01T08:00:00Z");
  EXPECT_NE(again.last_seen_at, "2020-01-01T08:00:00Z");
  EXPECT_EQ(again.last_acked_event_id, 55);
  EXPECT_EQ(db.sync.get_device("phone-1"), again);
  // Registration trims the id but this lookup does not, so the padded form finds nothing.
  EXPECT_EQ(db.sync.get_device(" phone-1 "), std::nullopt);

  // A blank id counts as none given, and a 26-character one is generated. Together with phone-1,
  // registered twice under one row, that makes the two rows counted below.
  const SyncDeviceRecord anonymous =
      db.sync.register_device({.device_id = "  ", .app_id = "other-app"});
  EXPECT_EQ(anonymous.device_id.size(), 26u);
  EXPECT_EQ(anonymous.device_name, "Unnamed device");
  EXPECT_EQ(anonymous.platform, "android");
  EXPECT_EQ(anonymous.app_id, "other-app");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_devices"), 2);
}

TEST_F(SyncLogTest, AcknowledgementsNeverMoveTheCursorBack) {
  db.sync.register_device({.device_id = "phone-1", .device_name = "P", .platform = "android"});
  struct Step {
    std::optional<std::int64_t> ack;
    std::int64_t cursor;
  };
  // The steps share one device, so each starts from the cursor left by the last: 55 is set, then
  // 40, no value and -1 all leave it at 55, and 56 moves it on.
  for (const Step& s :
       {Step{55, 55}, Step{40, 55}, Step{std::nullopt, 55}, Step{-1, 55}, Step{56, 56}}) {
    // Resetting the time before each step shows that an acknowledgement which leaves the cursor
    // alone still renews last_seen_at.
    sql().execute("UPDATE sync_devices SET last_seen_at = '2020-01-01 08:00:00'");
    const SyncDeviceRecord device = db.sync.ack_device_cursor("phone-1", s.ack);
    // The -999 only labels a failure for the step without a value, keeping it distinct from the
    // real -1 step.
    EXPECT_EQ(device.last_acked_event_id, s.cursor) << s.ack.value_or(-999);
    EXPECT_NE(device.last_seen_at, "2020-01-01T08:00:00Z");
  }
  // The padded id fails although phone-1 is registered: ids are matched as given, and the message
  // repeats them untrimmed.
  for (const std::string id : {"ghost", " phone-1 "})
    test::expect_error<ValueError>([&] { db.sync.ack_device_cursor(id, 1); },
                                   "Sync device " + id + " not found");
}

TEST_F(SyncLogTest, ChangeFeedCarriesTheCurrentStateOfEachTransaction) {
  // These four calls log events 1 to 4 in this order, and the table below depends on it.
  const std::int64_t first = create("SYNC-A");
  const std::int64_t second = create("SYNC-B");
  remove(first);
  log().touch_transaction_sync(second, "phone-1");

  const std::vector<TransactionChangeItem> feed = db.sync.list_transaction_changes(0);
  ASSERT_EQ(feed.size(), 4u);
  struct Expected {
    std::int64_t event_id;
    const char* sync_id;
    const char* operation;
    std::int64_t version;
    const char* device;
    bool transaction;
    bool tombstone;
  };
  // Operation, version and device belong to the event, while transaction and tombstone show the
  // state at reading time. Event 1 therefore still says create at version 1 but carries a
  // tombstone, because its row was deleted by event 3.
  const Expected expected[] = {
      {1, "SYNC-A", "create", 1, "desktop-local", false, true},
      {2, "SYNC-B", "create", 1, "desktop-local", true, false},
      {3, "SYNC-A", "delete", 2, "desktop-local", false, true},
      {4, "SYNC-B", "update", 2, "phone-1", true, false},
  };
  for (std::size_t i = 0; i < feed.size(); ++i) {
    SCOPED_TRACE(i);
    const TransactionChangeItem& item = feed[i];
    EXPECT_EQ(item.event_id, expected[i].event_id);
    EXPECT_EQ(item.transaction_sync_id, expected[i].sync_id);
    EXPECT_EQ(item.operation, expected[i].operation);
    EXPECT_EQ(item.transaction_version, expected[i].version);
    EXPECT_EQ(item.device_id, expected[i].device);
    EXPECT_TRUE(is_sync_time(item.created_at));
    EXPECT_EQ(item.transaction.has_value(), expected[i].transaction);
    EXPECT_EQ(item.tombstone.has_value(), expected[i].tombstone);
  }
  // Both items of SYNC-B show its latest version; both of SYNC-A its tombstone.
  EXPECT_EQ(feed[1].transaction->sync_version, 2);
  EXPECT_EQ(feed[1].transaction, feed[3].transaction);
  EXPECT_EQ(feed[0].tombstone, feed[2].tombstone);
  EXPECT_EQ(feed[0].tombstone->last_deleted_version, 2);
  EXPECT_EQ(feed[0].tombstone->deleted_by_device_id, "desktop-local");
  EXPECT_EQ(keys_of(feed[0].to_json()),
            (std::vector<std::string>{"event_id", "transaction_sync_id", "operation",
                                      "transaction_version", "device_id", "created_at",
                                      "transaction", "tombstone"}));
  // An absent transaction stays in the JSON as a null, so the set of keys is the same for live and
  // deleted items.
  EXPECT_TRUE(feed[0].to_json()["transaction"].is_null());

  // Paging by event id.
  const auto ids = [&](std::int64_t after, std::int64_t limit) {
    std::vector<std::int64_t> out;
    for (const auto& item : db.sync.list_transaction_changes(after, limit))
      out.push_back(item.event_id);
    return out;
  };
  // The starting id is exclusive, so passing the last id received gives the next page without
  // overlap: after 2 come 3 and 4. Past the end the page is empty, and a negative start reads from
  // the beginning.
  EXPECT_EQ(ids(0, 2), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ids(2, 2), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(ids(3, 500), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(ids(4, 500), std::vector<std::int64_t>{});
  EXPECT_EQ(ids(-10, 500), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ids(0, 0), std::vector<std::int64_t>{});
  // A negative limit gives nothing rather than the whole log.
  EXPECT_EQ(ids(0, -1), std::vector<std::int64_t>{});
  EXPECT_EQ(ids(0, INT64_MAX), (std::vector<std::int64_t>{1, 2, 3, 4}));

  // The default page is 500 events.
  db.backend().atomic([&] {
    // With the 4 events above, 510 more make 514, enough to overrun the default page, which then
    // ends at id 500.
    for (int i = 0; i < 510; ++i) {
      log().record_transaction_sync_event(
          {.sync_id = "GONE", .operation = "update", .device_id = "phone-1"});
    }
  });
  const auto page = db.sync.list_transaction_changes(0);
  ASSERT_EQ(page.size(), 500u);
  EXPECT_EQ(page.back().event_id, 500);
  // No row was ever stored for GONE, so its events are still listed but without a transaction.
  EXPECT_FALSE(page.back().transaction.has_value());
}

TEST_F(SyncLogTest, TouchAdvancesStampsClearsTheTombstoneAndLogs) {
  const std::int64_t id = stored_row("SYNC-T", 3);
  // Writing a tombstone logs no event by itself, which is why the feed below holds only the one
  // from the touch.
  log().upsert_transaction_tombstone(
      {.sync_id = "SYNC-T", .deleted_version = 3, .device_id = "phone-9"});

  const auto touched = log().touch_transaction_sync(id, " phone-2 ");
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->sync_version, 4);
  EXPECT_EQ(touched->last_modified_by_device_id, "phone-2");
  EXPECT_TRUE(is_sync_time(*touched->updated_at));
  EXPECT_EQ(db.sync.get_tombstone("SYNC-T"), std::nullopt);
  const auto events = db.sync.list_transaction_changes(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].operation, "update");
  EXPECT_EQ(events[0].transaction_version, 4);
  EXPECT_EQ(events[0].device_id, "phone-2");
  // Row and event carry the same time, so a touch has to take the clock once and use it for both.
  EXPECT_EQ(events[0].created_at, *touched->updated_at);

  // Desktop edits name their device; a blank one is the desktop's own id.
  EXPECT_EQ(log().touch_transaction_sync(id, "desktop-local")->last_modified_by_device_id,
            "desktop-local");
  const std::string local = db.setting.get_local_desktop_device_id();
  EXPECT_EQ(local.size(), 26u);
  EXPECT_EQ(log().touch_transaction_sync(id, "  ")->last_modified_by_device_id, local);
  // Each touch of this row adds one: 4 at first, 5 for the named desktop, 6 for the blank device,
  // and 7 here. The third argument replaces the logged operation, which is update by default.
  EXPECT_EQ(log().touch_transaction_sync(id, std::nullopt, "create")->sync_version, 7);
  EXPECT_EQ(db.sync.list_transaction_changes(0).back().operation, "create");

  // A row without a sync id gets one; a zero version counts as 1.
  const std::int64_t bare = stored_row(std::nullopt, 0);
  const auto stamped = log().touch_transaction_sync(bare, "phone-2");
  ASSERT_TRUE(stamped && stamped->sync_id);
  EXPECT_EQ(stamped->sync_id->size(), 26u);
  EXPECT_EQ(stamped->sync_version, 2);

  EXPECT_EQ(log().touch_transaction_sync(9999), std::nullopt);
  // Counted after the earlier touches, so the difference below measures the batch alone.
  const std::int64_t before = count("SELECT COUNT(*) FROM transaction_sync_events");
  // The repeated id is touched once, at its first place in the list, and the unknown 9999 is
  // skipped without an error. Four ids thus give two records and two events, in input order.
  const auto many = log().touch_transactions_sync({bare, id, bare, 9999}, "phone-3");
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[0].id, bare);
  EXPECT_EQ(many[1].id, id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_sync_events"), before + 2);

  // Inside a block that fails, the touch goes with it.
  EXPECT_THROW(db.backend().atomic([&] {
    log().touch_transaction_sync(id, "phone-4");
    throw RuntimeError("boom");
  }),
               RuntimeError);
  // The batch took this row from 7 to 8; a touch that outlived the failed block would show 9 and
  // one more event.
  EXPECT_EQ(db.backend().transactions.get_transaction_by_id(id)->sync_version, 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_sync_events"), before + 2);
}

TEST_F(SyncLogTest, SyncFormCarriesTagsAndGlobalIds) {
  const AccountRecord main = db.account.create({.name = "Main"});
  const AccountRecord other = db.account.create({.name = "Other"});
  sql().execute(
      "INSERT INTO categories (name, type, color, icon, is_savings, global_id, sync_version) "
      "VALUES ('Food', 'expense', '#888888', '', 0, 'CAT-GID', 1)");
  const std::int64_t food = sql().last_insert_rowid();
  const std::int64_t id = stored_row("  SYNC-F  ", 2, main.id);
  // Replaces the padded sync id by a clean one, so the padded lookup below succeeds by trimming
  // its argument, not by matching stored blanks.
  sql().execute(
      "UPDATE transactions SET sync_id = 'SYNC-F', to_account_id = ?, category_id = ? WHERE id = ?",
      {other.id, food, id});
  // Tags are created as beta, alpha, gamma and linked as beta, gamma, alpha. The expected alpha,
  // beta, gamma matches neither order, so it can only come from sorting by name.
  const std::int64_t beta = tag("beta", "TAG-B");
  const std::int64_t alpha = tag("alpha", "  ");
  const std::int64_t gamma = tag("gamma", std::nullopt);
  for (const std::int64_t t : {beta, gamma, alpha}) {
    sql().execute("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?, ?)", {id, t});
  }

  const auto form = db.sync.get_transaction_by_sync_id("  SYNC-F ");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->id, id);
  EXPECT_EQ(form->updated_at, "2024-05-01T10:00:00Z");
  EXPECT_EQ(form->tag_ids, (std::vector<std::int64_t>{alpha, beta, gamma}));
  // Blank and null global ids are left out, so this list can be shorter than tag_ids and the two
  // must not be paired by index.
  EXPECT_EQ(form->tag_global_ids, std::vector<std::string>{"TAG-B"});
  EXPECT_EQ(form->account_global_id, main.global_id);
  EXPECT_EQ(form->to_account_global_id, other.global_id);
  EXPECT_EQ(form->category_global_id, "CAT-GID");
  const std::vector<std::string> keys = keys_of(form->to_json());
  // Stops the test on a wrong count, since the iterator arithmetic below needs at least six keys.
  ASSERT_EQ(keys.size(), 28u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2),
            (std::vector<std::string>{"id", "account_id"}));
  EXPECT_EQ(
      std::vector<std::string>(keys.end() - 6, keys.end()),
      (std::vector<std::string>{"last_modified_by_device_id", "tag_ids", "account_global_id",
                                "to_account_global_id", "category_global_id", "tag_global_ids"}));

  // References that are gone read as empty; an unreadable time as now.
  db.account.remove(main.id);
  sql().execute("DELETE FROM categories WHERE id = ?", {food});
  sql().execute("UPDATE transactions SET updated_at = NULL WHERE id = ?", {id});
  const auto orphan = db.sync.get_transaction_by_sync_id("SYNC-F");
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->account_global_id, std::nullopt);
  EXPECT_EQ(orphan->category_global_id, std::nullopt);
  EXPECT_EQ(orphan->to_account_global_id, other.global_id);
  EXPECT_TRUE(is_sync_time(*orphan->updated_at));

  // A blank id is answered like an unknown one, with no record and no error.
  EXPECT_EQ(db.sync.get_transaction_by_sync_id("   "), std::nullopt);
  EXPECT_EQ(db.sync.get_transaction_by_sync_id("NOPE"), std::nullopt);
}

TEST_F(SyncLogTest, TombstonesAndMetadata) {
  // The fraction .999 is cut off, not rounded up, so the time reads back as 10:00:00Z.
  log().upsert_transaction_tombstone({.sync_id = "S1",
                                      .deleted_version = 2,
                                      .device_id = "phone-1",
                                      .deleted_at = "2024-05-01 10:00:00.999"});
  EXPECT_EQ(db.sync.get_tombstone(" S1 "),
            (TransactionTombstoneRecord{"S1", 2, "phone-1", "2024-05-01T10:00:00Z"}));
  // A second tombstone for the same sync id replaces the first, leaving one row at version 5. The
  // blank device is stored as the desktop's own id.
  log().upsert_transaction_tombstone({.sync_id = "S1", .deleted_version = 5, .device_id = " "});
  const auto replaced = db.sync.get_tombstone("S1");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->last_deleted_version, 5);
  EXPECT_EQ(replaced->deleted_by_device_id, db.setting.get_local_desktop_device_id());
  EXPECT_EQ(keys_of(replaced->to_json()),
            (std::vector<std::string>{"transaction_sync_id", "last_deleted_version",
                                      "deleted_by_device_id", "deleted_at"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tombstones"), 1);
  log().clear_transaction_tombstone("S1");
  // Clearing again is harmless: a tombstone that is already gone raises no error.
  log().clear_transaction_tombstone("S1");
  EXPECT_EQ(db.sync.get_tombstone("S1"), std::nullopt);
  EXPECT_EQ(db.sync.get_tombstone("  "), std::nullopt);

  const TransactionSyncMetadata fresh = log().build_new_transaction_sync_metadata(" X ", " dev ");
  EXPECT_EQ(fresh.sync_id, "X");
  EXPECT_EQ(fresh.sync_version, 1);
  EXPECT_EQ(fresh.device_id, "dev");
  EXPECT_TRUE(is_sync_time(fresh.updated_at));
  EXPECT_EQ(log().build_new_transaction_sync_metadata().sync_id.size(), 26u);

  // This record exists only in memory, since the metadata builders work from the values passed to
  // them.
  TransactionRecord current;
  current.sync_id = " S ";
  current.sync_version = 4;
  // The record's own id, trimmed, wins over the fallback G, which is used only when the record has
  // none, as below.
  EXPECT_EQ(log().build_next_transaction_sync_metadata(current, "G").sync_id, "S");
  EXPECT_EQ(log().build_next_transaction_sync_metadata(current).sync_version, 5);
  current.sync_id = std::nullopt;
  // Version 0 is raised to 1 before the step, so the next version is 2; version 4 above simply
  // became 5.
  current.sync_version = 0;
  const TransactionSyncMetadata next =
      log().build_next_transaction_sync_metadata(current, " G ", "desktop-local");
  EXPECT_EQ(next.sync_id, "G");
  EXPECT_EQ(next.sync_version, 2);
  EXPECT_EQ(next.device_id, "desktop-local");
}

}  // namespace
}  // namespace kelvo::db

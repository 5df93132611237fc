// Transaction and catalog pushes through the HTTPS server, from a paired
// phone to the desktop database.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "kelvo/sync/mobile_sync_server.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "sync_client.hpp"

namespace kelvo::sync {
namespace {

using namespace std::chrono_literals;
using test::https_call;
using test::SyncAnswer;

constexpr const char* TX_PUSH = "/api/mobile/v1/transactions/push";
constexpr const char* CATALOG_PUSH = "/api/mobile/v1/catalog/push";

// A JSON text in which "#12.50" texts stand for the numbers as written, so a
// test can send 12.50 with its trailing zero.
std::string with_raw_numbers(std::string text) {
  std::size_t at = 0;
  while ((at = text.find("\"#", at)) != std::string::npos) {
    // The search starts after the quote and the hash, so it finds the closing quote of the same
    // string.
    const std::size_t end = text.find('"', at + 2);
    // For "#12.50" at position 0 the closing quote is at 7: eight characters are replaced by the
    // five of 12.50. The rule covers every string that begins with a hash, whatever its key, so a
    // value that must arrive as a string cannot start with one.
    text.replace(at, end - at + 1, text.substr(at + 2, end - at - 2));
  }
  return text;
}

// Builds one entry of a transaction push. The default base_version of 0 suits creates. A null
// transaction leaves the key out, as the deletes here need, while a wrong kind such as a plain
// string is passed on so that the server's own check can be tested.
Json op(std::string_view operation, std::string_view sync_id, Json transaction,
        std::int64_t base_version = 0) {
  Json o;
  o["operation"] = operation;
  o["sync_id"] = sync_id;
  o["base_version"] = base_version;
  if (!transaction.is_null())
    o["transaction"] = std::move(transaction);
  return o;
}

// Runs a server on the loopback address over the fixture's database, with one phone already
// paired. Tests send batches through push and then check both the answer and the rows behind db.
// The ledger and the server are optionals because they can be built only in SetUp, once their
// inputs are ready.
class MobileSyncPushTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    ledger.emplace(db);
    // The opening balances are the base of the later sums: 10000 cents in the bank and 2000 in the
    // wallet.
    bank = ledger->account("Bank", "100.00");
    wallet = ledger->account("Wallet", "20.00", "cash");
    snacks = ledger->category("Snacks");
    bonus = ledger->category("Bonus", "income");
    trip = db.tag.create({.name = "Trip"}).id;
    home = db.tag.create({.name = "Home"}).id;
    MobileSyncServerOptions o;
    o.http.bind_address = "127.0.0.1";
    o.address_source = std::make_shared<test::FixedAddresses>();
    // The publisher is built from address_source, so that has to be set first; both then share one
    // source.
    o.publisher = std::make_unique<UnannouncedPublisher>(o.address_source);
    o.temp_root = dir.path();
    server.emplace(db, std::move(o));
    // The port and the pairing token are taken from the status that start returns, so pairing can
    // only follow it.
    const MobileSyncServerStatus status = server->start();
    port = static_cast<unsigned short>(status.port);
    pairing_token = status.pairing_token;
    token = pair("phone-a");
    // Drops whatever starting and pairing recorded, so tests that count events begin with an empty
    // list.
    server->drain_events();
  }
  void TearDown() override { server->stop(); }

  // Pairs a device and returns its session token. The same pairing token serves again for a second
  // phone in TwoPhonesPushAtOnce. A failed pairing is recorded as a failure but does not stop the
  // caller.
  std::string pair(const std::string& device_id) {
    const SyncAnswer answer =
        https_call(port, "POST", "/api/mobile/v1/pair", std::nullopt,
                   Json{{"pairing_token", pairing_token}, {"device_id", device_id}}.dump());
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.text("token");
  }

  // Sends one batch and returns the answer. Without as it speaks for phone-a. base_at is the time
  // of the phone's master data for the whole batch, and the key is left out when it is not given.
  // Hash-marked amounts turn into bare numbers after the dump, since a Json double would lose
  // their trailing zeros.
  SyncAnswer push(const Json& operations, const std::string& route = TX_PUSH,
                  std::optional<std::string> as = std::nullopt,
                  std::optional<std::string> base_at = std::nullopt) {
    Json body;
    body["operations"] = operations;
    if (base_at)
      body["master_data_base_at"] = *base_at;
    return https_call(port, "POST", route, as.value_or(token), with_raw_numbers(body.dump()));
  }

  // These helpers dereference the look-up result, so the id must belong to an existing row.
  std::string account_gid(std::int64_t id) { return *db.account.get(id)->global_id; }
  std::string category_gid(std::int64_t id) { return *db.category.get(id)->global_id; }
  std::string tag_gid(std::int64_t id) { return *db.tag.get(id)->global_id; }

  // A valid expense that tests bend to their needs. The blanks around Chips are deliberate, as the
  // stored description must come back trimmed. An amount without the hash travels as a JSON string
  // instead of a number.
  Json expense(const std::string& amount = "#12.50") {
    return Json{{"tx_type", "expense"},
                {"tx_date", "2026-12-10"},
                {"amount", amount},
                {"account_global_id", account_gid(bank)},
                {"category_global_id", category_gid(snacks)},
                {"description", "  Chips  "},
                {"tag_global_ids", {tag_gid(trip)}}};
  }

  std::int64_t balance(std::int64_t account) {
    return static_cast<std::int64_t>(db.account.get(account)->balance.cents());
  }

  std::optional<test::LedgerBuilder> ledger;
  std::optional<MobileSyncServer> server;
  std::int64_t bank = 0, wallet = 0, snacks = 0, bonus = 0, trip = 0, home = 0;
  unsigned short port = 0;
  std::string pairing_token;
  std::string token;
};

// Joins status and code of each result, in the order of the operations, so one comparison covers a
// whole batch.
std::vector<std::string> statuses(const SyncAnswer& answer) {
  std::vector<std::string> out;
  for (const Json& r : answer.json["results"])
    out.push_back(r["status"].get<std::string>() + " " + r["code"].get<std::string>());
  return out;
}

TEST_F(MobileSyncPushTest, CreatesAreReplayedOrRefusedByTheirBody) {
  // No hash here: the amount is sent as the string "12.5" and must still count as the same body as
  // the number 12.50.
  Json replay_as_text = expense("12.5");
  Json other_amount = expense("#12.51");
  Json date_time = expense();
  // A date with a time of day is not cut down to its date for the comparison, so this repeat
  // counts as a different body.
  date_time["tx_date"] = "2026-12-10T09:00:00";
  Json second = expense("#3");
  // The order matters. The first create stores s-1 and the next three are compared with that row.
  // For s-2, base version 2 is refused while 1 is accepted, and the refused attempt comes first to
  // show that it does not use up the sync_id.
  const SyncAnswer answer = push(Json::array({
      op("create", "s-1", expense()),
      op("create", "s-1", replay_as_text),
      op("create", "s-1", other_amount),
      op("create", "s-1", date_time),
      op("create", "s-2", second, 2),
      op("create", "s-2", second, 1),
  }));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(statuses(answer),
            (std::vector<std::string>{"accepted accepted", "accepted already_synced",
                                      "conflict version_conflict", "conflict version_conflict",
                                      "conflict version_conflict", "accepted accepted"}));
  const Json& results = answer.json["results"];
  const Json& created = results[0];
  EXPECT_EQ(created.begin().key(), "status");
  EXPECT_EQ(created["transaction"]["amount"], 12.5);
  EXPECT_EQ(created["transaction"]["description"], "Chips");
  EXPECT_EQ(created["transaction"]["category"], "Snacks");
  EXPECT_EQ(created["transaction"]["tag_ids"], Json::array({trip}));
  EXPECT_EQ(created["transaction"]["tag_global_ids"], Json::array({tag_gid(trip)}));
  EXPECT_EQ(created["transaction"]["account_global_id"], account_gid(bank));
  EXPECT_EQ(created["transaction"]["last_modified_by_device_id"], "phone-a");
  EXPECT_TRUE(created["client_mutation_id"].is_null());
  // A replay answers with the stored row, so a phone that missed the first answer gets the same
  // data again.
  EXPECT_EQ(results[1]["transaction"], created["transaction"]);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(results[i]["reason"], "A transaction with this sync_id already exists.");
    EXPECT_EQ(results[i]["canonical"]["transaction"], created["transaction"]);
    EXPECT_TRUE(results[i]["canonical"]["tombstone"].is_null());
    EXPECT_TRUE(results[i]["details"].is_null());
  }
  EXPECT_EQ(results[4]["reason"], "Create operation uses a non-zero base_version.");
  EXPECT_TRUE(results[4]["canonical"]["transaction"].is_null());
  // The replay counts as accepted, which makes three: s-1, its repeat and s-2.
  EXPECT_EQ(answer.json["accepted_count"], 3);
  EXPECT_EQ(answer.json["rejected_count"], 0);
  EXPECT_EQ(answer.json["conflict_count"], 3);
  EXPECT_EQ(answer.json["master_data_updated_at"], db.setting.get_master_data_updated_at());

  // The replay moves no money: 10000 - 1250 - 300 leaves 8450 cents.
  EXPECT_EQ(balance(bank), 10000 - 1250 - 300);
  ledger->expect_balances_match_ledger();
  const auto events = server->drain_events();
  // A push records one event for the batch, not one for each operation. The conflicts raise its
  // level to warning; the conflict-free push below gives info.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "transactions.push");
  EXPECT_EQ(events[0].level, "warning");
  EXPECT_EQ(events[0].message,
            "Sincronizacion movil completada. Aceptadas: 3. Rechazadas: 0. Conflictos: 3.");

  // 12.500 has the same value as 12.50, so a further trailing zero does not turn a replay into a
  // conflict.
  const SyncAnswer clean = push(Json::array({op("create", "s-1", expense("#12.500"))}));
  EXPECT_EQ(statuses(clean), std::vector<std::string>{"accepted already_synced"});
  EXPECT_EQ(server->drain_events().at(0).level, "info");
}

TEST_F(MobileSyncPushTest, UpdatesAndDeletesFollowTheVersions) {
  ASSERT_EQ(push(Json::array({op("create", "s-1", expense())})).status, 200);
  Json changed = expense("#40");
  changed["tag_global_ids"] = Json::array();
  changed["account_global_id"] = account_gid(wallet);
  // The row starts at version 1. The first update makes it 2, so the second update and the first
  // delete, both based on 1, are refused. The delete based on 2 succeeds. After that a delete
  // based on 0 is answered as already deleted, one based on 9 conflicts, and a create cannot bring
  // the sync_id back.
  const SyncAnswer answer = push(Json::array({
      op("update", "s-1", changed, 1),
      op("update", "s-1", expense(), 1),
      op("update", "s-none", expense(), 1),
      op("delete", "s-1", nullptr, 1),
      op("delete", "s-1", nullptr, 2),
      op("delete", "s-1", nullptr, 0),
      op("delete", "s-1", nullptr, 9),
      op("delete", "s-none", nullptr, 0),
      op("create", "s-1", expense(), 0),
  }));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(
      statuses(answer),
      (std::vector<std::string>{
          "accepted accepted", "conflict version_conflict", "conflict version_conflict",
          "conflict version_conflict", "accepted accepted", "accepted already_deleted",
          "conflict version_conflict", "conflict version_conflict", "conflict version_conflict"}));
  const Json& r = answer.json["results"];
  EXPECT_EQ(r[0]["transaction"]["sync_version"], 2);
  EXPECT_EQ(r[0]["transaction"]["amount"], 40.0);
  EXPECT_EQ(r[0]["transaction"]["tag_ids"], Json::array());
  EXPECT_EQ(r[0]["transaction"]["account_id"], wallet);
  EXPECT_EQ(r[1]["reason"],
            "The desktop transaction version changed before this update was applied.");
  // A conflict carries the current row, so the phone can see what it lost against.
  EXPECT_EQ(r[1]["canonical"]["transaction"], r[0]["transaction"]);
  EXPECT_EQ(r[2]["reason"], "The transaction does not exist on the desktop database.");
  EXPECT_EQ(r[3]["reason"],
            "The desktop transaction version changed before this delete was applied.");
  EXPECT_TRUE(r[4]["transaction"].is_null());
  // The delete takes a version of its own, one above the 2 it was based on.
  EXPECT_EQ(r[4]["tombstone"]["last_deleted_version"], 3);
  EXPECT_EQ(r[4]["tombstone"]["deleted_by_device_id"], "phone-a");
  // Repeating the delete returns the existing tombstone unchanged.
  EXPECT_EQ(r[5]["tombstone"], r[4]["tombstone"]);
  EXPECT_EQ(r[6]["reason"], "The desktop transaction was already deleted at a different version.");
  EXPECT_EQ(r[6]["canonical"]["tombstone"], r[4]["tombstone"]);
  EXPECT_EQ(r[7]["reason"], "The transaction no longer exists on the desktop database.");
  EXPECT_EQ(r[8]["reason"], "A transaction with this sync_id already exists as a tombstone.");

  // The update gives the bank its 12.50 back and takes 40.00 from the wallet, down to -2000 cents;
  // the delete then returns the 40.00, so both accounts end where they began.
  EXPECT_EQ(balance(bank), 10000);
  EXPECT_EQ(balance(wallet), 2000);
  ledger->expect_balances_match_ledger();
  // The change feed shows the create, the update and the delete.
  std::vector<std::string> feed;
  // Refused operations and the repeated delete must leave no entry in the feed.
  for (const auto& item : db.sync.list_transaction_changes(0, 100))
    if (item.transaction_sync_id == "s-1")
      feed.push_back(item.operation + " " + item.device_id);
  EXPECT_EQ(feed, (std::vector<std::string>{"create phone-a", "update phone-a", "delete phone-a"}));
}

TEST_F(MobileSyncPushTest, ValidationAndReferencesAreCheckedInOrder) {
  // Fixes the time of the master data after the fixture has made its rows, so the client times
  // below are known to lie before it or exactly on it.
  db.setting.set("master_data_updated_at", "2026-12-01T08:00:00Z");
  // Copies the valid expense with changes applied. A null value removes the key, so such a case
  // tests a missing field and not an explicit null.
  const auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
    Json base = expense();
    for (const auto& [key, value] : changes) {
      if (value.is_null())
        base.erase(key);
      else
        base[key] = value;
    }
    return base;
  };
  struct Case {
    Json operation;
    std::string status_code;
    std::string reason;
  };
  Json stale = op("create", "v-stale", with({{"account_global_id", "gone"}}));
  // A base time before the server's turns the unknown account into a stale snapshot.
  stale["master_data_base_at"] = "2026-11-30T00:00:00Z";
  Json fresh = op("create", "v-fresh", with({{"account_global_id", "gone"}}));
  // A base time equal to the server's is not stale, so the plain unknown_account conflict must
  // come through.
  fresh["master_data_base_at"] = "2026-12-01T08:00:00Z";
  Json bad_version = op("create", "v-version", expense());
  bad_version["base_version"] = "abc";
  // Checks below address results by position (0, 5, 7, 10, 11, 19, 20, 21), so a new case in the
  // middle shifts them. Some rules worth knowing: is_transfer or a transfer payment method demands
  // a destination account even when tx_type is expense, an income category on an expense counts as
  // unknown, and a category name matches regardless of case and outer blanks.
  const std::vector<Case> cases = {
      {op("create", "v-1", "text"), "rejected validation_error",
       "Transaction payload must be an object."},
      {op("create", "v-2", with({{"tx_type", "transfer"}})), "rejected validation_error",
       "Mobile sync currently supports only income and expense transactions."},
      {op("create", "v-3", with({{"tx_date", nullptr}})), "rejected validation_error",
       "Transaction payload must include tx_date."},
      {op("create", "v-4", with({{"amount", nullptr}})), "rejected validation_error",
       "Transaction payload must include amount."},
      {op("create", "v-5", with({{"account_global_id", nullptr}})), "rejected validation_error",
       "Transaction payload must include account_global_id."},
      {stale, "conflict master_data_stale",
       "The mobile master data snapshot is stale. Refresh master data and retry."},
      {fresh, "conflict unknown_account",
       "The selected account no longer exists on the desktop database."},
      {op("create", "v-6", with({{"account_global_id", nullptr}, {"account_id", 9999}})),
       "conflict unknown_account",
       "The selected account no longer exists on the desktop database."},
      {op("create", "v-7", with({{"is_transfer", 1}})), "rejected validation_error",
       "Transfer transactions require to_account_global_id."},
      {op("create", "v-8",
          with({{"payment_method", "transfer"}, {"to_account_global_id", account_gid(bank)}})),
       "rejected validation_error", "Origin and destination accounts must be different."},
      {op("create", "v-9", with({{"category_global_id", category_gid(bonus)}})),
       "conflict unknown_category",
       "The selected category no longer exists on the desktop database."},
      {op("create", "v-10", with({{"category_global_id", nullptr}, {"category", "Nowhere"}})),
       "conflict unknown_category",
       "The selected category no longer exists on the desktop database."},
      {op("create", "v-11", with({{"tag_global_ids", "x"}})), "rejected validation_error",
       "tag_global_ids must be a list when provided."},
      {op("create", "v-12", with({{"tag_global_ids", nullptr}, {"tag_ids", "x"}})),
       "rejected validation_error", "tag_ids must be a list when provided."},
      {op("create", "v-13", with({{"tag_global_ids", {"gone"}}})), "conflict unknown_tag",
       "One or more tags no longer exist on the desktop database."},
      {op("move", "v-14", expense()), "rejected validation_error",
       "Unsupported transaction operation: 'move'"},
      {op("create", "", expense()), "rejected validation_error",
       "Create operations require a transaction sync_id."},
      {op("update", " ", expense()), "rejected validation_error",
       "Update operations require a transaction sync_id."},
      {op("delete", "", nullptr), "rejected validation_error",
       "Delete operations require a transaction sync_id."},
      {bad_version, "rejected validation_error", "invalid literal for int() with base 10: 'abc'"},
      {op("create", "ok-1",
          with({{"tag_global_ids", Json::array()}, {"tag_ids", {trip}}, {"amount", "#1.00"}})),
       "accepted accepted", ""},
      {op("create", "ok-2",
          with({{"category_global_id", nullptr}, {"category", " snacks "}, {"amount", "2"}})),
       "accepted accepted", ""},
  };
  Json operations = Json::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Json o = cases[i].operation;
    // The blanks must be trimmed from the echoed id, which is what ties a result to its request.
    o["client_mutation_id"] = " m-" + std::to_string(i) + " ";
    operations.push_back(o);
  }
  const SyncAnswer answer = push(operations);
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_EQ(answer.json["results"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& r = answer.json["results"][i];
    EXPECT_EQ(statuses(answer)[i], cases[i].status_code) << i;
    EXPECT_EQ(r["client_mutation_id"], "m-" + std::to_string(i)) << i;
    // The accepted cases have no reason to compare.
    if (!cases[i].reason.empty()) {
      EXPECT_EQ(r["reason"], cases[i].reason) << i;
    }
  }
  const Json& results = answer.json["results"];
  EXPECT_EQ(results[0].begin().key(), "client_mutation_id");
  EXPECT_TRUE(results[0]["details"].is_null());
  EXPECT_TRUE(results[0]["canonical"].is_null());
  // A value error carries no details.
  EXPECT_FALSE(results[19].contains("details"));
  const Json& stale_details = results[5]["details"];
  // The details name the reference that failed and both times compared. Keys the phone did not use
  // for the look-up stay null.
  EXPECT_EQ(stale_details, (Json{{"reference_code", "unknown_account"},
                                 {"global_id", "gone"},
                                 {"local_id", nullptr},
                                 {"name", nullptr},
                                 {"current_master_data_updated_at", "2026-12-01T08:00:00Z"},
                                 {"client_master_data_base_at", "2026-11-30T00:00:00Z"}}));
  // This case sent no global id, so the account was looked up by its local id.
  EXPECT_EQ(results[7]["details"]["local_id"], 9999);
  EXPECT_EQ(results[10]["details"]["global_id"], category_gid(bonus));
  EXPECT_EQ(results[11]["details"]["name"], "Nowhere");
  // An empty tag_global_ids list counts as given, so the trip tag in tag_ids is ignored.
  EXPECT_EQ(results[20]["transaction"]["tag_ids"], Json::array());
  EXPECT_EQ(results[21]["transaction"]["category"], "Snacks");
  // The counts add up to the 22 cases: 2 + 6 + 14.
  EXPECT_EQ(answer.json["accepted_count"], 2);
  EXPECT_EQ(answer.json["conflict_count"], 6);
  EXPECT_EQ(answer.json["rejected_count"], 14);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE sync_id LIKE 'v-%'"), 0);
  // Only ok-1 and ok-2 move money, 1.00 and 2.00.
  EXPECT_EQ(balance(bank), 10000 - 300);

  // Without a client time, the same unknown account is not called stale.
  const SyncAnswer plain = push(Json::array({op("create", "v-plain", stale["transaction"])}));
  EXPECT_EQ(statuses(plain), std::vector<std::string>{"conflict unknown_account"});
  // The batch time applies to an operation that has none of its own. The sync_id can be used again
  // because the refused create stored nothing.
  const SyncAnswer batch_stale = push(Json::array({op("create", "v-plain", stale["transaction"])}),
                                      TX_PUSH, std::nullopt, "2026-11-01T00:00:00Z");
  EXPECT_EQ(statuses(batch_stale), std::vector<std::string>{"conflict master_data_stale"});
}

TEST_F(MobileSyncPushTest, ARefusedOperationLeavesNoneOfItsWrites) {
  // With a limit of one tag the two-tag operations pass the look-up of their references and are
  // refused for their number of tags.
  db.setting.set("max_tags_per_transaction", "1");
  Json two_tags = expense("#5");
  // Two plain strings in braces become a JSON array, because an object would need a list of pairs.
  two_tags["tag_global_ids"] = {tag_gid(trip), tag_gid(home)};
  ASSERT_EQ(push(Json::array({op("create", "u-1", expense("#1"))})).status, 200);
  Json update_two = two_tags;
  update_two["amount"] = "#50";
  // The two refused operations stand between accepted ones, so the batch has to undo just their
  // writes and carry on.
  const SyncAnswer answer = push(Json::array({
      op("create", "a-1", expense("#1")),
      op("create", "a-2", two_tags),
      op("update", "u-1", update_two, 1),
      op("create", "a-3", expense("#2")),
  }));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(statuses(answer),
            (std::vector<std::string>{"accepted accepted", "rejected validation_error",
                                      "rejected validation_error", "accepted accepted"}));
  EXPECT_EQ(answer.json["results"][1]["reason"], "Cannot assign more than 1 tags to a transaction");
  // The rejected create left no row, the rejected update no change.
  EXPECT_FALSE(db.sync.get_transaction_by_sync_id("a-2"));
  const auto kept = db.sync.get_transaction_by_sync_id("u-1");
  // Still the 1.00 and version 1 of the first push, not the 50.00 of the refused update.
  EXPECT_EQ(kept->amount.cents(), 100);
  EXPECT_EQ(kept->sync_version, 1);
  EXPECT_TRUE(db.sync.get_transaction_by_sync_id("a-1"));
  EXPECT_TRUE(db.sync.get_transaction_by_sync_id("a-3"));
  // u-1, a-1 and a-3 take 100 + 100 + 200 cents, leaving 9600.
  EXPECT_EQ(balance(bank), 10000 - 100 - 100 - 200);
  ledger->expect_balances_match_ledger();
}

TEST_F(MobileSyncPushTest, AFailedRequestStoresNothingOfItsBatch) {
  // The count is compared with its value before the push, so rows made by the fixture do not
  // matter.
  const auto before = count("SELECT COUNT(*) FROM transactions");
  Json operations = Json::array({op("create", "f-1", expense()), op("create", "f-2", expense())});
  // An entry that is not an object fails the whole request instead of being rejected by itself. It
  // comes last, so the two valid creates before it must be undone as well.
  operations.push_back(3);
  const SyncAnswer failed = push(operations);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.error_code(), "internal_error");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), before);
  EXPECT_EQ(balance(bank), 10000);

  // An object in place of the list is refused with 400, while the empty list below is a valid push
  // with zero counts.
  const SyncAnswer missing = https_call(port, "POST", TX_PUSH, token, R"({"operations": {}})");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.error(), "The request body must include an 'operations' list.");
  const SyncAnswer empty = push(Json::array());
  EXPECT_EQ(empty.json,
            (Json{{"results", Json::array()},
                  {"accepted_count", 0},
                  {"rejected_count", 0},
                  {"conflict_count", 0},
                  {"master_data_updated_at", db.setting.get_master_data_updated_at()}}));
  // Neither the failed request, the malformed one nor the empty push records an event.
  EXPECT_TRUE(server->drain_events().empty());
  EXPECT_EQ(push(Json::array(), TX_PUSH, std::string("nope")).status, 401);
}

TEST_F(MobileSyncPushTest, TwoPhonesPushAtOnce) {
  const std::string other = pair("phone-b");
  ASSERT_EQ(push(Json::array({op("create", "shared", expense("#1"))})).status, 200);
  constexpr int PUSHES = 8;
  constexpr int OPS = 5;
  std::atomic<int> accepted{0};
  std::atomic<int> failures{0};
  // One phone's run: 8 pushes of 5 creates. The threads add to atomic counters, which are compared
  // after both joins. expense reads the global ids through db, so the desktop side is reading at
  // the same time.
  const auto phone = [&](const std::string& name, const std::string& session) {
    for (int i = 0; i < PUSHES; ++i) {
      Json operations = Json::array();
      // i * OPS + j runs from 0 to 39 without repeats, and the name prefix keeps the two phones
      // apart, so no create is a replay.
      for (int j = 0; j < OPS; ++j)
        operations.push_back(op("create", name + std::to_string(i * OPS + j), expense("#1")));
      const SyncAnswer answer = push(operations, TX_PUSH, session);
      if (answer.status != 200)
        ++failures;
      else
        accepted += answer.json["accepted_count"].get<int>();
    }
  };
  std::thread a(phone, "a-", token);
  std::thread b(phone, "b-", other);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(accepted, 2 * PUSHES * OPS);
  // One shared expense and 2 * 8 * 5 = 80 from the phones cost 8100 cents, leaving 1900.
  EXPECT_EQ(balance(bank), 10000 - 100 * (1 + 2 * PUSHES * OPS));

  // Both phones update one row from the same version: one wins, one is told.
  for (std::int64_t version = 1; version <= 4; ++version) {
    // Each thread writes its own element, and both are read after the joins, so no lock is needed.
    std::array<SyncAnswer, 2> answers;
    std::thread first(
        [&] { answers[0] = push(Json::array({op("update", "shared", expense("#2"), version)})); });
    std::thread second([&] {
      answers[1] =
          push(Json::array({op("update", "shared", expense("#3"), version)}), TX_PUSH, other);
    });
    first.join();
    second.join();
    // Either phone may win a round, so the outcomes are compared without regard to order.
    std::multiset<std::string> outcomes{statuses(answers[0]).at(0), statuses(answers[1]).at(0)};
    EXPECT_EQ(outcomes,
              (std::multiset<std::string>{"accepted accepted", "conflict version_conflict"}))
        << version;
  }
  // One update wins in each of the four rounds, raising the version from 1 to 5. That is also why
  // the loop can use its counter as the base version.
  EXPECT_EQ(db.sync.get_transaction_by_sync_id("shared")->sync_version, 5);
  ledger->expect_balances_match_ledger();
}

TEST_F(MobileSyncPushTest, DesktopEditsRacingPushesKeepTheBalances) {
  ASSERT_EQ(push(Json::array({op("create", "d-1", expense("#10"))})).status, 200);
  const std::int64_t row = db.sync.get_transaction_by_sync_id("d-1")->id;
  // A desktop edit after the phone read the row: the phone's update is told.
  db.transaction.update(row, {.amount = "11"});
  // The desktop edit has raised the version, so a base of 1 is out of date. The answer shows the
  // desktop's 11.00, not the phone's 12.
  const SyncAnswer late = push(Json::array({op("update", "d-1", expense("#12"), 1)}));
  EXPECT_EQ(statuses(late), std::vector<std::string>{"conflict version_conflict"});
  EXPECT_EQ(late.json["results"][0]["canonical"]["transaction"]["amount"], 11.0);

  std::atomic<bool> done{false};
  // The desktop side creates, edits and sometimes removes its own expenses, and keeps rewriting
  // d-1 with amounts from 10 to 14, while the main thread pushes new rows.
  std::thread desktop([&] {
    int i = 0;
    while (!done) {
      const auto created = db.transaction.create(
          {.account_id = bank, .tx_type = "expense", .amount = "0.50", .tx_date = "2026-12-11"});
      db.transaction.update(created.id, {.amount = "0.75"});
      // Every second created row is removed, so deletes take part in the race as well as creates
      // and updates.
      if (++i % 2 == 0)
        db.transaction.remove(created.id);
      db.transaction.update(row, {.amount = std::to_string(10 + i % 5)});
      // A person edits now and then; a loop without pauses would hold the
      // write lock almost all the time.
      std::this_thread::sleep_for(2ms);
    }
  });
  // Ten pushes of four creates, with ids p-0 to p-39. Each must succeed in spite of the desktop's
  // writes.
  for (int i = 0; i < 10; ++i) {
    Json operations = Json::array();
    for (int j = 0; j < 4; ++j)
      operations.push_back(op("create", "p-" + std::to_string(i * 4 + j), expense("#1.25")));
    const SyncAnswer answer = push(operations);
    EXPECT_EQ(answer.status, 200) << answer.body;
  }
  // Set after the last push, so the desktop loop keeps writing during the whole series. It must be
  // joined before the balances are read.
  done = true;
  desktop.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE sync_id LIKE 'p-%'"), 40);
  // How often the desktop loop ran is not fixed, so the balances are checked against the ledger
  // and not against a figure.
  ledger->expect_balances_match_ledger();
}

// ------------------------------------------------------------------ catalog

Json catalog(std::string_view entity_type, std::string_view operation, std::string_view global_id,
             Json payload, std::int64_t base_version = 0) {
  Json o;
  o["entity_type"] = entity_type;
  o["operation"] = operation;
  o["global_id"] = global_id;
  o["base_version"] = base_version;
  // Deletes pass null and send no payload key.
  if (!payload.is_null())
    o["payload"] = std::move(payload);
  return o;
}

TEST_F(MobileSyncPushTest, CatalogCreatesReplaysAndConflicts) {
  const Json account{{"name", "Piggy"}, {"account_type", "cash"}, {"currency", "eur"}};
  // A repeated create is compared with the stored account, so the usd variant conflicts. A-2
  // conflicts because its name matches Piggy once case and outer blanks are ignored. C-2 can take
  // the name Pets because the rejected C-1 was not stored. Deleting an unknown id is accepted
  // here, unlike in a transaction push, and entity types are matched with their case.
  const SyncAnswer answer = push(
      Json::array({
          catalog("account", "create", "A-1", account),
          catalog("account", "create", "A-1", account),
          catalog("account", "create", "A-1", {{"name", "Piggy"}, {"currency", "usd"}}),
          catalog("account", "create", "A-2", {{"name", " piggy "}}),
          catalog("category", "create", "C-1", {{"name", "Pets"}, {"parent_global_id", "gone"}}),
          catalog("category", "create", "C-2", {{"name", "Pets"}, {"icon", "x"}}),
          catalog("tag", "delete", "T-unknown", nullptr),
          catalog("Account", "create", "A-3", account),
          catalog("account", "create", "", account),
          catalog("tag", "create", "T-1", "text"),
          catalog("tag", "create", "T-2", {{"name", "  "}}),
      }),
      CATALOG_PUSH);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(
      statuses(answer),
      (std::vector<std::string>{
          "accepted accepted", "accepted already_synced", "conflict version_conflict",
          "conflict version_conflict", "rejected unknown_category", "accepted accepted",
          "accepted already_deleted", "rejected validation_error", "rejected validation_error",
          "rejected validation_error", "rejected validation_error"}));
  const Json& r = answer.json["results"];
  std::vector<std::string> keys;
  for (const auto& item : r[0].items())
    keys.push_back(item.key());
  // The order of the keys in a result is part of the answer, so it is compared as a list.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "code", "canonical", "client_mutation_id",
                                            "entity_type"}));
  EXPECT_EQ(r[0]["canonical"]["currency"], "EUR");
  EXPECT_EQ(r[0]["canonical"]["global_id"], "A-1");
  EXPECT_EQ(r[0]["canonical"]["last_modified_by_device_id"], "phone-a");
  EXPECT_EQ(r[1]["canonical"], r[0]["canonical"]);
  EXPECT_EQ(r[2]["reason"],
            "An account with this global_id already exists on the desktop database.");
  EXPECT_EQ(r[3]["reason"],
            "An account with the same normalized name already exists on the desktop database.");
  // A name conflict returns the account that holds the name, here A-1, and not the one the phone
  // tried to create.
  EXPECT_EQ(r[3]["canonical"], r[0]["canonical"]);
  EXPECT_EQ(r[3]["entity_type"], "account");
  EXPECT_EQ(r[4]["reason"],
            "The selected parent category no longer exists on the desktop database.");
  EXPECT_EQ(r[5]["canonical"]["icon"], "x");
  EXPECT_TRUE(r[6]["canonical"].is_null());
  EXPECT_EQ(r[7]["reason"], "Unsupported catalog entity type: 'Account'");
  EXPECT_EQ(r[8]["reason"], "Catalog operations require a global_id.");
  EXPECT_EQ(r[9]["reason"], "Catalog payload must be an object.");
  EXPECT_EQ(r[10]["reason"], "Tag payload must include name.");
  // Replays and deletes of unknown ids count as accepted: the create of A-1, its replay, C-2 and
  // T-unknown.
  EXPECT_EQ(answer.json["accepted_count"], 4);
  EXPECT_EQ(answer.json["rejected_count"], 5);
  EXPECT_EQ(answer.json["conflict_count"], 2);
  EXPECT_TRUE(db.account.find_by_global_id("A-1"));
  EXPECT_FALSE(db.account.find_by_global_id("A-2"));
  EXPECT_FALSE(db.category.find_by_global_id("C-1"));
  // Catalog pushes record no event.
  EXPECT_TRUE(server->drain_events().empty());
}

TEST_F(MobileSyncPushTest, CatalogUpdatesAndDeletesFollowTheVersions) {
  ASSERT_EQ(
      push(Json::array({catalog("tag", "create", "T-1", {{"name", "Gym"}})}), CATALOG_PUSH).status,
      200);
  // T-1 starts at version 1 and the upsert makes it 2, so the operations based on 1 that follow
  // are refused. Renaming it to trip has the right version but meets the fixture's Trip tag. The
  // last delete, based on 2, succeeds.
  const SyncAnswer answer =
      push(Json::array({
               catalog("tag", "upsert", "T-1", {{"name", "Sport"}, {"color", "#112233"}}, 1),
               catalog("tag", "update", "T-1", {{"name", "Late"}}, 1),
               catalog("tag", "update", "T-9", {{"name", "Nobody"}}, 1),
               catalog("tag", "update", "T-1", {{"name", "trip"}}, 2),
               catalog("tag", "delete", "T-1", nullptr, 1),
               catalog("tag", "delete", "T-1", nullptr, 2),
           }),
           CATALOG_PUSH);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(statuses(answer),
            (std::vector<std::string>{"accepted accepted", "conflict version_conflict",
                                      "conflict version_conflict", "conflict version_conflict",
                                      "conflict version_conflict", "accepted accepted"}));
  const Json& r = answer.json["results"];
  EXPECT_EQ(r[0]["canonical"]["name"], "Sport");
  EXPECT_EQ(r[0]["canonical"]["sync_version"], 2);
  EXPECT_EQ(r[1]["reason"], "The desktop tag version changed before this update was applied.");
  EXPECT_EQ(r[1]["canonical"], r[0]["canonical"]);
  EXPECT_EQ(r[2]["reason"], "The tag does not exist on the desktop database.");
  EXPECT_TRUE(r[2]["canonical"].is_null());
  EXPECT_EQ(r[3]["reason"],
            "A tag with the same normalized name already exists on the desktop database.");
  // The canonical row is the other tag that owns the name, not T-1.
  EXPECT_EQ(r[3]["canonical"]["id"], trip);
  // A refused catalog delete is worded as an update, unlike the transaction delete.
  EXPECT_EQ(r[4]["reason"], "The desktop tag version changed before this update was applied.");
  // An accepted catalog delete has no row left to return.
  EXPECT_TRUE(r[5]["canonical"].is_null());
  EXPECT_FALSE(db.tag.find_by_global_id("T-1"));
}

TEST_F(MobileSyncPushTest, CatalogOperationsCommitOneByOne) {
  // The empty name in the middle is rejected by itself; the tags before and after it must be
  // stored.
  const SyncAnswer answer = push(Json::array({
                                     catalog("tag", "create", "T-1", {{"name", "One"}}),
                                     catalog("tag", "create", "T-2", {{"name", ""}}),
                                     catalog("tag", "create", "T-3", {{"name", "Three"}}),
                                 }),
                                 CATALOG_PUSH);
  EXPECT_EQ(answer.json["accepted_count"], 2);
  EXPECT_EQ(answer.json["rejected_count"], 1);
  EXPECT_TRUE(db.tag.find_by_global_id("T-1"));
  EXPECT_TRUE(db.tag.find_by_global_id("T-3"));

  // A name storage keeps unique across both category types fails the
  // request; what came before it stays.
  const SyncAnswer failed = push(Json::array({
                                     catalog("tag", "create", "T-4", {{"name", "Four"}}),
                                     catalog("category", "create", "C-1", {{"name", "Bonus"}}),
                                 }),
                                 CATALOG_PUSH);
  EXPECT_EQ(failed.status, 500);
  // This is the opposite of a transaction push, where a failed request takes its whole batch back.
  EXPECT_TRUE(db.tag.find_by_global_id("T-4"));
  EXPECT_FALSE(db.category.find_by_global_id("C-1"));
}

// A currency a phone sends is one of the program's own, or it is refused,
// naming it, and nothing is stored.
TEST_F(MobileSyncPushTest, ACurrencyOutsideTheProgramsListIsRefused) {
  // Built by hand because catalog writes a global_id, which profile settings do not use.
  Json profile;
  profile["entity_type"] = "profile_settings";
  profile["operation"] = "update";
  profile["base_version"] = 0;
  profile["payload"] = {{"default_currency", "xyz"}};
  const SyncAnswer answer =
      push(Json::array({
               catalog("account", "create", "A-1", {{"name", "Far"}, {"currency", "XYZ"}}),
               catalog("account", "create", "A-2", {{"name", "Sign"}, {"currency", "US$"}}),
               profile,
               catalog("account", "create", "A-3", {{"name", "Near"}, {"currency", " cad "}}),
           }),
           CATALOG_PUSH);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(statuses(answer),
            (std::vector<std::string>{"rejected validation_error", "rejected validation_error",
                                      "rejected validation_error", "accepted accepted"}));
  const Json& r = answer.json["results"];
  // The reason repeats the code exactly as it was sent, so the profile's xyz stays in lower case.
  EXPECT_EQ(r[0]["reason"], "Unknown currency code: 'XYZ'.");
  EXPECT_EQ(r[1]["reason"], "Unknown currency code: 'US$'.");
  EXPECT_EQ(r[2]["reason"], "Unknown currency code: 'xyz'.");
  // Blanks and case are put right before the code is looked up, so " cad " is accepted as CAD.
  EXPECT_EQ(r[3]["canonical"]["currency"], "CAD");
  EXPECT_FALSE(db.account.find_by_name("Far"));
  EXPECT_FALSE(db.account.find_by_name("Sign"));
  EXPECT_EQ(db.setting.get_default_currency(), "USD");
}

TEST_F(MobileSyncPushTest, ProfileSettingsAreVersioned) {
  const auto profile = [](Json payload, std::int64_t base, std::string_view operation = "update") {
    Json o;
    o["entity_type"] = "profile_settings";
    o["operation"] = operation;
    o["base_version"] = base;
    o["payload"] = std::move(payload);
    return o;
  };
  // The first update, based on 0, yields version 2, so a second one based on 0 conflicts. The
  // three rejected entries leave the version at 2, which lets the last one succeed with the same
  // base. That one sends a number_format that is not an object; it is still accepted and raises
  // the version to 3.
  const SyncAnswer answer = push(
      Json::array({
          profile({{"default_currency", "eur"},
                   {"number_format", {{"thousands_separator", " "}, {"decimal_separator", "."}}}},
                  0),
          profile({{"default_currency", "gbp"}}, 0),
          profile({{"number_format", {{"thousands_separator", "."}, {"decimal_separator", "."}}}},
                  2),
          profile({}, 2, "create"),
          profile(Json::array(), 2),
          profile({{"number_format", "x"}}, 2),
      }),
      CATALOG_PUSH);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(statuses(answer),
            (std::vector<std::string>{"accepted accepted", "conflict version_conflict",
                                      "rejected validation_error", "rejected validation_error",
                                      "rejected validation_error", "accepted accepted"}));
  const Json& r = answer.json["results"];
  const Json& first = r[0]["canonical"];
  EXPECT_EQ(first["default_currency"], "EUR");
  // A blank thousands separator trims to nothing and takes the default.
  EXPECT_EQ(first["number_format"],
            (Json{{"thousands_separator", ","}, {"decimal_separator", "."}}));
  EXPECT_EQ(first["sync_version"], 2);
  EXPECT_EQ(r[1]["reason"], "The desktop profile settings changed before this update was applied.");
  EXPECT_EQ(r[1]["canonical"]["sync_version"], 2);
  EXPECT_EQ(r[2]["reason"], "Thousands and decimal separators must be different.");
  EXPECT_EQ(r[3]["reason"], "Profile settings currently support only update operations.");
  EXPECT_EQ(r[4]["reason"], "Profile settings payload must be an object.");
  // The version rises although the currency and the separators read the same as before.
  EXPECT_EQ(r[5]["canonical"]["sync_version"], 3);
  EXPECT_EQ(r[5]["canonical"]["default_currency"], "EUR");
  EXPECT_EQ(r[5]["canonical"]["number_format"],
            (Json{{"thousands_separator", ","}, {"decimal_separator", "."}}));
  EXPECT_EQ(r[5]["canonical"]["last_modified_by_device_id"], "phone-a");
  EXPECT_EQ(r[5]["entity_type"], "profile_settings");
  const std::string updated = r[5]["canonical"]["updated_at"];
  // An accepted profile update also moves the master data time, and the push answer reports that
  // new time.
  EXPECT_EQ(db.setting.get_master_data_updated_at(), updated);
  EXPECT_EQ(answer.json["master_data_updated_at"], updated);
  EXPECT_EQ(*db.setting.get("mobile_profile_settings_sync_version"), "3");

  // A phone holding master data older than the profile change is now stale.
  Json tx = expense();
  // Staleness is reported in place of a missing reference, so the transaction has to name an
  // account that does not exist.
  tx["account_global_id"] = "gone";
  const SyncAnswer stale =
      push(Json::array({op("create", "x-1", tx)}), TX_PUSH, std::nullopt, "2000-01-01T00:00:00Z");
  EXPECT_EQ(statuses(stale), std::vector<std::string>{"conflict master_data_stale"});
}

}  // namespace
}  // namespace kelvo::sync
